// The GIS map screen and its routes. The server draws the map once per change of what is shown (packs, check
// boxes, focus, mode); zoom and pan run in the page (map.js), which asks `/carte/vue` for the geometry and labels of
// the view it settles on. The screen's session (pack state, mode, focus, zoom, check boxes) lives with the routes; only
// the contours are written, in one operation each.
#include "map/map.hpp"

#include "core/progress.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/store.hpp"
#include "core/ui.hpp"
#include "land/pastures_rules.hpp"
#include "map/map_packs.hpp"
#include "map/map_view.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace ornaki {

namespace {

using namespace land;

// Serves both as the name the screen is registered under and as the value compared with
// `state.currentModule` on reload, so the two cannot drift apart.
constexpr std::string_view MODULE = "carte";
// Caps the buttons of one search answer; matches past it are not shown and the user has to type a
// longer name.
constexpr std::size_t MAX_LOCALITY_RESULTS = 30;

// State of the map between requests. One instance is shared by the routes below. `labels` and
// `shapes` are derived from `packs` and filled on demand, so code that changes `packs` must reset
// both before the next drawing, or the old packs' names and geometry stay on screen.
struct MapSession
{
    // Owns the pack objects that `visiblePacks` points into; changing it makes pointers taken
    // earlier unusable.
    MapPackState packs;
    bool baseMapMode = true;
    std::string selected; // pasture id
    // A copy of the place rather than an index into `labels`, so the focus outlives a reset of
    // that cache.
    std::optional<NamedPlace> locality;
    // Empty when no contour is focused. It may name a code that is no longer stored; `baseViewOf`
    // then matches nothing and the view falls back to its other inputs.
    std::string focusedContour; // code
    // Relative to the base view, not absolute: the same pan and zoom show another place once the
    // focus, the mode or the packs change the base. This is why `focusNothing` resets it as well.
    ZoomPan zp;
    MapChecks checks;
    std::string search;
    // Stays on the screen through redraws until a contour import succeeds or the module is opened
    // again.
    std::string contourError;
    std::optional<MapLabels> labels;               // of the visible packs, until they change
    std::optional<std::vector<PackShapes>> shapes; // the same
};
using Session = std::shared_ptr<MapSession>;

// Built anew for each use from the data folder, so the session holds no store. `openMap` calls it
// only when that folder is set.
MapPackStore packStore(const AppState& state)
{
    return MapPackStore(state.dataDir / std::string(MAP_PACK_FILE));
}

// Zoom 1 and no pan make the effective view equal to the base view. The focus, the mode and the
// selection are left alone.
void resetView(MapSession& map)
{
    map.zp = ZoomPan{};
}

// Puts the session back to its defaults, then loads the packs. It assigns into the existing object
// instead of making a new one, because the routes hold pointers to that object and must see the
// fresh state.
void openMap(AppState& state, MapSession& map)
{
    map = MapSession{};
    // Without a data folder (an application state built bare) there is no pack store beside the local one.
    if (!state.dataDir.empty())
        openMapPacks(map.packs, packStore(state));
}

// Lists what is drawn, the active pack first and then the overlays. The entries point into
// `map.packs`, so the list is good only until the packs change; callers build it, use it and drop
// it.
std::vector<VisiblePack> visiblePacks(const MapSession& map)
{
    std::vector<VisiblePack> packs;
    // The level comes from the pack's name alone: a name holding "ADM2" as its own word gives 2,
    // "ADM1" gives 1, and one without any of the known marks gives 0.
    auto levelOf = [](const json::object& pack) { return packLevel(textField(pack, "name")); };
    if (map.packs.active)
        packs.push_back({&*map.packs.active, levelOf(*map.packs.active), false});
    // A pack that is both active and overlaid is listed once, as the active one. When no active
    // pack is loaded, an overlay is kept even if its id equals `activeId`, since nothing else
    // would draw it.
    for (const auto& [id, pack] : map.packs.overlays)
        if (id != map.packs.activeId || !map.packs.active)
            packs.push_back({&pack, levelOf(pack), true});
    return packs;
}

// Builds the labels on the first call after a reset and reuses them afterwards, so panning and
// searching do not read the packs again. The reference returned dies with the next
// `labels.reset()`.
const MapLabels& labelsOf(MapSession& map)
{
    if (!map.labels)
        map.labels = mapLabels(visiblePacks(map));
    return *map.labels;
}

// Same on-demand scheme as `labelsOf`. `viewGeometry` passes this list beside a fresh
// `visiblePacks`, so the two must come from the same packs in the same order; a missed reset would
// pair shapes with the wrong pack.
const std::vector<PackShapes>& shapesOf(MapSession& map)
{
    if (!map.shapes)
        map.shapes = packShapes(visiblePacks(map));
    return *map.shapes;
}

// The pastures the map reads: records with a text `id` and a text `nom`, in register order.
std::vector<const json::object*> pasturesOf(AppState& state, Rows& keep)
{
    // The pointers returned lead into the rows held by `keep`, which is why the caller supplies
    // it: it has to live as long as the list is used.
    keep = state.registers.rows(StorageKey::paturages);
    std::vector<const json::object*> pastures;
    for (const json::value& row : *keep)
        if (row.is_object() && row.as_object().if_contains("nom") && row.as_object().at("nom").is_string())
            pastures.push_back(&row.as_object());
    return pastures;
}

// Reads the register at each call and caches nothing, so an import or a removal shows in the next
// drawing without any reset.
std::vector<Contour> contoursOf(AppState& state)
{
    RawRowsView raw = state.registers.raw(StorageKey::contoursSig);
    return readContours(raw.array);
}

// Gathers what decides the framing and leaves the choice to `baseView`. The full drawing and
// `/carte/vue` both call it, so a pan and zoom sent by the page are applied to the same base they
// were measured against, as long as the session and the registers have not changed in between.
View baseViewOf(MapSession& map, const std::vector<const json::object*>& pastures, const std::vector<Contour>& contours)
{
    BaseViewInput input;
    // With several stored contours of the same code, the last one sets the focus. An empty
    // `focusedContour` is excluded first, so a contour whose code is empty cannot be focused by
    // accident.
    for (const Contour& contour : contours)
        if (!map.focusedContour.empty() && contour.code == map.focusedContour)
            input.contour = contourFocus(contour.ring);
    if (map.locality)
        input.locality = map.locality->position;
    input.baseMapMode = map.baseMapMode;
    input.packBounds = map.packs.combinedBounds;
    // Only pastures with a valid position take part in the framing; the others stay in the
    // register table.
    for (const json::object* pasture : pastures)
        if (auto gps = pastureGps(*pasture))
            input.pastures.push_back(*gps);
    return baseView(input);
}

// Writes a number with a fixed count of decimals, which keeps the SVG short and free of exponents.
// The buffer holds 63 characters, and `snprintf` cuts a longer text instead of overrunning it.
std::string fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Turns coordinates drawn for the base view into those of the effective view. Putting the centre
// plus the pan and the half-range divided by z into `project` gives x' = z·x + tx and y' = z·y +
// ty, with the terms below. It must change together with `project`, whose 450, 360, 215 and 165 it
// repeats.
std::string matrixOf(const View& base, const ZoomPan& zp)
{
    double z = zp.zoom;
    // With zoom 2 and a pan of half the longitude half-range, tx = 450 × (−1) − 2 × 360 × 0.5 =
    // −810. The point the pan leads to lies at x = 630 in the base view and lands on 2 × 630 − 810
    // = 450, the middle.
    double tx = 450 * (1 - z) - z * 360 * zp.panLongitude / base.halfLongitude;
    // The pan's sign is opposite to that of `tx` because y grows downwards while latitude grows
    // upwards.
    double ty = 215 * (1 - z) + z * 165 * zp.panLatitude / base.halfLatitude;
    return "matrix(" + fixed(z, 6) + " 0 0 " + fixed(z, 6) + " " + fixed(tx, 3) + " " + fixed(ty, 3) + ")";
}

// An SVG element without content, closed: inside SVG an unclosed tag would hold what follows.
Html svgEl(std::string_view tag, std::initializer_list<Attr> attrs)
{
    return el(tag, attrs, Html());
}

// For the numbers the page computes with. Unlike `fixed`, it does not cut them to a set count of
// decimals, which would shift small half-ranges and pans.
std::string jsText(double value)
{
    return jsNumberText(value);
}

// ---- Drawing -----------------------------------------------------------------------------------------------

Html pastureMarkers(MapSession& map, const std::vector<const json::object*>& pastures, const View& base)
{
    Html markers;
    // Markers stand outside the scaled geometry group, so their place in the current view is
    // worked out here and their size does not follow the zoom.
    View view = effectiveView(base, map.zp);
    for (const json::object* pasture : pastures) {
        auto gps = pastureGps(*pasture);
        if (!gps)
            continue;
        bool selected = textField(*pasture, "id") == map.selected;
        // The position in the base view does not depend on zoom or pan. It goes into `data-gx` and
        // `data-gy`, from which a marker can be placed again for another view; `at` is its place
        // in the view drawn now.
        Xy at0 = project(base, gps->longitude, gps->latitude);
        Xy at = project(view, gps->longitude, gps->latitude);
        // A marker outside the view is held at the edge with its circle still whole: x = 950 is
        // drawn at 876, and y = 10 at 24. `at0` is left unclamped, so the real position is not
        // lost.
        at.x = std::clamp(at.x, 24.0, 876.0);
        at.y = std::clamp(at.y, 24.0, 406.0);
        // Selection wins over type: a selected water point is orange, not blue.
        std::string_view colour = selected                                       ? "#d87517"
                                  : textField(*pasture, "type") == "Point d'eau" ? "#2c6fb0"
                                                                                 : "#087b4a";
        // With `hx-swap` set to "none", htmx does not put the answer into the marker; only
        // out-of-band parts of an answer are applied. The id is encoded because it becomes part of
        // a query string.
        markers += el(
            "g",
            {{"class", "carte-paturage"},
             {"data-carte-paturage", ""},
             {"data-gx", fixed(at0.x, 2)},
             {"data-gy", fixed(at0.y, 2)},
             {"transform", "translate(" + fixed(at.x, 2) + " " + fixed(at.y, 2) + ")"},
             {"role", "button"},
             {"tabindex", "0"},
             {"aria-label", "Sélectionner " + std::string(textField(*pasture, "nom"))},
             {"hx-post", "/carte/selectionner?id=" + urlEncode(textField(*pasture, "id"))},
             {"hx-swap", "none"}},
            el("circle",
               {{"r", selected ? "13" : "10"}, {"fill", colour}, {"stroke", "#fff"}, {"stroke-width", "2.5"}}) +
                el("text", {{"x", "12"}, {"y", "-10"}, {"font-weight", "bold"}, {"font-size", "13"}, {"class", "halo"}},
                   textField(*pasture, "code")));
    }
    return markers;
}

// Draws in base-view coordinates without looking at zoom or pan: the paths go into the group that
// carries `matrixOf`, which moves them. Projecting them with the effective view here would apply
// the zoom twice.
Html contourShapes(const std::vector<Contour>& contours, const View& base)
{
    Html shapes;
    for (const Contour& contour : contours) {
        std::string d;
        for (std::size_t i = 0; i < contour.ring.size(); ++i) {
            Xy at = project(base, contour.ring[i][0], contour.ring[i][1]);
            // The ring's positions are finite but may lie far from a narrow view. With a
            // half-range of 0.0018°, a point 100° away projects 20,000,000 units off and is cut to
            // 10,000,000, which keeps the numbers short and still far outside the frame.
            d += (i ? "L" : "M") + fixed(std::clamp(at.x, -1e7, 1e7), 2) + " " + fixed(std::clamp(at.y, -1e7, 1e7), 2);
        }
        // A contour without a readable position adds no element, instead of a path holding only
        // "Z".
        if (!d.empty())
            shapes += svgEl("path", {{"class", "carte-contour"},
                                     {"d", d + "Z"},
                                     {"fill", "#efb04a"},
                                     {"fill-opacity", "0.3"},
                                     {"stroke", "#d46b11"},
                                     {"stroke-width", "3"}});
    }
    return shapes;
}

// The packs' geometry and the contours as the current view draws them (the packs' cut and simplified for it).
Html viewGeometry(MapSession& map, const std::vector<Contour>& contours, const View& base)
{
    // XSS-safety: numbers and literals.
    Html geometry = Html::unchecked(layersSvg(visiblePacks(map), shapesOf(map), base, map.zp, map.checks));
    // Added after the packs because SVG paints in document order: the contours lie over the base
    // map. They are not cut or simplified for the view.
    if (map.checks.contours)
        geometry += contourShapes(contours, base);
    return geometry;
}

// Places each contour's name at the first position of its ring. Like the pasture markers, the
// names stand outside the scaled group, so the text keeps its size; each one carries its base
// position and a translation for the current view.
Html contourLabels(const std::vector<Contour>& contours, const View& base, const ZoomPan& zp)
{
    Html labels;
    View view = effectiveView(base, zp);
    for (const Contour& contour : contours) {
        // `readContours` keeps only positions made of two finite numbers, so a stored ring can
        // come out empty; reading `ring[0]` would then be out of bounds.
        if (contour.ring.empty())
            continue;
        Xy at0 = project(base, contour.ring[0][0], contour.ring[0][1]);
        Xy at = project(view, contour.ring[0][0], contour.ring[0][1]);
        labels +=
            el("g",
               {{"class", "carte-contour-nom"},
                {"data-gx", fixed(std::clamp(at0.x, -1e7, 1e7), 2)},
                {"data-gy", fixed(std::clamp(at0.y, -1e7, 1e7), 2)},
                {"transform", "translate(" + fixed(std::clamp(at.x, -1e7, 1e7), 2) + " " +
                                  fixed(std::clamp(at.y, -1e7, 1e7), 2) + ")"}},
               el("text",
                  {{"y", "-10"}, {"font-weight", "bold"}, {"font-size", "14"}, {"fill", "#a74e0b"}, {"class", "halo"}},
                  contour.code + " · contour"));
    }
    return labels;
}

// The grid belongs to the frame, not to the ground: it takes no view and stays still while the map
// moves, so its spacing says nothing about degrees.
Html grid()
{
    Html lines;
    // Nine lines, from x = 50 to 850. The fifth falls on 450, the abscissa `project` gives to the
    // centre of a view.
    for (int x = 50; x <= 850; x += 100)
        lines += svgEl("line", {{"x1", std::to_string(x)}, {"y1", "20"}, {"x2", std::to_string(x)}, {"y2", "410"}});
    // Five lines, from y = 35 to 395, the third on 215, where `project` puts the centre's
    // latitude.
    for (int y = 35; y <= 395; y += 90)
        lines += svgEl("line", {{"x1", "20"}, {"y1", std::to_string(y)}, {"x2", "880"}, {"y2", std::to_string(y)}});
    return el("g", {{"class", "carte-grille"}, {"stroke", "#6b7f86"}, {"stroke-opacity", "0.15"}}, lines) +
           el("text", {{"x", "20"}, {"y", "30"}, {"font-size", "12"}, {"fill", "#4d5f66"}}, "N ↑") +
           el("text", {{"x", "880"}, {"y", "422"}, {"font-size", "12"}, {"fill", "#4d5f66"}, {"text-anchor", "end"}},
              "Longitude →");
}

Html mapSvg(AppState& state, MapSession& map, const std::vector<const json::object*>& pastures,
            const std::vector<Contour>& contours, bool anyGps)
{
    // One base view serves the geometry, the names, the markers and the data attributes. Computing
    // parts of the drawing from different bases would make them slide apart.
    View base = baseViewOf(map, pastures, contours);
    Html geometry = viewGeometry(map, contours, base);
    Html contourNames;
    // The names follow the same check box as the outlines, so neither is shown without the other.
    if (map.checks.contours)
        contourNames = contourLabels(contours, base, map.zp);
    // XSS-safety: labelsSvg escapes every name it writes.
    Html labels = Html::unchecked(labelsSvg(labelsOf(map), base, map.zp, map.checks));
    // The geometry sits in a picture of its own under the rest, clipped to the inner frame: while the view
    // moves, the page moves and scales that picture as a whole and redraws it exactly once the view settles.
    // The picture is moved through an HTML box around it: a transform on the SVG itself would make every
    // unscaled line width be worked out again.
    Html layer = el(
        "div", {{"class", "carte-cadre"}},
        el("div", {{"id", "carte-couche"}},
           el("svg", {{"xmlns", "http://www.w3.org/2000/svg"}, {"viewBox", "12 12 876 406"}, {"aria-hidden", "true"}},
              el("g", {{"id", "carte-geometrie"}, {"transform", matrixOf(base, map.zp)}}, geometry))));
    // The clip rectangle repeats the layer's `viewBox` (12, 12, 876 × 406), so names are cut on
    // the same frame as the geometry below; change both together. The order is also the painting
    // order: names, then the grid, then the markers on top.
    Html body =
        el("defs", {},
           el("clipPath", {{"id", "carte-cadre"}},
              svgEl("rect", {{"x", "12"}, {"y", "12"}, {"width", "876"}, {"height", "406"}}))) +
        el("g", {{"clip-path", "url(#carte-cadre)"}},
           el("g", {{"id", "carte-contours-noms"}}, contourNames) + el("g", {{"id", "carte-etiquettes"}}, labels)) +
        grid();
    // The markers are added outside the clipped group. Their clamped positions already keep them
    // in the drawing.
    if (map.checks.pastures)
        body += el("g", {{"id", "carte-paturages"}}, pastureMarkers(map, pastures, base));
    // Depends on the register and not on the check box: hiding the pastures does not bring up this
    // message.
    if (!anyGps)
        body += el("text",
                   {{"x", "450"},
                    {"y", "205"},
                    {"text-anchor", "middle"},
                    {"font-size", "16"},
                    {"font-weight", "bold"},
                    {"fill", "#4d5f66"}},
                   "Aucun pâturage géolocalisé") +
                el("text",
                   {{"x", "450"}, {"y", "230"}, {"text-anchor", "middle"}, {"font-size", "13"}, {"fill", "#4d5f66"}},
                   "Renseignez latitude et longitude dans le module Pâturages.");
    (void)state;
    // These buttons send no request of their own. They only carry `data-carte-zoom`, since zooming
    // happens in the page.
    Html controls = el("div", {{"class", "carte-zoom"}},
                       el("button",
                          {{"type", "button"},
                           {"data-carte-zoom", "in"},
                           {"aria-label", "Agrandir la carte"},
                           {"title", "Zoom avant"}},
                          "+") +
                           el("button",
                              {{"type", "button"},
                               {"data-carte-zoom", "out"},
                               {"aria-label", "Réduire la carte"},
                               {"title", "Zoom arrière"}},
                              "−") +
                           el("button",
                              {{"type", "button"},
                               {"data-carte-zoom", "reset"},
                               {"aria-label", "Recentrer la carte"},
                               {"title", "Recentrer"}},
                              "⌖"));
    // The data attributes hold what `matrixOf` computes with: zoom, pan and the half-ranges of the
    // base view. The page needs them to continue from the state drawn here. The second SVG follows
    // the geometry layer so that names and markers come over it.
    return el("div",
              {{"class", "carte"}, {"role", "group"}, {"aria-label", "Carte géographique hors ligne avec pâturages"}},
              controls + el("div", {{"class", "carte-plan"}},
                            layer + el("svg",
                                       {{"id", "carte-svg"},
                                        {"xmlns", "http://www.w3.org/2000/svg"},
                                        {"viewBox", "0 0 900 430"},
                                        {"data-zoom", jsText(map.zp.zoom)},
                                        {"data-pan-lat", jsText(map.zp.panLatitude)},
                                        {"data-pan-lon", jsText(map.zp.panLongitude)},
                                        {"data-half-lat", jsText(base.halfLatitude)},
                                        {"data-half-lon", jsText(base.halfLongitude)}},
                                       body)));
}

// A browser sends a check box's value only when it is checked, so the route reads "1" as on and a
// missing `coche` as off. `name` goes into the URL unencoded and must be one of the names that
// `/carte/cocher` compares with; another one would change nothing.
Html checkControl(std::string_view name, bool on, std::string_view label)
{
    Attrs attrs;
    attrs.add("type", "checkbox").add("name", "coche").add("value", "1").add("id", "carte-" + std::string(name));
    attrs.add("hx-post", "/carte/cocher?nom=" + std::string(name)).add("hx-trigger", "change").add("hx-swap", "none");
    attrs.flag("checked", on);
    return el("label", {{"class", "check"}}, voidEl("input", attrs) + Html(label));
}

// The input has no htmx attributes: its target is given in `data-carte-fichier` for the page
// script, which sends the file. The hidden status element beside it is where progress can be
// shown.
Html fileControl(std::string_view label, std::string_view url, std::string_view accept, std::string_view id)
{
    return el("label", {{"class", "btn btn-ghost carte-fichier"}},
              Html(label) + voidEl("input", {{"type", "file"},
                                             {"id", id},
                                             {"class", "visually-hidden"},
                                             {"accept", accept},
                                             {"data-carte-fichier", url}})) +
           el("span", {{"class", "carte-progression"}, {"role", "status"}, {"hidden", ""}}, "");
}

// Builds the answer list of the locality search, either as part of the screen or, with `oob`, as a
// fragment that htmx swaps in by its id. Both forms carry the same id, so the fragment finds the
// one drawn before.
Html localityResults(MapSession& map, bool oob)
{
    Html items;
    // Both sides go through `lowerFr`, so the match ignores case and finds the text anywhere in
    // the name, not just at its start.
    std::string needle = lowerFr(map.search);
    // A blank search gives an empty list; without this test an empty needle would match each place
    // and list the first 30.
    bool blankSearch = map.search.find_first_not_of(" \t\n\r") == std::string::npos;
    if (!blankSearch) {
        const MapLabels& labels = labelsOf(map);
        std::size_t shown = 0;
        // Stops at the thirtieth match, in the order of the packs; there is no ranking by
        // closeness of the match.
        for (std::size_t i = 0; i < labels.places.size() && shown < MAX_LOCALITY_RESULTS; ++i) {
            const NamedPlace& place = labels.places[i];
            if (lowerFr(place.name).find(needle) == std::string::npos)
                continue;
            ++shown;
            // `i` is the place's index in the full list, not its rank among the results. The name
            // is sent with it so that `/carte/localite` can notice an index that has come to mean
            // another place.
            items += el("button",
                        {{"type", "button"},
                         {"class", "btn btn-ghost btn-small"},
                         {"hx-post", "/carte/localite?i=" + std::to_string(i) + "&nom=" + urlEncode(place.name)},
                         {"hx-swap", "none"}},
                        place.name + " · " + place.kind);
        }
        if (shown == 0)
            items = el("p", {{"class", "muted"}}, "Aucune localité correspondante dans le fond importé.");
    }
    if (oob)
        return el("div", {{"id", "carte-localites"}, {"class", "carte-localites"}, {"hx-swap-oob", "true"}}, items);
    return el("div", {{"id", "carte-localites"}, {"class", "carte-localites"}}, items);
}

// Draws the whole screen from one reading of the pastures and contours, so the cards, the map and
// the table agree with each other.
Html mapScreen(AppState& state, MapSession& map)
{
    // Has to stay in scope to the end of the function: the `pastures` pointers used down to the
    // last table row lead into it.
    Rows keep;
    std::vector<const json::object*> pastures = pasturesOf(state, keep);
    std::vector<Contour> contours = contoursOf(state);
    std::size_t located = 0;
    double surface = 0;
    for (const json::object* pasture : pastures)
        if (pastureGps(*pasture)) {
            ++located;
            double area = jsNumberField(*pasture, "superficie");
            // One area that is not a number would turn the whole sum into NaN, so such a pasture
            // counts as located but adds nothing to the surface.
            if (std::isfinite(area))
                surface += area;
        }
    Html header =
        ui::pageHeader("GESTION PASTORALE · HORS LIGNE", "Carte SIG",
                       "Visualisation des pâturages, enclos et points d’eau géolocalisés, sans connexion Internet.",
                       ui::actionButton("↻ Actualiser les pâturages", "post", "/carte/actualiser", "ghost"));
    Html cards = ui::cardRow(
        ui::card("Pâturages & enclos", std::to_string(pastures.size()), "dans le registre") +
        ui::card("Géolocalisées", std::to_string(located), "positions GPS valides") +
        ui::card("Sans GPS", std::to_string(pastures.size() - located), "à compléter dans Pâturages") +
        ui::card("Superficie géolocalisée", formatNumberFr(surface) + " ha", "superficie déclarée, non mesurée"));

    Attrs baseButton, pastureButton;
    baseButton.add("type", "button")
        .add("class", "btn btn-ghost")
        .add("hx-post", "/carte/mode?mode=fond")
        .add("hx-swap", "none");
    baseButton.flag("disabled", !map.packs.bounds);
    pastureButton.add("type", "button")
        .add("class", "btn btn-ghost")
        .add("hx-post", "/carte/mode?mode=paturages")
        .add("hx-swap", "none");
    // Without a located pasture there would be nothing to frame in that mode.
    pastureButton.flag("disabled", located == 0);
    Html viewButtons = el("div", {{"class", "carte-actions"}},
                          el("button", baseButton, Html("Voir tout le Niger")) +
                              el("button", pastureButton, Html("Voir les pâturages")) +
                              ui::actionButton("Recentrer et réinitialiser", "post", "/carte/recentrer", "ghost"));

    // The reference stays good to the end of the function, since nothing below resets the cache;
    // the later calls to `localityResults` and `labelsOf` reuse the same object.
    const MapLabels& labels = labelsOf(map);
    Attrs searchAttrs;
    searchAttrs.add("type", "search").add("id", "carte-recherche").add("name", "recherche").add("value", map.search);
    searchAttrs.add("aria-label", "Rechercher un village ou une localité").add("placeholder", "Nom du village...");
    // The request waits for a pause of 200 ms in typing and is skipped when the value has not
    // changed. The "search" event is there for browsers that fire it when the field is cleared or
    // Enter is pressed.
    searchAttrs.add("hx-post", "/carte/recherche")
        .add("hx-trigger", "input changed delay:200ms, search")
        .add("hx-swap", "none");
    Html localities =
        el("div", {{"class", "carte-recherche"}},
           el("label", {{"class", "field"}},
              el("span", {{"class", "field-label"}}, "Rechercher une localité") + voidEl("input", searchAttrs)) +
               checkControl("noms", map.checks.names, "Afficher les noms sur la carte") +
               el("span", {{"class", "muted"}},
                  std::to_string(labels.places.size()) + " localités nommées dans le fond importé") +
               localityResults(map, false));

    Html centreButtons, contourLines;
    for (const Contour& contour : contours) {
        centreButtons += ui::actionButton("Centrer " + contour.code, "post",
                                          "/carte/contours/centrer?code=" + urlEncode(contour.code), "ghost btn-small");
        // The area is computed from the ring at each drawing and not stored, so it follows the
        // contour. It stays apart from `superficie`, the declared figure used in the cards and the
        // table.
        contourLines += el("li", {},
                           Html(contour.name + " · " + contour.code + " · superficie calculée du polygone : " +
                                formatNumberFr(polygonAreaHa(contour.ring), 4) + " ha (indicative). ") +
                               el("button",
                                  {{"type", "button"},
                                   {"class", "btn btn-ghost btn-small"},
                                   {"hx-post", "/carte/contours/retirer?code=" + urlEncode(contour.code)},
                                   {"hx-confirm", "Retirer le contour GPS de " + contour.code +
                                                      " ? Le registre Pâturages ne sera pas modifié."},
                                   {"hx-swap", "none"}},
                                  "Retirer ce contour"));
    }
    Html contourBox =
        el("div", {{"class", "carte-boite"}, {"id", "carte-contours"}},
           el("h4", {}, "Contours GPS des pâturages") +
               fileControl("Importer un contour de pâturage (GeoJSON)", "/carte/contours/importer",
                           ".geojson,.json,application/geo+json", "carte-import-contour") +
               checkControl("contours", map.checks.contours, "Afficher les contours") +
               el("div", {{"class", "carte-actions"}}, centreButtons) +
               el("ul", {{"class", "carte-liste"}}, contourLines) +
               (map.contourError.empty() ? Html()
                                         : el("p", {{"class", "carte-erreur"}, {"role", "alert"}}, map.contourError)) +
               el("p", {{"class", "muted"}},
                  "Un fichier GeoJSON par pâturage, avec un seul polygone et la propriété « code » (ex. PAT-0001). "
                  "Mesure indicative non cadastrale ; superficie du registre non modifiée."));

    // The active pack gets no check box, because it is drawn already and `visiblePacks` would skip
    // it as an overlay.
    Html overlayChecks;
    for (const auto& listed : map.packs.packs) {
        if (listed.id == map.packs.activeId)
            continue;
        // On when the pack is among the loaded overlays, which makes the box show the session's
        // state after a redraw and not merely what was clicked.
        bool on = false;
        for (const auto& overlay : map.packs.overlays)
            on = on || overlay.first == listed.id;
        Attrs attrs;
        attrs.add("type", "checkbox").add("name", "coche").add("value", "1");
        attrs.add("hx-post", "/carte/packs/superposer?id=" + urlEncode(listed.id))
            .add("hx-trigger", "change")
            .add("hx-swap", "none");
        attrs.flag("checked", on);
        overlayChecks += el("label", {{"class", "check"}}, voidEl("input", attrs) + Html(listed.name));
    }
    // Counted from what is really drawn: with an active pack and two overlays the list has 3
    // entries, so 3 − 1 = 2. An overlay equal to the active pack is already left out of the list.
    std::size_t overlaysShown = visiblePacks(map).size() - (map.packs.active ? 1 : 0);
    Html packBox =
        el("div", {{"class", "carte-boite"}, {"id", "carte-couches"}},
           el("h4", {}, "Régions et départements") +
               el("p", {{"class", "muted"}},
                  "Cochez un pack pour le superposer au pack actif, sans supprimer ni remplacer les données "
                  "enregistrées.") +
               el("div", {{"class", "carte-coches"}}, overlayChecks) +
               el("div", {{"class", "carte-coches"}},
                  checkControl("regions", map.checks.regions, "Régions et limites") +
                      checkControl("noms-regions", map.checks.regionNames, "Noms des régions") +
                      checkControl("adm2", map.checks.departments, "Départements (ADM2)") +
                      checkControl("noms-departements", map.checks.departmentNames, "Noms des départements (zoom)") +
                      checkControl("routes", map.checks.roads, "Routes") +
                      checkControl("villages", map.checks.villages, "Villages") +
                      checkControl("paturages", map.checks.pastures, "Pâturages")) +
               el("p", {{"class", "muted"}},
                  std::to_string(overlaysShown) + " pack(s) superposé(s) · " + std::to_string(labels.regions) +
                      " région(s) · " + std::to_string(labels.departments) +
                      " département(s) dans les packs visibles. Les limites sont indicatives, non cadastrales."));

    Html packControls = fileControl("Ajouter un pack GeoJSON local", "/carte/packs/importer",
                                    ".geojson,.json,application/geo+json,application/json", "carte-import-pack");
    if (!map.packs.packs.empty()) {
        std::vector<ui::Option> options;
        // The suffix is added only to the label shown; the option's value stays the plain id that
        // `/carte/packs/choisir` receives.
        for (const auto& listed : map.packs.packs)
            options.push_back(
                {listed.id, listed.id == PRINCIPAL_PACK ? listed.name + " (historique protégé)" : listed.name});
        Html choices;
        bool activeListed = false;
        for (const auto& option : options) {
            Attrs attrs;
            attrs.add("value", option.value).flag("selected", option.value == map.packs.activeId);
            activeListed = activeListed || option.value == map.packs.activeId;
            choices += el("option", attrs, Html(option.label));
        }
        // When the active id is not in the list, no option is marked and a browser would show the
        // first pack as if it were chosen. The empty selected option in front prevents this.
        if (!activeListed)
            choices = el("option", {{"value", ""}, {"selected", ""}}, "") + choices;
        packControls += el("label", {{"class", "field"}},
                           el("span", {{"class", "field-label"}}, "Pack actif") +
                               el("select",
                                  {{"name", "pack"},
                                   {"aria-label", "Choisir un pack cartographique"},
                                   {"hx-post", "/carte/packs/choisir"},
                                   {"hx-trigger", "change"},
                                   {"hx-swap", "none"}},
                                  choices));
    }
    // A pack without `features`, or with one that is not a list, counts as 0 objects and does not
    // break the screen.
    const json::value* activeFeatures = map.packs.active ? map.packs.active->if_contains("features") : nullptr;
    std::size_t featureCount = activeFeatures && activeFeatures->is_array() ? activeFeatures->as_array().size() : 0;
    // The protected main pack gets no removal button, and neither does a pack without objects.
    if (featureCount > 0 && map.packs.activeId != PRINCIPAL_PACK)
        packControls +=
            el("button",
               {{"type", "button"},
                {"class", "btn btn-ghost"},
                {"hx-post", "/carte/packs/retirer"},
                {"hx-confirm", "Retirer uniquement ce pack cartographique ? Les pâturages et leurs contours "
                               "ne seront pas supprimés."},
                {"hx-swap", "none"}},
               "Retirer ce pack");
    packControls += el("span", {{"class", "muted"}, {"id", "carte-pack-etat"}},
                       map.packs.active ? std::to_string(featureCount) + " objets cartographiques chargés · " +
                                              std::string(textField(*map.packs.active, "name"))
                                        : std::string("Aucun fond cartographique installé"));

    // A focused contour or a chosen locality takes the view away from the whole base map, so the
    // text names the base map only when neither is set, the mode asks for it and the packs have
    // bounds.
    bool baseShown = map.baseMapMode && map.packs.combinedBounds && map.focusedContour.empty() && !map.locality;
    Html below =
        el("div", {{"class", "carte-sous"}}, packControls) +
        el("p", {{"id", "carte-vue-active"}},
           std::string("Vue active : ") + (baseShown ? "fond du Niger" : "pâturages") +
               ". Les coordonnées GPS sont affichées selon leur position déclarée ; les points hors cadre ne sont pas "
               "déplacés artificiellement.") +
        (map.packs.error.empty() ? Html() : el("p", {{"class", "carte-erreur"}, {"role", "alert"}}, map.packs.error)) +
        el("p", {{"class", "muted"}},
           "Les données du fond proviennent uniquement du fichier GeoJSON importé. Distances, surfaces et limites "
           "foncières non certifiées. Un point représente les coordonnées déclarées, pas le périmètre du pâturage. "
           "Les points d’eau sont affichés en bleu.");
    if (map.locality)
        below += el("div", {{"class", "carte-detail"}},
                    el("strong", {}, "Localité : " + map.locality->name) +
                        el("p", {},
                           "GPS : " + fixed(map.locality->position.latitude, 6) + ", " +
                               fixed(map.locality->position.longitude, 6)) +
                        ui::actionButton("Retour à la vue générale", "post", "/carte/localite/retour", "ghost"));
    for (const json::object* pasture : pastures) {
        // The selection is kept by id, so a selected pasture whose position has since become
        // unusable shows no panel; the id itself stays in the session.
        if (textField(*pasture, "id") != map.selected || !pastureGps(*pasture))
            continue;
        auto gps = pastureGps(*pasture);
        std::string line;
        if (!textField(*pasture, "type").empty())
            line += textOf(*pasture, "type") + " · ";
        // A dash alone would read badly inside the sentence, so it is replaced by a full phrase.
        std::string place = locationText(*pasture);
        line += textOf(*pasture, "superficie") + " ha · " + textOf(*pasture, "statut") + " · " +
                (place == "—" ? std::string("Localisation non précisée") : place);
        below += el("div", {{"class", "carte-detail"}, {"id", "carte-selection"}},
                    el("strong", {}, textOf(*pasture, "code") + " · " + textOf(*pasture, "nom")) + el("p", {}, line) +
                        el("p", {}, "GPS : " + jsNumberText(gps->latitude) + ", " + jsNumberText(gps->longitude)));
    }

    Html mapPanel = ui::section(
        "CARTE", "Carte géographique hors ligne",
        el("p", {{"class", "muted"}},
           "Fond GeoJSON local facultatif (routes, localités, limites) · aucun accès Internet.") +
            viewButtons + localities + el("div", {{"class", "carte-boites"}}, contourBox + packBox) +
            el("p", {{"class", "muted carte-aide"}},
               "Navigation : cliquer-glisser pour déplacer · molette à sensibilité réduite · boutons +, − et "
               "recentrage dans la carte · double-clic pour agrandir.") +
            mapSvg(state, map, pastures, contours, located > 0) + below);

    Html rows;
    // Lists pastures without a position too, with a note in place of the button, so the user sees
    // which ones are still to be completed.
    for (const json::object* pasture : pastures) {
        auto gps = pastureGps(*pasture);
        rows += el("tr", {},
                   el("td", {}, el("strong", {}, textOf(*pasture, "code"))) + el("td", {}, textOf(*pasture, "nom")) +
                       el("td", {}, textOf(*pasture, "superficie") + " ha") +
                       el("td", {}, gps ? jsNumberText(gps->latitude) : std::string("—")) +
                       el("td", {}, gps ? jsNumberText(gps->longitude) : std::string("—")) +
                       el("td", {},
                          gps ? ui::actionButton("Voir le point", "post",
                                                 "/carte/selectionner?id=" + urlEncode(textField(*pasture, "id")),
                                                 "ghost btn-small")
                              : Html("À renseigner dans Pâturages")));
    }
    Html table = pastures.empty()
                     ? el("p", {{"class", "muted"}}, "Aucun pâturage enregistré.")
                     : ui::table({"Code", "Pâturage", "Superficie", "Latitude", "Longitude", "État GPS"}, rows);
    return el("div", {{"id", "carte-ecran"}},
              header + cards + mapPanel + ui::section("REGISTRE", "Pâturages et coordonnées", table));
}

// ---- Routes ------------------------------------------------------------------------------------------------

Response redraw(AppState& state)
{
    // The common ending of the routes that change what is shown. `/carte/recherche` and
    // `/carte/vue` do without it and send only their own fragments.
    return Reply(state).screen().done();
}

// Drops the locality, the contour focus and, because they refer to the base view of that focus,
// the zoom and pan. Call it before setting a new focus, since it would erase one set earlier. The
// mode is not touched: callers that need a given mode set it themselves.
void focusNothing(MapSession& map)
{
    map.locality.reset();
    map.focusedContour.clear();
    resetView(map);
}

// Text that `jsNumber` turns into NaN or an infinity gives the fallback, so the session's zoom and
// pan stay finite and the projection does not fill the SVG with invalid numbers.
double numberParam(const Request& request, std::string_view name, double fallback)
{
    double value = jsNumber(request.param(name));
    return std::isfinite(value) ? value : fallback;
}

} // namespace

