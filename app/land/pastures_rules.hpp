// Pastures: the types, the load of the herds grazing a pasture and its overgrazing, the form's checks and
// the record it saves, the cards and the searched text. JSON and helpers only.
#pragma once

#include "core/json.hpp"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki::land {

inline constexpr std::array<std::string_view, 6> PASTURE_TYPES = {"Pâturage naturel", "Prairie",  "Enclos",
                                                                  "Parc de nuit",     "Bâtiment", "Point d'eau"};
inline constexpr std::array<std::string_view, 2> PASTURE_STATUSES = {"Actif", "Inactif"};
inline constexpr std::array<std::string_view, 2> WATER_CHOICES = {"Non", "Oui"};
inline constexpr std::string_view SAVE_FAILED =
    "Erreur : impossible de sauvegarder. Les modifications n’ont pas été appliquées.";

std::string_view pastureIcon(std::string_view type);

// Livestock units of the present animals of each herd (`stockingLoad` herd by herd), one pass.
using HerdLoads = std::unordered_map<std::string, double>;
HerdLoads herdLoads(const json::array& animals);
// The load of a set of herds: each herd counted once, however often it is named.
double loadOf(const HerdLoads& loads, const std::vector<std::string>& herdIds);

// Overgrazing: a capacity is given and the load lies above it. A load equal to the capacity is not
// overgrazing, whatever the last bits of the sum of coefficients (ten cattle are 8 UBT, not 8.000…1).
bool overgrazed(double load, double capacity);
// A load as shown: at most one decimal, French format.
std::string loadText(double load);

// The values of a blank form.
json::object blankPasture();
// The first refused check of the form, or "". `farmKnown`: the chosen farm (if any) is in the farms list;
// `stored`: the pasture edited (null for a new one); `rotations`: the stored occupations.
std::string pastureRefusal(const json::object& draft, bool farmKnown, const json::object* stored,
                           const json::array& rotations);
// The record saved: the draft's fields (name and GPS trimmed) over the stored record, or a new record.
json::object pastureRecord(const json::object& draft, const json::object* stored, std::string_view id,
                           std::string_view code, std::string_view now);

struct PastureCards
{
    std::size_t count = 0;
    double surface = 0;
    double capacity = 0; // active pastures only
    std::size_t water = 0;
};
PastureCards pastureCards(const json::array& pastures);

// What the search box reads of a pasture: code, name, type, region, commune, village and farm name.
std::string pastureSearchText(const json::object& pasture, std::string_view farmName);
// Village, commune and region, the non-empty ones joined by ", ", or "—".
std::string locationText(const json::object& pasture);

std::string pastureDeletionRefusal(std::size_t troupeaux, std::size_t rotations);

} // namespace ornaki::land
