// Rules of the herds' register ("troupeaux"): herd codes, the herds the screen works on, present heads
// and the cards, the searched text, the form's values and save checks, the records a save writes, the
// deletion refusal, the assignment of animals and a herd's composition. Pure functions over records.
#pragma once

#include "core/helpers.hpp"
#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ornaki::herds {

// Choices of the form, the default first.
inline constexpr std::array<std::string_view, 2> TYPES = {"Troupeau", "Lot"};
inline constexpr std::array<std::string_view, 9> OBJECTIVES = {
    "Lait", "Viande / embouche", "Reproduction", "Renouvellement", "Laine", "Œufs", "Mixte", "Traction", "Autre"};
inline constexpr std::array<std::string_view, 2> STATUSES = {"Actif", "Dissous"};
inline constexpr std::string_view DEFAULT_SPECIES = "Bovin";
inline constexpr std::string_view DEFAULT_OBJECTIVE = "Mixte";
// Filter statuses: "Tous" lists every herd.
inline constexpr std::array<std::string_view, 3> FILTER_STATUSES = {"Tous", "Actif", "Dissous"};

// The fields the form edits, in its order (`paturageId` belongs to the grazing rotation).
inline constexpr std::array<std::string_view, 9> FORM_FIELDS = {
    "nom", "type", "espece", "elevageId", "objectif", "responsable", "dateConstitution", "statut", "observations"};

// "TRP-" and the largest number after "TRP-" (any case) in the herds' codes, plus one, on 4 digits at least.
std::string nextHerdCode(const json::array& herds);

// The stored herds the screen works on: those whose `nom` is a string, in stored order.
json::array keptHerds(const json::array& stored);

// Present animals of one herd and their livestock units.
struct HeadCount
{
    std::size_t presents = 0;
    std::size_t femelles = 0;
    double ubt = 0;
};
using HeadCounts = std::unordered_map<std::string, HeadCount>;
// Present animals by `troupeauId` (the empty id included), counted in one pass over the animals.
HeadCounts herdHeadCounts(const json::array& animals);
// The count of one herd (zero when it has no present animal).
HeadCount headCountOf(const HeadCounts& counts, std::string_view herdId);

struct HerdCards
{
    std::size_t herds = 0, actifs = 0;
    std::size_t assigned = 0;   // present animals in a listed herd
    std::size_t unassigned = 0; // present animals in no listed herd (none, or an id that names no herd)
    double ubt = 0;             // livestock units of the assigned animals
};
HerdCards herdCards(const json::array& herds, const HeadCounts& counts);

// Text searched (not yet lowered): the herd's fields and its farm's name.
std::string herdSearchText(const json::object& herd, std::string_view farmName);

// A blank form: the defaults, the first farm and today.
json::object blankHerdValues(const json::array& farms, std::string_view today);
// The form values of a stored herd, each field as text.
json::object herdValues(const json::object& herd);

// The first save check that fails, as its message; "" when the save may go ahead. `stored` is the herd
// being edited (null for a new one); `farmExists` says whether the chosen farm is in the register.
std::string herdSaveRefusal(const json::object& draft, bool farmExists, const json::object* stored,
                            const json::array& animals);
// A new herd: id and code first, the form's fields (the name trimmed), no pasture, then the instants.
json::object newHerdRecord(const json::object& draft, std::string id, std::string code, std::string_view now);
// The stored herd with the form's fields replaced (the name trimmed) and its other fields kept in place.
json::object editedHerdRecord(const json::object& stored, const json::object& draft, std::string_view now);

std::string herdDeletionRefusal(std::size_t animaux, std::size_t rotations, std::size_t soins, std::size_t rations);

// Present animals of the herd's species that are not in it: who the assignment dialog offers.
std::vector<const json::object*> assignableAnimals(const json::array& animals, const json::object& herd);
// The animals an assignment changes, as they become: each ticked animal still present, of the herd's species
// and not already in it, given to the herd and to the herd's farm when it has one. Ticked animals that no
// longer qualify are left out.
std::vector<json::object> assignedAnimals(const json::array& animals, const json::object& herd,
                                          const std::unordered_set<std::string>& ids, std::string_view now);

struct HerdComposition
{
    std::vector<const json::object*> animaux; // present, in stored order
    std::size_t femelles = 0;
    std::size_t jeunes = 0; // under 365 days old on the reference day
};
HerdComposition herdComposition(const json::array& animals, std::string_view herdId, std::string_view today);

} // namespace ornaki::herds
