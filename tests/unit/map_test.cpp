// GIS map: contour checks and areas, positions, view and zoom, pack levels, label thinning, and the screen over
// its pack store and the contours register.
#include "core/app_state.hpp"
#include "map/map_packs.hpp"
#include "map/map_rules.hpp"
#include "map/map_view.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ornaki {
namespace {

using namespace land;

// Builds one register entry. Latitude and longitude are stored as JSON text, not numbers, and are
// empty unless given, so a pasture built without them has no usable position; tests that need a
// numeric field overwrite it afterwards.
json::object pasture(std::string id, std::string code, std::string nom, std::string lat = "", std::string lon = "")
{
    return {{"id", id},         {"code", code},      {"nom", nom},      {"type", "Pâturage naturel"},
            {"superficie", 12}, {"statut", "Actif"}, {"latitude", lat}, {"longitude", lon}};
}

// The positions must already be JSON text such as "[2,13]". They are joined with commas inside one
// pair of brackets, so the caller adds the outer brackets that make the ring a polygon's list of
// rings; an empty list gives "[]".
std::string ringText(const std::vector<std::string>& positions)
{
    std::string text = "[";
    for (std::size_t i = 0; i < positions.size(); ++i)
        text += (i ? "," : "") + positions[i];
    return text + "]";
}

// Properties and coordinates are pasted in as raw JSON, which lets a case pass null, text
// positions or an unclosed ring without any help from the JSON library. Only the geometry type is
// quoted here, so it must be a bare word.
std::string contourFile(std::string_view properties, std::string_view coordinates, std::string_view type = "Polygon")
{
    return R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":)" + std::string(properties) +
           R"(,"geometry":{"type":")" + std::string(type) + R"(","coordinates":)" + std::string(coordinates) + "}}]}";
}

// Coordinates of a polygon with one ring: five positions, longitude first, the last repeating the
// first. It passes all the shape checks, so a case using it can fail on its properties alone.
const std::string SQUARE = "[[[2,13],[2.01,13],[2.01,13.01],[2,13.01],[2,13]]]";

// Runs one file per refusal through validateContour and compares the exact message, then looks at
// the contour built from accepted files. A file with several faults shows which check comes first:
// the 100,001 spaces are not JSON either, yet the size message is expected.
TEST(MapRules, ContourChecksInOrder)
{
    json::object a = pasture("p1", "PAT-0001", "Bas-fond"), b = pasture("p2", "PAT-0002", "Mare");
    // Pointers to the two locals above, so both objects must stay alive and in place for as long
    // as the list is used.
    std::vector<const json::object*> pastures{&a, &b};
    std::vector<std::string> many;
    // The last step reaches 200 × 0.031 = 6.2 radians, just short of a full turn (about 6.283), so
    // the ring does not overlap itself before it is closed.
    for (int i = 0; i < 201; ++i) // around a circle
        many.push_back("[" + std::to_string(2 + 0.01 * std::cos(i * 0.031)) + "," +
                       std::to_string(13 + 0.01 * std::sin(i * 0.031)) + "]");
    many.push_back(many.front()); // 202 positions, closed
    // The largest ring accepted: 200 distinct positions and the closing one. With the 202-position
    // ring above, it pins the limit at 201, closing position included.
    std::vector<std::string> most(many.begin(), many.begin() + 200);
    most.push_back(most.front()); // 201 positions, closed
    const std::string code = R"({"code":"PAT-0001"})";
    // An empty error means that the file must be accepted; otherwise the message has to match in
    // full, accents and quotation marks included.
    struct Case
    {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"over 100,000 bytes", std::string(100001, ' '), "Fichier trop volumineux."},
        {"not JSON", "{\"type\":", "GeoJSON invalide."},
        {"an array", "[]", "GeoJSON invalide."},
        {"a lone Feature", R"({"type":"Feature","geometry":{"type":"Polygon","coordinates":[]}})",
         "Un seul polygone GeoJSON est attendu."},
        {"two features", R"({"type":"FeatureCollection","features":[{},{}]})", "Un seul polygone GeoJSON est attendu."},
        {"one feature that is not an object", R"({"type":"FeatureCollection","features":[7]})",
         "Le fichier doit contenir un polygone."},
        {"a line", contourFile(code, "[[2,13],[3,14]]", "LineString"), "Le fichier doit contenir un polygone."},
        {"a hole", contourFile(code, "[[[2,13],[3,13],[3,14],[2,13]],[[2,13],[3,13],[3,14],[2,13]]]"),
         "Polygone simple requis."},
        {"three positions", contourFile(code, "[[[2,13],[3,13],[2,13]]]"), "Coordonnées invalides."},
        {"202 positions", contourFile(code, "[" + ringText(many) + "]"), "Coordonnées invalides."},
        {"latitude 91", contourFile(code, "[[[2,13],[3,13],[3,91],[2,13]]]"), "Coordonnées invalides."},
        {"a text position", contourFile(code, R"([[[2,13],[3,13],["3","14"],[2,13]]])"), "Coordonnées invalides."},
        {"huge number", contourFile(code, "[[[2,13],[3,13],[1e400,14],[2,13]]]"), "Coordonnées invalides."},
        {"unclosed ring", contourFile(code, "[[[2,13],[2.01,13],[2.01,13.01],[2,13.01]]]"),
         "Le polygone doit être fermé."},
        {"flat ring", contourFile(code, "[[[2,13],[3,13],[4,13],[2,13]]]"), "Superficie nulle."},
        {"unknown code", contourFile(R"({"code":"PAT-0009"})", SQUARE),
         "La propriété « code » du polygone doit correspondre à un pâturage enregistré (ex. PAT-0001)."},
        {"no properties", contourFile("null", SQUARE),
         "La propriété « code » du polygone doit correspondre à un pâturage enregistré (ex. PAT-0001)."},
        {"square", contourFile(code, SQUARE), ""},
        {"201 positions", contourFile(code, "[" + ringText(most) + "]"), ""},
        {"paturageCode", contourFile(R"({"paturageCode":" PAT-0002 "})", SQUARE), ""},
        {"null code gives way to paturageCode", contourFile(R"({"code":null,"paturageCode":"PAT-0002"})", SQUARE), ""},
        {"an empty code does not", contourFile(R"({"code":"","paturageCode":"PAT-0002"})", SQUARE),
         "La propriété « code » du polygone doit correspondre à un pâturage enregistré (ex. PAT-0001)."},
    };
    for (const Case& c : cases) {
        // The "three positions" ring is closed but encloses nothing, and is expected to fail on
        // its count rather than on its area. The unclosed ring has four positions, enough to get
        // past the count and reach the closing check.
        ContourImport result = validateContour(c.text, pastures);
        EXPECT_EQ(result.error, c.error) << c.name;
    }
    // The pasture's name when the polygon has none; positions cut to their first two numbers.
    ContourImport kept = validateContour(
        contourFile(R"({"paturageCode":"PAT-0002"})", "[[[2,13,400],[2.01,13,1],[2.01,13.01],[2,13.01],[2,13,400]]]"),
        pastures);
    // Stops the test here if the file was refused, since the contour compared next would then mean
    // nothing.
    ASSERT_EQ(kept.error, "");
    // Comparing the whole text also fixes the order of the keys. The heights 400 and 1 must be
    // gone from the ring. The last raw string uses the delimiter x because its content holds a
    // closing parenthesis followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(toJsonText(kept.contour),
              R"({"code":"PAT-0002","name":"Mare","ring":[[2,13],[2.01,13],[2.01,13.01],[2,13.01],[2,13]],)"
              R"x("source":"GeoJSON importé (KML Google Earth converti, relevé GPS…)"})x");
    // `code` wins over `paturageCode`; a markup name is kept as text.
    ContourImport named = validateContour(
        contourFile(R"({"code":"PAT-0001","paturageCode":"PAT-0002","name":"<b>Zone</b>"})", SQUARE), pastures);
    EXPECT_EQ(textField(named.contour, "code"), "PAT-0001");
    EXPECT_EQ(textField(named.contour, "name"), "<b>Zone</b>");
}

