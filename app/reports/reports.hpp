// The reports screen (module "rapports"): four counters and one card per report, each written as a PDF or
// a CSV through the host's file commands, or as a browser download outside the window. It writes nothing
// to the registers.
#pragma once

#include "core/app_state.hpp"
#include "core/html.hpp"
#include "core/router.hpp"

namespace ornaki {

Html reportsScreen(AppState& state);

// The screen, POST /rapports/pdf?rapport={name} and POST /rapports/csv?rapport={name}.
void registerReportScreens(Router& router);

} // namespace ornaki
