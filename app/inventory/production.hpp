// The production module ("production"): its screen, its stock entry and the recovery of an entry a previous
// run left half done, run at start-up before any register is read.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerProductionScreens(Router& router);

} // namespace ornaki
