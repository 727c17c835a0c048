// The register layer's derived values and record indexes.
#include "registers.hpp"
#include "register_codes.hpp"

#include "helpers.hpp"

#include <algorithm>
#include <cstdint>

namespace ornaki {

std::vector<std::uint64_t> Registers::generations(const std::vector<std::string_view>& keys) const
{
    // Same order as `keys`: `derived` compares the result with the saved one index by index.
    std::vector<std::uint64_t> out;
    out.reserve(keys.size());
    for (auto key : keys)
        out.push_back(store_.generation(key));
    return out;
}

RecordsById::RecordsById(const json::array& rows)
{
    index_.reserve(rows.size());
    for (const auto& row : rows)
        if (const auto* record = row.if_object())
            index_.emplace(textField(*record, "id"), record); // the first of a duplicate id wins
}

const json::object* RecordsById::find(std::string_view id) const
{
    if (id.empty())
        return nullptr;
    if (store_)
        return store_->recordById(key_, id);
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
}

const RecordsById& Registers::byId(std::string_view key)
{
    // An entry holds just the store pointer and the key, so it needs no rebuild when the register
    // changes, and `forget` can leave it in place.
    auto it = lookups_.find(key);
    if (it == lookups_.end())
        it = lookups_.emplace(std::string(key), RecordsById(store_, std::string(key))).first;
    return it->second;
}

std::optional<std::vector<std::size_t>> finalPositions(const Registers::Changes& changes)
{
    using Kind = Store::RecordChange::Kind;
    // Each step's `at` counts in the array as it stood at that step, so later steps shift the
    // earlier positions. Append at 5, Prepend at 0, Remove at 2: the 5 becomes 6, then 5 again,
    // giving {5, 0, SIZE_MAX}.
    std::vector<std::optional<std::size_t>> at(changes.size());
    for (std::size_t j = 0; j < changes.size(); ++j) {
        const auto& change = changes[j];
        for (std::size_t i = 0; i < j; ++i) {
            if (!at[i])
                continue;
            // The version the earlier step wrote is no longer in the register, so a caller reading
            // the final rows could not account for it. A second Put of one record ends here too.
            if ((change.kind == Kind::Put || change.kind == Kind::Remove) && *at[i] == change.at)
                return std::nullopt;
            if ((change.kind == Kind::Prepend || change.kind == Kind::Append) && *at[i] >= change.at)
                ++*at[i];
            else if (change.kind == Kind::Remove && *at[i] > change.at)
                --*at[i];
        }
        if (change.kind != Kind::Remove)
            at[j] = change.at;
    }
    std::vector<std::size_t> positions;
    for (const auto& position : at)
        positions.push_back(position.value_or(SIZE_MAX));
    return positions;
}

std::string nextCode(Registers& registers, std::string_view key, std::string_view prefix)
{
    auto number = [](const json::value& row) {
        // An element that is not an object counts as 0, so it cannot raise the largest number.
        return row.is_object() ? trailingCodeNumber(textOf(row.get_object(), "code")) : 0;
    };
    return codeAfter(prefix, largestNumber(registers, "code:" + std::string(key), key, number));
}

const RecordsById& recordsById(Registers& registers, std::string_view key)
{
    return registers.byId(key);
}

} // namespace ornaki
