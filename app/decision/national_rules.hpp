// The national dashboard's figures: breeders, farms, surface, present animals, production volumes and stock
// alerts of this installation, filtered by value chain, place and species, with one row per region of
// Niger. Place and species names are compared with `sameName`; units are never added together.
#pragma once

#include "decision/decision_rules.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki::decision {

inline constexpr std::array<std::string_view, 8> NIGER_REGIONS = {"Agadez", "Diffa",  "Dosso",     "Maradi",
                                                                  "Niamey", "Tahoua", "Tillabéri", "Zinder"};

struct Filiere
{
    std::string_view id, icon, label, subtitle;
    std::vector<std::string_view> species; // none: every species
};
const std::vector<Filiere>& FILIERES();
const Filiere& filiereOf(std::string_view id); // the first ("toutes") for an unknown id

struct NationalFilters
{
    std::string filiere = "toutes";
    std::string region, departement, commune, espece; // empty: all
};

struct NationalSources
{
    Source breeders, farms, animals, production, stocks, processing, herds;
};
NationalSources nationalSources(Registers& registers);

struct Volume
{
    std::string produit, unit;
    double quantity = 0;
};
struct RegionRow
{
    std::string_view region;
    std::size_t breeders = 0, farms = 0, animals = 0;
};
struct StockAlert
{
    std::string produit, unit;
    double quantite = 0, seuil = 0;
};

struct National
{
    bool locationFiltered = false;
    std::size_t breeders = 0, farms = 0, present = 0, productionRecords = 0;
    double surface = 0;
    std::vector<Volume> volumes;                                // by decreasing volume, all of them
    std::vector<std::pair<std::string, std::size_t>> bySpecies; // by decreasing count
    std::size_t stockRows = 0;
    std::vector<StockAlert> stockAlerts;
    std::vector<RegionRow> regions; // the eight, in their order
    std::size_t lots = 0;
    // The choices offered.
    std::vector<std::string> departements, communes, especes;
};

// What the figures read of the registers, normalised once: each breeder's and farm's place, each animal's
// species and holder, each production record's holder, species and volume key. Kept by the register layer
// (`currentNationalIndex`), so a choice costs one pass over these entries and no text is normalised again.
// An entry may stand for several records alike (`count`): the central mode fills the index from the central
// database's groups, the same figures then coming out of the same code.
struct NationalIndex
{
    struct Holder
    {
        std::string region, departement, commune; // normalised
        std::string departementWritten, communeWritten;
        int regionIndex = -1; // among NIGER_REGIONS
        bool farm = false;
        double surface = 0; // farms: max(0, superficie), summed over the entry's records
        std::size_t count = 1;
    };
    struct Animal
    {
        std::size_t species = 0; // into `species`
        int holder = -1;
        bool present = false;
        std::size_t count = 1;
    };
    struct Record
    {
        std::size_t species = 0; // into `species`: of its animal, else of its herd
        int holder = -1;
        std::size_t volume = 0; // into `volumeKeys`
        double quantity = 0;    // summed over the entry's records
        std::size_t count = 1;
    };
    std::vector<Holder> holders; // the farms, then the breeders
    // Distinct trimmed species as written, with their normalised form; the first is "".
    std::vector<std::pair<std::string, std::string>> species;
    std::vector<Animal> animals;
    std::vector<Record> production;
    std::vector<std::pair<std::string, std::string>> volumeKeys; // produit, unit
    std::size_t stockRows = 0, lots = 0;
    std::vector<StockAlert> stockAlerts;
};
NationalIndex indexNational(const NationalSources& sources);
const NationalIndex& currentNationalIndex(Registers& registers);

National buildNational(const NationalIndex& index, const NationalFilters& filters);
inline National buildNational(const NationalSources& sources, const NationalFilters& filters)
{
    return buildNational(indexNational(sources), filters);
}

} // namespace ornaki::decision
