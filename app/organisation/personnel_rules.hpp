// Rules of the staff register and its attendance log. Both are read as the stored array with no test on
// their elements (an employee has no `id`: its `matricule` identifies it, an entry its `code`). A register
// the store holds as records is written record by record; one it holds whole (numbers twice, foreign
// elements) is written whole from the stored array, so elements the screen cannot read stay as they are.
#pragma once

#include "core/helpers.hpp"
#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki::personnel {

inline constexpr std::array<std::string_view, 3> STATUSES = {"Actif", "En congé", "Inactif"};
inline constexpr std::array<std::string_view, 4> CONTRACTS = {"CDI", "CDD", "Saisonnier", "Journalier"};
inline constexpr std::array<std::string_view, 3> PRESENCES = {"Présent", "Absent", "Congé"};
inline constexpr std::string_view DEFAULT_STATUS = "Actif";
inline constexpr std::string_view DEFAULT_CONTRACT = "Saisonnier";

// A registration number as compared for uniqueness: trimmed, French lower case.
std::string matriculeKey(std::string_view matricule);

// The form's checks, in order, on the cleaned draft: the first refusal, or "". `editing` is the number of the
// employee being edited ("" for a new one, whose number is the draft's); `employees` the stored elements.
std::string employeeRefusal(const json::object& draft, std::string_view editing,
                            const std::vector<const json::object*>& employees);
// The employee a save writes: `stored` with the form's fields (its number and any other field kept), or a
// new employee with the draft's number.
json::object savedEmployee(const json::object* stored, const json::object& draft);

struct Counts
{
    std::size_t total = 0, active = 0, onLeave = 0;
};
Counts employeeCounts(const std::vector<const json::object*>& employees);

// The attendance form's values are named apart from the employee form's, both being on one screen: `employe`
// (the number), `date`, `presence` (the status) and `observation`.
// The attendance form's checks: the first refusal, or "". `log` is the stored log.
std::string presenceRefusal(const json::object& draft, const std::vector<const json::object*>& log);
// The entry a save appends, with its fresh `code`.
json::object newPresence(const json::object& draft, std::string code);
// The stored log without the entry of that code; nullopt unless exactly one entry has it.
std::optional<json::array> withoutPresence(const json::array& stored, std::string_view code);

} // namespace ornaki::personnel
