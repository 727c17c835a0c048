// Drawing of the base-map packs and their labels as SVG. Numbers and fixed attributes only are written raw;
// every name from a file goes through escapeHtml.
#include "map/map_view.hpp"

#include "core/helpers.hpp"
#include "core/html.hpp"
#include "core/http.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace ornaki::land {

namespace {

// Writes plain decimals such as 12.50, never an exponent, and takes no account of the locale, so
// the separator is a point as SVG needs. A value too long for the buffer is written as 0, which
// keeps the markup well formed.
void appendNumber(std::string& out, double value, int decimals = 2)
{
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        out += '0';
    else
        out.append(buffer, end);
}

// A position drawn through: its first two members are finite numbers (lines and polygons keep positions out
// of range, so the shape is drawn as the file gives it).
bool numericPosition(const json::value& node, double& longitude, double& latitude)
{
    if (!node.is_array() || node.as_array().size() < 2)
        return false;
    const json::array& list = node.as_array();
    if (!list[0].is_number() || !list[1].is_number())
        return false;
    longitude = list[0].to_number<double>();
    latitude = list[1].to_number<double>();
    return std::isfinite(longitude) && std::isfinite(latitude);
}

// Positions that can't be read are skipped, not treated as breaks, so their neighbours end up
// joined by a straight segment. The result can be empty, and callers must drop such runs before
// the shape is used.
Ring readRun(const json::value& positions)
{
    Ring run;
    if (!positions.is_array())
        return run;
    for (const json::value& node : positions.as_array()) {
        // Left unset on purpose: they are read only after numericPosition has returned true, and
        // by then both are filled.
        double longitude, latitude;
        if (numericPosition(node, longitude, latitude))
            run.push_back({longitude, latitude});
    }
    return run;
}

// Outer rings and holes go into the same flat list, and for a MultiPolygon so do the rings of all
// its polygons. Nothing marks a hole; the even-odd fill set in layersSvg is what cuts it out.
void readPolygon(const json::value& rings, std::vector<Ring>& parts)
{
    if (rings.is_array())
        for (const json::value& ring : rings.as_array())
            if (Ring run = readRun(ring); !run.empty())
                parts.push_back(std::move(run));
}

// Each point becomes a part with a single position. Unlike lines and polygons, a point outside
// ±180 and ±90 degrees is dropped.
void readPoint(const json::value& node, std::vector<Ring>& parts)
{
    double longitude, latitude;
    if (numericPosition(node, longitude, latitude) && std::fabs(longitude) <= 180 && std::fabs(latitude) <= 90)
        parts.push_back({{longitude, latitude}});
}

// Turns one feature into a shape with at least one part, no empty part, and a box around all of
// its positions. Features without usable geometry, or of a type not handled here, give nullopt.
// The polygon branches don't set kind, so they rely on its default being Shape::polygon.
std::optional<Shape> readShape(const json::value& feature)
{
    if (!feature.is_object())
        return std::nullopt;
    const json::value* geometry = feature.as_object().if_contains("geometry");
    if (!geometry || !geometry->is_object())
        return std::nullopt;
    const json::value* typeValue = geometry->as_object().if_contains("type");
    const json::value* coordinates = geometry->as_object().if_contains("coordinates");
    if (!typeValue || !typeValue->is_string() || !coordinates || !coordinates->is_array())
        return std::nullopt;
    std::string_view type = typeValue->as_string();
    Shape shape;
    if (type == "Polygon") {
        readPolygon(*coordinates, shape.parts);
    } else if (type == "MultiPolygon") {
        for (const json::value& polygon : coordinates->as_array())
            readPolygon(polygon, shape.parts);
    } else if (type == "LineString" || type == "MultiLineString") {
        shape.kind = Shape::line;
        if (type == "LineString")
            shape.parts.push_back(readRun(*coordinates));
        else
            for (const json::value& line : coordinates->as_array())
                shape.parts.push_back(readRun(line));
        // readRun may have returned empty runs, and readPolygon drops its own. Without this, the
        // front().front() below and the reads of a ring's first position in appendShape would go
        // out of bounds.
        std::erase_if(shape.parts, [](const Ring& run) { return run.empty(); });
    } else if (type == "Point" || type == "MultiPoint") {
        shape.kind = Shape::point;
        if (type == "Point")
            readPoint(*coordinates, shape.parts);
        else
            for (const json::value& node : coordinates->as_array())
                readPoint(node, shape.parts);
    }
    if (shape.parts.empty())
        return std::nullopt;
    // The box starts from a real position and not from zeros, which would stretch it to 0,0.
    // Positions (2, 48) and (3, 47) give longitudes 2 to 3 and latitudes 47 to 48.
    const auto& first = shape.parts.front().front();
    shape.box = {first[0], first[1], first[0], first[1]};
    for (const Ring& part : shape.parts)
        for (const auto& p : part) {
            shape.box.minLongitude = std::min(shape.box.minLongitude, p[0]);
            shape.box.maxLongitude = std::max(shape.box.maxLongitude, p[0]);
            shape.box.minLatitude = std::min(shape.box.minLatitude, p[1]);
            shape.box.maxLatitude = std::max(shape.box.maxLatitude, p[1]);
        }
    return shape;
}

// Projected positions far outside the drawing are held at a large bound so the markup stays finite.
Xy projected(const View& base, const std::array<double, 2>& position)
{
    Xy at = project(base, position[0], position[1]);
    return {std::clamp(at.x, -1e7, 1e7), std::clamp(at.y, -1e7, 1e7)};
}

// Keeps the order and the number of positions, so a ring that is not empty gives a run that is not
// empty.
std::vector<Xy> projectedRun(const View& base, const Ring& run)
{
    std::vector<Xy> out;
    out.reserve(run.size());
    for (const auto& position : run)
        out.push_back(projected(base, position));
    return out;
}

// What one view draws: the box kept, the tolerance of simplification and the digits that tolerance needs.
struct Drawing
{
    // Paths are written in the coordinates of this view, without the zoom and pan; those only
    // affect what is kept and how finely it is drawn.
    View base;
    Box box;
    double tolerance = 0.5;
    int decimals = 2;
};

// Two points at one decimal with close set give "M1.0 2.0L3.0 4.0Z". An empty run appends nothing,
// not even the Z, so appendShape can test for an empty string to see that nothing was drawn.
void appendRun(std::string& out, const Drawing& drawing, const std::vector<Xy>& run, bool close)
{
    bool first = true;
    for (const Xy& at : run) {
        out += first ? 'M' : 'L';
        appendNumber(out, at.x, drawing.decimals);
        out += ' ';
        appendNumber(out, at.y, drawing.decimals);
        first = false;
    }
    if (close && !first)
        out += 'Z';
}

// polygons holds complete path elements, one per feature, while lines and points hold bare path
// data that layersSvg wraps in a single element per pack.
struct PackPaths
{
    std::string polygons, lines, points;
};

void appendShape(PackPaths& paths, const Drawing& drawing, const Shape& shape)
{
    // Drawing y grows downwards while latitude grows upwards, so the corner with the smallest x
    // and y pairs the lowest longitude with the highest latitude.
    Xy low = projected(drawing.base, {shape.box.minLongitude, shape.box.maxLatitude});
    Xy high = projected(drawing.base, {shape.box.maxLongitude, shape.box.minLatitude});
    const Box& box = drawing.box;
    if (high.x < box.minX || low.x > box.maxX || high.y < box.minY || low.y > box.maxY)
        return;
    // The box covers every part of the shape, so one test here spares clipping for all its rings
    // or lines.
    bool inside = low.x >= box.minX && high.x <= box.maxX && low.y >= box.minY && high.y <= box.maxY;
    switch (shape.kind) {
    case Shape::polygon: {
        // One path per feature, so the even-odd fill of one shape never cuts another.
        std::string d;
        for (const Ring& ring : shape.parts) {
            std::vector<Xy> run = projectedRun(drawing.base, ring);
            double minX = run[0].x, maxX = minX, minY = run[0].y, maxY = minY;
            for (const Xy& at : run) {
                minX = std::min(minX, at.x), maxX = std::max(maxX, at.x);
                minY = std::min(minY, at.y), maxY = std::max(maxY, at.y);
            }
            // Both sides must be small, so a long thin ring stays: with a tolerance of 0.5, a ring
            // of 0.8 by 0.9 is dropped and one of 0.8 by 3 is kept. The size is taken before
            // clipping, so a large ring that only just enters the box is not mistaken for a tiny
            // one.
            if (maxX - minX < 2 * drawing.tolerance && maxY - minY < 2 * drawing.tolerance)
                continue; // smaller than a unit of the view drawn
            if (!inside)
                run = clipRing(run, box);
            appendRun(d, drawing, simplifyRun(run, drawing.tolerance), true);
        }
        // Every ring may have been dropped or clipped away, and then no empty path element is
        // written.
        if (!d.empty())
            paths.polygons += "<path d=\"" + d + "\"/>";
        break;
    }
    case Shape::line:
        for (const Ring& line : shape.parts) {
            // A line can leave the box and come back, so clipping yields several stretches. Each
            // is written with its own M, which avoids a false segment across the gap.
            std::vector<Xy> run = projectedRun(drawing.base, line);
            if (inside)
                appendRun(paths.lines, drawing, simplifyRun(run, drawing.tolerance), false);
            else
                for (const std::vector<Xy>& stretch : clipLine(run, box))
                    appendRun(paths.lines, drawing, simplifyRun(stretch, drawing.tolerance), false);
        }
        break;
    case Shape::point:
        for (const Ring& point : shape.parts) {
            Xy at = projected(drawing.base, point[0]);
            // Needed even after the box test above: the box of a MultiPoint can overlap the
            // drawing while some of its points lie outside.
            if (at.x < box.minX || at.x > box.maxX || at.y < box.minY || at.y > box.maxY)
                continue;
            appendRun(paths.points, drawing, {at}, false);
            // A lone M paints nothing. The segment of zero length, with the round line caps set in
            // layersSvg, shows as a dot as wide as the stroke.
            paths.points += "h0";
        }
        break;
    }
}

// Gives two positions: gx and gy receive the one in the base view, unaffected by zoom and pan,
// while the returned transform uses the effective view. Since only the position is transformed,
// text and circles keep their size at any zoom.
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

// Applies the same bound as projected, so 1234.5 gives "1234.50" and huge values stop at ten
// million.
std::string numberText(double value)
{
    std::string text;
    appendNumber(text, std::clamp(value, -1e7, 1e7));
    return text;
}

} // namespace

