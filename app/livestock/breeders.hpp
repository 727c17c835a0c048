// Breeders and farms: who raises the animals and where. Screens "eleveurs" and "elevages".
#pragma once

#include "core/app_state.hpp"
#include "core/http.hpp"
#include "core/router.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ornaki {

inline constexpr std::array<std::string_view, 9> BREEDER_MAIN_SPECIES = {
    "Bovins", "Ovins", "Caprins", "Camelins", "Volailles", "Équins / Asins", "Porcins", "Mixte (plusieurs espèces)",
    "Autre"};
inline constexpr std::array<std::string_view, 9> FARM_ORIENTATIONS = {
    "Lait", "Viande", "Mixte lait-viande", "Naisseur", "Embouche", "Laine", "Œufs", "Traction / transport", "Autre"};

// "prénom nom" of a breeder, "Non rattaché" when no breeder has that id.
std::string breederName(const json::array& breeders, std::string_view breederId);
// A farm's name, "Non rattaché" when no farm has that id.
std::string farmName(const json::array& farms, std::string_view farmId);

struct FarmLinks
{
    std::size_t animaux = 0;
    std::size_t troupeaux = 0;
    std::size_t paturages = 0;
};
// Records that refer to a farm, as stored.
FarmLinks countFarmLinks(Registers& registers, std::string_view farmId);

// Entry points for other screens (the dashboard): the answers that open these forms.
Response openNewFarmForm(AppState& state);
Response openNewBreederForm(AppState& state);
Response openBreederEditForm(AppState& state, std::string_view breederId);

void registerBreederScreens(Router& router);

} // namespace ornaki
