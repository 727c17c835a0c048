// Every subsystem's routes and screens, registered once at start.
#include "core/router.hpp"

namespace ornaki {

void registerModules(Router& router)
{
    (void)router;
}

}  // namespace ornaki
