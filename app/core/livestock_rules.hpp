// Livestock rules shared by several modules: withdrawal periods, growth from weighings, pasture
// availability and stocking load. Pure functions over records passed in; no store, no HTML.
#pragma once

#include "json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

// The latest end (YYYY-MM-DD) of a realised treatment with a withdrawal period that reaches this animal
// (directly, or through its current herd), if that end is on or after the reference date; else "".
std::string withdrawalEndDate(const json::object& animal, const json::array& interventions,
                              std::string_view referenceDate);
// The same over records picked beforehand (null entries are skipped).
std::string withdrawalEndDate(const json::object& animal, const std::vector<const json::object*>& interventions,
                              std::string_view referenceDate);

struct GrowthSummary
{
    std::optional<json::object> dernier; // last valid weighing
    std::optional<long> gmqRecent;       // grams per day between the last two valid weighings
    std::optional<long> gmqGlobal;       // grams per day between the first and the last
};
GrowthSummary growthSummary(const std::vector<const json::object*>& weighings);
// The same rule over each weighing's date (as `textOf` gives it) and weight, in stored order: which one is
// the last valid weighing (none when none is valid) and the gains. Lets a kept index follow its animals
// without reading their records again.
struct GrowthPoint
{
    std::string_view date;
    double poids = 0;
};
struct GrowthOutline
{
    std::optional<std::size_t> last; // position in the points
    std::optional<long> gmqRecent;
    std::optional<long> gmqGlobal;
};
GrowthOutline growthOutline(const std::vector<GrowthPoint>& points);

struct PastureAvailability
{
    std::string libelle; // "Inactif", "Occupé", "Disponible" or "En repos"
    bool actif = false;  // free to receive a herd
    std::string detail;
};
PastureAvailability pastureAvailability(const json::object& pasture, const json::array& rotations,
                                        std::string_view day);

// Livestock units of the present animals whose herd is in the list (plain sum, no rounding).
double stockingLoad(const std::vector<std::string>& herdIds, const json::array& animals);

} // namespace ornaki
