// Herds and lots: groups of present animals of one species under one farm. Screen "troupeaux": the
// list-kit screen with its form and deletion, plus a herd's composition and the assignment of animals.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerHerdScreens(Router& router);

} // namespace ornaki
