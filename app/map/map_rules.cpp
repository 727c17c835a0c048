// GIS map rules: positions, contours, view, zoom, pack levels and labels.
#include "map_rules.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace ornaki::land {

namespace {

// Computes what the pasture map shows, without drawing or storing anything: which contours and
// points are readable, which area is framed, which parts of a line are worth keeping and which
// labels fit. Stored or imported JSON is checked and turned into plain coordinates, a base view is
// chosen, and pan and zoom are applied on top of it; clipping and label thinning then work in flat
// drawing coordinates. Rings keep the longitude first as GeoJSON does, while GeoPoint and View put
// the latitude first, so the order changes where one is built from the other. The functions share
// no state.
bool blank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

std::string trimmed(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\n\r\f\v");
    return std::string(text.substr(first, last - first + 1));
}

std::string_view typeOf(const json::value& value)
{
    if (!value.is_object())
        return {};
    const json::value* type = value.as_object().if_contains("type");
    return type && type->is_string() ? std::string_view(type->as_string()) : std::string_view();
}

const json::object* propertiesOf(const json::object& feature)
{
    const json::value* properties = feature.if_contains("properties");
    return properties && properties->is_object() ? &properties->as_object() : nullptr;
}

// A position of a contour: a list of at least two finite numbers within range.
std::optional<std::array<double, 2>> contourPosition(const json::value& node)
{
    if (!node.is_array() || node.as_array().size() < 2)
        return std::nullopt;
    const json::array& list = node.as_array();
    if (!list[0].is_number() || !list[1].is_number())
        return std::nullopt;
    double longitude = list[0].to_number<double>(), latitude = list[1].to_number<double>();
    if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::fabs(longitude) > 180 || std::fabs(latitude) > 90)
        return std::nullopt;
    return std::array<double, 2>{longitude, latitude};
}

// The readers below call `at` on `code` and `ring` without further checks and rely on this test
// having passed. It says nothing about the positions inside the ring, which are checked one by one
// when read.
bool readableContour(const json::value& entry)
{
    if (!entry.is_object())
        return false;
    const json::value* code = entry.as_object().if_contains("code");
    const json::value* ring = entry.as_object().if_contains("ring");
    return code && code->is_string() && ring && ring->is_array();
}

} // namespace

std::optional<GeoPoint> pastureGps(const json::object& pasture)
{
    std::string_view latitude = textField(pasture, "latitude"), longitude = textField(pasture, "longitude");
    // Blank text is refused before the conversion, so that a pasture without coordinates cannot
    // end up as a point at 0, 0.
    if (blank(latitude) || blank(longitude))
        return std::nullopt;
    double lat = jsNumber(latitude), lon = jsNumber(longitude);
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180)
        return std::nullopt;
    return GeoPoint{lat, lon};
}

// Flattens the ring into metres around its mean latitude and applies the shoelace formula. This
// suits field-sized shapes, where one cosine serves for the whole ring. A square of 0.001 degrees
// at the equator has sides of about 111.3 m, so the result is about 1.24 ha.
double polygonAreaHa(const Ring& ring)
{
    if (ring.empty())
        return 0;
    constexpr double R = 6378137;
    double meanLatitude = 0;
    for (const auto& position : ring)
        meanLatitude += position[1];
    meanLatitude /= static_cast<double>(ring.size());
    const double toRadians = std::numbers::pi / 180;
    double scaleX = R * std::cos(meanLatitude * toRadians);
    double sum = 0;
    // Only consecutive positions are paired, and the last is not joined to the first: the ring
    // must repeat its first position at the end. Writing the bound as `i + 1` also avoids wrapping
    // the unsigned size.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        double x1 = ring[i][0] * toRadians * scaleX, y1 = ring[i][1] * toRadians * R;
        double x2 = ring[i + 1][0] * toRadians * scaleX, y2 = ring[i + 1][1] * toRadians * R;
        sum += x1 * y2 - x2 * y1;
    }
    // The sign of the sum depends on the drawing direction, hence the absolute value. Dividing by
    // 2 completes the formula and by 10000 turns square metres into hectares.
    return std::fabs(sum) / 2 / 10000;
}

