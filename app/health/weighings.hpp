// Weighings and growth: live weight and body-condition score of animals, one at a time or a whole herd in
// one entry, and each animal's daily gain. Screen "pesees": a list-kit screen over the present animals with
// their growth, plus the herd entry, the growth curve and the deletion of a weighing.
#pragma once

#include "weighings_rules.hpp"

#include "core/growth_index.hpp"
#include "core/helpers.hpp"
#include "core/list_kit.hpp"
#include "core/livestock_rules.hpp"
#include "core/router.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki {

void registerWeighingScreens(Router& router);
// "Saisie rapide": number, Enter, weight, Enter (`weighings_rapid.cpp`).
void registerRapidWeighings(Router& router);
// Import from and export to a spreadsheet table (`weighings_import.cpp`): the header buttons and the routes.
Html weighingImportButtons();
void registerWeighingImport(Router& router, std::shared_ptr<const kit::ListScreen> screen);

// ---- Pieces shared by the screen's own files --------------------------------------------------------------

inline constexpr std::string_view WEIGHINGS_SCREEN = "pesees";
inline constexpr std::string_view WEIGHINGS_SAVE_ERROR = "Erreur : impossible de sauvegarder.";

// The screen's rows: one small record per present animal (`id`, `pesees`: its number of weighings), sorted
// by the date of its last weighing, latest first, never weighed last; with what the cards read of each.
struct RowKey
{
    std::string animalId;
    std::string lastDate;  // of the last valid weighing, "" when none
    std::size_t animalPos; // in the animals register: ties keep register order
    std::optional<long> gmqRecent;
};
struct WeighingRows
{
    std::shared_ptr<json::array> rows;
    std::vector<RowKey> keys; // one per row
};
const WeighingRows& weighingRows(Registers& registers);

kit::ListScreen weighingsScreen();
kit::FormScreen weighingForm();
// The herd entry dialog for a herd (none chosen: ""), with its date, method and the weights typed.
Html herdEntryDialog(AppState& state, std::string_view herdId, std::string_view date, std::string_view methode,
                     const FormFields* typed);
// The present animals of a herd, in register order, and the posted name of each one's weight box.
std::vector<const json::object*> presentAnimalsOfHerd(Registers& registers, std::string_view herdId);
std::string weightFieldName(std::string_view animalId);
// Crevat's weight for a bovine whose perimeter changed since the weight shown was proposed (`perimetrePropose`,
// the perimeter the page last took into account), so a save that leaves before the redraw stores what the
// redraw would have shown, and a weight corrected after the proposal is kept.
void proposeWeight(Registers& registers, json::object& draft);
// The growth curve dialog of an animal.
Html curveDialog(AppState& state, const json::object& animal);

} // namespace ornaki
