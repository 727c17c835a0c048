// Values made of one contribution per record (counters, sums), followed through an operation's record edits
// instead of being counted again over the whole register.
#pragma once

#include "registers.hpp"

#include <algorithm>
#include <vector>

namespace ornaki {

// Calls `tally(record, -1)` for each record an edit replaced or removed, as it was, and `tally(record, +1)` for
// each record put or added, as it stands now. False when the edits cannot be followed (a record an earlier
// step added was replaced again): rebuild then.
template <typename Tally> bool tallyChanges(const Registers::Changes& changes, const json::array& rows, Tally tally)
{
    auto positions = finalPositions(changes);
    if (!positions)
        return false;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if ((*positions)[i] != SIZE_MAX && (*positions)[i] >= rows.size())
            return false;
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& change = changes[i];
        if (change.kind == Store::RecordChange::Kind::Put || change.kind == Store::RecordChange::Kind::Remove) {
            if (change.before.is_null())
                return false;
            tally(change.before, -1);
        }
        if (change.kind != Store::RecordChange::Kind::Remove)
            tally(rows[(*positions)[i]], +1);
    }
    return true;
}

// Keeps `positions`, the register's record positions sorted by `before` (a screen's display order), in step
// with one record edit of a single step. False when the change is larger or the positions do not cover the
// register: rebuild then.
template <typename Before>
bool followSortedPositions(std::vector<std::size_t>& positions, const Registers::Changes& changes,
                           const json::array& rows, Before before)
{
    if (changes.size() != 1 || positions.size() + 1 < rows.size())
        return false;
    const auto& change = changes.front();
    using Kind = Store::RecordChange::Kind;
    std::size_t at = change.at;
    if (change.kind == Kind::Put || change.kind == Kind::Remove) {
        auto it = std::find(positions.begin(), positions.end(), at);
        if (it == positions.end())
            return false;
        positions.erase(it);
    }
    if (change.kind != Kind::Put)
        for (auto& position : positions)
            if (position >= at + (change.kind == Kind::Remove ? 1 : 0))
                change.kind == Kind::Remove ? --position : ++position;
    if (change.kind != Kind::Remove) {
        if (at >= rows.size())
            return false;
        positions.insert(std::lower_bound(positions.begin(), positions.end(), at, before), at);
    }
    return positions.size() == rows.size();
}

} // namespace ornaki