ContourImport validateContour(std::string_view text, const std::vector<const json::object*>& pastures)
{
    ContourImport result;
    auto refuse = [&](std::string_view message) {
        result.error = std::string(message);
        return result;
    };
    if (text.size() > CONTOUR_MAX_BYTES)
        return refuse("Fichier trop volumineux.");
    ParsedJson parsed = parseJson(text);
    if (!parsed.ok || !parsed.value.is_object())
        return refuse("GeoJSON invalide.");
    const json::object& root = parsed.value.as_object();
    const json::value* features = root.if_contains("features");
    if (typeOf(parsed.value) != "FeatureCollection" || !features || !features->is_array() ||
        features->as_array().size() != 1)
        return refuse("Un seul polygone GeoJSON est attendu.");
    // One feature that is not an object has no polygon geometry.
    const json::object* featureObject = features->as_array()[0].if_object();
    const json::value* geometry = featureObject ? featureObject->if_contains("geometry") : nullptr;
    if (!geometry || typeOf(*geometry) != "Polygon")
        return refuse("Le fichier doit contenir un polygone.");
    const json::object& feature = *featureObject;
    const json::value* coordinates = geometry->as_object().if_contains("coordinates");
    // Exactly one ring is accepted, which excludes polygons with holes: a stored contour has room
    // for a single outline.
    if (!coordinates || !coordinates->is_array() || coordinates->as_array().size() != 1 ||
        !coordinates->as_array()[0].is_array())
        return refuse("Polygone simple requis.");
    const json::array& positions = coordinates->as_array()[0].as_array();
    if (positions.size() < CONTOUR_MIN_POSITIONS || positions.size() > CONTOUR_MAX_POSITIONS)
        return refuse("Coordonnées invalides.");
    Ring ring;
    for (const json::value& node : positions) {
        auto position = contourPosition(node);
        if (!position)
            return refuse("Coordonnées invalides.");
        ring.push_back(*position);
    }
    // The comparison is exact, with no tolerance. The area computed next relies on it.
    if (ring.front() != ring.back())
        return refuse("Le polygone doit être fermé.");
    // A ring that goes out and comes back along the same line has area 0 and is refused. Written
    // as a negation, the test refuses NaN too.
    if (!(polygonAreaHa(ring) > 0))
        return refuse("Superficie nulle.");
    const json::object* properties = propertiesOf(feature);
    std::string code;
    if (properties) {
        // A null `code` counts as absent, as `??` reads it.
        const json::value* given = properties->if_contains("code");
        // Only a missing or null `code` gives way to `paturageCode`; an empty `code` does not, and
        // is refused below because it matches no pasture.
        if (!given || given->is_null())
            given = properties->if_contains("paturageCode");
        if (given && !given->is_null())
            code = trimmed(jsString(*given));
    }
    const json::object* pasture = nullptr;
    // The first pasture with this code wins. An empty code is never compared, so it cannot match a
    // pasture whose own code is empty.
    for (const json::object* candidate : pastures)
        if (!code.empty() && textField(*candidate, "code") == code) {
            pasture = candidate;
            break;
        }
    if (!pasture)
        return refuse("La propriété « code » du polygone doit correspondre à un pâturage enregistré (ex. PAT-0001).");
    std::string name;
    if (properties)
        if (const json::value* given = properties->if_contains("name"); given && given->is_string())
            name = std::string(given->as_string());
    if (name.empty())
        name = std::string(textField(*pasture, "nom"));
    json::array stored;
    // Only longitude and latitude are stored; an altitude given as a third number is dropped.
    for (const auto& position : ring)
        stored.push_back(json::array{position[0], position[1]});
    result.contour =
        json::object{{"code", code}, {"name", name}, {"ring", std::move(stored)}, {"source", CONTOUR_SOURCE}};
    return result;
}

