// Every subsystem's routes and screens, registered once at start.
#include "core/router.hpp"
#include "health/reproduction.hpp"
#include "livestock/animals.hpp"
#include "livestock/breeders.hpp"
#include "livestock/herds.hpp"

namespace ornaki {

void registerModules(Router& router)
{
    registerBreederScreens(router);
    registerHerdScreens(router);
    registerAnimalScreens(router);
    registerReproductionScreens(router);
}

} // namespace ornaki
