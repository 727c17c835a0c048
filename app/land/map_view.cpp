// Drawing of the base-map packs and their labels as SVG. Numbers and fixed attributes only are written raw;
// every name from a file goes through escapeHtml.
#include "land/map_view.hpp"

#include "core/helpers.hpp"
#include "core/html.hpp"
#include "core/http.hpp"

#include <charconv>
#include <cmath>

namespace ornaki::land {

namespace {

// Turns map packs into SVG text in two layers: shapes projected once in the base view, and labels
// placed in the zoomed and panned view. Pack features become path data grouped as polygons, lines
// and points, which the map checks then show or hide. Labels are first collected from the packs,
// then filtered for the current view and drawn. Coordinates are written through this function with
// two decimals and a dot whatever the locale, and with 0 when the number does not fit the buffer.
void appendNumber(std::string& out, double value)
{
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc())
        out += '0';
    else
        out.append(buffer, end);
}

// A position drawn through: its first two members are finite numbers (lines and polygons keep positions out
// of range, so the shape is drawn as the file gives it).
bool numericPosition(const json::value& node, double& longitude, double& latitude)
{
    // Members after the second, such as an altitude, are accepted and ignored.
    if (!node.is_array() || node.as_array().size() < 2)
        return false;
    const json::array& list = node.as_array();
    if (!list[0].is_number() || !list[1].is_number())
        return false;
    longitude = list[0].to_number<double>();
    latitude = list[1].to_number<double>();
    return std::isfinite(longitude) && std::isfinite(latitude);
}

// Projected positions far outside the drawing are held at a large bound so the markup stays finite.
void appendXy(std::string& out, const View& view, double longitude, double latitude)
{
    Xy at = project(view, longitude, latitude);
    // The bound also keeps the text short: -10000000.00 takes 12 characters, well within the
    // buffer of appendNumber.
    appendNumber(out, std::clamp(at.x, -1e7, 1e7));
    out += ' ';
    appendNumber(out, std::clamp(at.y, -1e7, 1e7));
}

// Appends one line or ring as path data, for example "M0.00 0.00L10.00 0.00L10.00 5.00Z" when
// closed. A position that cannot be read is skipped, and the neighbours on each side are joined
// directly.
void appendRun(std::string& out, const View& view, const json::value& positions, bool close)
{
    if (!positions.is_array())
        return;
    bool first = true;
    for (const json::value& node : positions.as_array()) {
        double longitude, latitude;
        if (!numericPosition(node, longitude, latitude))
            continue;
        // The move command goes to the first readable position, which may not be the first in the
        // list, since path data has to begin with a move.
        out += first ? 'M' : 'L';
        appendXy(out, view, longitude, latitude);
        first = false;
    }
    // Without the test on first, a ring with no readable position would leave a lone Z in the
    // path.
    if (close && !first)
        out += 'Z';
}

void appendPolygon(std::string& out, const View& view, const json::value& rings)
{
    if (rings.is_array())
        for (const json::value& ring : rings.as_array())
            appendRun(out, view, ring, true);
}

// Unlike lines and polygons, a point outside the longitude and latitude ranges is dropped, as no
// shape depends on it.
void appendPoint(std::string& out, const View& view, const json::value& node)
{
    double longitude, latitude;
    if (!numericPosition(node, longitude, latitude) || std::fabs(longitude) > 180 || std::fabs(latitude) > 90)
        return;
    out += 'M';
    appendXy(out, view, longitude, latitude);
    // A zero-length segment has no extent of its own; the round line cap set in baseLayersSvg is
    // what makes it appear as a dot, as wide as the stroke.
    out += "h0";
}

// The members differ in form: polygons holds finished path elements, while lines and points hold
// bare path data that the caller wraps in a single element.
struct PackPaths
{
    std::string polygons, lines, points;
};

// Sorts the features of a pack by geometry type. A feature with a missing or mistyped member is
// skipped and the rest are still drawn; other geometry types add nothing.
PackPaths packPaths(const json::object& pack, const View& view)
{
    PackPaths paths;
    const json::value* features = pack.if_contains("features");
    if (!features || !features->is_array())
        return paths;
    for (const json::value& feature : features->as_array()) {
        if (!feature.is_object())
            continue;
        const json::value* geometry = feature.as_object().if_contains("geometry");
        if (!geometry || !geometry->is_object())
            continue;
        const json::value* typeValue = geometry->as_object().if_contains("type");
        const json::value* coordinates = geometry->as_object().if_contains("coordinates");
        if (!typeValue || !typeValue->is_string() || !coordinates || !coordinates->is_array())
            continue;
        std::string_view type = typeValue->as_string();
        if (type == "Polygon" || type == "MultiPolygon") {
            // One path per feature, so the even-odd fill of one shape never cuts another.
            std::string d;
            // Polygon coordinates are a list of rings, and MultiPolygon coordinates are a list of
            // such lists, hence the extra loop. The rings of one feature share a path, so under
            // the even-odd rule an inner ring becomes a hole.
            if (type == "Polygon")
                appendPolygon(d, view, *coordinates);
            else
                for (const json::value& polygon : coordinates->as_array())
                    appendPolygon(d, view, polygon);
            if (!d.empty())
                paths.polygons += "<path d=\"" + d + "\"/>";
        } else if (type == "LineString") {
            // All lines of the pack can share one path because each run begins with its own move.
            appendRun(paths.lines, view, *coordinates, false);
        } else if (type == "MultiLineString") {
            for (const json::value& line : coordinates->as_array())
                appendRun(paths.lines, view, line, false);
        } else if (type == "Point") {
            appendPoint(paths.points, view, *coordinates);
        } else if (type == "MultiPoint") {
            for (const json::value& node : coordinates->as_array())
                appendPoint(paths.points, view, node);
        }
    }
    return paths;
}

// Projects the position twice: gx and gy receive its place in the base view, while the returned
// transform uses the current zoom and pan. The callers write the first pair as data attributes
// next to the transform.
std::string translate(const View& base, const ZoomPan& zp, const GeoPoint& position, double& gx, double& gy)
{
    Xy at = project(base, position.longitude, position.latitude);
    gx = at.x;
    gy = at.y;
    Xy now = project(effectiveView(base, zp), position.longitude, position.latitude);
    std::string text = "translate(";
    appendNumber(text, now.x);
    text += ' ';
    appendNumber(text, now.y);
    return text + ")";
}

std::string numberText(double value)
{
    std::string text;
    appendNumber(text, std::clamp(value, -1e7, 1e7));
    return text;
}

} // namespace