void registerMapScreens(Router& router)
{
    // One state for the router, not one per browser window: each handler captures the same pointer
    // by value, which also keeps the session alive as long as a handler exists.
    Session session = std::make_shared<MapSession>();
    router.screen(MODULE, [session](AppState& state) { return mapScreen(state, *session); });
    // Opening the module reads the packs afresh and starts from the base map.
    router.onReload.push_back([session](AppState& state) {
        // A reload while another module is current leaves the session as it is.
        if (state.currentModule == MODULE)
            openMap(state, *session);
    });
    // Needs no explicit refresh, since the drawing reads the register again anyway. It clears the
    // selection and the zoom but keeps the focus, the mode and the cached labels.
    router.post("/carte/actualiser", [session](AppState& state, const Request&) {
        session->selected.clear();
        resetView(*session);
        return redraw(state);
    });
    router.post("/carte/mode", [session](AppState& state, const Request& request) {
        focusNothing(*session);
        // Only "paturages" leaves the base map; a missing or unknown mode counts as the base map.
        session->baseMapMode = request.param("mode") != "paturages";
        return redraw(state);
    });
    // Keeps the focus, so the map returns to the base view of the focused contour or locality and
    // not to the general view.
    router.post("/carte/recentrer", [session](AppState& state, const Request&) {
        resetView(*session);
        return redraw(state);
    });
    // The view the page settled on: its geometry cut and simplified for it, and its labels thinned for it.
    router.get("/carte/vue", [session](AppState& state, const Request& request) {
        MapSession& map = *session;
        // The view is stored in the session before drawing, because `viewGeometry` reads it from
        // there. A later full redraw, after a check box for example, then starts from where the
        // user had moved the map.
        map.zp.zoom = clampZoom(numberParam(request, "zoom", 1));
        map.zp.panLatitude = numberParam(request, "lat", 0);
        map.zp.panLongitude = numberParam(request, "lon", 0);
        Rows keep;
        auto pastures = pasturesOf(state, keep);
        std::vector<Contour> contours = contoursOf(state);
        View base = baseViewOf(map, pastures, contours);
        // Only the packs' geometry with the contours and the thinned labels are sent. Contour
        // names and markers are left out: they do not depend on the view except for their place,
        // which follows from their `data-gx` and `data-gy`.
        Response response;
        // XSS-safety: labelsSvg escapes every name it writes.
        response.body =
            (el("g", {{"id", "vue-geometrie"}}, viewGeometry(map, contours, base)) +
             el("g", {{"id", "vue-etiquettes"}}, Html::unchecked(labelsSvg(labelsOf(map), base, map.zp, map.checks))))
                .str();
        return response;
    });
    router.post("/carte/recherche", [session](AppState& state, const Request& request) {
        // Kept in the session so that a full redraw shows the same text and results. The answer
        // replaces only the list, which leaves the field the user is typing in untouched.
        session->search = request.param("recherche");
        return Reply(state).oob(localityResults(*session, true)).done();
    });
    router.post("/carte/localite", [session](AppState& state, const Request& request) {
        const MapLabels& labels = labelsOf(*session);
        std::size_t index = 0;
        std::string text = request.param("i");
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
        // The whole text must be a number ("12a" stops before its end and is refused), the index
        // must exist, and the name must still match. If the packs have changed since the list was
        // drawn, the request therefore focuses nothing and the screen is simply redrawn.
        if (error == std::errc() && end == text.data() + text.size() && index < labels.places.size() &&
            labels.places[index].name == request.param("nom")) {
            // Comes first because it clears the locality set on the next line. It does not touch
            // the label cache, so `labels` stays usable.
            focusNothing(*session);
            session->locality = labels.places[index];
            session->baseMapMode = true;
            session->search = labels.places[index].name;
        }
        return redraw(state);
    });
    router.post("/carte/localite/retour", [session](AppState& state, const Request&) {
        focusNothing(*session);
        session->baseMapMode = true;
        return redraw(state);
    });
    router.post("/carte/cocher", [session](AppState& state, const Request& request) {
        MapChecks& checks = session->checks;
        // An unchecked box sends no value, which reads as off.
        bool on = request.param("coche") == "1";
        std::string name = request.param("nom");
        // These names must match the ones `mapScreen` gives to `checkControl`. An unknown name
        // leaves a null target and changes nothing.
        bool* target = name == "noms"                ? &checks.names
                       : name == "contours"          ? &checks.contours
                       : name == "regions"           ? &checks.regions
                       : name == "noms-regions"      ? &checks.regionNames
                       : name == "adm2"              ? &checks.departments
                       : name == "noms-departements" ? &checks.departmentNames
                       : name == "routes"            ? &checks.roads
                       : name == "villages"          ? &checks.villages
                       : name == "paturages"         ? &checks.pastures
                                                     : nullptr;
        if (target)
            *target = on;
        return redraw(state);
    });
    router.post("/carte/selectionner", [session](AppState& state, const Request& request) {
        // Stored without a look at the register; an id that matches no pasture just highlights
        // nothing.
        session->selected = request.param("id");
        // A selection made while the pastures are already shown without a focus keeps the zoom and
        // pan, so the map does not jump under the pointer. In the other cases the base view
        // changes and the old zoom would no longer fit. The test must come before the mode is set,
        // or its first condition would always fail.
        if (session->baseMapMode || session->locality || !session->focusedContour.empty())
            focusNothing(*session);
        session->baseMapMode = false;
        return redraw(state);
    });
    router.post("/carte/contours/importer", [session](AppState& state, const Request& request) {
        MapSession& map = *session;
        Rows keep;
        auto pastures = pasturesOf(state, keep);
        // A file over the limit is not sent by the page: its declared size alone gets it refused.
        std::size_t declared = std::strtoull(request.param("taille").c_str(), nullptr, 10);
        // `strtoull` gives 0 for a missing or unreadable size, and `validateContour` then judges
        // the body itself. A declared 100,000 bytes still goes on to the checks; 100,001 is
        // refused here.
        ContourImport result = declared > CONTOUR_MAX_BYTES ? ContourImport{{}, "Fichier trop volumineux."}
                                                            : validateContour(request.body, pastures);
        // A refused file changes only the message: the focus, the zoom and the stored contours
        // stay as they were.
        if (!result.error.empty()) {
            map.contourError = result.error;
            return redraw(state);
        }
        RawRowsView raw = state.registers.raw(StorageKey::contoursSig);
        // Starts from the stored list, including entries that `readContours` cannot read, so an
        // import does not lose them. A contour with the same code is replaced.
        json::array list = contoursAfterImport(raw.array, result.contour);
        MultiKeyWrite op = state.registers.operation();
        op.collection(StorageKey::contoursSig, std::move(list));
        // The session is changed only after the write has succeeded, so the map cannot focus on a
        // contour that was not saved.
        if (!op.commit()) {
            map.contourError = "Import impossible.";
            return redraw(state);
        }
        map.contourError.clear();
        // Switched on so that the contour just imported is visible even if the user had hidden
        // contours.
        map.checks.contours = true;
        // Must precede the next assignment, since it empties `focusedContour`.
        focusNothing(map);
        map.focusedContour = std::string(textField(result.contour, "code"));
        map.baseMapMode = false;
        return redraw(state);
    });
    router.post("/carte/contours/centrer", [session](AppState& state, const Request& request) {
        focusNothing(*session);
        // The code is not checked here; `baseViewOf` compares it with the stored contours when the
        // map is drawn.
        session->focusedContour = request.param("code");
        session->baseMapMode = false;
        return redraw(state);
    });
    router.post("/carte/contours/retirer", [session](AppState& state, const Request& request) {
        MapSession& map = *session;
        std::string code = request.param("code");
        RawRowsView raw = state.registers.raw(StorageKey::contoursSig);
        MultiKeyWrite op = state.registers.operation();
        op.collection(StorageKey::contoursSig, contoursAfterRemoval(raw.array, code));
        // On failure the screen is drawn from the unchanged session together with an alert, and
        // the focus is kept.
        if (!op.commit())
            return Reply(state).screen().alertBox(SAVE_FAILED).done();
        // Removing a contour other than the focused one leaves the user's view where it is.
        if (map.focusedContour == code)
            focusNothing(map);
        return redraw(state);
    });
    router.post("/carte/packs/importer", [session](AppState& state, const Request& request) {
        MapSession& map = *session;
        MapPackStore store = packStore(state);
        std::size_t declared = std::strtoull(request.param("taille").c_str(), nullptr, 10);
        // Answers here only when a size over the limit was declared without a body over the limit.
        // An oversized body goes on to `importMapPack`.
        if (declared > MAP_PACK_MAX_BYTES && request.body.size() <= MAP_PACK_MAX_BYTES) {
            map.packs.error = "Fichier trop volumineux (12 Mo maximum). Utiliser un GeoJSON simplifié.";
            return redraw(state);
        }
        // Remembered so that the test after the import can tell whether another pack has become
        // active.
        std::string before = map.packs.activeId;
        progress::report("Import du fond de carte : lecture et enregistrement…");
        importMapPack(map.packs, store, request.param("nom"), request.body, state.clock);
        // Two cases call for a new view: the active pack has changed, even if an error was
        // reported, or there is no error, which also covers new content under the same id. A
        // failed import that leaves the active pack in place keeps the caches, the focus and the
        // zoom.
        if (map.packs.activeId != before || map.packs.error.empty()) {
            map.labels.reset();
            map.shapes.reset();
            map.shapes.reset();
            focusNothing(map);
            map.baseMapMode = true;
        }
        // Reported before the redraw because that drawing rebuilds the labels and shapes dropped
        // above, which can take a while for a large pack.
        progress::report("Import du fond de carte : préparation de l’affichage…");
        return redraw(state);
    });
    router.post("/carte/packs/choisir", [session](AppState& state, const Request& request) {
        MapSession& map = *session;
        selectMapPack(map.packs, packStore(state), request.param("pack"));
        // Both caches must go before the redraw; otherwise the names and shapes of the previous
        // pack would be drawn with the new pack list.
        map.labels.reset();
        map.shapes.reset();
        // Another pack can have other bounds, so the old zoom and pan would point at an unrelated
        // place.
        focusNothing(map);
        map.baseMapMode = true;
        return redraw(state);
    });
    router.post("/carte/packs/superposer", [session](AppState& state, const Request& request) {
        MapSession& map = *session;
        // Unlike choosing a pack, this keeps the focus, the mode, the zoom and the pan; only the
        // two caches are dropped, because the set of visible packs has changed.
        toggleMapOverlay(map.packs, packStore(state), request.param("id"), request.param("coche") == "1");
        map.labels.reset();
        map.shapes.reset();
        return redraw(state);
    });
    router.post("/carte/packs/retirer", [session](AppState& state, const Request&) {
        MapSession& map = *session;
        MapPackStore store = packStore(state);
        removeActiveMapPack(map.packs, store);
        // The same steps as after choosing a pack, since the pack being drawn has changed here
        // too.
        map.labels.reset();
        map.shapes.reset();
        focusNothing(map);
        map.baseMapMode = true;
        return redraw(state);
    });
}

} // namespace ornaki
