// Values made of one contribution per record (counters, sums), followed through an operation's record edits
// instead of being counted again over the whole register.
#pragma once

#include "registers.hpp"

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

} // namespace ornaki
