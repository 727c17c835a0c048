// Placeholder until the animals screens land.
#include "animals.hpp"

namespace ornaki {

void registerAnimalScreens(Router& router)
{
    (void)router;
}

}  // namespace ornaki
