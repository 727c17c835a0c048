// Health interventions and withdrawal periods: vaccinations, treatments, deworming, visits, care and
// diagnoses on one animal or a whole herd, done or planned. Screen "sante": a list-kit description with its
// calendar of reminders and planned interventions, its withdrawal banner, and its own routes ("+ Planifier",
// "Marquer réalisée", "Enregistrer le rappel", the form redrawn on a change of target or status).
#pragma once

#include <memory>

#include "health_rules.hpp"

#include "core/list_kit.hpp"
#include "core/router.hpp"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ornaki {

void registerHealthScreens(Router& router);
// "Saisie rapide" of interventions (`health_rapid.cpp`): its header button and routes.
Html healthRapidButton();
void registerRapidHealth(Router& router, std::shared_ptr<const kit::ListScreen> screen);

// ---- Pieces shared by the health screen's own files ------------------------------------------------------

inline constexpr std::string_view HEALTH_SCREEN = "sante";
inline constexpr std::string_view HEALTH_SAVE_ERROR = "Erreur : impossible de sauvegarder.";
inline constexpr std::string_view EXPENSE_FAILED = "Écriture financière impossible : intervention non enregistrée.";

// Values derived from the interventions, kept by the register layer and brought up to date record by record
// when one intervention is saved, so a save among tens of thousands never rescans them.
struct HealthIndex
{
    std::size_t realised = 0, planned = 0;
    double cost = 0; // sum of the realised interventions' costs
    // Realised interventions by reminder group, then by date: (id, prochainRappel).
    using Members = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;
    struct Group
    {
        Members members;
        std::vector<std::pair<std::string, std::string>> open; // its entries in `openReminders`
    };
    std::unordered_map<std::string, Group> groups;
    // Reminders of realised interventions no later one supersedes: (prochainRappel, id).
    std::set<std::pair<std::string, std::string>> openReminders;
    std::set<std::pair<std::string, std::string>> plannedByDate; // (date, id)
    std::set<std::pair<std::string, std::string>> withdrawals;   // realised with a period: (end, id)
};
const HealthIndex& healthIndex(Registers& registers);

// Ids of the present animals of each herd, in no particular order.
using PresentByHerd = std::unordered_map<std::string, std::vector<std::string>>;
const PresentByHerd& presentByHerd(Registers& registers);
std::size_t presentCount(Registers& registers, std::string_view troupeauId);

// Present animals under a running withdrawal and its end, in the animals register's order.
struct AnimalWithdrawal
{
    const json::object* animal;
    std::string end;
};
std::vector<AnimalWithdrawal> animalsUnderWithdrawal(Registers& registers, std::string_view today);

// The label of an intervention's target: the animal's, or the herd's name and its recorded head count.
std::string targetLabel(Registers& registers, const json::object& intervention);

kit::ListScreen healthScreen();
kit::FormScreen healthForm();

} // namespace ornaki
