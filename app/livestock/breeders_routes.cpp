// Placeholder until the breeders screens land.
#include "breeders.hpp"

namespace ornaki {

void registerBreederScreens(Router& router)
{
    (void)router;
}

}  // namespace ornaki
