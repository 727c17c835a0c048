#include "decision/national_rules.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace ornaki::decision {

namespace K = StorageKey;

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

NationalSources nationalSources(Registers& registers)
{
    return {readSource(registers, "Éleveurs", K::eleveurs),  readSource(registers, "Élevages", K::elevages),
            readSource(registers, "Animaux", K::animaux),    readSource(registers, "Production", K::production),
            readSource(registers, "Stocks", K::stocks),      readSource(registers, "Transformation", K::transformation),
            readSource(registers, "Troupeaux", K::troupeaux)};
}

namespace {

// A breeder's or farm's place, normalised once per drawing, with the region it falls in (-1: none of them).
struct Place
{
    std::string region, departement, commune;
    int regionIndex = -1;
};

Place placeOf(const json::object& holder, const std::vector<std::string>& regionNames)
{
    Place place{normaliseName(textField(holder, "region")), normaliseName(textField(holder, "departement")),
                normaliseName(textField(holder, "commune"))};
    for (std::size_t i = 0; i < regionNames.size(); ++i)
        if (regionNames[i] == place.region)
            place.regionIndex = static_cast<int>(i);
    return place;
}

// A value as the national figures read it: a number, or a text read loosely; anything else 0.
double amount(const json::object& row, std::string_view field)
{
    return looseNumberOr0(row, field);
}

} // namespace

