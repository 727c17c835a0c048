// Reproduction: matings and inseminations of present females, their diagnosis, expected births and the
// birth declaration, which closes the event and creates the live young in the animals register. Screen
// "reproduction", a list-kit description with its own routes for the form's live lines, the diagnosis and
// the birth dialog.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerReproductionScreens(Router& router);

} // namespace ornaki