// Depends on the packs alone, not on view, zoom or checks, so one result can serve many calls of
// layersSvg with the same packs.
std::vector<PackShapes> packShapes(const std::vector<VisiblePack>& packs)
{
    std::vector<PackShapes> shapes;
    for (const VisiblePack& visible : packs) {
        // Added before the features are looked at, so a pack without any still gets an empty entry
        // and shapes[i] keeps matching packs[i].
        PackShapes& pack = shapes.emplace_back();
        const json::value* features = visible.pack->if_contains("features");
        if (features && features->is_array())
            for (const json::value& feature : features->as_array())
                if (auto shape = readShape(feature))
                    pack.push_back(std::move(*shape));
    }
    return shapes;
}

std::string layersSvg(const std::vector<VisiblePack>& packs, const std::vector<PackShapes>& shapes, const View& base,
                      const ZoomPan& zp, const MapChecks& checks)
{
    // Digits enough that rounding moves a position by at most a quarter of a unit of the view drawn.
    Drawing drawing{base, keptBox(base, zp), simplifyTolerance(zp), zp.zoom <= 5 ? 1 : zp.zoom <= 50 ? 2 : 3};
    std::string out;
    for (std::size_t i = 0; i < packs.size() && i < shapes.size(); ++i) {
        const VisiblePack& visible = packs[i];
        // Level 2 polygons need both the regions and departments checks; other levels need only
        // regions. Switching regions off therefore hides all polygons.
        bool polygons = checks.regions && (visible.level != 2 || checks.departments);
        PackPaths paths;
        for (const Shape& shape : shapes[i])
            if ((shape.kind == Shape::polygon && polygons) || (shape.kind == Shape::line && checks.roads) ||
                (shape.kind == Shape::point && checks.villages))
                appendShape(paths, drawing, shape);
        // XSS-safety: paths hold numbers and path letters only; styles are literals.
        if (!paths.polygons.empty())
            out +=
                (visible.overlay ? "<g class=\"fond-polygones admin\" fill=\"#e6b96a\" fill-opacity=\"0.12\" "
                                   "stroke=\"#bc7726\" stroke-width=\"2\" fill-rule=\"evenodd\">"
                                 : "<g class=\"fond-polygones\" fill=\"#dce9da\" stroke=\"#8aaa91\" stroke-width=\"1\" "
                                   "fill-rule=\"evenodd\">") +
                paths.polygons + "</g>";
        // Within a pack, lines come after polygons and points after lines, so fills never cover
        // them. A later pack is drawn over an earlier one.
        if (!paths.lines.empty())
            out += "<path class=\"fond-lignes\" fill=\"none\" stroke=\"#9a8765\" stroke-width=\"1.6\" d=\"" +
                   paths.lines + "\"/>";
        if (!paths.points.empty())
            out += "<path class=\"fond-points\" fill=\"none\" stroke=\"#516b75\" stroke-width=\"4.8\" "
                   "stroke-linecap=\"round\" d=\"" +
                   paths.points + "\"/>";
    }
    return out;
}

