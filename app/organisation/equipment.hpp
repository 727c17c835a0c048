// Equipment and maintenance: the inventory of the farm's equipment with its state and assignment, and the
// log of planned, running and finished maintenance work. Screen "equipements". Both registers identify
// their records by codes (EQP-NNNN, MNT-NNNN) instead of ids and are read with no test on their elements.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerEquipmentScreens(Router& router);

} // namespace ornaki
