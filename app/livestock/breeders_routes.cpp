// Handlers of the breeders' and farms' screens: filters, pages of rows, the two forms, saving and the
// guarded deletions. Both registers are held by the frame and change only through writeRegister, so a
// refused write leaves the screen as it was. Also the links counted before a farm may be deleted.
#include "breeders.hpp"

#include "core/frame.hpp"
#include "core/helpers.hpp"

#include <algorithm>
#include <charconv>

namespace ornaki {

FarmLinks countFarmLinks(Store& store, std::string_view farmId)
{
    auto count = [&](std::string_view key) {
        Rows rows = loadCollection(store, key);
        return static_cast<std::size_t>(std::count_if(rows->begin(), rows->end(), [&](const json::value& row) {
            return textField(row.as_object(), "elevageId") == farmId;
        }));
    };
    return {count(StorageKey::animaux), count(StorageKey::troupeaux), count(StorageKey::paturages)};
}

namespace {

using namespace breeders;

// Shown when a record named by a request is no longer in its register.
constexpr std::string_view NOT_FOUND = "Cette fiche n’existe plus.";

// The frame-held register a screen works on, with what differs between breeders and farms.
struct Register
{
    std::string_view screen; // module id, also the form-state name
    std::string_view key;
    Rows AppState::*slot;
};
constexpr Register BREEDERS{"eleveurs", StorageKey::eleveurs, &AppState::eleveurs};
constexpr Register FARMS{"elevages", StorageKey::elevages, &AppState::elevages};

std::string formId(const Request& request)
{
    auto it = request.form.find("id");
    return it == request.form.end() ? std::string() : it->second;
}

std::size_t pageStart(const Request& request)
{
    std::string text = request.param("depuis");
    std::size_t from = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), from);
    return error == std::errc() && end == text.data() + text.size() ? from : 0;
}

Response rowsAnswer(Html rows)
{
    Response response;
    response.body = rows.release();
    return response;
}

// Keeps the typed search and the chosen status (any other status lists everything).
void storeFilters(AppState& state, const Register& reg, const Request& request)
{
    json::object& form = state.form(reg.screen);
    std::string status = request.param("filtreStatut");
    bool known = std::find(FILTER_STATUSES.begin(), FILTER_STATUSES.end(), status) != FILTER_STATUSES.end();
    form["recherche"] = request.param("recherche");
    form["statut"] = known ? status : std::string("Tous");
}

// Writes the changed register; on success closes the dialog, redraws the screen and toasts `done`.
Response commit(AppState& state, const Register& reg, json::array rows, std::string_view done)
{
    Reply reply(state);
    if (!writeRegister(state, reg.key, state.*reg.slot, std::move(rows)))
        return reply.toast(SAVE_FAILED).done();
    return reply.closeDialog().screen().toast(done).done();
}

// ---- Breeders ----------------------------------------------------------------------------------------------

Response breederFormAnswer(AppState& state, std::string_view id)
{
    Reply reply(state);
    if (id.empty())
        return reply.dialog("eleveur", breederForm(newBreederValues(state.structure), {})).done();
    Rows rows = state.eleveurs;
    const json::object* breeder = findById(*rows, id);
    if (!breeder)
        return reply.toast(NOT_FOUND).done();
    return reply.dialog("eleveur", breederForm(formValuesOf(*breeder), id)).done();
}

Response saveBreeder(AppState& state, const Request& request)
{
    FormRead read = breederFromForm(request.form);
    if (!read.error.empty())
        return Reply(state).toast(read.error).done();
    std::string id = formId(request);
    const json::array& rows = *state.eleveurs;
    if (id.empty())
        return commit(
            state, BREEDERS,
            withNewRecord(rows, newUuid(), nextCodeAllDigits(rows, "ELV"), read.fields, nowIsoUtc(state.clock)),
            "Éleveur enregistré");
    if (!findById(rows, id))
        return Reply(state).toast(NOT_FOUND).done();
    return commit(state, BREEDERS, withRecordEdited(rows, id, read.fields), "Éleveur modifié");
}

Response confirmBreederDeletion(AppState& state, const Request& request)
{
    Rows rows = state.eleveurs;
    const json::object* breeder = findById(*rows, request.param("id"));
    if (!breeder)
        return Reply(state).toast(NOT_FOUND).done();
    return Reply(state).dialog("eleveur-suppression", breederDeletionDialog(*breeder)).done();
}

