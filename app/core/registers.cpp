// The register layer's derived values and record indexes.
#include "registers.hpp"

namespace ornaki {

std::vector<std::uint64_t> Registers::generations(const std::vector<std::string_view>& keys) const
{
    std::vector<std::uint64_t> out;
    out.reserve(keys.size());
    for (auto key : keys)
        out.push_back(store_.generation(key));
    return out;
}

RecordsById indexById(const json::array& rows)
{
    RecordsById index;
    index.reserve(rows.size());
    for (const auto& row : rows)
        if (const auto* record = row.if_object())
            index.emplace(textField(*record, "id"), record); // the first of a duplicate id wins
    return index;
}

const json::object* recordById(const RecordsById& index, std::string_view id)
{
    if (id.empty())
        return nullptr;
    auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
}

const RecordsById& recordsById(Registers& registers, std::string_view key)
{
    return registers.derived<RecordsById>(std::string("byId:") + std::string(key), {key},
                                          [&] { return indexById(*registers.rows(key)); });
}

} // namespace ornaki
