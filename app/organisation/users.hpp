// The users' module ("utilisateurs"): its screen and routes.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerUserScreens(Router& router);

} // namespace ornaki
