// The alerts screen (module "alertes"): the vigilance points of the registers with their counters and
// filters, and the navigation badge counting the alerts to follow.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerAlertScreens(Router& router);

} // namespace ornaki
