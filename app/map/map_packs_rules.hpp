// Offline base-map packs: the validation of an imported GeoJSON file into a pack (`PackCartographique`:
// `name`, `features`) and the positions and bounding boxes the map draws from. Pure functions over JSON.
#pragma once

#include "core/json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ornaki {

inline constexpr std::size_t MAP_PACK_MAX_BYTES = 12 * 1024 * 1024;
inline constexpr std::size_t MAP_PACK_MAX_FEATURES = 30000;
// Position collection is bounded: nesting levels of coordinate lists, positions gathered per geometry.
inline constexpr int MAP_POSITION_MAX_DEPTH = 8;
inline constexpr std::size_t MAP_POSITION_MAX_PER_GEOMETRY = 300000;

struct MapPackValidation
{
    json::object pack; // {name, features} when accepted
    std::string error; // "" when accepted
};
// Checks a file in the order the user is told about: size, JSON, collection, retained features.
MapPackValidation validateMapPack(std::string_view fileName, std::string_view text);

struct Bounds
{
    double minLongitude, minLatitude, maxLongitude, maxLatitude;
    bool operator==(const Bounds&) const = default;
};
// Widens `bounds` with the valid positions of a geometry; the number of valid positions found.
std::size_t addGeometryBounds(const json::value& geometry, std::optional<Bounds>& bounds);
// The box of the valid positions of a pack's features, or nullopt when it has none.
std::optional<Bounds> packBounds(const json::object& pack);

} // namespace ornaki
