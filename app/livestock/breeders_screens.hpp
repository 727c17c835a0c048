// The breeders' and farms' screen descriptions, and the pieces both compose. Used by breeders_routes.cpp.
#pragma once

#include "core/list_kit.hpp"
#include "core/router.hpp"

#include <vector>

namespace ornaki::breeders {

kit::ListScreen breedersScreen();
kit::ListScreen farmsScreen();

// The status filter "Tous", "Actif", "Inactif".
kit::Filter statusFilter();
// "Modifier" and "Supprimer".
std::vector<kit::RowAction> editAndDelete();
Html statusPill(std::string_view statut);

// Import from and export to a spreadsheet table (`breeders_import.cpp`): the header buttons of a screen
// ("eleveurs", "elevages") and the routes of both.
Html importButtons(std::string_view module);
void registerBreederImports(Router& router);

} // namespace ornaki::breeders
