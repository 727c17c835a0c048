// Animals and genealogy: one record per head, its exits and its individual sheet. Screen "animaux", a
// list-kit description with its own routes for the sheet, the exit, the reinstatement and the parent lookup.
#pragma once

#include <map>
#include <memory>

#include "animals_rules.hpp"

#include "core/list_kit.hpp"
#include "core/router.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki {

// The growth curve of an animal's weighings as SVG (or the sentence asking for two weighings).
Html growthChart(const std::vector<const json::object*>& weighings, double height = 170);

void registerAnimalScreens(Router& router);

// ---- Pieces shared by the animals screen's own files -----------------------------------------------------

inline constexpr std::string_view ANIMALS_SCREEN = "animaux";

// Records grouped by an id; pointers into the register, valid while it is unchanged.
using RecordGroups = std::unordered_map<std::string_view, std::vector<const json::object*>>;
// The records of a group, none for an empty or unknown key.
const std::vector<const json::object*>& groupOf(const RecordGroups& groups, std::string_view key);

// Values derived from the animals register, kept by the register layer and brought up to date record by
// record when one animal is saved.
struct AnimalIndex
{
    AnimalCounts counts;
    IdentifierCounts identifiers;
    IdentifierCounts electronic; // canonical electronic numbers
    std::map<std::string, std::size_t, std::less<>> presentBySpecies; // what `counts.species` counts
};
const AnimalIndex& animalIndex(Registers& registers);
// Animals by the id of their mother or father, in stored order.
const RecordGroups& offspringByParent(Registers& registers);
// Interventions aimed at one animal (by animal id) and at a herd (by herd id), in stored order.
struct CareIndex
{
    RecordGroups byAnimal;
    RecordGroups byHerd;
};
const CareIndex& careIndex(Registers& registers);
// The end of a running withdrawal of an animal, from the interventions that may reach it; "" when none.
std::string runningWithdrawal(const json::object& animal, const CareIndex& care, std::string_view today);

// One animal a parent lookup may offer.
struct ParentChoice
{
    std::string_view id;
    std::string label;
    std::string lowered; // the label as searched
};
// Possible parents of one species and sex (any status), in stored order.
const std::vector<ParentChoice>& parentChoices(Registers& registers, std::string_view espece, std::string_view sexe);

// The animal a scanned or typed number names: its electronic number (in any accepted form), else its
// identifier (compared as `identifierKey`), else its code (without case). Among several holders the
// present ones count; `several` tells a number that still names more than one.
struct NumberMatch
{
    const json::object* animal = nullptr;
    bool several = false;
};
NumberMatch animalByNumber(Registers& registers, std::string_view typed, bool presentOnly);

// The present animals a lookup box offers (the weighing, intervention and mating forms), each as its label
// and species, with its sex and species to narrow the matches; in stored order.
struct PresentChoice
{
    std::string id;
    std::string label;   // `animalLabel`, " · ", species
    std::string lowered; // the label as searched
    std::string espece;
    std::string sexe;
};
const std::vector<PresentChoice>& presentChoices(Registers& registers);
// The first `ui::LOOKUP_MATCHES` present animals whose label contains the typed text (French lower case,
// trimmed), of that sex and species when given ("": any).
std::vector<ui::Option> presentMatches(Registers& registers, std::string_view typed, std::string_view sexe = {},
                                       std::string_view espece = {});
// The label a lookup box shows for a chosen animal: label and species.
std::string labelWithSpecies(const json::object& animal);

// The form's links of a draft, looked up in the registers; and the form's whole check of a draft with the
// links given (an import gives rows of its own file as parents).
AnimalLinks animalLinks(Registers& registers, const json::object& draft, const json::object* stored);
std::string animalFormRefusal(Registers& registers, std::string_view today, const json::object& draft,
                              const json::object* stored, const AnimalLinks& links);

// Import from and export to a spreadsheet table (`animals_import.cpp`): the header buttons and the routes.
Html animalImportButtons();
void registerAnimalImport(Router& router, std::shared_ptr<const kit::ListScreen> screen);

// The screen's description, its form and the dialogs of its own routes.
kit::ListScreen animalsScreen();
kit::FormScreen animalForm();
Html animalExitDialog(AppState& state, const json::object& animal);
Html animalSheet(AppState& state, const json::object& animal);

} // namespace ornaki
