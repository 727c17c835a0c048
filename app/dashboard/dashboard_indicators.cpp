// Dashboard figures over the registers as read.
#include "dashboard_indicators.hpp"

#include "core/helpers.hpp"
#include "core/store.hpp"
#include "inventory/production_rules.hpp"

#include <algorithm>
#include <cmath>

namespace ornaki {

namespace {

// A number that may be missing or text: anything unreadable (or infinite) counts as 0.
double amount(const json::object& record, std::string_view field)
{
    // One NaN would turn a whole sum into NaN, so a bad value is dropped here, before it reaches
    // an addition.
    double value = jsNumberField(record, field);
    return std::isfinite(value) ? value : 0;
}

// substr stops at the end of a short text, so "202" is simply not a match for "2024" and nothing
// is read out of range.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The sort key of one movement. An animal can have two keys, one for its entry and one for its
// exit, and `position` is its index in the register, used later to find the record again.
struct MovementKey
{
    std::string date;
    int kind = 0; // entries (0) before exits (1) on the same day
    std::size_t position = 0;
};

// Latest first; on the same day entries before exits, each in register order.
bool before(const MovementKey& a, const MovementKey& b)
{
    // Dates are compared as texts, which gives the order of time only when they are written year
    // first with fixed widths: "2024-05-10" comes before "2024-05-09" in this list.
    if (a.date != b.date)
        return a.date > b.date;
    if (a.kind != b.kind)
        return a.kind < b.kind;
    // No two keys share both kind and position, so the order is total and the list is the same on
    // each run.
    return a.position < b.position;
}

HerdMovement entryOf(const json::object& animal)
{
    std::string origine = textOf(animal, "origine");
    std::string identifiant = textOf(animal, "identifiant");
    std::string detail = textOf(animal, "espece");
    // The separator is added only with a breed, so a record without one does not end in a stray "
    // · ".
    if (std::string race = textOf(animal, "race"); !race.empty())
        detail += " · " + race;
    // Only this exact text makes a birth; other origins, even an empty one, are worded as an
    // entry.
    bool born = origine == "Né sur place";
    return {born ? "🐣" : "➕",
            born ? "Naissance · " + identifiant : "Entrée (" + lowerFr(origine) + ") · " + identifiant, detail,
            textOf(animal, "dateEntree")};
}

HerdMovement exitOf(const json::object& animal)
{
    std::string statut = textOf(animal, "statut");
    std::string detail = textOf(animal, "motifSortie");
    // The reason for leaving is optional; the species stands in so that the line still says
    // something.
    if (detail.empty())
        detail = textOf(animal, "espece");
    std::string icon = statut == "Vendu" ? "🛒" : statut == "Mort" ? "✝" : "➖";
    return {icon, statut + " · " + textOf(animal, "identifiant"), detail, textOf(animal, "dateSortie")};
}

} // namespace

std::string quantitiesByUnit(const std::vector<const json::object*>& production)
{
    std::vector<std::pair<std::string, double>> sums; // few units: a linear look-up keeps their order
    for (const json::object* record : production) {
        std::string unit(textField(*record, "unite"));
        auto found = std::find_if(sums.begin(), sums.end(), [&](const auto& sum) { return sum.first == unit; });
        // A new unit starts at zero and then takes the same addition as a known one. insert
        // returns a fresh iterator, so it stays usable even if the vector moved its storage. A
        // record without a unit falls in a group of its own.
        if (found == sums.end())
            found = sums.insert(sums.end(), {unit, 0.0});
        found->second += amount(*record, "quantite");
    }
    if (sums.empty())
        return "0";
    std::string text;
    for (const auto& [unit, sum] : sums) {
        if (!text.empty())
            text += " · ";
        // With litres and kg the text has two parts, in the order in which the units first
        // appeared; different units are never added together.
        text += formatNumberFr(sum, 3) + " " + unit;
    }
    return text;
}

// Fills the counts, the yearly totals and the latest movements in one pass over the register. A
// limit of 0 switches the movements off and leaves the rest as it is.
AnimalFigures animalFigures(const json::array& animals, std::size_t limit)
{
    AnimalFigures figures;
    std::vector<MovementKey> kept; // the `limit` latest, in display order
    auto offer = [&](std::string_view date, int kind, std::size_t position) {
        if (limit == 0)
            return;
        MovementKey key{std::string(date), kind, position};
        // Once the list is full, a key that does not rank before the last one cannot enter, which
        // spares most old records an insertion.
        if (kept.size() == limit && !before(key, kept.back()))
            return;
        // The key can be searched for and moved in one call because the move only happens inside
        // insert, after the position is known. With a limit of 2 and 2024-03-05 and 2024-03-01
        // kept, 2024-03-03 goes between them and pushes out 2024-03-01.
        kept.insert(std::upper_bound(kept.begin(), kept.end(), key, before), std::move(key));
        if (kept.size() > limit)
            kept.pop_back();
    };
    // Fields are compared as the texts they hold (a field that is not a text equals none of the values
    // looked for); the species label and the movements' texts are written as stored. Each record's fields
    // are read in one walk: looking each up would walk it once per field.
    for (std::size_t i = 0; i < animals.size(); ++i) {
        // An entry that is not an object is skipped, but `i` still counts it, so positions remain
        // true indexes into the array.
        const json::object* animal = animals[i].if_object();
        if (!animal)
            continue;
        // These views point into the record, without copying. Empty stands for a missing field as
        // well as for one that is not a text.
        std::string_view statut, sexe, origine, dateNaissance, dateEntree, dateSortie;
        const json::value* especeValue = nullptr;
        for (const auto& field : *animal) {
            std::string_view key = field.key();
            // The species is noted before the test for texts below, since one stored as a number
            // must still be counted.
            if (key == "espece")
                especeValue = &field.value();
            const json::string* text = field.value().if_string();
            if (!text)
                continue;
            std::string_view value(*text);
            if (key == "statut")
                statut = value;
            else if (key == "sexe")
                sexe = value;
            else if (key == "origine")
                origine = value;
            else if (key == "dateNaissance")
                dateNaissance = value;
            else if (key == "dateEntree")
                dateEntree = value;
            else if (key == "dateSortie")
                dateSortie = value;
        }
        if (statut == "Présent") {
            // The species as stored: a text as it is, anything else as its written form.
            std::string other;
            // `other` is declared outside this test because `espece` may view it until the end of
            // the block. Without a species both are empty, and the animal counts under an empty
            // name.
            if (especeValue && !especeValue->is_string())
                other = textOf(*animal, "espece");
            std::string_view espece = especeValue && especeValue->is_string()
                                          ? std::string_view(especeValue->get_string())
                                          : std::string_view(other);
            ++figures.present;
            // Few species: a linear look-up keeps them in order of first appearance.
            auto species = std::find_if(figures.species.begin(), figures.species.end(),
                                        [&](const SpeciesCount& s) { return s.espece == espece; });
            if (species == figures.species.end())
                species = figures.species.insert(figures.species.end(), {std::string(espece)});
            ++species->count;
            // Another or missing sex counts in the total only, so females and males together can
            // be fewer than the count.
            if (sexe == "Femelle") {
                ++species->females;
                ++figures.presentFemales;
            } else if (sexe == "Mâle") {
                ++species->males;
            }
        }
        // Births count whatever became of the animal since, so one born here and later sold still
        // adds to its year. A missing date falls under an empty year, which annualComparison does
        // not look up.
        if (origine == "Né sur place")
            ++figures.birthsByYear[std::string(dateNaissance.substr(0, 4))];
        if (statut == "Mort")
            ++figures.deathsByYear[std::string(dateSortie.substr(0, 4))];
        // Both offers can apply to the same animal: one that came and left gives two movements.
        if (!dateEntree.empty())
            offer(dateEntree, 0, i);
        // An exit date left on an animal that is present again is ignored.
        if (statut != "Présent" && !dateSortie.empty())
            offer(dateSortie, 1, i);
    }
    // Decreasing count; a stable sort keeps equal counts in order of first appearance.
    std::stable_sort(figures.species.begin(), figures.species.end(),
                     [](const SpeciesCount& a, const SpeciesCount& b) { return a.count > b.count; });
    // Units are count × coefficient: adding 0.15 fifteen times would give 2.2499… and show "2,2", not "2,3".
    // The whole herd's units are those of the species added, so the card and its total agree.
    for (SpeciesCount& species : figures.species) {
        // Species stay separate as they are spelled, and only the coefficient is looked up under
        // the normalised name.
        species.livestockUnits = static_cast<double>(species.count) * LIVESTOCK_UNITS(normaliseSpecies(species.espece));
        figures.livestockUnits += species.livestockUnits;
    }
    // The texts are built only now, for the few movements kept. as_object cannot fail here,
    // because only objects were offered.
    for (const MovementKey& key : kept) {
        const json::object& animal = animals[key.position].as_object();
        figures.latestMovements.push_back(key.kind == 0 ? entryOf(animal) : exitOf(animal));
    }
    return figures;
}

std::vector<SpeciesCount> speciesCounts(const json::array& animals)
{
    // The limit of 0 spares the upkeep of a movement list that would be thrown away.
    return animalFigures(animals, 0).species;
}

std::vector<HerdMovement> latestMovements(const json::array& animals, std::size_t limit)
{
    return animalFigures(animals, limit).latestMovements;
}

ImpactIndicators impactIndicators(const json::array& breeders, const json::array& farms, const AnimalFigures& animals,
                                  const json::array& herds, const std::vector<const json::object*>& production)
{
    ImpactIndicators impact;
    impact.breeders = breeders.size();
    // Unlike the pass over the animals, these loops need each row to be an object: as_object
    // throws on anything else.
    for (const auto& row : breeders) {
        const json::object& breeder = row.as_object();
        // The comparison adds 1 or 0.
        impact.femaleBreeders += textOf(breeder, "sexe") == "Femme";
        impact.youngBreeders += textOf(breeder, "categorieAge") == "Jeune";
    }
    impact.farms = farms.size();
    for (const auto& row : farms) {
        const json::object& farm = row.as_object();
        impact.activeFarms += textOf(farm, "statut") == "Actif";
        impact.declaredSurface += amount(farm, "superficie");
    }
    impact.presentAnimals = animals.present;
    impact.livestockUnits = animals.livestockUnits;
    impact.presentFemales = animals.presentFemales;
    for (const auto& row : herds)
        impact.activeHerds += textOf(row.as_object(), "statut") == "Actif";
    impact.productionRecords = production.size();
    impact.productionQuantities = quantitiesByUnit(production);
    // Each record is valued at its own price. One without a price adds 0 here, although its
    // quantity still shows in the totals by unit.
    for (const json::object* record : production)
        impact.productionValue += amount(*record, "quantite") * amount(*record, "prixUnitaire");
    return impact;
}

EconomicIndicators economicIndicators(const json::array& finances, const std::vector<const json::object*>& stocks)
{
    EconomicIndicators economy;
    for (const auto& row : finances) {
        const json::object& operation = row.as_object();
        std::string type = textOf(operation, "type");
        // An operation of another type enters neither sum, and so does not touch the balance.
        if (type == "Recette")
            economy.receipts += amount(operation, "montant");
        else if (type == "Dépense")
            economy.expenses += amount(operation, "montant");
    }
    economy.balance = economy.receipts - economy.expenses;
    std::vector<std::string_view> products;
    for (const json::object* article : stocks) {
        std::string_view produit = textField(*article, "produit");
        // A product held in several articles counts once, compared by its exact text. An article
        // without a product name is not counted here but can still raise a threshold alert below.
        if (!produit.empty() && std::find(products.begin(), products.end(), produit) == products.end())
            products.push_back(produit);
        economy.thresholdAlerts += stockAtThreshold(*article);
    }
    economy.stockedProducts = products.size();
    return economy;
}

AnnualComparison annualComparison(const std::vector<const json::object*>& production, const AnimalFigures& animals,
                                  std::string_view today)
{
    AnnualComparison annual;
    // atoi stops at the first character that is not a digit: "2025-03-14" gives 2025, hence the
    // prefixes "2025" and "2024" below. A text without a number gives 0.
    annual.year = std::atoi(std::string(today.substr(0, 4)).c_str());
    std::string year = std::to_string(annual.year);
    std::string previous = std::to_string(annual.year - 1);
    for (const json::object* record : production) {
        // Milk in another unit is left out, since litres cannot be added to it.
        if (textField(*record, "produit") != "Lait" || textField(*record, "unite") != "litres")
            continue;
        std::string_view date = textField(*record, "dateProduction");
        if (startsWith(date, year))
            annual.milk += amount(*record, "quantite");
        else if (startsWith(date, previous))
            annual.previousMilk += amount(*record, "quantite");
    }
    // Without milk the year before there is nothing to divide by, and the evolution keeps its
    // initial state. From 1000 to 1200 litres it is (1200 - 1000) / 1000 * 100 = 20.
    if (annual.previousMilk > 0)
        annual.milkEvolution = (annual.milk - annual.previousMilk) / annual.previousMilk * 100;
    // find is used because a year without events has no entry; it then counts as 0.
    auto countOf = [&](const auto& byYear) {
        auto found = byYear.find(year);
        return found == byYear.end() ? std::size_t{0} : found->second;
    };
    annual.births = countOf(animals.birthsByYear);
    annual.deaths = countOf(animals.deathsByYear);
    // The rate is taken over the animals present now plus those that died this year: 95 present
    // and 5 deaths give 5 / 100, or 5 %. The minimum of 1 avoids dividing by zero for an empty
    // register.
    annual.mortalityRate = static_cast<double>(annual.deaths) /
                           static_cast<double>(std::max<std::size_t>(1, animals.present + annual.deaths)) * 100;
    annual.hasLifeEvents = annual.births + annual.deaths > 0;
    return annual;
}

namespace {

// What the figures read of the history registers, kept by the register layer and followed record by record.
struct FinanceSums
{
    double receipts = 0, expenses = 0;
    // A step of +1 counts the row in and -1 takes the same amount out. The type is read from the
    // row itself, so an operation changed from "Recette" to "Dépense" leaves one sum and joins the
    // other.
    void add(const json::value& row, int step)
    {
        const json::object* operation = row.if_object();
        if (!operation)
            return;
        std::string type = textOf(*operation, "type");
        if (type == "Recette")
            receipts += step * amount(*operation, "montant");
        else if (type == "Dépense")
            expenses += step * amount(*operation, "montant");
    }
};

// The milk of one year and of the year before (`annualComparison`).
struct MilkSums
{
    // Both years are fixed when the sums are built, and records of other years are ignored.
    std::string year, previous;
    double milk = 0, previousMilk = 0;
    void add(const json::object& record, int step)
    {
        // The same conditions as in annualComparison: changing one without the other would make
        // the two disagree.
        if (textField(record, "produit") != "Lait" || textField(record, "unite") != "litres")
            return;
        std::string_view date = textField(record, "dateProduction");
        if (startsWith(date, year))
            milk += step * amount(record, "quantite");
        else if (startsWith(date, previous))
            previousMilk += step * amount(record, "quantite");
    }
};

// Counts a record edit in and out; false when the edits cannot be followed.
template <typename Tally> bool tallyEdits(const Registers::Changes& changes, const json::array& rows, Tally tally)
{
    // One position per change, telling where its record stands in `rows`; without them the new
    // contents cannot be read.
    auto positions = finalPositions(changes);
    if (!positions)
        return false;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& change = changes[i];
        bool added = change.kind != Store::RecordChange::Kind::Remove;
        // The bound is tested before this change is counted, but earlier ones may already be in.
        // After a false the tally can be half updated and must be rebuilt, not used.
        if (added && (*positions)[i] >= rows.size())
            return false;
        // A replacement goes through both halves: an amount of 500 changed to 700 counts -500,
        // then +700. A removal goes through the first only, an addition through the second only.
        if (!added || change.kind == Store::RecordChange::Kind::Put) {
            // Without the former contents there is nothing to subtract, so the edit cannot be
            // followed.
            if (change.before.is_null())
                return false;
            tally(change.before, -1);
        }
        if (added)
            tally(rows[(*positions)[i]], +1);
    }
    return true;
}

} // namespace

