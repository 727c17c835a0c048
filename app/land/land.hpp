// Land: the pastures register ("paturages") and the grazing rotation ("rotation").
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerPastureScreens(Router& router);
void registerRotationScreens(Router& router);

} // namespace ornaki
