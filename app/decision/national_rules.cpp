/*
 * Boils the registers down to one index of numbers and normalised names, then filters that index
 * into the dashboard's figures. Indexing does the text work once: it links each animal and
 * production record to the farm or breeder that gives its place, and numbers the species and the
 * product and unit pairs. Filtering then compares prepared keys and adds up counts. Entries refer
 * to each other by position in the index's vectors, so those vectors must not be reordered once
 * filled.
 */
#include "decision/national_rules.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace ornaki::decision {

namespace K = StorageKey;

// The views point at string literals and the table is a function static, so references to its
// entries stay valid for the whole run. "toutes" has to stay first because `filiereOf` falls back
// on the front entry. An empty species list puts no species limit on the figures, which also holds
// for "transformation".
const std::vector<Filiere>& FILIERES()
{
    static const std::vector<Filiere> chains = {
        {"toutes", "🐾", "Toutes filières", "Cheptel consolidé", {}},
        {"bovins", "🐄", "Bovins", "Lait et viande", {"Bovin"}},
        {"petits-ruminants", "🐑", "Petits ruminants", "Ovins et caprins", {"Ovin", "Caprin"}},
        {"camelins", "🐪", "Camelins", "Dromadaires", {"Camelin"}},
        {"volailles", "🐔", "Volailles", "Aviculture", {"Volaille"}},
        {"transformation", "🏭", "Transformation", "Unités et lots", {}},
    };
    return chains;
}

const Filiere& filiereOf(std::string_view id)
{
    for (const auto& chain : FILIERES())
        if (chain.id == id)
            return chain;
    return FILIERES().front();
}

// The braces fill `NationalSources` in member order: breeders, farms, animals, production, stocks,
// processing, herds. Every member has the same type, so two swapped reads would still compile and
// mix up the registers.
NationalSources nationalSources(Registers& registers)
{
    return {readSource(registers, "Éleveurs", K::eleveurs),  readSource(registers, "Élevages", K::elevages),
            readSource(registers, "Animaux", K::animaux),    readSource(registers, "Production", K::production),
            readSource(registers, "Stocks", K::stocks),      readSource(registers, "Transformation", K::transformation),
            readSource(registers, "Troupeaux", K::troupeaux)};
}

