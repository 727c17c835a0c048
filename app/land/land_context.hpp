// What both land screens derive from the registers, kept by the register layer: the load of each herd and
// the occupations of each pasture.
#pragma once

#include "rotations_rules.hpp"

#include "core/html.hpp"
#include "core/registers.hpp"

namespace ornaki::land {

const HerdLoads& landHerdLoads(Registers& registers);
const PastureOccupations& landOccupations(Registers& registers);

// "{load} / {capacity} UBT", the load in bold, red with "Surpâturage" below when overgrazed. Without a
// capacity, `dash` shows "—" in its place.
Html loadCapacityCell(double load, const json::object& pasture, bool dash);
// The availability as a pill (highlighted when free) with its detail below.
Html availabilityCell(const PastureAvailability& availability);

} // namespace ornaki::land
