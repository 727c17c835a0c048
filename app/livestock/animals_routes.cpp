// The animals screen's routes: the list-kit routes of its description, and its own — the form redrawn on a
// change of species, the parent lookup, the sheet, the exit and the reinstatement. Each write is one record
// of the animals register; a refused write changes nothing and leaves the open dialog as it was.
#include "animal_labels.hpp"
#include "animals.hpp"

#include "core/search.hpp"

#include <memory>

namespace ornaki {

namespace {

using Screen = std::shared_ptr<const kit::ListScreen>;

// Null stands for an id that names no animal. The sheet, exit and reinstatement handlers test for
// it before reading the record, while redrawForm passes it on just as it does for a new animal.
const json::object* animalOf(AppState& state, std::string_view id)
{
    return recordById(recordsById(state.registers, StorageKey::animaux), id);
}

// Changing the species redraws the form with the posted values: breed, parents and herd emptied.
Response redrawForm(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    kit::View view = kit::viewOf(state, screen);
    std::string id = request.param("id");
    // An empty id means the form is for a new animal, so there is no stored record to give to
    // readForm.
    json::object draft =
        kit::readForm(screen.form->fields(view), request.form, id.empty() ? nullptr : animalOf(state, id));
    // These choices were made for the former species; animalRefusal turns down a parent or a herd
    // of another species.
    for (std::string_view field : {"race", "mereId", "pereId", "troupeauId"})
        draft[field] = "";
    return kit::showForm(state, screen, draft, id);
}

// Possible parents matching the typed text: "Inconnue / extérieure" first, then at most LOOKUP_MATCHES.
Response parentMatches(AppState& state, const Request& request)
{
    std::string sexe = request.param("sexe");
    std::string exclude = request.param("exclure");
    std::string needle = searchNeedle(request.param("q"));
    // This choice carries an empty id, which animalRefusal takes as no parent recorded and
    // therefore does not check.
    std::vector<ui::Option> matches{{"", sexe == "Mâle" ? "Inconnu / extérieur" : "Inconnue / extérieure"}};
    for (const ParentChoice& choice : parentChoices(state.registers, request.param("espece"), sexe)) {
        // The list already holds the unknown parent, hence > and not >=: with a limit of 8, the
        // loop stops at 9 entries, 8 of them animals.
        if (matches.size() > ui::LOOKUP_MATCHES)
            break;
        // The excluded id keeps an animal from being offered as its own parent; an empty search
        // text keeps the other candidates.
        if (choice.id != exclude && (needle.empty() || choice.lowered.find(needle) != std::string::npos))
            matches.push_back({std::string(choice.id), choice.label});
    }
    Response response;
    response.body = ui::lookupMatches(matches).release();
    return response;
}

// A refused or failed write: only the message, the dialog stays as typed.
Response refused(AppState& state, const kit::ListScreen& screen, std::string_view text)
{
    Reply reply(state);
    return kit::message(reply, screen, text, false).done();
}

// Answer to a successful write: the list is redrawn so that it shows the new state, and the dialog
// closes only when the caller asks for it.
Response done(AppState& state, const kit::ListScreen& screen, std::string_view text, bool closeDialog)
{
    Reply reply(state);
    if (closeDialog)
        reply.closeDialog();
    kit::redraw(reply, screen);
    return kit::message(reply, screen, text, true).done();
}

// Puts the whole record, not a difference, so callers must pass a full copy of the stored animal
// with its changes. False means the commit failed, which they report with ANIMALS_SAVE_ERROR.
bool writeAnimal(AppState& state, json::object record)
{
    MultiKeyWrite op = state.registers.operation();
    op.records(StorageKey::animaux).put(std::move(record));
    return kit::commit(op);
}

Response saveExit(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* animal = animalOf(state, request.param("id"));
    // The animal may have left or vanished since the dialog was opened; the screen is then brought
    // up to date instead of recording a second exit.
    if (!animal || textField(*animal, "statut") != "Présent")
        return Reply(state).closeDialog().screen().done();
    std::string statut = request.param("statut");
    std::string date = request.param("date");
    // "Vendu" ends here too, since isExitMotive excludes it; the reply carries no message and
    // nothing is written.
    if (!isExitMotive(statut))
        return Reply(state).done();
    std::string refusal = exitRefusal(date, todayIso(state.clock), textField(*animal, "dateEntree"));
    if (!refusal.empty())
        return refused(state, screen, refusal);
    json::object record = exitedAnimal(*animal, statut, date, request.param("motif"), nowIsoUtc(state.clock));
    // The message must be built before the write, because the record is moved into writeAnimal and
    // can no longer be read afterwards.
    std::string message = "Sortie enregistrée : " + animalLabel(&record) + " (" + statut + ").";
    if (!writeAnimal(state, std::move(record)))
        return refused(state, screen, ANIMALS_SAVE_ERROR);
    return done(state, screen, message, true);
}

Response reinstate(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* animal = animalOf(state, request.param("id"));
    if (!animal)
        return Reply(state).screen().done();
    std::string_view statut = textField(*animal, "statut");
    // Only this status blocks the return; the other exits are undone by reinstatedAnimal, which
    // empties the exit date and reason.
    if (statut == "Vendu")
        return refused(state, screen,
                       "Animal vendu : la sortie est liée à une facture et ne peut pas être annulée ici.");
    // Already back, for example after a repeated click: the screen is redrawn and updatedAt stays
    // as it was.
    if (statut == "Présent")
        return Reply(state).screen().done();
    if (!writeAnimal(state, reinstatedAnimal(*animal, nowIsoUtc(state.clock))))
        return refused(state, screen, ANIMALS_SAVE_ERROR);
    return done(state, screen, "Animal réintégré au cheptel.", false);
}

Response openSheet(AppState& state, const Request& request)
{
    const json::object* animal = animalOf(state, request.param("id"));
    if (!animal)
        return Reply(state).closeDialog().done();
    return Reply(state).dialog("fiche-animal", animalSheet(state, *animal)).done();
}

Response openExit(AppState& state, const Request& request)
{
    const json::object* animal = animalOf(state, request.param("id"));
    // Same condition as in saveExit, which tests it again because the animal can change while the
    // dialog is open.
    if (!animal || textField(*animal, "statut") != "Présent")
        return Reply(state).screen().done();
    return Reply(state).dialog("sortie-animal", animalExitDialog(state, *animal)).done();
}

} // namespace

void registerAnimalScreens(Router& router)
{
    // The handlers below capture this shared pointer by value, so the description outlives this
    // function for as long as the router keeps them.
    auto screen = std::make_shared<const kit::ListScreen>(animalsScreen());
    kit::registerListScreen(router, *screen);
    registerLabelRoutes(router);
    router.post("/animaux/formulaire/espece",
                [screen](AppState& state, const Request& request) { return redrawForm(state, *screen, request); });
    router.get("/animaux/parents", parentMatches);
    router.get("/animaux/fiche", openSheet);
    registerAnimalImport(router, screen);
    router.get("/animaux/sortie", openExit);
    router.post("/animaux/sortie/enregistrer",
                [screen](AppState& state, const Request& request) { return saveExit(state, *screen, request); });
    router.post("/animaux/reintegrer",
                [screen](AppState& state, const Request& request) { return reinstate(state, *screen, request); });
}

} // namespace ornaki
