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
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki {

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
    std::uint64_t generation(std::string_view key) const { return store_.generation(key); }

    // A value derived from registers, built by `build()` and kept until one of `keys` changes. `name` tells
    // derived values apart; the same name must always come with the same type and keys.
    template <typename T, typename Build>
    const T& derived(std::string_view name, const std::vector<std::string_view>& keys, Build build)
    {
        Entry& entry = entries_[std::string(name)];
        std::vector<std::uint64_t> now = generations(keys);
        if (!entry.value.has_value() || entry.generations != now) {
            entry.value.reset();
            // What the value points into stays alive with it, even if the store re-reads the register.
            entry.keep.clear();
            for (auto key : keys)
                entry.keep.push_back(rows(key));
            entry.value = std::make_shared<const T>(build());
            entry.generations = std::move(now);
        }
        return *std::any_cast<const std::shared_ptr<const T>&>(entry.value);
    }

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
};

// Records by `id`; views and pointers into the register, valid while it is unchanged.
using RecordsById = std::unordered_map<std::string_view, const json::object*>;
RecordsById indexById(const json::array& rows);
// The record of that id in the index, or null (also for an empty id).
const json::object* recordById(const RecordsById& index, std::string_view id);
// The register's records by id, kept by the register layer.
const RecordsById& recordsById(Registers& registers, std::string_view key);

} // namespace ornaki
