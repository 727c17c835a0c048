// The breeders' and farms' screens registered with the list kit, the entry points other screens use to
// open their forms, and the links counted before a farm may be deleted.
#include "breeders.hpp"
#include "breeders_screens.hpp"

#include "core/references.hpp"
#include "lookups.hpp"

namespace ornaki {

FarmLinks countFarmLinks(Registers& registers, std::string_view farmId)
{
    auto links = countLinks(registers, StorageKey::elevages, farmId);
    return {linksFrom(links, StorageKey::animaux), linksFrom(links, StorageKey::troupeaux),
            linksFrom(links, StorageKey::paturages)};
}

Response openNewFarmForm(AppState& state)
{
    return kit::openForm(state, breeders::farmsScreen(), {});
}

Response openNewBreederForm(AppState& state)
{
    return kit::openForm(state, breeders::breedersScreen(), {});
}

Response openBreederEditForm(AppState& state, std::string_view breederId)
{
    kit::ListScreen screen = breeders::breedersScreen();
    if (breederId.empty()) {
        Reply reply(state);
        return kit::message(reply, screen, screen.form->notFound, false).done();
    }
    return kit::openForm(state, screen, breederId);
}

void registerBreederScreens(Router& router)
{
    kit::registerListScreen(router, breeders::breedersScreen());
    kit::registerListScreen(router, breeders::farmsScreen());
    breeders::registerBreederImports(router);
    registerLookupRoutes(router);
}

} // namespace ornaki
