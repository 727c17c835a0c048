// "Imprimer les étiquettes": the tag sheets of the animals the animals screen shows (its filters as they
// are) or of a herd's present animals, through the dialog choosing the sheet format.
#pragma once

#include "core/router.hpp"

namespace ornaki {

// GET/POST /animaux/etiquettes and GET/POST /troupeaux/etiquettes?id=.
void registerLabelRoutes(Router& router);

} // namespace ornaki
