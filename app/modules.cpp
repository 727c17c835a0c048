// Every subsystem's routes and screens, registered once at start.
#include "core/router.hpp"
#include "inventory/processing.hpp"
#include "livestock/animals.hpp"
#include "livestock/breeders.hpp"
#include "livestock/herds.hpp"
#include "organisation/users.hpp"

namespace ornaki {

void registerModules(Router& router)
{
    registerBreederScreens(router);
    registerHerdScreens(router);
    registerAnimalScreens(router);
    registerProcessingScreens(router);
    registerUserScreens(router);
}

} // namespace ornaki
