// The breeders' and farms' screen descriptions, and the pieces both compose. Used by breeders_routes.cpp.
#pragma once

#include "core/list_kit.hpp"

#include <vector>

namespace ornaki::breeders {

kit::ListScreen breedersScreen();
kit::ListScreen farmsScreen();

// The status filter "Tous", "Actif", "Inactif".
kit::Filter statusFilter();
// "Modifier" and "Supprimer".
std::vector<kit::RowAction> editAndDelete();
Html statusPill(std::string_view statut);

} // namespace ornaki::breeders
