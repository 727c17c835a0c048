// The processing module ("transformation"): its screen and routes.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerProcessingScreens(Router& router);

} // namespace ornaki
