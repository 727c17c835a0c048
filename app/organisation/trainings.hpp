// Trainings: the courses organised for breeders, herders, animal-health auxiliaries and cooperatives.
// Screen "formations"; a register of its own that no other register refers to.
#pragma once

#include "core/router.hpp"

namespace ornaki {

void registerTrainingScreens(Router& router);

} // namespace ornaki
