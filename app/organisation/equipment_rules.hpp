// Rules of the equipment inventory and its maintenance log: codes, counters, the search text, the records a
// save writes, and the overdue-maintenance alert. Pure functions over records.
#pragma once

#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki::equipment {

// States of an equipment, the default first.
inline constexpr std::array<std::string_view, 4> STATES = {"Disponible", "En service", "En panne", "Hors service"};
// Statuses of a maintenance entry, the default first.
inline constexpr std::array<std::string_view, 3> MAINTENANCE_STATUSES = {"Prévue", "En cours", "Terminée"};

inline constexpr std::string_view EQUIPMENT_PREFIX = "EQP-";
inline constexpr std::string_view MAINTENANCE_PREFIX = "MNT-";

// The objects of a register as stored (no test on their fields).
using Objects = std::vector<const json::object*>;

// The next code of a register: the prefix and one more than the largest number left by removing the first
// occurrence of the prefix from each text code (what is left must be decimal digits, else the code counts
// for nothing), zero-padded to four digits: EQP-0001 and EQP-0007 give EQP-0008, EQP-X alone EQP-0001.
std::string nextSequentialCode(const Objects& rows, std::string_view prefix);

struct Counts
{
    std::size_t total = 0, disponibles = 0, enService = 0, enPanne = 0;
    std::size_t maintenancesOuvertes = 0; // maintenance entries not "Terminée"
};
Counts counts(const Objects& equipment, const Objects& maintenances);

// The searched text of an equipment: code, name, category and assignment joined by spaces.
std::string searchText(const json::object& equipment);

// The name of the equipment with that code, or the code itself when none has it.
std::string equipmentName(const Objects& equipment, std::string_view code);

// The equipment a save writes: a new one under `code`, or `stored` with its four form fields replaced.
json::object equipmentRecord(const json::object& draft, const json::object* stored, std::string_view code);
// The form's check: a name and a category that are not blank once trimmed.
std::string equipmentRefusal(const json::object& draft);

// A maintenance entry from the form: every field text, the description trimmed. Nullopt when the form is
// incomplete: no equipment with that code, no date, or a blank description.
std::optional<json::object> maintenanceRecord(const Objects& equipment, std::string_view equipementCode,
                                              std::string_view date, std::string_view statut,
                                              std::string_view description, std::string_view code);

// One vigilance point for the alerts list.
struct Alert
{
    std::string id, priorite, domaine, titre, detail, module;
};
// Overdue maintenance: the entries still "Prévue" whose date is set and earlier than `today` (dates compared
// as texts). None when there is no such entry.
std::optional<Alert> overdueMaintenanceAlert(const Objects& maintenances, std::string_view today);

} // namespace ornaki::equipment