National buildNational(const NationalSources& sources, const NationalFilters& filters)
{
    National out;
    const Filiere& chain = filiereOf(filters.filiere);
    std::string region = normaliseName(filters.region), departement = normaliseName(filters.departement),
                commune = normaliseName(filters.commune), espece = normaliseName(filters.espece);
    out.locationFiltered = !region.empty() || !departement.empty() || !commune.empty();
    std::vector<std::string> regionNames;
    for (auto name : NIGER_REGIONS)
        regionNames.push_back(normaliseName(name));
    std::vector<std::string> chainSpecies;
    for (auto s : chain.species)
        chainSpecies.push_back(normaliseName(s));
    auto inChain = [&](const std::string& normalised) {
        return chainSpecies.empty() ||
               std::find(chainSpecies.begin(), chainSpecies.end(), normalised) != chainSpecies.end();
    };
    auto speciesMatches = [&](const std::string& normalised) {
        return inChain(normalised) && (espece.empty() || normalised == espece);
    };
    auto placeMatches = [&](const Place& p) {
        return (region.empty() || p.region == region) && (departement.empty() || p.departement == departement) &&
               (commune.empty() || p.commune == commune);
    };

    std::unordered_map<const json::object*, Place> places;
    for (const Source* holders : {&sources.farms, &sources.breeders})
        for (const json::object* holder : holders->rows)
            places.emplace(holder, placeOf(*holder, regionNames));
    RawIndex farms = indexRows(sources.farms.rows), breeders = indexRows(sources.breeders.rows);
    auto holderPlace = [&](const json::object& record) -> const Place* {
        const json::object* holder = locationHolder(record, farms, breeders);
        return holder ? &places.at(holder) : nullptr;
    };
    auto holderMatches = [&](const Place* p) { return !out.locationFiltered || (p && placeMatches(*p)); };

    out.regions.resize(NIGER_REGIONS.size());
    for (std::size_t i = 0; i < NIGER_REGIONS.size(); ++i)
        out.regions[i].region = NIGER_REGIONS[i];

    for (const json::object* breeder : sources.breeders.rows) {
        const Place& p = places.at(breeder);
        out.breeders += placeMatches(p) ? 1 : 0;
        if (p.regionIndex >= 0)
            ++out.regions[static_cast<std::size_t>(p.regionIndex)].breeders;
    }
    for (const json::object* farm : sources.farms.rows) {
        const Place& p = places.at(farm);
        if (placeMatches(p)) {
            ++out.farms;
            out.surface += std::max(0.0, amount(*farm, "superficie"));
        }
        if (p.regionIndex >= 0)
            ++out.regions[static_cast<std::size_t>(p.regionIndex)].farms;
    }

    std::map<std::string, std::size_t> speciesIndex;
    std::vector<std::string> allSpecies;
    for (const json::object* animal : sources.animals.rows) {
        std::string written = trimmedField(*animal, "espece");
        std::string normalised = normaliseName(written);
        if (inChain(normalised) && !written.empty())
            allSpecies.push_back(written);
        if (trimmedField(*animal, "statut") != "Présent" || !speciesMatches(normalised))
            continue;
        const Place* p = holderPlace(*animal);
        if (p && p->regionIndex >= 0)
            ++out.regions[static_cast<std::size_t>(p->regionIndex)].animals;
        if (!holderMatches(p))
            continue;
        ++out.present;
        std::string label = written.empty() ? "Espèce non renseignée" : written;
        auto [it, added] = speciesIndex.emplace(label, out.bySpecies.size());
        if (added)
            out.bySpecies.push_back({label, 0});
        ++out.bySpecies[it->second].second;
    }
    std::stable_sort(out.bySpecies.begin(), out.bySpecies.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    bool speciesAsked = !chainSpecies.empty() || !espece.empty();
    RawIndex animals = speciesAsked ? indexRows(sources.animals.rows) : RawIndex{};
    RawIndex herds = speciesAsked ? indexRows(sources.herds.rows) : RawIndex{};
    std::map<std::pair<std::string, std::string>, std::size_t> volumeIndex;
    for (const json::object* record : sources.production.rows) {
        if (!holderMatches(out.locationFiltered ? holderPlace(*record) : nullptr))
            continue;
        if (speciesAsked) {
            std::string species;
            if (auto a = animals.find(trimmedField(*record, "animalId")); a != animals.end())
                species = trimmedField(*a->second, "espece");
            else if (auto h = herds.find(trimmedField(*record, "troupeauId")); h != herds.end())
                species = trimmedField(*h->second, "espece");
            if (!speciesMatches(normaliseName(species)))
                continue;
        }
        ++out.productionRecords;
        std::string produit = trimmedField(*record, "produit");
        if (produit.empty())
            produit = "Produit non renseigné";
        std::string unit = normaliseUnit(textField(*record, "unite"));
        auto [it, added] = volumeIndex.emplace(std::make_pair(produit, unit), out.volumes.size());
        if (added)
            out.volumes.push_back({produit, unit, 0});
        out.volumes[it->second].quantity += std::max(0.0, amount(*record, "quantite"));
    }
    std::stable_sort(out.volumes.begin(), out.volumes.end(),
                     [](const Volume& a, const Volume& b) { return a.quantity > b.quantity; });

    out.stockRows = sources.stocks.rows.size();
    for (const json::object* stock : sources.stocks.rows) {
        double seuil = amount(*stock, "seuilAlerte"), quantite = amount(*stock, "quantite");
        if (seuil > 0 && quantite <= seuil) {
            std::string produit = trimmedField(*stock, "produit");
            out.stockAlerts.push_back({produit.empty() ? "Produit non renseigné" : produit,
                                       normaliseUnit(textField(*stock, "unite")), quantite, seuil});
        }
    }
    out.lots = sources.processing.rows.size();

    // The choices: departments of the chosen region's farms; communes of its farms and breeders in the chosen
    // department (or without a department, where a farm of the same commune is in it); species of the chain.
    std::vector<std::string_view> departements, communes;
    std::set<std::pair<std::string, std::string>> communesOfDepartement;
    for (const json::object* farm : sources.farms.rows) {
        const Place& p = places.at(farm);
        if (!region.empty() && p.region != region)
            continue;
        departements.push_back(textField(*farm, "departement"));
        if (!departement.empty() && p.departement == departement)
            communesOfDepartement.insert({p.region, p.commune});
    }
    for (const Source* holders : {&sources.farms, &sources.breeders})
        for (const json::object* holder : holders->rows) {
            const Place& p = places.at(holder);
            if (!region.empty() && p.region != region)
                continue;
            if (departement.empty() || p.departement == departement ||
                (p.departement.empty() && communesOfDepartement.count({p.region, p.commune})))
                communes.push_back(textField(*holder, "commune"));
        }
    out.departements = distinctNames(departements);
    out.communes = distinctNames(communes);
    std::vector<std::string_view> speciesViews(allSpecies.begin(), allSpecies.end());
    out.especes = distinctNames(speciesViews);
    return out;
}

} // namespace ornaki::decision
