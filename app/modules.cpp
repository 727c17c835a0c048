// Every subsystem's routes and screens, registered once at start.
#include "core/router.hpp"
#include "health/weighings.hpp"
#include "livestock/animals.hpp"
#include "livestock/breeders.hpp"
#include "livestock/herds.hpp"

namespace ornaki {

void registerModules(Router& router)
{
    registerBreederScreens(router);
    registerHerdScreens(router);
    registerAnimalScreens(router);
    registerWeighingScreens(router);
}

} // namespace ornaki
