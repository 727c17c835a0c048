// Breeders and farms: who raises the animals and where. Screens "eleveurs" and "elevages".
#pragma once

#include "core/app_state.hpp"
#include "core/html.hpp"
#include "core/router.hpp"
#include "core/ui.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki {

inline constexpr std::array<std::string_view, 9> BREEDER_MAIN_SPECIES = {
    "Bovins", "Ovins", "Caprins", "Camelins", "Volailles", "Équins / Asins", "Porcins", "Mixte (plusieurs espèces)",
    "Autre"};
inline constexpr std::array<std::string_view, 9> FARM_ORIENTATIONS = {
    "Lait", "Viande", "Mixte lait-viande", "Naisseur", "Embouche", "Laine", "Œufs", "Traction / transport", "Autre"};

// "prénom nom" of a breeder, "Non rattaché" when no breeder has that id.
std::string breederName(const json::array& breeders, std::string_view breederId);
// A farm's name, "Non rattaché" when no farm has that id.
std::string farmName(const json::array& farms, std::string_view farmId);

struct FarmLinks
{
    std::size_t animaux = 0;
    std::size_t troupeaux = 0;
    std::size_t paturages = 0;
};
// Records that refer to a farm, read fresh from the store.
FarmLinks countFarmLinks(Store& store, std::string_view farmId);

// Entry points for other screens (the dashboard): the answers that open these forms.
Response openNewFarmForm(AppState& state);
Response openBreederEditForm(AppState& state, std::string_view breederId);

void registerBreederScreens(Router& router);

// ---- Shared by the breeders and farms files only; other folders use the declarations above. ----------
namespace breeders {

// Choices of the forms, the default first.
inline constexpr std::array<std::string_view, 2> SEXES = {"Homme", "Femme"};
inline constexpr std::array<std::string_view, 3> AGE_GROUPS = {"", "Jeune", "Adulte"}; // "" is "Non renseignée"
inline constexpr std::array<std::string_view, 2> STATUSES = {"Actif", "Inactif"};
inline constexpr std::array<std::string_view, 5> FARM_TYPES = {"Individuel", "Familial", "Coopératif", "Entreprise",
                                                               "Autre"};
inline constexpr std::array<std::string_view, 5> FARM_SYSTEMS = {"Sédentaire", "Transhumant", "Nomade", "Semi-intensif",
                                                                 "Intensif"};
inline constexpr std::string_view DEFAULT_SPECIES = "Bovins";
inline constexpr std::string_view DEFAULT_ORIENTATION = "Mixte lait-viande";
// Filter statuses: "Tous" lists every record.
inline constexpr std::array<std::string_view, 3> FILTER_STATUSES = {"Tous", "Actif", "Inactif"};

// A filter of the breeders' or farms' screen as the user last set it, or its default.
std::string filterValue(AppState& state, std::string_view screen, std::string_view name, std::string_view fallback);

// ---- Rules (breeders_rules.cpp) -----------------------------------------------------------------------

// Breeders by id, for the farms' names and search texts.
std::unordered_map<std::string_view, const json::object*> indexById(const json::array& rows);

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

// Texts searched, fields joined by spaces (not yet lowered).
std::string breederSearchText(const json::object& breeder);
std::string farmSearchText(const json::object& farm,
                           const std::unordered_map<std::string_view, const json::object*>& breedersById);
// Indices of the rows whose status matches ("Tous" matches all) and whose lowered text holds the needle.
std::vector<std::size_t> filterRows(const json::array& rows, const std::vector<std::string>& lowered,
                                    std::string_view needle, std::string_view status);

// Present heads ("Présent") by farm id; the views point into `animals`.
std::unordered_map<std::string_view, std::size_t> presentHeadsByFarm(const json::array& animals);
std::size_t farmsOfBreeder(const json::array& farms, std::string_view breederId);

// The non-empty parts joined by ", ", or "—" when all are empty.
std::string placeText(std::initializer_list<std::string_view> parts);
// First character of the first name and of the name (whole UTF-8 characters).
std::string initials(std::string_view prenom, std::string_view nom);

// The form's fields in the form's order, or the first refusal.
struct FormRead
{
    json::object fields;
    std::string error; // "" when the form is acceptable
};
FormRead breederFromForm(const FormFields& form);
FormRead farmFromForm(const FormFields& form, const json::array& breeders);
json::object newBreederValues(const json::object& structure);
json::object newFarmValues(const json::object& structure, const json::array& breeders);
// A record's form values: the record without `id`, `code` and `createdAt`.
json::object formValuesOf(const json::object& record);

// A new record: id and code first, then the fields, then createdAt; placed at the front.
json::array withNewRecord(const json::array& rows, std::string id, std::string code, const json::object& fields,
                          std::string createdAt);
// The record with that id with its fields replaced by the form's (its other fields kept).
json::array withRecordEdited(const json::array& rows, std::string_view id, const json::object& fields);
json::array withoutRecord(const json::array& rows, std::string_view id);

std::string breederDeletionRefusal(std::size_t farms);
std::string farmDeletionRefusal(const FarmLinks& links);
bool hasLinks(const FarmLinks& links);

// ---- Screens (breeders_screen.cpp, farms_screen.cpp) ----------------------------------------------------

inline constexpr std::string_view SAVE_FAILED = "Erreur : impossible de sauvegarder.";

Html breedersScreen(AppState& state);
// The results region (table or empty state); `oob` marks it for an out-of-band swap.
Html breederResults(AppState& state, bool oob);
// Rows from `from` on, one page, followed by the trigger of the next page when more remain.
Html breederRowsPage(AppState& state, std::size_t from);
// `id` empty: a new breeder.
Html breederForm(const json::object& values, std::string_view id);
Html breederDeletionDialog(const json::object& breeder);

Html farmsScreen(AppState& state);
Html farmResults(AppState& state, bool oob);
Html farmRowsPage(AppState& state, std::size_t from);
Html farmForm(const json::object& values, std::string_view id, const json::array& breeders);
Html farmDeletionDialog(const json::object& farm);

// Pieces both screens compose (breeders_screen.cpp).
Html rowActions(std::string_view editUrl, std::string_view deleteUrl);
Html statusPill(std::string_view statut);
Html filterControls(std::string_view search, std::string_view placeholder, std::string_view status);

} // namespace breeders

} // namespace ornaki
