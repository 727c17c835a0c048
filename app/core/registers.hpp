// The register layer: how every screen reaches the registers. Reads go through the store's parse cache,
// so there is no copy to refresh by hand; values derived from registers (search texts, indexes, counts)
// are kept here, each rebuilt when one of the registers it was built from changes, and dropped with the
// application. Writes are operations (`MultiKeyWrite`): an edit names the records it puts and removes,
// so saving one animal writes one row, and all writes of an operation commit together or not at all.
#pragma once

#include "store.hpp"

#include <any>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki {

// Records by `id` (the first of a duplicate id): either a register of the store, looked up through the
// store's own index, or any array indexed once. Pointers into the rows, valid while they are unchanged.
class RecordsById
{
public:
    RecordsById() = default;
    RecordsById(Store& store, std::string key) : store_(&store), key_(std::move(key)) {}
    explicit RecordsById(const json::array& rows);
    const json::object* find(std::string_view id) const;

private:
    Store* store_ = nullptr;
    std::string key_;
    std::unordered_map<std::string_view, const json::object*> index_;
};
inline RecordsById indexById(const json::array& rows)
{
    return RecordsById(rows);
}
// The record of that id in the index, or null (also for an empty id).
inline const json::object* recordById(const RecordsById& index, std::string_view id)
{
    return index.find(id);
}

class Registers
{
public:
    explicit Registers(Store& store) : store_(store) {}
    Registers(const Registers&) = delete;
    Registers& operator=(const Registers&) = delete;

    Store& store() { return store_; }

    // The register's records (`loadCollection`). Pointers into it hold until the next commit.
    Rows rows(std::string_view key) { return loadCollection(store_, key); }
    // Its objects as `readRawRows` gives them (no test on `id`), without copying.
    RawRowsView raw(std::string_view key) { return rawRowsView(store_, key); }
    // Every element of the stored array, records or not (empty when absent or unreadable): what new codes are
    // counted over, so an element that is not a record never sees its code given again.
    Rows everyElement(std::string_view key)
    {
        RawRowsView view = raw(key);
        if (!view.array)
            return std::make_shared<const json::array>();
        return Rows(view.keep, view.array);
    }
    std::uint64_t generation(std::string_view key) const { return store_.generation(key); }

    // A value derived from registers, built by `build()` and kept until one of `keys` changes. `name` tells
    // derived values apart; the same name must always come with the same type and keys.
    template <typename T, typename Build>
    const T& derived(std::string_view name, const std::vector<std::string_view>& keys, Build build)
    {
        return derived<T>(name, keys, build,
                          [](T&, std::string_view, const Changes&, const json::array&) { return false; });
    }
    // The same, brought up to date by `patch(value, key, changes, rows)` when one record edit changed one
    // of `keys` since it was built; `patch` returns false to have it rebuilt instead.
    using Changes = std::vector<Store::RecordChange>;
    template <typename T, typename Build, typename Patch>
    const T& derived(std::string_view name, const std::vector<std::string_view>& keys, Build build, Patch patch)
    {
        auto found = entries_.find(name);
        if (found == entries_.end())
            found = entries_.emplace(std::string(name), Entry{}).first;
        Entry& entry = found->second;
        std::vector<std::uint64_t> now = generations(keys);
        if (entry.value.has_value() && entry.generations != now) {
            T& value = *std::any_cast<const std::shared_ptr<T>&>(entry.value);
            bool patched = true;
            for (std::size_t i = 0; patched && i < keys.size(); ++i) {
                if (entry.generations[i] == now[i])
                    continue;
                const Changes* changes = store_.changesSince(keys[i], entry.generations[i]);
                Rows current = rows(keys[i]);
                patched = changes && current.get() == entry.keep[i].get() && patch(value, keys[i], *changes, *current);
            }
            if (patched)
                entry.generations = now;
            else
                entry.value.reset();
        }
        if (!entry.value.has_value()) {
            // What the value points into stays alive with it, even if the store re-reads the register.
            entry.keep.clear();
            for (auto key : keys)
                entry.keep.push_back(rows(key));
            entry.value = std::make_shared<T>(build());
            entry.generations = std::move(now);
        }
        return *std::any_cast<const std::shared_ptr<T>&>(entry.value);
    }

    // The record of the register with that `id`, or null; valid until the next commit.
    const json::object* recordById(std::string_view key, std::string_view id) { return store_.recordById(key, id); }
    // The register's lookup by id, for code that takes any `RecordsById`.
    const RecordsById& byId(std::string_view key);

    // A new operation on this store.
    MultiKeyWrite operation() { return MultiKeyWrite(store_); }

    // Drops every derived value (a restore, a test).
    void forget() { entries_.clear(); }

private:
    struct Entry
    {
        std::vector<std::uint64_t> generations;
        std::vector<Rows> keep;
        std::any value;
    };
    std::vector<std::uint64_t> generations(const std::vector<std::string_view>& keys) const;

    Store& store_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::map<std::string, RecordsById, std::less<>> lookups_; // stable addresses: screens keep pointers
};

// Brings a vector holding one item per record, in register order, up to date after one record edit of a
// single step; false when the change is larger (rebuild then).
template <typename Item, typename Project>
bool patchAligned(std::vector<Item>& items, const Registers::Changes& changes, const json::array& rows, Project project)
{
    if (changes.size() != 1)
        return false;
    const Store::RecordChange& change = changes.front();
    auto at = static_cast<std::ptrdiff_t>(change.at);
    using Kind = Store::RecordChange::Kind;
    switch (change.kind) {
    case Kind::Put:
        if (change.at >= items.size() || change.at >= rows.size())
            return false;
        items[change.at] = project(rows[change.at].as_object());
        return true;
    case Kind::Prepend:
    case Kind::Append:
        if (change.at > items.size() || change.at >= rows.size())
            return false;
        items.insert(items.begin() + at, project(rows[change.at].as_object()));
        return true;
    case Kind::Remove:
        if (change.at >= items.size())
            return false;
        items.erase(items.begin() + at);
        return true;
    }
    return false;
}

// Where the records that the steps of one operation put or added stand in the register now, one entry per
// step (unused for a removal); nullopt when a step replaced or removed a record an earlier step had added
// (follow such an operation by rebuilding). Lets a value follow an operation of several record edits.
std::optional<std::vector<std::size_t>> finalPositions(const Registers::Changes& changes);

// `nextCode` over the register, its largest code kept by the register layer.
std::string nextCode(Registers& registers, std::string_view key, std::string_view prefix);

// The register's records by id, through the register layer.
const RecordsById& recordsById(Registers& registers, std::string_view key);

} // namespace ornaki
