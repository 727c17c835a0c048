// GIS map drawing: the base-map packs and their labels as SVG in the 900 × 430 drawing space.
#pragma once

#include "core/json.hpp"
#include "map/map_rules.hpp"

#include <string>
#include <vector>

namespace ornaki::land {

// What the map draws of the packs, by check box.
struct MapChecks
{
    bool names = true, contours = true, regions = true, regionNames = true, departments = true, departmentNames = true,
         roads = true, villages = true, pastures = true;
};

struct VisiblePack
{
    const json::object* pack = nullptr;
    int level = 0;
    bool overlay = false;
};

// A pack's geometry read once from its file: the positions drawn, as numbers, and each feature's box.
struct Shape
{
    enum Kind { polygon, line, point } kind = polygon;
    std::vector<Ring> parts; // a polygon's rings (one shape filled even-odd), a line's runs, the points
    Bounds box{};            // of every position drawn
};
using PackShapes = std::vector<Shape>;
// The shapes of each pack, in the packs' order.
std::vector<PackShapes> packShapes(const std::vector<VisiblePack>& packs);

// The packs' geometry for one view, as SVG markup in the base view's 900 × 430 drawing space (the page scales
// it for the zoom and pan): polygons, lines and points of each pack in drawing order, cut to the box the view
// keeps (`keptBox`) and simplified for its zoom; a ring smaller than a unit of the view drawn is left out.
std::string layersSvg(const std::vector<VisiblePack>& packs, const std::vector<PackShapes>& shapes, const View& base,
                      const ZoomPan& zp, const MapChecks& checks);
// The same for the base view itself, the shapes read on the way.
std::string baseLayersSvg(const std::vector<VisiblePack>& packs, const View& base, const MapChecks& checks);

// The named places and administrative labels of the visible packs.
struct MapLabels
{
    std::vector<NamedPlace> places;
    std::vector<AdminLabel> admin;
    std::size_t regions = 0, departments = 0;
};
MapLabels mapLabels(const std::vector<VisiblePack>& packs);

// The thinned labels of one view, as SVG markup placed in the effective view; each label carries its
// position in the base view (`data-gx`, `data-gy`) so the page can move it while panning.
std::string labelsSvg(const MapLabels& labels, const View& base, const ZoomPan& zp, const MapChecks& checks);

} // namespace ornaki::land
