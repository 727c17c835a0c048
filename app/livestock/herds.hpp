// Herds and lots: groups of present animals of one species under one farm. Screen "troupeaux".
// The rules (codes, head counts, save checks, assignment, composition) are pure functions over records;
// the screen pieces render them; the routes read the registers, apply the rules and write.
#pragma once

#include "core/app_state.hpp"
#include "core/html.hpp"
#include "core/router.hpp"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ornaki {

inline constexpr std::array<std::string_view, 9> HERD_OBJECTIVES = {
    "Lait", "Viande / embouche", "Reproduction", "Renouvellement", "Laine", "Œufs", "Mixte", "Traction", "Autre"};
inline constexpr std::array<std::string_view, 2> HERD_TYPES = {"Troupeau", "Lot"};
inline constexpr std::array<std::string_view, 2> HERD_STATUSES = {"Actif", "Dissous"};

// "TRP-" and the largest number after "TRP-" (any case) in the herds' codes, plus one.
std::string nextHerdCode(const json::array& herds);

struct HerdLinks
{
    std::size_t animaux = 0;
    std::size_t rotations = 0;
    std::size_t soins = 0;
    std::size_t rations = 0;
};
// Records that refer to a herd, read fresh from the store.
HerdLinks countHerdLinks(Store& store, std::string_view herdId);

void registerHerdScreens(Router& router);

// ---- Rules ---------------------------------------------------------------------------------------------

// The pictogram beside a herd of a species; pigs, rabbits and the rest show the cattle one.
std::string_view herdIcon(std::string_view espece);

// The stored herds the screen works on: those whose `nom` is a string, in stored order.
json::array keptHerds(const json::array& stored);

// Present animals of one herd and their livestock units.
struct HerdHeadCount
{
    std::size_t presents = 0;
    std::size_t femelles = 0;
    double ubt = 0;
};
// Present animals by `troupeauId` (the empty id included), counted in one pass over the animals.
std::unordered_map<std::string, HerdHeadCount> herdHeadCounts(const json::array& animals);

// The form fields, in the order of the blank form (`paturageId` is not edited here).
inline constexpr std::array<std::string_view, 9> HERD_FORM_FIELDS = {
    "nom", "type", "espece", "elevageId", "objectif", "responsable", "dateConstitution", "statut", "observations"};

// A blank form: defaults, the first farm and today.
json::object blankHerdForm(const json::array& farms, std::string_view today);
// The form values of a stored herd.
json::object herdFormOf(const json::object& herd);
// Posted values held to their lists: unknown choices fall back to the defaults, a farm that does not
// exist and a date that is not a date become empty. Free texts stay as typed.
json::object cleanHerdForm(const json::object& posted, const json::array& farms);

// The first save check that fails, as its message; "" when the save may go ahead. `stored` is the herd
// being edited (null for a creation or when it no longer exists), `editing` says which.
std::string herdSaveRefusal(const json::object& form, bool editing, const json::object* stored,
                            const json::array& animals);
json::object newHerdRecord(const json::object& form, const json::array& herds, std::string id, std::string_view now);
json::object editedHerdRecord(const json::object& stored, const json::object& form, std::string_view now);

// Present animals of the herd's species that are not in it: who the assignment dialog offers.
std::vector<const json::object*> assignableAnimals(const json::array& animals, const json::object& herd);
// Gives each ticked animal still present and of the herd's species to the herd, and to the herd's farm
// when it has one. Returns how many records changed; the others are left as they are.
std::size_t assignAnimals(json::array& animals, const json::object& herd, const std::unordered_set<std::string>& ids,
                          std::string_view now);

struct HerdComposition
{
    std::vector<const json::object*> animaux; // present, in stored order
    std::size_t femelles = 0;
    std::size_t jeunes = 0; // under 365 days old on the reference day
};
HerdComposition herdComposition(const json::array& animals, std::string_view herdId, std::string_view today);

// ---- Screen pieces ----------------------------------------------------------------------------------

// What one drawing of the screen needs, read once per request.
struct HerdRegisters
{
    json::array herds; // kept herds
    Rows animals;
    Rows pastures;
    Rows farms;
    std::unordered_map<std::string, HerdHeadCount> counts;
};
struct HerdFilters
{
    std::string search;
    std::string statut = "Tous";
};

Html herdScreen(const HerdRegisters& registers, const HerdFilters& filters);
// The list region (id "troupeaux-resultats"), swapped alone when the filters change.
Html herdResults(const HerdRegisters& registers, const HerdFilters& filters, bool outOfBand);
// Rows of one page of the filtered list, with the trigger for the next page.
Html herdRowsPage(const HerdRegisters& registers, const HerdFilters& filters, std::size_t page);

Html herdFormDialog(const json::object& form, bool editing, std::string_view editId, const json::array& farms,
                    const std::vector<std::string>& suggestions);
Html herdCompositionDialog(const json::object& herd, const HerdComposition& composition, std::string_view today);
Html herdAssignmentDialog(const json::object& herd, const std::vector<const json::object*>& candidates,
                          const json::array& herds, std::string_view today);
// One page of the dialog's check boxes, with the trigger that fetches the next page.
Html herdAssignmentPage(const json::object& herd, const std::vector<const json::object*>& candidates,
                        const json::array& herds, std::string_view today, std::size_t page);
// The confirmation button of the assignment dialog, following the number ticked.
Html herdAssignButton(std::size_t ticked, bool outOfBand);
Html herdDeletionDialog(const json::object& herd);

} // namespace ornaki
