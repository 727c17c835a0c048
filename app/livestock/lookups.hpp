// Farms and breeders chosen in other registers' forms: a cooperative may hold thousands of each, so a form
// offers them as type-to-filter boxes (matches answered by `/elevages/choix` and `/eleveurs/choix`), never as
// a select listing them all. The value posted is checked against the register (`Field::unknown`).
#pragma once

#include "core/form_kit.hpp"
#include "core/registers.hpp"
#include "core/router.hpp"

#include <string>
#include <string_view>

namespace ornaki {

inline constexpr std::string_view FARM_MATCHES_URL = "/elevages/choix";
inline constexpr std::string_view BREEDER_MATCHES_URL = "/eleveurs/choix";

// "code · nom" of a farm; "code · prénom nom" of a breeder.
std::string farmChoiceLabel(const json::object& farm);
std::string breederChoiceLabel(const json::object& breeder);

// `field` made a lookup over the farms (the breeders): its kind, matches route and labels. The registers must
// outlive the field (a field list lives for one request).
kit::Field farmLookup(Registers& registers, kit::Field field);
kit::Field breederLookup(Registers& registers, kit::Field field);

// The routes answering the typed text's matches (`q`).
void registerLookupRoutes(Router& router);

} // namespace ornaki