Response deleteBreeder(AppState& state, const Request& request)
{
    std::string id = formId(request);
    if (!findById(*state.eleveurs, id))
        return Reply(state).closeDialog().toast(NOT_FOUND).done();
    // Productions naming the breeder do not count: they show "Non rattaché" afterwards.
    if (std::size_t farms = farmsOfBreeder(*state.elevages, id))
        return Reply(state).closeDialog().toast(breederDeletionRefusal(farms)).done();
    return commit(state, BREEDERS, withoutRecord(*state.eleveurs, id), "Éleveur supprimé");
}

// ---- Farms ---------------------------------------------------------------------------------------------------

Response farmFormAnswer(AppState& state, std::string_view id)
{
    Reply reply(state);
    if (id.empty())
        return reply.dialog("elevage", farmForm(newFarmValues(state.structure, *state.eleveurs), {}, *state.eleveurs))
            .done();
    Rows rows = state.elevages;
    const json::object* farm = findById(*rows, id);
    if (!farm)
        return reply.toast(NOT_FOUND).done();
    return reply.dialog("elevage", farmForm(formValuesOf(*farm), id, *state.eleveurs)).done();
}

Response saveFarm(AppState& state, const Request& request)
{
    FormRead read = farmFromForm(request.form, *state.eleveurs);
    if (!read.error.empty())
        return Reply(state).toast(read.error).done();
    std::string id = formId(request);
    const json::array& rows = *state.elevages;
    if (id.empty())
        return commit(
            state, FARMS,
            withNewRecord(rows, newUuid(), nextCodeAllDigits(rows, "ELG"), read.fields, nowIsoUtc(state.clock)),
            "Élevage enregistré");
    if (!findById(rows, id))
        return Reply(state).toast(NOT_FOUND).done();
    return commit(state, FARMS, withRecordEdited(rows, id, read.fields), "Élevage modifié");
}

Response confirmFarmDeletion(AppState& state, const Request& request)
{
    Rows rows = state.elevages;
    const json::object* farm = findById(*rows, request.param("id"));
    if (!farm)
        return Reply(state).toast(NOT_FOUND).done();
    return Reply(state).dialog("elevage-suppression", farmDeletionDialog(*farm)).done();
}

Response deleteFarm(AppState& state, const Request& request)
{
    std::string id = formId(request);
    if (!findById(*state.elevages, id))
        return Reply(state).closeDialog().toast(NOT_FOUND).done();
    // Animals of any status count, sold and dead ones included; productions naming the farm do not.
    FarmLinks links = countFarmLinks(state.store, id);
    if (hasLinks(links))
        return Reply(state).closeDialog().toast(farmDeletionRefusal(links)).done();
    return commit(state, FARMS, withoutRecord(*state.elevages, id), "Élevage supprimé");
}

// Filters, reset and pages: the same for both registers.
void registerListRoutes(Router& router, const Register& reg, Html (*results)(AppState&, bool),
                        Html (*page)(AppState&, std::size_t))
{
    std::string base = "/" + std::string(reg.screen);
    router.post(base + "/filtre", [reg, results](AppState& state, const Request& request) {
        storeFilters(state, reg, request);
        return Reply(state).oob(results(state, true)).done();
    });
    router.post(base + "/reinitialiser", [reg](AppState& state, const Request&) {
        state.form(reg.screen) = json::object();
        return Reply(state).screen().done();
    });
    router.get(base + "/lignes",
               [page](AppState& state, const Request& request) { return rowsAnswer(page(state, pageStart(request))); });
}

} // namespace

Response openNewFarmForm(AppState& state)
{
    return farmFormAnswer(state, {});
}

Response openBreederEditForm(AppState& state, std::string_view breederId)
{
    if (breederId.empty())
        return Reply(state).toast(NOT_FOUND).done();
    return breederFormAnswer(state, breederId);
}

void registerBreederScreens(Router& router)
{
    router.screen("eleveurs", [](AppState& state) { return breedersScreen(state); });
    router.screen("elevages", [](AppState& state) { return farmsScreen(state); });
    registerListRoutes(router, BREEDERS, &breederResults, &breederRowsPage);
    registerListRoutes(router, FARMS, &farmResults, &farmRowsPage);

    router.get("/eleveurs/formulaire",
               [](AppState& state, const Request& request) { return breederFormAnswer(state, request.param("id")); });
    router.post("/eleveurs/enregistrer", saveBreeder);
    router.get("/eleveurs/supprimer/confirmer", confirmBreederDeletion);
    router.post("/eleveurs/supprimer", deleteBreeder);

    router.get("/elevages/formulaire",
               [](AppState& state, const Request& request) { return farmFormAnswer(state, request.param("id")); });
    router.post("/elevages/enregistrer", saveFarm);
    router.get("/elevages/supprimer/confirmer", confirmFarmDeletion);
    router.post("/elevages/supprimer", deleteFarm);
}

} // namespace ornaki
