// "Saisie rapide" of interventions, for a campaign (a vaccination, a deworming) read animal by animal with an
// ear-tag reader or typed: the intervention's fields are filled once and kept from one animal to the next; a
// number and Enter find the present animal, the cursor goes to the intervention's fields, and Enter saves it
// through the intervention form's own reading, checks and save (its stock movement included). The dialog comes
// back to the number box with a confirmation and the count of interventions made since it was opened.
#include "health.hpp"

#include "health_rules.hpp"

#include "core/ui.hpp"
#include "livestock/animals.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace ornaki {

namespace {

// The one name `show` gives the dialog, whether it is at the number box or at the intervention's
// fields.
constexpr std::string_view DIALOG = "sante-rapide";
// The form's fields the campaign fills once; the others keep the blank form's values.
constexpr std::array<std::string_view, 9> CAMPAIGN = {"motif", "type",  "date",           "produit",   "dose",
                                                      "voie",  "veterinaire", "delaiAttenteJours", "prochainRappel"};

// Serves twice: it picks the controls drawn by `campaignControls` and, in `save`, the fields taken
// from the request rather than from the blank form. Both must agree, or a value typed in the
// dialog would be replaced by the blank form's.
bool inCampaign(std::string_view name)
{
    return std::find(CAMPAIGN.begin(), CAMPAIGN.end(), name) != CAMPAIGN.end();
}

// The count travels in the hidden "compte" field, as no session state is kept for it here. "12"
// gives 12; an empty text, "-3" or "1e3" gives 0.
long countOf(const Request& request)
{
    std::string count = request.param("compte");
    // At most eight digits, so no more than 99 999 999: the conversion below cannot overflow even
    // a 32-bit long.
    bool digits = !count.empty() && count.size() < 9 &&
                  std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? std::strtol(count.c_str(), nullptr, 10) : 0;
}

// The campaign's values: as posted, or the blank form's when the dialog opens.
json::object campaignValues(AppState& state, const kit::ListScreen& screen, const Request* request)
{
    kit::View view = kit::viewOf(state, screen);
    // A null request means the dialog is just opening; the search and the save both pass theirs.
    if (!request)
        return screen.form->blank(view);
    return kit::readForm(screen.form->fields(view), request->form);
}

// The campaign's controls, in the form's order, the one that takes the focus marked; none redraws the form.
Html campaignControls(AppState& state, const kit::ListScreen& screen, const json::object& values, bool focus)
{
    kit::View view = kit::viewOf(state, screen);
    Html controls;
    for (kit::Field field : screen.form->fields(view)) {
        if (!inCampaign(field.name))
            continue;
        // The field is a copy, so the form's own description is untouched. The redraw route
        // answers with the full intervention form, which must not take the place of this dialog.
        field.redrawUrl.clear();
        field.live = false;
        Html control = kit::fieldControl(field, values);
        // Asked for once an animal is found; before that the number box carries the focus mark, so
        // the two never compete.
        if (focus && field.name == "motif") {
            // The first text box of the campaign takes the cursor: Enter there saves.
            std::string markup = control.release();
            std::string box = "id=\"f-motif\"";
            // If the kit's markup no longer holds this exact id, the control is kept as it is,
            // without the focus mark.
            if (std::size_t at = markup.find(box); at != std::string::npos)
                markup.insert(at + box.size(), " data-focus=\"1\"");
            // XSS-safety: the kit's own control, with a fixed attribute added after its id.
            control = Html::unchecked(std::move(markup));
        }
        controls += control;
    }
    return el("div", {{"class", "form-grid"}}, controls);
}

std::string countText(long count)
{
    if (count == 0)
        return "Aucune intervention saisie depuis l’ouverture.";
    return formatNumberFr(static_cast<double>(count), 0) + " intervention(s) saisie(s) depuis l’ouverture.";
}

Html statusLine(std::string_view text, bool ok)
{
    if (text.empty())
        return {};
    if (!ok)
        return ui::messageLine(text);
    return el("p", {{"class", "message message-ok"}, {"role", "status"}}, "✓ " + std::string(text));
}

// Draws both steps of the entry, chosen by `animal`. Null: the number box, refilled with `typed`,
// and a form that posts to the search. Set: the animal's label, its id in a hidden field, and a
// form that posts to the save. The campaign's controls and the count are part of the form in both
// steps, so each post carries them and the next dialog is rebuilt from them.
Html dialogOf(AppState& state, const kit::ListScreen& screen, const json::object& values, long count,
              const json::object* animal, std::string_view typed, std::string_view message, bool ok)
{
    Html top;
    std::string url;
    if (!animal) {
        Attrs box = ui::inputAttrs("numero", typed, "text");
        box.add("autocomplete", "off")
            .add("spellcheck", "false")
            .add("placeholder", "Scannez la boucle ou tapez un numéro, puis Entrée")
            .add("data-focus", "1");
        top = ui::field("N° électronique, identifiant ou code", voidEl("input", box), true);
        url = "/sante/rapide/chercher";
    } else {
        top = el("p", {{"class", "dialog-text"}, {"id", "rapide-animal"}},
                 el("strong", {}, animalLabel(animal)) + el("small", {}, " " + labelWithSpecies(*animal))) +
              ui::hidden("animalId", textField(*animal, "id"));
        url = "/sante/rapide/enregistrer";
    }
    // "Autre animal" posts the form to the search, and this step has no "numero" box: `find` reads
    // an empty number and returns to the number box with the campaign's values and the count
    // intact. Both buttons are of type "button", so Enter submits the form instead of pressing
    // them.
    Html back = animal ? el("button",
                            {{"type", "button"},
                             {"class", "btn btn-ghost"},
                             {"hx-post", "/sante/rapide/chercher"},
                             {"hx-include", "closest form"},
                             {"hx-swap", "none"}},
                            "Autre animal")
                       : el("button",
                            {{"type", "button"},
                             {"class", "btn btn-ghost"},
                             {"hx-post", "/sante/rapide/terminer"},
                             {"hx-swap", "none"}},
                            "Terminer");
    Html form = el("form", {{"class", "dialog-form"}, {"hx-post", url}, {"hx-swap", "none"}},
                   top + statusLine(message, ok) + campaignControls(state, screen, values, animal != nullptr) +
                       ui::hidden("compte", std::to_string(count)) +
                       el("p", {{"class", "note"}, {"id", "rapide-compte"}, {"aria-live", "polite"}}, countText(count)) +
                       el("div", {{"class", "dialog-actions"}},
                          back + el("button", {{"type", "submit"}, {"class", "btn btn-primary"}},
                                    animal ? "Enregistrer" : "Chercher")));
    // The same route as the "Terminer" button.
    Html body = el("div", {{"data-close-url", "/sante/rapide/terminer"}}, form);
    return ui::dialog("SAISIE RAPIDE", "Interventions au lecteur ou au clavier", body, {});
}

Response show(AppState& state, const Html& dialog)
{
    return Reply(state).dialog(DIALOG, dialog).done();
}

Response find(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    // Read before the search, since each answer below redraws the dialog with them.
    json::object values = campaignValues(state, screen, &request);
    long count = countOf(request);
    std::string typed = trimmed(request.param("numero"));
    // Enter on an empty box, or "Autre animal": back to the number box without a message.
    if (typed.empty())
        return show(state, dialogOf(state, screen, values, count, nullptr, "", "", true));
    NumberMatch match = animalByNumber(state.registers, typed, true);
    // A number shared by several present animals is never settled by taking the first; it falls
    // through to the message asking for a more precise one.
    if (match.animal && !match.several)
        return show(state, dialogOf(state, screen, values, count, match.animal, "", "", true));
    std::string text = match.several ? "Plusieurs animaux présents portent « " + typed +
                                           " » : tapez leur numéro électronique ou leur code."
                                     : "Numéro inconnu : « " + typed + " ». Aucun animal présent ne le porte.";
    // The typed number goes back into the box, to be corrected rather than typed again.
    return show(state, dialogOf(state, screen, values, count, nullptr, typed, text, false));
}

// The intervention form's own pipeline: reading, the missing fields, the rules, the choices, then its save.
Response save(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    json::object values = campaignValues(state, screen, &request);
    long count = countOf(request);
    // Looked up again, since the animal may have left the herd between the search and this save.
    // The form's refusal passes on just whether the record exists, so presence has to be checked
    // here.
    const json::object* animal = state.registers.recordById(StorageKey::animaux, request.param("animalId"));
    if (!animal || textField(*animal, "statut") != "Présent")
        return show(state, dialogOf(state, screen, values, count, nullptr, "",
                                    "Cet animal n’est plus présent : intervention non enregistrée.", false));
    kit::View view = kit::viewOf(state, screen);
    const kit::FormScreen& form = *screen.form;
    kit::Fields fields = form.fields(view);
    json::object blank = form.blank(view);
    FormFields posted;
    // Builds the post the full form would have sent: campaign fields from the request, the others
    // from the blank form when they hold a text or a number. Check boxes are left out, as an
    // unticked box posts nothing.
    for (const auto& field : fields) {
        if (inCampaign(field.name)) {
            for (const std::string& value : request.params(field.name))
                posted.emplace(field.name, value);
        } else if (const json::value* value = blank.if_contains(field.name);
                   value && (value->is_string() || value->is_number()) && field.kind != kit::FieldKind::Check) {
            posted.emplace(field.name, jsString(*value));
        }
    }
    // Target, animal and status are imposed over the blank form's values. The erase comes first
    // because `emplace` does not overwrite an entry already there.
    for (auto [name, value] : {std::pair<const char*, std::string>{"cible", "Animal"},
                               {"animalId", std::string(textField(*animal, "id"))},
                               {"statut", std::string(REALISED)}}) {
        posted.erase(name);
        posted.emplace(name, value);
    }
    json::object draft = kit::readForm(fields, posted);
    // With no id, a realised status and no "depenseAffichee" posted, the form's `derive` ticks
    // "depense". The cost, not a campaign field, keeps the blank form's value.
    if (form.derive)
        form.derive(view, draft, posted);
    // Each check runs if the ones before found nothing, so one refusal is shown at a time. The
    // animal stays chosen and the count unchanged, ready for a corrected save.
    std::string refusal = kit::missingRefusal(fields, posted);
    if (refusal.empty() && form.refusal)
        refusal = form.refusal(view, draft, nullptr);
    if (refusal.empty())
        refusal = kit::unknownChoiceRefusal(fields, posted, nullptr);
    if (!refusal.empty())
        return show(state, dialogOf(state, screen, values, count, animal, "", refusal, false));
    MultiKeyWrite op = state.registers.operation();
    // The null stored record makes this a new intervention, with its own id and code.
    kit::Saved saved = form.save(view, draft, nullptr, op);
    // `failed` alone does not mean a refusal: the form's save also fills it when an expense is
    // added, as the text to show should the commit fail. A refused save is the one that leaves the
    // operation empty as well.
    if (op.empty() && !saved.failed.empty())
        return show(state, dialogOf(state, screen, values, count, animal, "", saved.failed, false));
    // The save's own text, such as the expense one, goes before the form's general error.
    if (!kit::commit(op))
        return show(state, dialogOf(state, screen, values, count, animal, "",
                                    saved.failed.empty() ? form.saveFailed : saved.failed, false));
    std::string done = saved.message;
    // The final period is moved after the animal: "Intervention … enregistrée." becomes
    // "Intervention … enregistrée · " followed by the animal's label and a period.
    if (!done.empty() && done.back() == '.')
        done.pop_back();
    done += " · " + animalLabel(animal) + ".";
    // The count grows here alone, after the commit. The null animal brings back the number box,
    // with the campaign's values kept for the next one.
    return show(state, dialogOf(state, screen, values, count + 1, nullptr, "", done, true));
}

Response finish(AppState& state, const Request&)
{
    Reply reply(state);
    reply.closeDialog();
    // The dialog's replies leave the list behind it as it was, so it is redrawn now to show the
    // new interventions, unless another module is on display.
    if (state.currentModule == "sante")
        reply.screen();
    return reply.done();
}

} // namespace

Html healthRapidButton()
{
    return ui::actionButton("Saisie rapide", "get", "/sante/rapide", "ghost");
}

// Each handler that needs the screen captures the shared pointer, which keeps the description
// alive as long as the routes, after the registering function has returned.
void registerRapidHealth(Router& router, std::shared_ptr<const kit::ListScreen> screen)
{
    // Opening starts afresh: the null request selects the blank form's values, and the count is 0.
    router.get("/sante/rapide", [screen](AppState& state, const Request&) {
        return show(state, dialogOf(state, *screen, campaignValues(state, *screen, nullptr), 0, nullptr, "", "", true));
    });
    router.post("/sante/rapide/chercher",
                [screen](AppState& state, const Request& request) { return find(state, *screen, request); });
    router.post("/sante/rapide/enregistrer",
                [screen](AppState& state, const Request& request) { return save(state, *screen, request); });
    router.post("/sante/rapide/terminer", finish);
}

} // namespace ornaki