TEST(MapView, AdministrativeLabelsAreDrawnOverNamedPlaces)
{
    MapLabels labels;
    // A GeoPoint is latitude first, unlike the GeoJSON positions and Ring, which are longitude
    // first. The village and the region share the same point, so the order of drawing decides
    // which name stays readable.
    labels.places.push_back({"Kollo", "village", {13.3, 2.3}});
    labels.admin.push_back({"Tillabéri", 1, {13.3, 2.3}});
    labels.admin.push_back({"Kollo (département)", 2, {13.4, 2.4}});
    View base{13.3, 2.3, 0.5, 0.5};
    // Zoom 3 is the lowest at which department names appear, so the level-2 label can be expected
    // here. Its point lies 0.1° from the centre, inside the effective half-range of 0.5 / 3, about
    // 0.167°.
    std::string svg = labelsSvg(labels, base, ZoomPan{3, 0, 0}, MapChecks{});
    // These presence checks have to come before the comparisons: find returns npos, the largest
    // value, for a missing text, and "less than" would then hold for a label that was never drawn.
    ASSERT_NE(svg.find("carte-lieu"), std::string::npos);
    ASSERT_NE(svg.find("Tillabéri"), std::string::npos);
    ASSERT_NE(svg.find("Kollo (département)"), std::string::npos);
    EXPECT_LT(svg.find("carte-lieu"), svg.find("carte-admin")) << "later in the markup is on top";
    EXPECT_LT(svg.find("Tillabéri"), svg.find("Kollo (département)")) << "regions, then departments";
}

TEST(MapRules, AreaAndPositions)
{
    // A square of 0.01° at the equator: (0.01 × π/180 × R)² m².
    double side = 0.01 * M_PI / 180 * 6378137;
    // This ring runs counter-clockwise and the one further down clockwise; both are expected to
    // give a positive area.
    EXPECT_NEAR(polygonAreaHa({{0, 0}, {0.01, 0}, {0.01, 0.01}, {0, 0.01}, {0, 0}}), side * side / 10000, 1e-6);
    // Around 13°N the east-west side shrinks by the cosine of the mean latitude (closing position included);
    // the direction of the ring does not matter.
    Ring north{{2, 13}, {2, 13.01}, {2.01, 13.01}, {2.01, 13}, {2, 13}};
    // Counting the closing position pulls the mean to 13.004 instead of the 13.005 of the four
    // corners, a difference the tolerance of 1e-6 ha is meant to notice.
    double meanLatitude = (13 + 13.01 + 13.01 + 13 + 13) / 5;
    EXPECT_NEAR(polygonAreaHa(north), side * side * std::cos(meanLatitude * M_PI / 180) / 10000, 1e-6);
    // An empty ring has an area of zero, so callers need no check of their own before asking for
    // it.
    EXPECT_EQ(polygonAreaHa({}), 0);

    // Spaces around a number are accepted and the limits themselves count as valid (-90 and 180),
    // while a decimal comma, a blank, a value out of range or an infinity leaves the pasture
    // without a position. Hexadecimal text is read as a number: "0x10" is latitude 16.
    struct Case
    {
        const char *latitude, *longitude;
        bool located;
    } cases[] = {{"13.5", "2.1", true},    {" 13.5 ", "2.1", true}, {"13,5", "2.1", false}, {"", "2.1", false},
                 {"  ", "2.1", false},     {"91", "2", false},      {"13", "-181", false},  {"-90", "180", true},
                 {"Infinity", "2", false}, {"0x10", "2", true}};
    for (const Case& c : cases)
        EXPECT_EQ(pastureGps(pasture("p", "PAT-0001", "x", c.latitude, c.longitude)).has_value(), c.located)
            << c.latitude << " " << c.longitude;
    // Starts from empty texts and replaces them with JSON numbers. The same values given as text,
    // "13.5" and "2.1", are accepted above, so the refusal here comes from the type alone.
    json::object numbers = pasture("p", "PAT-0001", "x");
    numbers["latitude"] = 13.5; // not a text
    numbers["longitude"] = 2.1;
    EXPECT_FALSE(pastureGps(numbers));
}

TEST(MapRules, ContourListReplacesAndKeepsWhatItCannotRead)
{
    // Two entries can be read as contours; the other two, a bare text and an object whose code is
    // a number, cannot. Reading skips them, while importing and removing must carry them over
    // unchanged so that no stored data is lost.
    json::array stored = {json::object{{"code", "PAT-0001"}, {"name", "a"}, {"ring", json::array{}}}, "illisible",
                          json::object{{"code", "PAT-0002"}, {"name", "b"}, {"ring", json::array{json::array{2, 13}}}},
                          json::object{{"code", 7}, {"ring", json::array{}}}};
    std::vector<Contour> read = readContours(&stored);
    ASSERT_EQ(read.size(), 2u);
    // The ring is read longitude first: 2 is the longitude and 13 the latitude.
    EXPECT_EQ(read[1].ring, (Ring{{2, 13}}));
    json::object fresh{{"code", "PAT-0001"}, {"name", "c"}, {"ring", json::array{}}};
    // The entry with the same code is taken out and the new one goes to the end, so the list keeps
    // one contour per imported code and the order of the others does not change.
    json::array after = contoursAfterImport(&stored, fresh);
    EXPECT_EQ(toJsonText(after), R"(["illisible",{"code":"PAT-0002","name":"b","ring":[[2,13]]},{"code":7,"ring":[]},)"
                                 R"({"code":"PAT-0001","name":"c","ring":[]}])");
    // Works on the result of the import, not on the first list. An entry leaves when its code is
    // the given text; the bare text and the entry with code 7 do not match and stay.
    EXPECT_EQ(toJsonText(contoursAfterRemoval(&after, "PAT-0002")),
              R"(["illisible",{"code":7,"ring":[]},{"code":"PAT-0001","name":"c","ring":[]}])");
    // A null list stands for a register that does not exist yet, and is treated as empty.
    EXPECT_EQ(contoursAfterImport(nullptr, fresh).size(), 1u);
}

