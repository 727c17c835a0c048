// Herds and lots: groups of present animals of one species under one farm. Screen "troupeaux".
#pragma once

#include "core/app_state.hpp"
#include "core/router.hpp"

#include <array>
#include <string>
#include <string_view>

namespace ornaki {

inline constexpr std::array<std::string_view, 9> HERD_OBJECTIVES = {
    "Lait", "Viande / embouche", "Reproduction", "Renouvellement", "Laine", "Œufs", "Mixte", "Traction", "Autre"};

// "TRP-" and the largest number after "TRP-" (any case) in the herds' codes, plus one.
std::string nextHerdCode(const json::array& herds);

struct HerdLinks
{
    std::size_t animaux = 0;
    std::size_t rotations = 0;
    std::size_t soins = 0;
    std::size_t rations = 0;
};
// Records that refer to a herd, read fresh from the store.
HerdLinks countHerdLinks(Store& store, std::string_view herdId);

void registerHerdScreens(Router& router);

}  // namespace ornaki
