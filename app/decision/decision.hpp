// The decision screens: the smart advisor ("conseiller-intelligent"), business intelligence ("decision"),
// forecasts ("previsions") and the national dashboard ("national"). All four only read the registers.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerAdvisorScreens(Router& router);
void registerIntelligenceScreens(Router& router);
void registerForecastScreens(Router& router);
void registerNationalScreens(Router& router);

} // namespace ornaki