// One input is filled in step by step and earlier fields stay set, so each new expectation also
// shows which source wins: with the base-map mode off, a contour comes before a locality, and a
// locality before the box of the pastures.
TEST(MapRules, BaseViewsInOrder)
{
    BaseViewInput input;
    View none = baseView(input);
    EXPECT_EQ(none.centreLatitude, 0);
    EXPECT_EQ(none.halfLatitude, 0.1);
    // A single pasture has no extent, so the view takes the same fixed half-range of 0.1° as when
    // there is nothing to show.
    input.pastures = {{13, 2}};
    EXPECT_EQ(baseView(input).halfLongitude, 0.1);
    // The latitudes span 1° and give a half-range of 1.25. The longitudes span 0.002°, which the
    // same factor would turn into 0.0025, so the minimum of 0.02 applies.
    input.pastures = {{13, 2}, {14, 2.002}};
    View two = baseView(input);
    EXPECT_DOUBLE_EQ(two.centreLatitude, 13.5);
    EXPECT_DOUBLE_EQ(two.halfLatitude, 1.25);
    EXPECT_DOUBLE_EQ(two.halfLongitude, 0.02); // the floor
    // Base-map mode with packs: their box, widened and made uniform.
    input.packBounds = Bounds{0, 11, 16, 24};
    View niger = baseView(input);
    EXPECT_DOUBLE_EQ(niger.centreLongitude, 8);
    EXPECT_DOUBLE_EQ(niger.centreLatitude, 17.5);
    // The drawing reaches 360 units to each side of its centre and 165 up and down, so equal
    // ratios mean one scale on both axes. Widened, the box needs 8.96 / 360 = 0.0249 across and
    // 7.28 / 165 = 0.0441 down; the larger one is used for both.
    EXPECT_DOUBLE_EQ(niger.halfLongitude / 360, niger.halfLatitude / 165);
    EXPECT_DOUBLE_EQ(niger.halfLatitude, 6.5 * 1.12); // latitude decides here
    // The pack bounds remain in the input but no longer count, and the view returns to the middle
    // of the two pastures.
    input.baseMapMode = false;
    EXPECT_DOUBLE_EQ(baseView(input).centreLatitude, 13.5);
    input.locality = GeoPoint{14, 3};
    EXPECT_EQ(baseView(input).halfLatitude, 0.075);
    // The ring spans 0.01° of longitude and 0.02° of latitude. The larger span times 1.8 gives the
    // radius of 0.036, and the centre is the middle of the box around the ring.
    input.contour = contourFocus({{2, 13}, {2.01, 13}, {2.01, 13.02}, {2, 13}});
    View contour = baseView(input);
    EXPECT_DOUBLE_EQ(contour.centreLongitude, 2.005);
    EXPECT_NEAR(contour.halfLatitude, 0.02 * 1.8, 1e-12);
    // A ring reduced to one point would give a radius of zero, and projecting divides by the
    // half-range; a minimum span of 0.001° keeps the radius above zero.
    EXPECT_EQ(contourFocus({{2, 13}, {2, 13}}).radius, 0.001 * 1.8);
    // The centre of a view always lands at (450, 215) in the drawing, the origin used by the
    // pointer computations of the next test.
    Xy centre = project(contour, 2.005, contour.centreLatitude);
    EXPECT_DOUBLE_EQ(centre.x, 450);
    EXPECT_DOUBLE_EQ(centre.y, 215);
}

TEST(MapRules, ZoomWheelAndDrag)
{
    // The order is centre latitude, centre longitude, half latitude, half longitude.
    View base{13, 2, 1, 2};
    ZoomPan zp;
    // More steps than are needed to reach the limit, so the loop also checks that the zoom stops
    // exactly at 64 and does not overshoot; the second loop does the same for 0.75.
    for (int i = 0; i < 40; ++i)
        zp.zoom = zoomStep(zp.zoom, true);
    EXPECT_EQ(zp.zoom, 64);
    for (int i = 0; i < 60; ++i)
        zp.zoom = zoomStep(zp.zoom, false);
    EXPECT_EQ(zp.zoom, 0.75);
    // The second argument is the browser's wheel mode: 0 for pixels, 1 for lines, 2 for pages.
    // Three lines count 16 each, and the result is held within ±100, as the 250 pixels show.
    EXPECT_EQ(wheelDeltaPixels(3, 1), 48);
    EXPECT_EQ(wheelDeltaPixels(-1, 2), -100);
    EXPECT_EQ(wheelDeltaPixels(250, 0), 100);
    // The point under the pointer stays there.
    ZoomPan before{2, 0.1, -0.3};
    double x = 700, y = 90;
    // Inverts the projection to find the place beneath the pointer. Latitude is subtracted because
    // y grows downwards while latitude grows upwards: y = 90 is 125 / 165 of a half-range north of
    // the centre, and x = 700 is 250 / 360 of one to the east.
    auto under = [&](const ZoomPan& at) {
        View view = effectiveView(base, at);
        return GeoPoint{view.centreLatitude - (y - 215) / 165 * view.halfLatitude,
                        view.centreLongitude + (x - 450) / 360 * view.halfLongitude};
    };
    // A negative delta zooms in. The full step of 100 multiplies the zoom by exp(0.12), about
    // 1.1275, which takes it from 2 to about 2.255; the pan has to change with it to hold the
    // pointed place still.
    ZoomPan after = wheelZoom(base, before, -100, x, y);
    EXPECT_NEAR(after.zoom, 2 * std::exp(0.12), 1e-12);
    EXPECT_NEAR(under(after).latitude, under(before).latitude, 1e-12);
    EXPECT_NEAR(under(after).longitude, under(before).longitude, 1e-12);
    // With the zoom already at its limit the pan must not move either, or the map would slide with
    // each further turn of the wheel.
    ZoomPan atLimit{64, 0.5, 0.5};
    ZoomPan unchanged = wheelZoom(base, atLimit, -100, x, y);
    EXPECT_EQ(unchanged.panLatitude, 0.5);
    EXPECT_EQ(unchanged.zoom, 64);
    // Dragging right by 360 drawing units at zoom 2 moves the centre west by one effective half-range.
    ZoomPan dragged = dragPan(base, {2, 0, 0}, 360, 165);
    // Pans are in degrees: the half-ranges 2 and 1 divided by the zoom of 2 give 1° of longitude
    // and 0.5° of latitude. The signs differ because dragging down brings the north into view.
    EXPECT_DOUBLE_EQ(dragged.panLongitude, -1);
    EXPECT_DOUBLE_EQ(dragged.panLatitude, 0.5);
}

