// Animals and genealogy: one record per head, its exits and its individual sheet. Screen "animaux".
#pragma once

#include "core/app_state.hpp"
#include "core/html.hpp"
#include "core/router.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

inline constexpr std::array<std::string_view, 5> ANIMAL_ORIGINS = {"Né sur place", "Acheté", "Don", "Confié",
                                                                   "Autre"};

// The pictogram shown beside an animal of a species.
std::string_view speciesIcon(std::string_view espece);

// Records elsewhere that refer to an animal, read fresh from the store.
std::size_t countAnimalLinks(Store& store, std::string_view animalId);

// The growth curve of an animal's weighings as SVG (or the sentence asking for two weighings).
Html growthChart(const std::vector<const json::object*>& weighings, double height = 170);

void registerAnimalScreens(Router& router);

}  // namespace ornaki
