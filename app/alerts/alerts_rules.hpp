// The alerts engine: vigilance points worked out from the registers each time they are asked for (health
// reminders, births due, stocks, feed, unpaid sales, maintenance, backups…). Nothing is stored; the indexes
// the rules use on large registers are derived values of the register layer.
#pragma once

#include "inventory/stocks_rules.hpp"

#include "core/registers.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

struct Alerte
{
    std::string id;       // stable within one list ("rappel-<id>", "mortalite"…)
    std::string priorite; // "Urgent", "Attention" or "Information"
    std::string domaine;  // "Santé", "Reproduction", … "Sauvegarde"
    std::string titre;
    std::string detail;
    std::string module; // the module that handles it
};

inline constexpr std::string_view URGENT = "Urgent";
inline constexpr std::string_view ATTENTION = "Attention";
inline constexpr std::string_view INFORMATION = "Information";

// Urgent 0, Attention 1, Information 2 (anything else after them).
int priorityRank(std::string_view priorite);

// The colours of a priority wherever one is shown (alerts, advice): background, border and text.
struct PriorityColours
{
    std::string_view background, border, text;
};
PriorityColours priorityColours(std::string_view priorite);

// Every rule in its order over the registers as stored, on the given day (YYYY-MM-DD), sorted by priority
// with rule order kept inside each priority. Reads only.
std::vector<Alerte> buildAlerts(Registers& registers, std::string_view today);

// `buildAlerts` of the day as kept by the register layer: built again once any stored key has changed, so
// the screen, the badge and the dashboard share one computation.
const std::vector<Alerte>& currentAlerts(Registers& registers, std::string_view today);

// The alerts that are not merely informative: the navigation badge's count.
int alertsToFollow(const std::vector<Alerte>& alerts);

// Stock rows of the raw register, as the rules read them: a text field is the text or "", a number is the
// finite number, else its conversion, else 0.
std::string rawText(const json::object& row, std::string_view field);
double rawNumber(const json::object& row, std::string_view field);

using stocks::stockAtThreshold; // one rule, kept by the stocks register

} // namespace ornaki
