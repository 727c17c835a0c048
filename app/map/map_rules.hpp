// GIS map: the pastures' GPS positions, the contours (`ContourSig`: `code`, `name`, `ring`, `source`) with their
// import checks and computed area, the view and its projection into the 900 × 430 drawing space, zoom and pan,
// the level of a base-map pack, the named places and administrative labels, and the thinning of labels.
// JSON and helpers only.
#pragma once

#include "core/json.hpp"
#include "map/map_packs_rules.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki::land {

inline constexpr double MAP_WIDTH = 900, MAP_HEIGHT = 430;
inline constexpr double MAP_ZOOM_MIN = 0.75, MAP_ZOOM_MAX = 64, MAP_ZOOM_STEP = 1.2;
inline constexpr std::size_t CONTOUR_MAX_BYTES = 100000;
inline constexpr std::size_t CONTOUR_MIN_POSITIONS = 4, CONTOUR_MAX_POSITIONS = 201;
inline constexpr std::string_view CONTOUR_SOURCE = "GeoJSON importé (KML Google Earth converti, relevé GPS…)";

struct GeoPoint
{
    double latitude = 0, longitude = 0;
    bool operator==(const GeoPoint&) const = default;
};

// A pasture's position: both texts non-blank, read as numbers, finite and within range; else none
// (a decimal comma is not a number here).
std::optional<GeoPoint> pastureGps(const json::object& pasture);

using Ring = std::vector<std::array<double, 2>>; // [longitude, latitude]

// Equirectangular area around the ring's mean latitude (earth radius 6,378,137 m), in hectares.
double polygonAreaHa(const Ring& ring);

struct ContourImport
{
    json::object contour; // {code, name, ring, source} when accepted
    std::string error;    // "" when accepted
};
// Checks a contour file against the registered pastures, in the order the user is told about.
ContourImport validateContour(std::string_view text, const std::vector<const json::object*>& pastures);

struct Contour
{
    std::string code;
    std::string name;
    Ring ring; // the positions that are two finite numbers
};
// The stored contours that can be read (a text `code` and a list `ring`), in stored order.
std::vector<Contour> readContours(const json::array* stored);
// The stored list after an import: the other entries kept as stored, any contour of that code dropped, the
// new one at the end.
json::array contoursAfterImport(const json::array* stored, const json::object& contour);
// The stored list without the contours of that code; the other entries kept as stored.
json::array contoursAfterRemoval(const json::array* stored, std::string_view code);

// A view: centre and half-ranges in degrees.
struct View
{
    double centreLatitude = 0, centreLongitude = 0, halfLatitude = 0.1, halfLongitude = 0.1;
};
struct Xy
{
    double x = 0, y = 0;
};
// North up, no cosine correction: 360 drawing units per longitude half-range, 165 per latitude one.
inline Xy project(const View& view, double longitude, double latitude)
{
    return {450 + (longitude - view.centreLongitude) / view.halfLongitude * 360,
            215 - (latitude - view.centreLatitude) / view.halfLatitude * 165};
}

struct ContourFocus
{
    GeoPoint centre;
    double radius = 0;
};
// Middle of the ring's extents, radius max(0.001, spans) × 1.8.
ContourFocus contourFocus(const Ring& ring);

struct BaseViewInput
{
    std::optional<ContourFocus> contour;
    std::optional<GeoPoint> locality;
    bool baseMapMode = true;
    std::optional<Bounds> packBounds; // of the active and overlaid packs
    std::vector<GeoPoint> pastures;   // the geolocated ones
};
View baseView(const BaseViewInput& input);

// Zoom and pan: the effective view is the base one, half-ranges divided by the zoom, centre moved by the pan.
struct ZoomPan
{
    double zoom = 1, panLatitude = 0, panLongitude = 0;
};
View effectiveView(const View& base, const ZoomPan& zp);
double clampZoom(double zoom);
double zoomStep(double zoom, bool in); // ×1.2 or ÷1.2, clamped
// The wheel's vertical delta in pixels (mode 0 pixels, 1 lines × 16, 2 pages × 160), clamped to −100…100.
double wheelDeltaPixels(double deltaY, int deltaMode);
// New zoom = zoom × e^(−delta × 0.0012), clamped; the point under the pointer (x, y in the drawing space)
// stays under it.
ZoomPan wheelZoom(const View& base, const ZoomPan& zp, double deltaPixels, double x, double y);
// The pan after the pointer moved by (dx, dy) in the drawing space.
ZoomPan dragPan(const View& base, const ZoomPan& zp, double dx, double dy);

// A box of the drawing space.
struct Box
{
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};
// The part of the base view's drawing space whose geometry a view draws: what the view shows plus half of it
// on each side, so a gesture that carries the view away from where it settled keeps edges covered for a while.
Box keptBox(const View& base, const ZoomPan& zp);
// What a view's geometry may be moved by when simplified, in units of the base view's drawing space: half a
// unit of the view drawn.
inline double simplifyTolerance(const ZoomPan& zp)
{
    return 0.5 / zp.zoom;
}
// The positions kept of a run (a line or a closed ring) so that none dropped lies farther than `tolerance` from
// the run kept (a closed ring's first position, kept, is its last); the first and last are always kept.
std::vector<Xy> simplifyRun(const std::vector<Xy>& run, double tolerance);
// A closed ring cut to a box: the parts outside replaced by runs along its edges, so every point inside the
// box is inside the ring cut exactly when it was inside the ring; empty when nothing of it is in the box.
std::vector<Xy> clipRing(const std::vector<Xy>& ring, const Box& box);
// The stretches of a line whose segments reach the box (a segment's own box meets it), in order.
std::vector<std::vector<Xy>> clipLine(const std::vector<Xy>& line, const Box& box);

// 2 for a name holding "ADM2" as a word of its own (after the start, "-", "_" or a space; before "-", "_",
// ".", a space or the end), 1 for "ADM1" so placed or "8", one character, "REGIONS"; else 0. Any case.
int packLevel(std::string_view name);

struct NamedPlace
{
    std::string name; // trimmed
    std::string kind; // the `place` property
    GeoPoint position;
};
// Point features with a non-blank text `name`, a text `place` and finite coordinates.
void addNamedPlaces(const json::object& pack, std::vector<NamedPlace>& places);

struct AdminLabel
{
    std::string name;
    int level = 1;
    GeoPoint position; // centre of the box of the polygon's positions
};
// Polygon features of a level 1 or 2 pack with a non-blank `name` (else `shapeName`).
void addAdminLabels(const json::object& pack, int level, std::vector<AdminLabel>& labels);

struct LabelCandidate
{
    Xy at;
    double horizontal = 0, vertical = 0; // the spacing this candidate asks for
};
// Candidates in order: one is dropped when any earlier candidate (kept or not) lies closer than its spacing on
// both axes; at most `limit` are kept. Answers the positions kept.
std::vector<std::size_t> thinLabels(const std::vector<LabelCandidate>& candidates, std::size_t limit);

// Thinned labels of one view, as indexes into the lists given.
std::vector<std::size_t> visiblePlaces(const std::vector<NamedPlace>& places, const View& view);
struct VisibleAdmin
{
    std::vector<std::size_t> regions, departments; // at most 85 together
};
VisibleAdmin visibleAdminLabels(const std::vector<AdminLabel>& labels, const View& view, double zoom, bool regions,
                                bool departments);

} // namespace ornaki::land
