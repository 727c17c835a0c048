// The register layer's derived values and record indexes.
#include "registers.hpp"

#include "helpers.hpp"

#include <algorithm>

namespace ornaki {

std::vector<std::uint64_t> Registers::generations(const std::vector<std::string_view>& keys) const
{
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
    auto it = lookups_.find(key);
    if (it == lookups_.end())
        it = lookups_.emplace(std::string(key), RecordsById(store_, std::string(key))).first;
    return it->second;
}

std::string nextCode(Registers& registers, std::string_view key, std::string_view prefix)
{
    auto number = [](const json::value& row) {
        return row.is_object() ? trailingCodeNumber(textOf(row.get_object(), "code")) : 0;
    };
    double largest = registers.derived<double>(
        "code:" + std::string(key), {key},
        [&] {
            double found = 0;
            for (const auto& row : *registers.rows(key))
                found = std::max(found, number(row));
            return found;
        },
        [&](double& found, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // Records put first by one operation stand first in the rows.
            bool prepends = std::all_of(changes.begin(), changes.end(), [](const auto& change) {
                return change.kind == Store::RecordChange::Kind::Prepend;
            });
            if (prepends && changes.size() <= rows.size()) {
                for (std::size_t i = 0; i < changes.size(); ++i)
                    found = std::max(found, number(rows[i]));
                return true;
            }
            for (const auto& change : changes) {
                // A record that held the largest code and is gone or changed: count again.
                if (!change.before.is_null() && number(change.before) >= found)
                    return false;
                if (change.kind != Store::RecordChange::Kind::Remove && changes.size() == 1)
                    found = std::max(found, number(rows.at(change.at)));
                else if (change.kind != Store::RecordChange::Kind::Remove)
                    return false;
            }
            return true;
        });
    return codeAfter(prefix, largest);
}

const RecordsById& recordsById(Registers& registers, std::string_view key)
{
    return registers.byId(key);
}

} // namespace ornaki
