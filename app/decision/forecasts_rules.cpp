/*
 * Turns the rows of four registers into totals by name and unit, ready to be scaled by
 * percentages. buildForecast reads each register through readSource; production and stocks then
 * pass through groupQuantities, while herd and processing fill the same Grouping helper from their
 * own loops, one counting heads and the other summing inputs and outputs. Rows that fail a test
 * are skipped silently, so the row counts taken before grouping can exceed the rows found in the
 * groups.
 */
#include "decision/forecasts_rules.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <unordered_map>

namespace ornaki::decision {

namespace K = StorageKey;

namespace {

bool simulationUnit(std::string_view unit)
{
    return std::find(SIMULATION_UNITS.begin(), SIMULATION_UNITS.end(), unit) != SIMULATION_UNITS.end();
}

// Groups met in order, by (lower-cased name, unit).
struct Grouping
{
    std::vector<QuantityGroup> groups;
    std::unordered_map<std::string, std::size_t> index;
    // The returned reference points into the vector, so it must be used before the next call,
    // which may add a group and move the storage.
    QuantityGroup& at(const std::string& name, std::string_view unit)
    {
        std::string key = lowerFr(name);
        // The zero byte keeps name and unit apart in the key: without it, "ab" with "c" and "a"
        // with "bc" would merge.
        key.push_back('\0');
        key.append(unit);
        // The size taken here is the position the new group is about to get; when the key already
        // exists, emplace keeps the earlier position.
        auto [it, added] = index.emplace(std::move(key), groups.size());
        if (added)
            groups.push_back({name, std::string(unit)});
        return groups[it->second];
    }
    // Moves the groups out and leaves the index stale, so this is the last call on a Grouping.
    std::vector<QuantityGroup> sorted()
    {
        std::stable_sort(groups.begin(), groups.end(), [](const QuantityGroup& a, const QuantityGroup& b) {
            int byName = compareFr(a.name, b.name);
            return byName != 0 ? byName < 0 : compareFr(a.unit, b.unit) < 0;
        });
        return std::move(groups);
    }
};

} // namespace

std::vector<QuantityGroup> groupQuantities(const std::vector<const json::object*>& rows, std::string_view nameField,
                                           bool withThresholds)
{
    Grouping grouping;
    for (const json::object* row : rows) {
        std::string_view unit = textField(*row, "unite");
        auto quantity = parseLooseNumber(*row, "quantite");
        if (!simulationUnit(unit) || !quantity || *quantity < 0)
            continue;
        std::string name = trimmedField(*row, nameField);
        QuantityGroup& group = grouping.at(name.empty() ? "Non renseigné" : name, unit);
        group.quantity += *quantity;
        // A negative threshold counts as zero instead of lowering the others: 50 and -10 give 50.
        if (withThresholds)
            group.threshold += std::max(0.0, looseNumberOr0(*row, "seuilAlerte"));
        ++group.rows;
    }
    return grouping.sorted();
}

Forecast buildForecast(Registers& registers)
{
    Forecast out;
    Source production = readSource(registers, "production", K::production);
    Source animals = readSource(registers, "animaux", K::animaux);
    Source stocks = readSource(registers, "stocks", K::stocks);
    Source processing = readSource(registers, "transformation", K::transformation);
    out.flagged = flaggedTitles({production, animals, stocks, processing});
    out.productionRows = production.rows.size();
    out.animalRows = animals.rows.size();
    out.stockRows = stocks.rows.size();
    out.processingRows = processing.rows.size();

    out.production = groupQuantities(production.rows, "produit", false);
    out.stocks = groupQuantities(stocks.rows, "produit", true);

    Grouping herd;
    for (const json::object* animal : animals.rows) {
        if (trimmedField(*animal, "statut") != "Présent")
            continue;
        std::string species = trimmedField(*animal, "espece");
        QuantityGroup& group = herd.at(species.empty() ? "Non renseigné" : species, "têtes");
        group.quantity += 1;
        ++group.rows;
    }
    out.herd = herd.sorted();

    Grouping lots;
    for (const json::object* row : processing.rows) {
        std::string_view unit = textField(*row, "unite");
        auto input = parseLooseNumber(*row, "quantiteEntree");
        auto output = parseLooseNumber(*row, "quantiteSortie");
        // The input must be above zero, which keeps every group's summed input positive for the
        // division made by the screen.
        if (!simulationUnit(unit) || !input || *input <= 0 || !output || *output < 0)
            continue;
        std::string name = trimmedField(*row, "produitFini");
        if (name.empty())
            name = trimmedField(*row, "matiere");
        QuantityGroup& group = lots.at(name.empty() ? "Produit non renseigné" : name, unit);
        group.input += *input;
        group.output += *output;
        ++group.rows;
    }
    out.processing = lots.sorted();
    return out;
}

const Forecast& currentForecast(Registers& registers)
{
    // These keys must match the registers buildForecast reads; one left out would let the kept
    // result go stale when that register changes.
    return registers.derived<Forecast>("previsions", {K::production, K::animaux, K::stocks, K::transformation},
                                       [&] { return buildForecast(registers); });
}

} // namespace ornaki::decision