// Packs are drawn in the order given, so a later one covers an earlier one. The current zoom and
// pan are not a parameter, so these shapes stay the same while the map is moved.
std::string baseLayersSvg(const std::vector<VisiblePack>& packs, const View& base, const MapChecks& checks)
{
    std::string out;
    for (const VisiblePack& visible : packs) {
        PackPaths paths = packPaths(*visible.pack, base);
        // Level 2 polygons need both the regions and the departments checks; the other levels need
        // regions alone.
        bool polygons = checks.regions && (visible.level != 2 || checks.departments);
        // XSS-safety: paths hold numbers and path letters only; styles are literals.
        if (polygons && !paths.polygons.empty())
            out += visible.overlay
                       ? "<g class=\"fond-polygones admin\" fill=\"#e6b96a\" fill-opacity=\"0.12\" "
                         "stroke=\"#bc7726\" stroke-width=\"2\" fill-rule=\"evenodd\">"
                       : "<g class=\"fond-polygones\" fill=\"#dce9da\" stroke=\"#8aaa91\" stroke-width=\"1\" "
                         "fill-rule=\"evenodd\">";
        // This condition must stay the same as the one above, which opens the group closed here.
        if (polygons && !paths.polygons.empty())
            out += paths.polygons + "</g>";
        if (checks.roads && !paths.lines.empty())
            out += "<path class=\"fond-lignes\" fill=\"none\" stroke=\"#9a8765\" stroke-width=\"1.6\" d=\"" +
                   paths.lines + "\"/>";
        if (checks.villages && !paths.points.empty())
            out += "<path class=\"fond-points\" fill=\"none\" stroke=\"#516b75\" stroke-width=\"4.8\" "
                   "stroke-linecap=\"round\" d=\"" +
                   paths.points + "\"/>";
    }
    return out;
}

