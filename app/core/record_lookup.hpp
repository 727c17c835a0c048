// Choices among a whole register for lookup boxes (a farm among thousands, a breeder, a stock article): each
// record's id and label, kept by the register layer, and the matches of what the user typed.
#pragma once

#include "json.hpp"
#include "registers.hpp"
#include "ui.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

struct RecordChoice
{
    std::string id;
    std::string label;
    std::string lowered; // the label as searched
};
using RecordChoices = std::vector<RecordChoice>;
using RecordLabel = std::string (*)(const json::object& record);

// The records of register `key` as choices, labelled by `label`, in stored order; kept under `name` until the
// register changes.
const RecordChoices& recordChoices(Registers& registers, std::string_view name, std::string_view key,
                                   RecordLabel label);

// At most `ui::LOOKUP_MATCHES` choices whose label holds the typed text (French lowering; blank: the first
// ones), among those `keep` accepts (by the record's id; none: all).
std::vector<ui::Option> recordMatches(const RecordChoices& choices, std::string_view typed,
                                      const std::function<bool(std::string_view id)>& keep = {});

// The label of record `id` of register `key` ("" when there is none).
std::string recordLabel(Registers& registers, std::string_view key, std::string_view id, RecordLabel label);

} // namespace ornaki