// Every dropped position lies within the tolerance of the run kept, whose ends are the run's.
void expectWithin(const std::vector<Xy>& run, const std::vector<Xy>& kept, double tolerance)
{
    // The run must hold at least one position, since its ends are read below. A failed ASSERT
    // leaves this helper only, not the test that called it.
    ASSERT_GE(kept.size(), std::min<std::size_t>(run.size(), 2));
    EXPECT_EQ(kept.front().x, run.front().x);
    EXPECT_EQ(kept.back().y, run.back().y);
    for (const Xy& p : run) {
        // Starts beyond any real distance, so a kept run with no segment at all fails the
        // comparison instead of passing unnoticed.
        double nearest = 1e300;
        for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
            Xy a = kept[i], b = kept[i + 1];
            // Here length is the squared length of the segment, which is what the projection on
            // the next line divides by.
            double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
            // Position of the nearest point along the segment, held between its two ends. When
            // both ends coincide it is 0, which avoids a division by zero and measures the
            // distance to that single point.
            double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0;
            nearest = std::min(nearest, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
        }
        // The small allowance absorbs rounding in the projection and in hypot, for positions lying
        // right at the tolerance.
        EXPECT_LE(nearest, tolerance + 1e-9);
    }
}

// Even-odd inside test of a closed ring.
bool insideRing(const std::vector<Xy>& ring, Xy p)
{
    bool inside = false;
    // j trails i by one and starts at the last position. Comparing both ends with the same strict
    // test skips horizontal edges, so the slope never divides by zero, and counts a corner shared
    // by two edges once when the ring passes through the ray's height there.
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
            p.x < (ring[j].x - ring[i].x) * (p.y - ring[i].y) / (ring[j].y - ring[i].y) + ring[i].x)
            inside = !inside;
    return inside;
}

TEST(MapRules, SimplifiedRunsStayWithinTheTolerance)
{
    std::vector<Xy> noisyCircle;
    for (int k = 0; k < 300; ++k) {
        // The remainder spreads the radius between 40 and 43.6 in a fixed pattern, so the circle
        // looks noisy but is the same on every run.
        double angle = k * 2 * std::numbers::pi / 300, radius = 40 + (k * 7919 % 13) * 0.3;
        noisyCircle.push_back({100 + radius * std::cos(angle), 100 + radius * std::sin(angle)});
    }
    noisyCircle.push_back(noisyCircle.front());
    // 21 positions alternating between heights 0 and 0.3, starting and ending at 0. The straight
    // line between the ends passes at most 0.3 away from any of them: under the tolerance of 0.5
    // two positions are enough, under 0.1 all must stay.
    std::vector<Xy> zigzag;
    for (int k = 0; k <= 20; ++k)
        zigzag.push_back({k * 1.0, k % 2 ? 0.3 : 0.0});
    struct Case
    {
        const char* what;
        std::vector<Xy> run;
        double tolerance;
        std::size_t kept; // 0: only checked against the tolerance
    };
    // For the square ring, whose ends coincide, the middles of two sides go and the four corners
    // and the closing position stay, which makes 5. A simplification that trusted the line between
    // the two ends would have no direction to measure from there.
    const std::vector<Case> cases{
        {"collinear positions", {{0, 0}, {1, 1}, {2, 2}, {5, 5}}, 0.5, 2},
        {"a zigzag under the tolerance", zigzag, 0.5, 2},
        {"a zigzag over it", zigzag, 0.1, zigzag.size()},
        {"a square ring with positions along its sides",
         {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}, {0, 0}},
         0.5,
         5},
        {"a ring whose spike is kept",
         {{0, 0}, {10, 0}, {10, 10}, {5, 10.2}, {5, 30}, {4.9, 10}, {0, 10}, {0, 0}},
         0.5,
         0},
        {"a noisy circle, coarse", noisyCircle, 2, 0},
        {"a noisy circle, fine", noisyCircle, 0.05, 0},
        {"two positions", {{0, 0}, {3, 4}}, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Xy> kept = simplifyRun(c.run, c.tolerance);
        expectWithin(c.run, kept, c.tolerance);
        if (c.kept) {
            EXPECT_EQ(kept.size(), c.kept);
        }
    }
    // Staying within the tolerance could be met by keeping everything, so this also requires a
    // real reduction: fewer than 100 of the 301 positions.
    EXPECT_LT(simplifyRun(noisyCircle, 2).size(), noisyCircle.size() / 3);
    // The spike, far beyond the tolerance, is kept.
    std::vector<Xy> spike = simplifyRun(cases[4].run, 0.5);
    // The exact comparison works because simplifying selects positions of the run and does not
    // compute new ones.
    EXPECT_TRUE(std::any_of(spike.begin(), spike.end(), [](const Xy& p) { return p.y == 30; }));
}

