// The stocks module ("stocks") and the feeding module ("alimentation"): their screens and routes.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerStockScreens(Router& router);
void registerFeedScreens(Router& router);

} // namespace ornaki
