// Placeholder until the herds screens land.
#include "herds.hpp"

namespace ornaki {

void registerHerdScreens(Router& router)
{
    (void)router;
}

}  // namespace ornaki
