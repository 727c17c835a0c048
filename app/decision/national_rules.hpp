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
National buildNational(const NationalSources& sources, const NationalFilters& filters);

} // namespace ornaki::decision
