// The weighings of every animal with its growth, kept by the register layer: the weighings screen, the
// herd entry and the animals list and sheet read it. Each animal keeps the id, date and weight of its
// weighings, so a save that adds or removes weighings recomputes the growth of those animals only, without
// regrouping the register or reading the other records again.
#pragma once

#include "livestock_rules.hpp"
#include "registers.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki {

struct WeighingEntry
{
    std::string id;
    std::string date; // as `textOf` gives it
    double poids = 0;
};
// The weighings of one animal (stored order) and its growth.
struct AnimalGrowth
{
    std::vector<WeighingEntry> weighings;
    GrowthSummary growth;
};
struct GrowthIndex
{
    std::unordered_map<std::string, AnimalGrowth> byAnimal;
};
const GrowthIndex& growthIndex(Registers& registers);
// The growth of one animal (none when never weighed).
const AnimalGrowth* growthOf(const GrowthIndex& index, std::string_view animalId);
// The weighings of one animal, in stored order; valid until the next commit.
std::vector<const json::object*> weighingsOf(Registers& registers, std::string_view animalId);
// What one operation's edits of the weighings brought in (positions in the rows as they are now, latest
// first for prepends) and what they removed; none for steps not followed this way (rebuild then).
struct WeighingEdits
{
    std::vector<std::size_t> added;
    std::vector<const json::object*> gone;
};
std::optional<WeighingEdits> weighingEdits(const Registers::Changes& changes, const json::array& rows);

// Whether the animal has a weighing dated `date`.
bool weighedOn(const GrowthIndex& index, std::string_view animalId, std::string_view date);

} // namespace ornaki
