// Quality and traceability: conformity checks of milk, meat and processed products, each naming its
// product or lot. Screen "qualite-tracabilite"; a register of its own that no other register refers to.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerQualityScreens(Router& router);

} // namespace ornaki
