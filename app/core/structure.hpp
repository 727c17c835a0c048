// The structure: the organisation's identity (name, type, region, commune, person in charge), its
// dialog with live typing, and the settings screen.
#pragma once

#include "app_state.hpp"
#include "html.hpp"
#include "router.hpp"

#include <array>
#include <string_view>

namespace ornaki {

inline constexpr std::array<std::string_view, 6> STRUCTURE_TYPES = {"Coopérative", "Élevage",    "Groupement pastoral",
                                                                    "ONG",         "Entreprise", "Administration"};

json::object defaultStructure();
// The stored document, or the default when absent or unreadable. Missing fields stay missing.
json::object loadStructure(Store& store);
// Writes the in-memory structure; false when the store refused it.
bool saveStructure(AppState& state);

Html structureDialog(const AppState& state);
Html settingsScreen(AppState& state);

void registerStructureRoutes(Router& router);

} // namespace ornaki
