// Forecasts: the quantities of production, herd, stocks and processing grouped by name and unit (units are
// never mixed nor converted), and three scenarios around them. A simulation only: nothing is written.
#pragma once

#include "decision/decision_rules.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki::decision {

// The units a simulation reads, exactly as written; a row in any other unit is left out.
inline constexpr std::array<std::string_view, 8> SIMULATION_UNITS = {"kg",     "tonnes", "litres", "sacs",
                                                                     "bottes", "unités", "doses",  "têtes"};

struct QuantityGroup
{
    std::string name; // as first met
    std::string unit;
    double quantity = 0;
    double threshold = 0;         // stocks: the summed alert thresholds
    double input = 0, output = 0; // processing
    std::size_t rows = 0;
};

// Rows with a simulation unit and a quantity ≥ 0, grouped by (name lower-cased in French, unit); sorted by
// name in French collation, then unit. `withThresholds` sums max(0, `seuilAlerte`) per group.
std::vector<QuantityGroup> groupQuantities(const std::vector<const json::object*>& rows, std::string_view nameField,
                                           bool withThresholds);

struct Forecast
{
    std::string flagged; // the unreadable sources' names, joined by ", "
    std::size_t productionRows = 0, animalRows = 0, stockRows = 0, processingRows = 0;
    std::vector<QuantityGroup> production, herd, stocks, processing;
};
Forecast buildForecast(Registers& registers);
// The same, kept by the register layer until one of its four registers changes: a slider or a tab redraws
// from it without reading the registers again.
const Forecast& currentForecast(Registers& registers);

} // namespace ornaki::decision