// Rings and lines follow different rules. A ring has to stay a closed area, so it gets new
// positions on the border of the box; a line keeps its own positions and is split where it stays
// outside.
TEST(MapRules, RingsAndLinesCutToTheBox)
{
    Box box{0, 0, 10, 10};
    struct Case
    {
        const char* what;
        std::vector<Xy> ring;
        bool empty;
    };
    // Only a ring with no area in the box may come back empty. The one around the box has all its
    // corners outside and still has to cover the box entirely.
    const std::vector<Case> cases{
        {"inside", {{2, 2}, {8, 2}, {8, 8}, {2, 2}}, false},
        {"wholly outside", {{20, 20}, {30, 20}, {30, 30}, {20, 20}}, true},
        {"around the box", {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}, {-5, -5}}, false},
        {"across one side", {{5, 5}, {20, 5}, {20, 8}, {5, 8}, {5, 5}}, false},
        // A U whose two arms leave the box through its top: the gap between them stays outside.
        {"a U leaving twice", {{1, 1}, {9, 1}, {9, 20}, {7, 20}, {7, 3}, {3, 3}, {3, 20}, {1, 20}, {1, 1}}, false},
        // A ring with a hole's shape drawn as one run around the box's corner.
        {"over a corner", {{-3, -3}, {4, -3}, {4, 4}, {-3, 4}, {-3, -3}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Xy> cut = clipRing(c.ring, box);
        EXPECT_EQ(cut.empty(), c.empty);
        if (cut.empty())
            continue;
        // The cut ring has to be closed like the one given, with its first position repeated at
        // the end.
        EXPECT_EQ(cut.front().x, cut.back().x);
        EXPECT_EQ(cut.front().y, cut.back().y);
        for (const Xy& p : cut)
            EXPECT_TRUE(p.x >= 0 && p.x <= 10 && p.y >= 0 && p.y <= 10);
        // Every point inside the box is inside the cut ring exactly when it was inside the ring.
        for (double x = 0.25; x < 10; x += 0.5)
            for (double y = 0.25; y < 10; y += 0.5) {
                // Compares 400 points per ring, from 0.25 to 9.75 on each axis, so none falls on
                // the edges that cutting adds along the border of the box. In the U, a point such
                // as (5.25, 6.25) must remain outside.
                EXPECT_EQ(insideRing(cut, {x, y}), insideRing(c.ring, {x, y})) << x << ", " << y;
            }
    }

    // A line in, out and back in: two stretches, each from the position before it enters to the one after it
    // leaves; a line far away leaves nothing.
    std::vector<std::vector<Xy>> stretches =
        clipLine({{-5, 5}, {5, 5}, {15, 5}, {30, 5}, {30, 20}, {12, 8}, {8, 8}, {-20, 8}}, box);
    // The first stretch is (-5,5), (5,5), (15,5) and the second (12,8), (8,8), (-20,8). The
    // segments through (30,5) and (30,20) never meet the box and are dropped.
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_EQ(stretches[0].size(), 3u);
    EXPECT_EQ(stretches[1].size(), 3u);
    // 12 and not 10: the line is not trimmed at the border, its neighbouring position is kept
    // whole, so the stroke leaves the box in its true direction.
    EXPECT_EQ(stretches[1].front().x, 12);
    EXPECT_TRUE(clipLine({{20, 20}, {30, 30}}, box).empty());
}

TEST(MapRules, ViewGeometryIsCutAndSimplifiedForItsZoom)
{
    // Around (13, 2): a dense ring with a fine wobble, a small ring at (14.5, 3.5), a road; far north-east a
    // square and a village.
    std::string dense;
    // 401 positions, the last repeating the first. The radius alternates between 0.2 and 0.202;
    // that wobble is 0.036 units across at zoom 1, too small to see, and about 2.3 units at zoom
    // 64.
    for (int k = 0; k <= 400; ++k) {
        double angle = k * 2 * std::numbers::pi / 400, radius = 0.2 + (k % 2) * 0.002;
        dense += std::string(k ? "," : "") + "[" + std::to_string(2 + radius * std::cos(angle)) + "," +
                 std::to_string(13 + radius * std::sin(angle)) + "]";
    }
    std::string text = R"({"type":"FeatureCollection","features":[
        {"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[)" +
                       dense + R"(]]}},
        {"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[3.5,14.5],[3.52,14.5],[3.52,14.52],[3.5,14.5]]]}},
        {"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[1,13],[3,13],[3,12]]}},
        {"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[20,30],[21,30],[21,31],[20,30]]]}},
        {"type":"Feature","properties":{"name":"Loin","place":"town"},"geometry":{"type":"Point","coordinates":[25,30]}}]})";
    json::object pack = parseJson(text).value.as_object();
    // The entry points to the pack declared above, which therefore has to outlive the list. The
    // shapes are worked out once and then serve all the views below.
    std::vector<VisiblePack> packs{{&pack, 0, false}};
    std::vector<PackShapes> shapes = packShapes(packs);
    View base{13, 2, 20, 20}; // a degree is 18 units across, 8.25 down
    // Counts path commands in the markup: M starts a run, L goes on to a further position. A point
    // is drawn as a start followed by h0, a stroke of no length, so it counts as a path too.
    auto paths = [](const std::string& svg) { return std::count(svg.begin(), svg.end(), 'M'); };
    auto positions = [](const std::string& svg) { return std::count(svg.begin(), svg.end(), 'L'); };

    // Zoom 1: everything but the small ring (under a unit); the dense ring's wobble is gone, its ring closed.
    std::string whole = layersSvg(packs, shapes, base, ZoomPan{}, MapChecks{});
    // The dense ring, the road, the far square and the village. The small ring is 0.02 × 18 = 0.36
    // units wide and is left out. The village at longitude 25 is drawn although the view ends at
    // 22, because the kept box is wider than the view.
    EXPECT_EQ(paths(whole), 4) << whole;
    EXPECT_NE(whole.find("h0"), std::string::npos);
    EXPECT_NE(whole.find("Z\"/>"), std::string::npos);
    // Zoom 64 on the dense ring: its wobble is drawn; the far square and village are out of the kept box.
    std::string fine = layersSvg(packs, shapes, base, ZoomPan{64, 0, 0}, MapChecks{});
    EXPECT_LT(positions(whole) * 10, positions(fine));
    EXPECT_EQ(fine.find("h0"), std::string::npos);
    // Zoom 64 on the small ring: it alone, closed.
    std::string small = layersSvg(packs, shapes, base, ZoomPan{64, 1.5, 1.5}, MapChecks{});
    EXPECT_EQ(paths(small), 1) << small;
    EXPECT_NE(small.find("Z\"/>"), std::string::npos);
    // Zoom 4 panned east a little: the near shapes, the small ring now over a unit; nothing far.
    std::string east = layersSvg(packs, shapes, base, ZoomPan{4, 0, 0.3}, MapChecks{});
    EXPECT_EQ(east.find("fond-points"), std::string::npos);
    // The dense ring, the road and the small ring, which is now 0.36 × 4 = 1.44 units wide and
    // passes the one-unit limit.
    EXPECT_EQ(paths(east), 3) << east;
    // Unticked layers are not drawn.
    MapChecks none;
    none.regions = none.roads = none.villages = false;
    // With nothing to draw the result is empty text, not empty groups.
    EXPECT_EQ(layersSvg(packs, shapes, base, ZoomPan{}, none), "");
}

// The level is read from the file name without regard to case. "adm2" has to stand as a word of
// its own, so a letter or a further digit beside it gives 0. For regions something must stand
// between the 8 and the word: "88regions" passes because its second 8 fills that place, "8regions"
// does not.
TEST(MapRules, PackLevels)
{
    struct Case
    {
        const char* name;
        int level;
    } cases[] = {{"NER_ADM2.geojson", 2},
                 {"ner-adm2", 2},
                 {"adm2", 2},
                 {"Niger ADM2 2020.json", 2},
                 {"NER_ADM1.geojson", 1},
                 {"niger_8_regions.json", 1},
                 {"8 REGIONS", 1},
                 {"8éregions", 1},
                 {"NER_ADM12.geojson", 0},
                 {"roadsADM2.json", 0},
                 {"adm2x", 0},
                 {"routes.geojson", 0},
                 {"88regions", 1},
                 {"8regions", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(packLevel(c.name), c.level) << c.name;
}

TEST(MapRules, NamedPlacesAndAdministrativeLabels)
{
    // Each of the first four features tests one rule for named places: the name is trimmed, a
    // blank name is refused, the place type is required and coordinates must be numbers. The
    // polygon and the line serve the administrative labels.
    ParsedJson pack = parseJson(R"({"name":"NER_ADM2.geojson","features":[
        {"type":"Feature","properties":{"name":" Tillabéri ","place":"town"},"geometry":{"type":"Point","coordinates":[1.45,14.2]}},
        {"type":"Feature","properties":{"name":"  ","place":"town"},"geometry":{"type":"Point","coordinates":[1,14]}},
        {"type":"Feature","properties":{"name":"Sans type"},"geometry":{"type":"Point","coordinates":[1,14]}},
        {"type":"Feature","properties":{"name":"Texte","place":"village"},"geometry":{"type":"Point","coordinates":["1",14]}},
        {"type":"Feature","properties":{"shapeName":"Kollo","name":""},"geometry":{"type":"Polygon","coordinates":[[[2,13],[3,13],[3,14],[2,13]]]}},
        {"type":"Feature","properties":{"name":"Ligne"},"geometry":{"type":"LineString","coordinates":[[2,13],[3,14]]}}]})");
    ASSERT_TRUE(pack.ok);
    std::vector<NamedPlace> places;
    addNamedPlaces(pack.value.as_object(), places);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].name, "Tillabéri");
    EXPECT_EQ(places[0].kind, "town");
    std::vector<AdminLabel> labels;
    // Both functions append to the list they are given. The level comes from the argument, not
    // from the pack's name, which says ADM2 here and still yields nothing for level 0.
    addAdminLabels(pack.value.as_object(), 0, labels);
    EXPECT_TRUE(labels.empty()); // a pack of level 0 has no administrative labels
    addAdminLabels(pack.value.as_object(), 2, labels);
    // The polygon's empty name gives way to shapeName. The named points and the line get no label
    // at this level.
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].name, "Kollo");
    // The middle of the box around the ring, not the average of its positions, whose latitude
    // would be 13.25.
    EXPECT_EQ(labels[0].position, (GeoPoint{13.5, 2.5}));
}

