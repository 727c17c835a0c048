/*
 * Gathers eighteen registers into one set of figures: record counts by source, a few counts by
 * status and a mean processing yield. One table of sources drives the reading, the display order
 * and the list of keys that the kept result depends on. buildIntelligence loads every source
 * first, then derives all the other figures from those loaded rows without reading a register
 * twice.
 */
#include "decision/intelligence_rules.hpp"

namespace ornaki::decision {

namespace K = StorageKey;

const std::vector<IntelligenceEntry>& INTELLIGENCE_SOURCES()
{
    // Built at the first call and shared afterwards. Dropping an entry also empties the figures
    // drawn from it, since rowsOf finds rows through this list alone.
    static const std::vector<IntelligenceEntry> sources = {
        {"Éleveurs", K::eleveurs, "Cheptel"},
        {"Élevages", K::elevages, "Cheptel"},
        {"Pâturages & enclos", K::paturages, "Cheptel"},
        {"Troupeaux & lots", K::troupeaux, "Cheptel"},
        {"Animaux", K::animaux, "Cheptel"},
        {"Santé", K::sante, "Cheptel"},
        {"Reproduction", K::reproduction, "Cheptel"},
        {"Pesées", K::pesees, "Cheptel"},
        {"Production", K::production, "Opérations"},
        {"Rations", K::distributions, "Opérations"},
        {"Rotations", K::rotations, "Opérations"},
        {"Stocks", K::stocks, "Opérations"},
        {"Équipements", K::equipements, "Organisation"},
        {"Ressources humaines", K::personnel, "Organisation"},
        {"Formations", K::formations, "Organisation"},
        {"Qualité", K::qualite, "Opérations"},
        {"Logistique", K::logistique, "Opérations"},
        {"Transformation", K::transformation, "Opérations"},
    };
    return sources;
}

void Intelligence::countSources()
{
    // Starting from zero lets the totals be rebuilt after the counts change, without adding to the
    // previous ones.
    total = withData = 0;
    for (const auto& s : sources) {
        total += s.count;
        withData += s.count > 0 ? 1 : 0;
    }
}

Intelligence buildIntelligence(Registers& registers)
{
    Intelligence out;
    for (const auto& entry : INTELLIGENCE_SOURCES()) {
        out.sources.push_back({readSource(registers, entry.title, entry.key), entry.category});
        // The count is taken from the stored element because the pair above leaves it at zero;
        // countSources relies on it, so it must be set before that call.
        out.sources.back().count = out.sources.back().source.rows.size();
    }
    out.countSources();
    // Returns a reference into `out.sources`, which must not grow from here on. The static empty
    // list gives an unlisted key something that outlives the call.
    auto rowsOf = [&](std::string_view key) -> const std::vector<const json::object*>& {
        for (const auto& s : out.sources)
            if (s.source.key == key)
                return s.source.rows;
        static const std::vector<const json::object*> none;
        return none;
    };
    auto countWhere = [](const std::vector<const json::object*>& rows, auto test) {
        std::size_t n = 0;
        for (const json::object* row : rows)
            n += test(*row) ? 1 : 0;
        return n;
    };
    // The returned test keeps views, not copies, so the field and value passed must outlive it;
    // string literals do.
    auto is = [](std::string_view field, std::string_view value) {
        return [field, value](const json::object& row) { return textField(row, field) == value; };
    };

    const auto& animals = rowsOf(K::animaux);
    out.present = countWhere(animals, is("statut", "Présent"));
    // Every animal whose status is not exactly "Présent" falls here, whatever the other wording:
    // 10 animals with 7 present give 3.
    out.exits = animals.size() - out.present;
    const auto& logistics = rowsOf(K::logistique);
    out.deliveries = logistics.size();
    out.delivered = countWhere(logistics, is("statut", "Livrée"));
    const auto& lots = rowsOf(K::transformation);
    out.lots = lots.size();
    out.finished = countWhere(lots, is("statut", "Terminée"));

    const auto& quality = rowsOf(K::qualite);
    out.counters = {
        {"Interventions sanitaires planifiées", "Santé", countWhere(rowsOf(K::sante), is("statut", "Planifié"))},
        {"Gestations en cours", "Reproduction",
         countWhere(rowsOf(K::reproduction),
                    [](const json::object& row) {
                        // A pending outcome counts unless the diagnosis reads exactly "Vide"; a
                        // diagnosis still to be made does not exclude it.
                        return textField(row, "issue") == "En attente" && textField(row, "diagnostic") != "Vide";
                    })},
        {"Livraisons planifiées", "Logistique", countWhere(logistics, is("statut", "Planifiée"))},
        {"Livraisons en cours", "Logistique", countWhere(logistics, is("statut", "En cours"))},
        {"Lots en cours", "Transformation", countWhere(lots, is("statut", "En cours"))},
        {"Contrôles non conformes", "Qualité", countWhere(quality, is("resultat", "Non conforme"))},
        {"Contrôles à vérifier", "Qualité", countWhere(quality, is("resultat", "À vérifier"))},
    };

    double sum = 0;
    for (const json::object* row : lots) {
        auto input = parseLooseNumber(*row, "quantiteEntree");
        auto output = parseLooseNumber(*row, "quantiteSortie");
        // A lot needs a unit, but any text will do: input and output share it, so it cancels out
        // in the ratio.
        if (!input || *input <= 0 || !output || *output < 0 || trimmedField(*row, "unite").empty())
            continue;
        // Each lot weighs the same whatever its size. Lots of 100 giving 50 and 300 giving 90
        // yield 50 % and 30 %, so the mean is 40 %, where the forecasts' pooled sums would give 35
        // %.
        sum += *output / *input * 100.0;
        ++out.yieldLots;
    }
    // With no usable lot the average stays empty, which avoids dividing by zero and lets the
    // screen tell "unknown" from 0 %.
    if (out.yieldLots > 0)
        out.averageYield = sum / static_cast<double>(out.yieldLots);
    return out;
}

const Intelligence& currentIntelligence(Registers& registers)
{
    // Taken from the same table the build reads, so a source added there also refreshes the kept
    // result when it changes.
    std::vector<std::string_view> keys;
    for (const auto& entry : INTELLIGENCE_SOURCES())
        keys.push_back(entry.key);
    return registers.derived<Intelligence>("decision:intelligence", keys, [&] { return buildIntelligence(registers); });
}

} // namespace ornaki::decision
