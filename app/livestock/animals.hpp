// Animals and genealogy: one record per head, its exits and its individual sheet. Screen "animaux".
#pragma once

#include "core/app_state.hpp"
#include "core/html.hpp"
#include "core/router.hpp"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki {

inline constexpr std::array<std::string_view, 5> ANIMAL_ORIGINS = {"Né sur place", "Acheté", "Don", "Confié", "Autre"};

// The pictogram shown beside an animal of a species.
std::string_view speciesIcon(std::string_view espece);

// Records elsewhere that refer to an animal, read fresh from the store.
std::size_t countAnimalLinks(Store& store, std::string_view animalId);

// The growth curve of an animal's weighings as SVG (or the sentence asking for two weighings).
Html growthChart(const std::vector<const json::object*>& weighings, double height = 170);

void registerAnimalScreens(Router& router);

// ---- Pieces shared by the animals screen's own files -----------------------------------------------------

inline constexpr std::string_view ANIMALS_SCREEN = "animaux";
inline constexpr std::string_view ANIMALS_SAVE_ERROR =
    "Erreur : impossible de sauvegarder. Les modifications n’ont pas été appliquées.";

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
// The three fields the counts and the list filters read, taken from a record once.
struct AnimalFacts
{
    std::string_view statut;
    std::string_view espece;
    std::string_view sexe;
};
AnimalFacts animalFacts(const json::object& animal);
AnimalCounts countAnimals(const std::vector<AnimalFacts>& animals);
AnimalCounts countAnimals(const json::array& animals);
// "dont {morts} mort(s) · mortalité {taux} %": deaths over every animal ever registered.
std::string mortalityNote(const AnimalCounts& counts);

// Status filter: "Présents" keeps "Présent", "Sortis" every other status, "Tous" everything.
bool statusFilterKeeps(std::string_view filter, std::string_view statut);
// What a search looks into: code, tag, name, species, breed, sex, marks and the herd's name.
std::string animalSearchText(const json::object& animal, std::string_view herdName);

// The form's fields as posted, as a draft record: texts as typed, choices outside their lists replaced by
// their defaults, dates that are not dates emptied.
json::object animalDraftFromForm(const FormFields& form);
// The first failed check of a draft, or "" when it may be saved. `editedId` is "" for a new animal.
std::string animalRefusal(const json::object& draft, std::string_view editedId, const json::array& animals,
                          const json::array& herds, const json::array& farms, std::string_view today);
// The draft as it is stored: tag, name and breed trimmed; the farm follows the chosen herd's farm.
json::object animalStoredFields(const json::object& draft, const json::array& herds);

// "Date de sortie invalide." for an exit date that is empty, in the future or before the entry; else "".
std::string exitRefusal(std::string_view date, std::string_view today, std::string_view dateEntree);

// Records referring to an animal, summed over the five registers that may name it.
std::size_t countLinksIn(std::string_view animalId, const json::array& sante, const json::array& pesees,
                         const json::array& reproduction, const json::array& animals,
                         const std::vector<const json::object*>& ventes);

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

// Lookups over a register, kept until the register is replaced (registers are immutable snapshots, so
// their identity tells whether they changed). Pointers and views point into the snapshot held here.
using RecordsById = std::unordered_map<std::string_view, const json::object*>;
using RecordGroups = std::unordered_map<std::string_view, std::vector<const json::object*>>;
struct AnimalIndex
{
    Rows animals;
    std::vector<AnimalFacts> facts; // one per animal, in stored order
    RecordsById byId;
    RecordGroups offspring; // by the id of a mother or father, in stored order
    AnimalCounts counts;
};
const AnimalIndex& animalIndex(const Rows& animals);
// Weighings by animal, in stored order.
const RecordGroups& weighingsByAnimal(const Rows& pesees);
// Interventions aimed at one animal (by animal id) and at a herd (by herd id), in stored order.
struct CareIndex
{
    Rows sante;
    RecordGroups byAnimal;
    RecordGroups byHerd;
};
const CareIndex& careIndex(const Rows& sante);
// The records of a group, none for an empty or unknown key.
const std::vector<const json::object*>& groupOf(const RecordGroups& groups, std::string_view key);
const json::object* recordById(const RecordsById& index, std::string_view id);
// The end of a running withdrawal of an animal, from the interventions that may reach it; "" when none.
std::string runningWithdrawal(const json::object& animal, const CareIndex& care, std::string_view today);

// Screens and dialogs.
Html animalsScreen(AppState& state);
Html animalResults(AppState& state, bool outOfBand);
Html animalRowsPage(AppState& state, std::size_t offset);
json::object blankAnimalDraft(AppState& state);
// The draft of an existing record: every field but its identity and timestamps.
json::object animalDraftOf(const json::object& animal);
Html animalFormDialog(AppState& state, const json::object& draft, std::string_view editedId);
Html animalExitDialog(AppState& state, const json::object& animal);
Html animalSheet(AppState& state, const json::object& animal);

} // namespace ornaki