TEST(MapRules, ThinningComparesWithEveryEarlierCandidate)
{
    // B is too close to A and dropped; C is far enough from A but too close to B: dropped as well.
    std::vector<LabelCandidate> chain{
        {{100, 100}, 48, 19}, {{140, 100}, 48, 19}, {{180, 100}, 48, 19}, {{100, 119}, 48, 19}, {{300, 300}, 48, 19}};
    // Labels collide when they are too close on both axes. B is 40 units from A, under 48, and C
    // is 80 from A but 40 from B. The fourth is exactly 19 below A, which is enough. The result
    // holds indexes into the list given, in its order.
    EXPECT_EQ(thinLabels(chain, 90), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_EQ(thinLabels(chain, 1), (std::vector<std::size_t>{0}));

    // Places: spacing from the name's length, candidates within 1.12 half-ranges, 90 at most.
    View view{0, 0, 1, 1};
    // 150 places 72 units apart across and 19.8 down: none too close, the first 90 kept; the one beyond
    // 1.12 half-ranges is no candidate.
    std::vector<NamedPlace> places{{"Loin", "village", {0, 1.13}}};
    for (int i = 0; i < 150; ++i)
        places.push_back({"L" + std::to_string(i), "village", {-0.9 + (i / 10) * 0.12, -0.9 + (i % 10) * 0.2}});
    // "Loin" takes index 0 but is no candidate, so the 90 labels kept are the indexes 1 to 90 and
    // the limit is not used up by places out of reach.
    std::vector<std::size_t> shown = visiblePlaces(places, view);
    ASSERT_EQ(shown.size(), 90u);
    EXPECT_EQ(shown.front(), 1u);
    EXPECT_EQ(shown.back(), 90u);
    // The spacing is the candidate's own: a long name after a place 100 units away is dropped, a short one kept.
    std::vector<NamedPlace> long_{{"A", "town", {0, 0}}, {std::string(30, 'x'), "town", {0, 100.0 / 360}}};
    EXPECT_EQ(visiblePlaces(long_, view).size(), 1u);
    std::vector<NamedPlace> short_{{std::string(30, 'x'), "town", {0, 0}}, {"B", "town", {0, 100.0 / 360}}};
    EXPECT_EQ(visiblePlaces(short_, view).size(), 2u);

    // Departments wait for zoom 3; regions and departments share 85 labels.
    std::vector<AdminLabel> admin;
    for (int i = 0; i < 100; ++i)
        admin.push_back({"R" + std::to_string(i), 1, {-0.95 + (i / 10) * 0.2, -0.95 + (i % 10) * 0.26}});
    for (int i = 0; i < 100; ++i)
        admin.push_back({"D" + std::to_string(i), 2, {-0.9 + (i / 10) * 0.2, -0.9 + (i % 10) * 0.26}});
    View wide{0, 0, 10, 10};
    // Just under the threshold, with a view large enough for all the points, so the zoom alone
    // accounts for the missing departments.
    VisibleAdmin far = visibleAdminLabels(admin, wide, 2.9, true, true);
    EXPECT_TRUE(far.departments.empty());
    VisibleAdmin zoomed = visibleAdminLabels(admin, view, 3, true, true);
    // 200 labels compete for the shared limit, and the regions must not push the departments out
    // altogether.
    EXPECT_LE(zoomed.regions.size() + zoomed.departments.size(), 85u);
    EXPECT_FALSE(zoomed.departments.empty());
    // The two flags are the ticks for regions and for departments, in that order; turning one off
    // leaves its own list empty.
    EXPECT_TRUE(visibleAdminLabels(admin, view, 3, true, false).departments.empty());
    EXPECT_TRUE(visibleAdminLabels(admin, view, 3, false, true).regions.empty());
}

// ---- Screen ---------------------------------------------------------------------------------------------

struct MapScreen : test::AppFixture
{
    MapScreen()
    {
        // The first name carries markup to check that it is escaped on screen, and the second
        // latitude has a decimal comma, which leaves that pasture in the register but without a
        // position on the map.
        json::array pastures{pasture("p1", "PAT-0001", "Bas-fond <i>Tagriss</i>", "13.5", "2.1"),
                             pasture("p2", "PAT-0002", "Mare", "13,5", "2.1"),
                             pasture("p3", "PAT-0003", "Parc", "13.6", "2.2")};
        saveCollection(store(), StorageKey::paturages, std::move(pastures));
        app->handle(get("/demarrage"));
        open();
    }
    Store& store() { return app->state().store; }
    std::string open() { return app->handle(get("/module?id=carte")).body; }
    // Sends the body as it is, the way a chosen file arrives; form fields go through send instead.
    std::string post(const std::string& path, std::string body)
    {
        Request request = get(path);
        request.method = "POST";
        request.body = std::move(body);
        return app->handle(request).body;
    }
    // The register's stored text, compared byte for byte by the tests; an absent key reads as
    // empty text.
    std::string contours() { return store().get(StorageKey::contoursSig).value_or(""); }
    // Opens the pack file anew for each call, so the tests see what has really been written to
    // disk and not what the screen holds in memory.
    std::vector<MapPackStore::Listed> packs() const
    {
        return MapPackStore(dir.path() / std::string(MAP_PACK_FILE)).list();
    }
};

// One point, one line and one polygon, the three kinds the map draws. The city's name carries
// markup, so importing it also checks that names from a file are shown as text.
const std::string PACK = R"({"type":"FeatureCollection","features":[
    {"type":"Feature","properties":{"name":"Niamey <script>x</script>","place":"city"},"geometry":{"type":"Point","coordinates":[2.11,13.51]}},
    {"type":"Feature","properties":{"name":"Route"},"geometry":{"type":"LineString","coordinates":[[2,13],[2.2,13.7]]}},
    {"type":"Feature","properties":{"name":"Zone"},"geometry":{"type":"Polygon","coordinates":[[[2,13],[2.3,13],[2.3,13.8],[2,13]]]}}]})";

