// The reproduction screen's description and the HTML that is its own (the form's expected-birth line, the
// birth dialog, the deletion confirmation). Used by reproduction_routes.cpp.
#pragma once

#include "reproduction_rules.hpp"

#include "core/list_kit.hpp"

#include <string_view>

namespace ornaki::reproduction {

inline constexpr std::string_view MODULE = "reproduction";
inline constexpr std::string_view BIRTH_DIALOG = "mise-bas";

kit::ListScreen reproductionScreen();

// The read-only line of the mating form; `outOfBand` when it is the whole answer.
Html expectedLineControl(const json::object* female, std::string_view dateSaillie, bool outOfBand);
// The birth dialog of an ongoing event with the draft as typed.
Html birthDialog(AppState& state, const json::object& event, const json::object* mother, const BirthDraft& draft);
Html deletionConfirmation(AppState& state, const json::object& event);

} // namespace ornaki::reproduction
