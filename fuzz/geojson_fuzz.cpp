// Fuzz target of the GeoJSON readers: base-map packs and pasture contours. Whatever the file, reading never
// crashes; a pack it accepts holds features each with a valid position, reads back the same when stored,
// and draws as well-formed text in which no name of the file becomes markup; a contour it accepts is a
// closed ring of 4 to 201 positions with an area, which the contour list reads back.
#include "helpers.hpp"
#include "json.hpp"
#include "map/map_packs_rules.hpp"
#include "map/map_rules.hpp"
#include "map/map_view.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using namespace ornaki;
using namespace ornaki::land;

void fail(const char* what)
{
    std::fprintf(stderr, "geojson_fuzz: %s\n", what);
    std::abort();
}

std::size_t countOf(std::string_view text, std::string_view needle)
{
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

void checkPack(std::string_view text)
{
    MapPackValidation result = validateMapPack("fond.geojson", text);
    if (!result.error.empty())
        return;
    const json::array& features = result.pack.at("features").as_array();
    if (features.empty())
        fail("accepted pack without features");
    for (const json::value& feature : features) {
        std::optional<Bounds> bounds;
        if (addGeometryBounds(feature.as_object().at("geometry"), bounds) == 0 || !bounds)
            fail("retained feature without a valid position");
    }
    // Stored and read again: the same features.
    json::object again{{"type", "FeatureCollection"}, {"features", features}};
    MapPackValidation reread = validateMapPack("fond.geojson", toJsonText(again));
    if (!reread.error.empty() || reread.pack.at("features").as_array().size() != features.size())
        fail("stored pack reads back otherwise");
    // Drawn: the markup holds only the drawing's own elements, whatever the names.
    std::vector<VisiblePack> packs{{&result.pack, packLevel("NER_ADM2"), false}, {&result.pack, 1, true}};
    MapChecks checks;
    View base = baseView({std::nullopt, std::nullopt, true, packBounds(result.pack), {}});
    std::string layers = baseLayersSvg(packs, base, checks);
    MapLabels labels = mapLabels(packs);
    std::string named = labelsSvg(labels, base, ZoomPan{3, 0, 0}, checks);
    if (!isValidUtf8(layers) || !isValidUtf8(named))
        fail("drawing is not well-formed UTF-8");
    if (countOf(named, "<") != 2 * (countOf(named, "<g ") + countOf(named, "<text ")) + countOf(named, "<circle "))
        fail("a name became markup");
    if (countOf(layers, "<script") || countOf(named, "<script"))
        fail("script in the drawing");
}

void checkContour(std::string_view text)
{
    json::object pasture{{"id", "p"}, {"code", "PAT-0001"}, {"nom", "Bas-fond"}};
    ContourImport result = validateContour(text, {&pasture});
    if (!result.error.empty())
        return;
    json::array stored{result.contour};
    std::vector<Contour> read = readContours(&stored);
    if (read.size() != 1 || read[0].code != "PAT-0001")
        fail("accepted contour does not read back");
    const Ring& ring = read[0].ring;
    if (ring.size() < CONTOUR_MIN_POSITIONS || ring.size() > CONTOUR_MAX_POSITIONS || ring.front() != ring.back())
        fail("accepted ring out of its limits");
    if (!(polygonAreaHa(ring) > 0))
        fail("accepted ring without area");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkPack(text);
    checkContour(text);
    return 0;
}
