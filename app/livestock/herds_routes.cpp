// The herds' screen registered with the list kit, and its routes beyond the kit's:
//   /troupeaux/composition?id=              GET: the herd's present animals
//   /troupeaux/affecter?id=                 GET: the assignment dialog of an active herd
//   /troupeaux/affecter/suite?id=&depuis=N  GET: its check boxes from N on
//   /troupeaux/affecter/compte              POST: the confirmation button for the boxes ticked
//   /troupeaux/affecter/confirmer           POST: moves the ticked animals, one operation
#include "herds.hpp"
#include "herds_screens.hpp"

#include <charconv>
#include <memory>

namespace ornaki {

namespace {

using herds::listedHerds;
using Screen = std::shared_ptr<const kit::ListScreen>;

const json::object* herdOf(AppState& state, std::string_view id)
{
    return recordById(listedHerds(state.registers).byId, id);
}

// A herd named by a request that no longer exists, or that no longer receives animals: whatever is open
// closes and the list shows it as it is.
Response herdGone(AppState& state, const kit::ListScreen& screen, bool exists = false)
{
    Reply reply(state);
    kit::redraw(reply.closeDialog(), screen);
    if (!exists)
        kit::message(reply, screen, "Cette fiche n’existe plus.", false);
    return reply.done();
}

std::size_t offsetOf(const Request& request)
{
    std::string text = request.param("depuis");
    std::size_t from = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), from);
    return error == std::errc() && end == text.data() + text.size() ? from : 0;
}

std::unordered_set<std::string> tickedAnimals(const Request& request)
{
    std::unordered_set<std::string> ids;
    for (const auto& [name, value] : request.form)
        if (name.size() > 2 && name.compare(0, 2, "a:") == 0)
            ids.insert(name.substr(2));
    return ids;
}

Response composition(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* herd = herdOf(state, request.param("id"));
    if (!herd)
        return herdGone(state, screen);
    std::string today = todayIso(state.clock);
    auto content = herds::herdComposition(*state.registers.rows(StorageKey::animaux), textField(*herd, "id"), today);
    return Reply(state).dialog("troupeau-composition", herds::compositionDialog(*herd, content, today)).done();
}

Response openAssignment(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* herd = herdOf(state, request.param("id"));
    if (!herd || textField(*herd, "statut") != "Actif")
        return herdGone(state, screen, herd != nullptr);
    Html dialog = herds::assignmentDialog(state.registers, *herd, todayIso(state.clock));
    return Reply(state).dialog("troupeau-affectation", dialog).done();
}

Response assignmentPage(AppState& state, const Request& request)
{
    Response response;
    if (const json::object* herd = herdOf(state, request.param("id"))) {
        Rows animals = state.registers.rows(StorageKey::animaux);
        auto candidates = herds::assignableAnimals(*animals, *herd);
        response.body =
            herds::assignmentPage(state.registers, *herd, candidates, todayIso(state.clock), offsetOf(request))
                .release();
    }
    return response;
}

// Moves the ticked animals that still qualify and reports how many moved; nothing is written when none did.
Response confirmAssignment(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* herd = herdOf(state, request.param("herdId"));
    std::unordered_set<std::string> ids = tickedAnimals(request);
    Reply reply(state);
    // A dissolved herd receives no animals.
    if (!herd || textField(*herd, "statut") != "Actif" || ids.empty())
        return kit::message(reply, screen, "Sélectionnez au moins un animal.", false).done();

    std::string now = nowIsoUtc(state.clock);
    auto moved = herds::assignedAnimals(*state.registers.rows(StorageKey::animaux), *herd, ids, now);
    if (moved.empty()) {
        // Every ticked animal left, changed species or joined the herd meanwhile: the dialog shows who remains.
        reply.dialog("troupeau-affectation", herds::assignmentDialog(state.registers, *herd, todayIso(state.clock)));
        return kit::message(reply, screen, "Aucun animal affecté : les animaux cochés ne sont plus disponibles.", false)
            .done();
    }
    std::string done = std::to_string(moved.size()) + " animal(aux) affecté(s) à " + textOf(*herd, "code") + ".";
    MultiKeyWrite op = state.registers.operation();
    RecordEdit& edit = op.records(StorageKey::animaux);
    for (auto& animal : moved)
        edit.put(std::move(animal));
    if (!kit::commit(op))
        return kit::message(reply, screen, "Erreur : affectation non enregistrée.", false).done();
    kit::redraw(reply.closeDialog(), screen);
    return kit::message(reply, screen, done, true).done();
}

} // namespace

void registerHerdScreens(Router& router)
{
    Screen screen = std::make_shared<const kit::ListScreen>(herds::herdsScreen());
    kit::registerListScreen(router, *screen);
    router.get("/troupeaux/composition",
               [screen](AppState& state, const Request& request) { return composition(state, *screen, request); });
    router.get("/troupeaux/affecter",
               [screen](AppState& state, const Request& request) { return openAssignment(state, *screen, request); });
    router.get("/troupeaux/affecter/suite", assignmentPage);
    router.post("/troupeaux/affecter/compte", [](AppState& state, const Request& request) {
        return Reply(state).oob(herds::assignButton(tickedAnimals(request).size(), true)).done();
    });
    router.post("/troupeaux/affecter/confirmer", [screen](AppState& state, const Request& request) {
        return confirmAssignment(state, *screen, request);
    });
}

} // namespace ornaki
