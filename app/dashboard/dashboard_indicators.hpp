// The dashboard's figures: plain functions over registers as read, one small result per section, so the
// reports screen can reuse them. Numbers read with a numeric conversion count as 0 when missing, not a
// number or not finite. Nothing here touches the store; `dashboardFigures` keeps them in the register layer.
#pragma once

#include "inventory/stocks_rules.hpp"

#include "core/json.hpp"
#include "core/registers.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

using stocks::stockAtThreshold; // one rule, kept by the stocks register

// "{sum} {unit}" per unit in the order of first appearance, joined by " · "; "0" without any record.
std::string quantitiesByUnit(const std::vector<const json::object*>& production);

// The "Indicateurs essentiels" cards.
struct ImpactIndicators
{
    std::size_t breeders = 0;
    std::size_t femaleBreeders = 0;
    std::size_t youngBreeders = 0;
    std::size_t farms = 0;
    std::size_t activeFarms = 0;
    double declaredSurface = 0; // hectares
    std::size_t presentAnimals = 0;
    double livestockUnits = 0;
    std::size_t activeHerds = 0;
    std::size_t presentFemales = 0;
    std::size_t productionRecords = 0;
    std::string productionQuantities; // quantitiesByUnit of every production record
    double productionValue = 0;       // FCFA
};

// Present animals of one species, as stored.
struct SpeciesCount
{
    std::string espece;
    std::size_t count = 0;
    std::size_t females = 0;
    std::size_t males = 0;
    double livestockUnits = 0;
};

// "Impact économique".
struct EconomicIndicators
{
    double receipts = 0;
    double expenses = 0;
    double balance = 0;
    std::size_t stockedProducts = 0;
    std::size_t thresholdAlerts = 0;
};

// "Comparaison annuelle" for a year and the one before.
struct AnnualComparison
{
    int year = 0;
    double milk = 0;                     // litres of the year
    double previousMilk = 0;             // litres of the previous year
    std::optional<double> milkEvolution; // percent, when last year's milk is above 0
    std::size_t births = 0;
    std::size_t deaths = 0;
    double mortalityRate = 0;   // deaths ÷ max(1, present + deaths) × 100
    bool hasLifeEvents = false; // births + deaths of the year > 0
};

// One entry or exit of an animal, as the "Mouvements du cheptel" panel lists it.
struct HerdMovement
{
    std::string icon;
    std::string text;
    std::string detail;
    std::string date; // as stored
};

// What the dashboard reads of the animals register, in one pass.
struct AnimalFigures
{
    std::size_t present = 0;
    std::size_t presentFemales = 0;
    double livestockUnits = 0;
    std::vector<SpeciesCount> species;         // by decreasing count, ties in order of first appearance
    std::vector<HerdMovement> latestMovements; // at most five, latest first
    // Born on the farm by year of birth, deaths by year of exit (the first four characters of the date).
    std::map<std::string, std::size_t, std::less<>> birthsByYear;
    std::map<std::string, std::size_t, std::less<>> deathsByYear;
};

// `animals`: records as stored; `limit`: how many movements to keep.
AnimalFigures animalFigures(const json::array& animals, std::size_t limit = 5);
std::vector<SpeciesCount> speciesCounts(const json::array& animals);
std::vector<HerdMovement> latestMovements(const json::array& animals, std::size_t limit = 5);

ImpactIndicators impactIndicators(const json::array& breeders, const json::array& farms, const AnimalFigures& animals,
                                  const json::array& herds, const std::vector<const json::object*>& production);
EconomicIndicators economicIndicators(const json::array& finances, const std::vector<const json::object*>& stocks);
// `today`: YYYY-MM-DD, its year is the current one.
AnnualComparison annualComparison(const std::vector<const json::object*>& production, const AnimalFigures& animals,
                                  std::string_view today);

// Every section's figures, as the dashboard shows them.
struct DashboardFigures
{
    ImpactIndicators impact;
    std::vector<SpeciesCount> species;
    EconomicIndicators economy;
    AnnualComparison annual;
    std::vector<HerdMovement> movements;
};
// From the register layer: the pass over the animals is kept until that register changes.
DashboardFigures dashboardFigures(Registers& registers, std::string_view today);

} // namespace ornaki