TEST(MapScreenTest, CountersTableAndEmptyBaseMap)
{
    MapScreen f;
    std::string screen = f.open();
    EXPECT_NE(screen.find("Carte SIG"), std::string::npos);
    EXPECT_NE(screen.find("Aucun fond cartographique installé"), std::string::npos);
    EXPECT_NE(screen.find("Bas-fond &lt;i&gt;Tagriss&lt;/i&gt;"), std::string::npos);
    EXPECT_EQ(screen.find("<i>Tagriss"), std::string::npos);
    EXPECT_NE(screen.find("Sélectionner Bas-fond &lt;i&gt;"), std::string::npos);
    EXPECT_NE(screen.find("À renseigner dans Pâturages"), std::string::npos); // the decimal comma
    // "Voir tout le Niger" is disabled without any pack position.
    auto niger = screen.find("Voir tout le Niger");
    // Goes back from the label to the start of its button and searches that stretch alone, so a
    // disabled button elsewhere on the screen cannot satisfy the check.
    auto buttonStart = screen.rfind("<button", niger);
    EXPECT_NE(screen.substr(buttonStart, niger - buttonStart).find("disabled"), std::string::npos);
    EXPECT_NE(screen.find("positions GPS valides"), std::string::npos);
}

TEST(MapScreenTest, PackImportSelectionOverlayAndRemoval)
{
    MapScreen f;
    // The name and the announced size travel in the address, the file in the body. The size of 10
    // does not match the body and the import still goes through, so it is an announcement checked
    // against the limit, not a length to compare.
    std::string screen = f.post("/carte/packs/importer?nom=NER_ADM2.geojson&taille=10", PACK);
    EXPECT_NE(screen.find("3 objets cartographiques chargés · NER_ADM2.geojson"), std::string::npos);
    EXPECT_NE(screen.find("Niamey &lt;script&gt;"), std::string::npos); // a named place, as text
    EXPECT_EQ(screen.find("<script>x"), std::string::npos);
    EXPECT_NE(screen.find("1 localités nommées dans le fond importé"), std::string::npos);
    EXPECT_NE(screen.find("Vue active : fond du Niger"), std::string::npos);
    ASSERT_EQ(f.packs().size(), 1u);

    // Refusals leave the stored packs as they were and show their text.
    std::string before = f.packs()[0].id;
    // The oversized case has an empty body: the announced size alone is enough to refuse it. The
    // 5,000 nested brackets are well-formed JSON but too deep to read, and get their own message.
    // 1e999 is beyond the range of a double, so the point has no usable position.
    struct Case
    {
        std::string path, body, error;
    } refusals[] = {
        {"/carte/packs/importer?nom=a.json&taille=5", "[1]", "GeoJSON invalide."},
        {"/carte/packs/importer?nom=a.json&taille=20000000", "", "Fichier trop volumineux (12 Mo maximum)."},
        {"/carte/packs/importer?nom=a.json&taille=5", std::string(5000, '[') + std::string(5000, ']'),
         "Lecture du GeoJSON impossible"},
        {"/carte/packs/importer?nom=a.json&taille=5",
         R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1e999,13]}})",
         "Aucun objet géographique valide dans ce fichier."},
    };
    for (const Case& c : refusals) {
        std::string answer = f.post(c.path, c.body);
        EXPECT_NE(answer.find(c.error), std::string::npos) << c.path << " " << c.body.substr(0, 40);
        ASSERT_EQ(f.packs().size(), 1u);
        // The number alone would not reveal a pack replaced by another, so its identifier is
        // checked as well.
        EXPECT_EQ(f.packs()[0].id, before);
    }

    // A second pack, overlaid on the first, then removed; the first comes back as active.
    screen = f.post("/carte/packs/importer?nom=routes.geojson&taille=10", PACK);
    ASSERT_EQ(f.packs().size(), 2u);
    EXPECT_NE(screen.find("Retirer ce pack"), std::string::npos);
    screen = f.send("POST", "/carte/packs/superposer?id=" + before, {{"coche", "1"}}).body;
    EXPECT_NE(screen.find("1 pack(s) superposé(s)"), std::string::npos);
    // No identifier is sent: removal acts on the active pack, here routes.geojson, and the
    // remaining one takes its place.
    screen = f.send("POST", "/carte/packs/retirer").body;
    ASSERT_EQ(f.packs().size(), 1u);
    EXPECT_NE(screen.find("NER_ADM2.geojson"), std::string::npos);
    // A well-formed identifier that matches no stored pack gets a message and not an empty map.
    screen = f.send("POST", "/carte/packs/choisir", {{"pack", "pack:zzz:000000"}}).body;
    EXPECT_NE(screen.find("Pack introuvable."), std::string::npos);
}

