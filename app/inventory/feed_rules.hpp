// Feed distributions: the days a feed lasts at the recent rate, the indicative dry-matter need of a herd,
// the checks of a distribution and its writes (the feed's "Sortie" movement and the ration, one operation).
#pragma once

#include "core/json.hpp"
#include "core/store.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki::feed {

// Kilograms of dry matter per livestock unit (UBT) and per day.
inline constexpr double DRY_MATTER_PER_UNIT_KG = 6.25;
// The window of the recent rate and of the recent rations, in days.
inline constexpr int RECENT_DAYS = 30;

// Days the article's quantity lasts at the rate of its last 30 days of distributions (`recentQuantity`
// distributed over them): floor(quantity / (recentQuantity / 30)); nullopt when nothing was distributed.
std::optional<long long> feedAutonomyDays(double quantity, double recentQuantity);
// The same from the registers: the article's distributions dated on or after today minus 30 days.
std::optional<long long> feedAutonomyDays(const json::object& article, const json::array& distributions,
                                          std::string_view today);

// "12 sacs · 4,5 kg": each unit's sum in French format, in the units' first order; "—" when none.
std::string sumsByUnitText(const std::map<std::string, double>& sums, const std::vector<std::string>& order);

// The first refusal of a distribution (the article and herd looked up by id, null when gone), or "".
std::string distributionRefusal(const json::object* article, const json::object* herd, double quantity,
                                std::string_view date, std::string_view today);

struct Distribution
{
    std::string troupeauId, stockId, date, observations;
    double quantite = 0;
};

// Adds to the operation the feed's "Sortie" movement, its new balance and the ration (code `code`); the
// ration record. The caller has checked it with `distributionRefusal`.
json::object postDistribution(MultiKeyWrite& op, const json::object& article, const json::object& herd,
                              const Distribution& draft, std::string code, std::string_view createdAt);

} // namespace ornaki::feed
