// Staff and attendance: the farm's employees with their contracts, identified by the registration number
// the user types, and a day-by-day attendance log referring to that number. Screen "ressources-humaines";
// the herds' form reads the employees' names.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerPersonnelScreens(Router& router);

} // namespace ornaki