// Reads the shapes again on each call; a caller that redraws the same packs can keep the result of
// packShapes and call layersSvg.
std::string baseLayersSvg(const std::vector<VisiblePack>& packs, const View& base, const MapChecks& checks)
{
    return layersSvg(packs, packShapes(packs), base, ZoomPan{}, checks);
}

MapLabels mapLabels(const std::vector<VisiblePack>& packs)
{
    MapLabels labels;
    for (const VisiblePack& visible : packs) {
        addNamedPlaces(*visible.pack, labels.places);
        addAdminLabels(*visible.pack, visible.level, labels.admin);
    }
    // Any level other than 1 counts as a department: levels 1, 2, 2 add one region and two
    // departments.
    for (const AdminLabel& label : labels.admin)
        (label.level == 1 ? labels.regions : labels.departments) += 1;
    return labels;
}

std::string labelsSvg(const MapLabels& labels, const View& base, const ZoomPan& zp, const MapChecks& checks)
{
    View view = effectiveView(base, zp);
    std::string out;
    double gx = 0, gy = 0;
    // Names follow their polygons: region names need regions on, and department names need both
    // regions and departments on. The result holds indices into labels.admin.
    VisibleAdmin admin = visibleAdminLabels(labels.admin, view, zp.zoom, checks.regions && checks.regionNames,
                                            checks.regions && checks.departments && checks.departmentNames);
    auto adminLabel = [&](std::size_t i, bool region) {
        const AdminLabel& label = labels.admin[i];
        // Must stay a statement of its own ahead of the markup, because it fills the gx and gy
        // that numberText reads next; both are shared by all labels and overwritten each time.
        std::string position = translate(base, zp, label.position, gx, gy);
        out += "<g class=\"carte-admin\" data-gx=\"" + numberText(gx) + "\" data-gy=\"" + numberText(gy) +
               "\" transform=\"" + position + "\">";
        out += region ? "<text class=\"halo\" text-anchor=\"middle\" font-weight=\"bold\" font-size=\"12\" "
                        "fill=\"#753b0d\">"
                      : "<text class=\"halo\" text-anchor=\"middle\" font-size=\"10\" fill=\"#163c55\">";
        out += escapeHtml(label.name) + "</text></g>";
    };
    // Named places first, so the administrative labels are drawn over them.
    if (checks.names && checks.villages)
        for (std::size_t i : visiblePlaces(labels.places, view)) {
            const NamedPlace& place = labels.places[i];
            std::string position = translate(base, zp, place.position, gx, gy);
            // The name is encoded for the query first and escaped for the attribute second; the
            // ampersand is written as an entity for the same reason. The index i counts through
            // the places of all packs together, so it only has meaning for the same list of packs
            // in the same order.
            out += "<g class=\"carte-lieu\" role=\"button\" tabindex=\"0\" data-gx=\"" + numberText(gx) +
                   "\" data-gy=\"" + numberText(gy) + "\" transform=\"" + position + "\" aria-label=\"" +
                   escapeHtml("Localité " + place.name) + "\" hx-post=\"/carte/localite?i=" + std::to_string(i) +
                   "&amp;nom=" + escapeHtml(urlEncode(place.name)) +
                   "\" hx-swap=\"none\"><circle r=\"3\" fill=\"#375b74\"/><text class=\"halo\" x=\"5\" y=\"-5\" "
                   "font-size=\"10\" fill=\"#263c49\">" +
                   escapeHtml(place.name) + "</text></g>";
        }
    for (std::size_t i : admin.regions)
        adminLabel(i, true);
    // Departments come last, so where they overlap region names they are drawn on top.
    for (std::size_t i : admin.departments)
        adminLabel(i, false);
    return out;
}

} // namespace ornaki::land
