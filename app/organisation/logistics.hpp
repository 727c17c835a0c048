// Logistics and deliveries: the conveying of animals (markets, transhumance, slaughterhouse) and deliveries
// of milk, meat or feed. Screen "logistique"; a register of its own that changes no other register.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerLogisticsScreens(Router& router);

} // namespace ornaki