std::vector<Contour> readContours(const json::array* stored)
{
    std::vector<Contour> contours;
    if (!stored)
        return contours;
    // Reading is more lenient than importing: an unreadable entry is skipped and a bad position is
    // left out of its ring. A contour can therefore come back with an empty or unclosed ring,
    // which callers must accept.
    for (const json::value& entry : *stored) {
        if (!readableContour(entry))
            continue;
        const json::object& record = entry.as_object();
        Contour contour{std::string(record.at("code").as_string()), std::string(textField(record, "name")), {}};
        for (const json::value& node : record.at("ring").as_array()) {
            if (!node.is_array() || node.as_array().size() < 2 || !node.as_array()[0].is_number() ||
                !node.as_array()[1].is_number())
                continue;
            double longitude = node.as_array()[0].to_number<double>(),
                   latitude = node.as_array()[1].to_number<double>();
            if (std::isfinite(longitude) && std::isfinite(latitude))
                contour.ring.push_back({longitude, latitude});
        }
        contours.push_back(std::move(contour));
    }
    return contours;
}

json::array contoursAfterRemoval(const json::array* stored, std::string_view code)
{
    json::array kept;
    if (!stored)
        return kept;
    // Entries that cannot be read are kept as they are, so removing one contour never deletes data
    // this code does not understand.
    for (const json::value& entry : *stored)
        if (!readableContour(entry) || entry.as_object().at("code").as_string() != code)
            kept.push_back(entry);
    return kept;
}

json::array contoursAfterImport(const json::array* stored, const json::object& contour)
{
    // Removing first keeps one readable contour per code: a new import replaces the old one and
    // goes to the end of the list.
    json::array list = contoursAfterRemoval(stored, textField(contour, "code"));
    list.push_back(contour);
    return list;
}

Box keptBox(const View& base, const ZoomPan& zp)
{
    // The centre of the panned view, in the drawing coordinates of the base view, where (450, 215)
    // is the centre and half the view measures 360 by 165. The latitude is subtracted because y
    // grows downwards.
    double x = 450 + 360 * zp.panLongitude / base.halfLongitude, y = 215 - 165 * zp.panLatitude / base.halfLatitude;
    // The box narrows as the zoom grows. Without pan at zoom 1 it runs from -450 to 1350 in x; at
    // zoom 2 with a pan of half `halfLongitude`, its centre is 630 and it runs from 180 to 1080.
    double halfX = 900 / zp.zoom, halfY = 430 / zp.zoom;
    return {x - halfX, y - halfY, x + halfX, y + halfY};
}

