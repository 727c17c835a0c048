// Rules of the animal register: head counts and mortality, list filters, the form's checks, the records a
// save, an exit or a reinstatement writes, and the geometry of the growth curve. Pure functions over the
// records passed in: no store, no HTML, no routing.
#pragma once

#include "core/helpers.hpp"
#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki {

inline constexpr std::array<std::string_view, 5> ANIMAL_ORIGINS = {"Né sur place", "Acheté", "Don", "Confié", "Autre"};
inline constexpr std::array<std::string_view, 2> ANIMAL_SEXES = {"Femelle", "Mâle"};
// Status filter: "Présents" keeps "Présent", "Sortis" every other status, "Tous" everything.
inline constexpr std::array<std::string_view, 3> STATUS_FILTERS = {"Présents", "Sortis", "Tous"};
inline constexpr std::string_view ANIMALS_SAVE_ERROR =
    "Erreur : impossible de sauvegarder. Les modifications n’ont pas été appliquées.";

// The pictogram shown beside an animal of a species.
std::string_view speciesIcon(std::string_view espece);

// Head counts over the whole register, for the summary cards.
struct AnimalCounts
{
    std::size_t total = 0;
    std::size_t present = 0;
    std::size_t species = 0; // distinct species among the present animals
    std::size_t females = 0; // present
    std::size_t males = 0;   // present
    std::size_t exited = 0;  // any status but "Présent"
    std::size_t deaths = 0;  // "Mort"
};
AnimalCounts countAnimals(const json::array& animals);
// "dont {morts} mort(s) · mortalité {taux} %": deaths over every animal ever registered.
std::string mortalityNote(const AnimalCounts& counts);

bool statusFilterKeeps(std::string_view filter, std::string_view statut);
// What a search looks into: code, tag, name, species, breed, sex, marks and the herd's name.
std::string animalSearchText(const json::object& animal, std::string_view herdName);

// How an identifier is compared: trimmed, lowered.
std::string identifierKey(std::string_view identifiant);
// Animals holding each compared identifier.
using IdentifierCounts = std::unordered_map<std::string, std::size_t>;
IdentifierCounts identifierCounts(const json::array& animals);
// Whether another animal than `stored` (null for a new one) holds the identifier.
bool identifierTaken(const IdentifierCounts& counts, std::string_view identifiant, const json::object* stored);

// An electronic identification number (ISO 11784): 15 digits, the 3-digit country code first (999 for a
// test tag, 000 for none). Typed with spaces anywhere, or a dot after the country code; kept as its 15
// digits. nullopt when the text is not one.
std::optional<std::string> canonicalElectronicNumber(std::string_view typed);
// The 15 digits as shown: the country code, a space, the national number ("250 268500123456").
std::string electronicNumberShown(std::string_view canonical);
inline constexpr std::string_view ELECTRONIC_NUMBER_REFUSAL =
    "Numéro électronique invalide : 15 chiffres, code pays en tête (ISO 11784).";
// Animals holding each canonical electronic number (none counted for an animal without one).
IdentifierCounts electronicCounts(const json::array& animals);
// Whether another animal than `stored` (null for a new one) holds the electronic number typed.
bool electronicTaken(const IdentifierCounts& counts, std::string_view typed, const json::object* stored);

// What the checks of a draft read from the other records, looked up by the caller (null: no such record).
struct AnimalLinks
{
    bool identifierTaken = false;
    bool electronicTaken = false;
    bool farmExists = false;
    const json::object* mother = nullptr;
    const json::object* father = nullptr;
    const json::object* herd = nullptr;
};
// The first failed check of a draft, or "" when it may be saved. `editedId` is "" for a new animal.
std::string animalRefusal(const json::object& draft, std::string_view editedId, const AnimalLinks& links,
                          std::string_view today);
// The draft as it is stored: tag, name and breed trimmed, the electronic number canonical; the farm follows the chosen herd's farm.
json::object animalStoredFields(const json::object& draft, const json::object* herd);

// A new animal, present, its fields in the register's order.
json::object newAnimalRecord(const json::object& fields, std::string id, std::string code, const std::string& now);
// The stored animal with the form's fields: the form never changes the status, the exit or the identity.
json::object editedAnimal(const json::object& stored, const json::object& fields, const std::string& now);

// Exit motives the exit dialog offers: every exit status but a sale, which belongs to an invoice.
bool isExitMotive(std::string_view statut);
// "Date de sortie invalide." for an exit date that is empty, in the future or before the entry; else "".
std::string exitRefusal(std::string_view date, std::string_view today, std::string_view dateEntree);
json::object exitedAnimal(const json::object& stored, std::string_view statut, std::string_view date,
                          std::string_view motif, const std::string& now);
json::object reinstatedAnimal(const json::object& stored, const std::string& now);

// One point of the growth curve, in view-box units.
struct ChartPoint
{
    double x = 0;
    double y = 0;
    double poids = 0;
    std::string date;
};
// The valid weighings (finite weight above 0, readable date) in date order, placed on the chart.
std::vector<ChartPoint> growthChartPoints(const std::vector<const json::object*>& weighings, double height);

} // namespace ornaki