// Collects labels from the packs without looking at the view or the checks. Places keep the order
// in which they are added, and labelsSvg uses their index to identify them.
MapLabels mapLabels(const std::vector<VisiblePack>& packs)
{
    MapLabels labels;
    for (const VisiblePack& visible : packs) {
        addNamedPlaces(*visible.pack, labels.places);
        addAdminLabels(*visible.pack, visible.level, labels.admin);
    }
    // Level 1 counts as a region and any other level as a department.
    for (const AdminLabel& label : labels.admin)
        (label.level == 1 ? labels.regions : labels.departments) += 1;
    return labels;
}

std::string labelsSvg(const MapLabels& labels, const View& base, const ZoomPan& zp, const MapChecks& checks)
{
    // Labels are selected against the current view, not the base one, so panning and zooming
    // change which of them appear.
    View view = effectiveView(base, zp);
    std::string out;
    double gx = 0, gy = 0;
    // Names depend on their shapes: region names also need the regions check, and department names
    // need both regions and departments.
    VisibleAdmin admin = visibleAdminLabels(labels.admin, view, zp.zoom, checks.regions && checks.regionNames,
                                            checks.regions && checks.departments && checks.departmentNames);
    // The group is translated but not scaled, so the text keeps its size at each zoom level.
    auto adminLabel = [&](std::size_t i, bool region) {
        const AdminLabel& label = labels.admin[i];
        std::string position = translate(base, zp, label.position, gx, gy);
        out += "<g class=\"carte-admin\" data-gx=\"" + numberText(gx) + "\" data-gy=\"" + numberText(gy) +
               "\" transform=\"" + position + "\">";
        out += region ? "<text class=\"halo\" text-anchor=\"middle\" font-weight=\"bold\" font-size=\"12\" "
                        "fill=\"#753b0d\">"
                      : "<text class=\"halo\" text-anchor=\"middle\" font-size=\"10\" fill=\"#163c55\">";
        out += escapeHtml(label.name) + "</text></g>";
    };
    for (std::size_t i : admin.regions)
        adminLabel(i, true);
    for (std::size_t i : admin.departments)
        adminLabel(i, false);
    if (checks.names && checks.villages)
        for (std::size_t i : visiblePlaces(labels.places, view)) {
            const NamedPlace& place = labels.places[i];
            std::string position = translate(base, zp, place.position, gx, gy);
            // The index refers to labels.places, so it is meaningful for the same packs in the
            // same order; the name travels with it. The name is URL-encoded for the query first
            // and escaped for the attribute second, since the browser undoes these in the reverse
            // order.
            out += "<g class=\"carte-lieu\" role=\"button\" tabindex=\"0\" data-gx=\"" + numberText(gx) +
                   "\" data-gy=\"" + numberText(gy) + "\" transform=\"" + position + "\" aria-label=\"" +
                   escapeHtml("Localité " + place.name) + "\" hx-post=\"/carte/localite?i=" + std::to_string(i) +
                   "&amp;nom=" + escapeHtml(urlEncode(place.name)) +
                   "\" hx-swap=\"none\"><circle r=\"3\" fill=\"#375b74\"/><text class=\"halo\" x=\"5\" y=\"-5\" "
                   "font-size=\"10\" fill=\"#263c49\">" +
                   escapeHtml(place.name) + "</text></g>";
        }
    return out;
}

} // namespace ornaki::land