namespace {

double squaredDistanceToSegment(const Xy& p, const Xy& a, const Xy& b)
{
    double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    // `length` is the squared length, so `t` is the fraction of the segment where `p` projects;
    // clamping keeps the nearest point between the ends. When both ends coincide, as for a closed
    // run's first span, `t` is 0 and the distance is to that point.
    double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0;
    double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

} // namespace

// Douglas-Peucker simplification: the point farthest from a span's chord is kept when it exceeds
// the tolerance, and the span is split there. For (0,0), (5,1), (10,0) the squared distance is 1:
// a tolerance of 2 (limit 4) drops the middle point, a tolerance of 0.5 (limit 0.25) keeps it.
std::vector<Xy> simplifyRun(const std::vector<Xy>& run, double tolerance)
{
    // Nothing lies between the ends of so short a run. The guard also protects `front`, `back` and
    // `run.size() - 1` from an empty run.
    if (run.size() < 3)
        return run;
    std::vector<char> keep(run.size(), 0);
    // Both ends are kept whatever the tolerance, so neighbouring runs still meet and a closed ring
    // stays closed.
    keep.front() = keep.back() = 1;
    double limit = tolerance * tolerance;
    // Spans still to look at, with a stack of our own: a long run must not go deep on the call stack.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, run.size() - 1}};
    while (!spans.empty()) {
        auto [first, last] = spans.back();
        spans.pop_back();
        // Starting below zero lets the first inner point be chosen even at distance 0. With no
        // inner point, `at` stays equal to `first` and the span ends there.
        double farthest = -1;
        std::size_t at = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            double d = squaredDistanceToSegment(run[i], run[first], run[last]);
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        // NaN distances never pass: positions are finite once projected and clamped.
        if (at != first && farthest > limit) {
            keep[at] = 1;
            spans.push_back({first, at});
            spans.push_back({at, last});
        }
    }
    std::vector<Xy> kept;
    // Copying by flag restores the order of the run, whatever the order in which the spans were
    // handled.
    for (std::size_t i = 0; i < run.size(); ++i)
        if (keep[i])
            kept.push_back(run[i]);
    return kept;
}

std::vector<Xy> clipRing(const std::vector<Xy>& ring, const Box& box)
{
    // One side of the box after the other: what lies beyond it is replaced by the stretch of that side between
    // where the ring left and where it came back.
    std::vector<Xy> in = ring, out;
    // The loop below joins the last point to the first by itself, so the repeated closing point
    // would only add an edge of no length.
    if (!in.empty() && in.front().x == in.back().x && in.front().y == in.back().y)
        in.pop_back();
    // `cross` is called only when one end is inside and the other outside. The two ends then
    // differ along the tested axis, so its division never meets a zero.
    auto side = [&](auto inside, auto cross) {
        out.clear();
        for (std::size_t i = 0; i < in.size(); ++i) {
            const Xy& from = in[i == 0 ? in.size() - 1 : i - 1];
            const Xy& to = in[i];
            bool fromIn = inside(from), toIn = inside(to);
            if (toIn) {
                if (!fromIn)
                    out.push_back(cross(from, to));
                out.push_back(to);
            } else if (fromIn) {
                out.push_back(cross(from, to));
            }
        }
        in.swap(out);
    };
    auto atX = [](double x) {
        // With a side at x = 4, the edge from (0,0) to (10,10) is cut at y = 0 + 10 * 4 / 10 = 4.
        // Setting x to the side's own value avoids a rounding difference.
        return [x](const Xy& a, const Xy& b) { return Xy{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    };
    auto atY = [](double y) {
        return [y](const Xy& a, const Xy& b) { return Xy{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    };
    side([&](const Xy& p) { return p.x >= box.minX; }, atX(box.minX));
    side([&](const Xy& p) { return p.x <= box.maxX; }, atX(box.maxX));
    side([&](const Xy& p) { return p.y >= box.minY; }, atY(box.minY));
    side([&](const Xy& p) { return p.y <= box.maxY; }, atY(box.maxY));
    // Fewer than three points enclose nothing, as when the ring lies wholly outside. Otherwise the
    // first point is repeated, so the result is closed even if the input was not.
    if (in.size() < 3)
        return {};
    in.push_back(in.front());
    return in;
}

std::vector<std::vector<Xy>> clipLine(const std::vector<Xy>& line, const Box& box)
{
    std::vector<std::vector<Xy>> stretches;
    std::vector<Xy> current;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const Xy &a = line[i], &b = line[i + 1];
        // Compares the segment's bounding box with the box, so a slanted segment passing just
        // outside a corner may be kept as well. Segments are kept whole and never cut, so a
        // stretch can run past the sides.
        bool reaches = std::max(a.x, b.x) >= box.minX && std::min(a.x, b.x) <= box.maxX &&
                       std::max(a.y, b.y) >= box.minY && std::min(a.y, b.y) <= box.maxY;
        if (reaches) {
            // The start is added only when a stretch opens, since it is already there as the
            // previous segment's end. With x from 0 to 10, points at x = -5, 5, 20, 30, 8 on one
            // height give two stretches: -5, 5, 20 and 30, 8.
            if (current.empty())
                current.push_back(a);
            current.push_back(b);
        } else if (!current.empty()) {
            stretches.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        stretches.push_back(std::move(current));
    return stretches;
}

ContourFocus contourFocus(const Ring& ring)
{
    if (ring.empty())
        return {{0, 0}, 0.001 * 1.8};
    double minLon = ring[0][0], maxLon = ring[0][0], minLat = ring[0][1], maxLat = ring[0][1];
    for (const auto& position : ring) {
        minLon = std::min(minLon, position[0]);
        maxLon = std::max(maxLon, position[0]);
        minLat = std::min(minLat, position[1]);
        maxLat = std::max(maxLat, position[1]);
    }
    // The radius is 1.8 times the larger full extent, not half of it, which leaves a margin around
    // the contour: 0.01 degrees high by 0.004 wide gives 0.018. The 0.001 floor keeps a tiny
    // contour from giving a view of almost no size.
    return {{(minLat + maxLat) / 2, (minLon + maxLon) / 2}, std::max({0.001, maxLat - minLat, maxLon - minLon}) * 1.8};
}

// The first source that applies decides: the contour, then the locality, then the pack's box in
// base-map mode, then the pastures, and last a default around 0, 0. The half extents returned are
// all above zero as long as the contour's radius is, which the divisions by them elsewhere need.
View baseView(const BaseViewInput& input)
{
    if (input.contour)
        return {input.contour->centre.latitude, input.contour->centre.longitude, input.contour->radius,
                input.contour->radius};
    if (input.locality)
        return {input.locality->latitude, input.locality->longitude, 0.075, 0.075};
    if (input.baseMapMode && input.packBounds) {
        const Bounds& b = *input.packBounds;
        double halfLat = std::max(0.1, (b.maxLatitude - b.minLatitude) / 2 * 1.12);
        double halfLon = std::max(0.1, (b.maxLongitude - b.minLongitude) / 2 * 1.12);
        // One scale serves both axes, the larger of the two, so that the whole pack fits. A pack 2
        // degrees high and 4 wide has halves of 1.12 and 2.24; height asks for 0.00679 per unit
        // against 0.00622 for width, so the width is extended to about 2.44.
        double s = std::max(halfLat / 165, halfLon / 360);
        return {(b.minLatitude + b.maxLatitude) / 2, (b.minLongitude + b.maxLongitude) / 2, s * 165, s * 360};
    }
    View view;
    if (input.pastures.empty())
        return {0, 0, 0.1, 0.1};
    for (const GeoPoint& p : input.pastures) {
        view.centreLatitude += p.latitude;
        view.centreLongitude += p.longitude;
    }
    view.centreLatitude /= static_cast<double>(input.pastures.size());
    view.centreLongitude /= static_cast<double>(input.pastures.size());
    // A single pasture has no spread to measure, so it gets a fixed extent instead of the small
    // floor used below.
    if (input.pastures.size() == 1) {
        view.halfLatitude = view.halfLongitude = 0.1;
        return view;
    }
    double farLat = 0, farLon = 0;
    for (const GeoPoint& p : input.pastures) {
        farLat = std::max(farLat, std::fabs(p.latitude - view.centreLatitude));
        farLon = std::max(farLon, std::fabs(p.longitude - view.centreLongitude));
    }
    // The factor 2.5 puts the farthest pasture at 40 % of the way from centre to edge. Latitudes
    // 10 and 10.02 are 0.01 from their mean and give 0.025; the 0.02 floor applies when pastures
    // nearly share a coordinate.
    view.halfLatitude = std::max(0.02, farLat * 2.5);
    view.halfLongitude = std::max(0.02, farLon * 2.5);
    return view;
}

View effectiveView(const View& base, const ZoomPan& zp)
{
    // The pan is in degrees and is not scaled by the zoom. The zoom divides the extents, so it
    // must not be zero; values that went through `clampZoom` stay within its limits.
    return {base.centreLatitude + zp.panLatitude, base.centreLongitude + zp.panLongitude, base.halfLatitude / zp.zoom,
            base.halfLongitude / zp.zoom};
}

double clampZoom(double zoom)
{
    // `clamp` would let NaN through, so a value that is not finite becomes 1 first.
    if (!std::isfinite(zoom))
        return 1;
    return std::clamp(zoom, MAP_ZOOM_MIN, MAP_ZOOM_MAX);
}

double zoomStep(double zoom, bool in)
{
    return clampZoom(in ? zoom * MAP_ZOOM_STEP : zoom / MAP_ZOOM_STEP);
}

double wheelDeltaPixels(double deltaY, int deltaMode)
{
    // Mode 1 counts lines and mode 2 pages, as in the browser's wheel events. Three lines give 48
    // pixels; one page gives 160, limited to 100 below.
    double pixels = deltaMode == 1 ? deltaY * 16 : deltaMode == 2 ? deltaY * 160 : deltaY;
    if (!std::isfinite(pixels))
        return 0;
    return std::clamp(pixels, -100.0, 100.0);
}

ZoomPan wheelZoom(const View& base, const ZoomPan& zp, double deltaPixels, double x, double y)
{
    // A negative delta zooms in: -100 multiplies the zoom by about 1.127. With an exponential,
    // opposite deltas cancel out as long as no limit is reached.
    double zoom = clampZoom(zp.zoom * std::exp(-deltaPixels * 0.0012));
    if (zoom == zp.zoom)
        return zp;
    // The geographic point under the pointer before and after must be the same.
    double change = 1 / zp.zoom - 1 / zoom;
    // A point lies at centre + pan + offset * half / zoom, so the pan must make up for the change
    // in 1 / zoom. From zoom 1 to 2 at x = 810 the offset is 1 and the change 0.5: the pan gains
    // half of `halfLongitude`, and the same longitude stays at 810.
    return {zoom, zp.panLatitude - (y - 215) / 165 * base.halfLatitude * change,
            zp.panLongitude + (x - 450) / 360 * base.halfLongitude * change};
}

ZoomPan dragPan(const View& base, const ZoomPan& zp, double dx, double dy)
{
    // The zoomed extents are used so that the map follows the pointer at any zoom: at zoom 2,
    // dragging 360 to the right lowers the pan by half of the base `halfLongitude`. Dragging down
    // raises the latitude, as y grows downwards.
    View view = effectiveView(base, zp);
    return {zp.zoom, zp.panLatitude + dy / 165 * view.halfLatitude, zp.panLongitude - dx / 360 * view.halfLongitude};
}

namespace {

// Finds `word` only as a separate word, trying each occurrence: `zone-adm2.geojson` matches,
// `adm21` does not. The text must already be in lower case.
bool levelWord(const std::string& lower, std::string_view word)
{
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
        // The start and the end of the name count as spaces. A dot is accepted only after the
        // word, where a file extension begins.
        char before = at == 0 ? ' ' : lower[at - 1];
        std::size_t end = at + word.size();
        char after = end == lower.size() ? ' ' : lower[end];
        if ((before == ' ' || before == '-' || before == '_') &&
            (after == ' ' || after == '-' || after == '_' || after == '.'))
            return true;
    }
    return false;
}

// "8", any one character, "regions".
bool eightRegions(const std::string& lower)
{
    for (std::size_t at = lower.find('8'); at != std::string::npos; at = lower.find('8', at + 1)) {
        std::size_t next = at + 1;
        if (next >= lower.size())
            return false;
        // One character: a whole UTF-8 sequence.
        unsigned char lead = static_cast<unsigned char>(lower[next]);
        // The lead byte tells the length of the sequence, so a two-byte character such as a
        // no-break space is skipped whole.
        next += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut short at the end of the name would put `next` past it, and `compare`
        // throws for such a start; the minimum prevents that.
        if (lower.compare(std::min(next, lower.size()), 7, "regions") == 0)
            return true;
    }
    return false;
}

} // namespace

int packLevel(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Level 2 is tested first, so a name that mentions both levels counts as 2. A name with
    // neither gives 0, for which `addAdminLabels` adds nothing.
    if (levelWord(lower, "adm2"))
        return 2;
    if (levelWord(lower, "adm1") || eightRegions(lower))
        return 1;
    return 0;
}

// Appends to `places` without clearing it, so several packs can be gathered in turn. Only Point
// features with a text `place` and a name that is not blank are taken; others are skipped without
// an error.
void addNamedPlaces(const json::object& pack, std::vector<NamedPlace>& places)
{
    const json::value* features = pack.if_contains("features");
    if (!features || !features->is_array())
        return;
    for (const json::value& feature : features->as_array()) {
        if (!feature.is_object())
            continue;
        const json::value* geometry = feature.as_object().if_contains("geometry");
        const json::object* properties = propertiesOf(feature.as_object());
        if (!geometry || typeOf(*geometry) != "Point" || !properties)
            continue;
        const json::value* name = properties->if_contains("name");
        const json::value* place = properties->if_contains("place");
        if (!name || !name->is_string() || blank(name->as_string()) || !place || !place->is_string())
            continue;
        const json::value* coordinates = geometry->as_object().if_contains("coordinates");
        if (!coordinates || !coordinates->is_array() || coordinates->as_array().size() < 2)
            continue;
        const json::array& xy = coordinates->as_array();
        if (!xy[0].is_number() || !xy[1].is_number())
            continue;
        double longitude = xy[0].to_number<double>(), latitude = xy[1].to_number<double>();
        if (!std::isfinite(longitude) || !std::isfinite(latitude))
            continue;
        // GeoJSON gives the longitude first and GeoPoint takes the latitude first, hence the swap.
        places.push_back({trimmed(name->as_string()), std::string(place->as_string()), {latitude, longitude}});
    }
}

void addAdminLabels(const json::object& pack, int level, std::vector<AdminLabel>& labels)
{
    if (level != 1 && level != 2)
        return;
    const json::value* features = pack.if_contains("features");
    if (!features || !features->is_array())
        return;
    for (const json::value& feature : features->as_array()) {
        if (!feature.is_object())
            continue;
        const json::value* geometry = feature.as_object().if_contains("geometry");
        const json::object* properties = propertiesOf(feature.as_object());
        if (!geometry || !properties)
            continue;
        std::string_view type = typeOf(*geometry);
        if (type != "Polygon" && type != "MultiPolygon")
            continue;
        // A view into the pack's own text, copied only by `trimmed` when the label is stored. A
        // missing or blank `name` gives way to `shapeName`.
        std::string_view name;
        if (const json::value* given = properties->if_contains("name"); given && given->is_string())
            name = given->as_string();
        if (blank(name))
            if (const json::value* given = properties->if_contains("shapeName"); given && given->is_string())
                name = given->as_string();
        if (blank(name))
            continue;
        std::optional<Bounds> box;
        if (addGeometryBounds(*geometry, box) == 0)
            continue;
        // The label goes to the middle of the bounding box, which can fall outside a curved shape.
        // A MultiPolygon gets one label for all its parts.
        labels.push_back({trimmed(name),
                          level,
                          {(box->minLatitude + box->maxLatitude) / 2, (box->minLongitude + box->maxLongitude) / 2}});
    }
}

// Goes through the candidates in order, so an earlier one has priority over a later one. Returns
// ascending indexes into `candidates`, at most `limit` of them.
std::vector<std::size_t> thinLabels(const std::vector<LabelCandidate>& candidates, std::size_t limit)
{
    std::vector<std::size_t> kept;
    if (candidates.empty() || limit == 0)
        return kept;
    // Earlier candidates are looked up in a grid of cells as large as the widest spacing asked.
    double cellX = 1, cellY = 1;
    for (const LabelCandidate& c : candidates) {
        cellX = std::max(cellX, c.horizontal);
        cellY = std::max(cellY, c.vertical);
    }
    auto cellOf = [&](double v, double size) {
        return static_cast<long long>(std::floor(std::clamp(v / size, -1e9, 1e9)));
    };
    std::unordered_map<long long, std::vector<std::size_t>> grid;
    // Two cells may share a key without harm: the exact distances are compared below, so a
    // collision only costs a few more comparisons.
    auto keyOf = [](long long cx, long long cy) { return cx * 4000037LL + cy; };
    for (std::size_t i = 0; i < candidates.size() && kept.size() < limit; ++i) {
        const LabelCandidate& c = candidates[i];
        long long cx = cellOf(c.at.x, cellX), cy = cellOf(c.at.y, cellY);
        bool crowded = false;
        // Cells are at least as large as the spacing asked, so a candidate close enough to crowd
        // this one is at most one cell away. With cells 90 wide, x = 85 falls in cell 0 and x =
        // 100 in cell 1, and the neighbour search still finds it.
        for (long long gx = cx - 1; gx <= cx + 1 && !crowded; ++gx)
            for (long long gy = cy - 1; gy <= cy + 1 && !crowded; ++gy) {
                auto found = grid.find(keyOf(gx, gy));
                if (found == grid.end())
                    continue;
                for (std::size_t j : found->second)
                    if (std::fabs(candidates[j].at.x - c.at.x) < c.horizontal &&
                        std::fabs(candidates[j].at.y - c.at.y) < c.vertical) {
                        crowded = true;
                        break;
                    }
            }
        // Candidates are recorded whether kept or not, so a dropped one still holds its place
        // against those after it. At x = 0, 60 and 120 on one line with a spacing of 90, only the
        // first is kept.
        grid[keyOf(cx, cy)].push_back(i);
        if (!crowded)
            kept.push_back(i);
    }
    return kept;
}

std::vector<std::size_t> visiblePlaces(const std::vector<NamedPlace>& places, const View& view)
{
    std::vector<LabelCandidate> candidates;
    std::vector<std::size_t> origin;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const GeoPoint& p = places[i].position;
        // The 12 % margin keeps places just outside the frame, whose names may still reach into
        // it.
        if (std::fabs(p.longitude - view.centreLongitude) > 1.12 * view.halfLongitude ||
            std::fabs(p.latitude - view.centreLatitude) > 1.12 * view.halfLatitude)
            continue;
        double length = static_cast<double>(utf16Length(places[i].name));
        // The width asked follows the length of the name within limits: 4 characters give 48, 12
        // give 60 and 30 give 110.
        candidates.push_back({project(view, p.longitude, p.latitude), std::max(48.0, std::min(110.0, 5 * length)), 19});
        origin.push_back(i);
    }
    std::vector<std::size_t> kept = thinLabels(candidates, 90);
    // `thinLabels` answers with positions in `candidates`; `origin` turns them back into indexes
    // of `places`.
    for (std::size_t& k : kept)
        k = origin[k];
    return kept;
}

VisibleAdmin visibleAdminLabels(const std::vector<AdminLabel>& labels, const View& view, double zoom, bool regions,
                                bool departments)
{
    VisibleAdmin visible;
    // Both levels share this allowance and regions are served first: 20 regions leave 65 for
    // departments. `thinLabels` never returns more than `room`, so the subtraction cannot wrap.
    std::size_t room = 85;
    for (int level : {1, 2}) {
        // Departments need a zoom of at least 3 as well as their own switch; regions depend on
        // their switch alone.
        if ((level == 1 && !regions) || (level == 2 && (!departments || zoom < 3)))
            continue;
        std::vector<LabelCandidate> candidates;
        std::vector<std::size_t> origin;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const AdminLabel& label = labels[i];
            if (label.level != level ||
                !(std::fabs(label.position.longitude - view.centreLongitude) < view.halfLongitude) ||
                !(std::fabs(label.position.latitude - view.centreLatitude) < view.halfLatitude))
                continue;
            // Regions ask for more width than departments. Each level is thinned on its own, so a
            // region's label does not push away a department's.
            candidates.push_back(
                {project(view, label.position.longitude, label.position.latitude), level == 1 ? 90.0 : 75.0, 18});
            origin.push_back(i);
        }
        std::vector<std::size_t> kept = thinLabels(candidates, room);
        room -= kept.size();
        auto& out = level == 1 ? visible.regions : visible.departments;
        for (std::size_t k : kept)
            out.push_back(origin[k]);
    }
    return visible;
}

} // namespace ornaki::land
