// The reproduction screen's routes: the list-kit routes of its description, and its own —
//   /reproduction/formulaire/femelle   POST: the mating form redrawn for the chosen female (male emptied)
//   /reproduction/formulaire/methode   POST: the mating form redrawn for the chosen method
//   /reproduction/formulaire/prevue    POST: the expected-birth line for the posted female and date
//   /reproduction/femelles?q=          GET: the female lookup's matches (present females)
//   /reproduction/males?femelleId=&q=  GET: the male lookup's matches (present males of her species)
//   /reproduction/gestante?id=, /vide  POST: the diagnosis of an ongoing, undiagnosed event
//   /reproduction/mise-bas?id=         GET: the birth dialog
//   /reproduction/mise-bas/issue       POST: the dialog redrawn for the chosen outcome
//   /reproduction/mise-bas/vivants     POST: the dialog redrawn with the young list resized
//   /reproduction/mise-bas/enregistrer POST: the young and the closed event, one operation
//   /reproduction/suppression?id=      GET: the deletion confirmation
#include "reproduction.hpp"
#include "reproduction_screens.hpp"

#include "core/ui.hpp"

#include "livestock/animals.hpp"

#include <algorithm>

#include <memory>

namespace ornaki {

namespace {

using Screen = std::shared_ptr<const kit::ListScreen>;

const json::object* eventOf(AppState& state, std::string_view id)
{
    return state.registers.recordById(StorageKey::reproduction, id);
}

const json::object* animalOf(AppState& state, std::string_view id)
{
    return state.registers.recordById(StorageKey::animaux, id);
}

// An event named by a request that no longer exists or is no longer in that state: whatever is open
// closes and the list shows it as it is.
Response eventGone(AppState& state, const kit::ListScreen& screen, std::string_view text)
{
    Reply reply(state);
    kit::redraw(reply.closeDialog(), screen);
    return kit::message(reply, screen, text, false).done();
}

Response refused(AppState& state, const kit::ListScreen& screen, std::string_view text)
{
    Reply reply(state);
    return kit::message(reply, screen, text, false).done();
}

// ---- Mating form ------------------------------------------------------------------------------------------------

Response lookupFemales(AppState& state, const Request& request)
{
    Response response;
    response.body = ui::lookupMatches(presentMatches(state.registers, request.param("q"), "Femelle")).release();
    return response;
}

// The males of the chosen female's species; of any species while no female is chosen.
Response lookupMales(AppState& state, const Request& request)
{
    const json::object* female = animalOf(state, request.param("femelleId"));
    std::string espece = female ? textOf(*female, "espece") : std::string();
    Response response;
    response.body = ui::lookupMatches(presentMatches(state.registers, request.param("q"), "Mâle", espece)).release();
    return response;
}

Response redrawForm(AppState& state, const kit::ListScreen& screen, const Request& request, bool femaleChanged)
{
    kit::View view = kit::viewOf(state, screen);
    json::object draft = kit::readForm(screen.form->fields(view), request.form);
    if (femaleChanged)
        draft["maleId"] = "";
    return kit::showForm(state, screen, draft, {});
}

Response expectedLineRoute(AppState& state, const Request& request)
{
    const json::object* female = animalOf(state, request.param("femelleId"));
    std::string date = request.param("dateSaillie");
    return Reply(state).oob(reproduction::expectedLineControl(female, isIsoDate(date) ? date : "", true)).done();
}

// ---- Diagnosis --------------------------------------------------------------------------------------------------

Response diagnose(AppState& state, const kit::ListScreen& screen, const Request& request, std::string_view diagnostic)
{
    const json::object* event = eventOf(state, request.param("id"));
    if (!event)
        return eventGone(state, screen, "Cette fiche n’existe plus.");
    if (!isOngoing(*event) || textField(*event, "diagnostic") != "Non fait")
        return Reply(state).screen().done();
    json::object record = diagnosedEvent(*event, diagnostic);
    std::string code = textOf(record, "code");
    MultiKeyWrite op = state.registers.operation();
    op.records(StorageKey::reproduction).put(std::move(record));
    if (!kit::commit(op))
        return refused(state, screen, REPRODUCTION_SAVE_ERROR);
    Reply reply(state);
    kit::redraw(reply, screen);
    std::string done = diagnostic == "Vide" ? code + " clôturée : femelle vide." : code + " : gestation confirmée.";
    return kit::message(reply, screen, done, true).done();
}

// ---- Birth ------------------------------------------------------------------------------------------------------

// The draft as posted: the young are the rows posted, in order.
BirthDraft postedBirth(const Request& request)
{
    BirthDraft draft;
    draft.date = request.param("date");
    std::string issue = request.param("issue");
    bool known = std::find(BIRTH_OUTCOMES.begin(), BIRTH_OUTCOMES.end(), issue) != BIRTH_OUTCOMES.end();
    draft.issue = known ? issue : std::string(BIRTH_OUTCOMES.front());
    draft.nbNes = request.params("nbNes").empty() ? 1 : kit::readFrenchNumber(request.param("nbNes"));
    for (std::size_t k = 1; k <= MAX_LITTER; ++k) {
        auto identifiers = request.params("identifiant-" + std::to_string(k));
        if (identifiers.empty())
            break;
        std::string sexe = request.param("sexe-" + std::to_string(k));
        draft.young.push_back({identifiers.front(), sexe == "Mâle" ? "Mâle" : "Femelle"});
    }
    return draft;
}

// The ongoing event a birth request names, or null when the answer is already decided.
const json::object* ongoingEvent(AppState& state, const Request& request)
{
    const json::object* event = eventOf(state, request.param("id"));
    return event && isOngoing(*event) ? event : nullptr;
}

Response closedMeanwhile(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    bool exists = eventOf(state, request.param("id")) != nullptr;
    return eventGone(state, screen, exists ? "Événement déjà clôturé." : "Cette fiche n’existe plus.");
}

Response showBirth(AppState& state, const json::object& event, const BirthDraft& draft)
{
    const json::object* mother = animalOf(state, textField(event, "femelleId"));
    return Reply(state)
        .dialog(reproduction::BIRTH_DIALOG, reproduction::birthDialog(state, event, mother, draft))
        .done();
}

std::string stemOf(AppState& state, const json::object& event)
{
    return youngStem(animalOf(state, textField(event, "femelleId")), todayIso(state.clock));
}

Response openBirth(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* event = ongoingEvent(state, request);
    if (!event)
        return closedMeanwhile(state, screen, request);
    std::string stem = stemOf(state, *event);
    return showBirth(state, *event, blankBirth(stem, todayIso(state.clock)));
}

Response redrawBirth(AppState& state, const kit::ListScreen& screen, const Request& request, bool resize)
{
    const json::object* event = ongoingEvent(state, request);
    if (!event)
        return closedMeanwhile(state, screen, request);
    std::string stem = stemOf(state, *event);
    BirthDraft draft = postedBirth(request);
    if (resize)
        resizeYoung(draft, kit::readFrenchNumber(request.param("nbVivants")), stem);
    else
        applyOutcome(draft, stem);
    return showBirth(state, *event, draft);
}

// The young and the closed event in one operation: either every record is written or none.
Response saveBirth(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* found = ongoingEvent(state, request);
    if (!found)
        return closedMeanwhile(state, screen, request);
    json::object event = *found;
    Registers& registers = state.registers;
    const json::object* mother = animalOf(state, textField(event, "femelleId"));
    // The outcome and each young's sex are choices: one outside its list is refused, not taken as the first.
    kit::Fields choices{{.name = "issue",
                         .label = "Issue",
                         .kind = kit::FieldKind::Choice,
                         .choices = ui::optionsOf(BIRTH_OUTCOMES)}};
    for (std::size_t k = 1; k <= MAX_LITTER && !request.params("identifiant-" + std::to_string(k)).empty(); ++k)
        choices.push_back({.name = "sexe-" + std::to_string(k),
                           .label = "Sexe du petit n° " + std::to_string(k),
                           .kind = kit::FieldKind::Choice,
                           .choices = ui::optionsOf(YOUNG_SEXES)});
    if (std::string refusal = kit::postedRefusal(choices, request.form); !refusal.empty())
        return refused(state, screen, refusal);
    BirthDraft draft = postedBirth(request);
    // The dialog's live redraws only preview: the outcome and the number of live young posted decide the
    // young, as they would have been shown, even when the save leaves before the redraw.
    std::string stem = stemOf(state, event);
    applyOutcome(draft, stem);
    if (!liveYoung(draft).empty() && !request.params("nbVivants").empty())
        resizeYoung(draft, kit::readFrenchNumber(request.param("nbVivants")), stem);
    std::string today = todayIso(state.clock);
    if (std::string refusal = birthRefusal(draft, mother, event, animalIndex(registers).identifiers, today);
        !refusal.empty())
        return refused(state, screen, refusal);

    std::vector<Young> young = liveYoung(draft);
    std::string now = nowIsoUtc(state.clock);
    double largest = young.empty() ? 0 : trailingCodeNumber(nextCode(registers, StorageKey::animaux, "ANI")) - 1;
    MultiKeyWrite op = registers.operation();
    RecordEdit& animals = op.records(StorageKey::animaux);
    std::vector<std::string> ids, identifiers;
    for (std::size_t k = 1; k <= young.size(); ++k) {
        json::object record = youngAnimal(*mother, event, draft, young[k - 1], k, newUuid(),
                                          codeAfter("ANI", largest + static_cast<double>(k - 1)), now);
        ids.push_back(textOf(record, "id"));
        identifiers.push_back(textOf(record, "identifiant"));
        animals.prepend(std::move(record));
    }
    op.records(StorageKey::reproduction).put(bornEvent(event, draft, ids));
    if (!kit::commit(op))
        return refused(state, screen,
                       young.empty() ? std::string(REPRODUCTION_SAVE_ERROR)
                                     : std::string("Enregistrement impossible : aucune fiche créée."));
    Reply reply(state);
    kit::redraw(reply.closeDialog(), screen);
    return kit::message(reply, screen, birthMessage(textField(event, "code"), draft.issue, identifiers), true).done();
}

Response confirmDeletion(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* event = eventOf(state, request.param("id"));
    if (!event)
        return eventGone(state, screen, "Cette fiche n’existe plus.");
    return Reply(state).dialog(screen.deletion->dialogName, reproduction::deletionConfirmation(state, *event)).done();
}

} // namespace

void registerReproductionScreens(Router& router)
{
    Screen screen = std::make_shared<const kit::ListScreen>(reproduction::reproductionScreen());
    kit::registerListScreen(router, *screen);
    auto on = [screen](auto handler) {
        return [screen, handler](AppState& state, const Request& request) { return handler(state, *screen, request); };
    };
    router.post("/reproduction/formulaire/femelle", on([](AppState& s, const kit::ListScreen& sc, const Request& r) {
                    return redrawForm(s, sc, r, true);
                }));
    router.post("/reproduction/formulaire/methode", on([](AppState& s, const kit::ListScreen& sc, const Request& r) {
                    return redrawForm(s, sc, r, false);
                }));
    router.post("/reproduction/formulaire/prevue", expectedLineRoute);
    router.get("/reproduction/femelles", lookupFemales);
    router.get("/reproduction/males", lookupMales);
    router.post("/reproduction/gestante", on([](AppState& s, const kit::ListScreen& sc, const Request& r) {
                    return diagnose(s, sc, r, "Gestante");
                }));
    router.post("/reproduction/vide", on([](AppState& s, const kit::ListScreen& sc, const Request& r) {
                    return diagnose(s, sc, r, "Vide");
                }));
    router.get("/reproduction/mise-bas", on(openBirth));
    router.post("/reproduction/mise-bas/issue", on([](AppState& s, const kit::ListScreen& sc, const Request& r) {
                    return redrawBirth(s, sc, r, false);
                }));
    router.post("/reproduction/mise-bas/vivants", on([](AppState& s, const kit::ListScreen& sc, const Request& r) {
                    return redrawBirth(s, sc, r, true);
                }));
    router.post("/reproduction/mise-bas/enregistrer", on(saveBirth));
    router.get("/reproduction/suppression", on(confirmDeletion));
}

} // namespace ornaki