// Gathers the figures from values derived from the registers, each under its own key with the
// registers it depends on, then assembles them into one result. The helpers above are reused with
// empty lists where a kept sum replaces their own reading, and the fields they leave at zero are
// filled in afterwards.
DashboardFigures dashboardFigures(Registers& registers, std::string_view today)
{
    namespace K = StorageKey;
    // The one pass over the large register, kept until an animal changes.
    const AnimalFigures& animals = registers.derived<AnimalFigures>(
        "dashboard.animals", {K::animaux}, [&] { return animalFigures(*registers.rows(K::animaux)); });
    // The history registers' sums follow their record edits; the small registers are read again when they change.
    const production::CardTally& production = registers.derived<production::CardTally>(
        "dashboard.production", {K::production},
        [&] {
            production::CardTally tally;
            for (const json::object* record : registers.raw(K::production).objects)
                tally.add(*record, +1);
            return tally;
        },
        [](production::CardTally& tally, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            return production::followProductions(tally, changes, rows);
        });
    // The year is part of the key below. The production register does not change on the first of
    // January, so under a fixed key the sums of the old year would still be served.
    std::string year = std::to_string(std::atoi(std::string(today.substr(0, 4)).c_str()));
    const MilkSums& milk = registers.derived<MilkSums>(
        "dashboard.lait:" + year, {K::production},
        [&] {
            // For "2025" the year before is "2024"; both serve as date prefixes in MilkSums.
            MilkSums sums{year, std::to_string(std::atoi(year.c_str()) - 1)};
            for (const json::object* record : registers.raw(K::production).objects)
                sums.add(*record, +1);
            return sums;
        },
        [](MilkSums& sums, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            return tallyEdits(changes, rows, [&](const json::value& row, int step) {
                // A row that is not an object was never counted in, so it is not counted out
                // either.
                if (const json::object* record = row.if_object())
                    sums.add(*record, step);
            });
        });
    const FinanceSums& finances = registers.derived<FinanceSums>(
        "dashboard.finances", {K::finances},
        [&] {
            FinanceSums sums;
            for (const auto& row : *registers.rows(K::finances))
                sums.add(row, +1);
            return sums;
        },
        [](FinanceSums& sums, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            return tallyEdits(changes, rows, [&](const json::value& row, int step) { sums.add(row, step); });
        });
    const ImpactIndicators& people =
        registers.derived<ImpactIndicators>("dashboard.impact", {K::eleveurs, K::elevages, K::troupeaux}, [&] {
            // Animals and production are passed empty because their figures come from the values
            // above. Reading them here would tie this one to registers it does not list, and it
            // would go stale when they change.
            return impactIndicators(*registers.rows(K::eleveurs), *registers.rows(K::elevages), AnimalFigures{},
                                    *registers.rows(K::troupeaux), {});
        });

    DashboardFigures figures;
    // A copy: the kept value must stay as it was derived, while this one is completed below.
    figures.impact = people;
    figures.impact.presentAnimals = animals.present;
    figures.impact.livestockUnits = animals.livestockUnits;
    figures.impact.presentFemales = animals.presentFemales;
    figures.impact.productionRecords = production.count;
    figures.impact.productionValue = production.value;
    // impactIndicators saw no production and wrote "0"; left in place, it would begin the text as
    // "0 · ".
    figures.impact.productionQuantities.clear();
    for (const auto& unit : production.units) {
        if (!figures.impact.productionQuantities.empty())
            figures.impact.productionQuantities += " · ";
        figures.impact.productionQuantities += formatNumberFr(unit.sum, 3) + " " + unit.unit;
    }
    if (figures.impact.productionQuantities.empty())
        figures.impact.productionQuantities = "0";
    figures.species = animals.species;
    // Only the stock figures are taken from this call. With no operations given, its receipts,
    // expenses and balance are zero until the next lines set them.
    figures.economy = economicIndicators({}, registers.raw(K::stocks).objects);
    figures.economy.receipts = finances.receipts;
    figures.economy.expenses = finances.expenses;
    figures.economy.balance = finances.receipts - finances.expenses;
    // Called without production, this gives the births, deaths and mortality of the year; the milk
    // comes from the kept sums.
    figures.annual = annualComparison({}, animals, today);
    figures.annual.milk = milk.milk;
    figures.annual.previousMilk = milk.previousMilk;
    // annualComparison saw no milk and left the evolution unset, so it is worked out again here by
    // the same formula and under the same condition.
    if (milk.previousMilk > 0)
        figures.annual.milkEvolution = (milk.milk - milk.previousMilk) / milk.previousMilk * 100;
    figures.movements = animals.latestMovements;
    return figures;
}

} // namespace ornaki
