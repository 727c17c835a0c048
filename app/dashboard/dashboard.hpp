// The dashboard: the start screen (module "dashboard"), the registers summed up in cards, the priority
// alerts, the latest entries and exits of animals and the latest breeders. It writes nothing.
#pragma once

#include "core/app_state.hpp"
#include "core/html.hpp"
#include "core/router.hpp"

#include <string>
#include <vector>

namespace ornaki {

// One alert as the "Alertes prioritaires" panel shows it.
struct DashboardAlert
{
    std::string priorite; // "Urgent", "Attention" or "Information"
    std::string domaine;
    std::string titre;
    std::string detail;
    std::string module; // the module that handles it
};

// The alerts of the registers, in the engine's order.
std::vector<DashboardAlert> dashboardAlerts(AppState& state);

Html dashboardScreen(AppState& state);
// The panel alone, from a given list (the first five that are not merely informative).
// `outOfBand`: the answer of the follow-up request that replaces the panel's place on a start screen.
Html priorityAlertsPanel(const std::vector<DashboardAlert>& alerts, bool outOfBand = false);

void registerDashboardScreens(Router& router);

} // namespace ornaki