NationalIndex indexNational(const NationalSources& sources)
{
    NationalIndex index;
    // Normalised like the holders' regions so the two compare directly, and kept in the order of
    // `NIGER_REGIONS` so a position here is a valid `regionIndex`.
    std::vector<std::string> regionNames;
    for (auto name : NIGER_REGIONS)
        regionNames.push_back(normaliseName(name));

    // Keyed by row address, not by content: it turns the row that `locationHolder` finds into its
    // position in `index.holders`.
    std::unordered_map<const json::object*, int> holderOf;
    for (const Source* holders : {&sources.farms, &sources.breeders})
        for (const json::object* row : holders->rows) {
            NationalIndex::Holder h;
            h.region = normaliseName(textField(*row, "region"));
            h.departement = normaliseName(textField(*row, "departement"));
            h.commune = normaliseName(textField(*row, "commune"));
            h.departementWritten = trimmedField(*row, "departement");
            h.communeWritten = trimmedField(*row, "commune");
            // A region that matches none of the names leaves `regionIndex` at -1. Such a holder
            // still counts in the national totals but adds to no region row.
            for (std::size_t i = 0; i < regionNames.size(); ++i)
                if (regionNames[i] == h.region)
                    h.regionIndex = static_cast<int>(i);
            h.farm = holders == &sources.farms;
            // Breeders keep a surface of 0, so `buildNational` can add the surface of every
            // matching holder without testing its kind. A negative entry such as -5 counts as 0
            // and cannot lower the total.
            if (h.farm)
                h.surface = std::max(0.0, looseNumberOr0(*row, "superficie"));
            // Taken before the push, the size is the position the new holder is about to get: 0
            // for the first row, 1 for the second.
            holderOf.emplace(row, static_cast<int>(index.holders.size()));
            index.holders.push_back(std::move(h));
        }
    RawIndex farms = indexRows(sources.farms.rows), breeders = indexRows(sources.breeders.rows);
    // -1 marks a record without a holder. A holder that is found must be one of the rows mapped
    // above, as `at` throws for any other address.
    auto holder = [&](const json::object& record) {
        const json::object* found = locationHolder(record, farms, breeders);
        return found ? holderOf.at(found) : -1;
    };

    // Species by their written form; each written form keeps its normalised one.
    std::unordered_map<std::string, std::size_t> speciesOf;
    // Position 0 is reserved for records without a species, including production records whose
    // animal and herd are both unknown.
    index.species.push_back({"", ""});
    speciesOf.emplace("", 0);
    // Returns the position of a written species, adding it on first sight. Spellings that differ
    // only after trimming get separate entries but may share a normalised key, so one species
    // filter can match them all.
    auto speciesIndex = [&](std::string written) {
        auto found = speciesOf.find(written);
        if (found != speciesOf.end())
            return found->second;
        std::size_t at = index.species.size();
        index.species.push_back({written, normaliseName(written)});
        speciesOf.emplace(std::move(written), at);
        return at;
    };
    // Animals with another status are kept too: they are left out of the counts, but their species
    // is still offered as a choice.
    for (const json::object* row : sources.animals.rows)
        index.animals.push_back(
            {speciesIndex(trimmedField(*row, "espece")), holder(*row), trimmedField(*row, "statut") == "Présent"});

    RawIndex animals = indexRows(sources.animals.rows), herds = indexRows(sources.herds.rows);
    std::map<std::pair<std::string, std::string>, std::size_t> volumeOf;
    for (const json::object* row : sources.production.rows) {
        std::string species;
        // The animal decides as soon as it is found, even when its own species is blank. The herd
        // is consulted only when no animal matches.
        if (auto a = animals.find(trimmedField(*row, "animalId")); a != animals.end())
            species = trimmedField(*a->second, "espece");
        else if (auto h = herds.find(trimmedField(*row, "troupeauId")); h != herds.end())
            species = trimmedField(*h->second, "espece");
        std::string produit = trimmedField(*row, "produit");
        // Product and unit form the key together, so 10 of a product in one unit and 5 in another
        // stay two volumes instead of becoming 15.
        auto key = std::make_pair(produit.empty() ? std::string("Produit non renseigné") : produit,
                                  normaliseUnit(textField(*row, "unite")));
        // The size becomes the position only when the key is new; otherwise `emplace` leaves the
        // map alone and `it` points at the earlier position. Pushing the key right after a
        // successful insertion keeps map and vector in step.
        auto [it, added] = volumeOf.emplace(key, index.volumeKeys.size());
        if (added)
            index.volumeKeys.push_back(key);
        index.production.push_back({speciesIndex(std::move(species)), holder(*row), it->second,
                                    std::max(0.0, looseNumberOr0(*row, "quantite"))});
    }

    index.stockRows = sources.stocks.rows.size();
    for (const json::object* stock : sources.stocks.rows) {
        double seuil = looseNumberOr0(*stock, "seuilAlerte"), quantite = looseNumberOr0(*stock, "quantite");
        // A threshold of 0 or less raises no alert. Reaching the threshold is enough: with a
        // threshold of 10, a quantity of 10 alerts and 11 does not.
        if (seuil > 0 && quantite <= seuil) {
            std::string produit = trimmedField(*stock, "produit");
            index.stockAlerts.push_back({produit.empty() ? "Produit non renseigné" : produit,
                                         normaliseUnit(textField(*stock, "unite")), quantite, seuil});
        }
    }
    index.lots = sources.processing.rows.size();
    return index;
}

// The listed keys are the registers that `nationalSources` reads. Keep both lists in step when a
// source is added or removed.
const NationalIndex& currentNationalIndex(Registers& registers)
{
    return registers.derived<NationalIndex>(
        "national", {K::eleveurs, K::elevages, K::animaux, K::production, K::stocks, K::transformation, K::troupeaux},
        [&] { return indexNational(nationalSources(registers)); });
}

