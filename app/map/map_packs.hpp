// Offline base-map packs: the map-layer store (its own SQLite file beside the local store, because packs are
// large and stay out of the backup) and the pack state the map screen works with: the active pack, the
// overlays, the pack list, the last error and the bounds to frame. No network.
#pragma once

#include "core/clock.hpp"
#include "core/json.hpp"
#include "map/map_packs_rules.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ornaki {

inline constexpr std::string_view MAP_PACK_FILE = "fonds-cartographiques.sqlite3";
// The historic base map of earlier installations: read, selected and overlaid, never written or deleted.
inline constexpr std::string_view PRINCIPAL_PACK = "principal";

// "principal", or "pack:{t}:{r}" (t the import time in ms in base 36, r six base-36 characters).
bool isMapPackKey(std::string_view key);
std::string newMapPackKey(const Clock& clock);

// Table `fonds(key, name, features)`. Each call opens the file, runs one transaction and closes it; a
// failure to open, read or write throws std::runtime_error.
class MapPackStore
{
public:
    explicit MapPackStore(std::filesystem::path file) : file_(std::move(file)) {}
    struct Listed
    {
        std::string id;
        std::string name;
        bool operator==(const Listed&) const = default;
    };
    // Every pack under a key of the known forms, in ascending key order; names only.
    std::vector<Listed> list() const;
    // The pack {name, features}; nullopt when absent or unreadable.
    std::optional<json::object> read(std::string_view key) const;
    void put(std::string_view key, const json::object& pack);
    void remove(std::string_view key);
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

struct MapPackState
{
    std::string activeId = std::string(PRINCIPAL_PACK);
    std::optional<json::object> active;
    std::vector<MapPackStore::Listed> packs;
    std::vector<std::pair<std::string, json::object>> overlays; // by id, in the order they were added
    std::string error;
    std::optional<Bounds> bounds;         // of the active pack
    std::optional<Bounds> combinedBounds; // of the active pack and the overlays other than it
};

// Each operation first clears the error; a refusal leaves the stored packs as they were.
void openMapPacks(MapPackState& state, const MapPackStore& store);
void importMapPack(MapPackState& state, MapPackStore& store, std::string_view fileName, std::string_view text,
                   const Clock& clock);
void selectMapPack(MapPackState& state, const MapPackStore& store, std::string_view id);
void toggleMapOverlay(MapPackState& state, const MapPackStore& store, std::string_view id, bool on);
void removeActiveMapPack(MapPackState& state, MapPackStore& store);

} // namespace ornaki
