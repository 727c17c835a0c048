// The distribution dialog of the feeding screen.
#pragma once

#include "core/router.hpp"

namespace ornaki::feed {

inline constexpr std::string_view DISTRIBUTION_DIALOG = "distribution";

// GET /alimentation/distribuer opens the dialog; POST /alimentation/distribuer records the ration.
void registerDistributionRoutes(Router& router);
// The distributed rations from `from` on, one page, and the trigger of the next.
Html rationRows(AppState& state, std::size_t from);

} // namespace ornaki::feed