namespace {

// Distinct names by their normalised form, first written form kept, sorted in French collation.
std::vector<std::string> distinct(const std::vector<std::pair<const std::string*, const std::string*>>& names)
{
    std::vector<std::string> out;
    // Holds views of the callers' normalised strings, so the strings behind the pointers must
    // neither move nor change during the call.
    std::unordered_map<std::string_view, bool> seen;
    // A blank name is skipped, which keeps it out of the choices. The insertion succeeds only for
    // the first spelling of a key, and that spelling is the one shown.
    for (auto [written, key] : names)
        if (!key->empty() && seen.emplace(*key, true).second)
            out.push_back(*written);
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return compareFr(a, b) < 0; });
    return out;
}

} // namespace

// The filters do not reach every figure alike. Breeders, farms and surface follow the place only;
// present animals and production follow place, chain and species. The region rows ignore the
// place, with only their animals following chain and species, and stocks and lots ignore all
// filters.
National buildNational(const NationalIndex& index, const NationalFilters& filters)
{
    using Holder = NationalIndex::Holder;
    National out;
    const Filiere& chain = filiereOf(filters.filiere);
    std::string region = normaliseName(filters.region), departement = normaliseName(filters.departement),
                commune = normaliseName(filters.commune), espece = normaliseName(filters.espece);
    out.locationFiltered = !region.empty() || !departement.empty() || !commune.empty();
    std::vector<std::string> chainSpecies;
    for (auto s : chain.species)
        chainSpecies.push_back(normaliseName(s));
    // Per species of the index: in the chain, and matching the species choice too.
    std::vector<char> inChain(index.species.size()), matches(index.species.size());
    for (std::size_t i = 0; i < index.species.size(); ++i) {
        const std::string& key = index.species[i].second;
        // With the chain of Ovin and Caprin and the choice Ovin, Ovin is in the chain and matches,
        // Caprin is in the chain only, and Bovin is neither. Both flags are kept because the
        // species choices need the chain without the current choice.
        inChain[i] =
            chainSpecies.empty() || std::find(chainSpecies.begin(), chainSpecies.end(), key) != chainSpecies.end();
        matches[i] = inChain[i] && (espece.empty() || key == espece);
    }
    auto placeMatches = [&](const Holder& h) {
        return (region.empty() || h.region == region) && (departement.empty() || h.departement == departement) &&
               (commune.empty() || h.commune == commune);
    };
    std::vector<char> holderMatches(index.holders.size());
    for (std::size_t i = 0; i < index.holders.size(); ++i)
        holderMatches[i] = placeMatches(index.holders[i]);
    // Without a place filter, records with no holder count as well; with one, they drop out. The
    // test for a negative holder must come first, since -1 cannot index the vector.
    auto placed = [&](int holder) {
        return !out.locationFiltered || (holder >= 0 && holderMatches[static_cast<std::size_t>(holder)]);
    };

    // All rows are created up front, so a region without any record still appears, with zeros.
    out.regions.resize(NIGER_REGIONS.size());
    for (std::size_t i = 0; i < NIGER_REGIONS.size(); ++i)
        out.regions[i].region = NIGER_REGIONS[i];
    for (std::size_t i = 0; i < index.holders.size(); ++i) {
        const Holder& h = index.holders[i];
        if (holderMatches[i]) {
            (h.farm ? out.farms : out.breeders) += h.count;
            out.surface += h.surface;
        }
        if (h.regionIndex >= 0)
            (h.farm ? out.regions[static_cast<std::size_t>(h.regionIndex)].farms
                    : out.regions[static_cast<std::size_t>(h.regionIndex)].breeders) += h.count;
    }

    std::vector<std::size_t> perSpecies(index.species.size());
    for (const auto& animal : index.animals) {
        if (!animal.present || !matches[animal.species])
            continue;
        // The region row is fed before the place test. With Zinder chosen, an animal held in
        // Maradi still adds to Maradi's row but not to the present total.
        if (animal.holder >= 0) {
            int r = index.holders[static_cast<std::size_t>(animal.holder)].regionIndex;
            if (r >= 0)
                out.regions[static_cast<std::size_t>(r)].animals += animal.count;
        }
        if (!placed(animal.holder))
            continue;
        out.present += animal.count;
        perSpecies[animal.species] += animal.count;
    }
    // Species in the order first met in the register, then by decreasing count.
    std::vector<std::size_t> order;
    // The index's own order would not do, as its position 0 is the blank species wherever that is
    // first met. Species with no counted animal are left out.
    std::vector<char> listed(index.species.size());
    for (const auto& animal : index.animals)
        if (perSpecies[animal.species] > 0 && !listed[animal.species]) {
            listed[animal.species] = 1;
            order.push_back(animal.species);
        }
    for (std::size_t s : order)
        out.bySpecies.push_back(
            {index.species[s].first.empty() ? "Espèce non renseignée" : index.species[s].first, perSpecies[s]});
    std::stable_sort(out.bySpecies.begin(), out.bySpecies.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    // When a chain's species or a single species is asked for, records of unknown species are left
    // out; otherwise they count.
    bool speciesAsked = !chainSpecies.empty() || !espece.empty();
    std::vector<double> volumes(index.volumeKeys.size());
    std::vector<std::size_t> volumeOrder;
    std::vector<char> volumeSeen(index.volumeKeys.size());
    for (const auto& record : index.production) {
        if (!placed(record.holder) || (speciesAsked && !matches[record.species]))
            continue;
        out.productionRecords += record.count;
        // A separate flag is needed because the sum may still be 0 after a record: a product
        // recorded only with quantity 0 is listed all the same.
        if (!volumeSeen[record.volume]) {
            volumeSeen[record.volume] = 1;
            volumeOrder.push_back(record.volume);
        }
        volumes[record.volume] += record.quantity;
    }
    for (std::size_t v : volumeOrder)
        out.volumes.push_back({index.volumeKeys[v].first, index.volumeKeys[v].second, volumes[v]});
    std::stable_sort(out.volumes.begin(), out.volumes.end(),
                     [](const Volume& a, const Volume& b) { return a.quantity > b.quantity; });

    out.stockRows = index.stockRows;
    out.stockAlerts = index.stockAlerts;
    out.lots = index.lots;

    // The choices: departments of the chosen region's farms; communes of its farms and breeders in the chosen
    // department (or without a department, where a farm of the same commune is in it); species of the chain.
    std::vector<std::pair<const std::string*, const std::string*>> departements, communes, especes;
    std::set<std::pair<std::string_view, std::string_view>> communesOfDepartement;
    // This pass must finish before the next one, which needs the full set to place holders that
    // have a commune but no department. The region is part of the pair so that communes of the
    // same name in two regions are not confused. The chosen department does not narrow the
    // departments offered, so another can be picked directly.
    for (const Holder& h : index.holders) {
        if (!h.farm || (!region.empty() && h.region != region))
            continue;
        departements.push_back({&h.departementWritten, &h.departement});
        if (!departement.empty() && h.departement == departement)
            communesOfDepartement.insert({h.region, h.commune});
    }
    for (const Holder& h : index.holders) {
        if (!region.empty() && h.region != region)
            continue;
        // Suppose department D is chosen and a farm there lies in commune C. A breeder of the same
        // region in C with a blank department then contributes C, while one with another
        // department does not.
        if (departement.empty() || h.departement == departement ||
            (h.departement.empty() && communesOfDepartement.count({h.region, h.commune})))
            communes.push_back({&h.communeWritten, &h.commune});
    }
    // Filled from animals alone, present or not, so a species known only through a herd's
    // production is not offered.
    std::vector<char> speciesUsed(index.species.size());
    for (const auto& animal : index.animals)
        speciesUsed[animal.species] = 1;
    for (std::size_t i = 0; i < index.species.size(); ++i)
        if (speciesUsed[i] && inChain[i])
            especes.push_back({&index.species[i].first, &index.species[i].second});
    out.departements = distinct(departements);
    out.communes = distinct(communes);
    out.especes = distinct(especes);
    return out;
}

} // namespace ornaki::decision
