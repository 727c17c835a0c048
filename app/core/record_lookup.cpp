/*
 * Builds a cached list of id, label and lowered label for each record, then scans it in stored
 * order for the typed text. Labels are lowered once, while the list is built, so a search lowers
 * just what was typed. The label of a single record skips the list: it is computed from the record
 * found by id.
 */
#include "record_lookup.hpp"

#include "helpers.hpp"
#include "search.hpp"

namespace ornaki {

const RecordChoices& recordChoices(Registers& registers, std::string_view name, std::string_view key, RecordLabel label)
{
    // Entries are found by `name` alone: the same name with another `label` function would return
    // the labels of the first.
    return registers.derived<RecordChoices>(name, {key}, [&] {
        RecordChoices choices;
        Rows rows = registers.rows(key);
        choices.reserve(rows->size());
        for (const auto& row : *rows) {
            const json::object& record = row.as_object();
            std::string text = label(record);
            std::string lowered = lowerFr(text);
            choices.push_back({textOf(record, "id"), std::move(text), std::move(lowered)});
        }
        return choices;
    });
}

std::vector<ui::Option> recordMatches(const RecordChoices& choices, std::string_view typed,
                                      const std::function<bool(std::string_view id)>& keep)
{
    std::string needle = searchNeedle(typed);
    std::vector<ui::Option> matches;
    for (const RecordChoice& choice : choices) {
        if (matches.size() >= ui::LOOKUP_MATCHES)
            break;
        if ((needle.empty() || choice.lowered.find(needle) != std::string::npos) && (!keep || keep(choice.id)))
            matches.push_back({choice.id, choice.label});
    }
    return matches;
}

std::string recordLabel(Registers& registers, std::string_view key, std::string_view id, RecordLabel label)
{
    const json::object* record = id.empty() ? nullptr : registers.recordById(key, id);
    return record ? label(*record) : std::string();
}

} // namespace ornaki