TEST(MapScreenTest, ContourImportReplaceAndRemoval)
{
    MapScreen f;
    std::string square = contourFile(R"({"code":"PAT-0001"})", SQUARE);
    std::string screen = f.post("/carte/contours/importer?taille=10", square);
    EXPECT_NE(screen.find("Bas-fond &lt;i&gt;Tagriss&lt;/i&gt; · PAT-0001 · superficie calculée du polygone : "),
              std::string::npos);
    EXPECT_NE(screen.find("Centrer PAT-0001"), std::string::npos);
    EXPECT_NE(screen.find("PAT-0001 · contour"), std::string::npos);
    // PAT-0003 is imported between the two contours of PAT-0001, so the order in the register
    // shows whether a replacement keeps its old place or goes to the end.
    f.post("/carte/contours/importer?taille=10", contourFile(R"({"code":"PAT-0003"})", SQUARE));
    f.post("/carte/contours/importer?taille=10", contourFile(R"({"code":"PAT-0001","name":"Nouveau"})", SQUARE));
    std::string stored = f.contours();
    EXPECT_LT(stored.find("PAT-0003"), stored.find("Nouveau")); // replaced, and moved to the end
    // The first contour had no name of its own and took the pasture's; that text must have left
    // with it.
    EXPECT_EQ(stored.find("Tagriss"), std::string::npos);

    // Refusals: the message in red, the register unchanged, nothing else written.
    std::string pastures = f.store().get(StorageKey::paturages).value_or("");
    // The first ring is both too short and unclosed, and the position check answers first. The
    // 20,000 braces are under the size limit, so it is the parser that refuses them.
    struct Case
    {
        std::string path, body, error;
    } refusals[] = {
        {"/carte/contours/importer?taille=10", contourFile(R"({"code":"PAT-0001"})", "[[[2,13],[3,13],[3,14]]]"),
         "Coordonnées invalides."},
        {"/carte/contours/importer?taille=200000", "", "Fichier trop volumineux."},
        {"/carte/contours/importer?taille=10", std::string(20000, '{'), "GeoJSON invalide."},
        {"/carte/contours/importer?taille=10", contourFile(R"({"code":"<b>PAT</b>"})", SQUARE),
         "La propriété « code » du polygone"},
    };
    for (const Case& c : refusals) {
        std::string answer = f.post(c.path, c.body);
        EXPECT_NE(answer.find(c.error), std::string::npos) << c.error;
        EXPECT_NE(answer.find("carte-erreur"), std::string::npos);
        // The comparison covers the whole register, so a refusal that merely reordered or rewrote
        // an entry would fail too.
        EXPECT_EQ(f.contours(), stored);
    }
    EXPECT_EQ(f.store().get(StorageKey::paturages).value_or(""), pastures);

    // A refused write keeps the register as it was.
    f.app->state().store.failNthWrite(1);
    std::string answer = f.post("/carte/contours/importer?taille=10", contourFile(R"({"code":"PAT-0002"})", SQUARE));
    EXPECT_NE(answer.find("Import impossible."), std::string::npos);
    EXPECT_EQ(f.contours(), stored);

    // This removal succeeds, which also shows that the failed write has not left the register
    // unusable.
    screen = f.send("POST", "/carte/contours/retirer?code=PAT-0003").body;
    EXPECT_EQ(f.contours().find("PAT-0003"), std::string::npos);
    EXPECT_NE(f.contours().find("Nouveau"), std::string::npos);
    // The question shown before a removal, now for the one contour left on the screen.
    EXPECT_NE(screen.find("Retirer le contour GPS de PAT-0001 ? Le registre Pâturages ne sera pas modifié."),
              std::string::npos);
    EXPECT_EQ(f.store().get(StorageKey::paturages).value_or(""), pastures);
}

TEST(MapScreenTest, ViewLabelsFollowTheZoom)
{
    MapScreen f;
    std::string adm2 = R"({"type":"FeatureCollection","features":[
        {"type":"Feature","properties":{"name":"Kollo"},"geometry":{"type":"Polygon","coordinates":[[[2,13],[2.4,13],[2.4,13.4],[2,13]]]}},
        {"type":"Feature","properties":{"name":"Say"},"geometry":{"type":"Polygon","coordinates":[[[2.5,12.5],[3,12.5],[3,13],[2.5,12.5]]]}}]})";
    std::string screen = f.post("/carte/packs/importer?nom=NER_ADM2.geojson&taille=10", adm2);
    EXPECT_NE(screen.find("2 département(s)"), std::string::npos);
    EXPECT_EQ(screen.find(">Kollo<"), std::string::npos); // names wait for zoom 3
    // The pack covers latitudes 12.5 to 13.4 and longitudes 2 to 3, so its centre is (12.95, 2.5).
    // The pan of 0.25 and -0.3 leads to (13.2, 2.2), the middle of Kollo's box, where its label is
    // placed.
    std::string labels = f.send("GET", "/carte/vue?zoom=3&lat=0.25&lon=-0.3").body;
    EXPECT_NE(labels.find(">Kollo<"), std::string::npos);
    // The settled view's geometry comes with its labels: Kollo's polygon, Say's too (within the kept box).
    EXPECT_NE(labels.find("<g id=\"vue-geometrie\"><g class=\"fond-polygones\""), std::string::npos);
    // One closing command per polygon drawn, so the count shows that both came with the answer.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 'Z'), 2);
    EXPECT_NE(labels.find("data-gx="), std::string::npos);
    // Unticking "Départements (ADM2)" hides the level-2 polygons and their names.
    screen = f.send("POST", "/carte/cocher?nom=adm2").body;
    EXPECT_EQ(screen.find("fond-polygones"), std::string::npos);
    EXPECT_EQ(f.send("GET", "/carte/vue?zoom=3&lat=0.25&lon=-0.3").body.find("Kollo"), std::string::npos);
    // A hostile view is held within the zoom limits.
    screen = f.send("GET", "/carte/vue?zoom=1e308&lat=NaN&lon=abc").body;
    f.send("POST", "/carte/cocher?nom=adm2", {{"coche", "1"}});
    EXPECT_NE(f.open().find("data-zoom=\"1\""), std::string::npos); // reopening starts afresh
}

} // namespace
} // namespace ornaki
