// Base-map pack validation and bounds.
#include "map_packs_rules.hpp"

#include <cmath>

namespace ornaki {

namespace {

// Turns the text of an imported GeoJSON file into a pack of drawable features, and computes the
// longitude and latitude box a pack covers. Validation runs its checks one after the other and
// stops at the first refusal, leaving the message in the result. Both jobs rest on one recursive
// walk over a geometry's coordinate lists, which counts the valid positions and widens a box:
// validation uses the count, the bounds use the box. Nothing is kept between calls.
bool isPosition(const json::value& node)
{
    if (!node.is_array())
        return false;
    const json::array& list = node.as_array();
    return list.size() >= 2 && list[0].is_number() && list[1].is_number();
}

// Gathers positions down the coordinate lists; `gathered` counts every position, valid or not.
void walk(const json::value& node, int depth, std::size_t& gathered, std::size_t& valid, std::optional<Bounds>& bounds)
{
    // The walk starts at depth 1, so a Point's position is met at depth 1 and those of a
    // MultiPolygon at depth 4. The depth limit keeps deeply nested lists from exhausting the call
    // stack.
    if (depth > MAP_POSITION_MAX_DEPTH || gathered > MAP_POSITION_MAX_PER_GEOMETRY || !node.is_array())
        return;
    if (isPosition(node)) {
        ++gathered;
        double longitude = node.as_array()[0].to_number<double>();
        double latitude = node.as_array()[1].to_number<double>();
        // An out-of-range position counts as gathered but not as valid and leaves the box alone,
        // so one bad pair does not discard the rest of the geometry.
        if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::fabs(longitude) > 180 ||
            std::fabs(latitude) > 90)
            return;
        ++valid;
        if (!bounds)
            bounds = Bounds{longitude, latitude, longitude, latitude};
        else
            bounds = Bounds{std::fmin(bounds->minLongitude, longitude), std::fmin(bounds->minLatitude, latitude),
                            std::fmax(bounds->maxLongitude, longitude), std::fmax(bounds->maxLatitude, latitude)};
        return;
    }
    for (const json::value& child : node.as_array()) {
        if (gathered > MAP_POSITION_MAX_PER_GEOMETRY)
            return;
        walk(child, depth + 1, gathered, valid, bounds);
    }
}

bool isDrawableType(std::string_view type)
{
    return type == "Point" || type == "MultiPoint" || type == "LineString" || type == "MultiLineString" ||
           type == "Polygon" || type == "MultiPolygon";
}

// The view points into the string held by `value` and must not outlive it; an empty view stands
// for anything without a text type.
std::string_view typeOf(const json::value& value)
{
    if (!value.is_object())
        return {};
    const json::value* type = value.as_object().if_contains("type");
    return type && type->is_string() ? std::string_view(type->as_string()) : std::string_view();
}

} // namespace

std::size_t addGeometryBounds(const json::value& geometry, std::optional<Bounds>& bounds)
{
    // A GeometryCollection (or anything without a drawable type) has no positions.
    if (!isDrawableType(typeOf(geometry)))
        return 0;
    const json::value* coordinates = geometry.as_object().if_contains("coordinates");
    if (!coordinates)
        return 0;
    std::size_t gathered = 0, valid = 0;
    walk(*coordinates, 1, gathered, valid, bounds);
    return valid;
}

std::optional<Bounds> packBounds(const json::object& pack)
{
    std::optional<Bounds> bounds;
    const json::value* features = pack.if_contains("features");
    if (!features || !features->is_array())
        return bounds;
    // One box grows across all the features: positions (1, 5) and (3, 2) give longitudes 1 to 3
    // and latitudes 2 to 5.
    for (const json::value& feature : features->as_array()) {
        if (const json::value* geometry = feature.is_object() ? feature.as_object().if_contains("geometry") : nullptr)
            addGeometryBounds(*geometry, bounds);
    }
    return bounds;
}

MapPackValidation validateMapPack(std::string_view fileName, std::string_view text)
{
    MapPackValidation result;
    if (text.size() > MAP_PACK_MAX_BYTES) {
        result.error = "Fichier trop volumineux (12 Mo maximum). Utiliser un GeoJSON simplifié.";
        return result;
    }
    ParsedJson parsed = parseJson(text);
    if (!parsed.ok) {
        result.error = "Lecture du GeoJSON impossible : le fichier n’est pas un JSON valide.";
        return result;
    }
    if (!parsed.value.is_object()) {
        result.error = "GeoJSON invalide.";
        return result;
    }
    // The candidates are copies, so moving them out further down leaves `type` and `features`,
    // which point into `parsed`, intact.
    json::array candidates;
    std::string_view type = typeOf(parsed.value);
    const json::value* features = parsed.value.as_object().if_contains("features");
    if (type == "FeatureCollection" && features && features->is_array())
        candidates = features->as_array();
    else if (type == "Feature")
        candidates.push_back(parsed.value);
    if ((type != "Feature" && !(type == "FeatureCollection" && features && features->is_array())) ||
        candidates.size() > MAP_PACK_MAX_FEATURES) {
        result.error = "Importer une FeatureCollection GeoJSON de 30 000 objets maximum.";
        return result;
    }
    json::array retained;
    for (json::value& feature : candidates) {
        if (typeOf(feature) != "Feature")
            continue;
        const json::value* geometry = feature.as_object().if_contains("geometry");
        // Only the count matters here: a feature is retained as soon as one of its positions is
        // valid, even if others are not.
        std::optional<Bounds> unused;
        if (geometry && addGeometryBounds(*geometry, unused) > 0)
            retained.push_back(std::move(feature));
    }
    if (retained.empty()) {
        result.error = "Aucun objet géographique valide dans ce fichier.";
        return result;
    }
    result.pack = json::object{{"name", fileName}, {"features", std::move(retained)}};
    return result;
}

} // namespace ornaki
