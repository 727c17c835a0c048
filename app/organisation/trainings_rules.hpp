// Rules of the trainings register: which stored courses are read, the form's checks and the record a
// save writes. Pure functions over records.
#pragma once

#include "core/helpers.hpp"
#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ornaki::trainings {

// A course's states, the default first.
inline constexpr std::array<std::string_view, 3> STATUSES = {"Planifiée", "En cours", "Terminée"};
// Longest texts, in UTF-16 units.
inline constexpr std::size_t THEME_MAX = 160, TRAINER_MAX = 120, PLACE_MAX = 160;

// A stored course is read only when its six fields are texts and its state is one of STATUSES; any other
// record is not shown and goes at the next write of the register.
bool isRetainedCourse(const json::object& course);
// Courses read from the register.
std::size_t courseCount(const json::array& courses);

// The values of a blank form.
json::object blankCourse();
// The form's checks, in order, on the cleaned draft (texts trimmed): the first refusal, or "".
std::string courseRefusal(const json::object& draft);
// The course a save writes: a new one with `id`, or `stored` with the form's fields replaced in place.
json::object courseRecord(const json::object& draft, const json::object* stored, std::string id);

} // namespace ornaki::trainings
