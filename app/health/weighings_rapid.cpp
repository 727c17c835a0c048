// "Saisie rapide" of weighings: a dialog made for an ear-tag reader acting as a keyboard, or a person typing.
// A number (electronic number, identifier or code) and Enter find the present animal through the animals'
// number index; the weight and Enter save it with the checks of the single form, and the dialog comes back
// to the number box with a confirmation and the count of weighings made since it was opened. Nothing needs
// the mouse: each state of the dialog marks its box `data-focus`, where the page puts the focus.
#include "weighings.hpp"

#include "core/ui.hpp"
#include "livestock/animals.hpp"

#include <algorithm>
#include <cstdlib>

namespace ornaki {

namespace {

constexpr std::string_view DIALOG = "pesee-rapide";

// What the dialog carries from one entry to the next.
struct Session
{
    std::string date;
    std::string methode;
    long count = 0; // weighings saved since the dialog was opened
};

Session sessionOf(AppState& state, const Request& request)
{
    Session session;
    session.date = request.param("date");
    if (!isIsoDate(session.date))
        session.date = todayIso(state.clock);
    session.methode = request.param("methode");
    if (std::find(WEIGHING_METHODS.begin(), WEIGHING_METHODS.end(), session.methode) == WEIGHING_METHODS.end())
        session.methode = std::string(WEIGHING_METHODS.front());
    std::string count = request.param("compte");
    bool digits = !count.empty() && count.size() < 9 &&
                  std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
    session.count = digits ? std::strtol(count.c_str(), nullptr, 10) : 0;
    return session;
}

std::string countText(long count)
{
    if (count == 0)
        return "Aucune pesée saisie depuis l’ouverture.";
    return formatNumberFr(static_cast<double>(count), 0) + " pesée(s) saisie(s) depuis l’ouverture.";
}

// Date, method and the count: the same under both states, after the box that has the focus.
Html sessionFields(AppState& state, const Session& session)
{
    std::string today = todayIso(state.clock);
    Html fields =
        ui::field("Date de pesée", voidEl("input", ui::inputAttrs("date", session.date, "date").add("max", today))) +
        ui::field("Méthode", ui::select("methode", ui::optionsOf(WEIGHING_METHODS), session.methode));
    return el("div", {{"class", "form-grid"}}, fields) + ui::hidden("compte", std::to_string(session.count)) +
           el("p", {{"class", "note"}, {"id", "rapide-compte"}, {"aria-live", "polite"}}, countText(session.count));
}

Html statusLine(std::string_view text, bool ok)
{
    if (text.empty())
        return {};
    if (!ok)
        return ui::messageLine(text);
    return el("p", {{"class", "message message-ok"}, {"role", "status"}}, "✓ " + std::string(text));
}

Html finishButton()
{
    return el("button",
              {{"type", "button"},
               {"class", "btn btn-ghost"},
               {"hx-post", "/pesees/rapide/terminer"},
               {"hx-swap", "none"}},
              "Terminer");
}

Html wrap(Html form)
{
    // Closing the dialog in any way (×, Escape, the backdrop) asks for the screen again, with the new weighings.
    Html body = el("div", {{"data-close-url", "/pesees/rapide/terminer"}}, form);
    return ui::dialog("SAISIE RAPIDE", "Pesées au lecteur ou au clavier", body, {});
}

// Waiting for a number: the number box takes the focus, its text selected so a new scan replaces it.
Html numberDialog(AppState& state, const Session& session, std::string_view typed, std::string_view message, bool ok)
{
    Attrs box = ui::inputAttrs("numero", typed, "text");
    box.add("autocomplete", "off")
        .add("spellcheck", "false")
        .add("enterkeyhint", "search")
        .add("placeholder", "Scannez la boucle ou tapez un numéro, puis Entrée")
        .add("data-focus", "1");
    Html form = el("form",
                   {{"class", "dialog-form"}, {"hx-post", "/pesees/rapide/chercher"}, {"hx-swap", "none"}},
                   ui::field("N° électronique, identifiant ou code", voidEl("input", box), true) +
                       statusLine(message, ok) + sessionFields(state, session) +
                       el("div", {{"class", "dialog-actions"}},
                          finishButton() +
                              el("button", {{"type", "submit"}, {"class", "btn btn-primary"}}, "Chercher")));
    return wrap(form);
}

// An animal found: the weight box takes the focus.
Html weightDialog(AppState& state, const Session& session, const json::object& animal, std::string_view typed,
                  std::string_view message)
{
    std::string about = textOf(animal, "espece") + " · " + textOf(animal, "sexe") + " · " +
                        ageLabel(textField(animal, "dateNaissance"), todayIso(state.clock));
    if (const AnimalGrowth* growth = growthOf(growthIndex(state.registers), textField(animal, "id"));
        growth && growth->growth.dernier)
        about += " · dernier poids " + formatNumberFr(weightOf(*growth->growth.dernier), 1) + " kg le " +
                 formatDateFr(textField(*growth->growth.dernier, "date"));
    Attrs box = ui::inputAttrs("poids", typed, "text");
    box.add("inputmode", "decimal").add("autocomplete", "off").add("placeholder", "kg").add("data-focus", "1");
    Html back = el("button",
                   {{"type", "button"},
                    {"class", "btn btn-ghost"},
                    {"hx-post", "/pesees/rapide/chercher"},
                    {"hx-include", "closest form"},
                    {"hx-swap", "none"}},
                   "Autre animal");
    Html form = el("form",
                   {{"class", "dialog-form"}, {"hx-post", "/pesees/rapide/enregistrer"}, {"hx-swap", "none"}},
                   el("p", {{"class", "dialog-text"}, {"id", "rapide-animal"}},
                      el("strong", {}, animalLabel(&animal)) + el("small", {}, " " + about)) +
                       ui::field("Poids (kg)", voidEl("input", box), true) + statusLine(message, false) +
                       ui::hidden("animalId", textField(animal, "id")) + sessionFields(state, session) +
                       el("div", {{"class", "dialog-actions"}},
                          back + el("button", {{"type", "submit"}, {"class", "btn btn-primary"}}, "Enregistrer")));
    return wrap(form);
}

Response show(AppState& state, const Html& dialog)
{
    return Reply(state).dialog(DIALOG, dialog).done();
}

Response open(AppState& state, const Request&)
{
    Session session{todayIso(state.clock), std::string(WEIGHING_METHODS.front()), 0};
    return show(state, numberDialog(state, session, "", "", true));
}

Response find(AppState& state, const Request& request)
{
    Session session = sessionOf(state, request);
    std::string typed = trimmed(request.param("numero"));
    if (typed.empty())
        return show(state, numberDialog(state, session, "", "", true));
    NumberMatch match = animalByNumber(state.registers, typed, true);
    if (match.several)
        return show(state, numberDialog(state, session, typed,
                                        "Plusieurs animaux présents portent « " + typed +
                                            " » : tapez leur numéro électronique ou leur code.",
                                        false));
    if (!match.animal) {
        NumberMatch any = animalByNumber(state.registers, typed, false);
        std::string text = any.animal ? animalLabel(any.animal) + " n’est plus présent (" +
                                            textOf(*any.animal, "statut") + ") : pesée impossible."
                                      : "Numéro inconnu : « " + typed + " ». Aucun animal ne le porte.";
        return show(state, numberDialog(state, session, typed, text, false));
    }
    return show(state, weightDialog(state, session, *match.animal, "", ""));
}

Response save(AppState& state, const Request& request)
{
    Registers& registers = state.registers;
    Session session = sessionOf(state, request);
    std::string animalId = request.param("animalId");
    const json::object* animal = registers.recordById(StorageKey::animaux, animalId);
    if (animal && textField(*animal, "statut") != "Présent")
        animal = nullptr;
    if (!animal)
        return show(state, numberDialog(state, session, "", "Cet animal n’est plus présent : pesée non enregistrée.",
                                        false));
    std::string typed = trimmed(request.param("poids"));
    double poids = kit::readFrenchNumber(typed);
    // The single form's checks, in its order.
    bool weighed = weighedOn(growthIndex(registers), animalId, session.date);
    std::string refusal = weighingRefusal(animal, session.date, poids, weighed, todayIso(state.clock));
    if (typed.empty())
        refusal = "Saisissez le poids de " + animalLabel(animal) + ".";
    if (!refusal.empty())
        return show(state, weightDialog(state, session, *animal, typed, refusal));
    WeighingFields fields{.animalId = animalId,
                          .date = session.date,
                          .poids = poids,
                          .methode = session.methode,
                          .noteEtat = 3,
                          .observations = ""};
    json::object record = newWeighingRecord(fields, newUuid(), nextCode(registers, StorageKey::pesees, "PES"),
                                            nowIsoUtc(state.clock));
    std::string done = textOf(record, "code") + " · " + animalLabel(animal) + " : " +
                       formatNumberFr(weightOf(record), 1) + " kg enregistré.";
    MultiKeyWrite op = registers.operation();
    op.records(StorageKey::pesees).prepend(std::move(record));
    if (!kit::commit(op))
        return show(state, weightDialog(state, session, *animal, typed, WEIGHINGS_SAVE_ERROR));
    ++session.count;
    return show(state, numberDialog(state, session, "", done, true));
}

// Closed: the screen is drawn again with the weighings made meanwhile.
Response finish(AppState& state, const Request&)
{
    Reply reply(state);
    reply.closeDialog();
    if (state.currentModule == WEIGHINGS_SCREEN)
        reply.screen();
    return reply.done();
}

} // namespace

void registerRapidWeighings(Router& router)
{
    router.get("/pesees/rapide", open);
    router.post("/pesees/rapide/chercher", find);
    router.post("/pesees/rapide/enregistrer", save);
    router.post("/pesees/rapide/terminer", finish);
}

} // namespace ornaki
