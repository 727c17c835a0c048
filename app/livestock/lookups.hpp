// Farms, breeders and herds chosen in other registers' forms: a cooperative may hold hundreds or thousands of
// each, so a form offers them as type-to-filter boxes (matches answered by `/elevages/choix`, `/eleveurs/choix`
// and `/troupeaux/choix`), never as a select listing them all. The value posted is checked against the register
// (`Field::unknown`). The rotation's entry form answers its own herd and pasture matches (with their load and
// availability).
#pragma once

#include "core/form_kit.hpp"
#include "core/registers.hpp"
#include "core/router.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace ornaki {

inline constexpr std::string_view FARM_MATCHES_URL = "/elevages/choix";
inline constexpr std::string_view BREEDER_MATCHES_URL = "/eleveurs/choix";
inline constexpr std::string_view HERD_MATCHES_URL = "/troupeaux/choix";

// "code · nom" of a farm; "code · prénom nom" of a breeder.
std::string farmChoiceLabel(const json::object& farm);
std::string breederChoiceLabel(const json::object& breeder);

// `field` made a lookup over the farms (the breeders): its kind, matches route and labels. The registers must
// outlive the field (a field list lives for one request).
kit::Field farmLookup(Registers& registers, kit::Field field);
kit::Field breederLookup(Registers& registers, kit::Field field);
// `field` made a lookup over the active herds, of species `espece` when given ("code · nom"); `label` names a
// herd the field may take in its box (another wording than the matches', a head count), "code · nom" without.
// A herd no longer active is refused, or kept when stored and posted back unchanged.
using HerdLabel = std::function<std::string(const json::object& herd)>;
kit::Field herdLookup(Registers& registers, kit::Field field, std::string_view espece = {}, HerdLabel label = {});

// The routes answering the typed text's matches (`q`).
void registerLookupRoutes(Router& router);

} // namespace ornaki
