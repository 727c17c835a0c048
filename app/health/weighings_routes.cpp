// The weighings screen's routes: the kit's screen and single form, the form's redraws (method, perimeter),
// the animal lookup, the herd entry, the growth curve and the deletion of a weighing.
#include "weighings.hpp"

#include "core/ui.hpp"
#include "livestock/animals.hpp"

#include <algorithm>
#include <memory>

namespace ornaki {

namespace {

using Screen = std::shared_ptr<const kit::ListScreen>;

// Null both for an unknown id and for an animal whose status is no longer "Présent"; callers need
// not tell the two apart.
const json::object* presentAnimal(AppState& state, std::string_view id)
{
    const json::object* animal = state.registers.recordById(StorageKey::animaux, id);
    return animal && textField(*animal, "statut") == "Présent" ? animal : nullptr;
}

// Adds a message and neither closes nor replaces the dialog, so a refused herd entry does not ask
// for its boxes to be redrawn.
Response refused(AppState& state, const kit::ListScreen& screen, std::string_view text)
{
    Reply reply(state);
    return kit::message(reply, screen, text, false).done();
}

// "Peser": the single form for the row's animal.
Response weighAnimal(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    kit::View view = kit::viewOf(state, screen);
    // The form starts from its blank values, and the animal is filled in only if still present;
    // otherwise the form opens without that choice.
    json::object values = screen.form->blank(view);
    if (presentAnimal(state, request.param("id")))
        values["animalId"] = request.param("id");
    return kit::showForm(state, screen, values, {});
}

// The form drawn again with what was posted; a perimeter change proposes Crevat's weight for a bovine.
Response redrawForm(AppState& state, const kit::ListScreen& screen, const Request& request, bool perimeter)
{
    kit::View view = kit::viewOf(state, screen);
    // The posted values are only read back into a draft: nothing is checked for saving or written
    // here. With `perimeter`, proposeWeight may change the draft before it is drawn.
    json::object draft = kit::readForm(screen.form->fields(view), request.form);
    if (perimeter)
        proposeWeight(state.registers, draft);
    return kit::showForm(state, screen, draft, {});
}

// Answers with the bare list of matches as the response body, not through Reply as the other
// handlers do.
Response lookupAnimals(AppState& state, const Request& request)
{
    Response response;
    response.body = ui::lookupMatches(presentMatches(state.registers, request.param("q"))).release();
    return response;
}

// ---- Herd entry -------------------------------------------------------------------------------------------

std::string firstActiveHerd(AppState& state)
{
    // The first in register order; with no active herd the empty id goes on to the entry dialog.
    for (const auto& row : *state.registers.rows(StorageKey::troupeaux))
        if (textField(row.as_object(), "statut") == "Actif")
            return textOf(row.as_object(), "id");
    return {};
}

// A method that is not offered becomes the first of the list. That suits a redraw, but a save must
// refuse it first, as saveHerdEntry does.
std::string postedMethod(const Request& request)
{
    std::string methode = request.param("methode");
    bool offered = std::find(WEIGHING_METHODS.begin(), WEIGHING_METHODS.end(), methode) != WEIGHING_METHODS.end();
    return offered ? methode : std::string(WEIGHING_METHODS.front());
}

Response openHerdEntry(AppState& state, const Request&)
{
    std::string today = todayIso(state.clock);
    return Reply(state)
        .dialog("pesee-troupeau", herdEntryDialog(state, firstActiveHerd(state), today, "Balance", nullptr))
        .done();
}

// Another herd chosen: the weights typed are cleared.
Response redrawHerdEntry(AppState& state, const Request& request)
{
    return Reply(state)
        .dialog("pesee-troupeau", herdEntryDialog(state, request.param("troupeauId"), request.param("date"),
                                                  postedMethod(request), nullptr))
        .done();
}

// All or nothing: every filled box passes the checks (against the register and the weighings prepared
// before it) and the entry is one operation.
Response saveHerdEntry(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    Registers& registers = state.registers;
    std::string today = todayIso(state.clock);
    std::string herdId = request.param("troupeauId");
    const json::object* herd = registers.recordById(StorageKey::troupeaux, herdId);
    std::string date = request.param("date");
    // Anything but an ISO date becomes empty, so the checks and the comparison below see either a
    // real date form or nothing.
    if (!isIsoDate(date))
        date.clear();
    kit::Fields choices{{.name = "methode",
                         .label = "Méthode",
                         .kind = kit::FieldKind::Choice,
                         .choices = ui::optionsOf(WEIGHING_METHODS)}};
    // Must run before postedMethod, which would otherwise replace an unknown method with the first
    // one and save it without a word.
    if (std::string refusal = kit::postedRefusal(choices, request.form); !refusal.empty())
        return refused(state, screen, refusal);
    std::string methode = postedMethod(request);
    // Points to the register's own record, so it is used only before the commit.
    struct Entry
    {
        const json::object* animal;
        std::string typed;
    };
    std::vector<Entry> entries;
    // Goes through the herd's present animals and looks for the box of each, not through the
    // posted fields: a weight posted for an animal outside the herd is never read. A box holding
    // only spaces counts as empty. An unknown herd leaves `entries` empty and is refused just
    // below, so `herd` is not null after that.
    if (herd)
        for (const json::object* animal : presentAnimalsOfHerd(registers, herdId))
            if (std::string typed = trimmed(request.param(weightFieldName(textField(*animal, "id")))); !typed.empty())
                entries.push_back({animal, std::move(typed)});
    if (entries.empty())
        return refused(state, screen, "Saisissez au moins un poids.");
    // Taken once, since nothing prepared reaches the register before the commit. With 42 as the
    // next number, the first record passes 42 - 1 + 0 = 41 to codeAfter and the second 42; the
    // size of `prepared` is read before the new record is added.
    double first = trailingCodeNumber(nextCode(registers, StorageKey::pesees, "PES"));
    std::string now = nowIsoUtc(state.clock);
    std::vector<json::object> prepared;
    const GrowthIndex& index = growthIndex(registers);
    for (const Entry& entry : entries) {
        std::string_view animalId = textField(*entry.animal, "id");
        // The index does not know the weighings prepared in this loop, so they are searched as
        // well, to keep one weighing a day for each animal.
        bool weighed = weighedOn(index, animalId, date) ||
                       std::any_of(prepared.begin(), prepared.end(), [&](const json::object& w) {
                           return textField(w, "animalId") == animalId && textField(w, "date") == date;
                       });
        double poids = herdEntryWeight(entry.typed);
        // The first refusal ends the entry. If the twelfth of thirty boxes is refused, the eleven
        // records already prepared are dropped with the vector, as no operation has been opened
        // yet.
        if (std::string refusal = weighingRefusal(entry.animal, date, poids, weighed, today); !refusal.empty())
            return refused(state, screen, refusal);
        // The herd dialog's entry has no condition score of its own: 3 is stored, as for an import
        // without that column. The observations are built from the herd's code.
        WeighingFields fields{.animalId = std::string(animalId),
                              .date = date,
                              .poids = poids,
                              .methode = methode,
                              .noteEtat = 3,
                              .observations = herdObservations(textField(*herd, "code"))};
        prepared.push_back(newWeighingRecord(fields, newUuid(),
                                             codeAfter("PES", first - 1 + static_cast<double>(prepared.size())), now));
    }
    MultiKeyWrite op = registers.operation();
    // The records are moved out, so `prepared` must not be read afterwards; the message counts
    // `entries` instead.
    for (auto& weighing : prepared)
        op.records(StorageKey::pesees).prepend(std::move(weighing));
    if (!kit::commit(op))
        return refused(state, screen, WEIGHINGS_SAVE_ERROR);
    Reply reply(state);
    reply.closeDialog();
    kit::redraw(reply, screen);
    std::string message = std::to_string(entries.size()) + " pesée(s) enregistrée(s) pour le troupeau.";
    return kit::message(reply, screen, message, true).done();
}

// ---- Curve and deletion ---------------------------------------------------------------------------------

Response openCurve(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    // Looked up without the presence test, so the curve of an animal that has left can still be
    // opened.
    const json::object* animal = state.registers.recordById(StorageKey::animaux, request.param("id"));
    if (!animal)
        return refused(state, screen, "Cette fiche n’existe plus.");
    return Reply(state).dialog("pesee-courbe", curveDialog(state, *animal)).done();
}

// Only asks the question; the deletion happens when the dialog posts the id to /pesees/supprimer,
// where the weighing is looked up again.
Response confirmDeletion(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* weighing = state.registers.recordById(StorageKey::pesees, request.param("id"));
    if (!weighing)
        return refused(state, screen, "Cette fiche n’existe plus.");
    std::string question = "Supprimer la pesée " + textOf(*weighing, "code") + " du " +
                           formatDateFr(textField(*weighing, "date")) + " (" + textOf(*weighing, "poids") + " kg) ?";
    Html dialog = ui::deletionDialog(question, Html(), "/pesees/supprimer", textField(*weighing, "id"), "Supprimer");
    return Reply(state).dialog("pesee-suppression", dialog).done();
}

// Deleted: the animal's curve comes back without it.
Response deleteWeighing(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    Registers& registers = state.registers;
    const json::object* weighing = registers.recordById(StorageKey::pesees, request.param("id"));
    Reply reply(state);
    // The weighing may have been deleted since the question was shown, for example in another tab.
    // The dialog is closed and the list redrawn, so neither keeps showing it.
    if (!weighing)
        return kit::message(kit::redraw(reply.closeDialog(), screen), screen, "Cette fiche n’existe plus.", false)
            .done();
    // Copied as a string before the removal: `weighing` points into the register and must not be
    // read once the commit has gone through.
    std::string animalId = textOf(*weighing, "animalId");
    MultiKeyWrite op = registers.operation();
    op.records(StorageKey::pesees).remove(textField(*weighing, "id"));
    // On failure neither the dialog nor the list is redrawn, as nothing has changed.
    if (!kit::commit(op))
        return kit::message(reply, screen, WEIGHINGS_SAVE_ERROR, false).done();
    // Drawn after the commit, so the curve is built from the register without the weighing. If the
    // animal's own record is gone there is no curve to return to, and the dialog closes.
    if (const json::object* animal = registers.recordById(StorageKey::animaux, animalId))
        reply.dialog("pesee-courbe", curveDialog(state, *animal));
    else
        reply.closeDialog();
    kit::redraw(reply, screen);
    return kit::message(reply, screen, "Pesée supprimée.", true).done();
}

} // namespace

void registerWeighingScreens(Router& router)
{
    auto screen = std::make_shared<const kit::ListScreen>(weighingsScreen());
    kit::registerListScreen(router, *screen);
    // Turns a handler that also needs the screen into the two-argument form the router takes. Each
    // lambda copies the shared pointer, so the screen outlives this function for as long as the
    // routes exist.
    auto with = [screen](Response (*handler)(AppState&, const kit::ListScreen&, const Request&)) {
        return [screen, handler](AppState& state, const Request& request) { return handler(state, *screen, request); };
    };
    router.get("/pesees/peser", with(weighAnimal));
    router.post("/pesees/formulaire/redessiner", [screen](AppState& state, const Request& request) {
        return redrawForm(state, *screen, request, false);
    });
    // Same redraw as the route above, but with the weight proposal; a change of method must not go
    // through here, or it could replace the weight typed.
    router.post("/pesees/formulaire/perimetre", [screen](AppState& state, const Request& request) {
        return redrawForm(state, *screen, request, true);
    });
    router.get("/pesees/animaux", lookupAnimals);
    router.get("/pesees/troupeau", openHerdEntry);
    router.post("/pesees/troupeau/redessiner", redrawHerdEntry);
    router.post("/pesees/troupeau/enregistrer", with(saveHerdEntry));
    router.get("/pesees/courbe", with(openCurve));
    router.get("/pesees/supprimer/confirmer", with(confirmDeletion));
    router.post("/pesees/supprimer", with(deleteWeighing));
    registerRapidWeighings(router);
    // Receives the same screen, so an import redraws the list these routes serve.
    registerWeighingImport(router, screen);
}

} // namespace ornaki
