// The herds' screen description and the dialogs that are its own (composition, assignment). Used by
// herds_routes.cpp.
#pragma once

#include "herds_rules.hpp"

#include "core/list_kit.hpp"

#include <cstddef>
#include <string_view>

namespace ornaki::herds {

// The herds the screen lists (`keptHerds`) and their index by id, kept by the register layer.
struct ListedHerds
{
    Rows rows;
    RecordsById byId; // points into `rows`
};
const ListedHerds& listedHerds(Registers& registers);

kit::ListScreen herdsScreen();

Html compositionDialog(const json::object& herd, const HerdComposition& composition, std::string_view today);
// The assignment dialog of an active herd: the animals it may receive, by pages of check boxes.
Html assignmentDialog(Registers& registers, const json::object& herd, std::string_view today);
// The check boxes of `candidates` (`assignableAnimals`) from `from` on, one page, with the trigger that fetches
// the next page.
Html assignmentPage(Registers& registers, const json::object& herd, const std::vector<const json::object*>& candidates,
                    std::string_view today, std::size_t from);
// The confirmation button of the assignment dialog, following the number ticked.
Html assignButton(std::size_t ticked, bool outOfBand);

} // namespace ornaki::herds
