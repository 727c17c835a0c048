// GIS map ("carte"): pastures over the offline base-map packs, with the pastures' contours.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerMapScreens(Router& router);

} // namespace ornaki
