// Rules of the breeders' and farms' registers: the indicator cards, the searched texts, places and
// initials, the blank forms, the farm's checks and the deletion refusals. Pure functions over records.
#pragma once

#include "core/helpers.hpp"
#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ornaki::breeders {

// Choices of the forms, the default first.
inline constexpr std::array<std::string_view, 2> SEXES = {"Homme", "Femme"};
inline constexpr std::array<std::string_view, 2> STATUSES = {"Actif", "Inactif"};
inline constexpr std::array<std::string_view, 5> FARM_TYPES = {"Individuel", "Familial", "Coopératif", "Entreprise",
                                                               "Autre"};
inline constexpr std::array<std::string_view, 5> FARM_SYSTEMS = {"Sédentaire", "Transhumant", "Nomade", "Semi-intensif",
                                                                 "Intensif"};
inline constexpr std::string_view DEFAULT_SPECIES = "Bovins";
inline constexpr std::string_view DEFAULT_ORIENTATION = "Mixte lait-viande";
// Filter statuses: "Tous" lists every record.
inline constexpr std::array<std::string_view, 3> FILTER_STATUSES = {"Tous", "Actif", "Inactif"};

struct BreederCards
{
    std::size_t total = 0, actifs = 0, femmes = 0, regions = 0;
};
BreederCards breederCards(const json::array& breeders);
struct FarmCards
{
    std::size_t total = 0, actifs = 0, rattaches = 0;
    double surface = 0; // hectares
};
FarmCards farmCards(const json::array& farms);

// Texts searched, fields joined by spaces (not yet lowered). `breeder` is the farm's breeder, or null.
std::string breederSearchText(const json::object& breeder);
std::string farmSearchText(const json::object& farm, const json::object* breeder);

// Present heads ("Présent") by farm id; the views point into `animals`.
std::unordered_map<std::string_view, std::size_t> presentHeadsByFarm(const json::array& animals);
std::size_t farmsOfBreeder(const json::array& farms, std::string_view breederId);

// The non-empty parts joined by ", ", or "—" when all are empty.
std::string placeText(std::initializer_list<std::string_view> parts);
// First character of the first name and of the name (whole UTF-8 characters).
std::string initials(std::string_view prenom, std::string_view nom);

json::object newBreederValues(const json::object& structure);
json::object newFarmValues(const json::object& structure, const json::array& breeders);

// A new record: id and code first, then the fields, then createdAt.
json::object newRecord(std::string id, std::string code, const json::object& fields, std::string createdAt);
// The stored record with its fields replaced by the form's (its other fields kept, in place).
json::object editedRecord(const json::object& stored, const json::object& fields);

// The farm form's checks, in order: "" when it may be saved.
std::string farmRefusal(const json::object& draft, bool breederExists);

std::string breederDeletionRefusal(std::size_t farms);
std::string farmDeletionRefusal(std::size_t animaux, std::size_t troupeaux, std::size_t paturages);

} // namespace ornaki::breeders
