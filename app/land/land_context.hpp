// What both land screens derive from the registers, kept by the register layer: the load of each herd and
// the occupations of each pasture.
#pragma once

#include "rotations_rules.hpp"

#include "core/html.hpp"
#include "core/registers.hpp"

namespace ornaki::land {

const HerdLoads& landHerdLoads(Registers& registers);
const PastureOccupations& landOccupations(Registers& registers);
// Each pasture's availability on `day`, by pasture id; kept per day and brought up to date for the pastures
// an edit touched.
using PastureAvailabilities = std::unordered_map<std::string, PastureAvailability>;
const PastureAvailabilities& landAvailabilities(Registers& registers, std::string_view day);
// The pasture's availability on `day` (from the kept ones).
const PastureAvailability& landAvailability(Registers& registers, const json::object& pasture, std::string_view day);

// "{load} / {capacity} UBT", the load in bold, red with "Surpâturage" below when overgrazed. Without a
// capacity, `dash` shows "—" in its place.
Html loadCapacityCell(double load, const json::object& pasture, bool dash);
// The availability as a pill (highlighted when free) with its detail below.
Html availabilityCell(const PastureAvailability& availability);

} // namespace ornaki::land
