// The intervention form (planned or realised, on an animal or a herd) as a form-kit description, the save
// that writes a new intervention together with its expense in one operation, and the screen's own routes:
// "+ Planifier", the form redrawn on a change of target or status, "Enregistrer le rappel" and
// "Marquer réalisée".
#include "health.hpp"
#include "treatment_stock.hpp"

#include "core/ui.hpp"
#include "ledger/ledger.hpp"
#include "livestock/animals.hpp"
#include "livestock/lookups.hpp"
#include "movements/movements.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace ornaki {

namespace {

std::string codeAndName(const json::object& record)
{
    return textOf(record, "code") + " · " + textOf(record, "nom");
}

// The animal box: a lookup over the present animals (a large register holds thousands), showing the one
// already chosen whatever its status, as the list of choices did.
Html animalLookup(Registers& registers, const json::object& values)
{
    std::string_view chosen = textField(values, "animalId");
    const json::object* animal = registers.recordById(StorageKey::animaux, chosen);
    std::string value = animal ? std::string(chosen) : std::string();
    std::string label = animal ? labelWithSpecies(*animal) : std::string();
    return ui::lookup({.name = "animalId",
                       .label = "Animal",
                       .value = value,
                       .valueLabel = label,
                       .url = "/sante/animaux",
                       .placeholder = "Choisir un animal",
                       .emptyValue = ""});
}

std::string firstActiveHerd(Registers& registers)
{
    for (const auto& row : *registers.rows(StorageKey::troupeaux))
        if (textField(row.as_object(), "statut") == "Actif")
            return textOf(row.as_object(), "id");
    return {};
}

// The veterinary articles of the stock register, with what is left of each.
std::vector<ui::Option> cabinetChoices(Registers& registers)
{
    std::vector<ui::Option> choices{{"", "Aucun (pas de sortie de stock)"}};
    for (const auto& row : *registers.rows(StorageKey::stocks)) {
        const json::object& article = row.as_object();
        if (textField(article, "categorie") == stocks::VETERINARY)
            choices.push_back({textOf(article, "id"), textOf(article, "code") + " · " + textOf(article, "produit") +
                                                          " (" + formatNumberFr(jsNumberField(article, "quantite"), 6) +
                                                          " " + textOf(article, "unite") + ")"});
    }
    return choices;
}

kit::Fields healthFields(Registers& registers)
{
    using kit::FieldKind;
    std::vector<ui::Option> types;
    for (const auto& type : INTERVENTION_TYPES)
        types.push_back({std::string(type.name), std::string(type.name)});
    const std::string redraw = "/sante/formulaire/redessiner";
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    kit::Fields fields;
    fields.push_back({.name = "type", .label = "Type d’intervention", .kind = FieldKind::Choice, .choices = types});
    fields.push_back({.name = "statut",
                      .label = "Statut",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(std::array<std::string_view, 2>{REALISED, PLANNED}),
                      .redrawUrl = redraw});
    fields.push_back({.name = "date", .label = "Date", .kind = FieldKind::Date, .required = true});
    fields.push_back({.name = "cible",
                      .label = "Cible",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(std::array<std::string_view, 2>{"Troupeau", "Animal"}),
                      .redrawUrl = redraw});
    fields.push_back({.name = "animalId", .label = "Animal", .kind = FieldKind::Hidden});
    fields.push_back({.name = "troupeauId", .label = "Troupeau", .kind = FieldKind::Hidden});
    kit::Field motif{.name = "motif", .label = "Maladie / motif", .trim = true, .placeholder = "Choisir ou saisir"};
    motif.suggestions.assign(HEALTH_REASONS.begin(), HEALTH_REASONS.end());
    fields.push_back(motif);
    fields.push_back(
        {.name = "produit", .label = "Produit / vaccin", .trim = true, .placeholder = "Ex. Pastovax, Ivermectine 1 %"});
    fields.push_back({.name = "dose", .label = "Dose", .placeholder = "Ex. 2 ml / animal"});
    // The product drawn from the veterinary stock, with the dose per animal that sets the quantity.
    fields.push_back({.name = "stockId",
                      .label = "Sortie de stock (pharmacie)",
                      .kind = FieldKind::Choice,
                      .choices = cabinetChoices(registers),
                      .unknown = "Choisissez un article de stock vétérinaire.",
                      .redrawUrl = redraw});
    fields.push_back({.name = "doseParAnimal",
                      .label = "Dose par animal",
                      .kind = FieldKind::Number,
                      .numberFallback = notANumber,
                      .min = "0"});
    fields.push_back({.name = "uniteDose",
                      .label = "Unité de la dose",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(treatment::DOSE_UNITS),
                      .redrawUrl = redraw});
    fields.push_back({.name = "voie",
                      .label = "Voie d’administration",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(ADMINISTRATION_ROUTES)});
    fields.push_back({.name = "veterinaire",
                      .label = "Vétérinaire / agent",
                      .trim = true,
                      .placeholder = "Ex. Dr Issa Garba, service vétérinaire de Tahoua"});
    fields.push_back({.name = "cout",
                      .label = "Coût (FCFA)",
                      .kind = FieldKind::Number,
                      .inputType = "1",
                      .numberFallback = notANumber,
                      .min = "0"});
    fields.push_back({.name = "delaiAttenteJours",
                      .label = "Délai d’attente lait/viande (jours)",
                      .kind = FieldKind::Number,
                      .inputType = "1",
                      .numberFallback = notANumber,
                      .min = "0"});
    fields.push_back({.name = "prochainRappel", .label = "Prochain rappel", .kind = FieldKind::Date});
    fields.push_back(
        {.name = "depense", .label = "Enregistrer le coût en dépense dans Finances", .kind = FieldKind::Check});
    fields.push_back({.name = "observations", .label = "Observations", .kind = FieldKind::TextArea, .wide = true});
    return fields;
}

double headsOf(Registers& registers, const json::object& draft)
{
    return textField(draft, "cible") == "Animal"
               ? 1.0
               : static_cast<double>(presentCount(registers, textField(draft, "troupeauId")));
}

// The controls as the draft asks: the chosen target's select (the other id carried along), the expense box
// for a new realised intervention only, a cost already in the finance register shown but not editable, and
// under the dose the chosen article's stock and the treatments it still covers.
Html layout(const kit::View& view, const kit::Fields& fields, const json::object& values, std::string_view id)
{
    Registers& registers = view.state.registers;
    bool animal = textField(values, "cible") == "Animal";
    const json::object* stored = id.empty() ? nullptr : registers.recordById(StorageKey::sante, id);
    bool accounted = stored && !textField(*stored, "financeId").empty();
    Html controls;
    for (const auto& field : fields) {
        if (field.name == "animalId" && animal) {
            controls += animalLookup(registers, values);
        } else if (field.name == "troupeauId" && !animal) {
            kit::Field box = field;
            box.placeholder = "Rechercher un troupeau (code, nom)";
            box = herdLookup(registers, box, {}, [&registers](const json::object& herd) {
                return codeAndName(herd) + " (" + std::to_string(presentCount(registers, textField(herd, "id"))) +
                       " têtes)";
            });
            // The herd of an intervention recorded before it was dissolved is shown by its name.
            std::string_view chosen = textField(values, "troupeauId");
            if (const json::object* old = registers.recordById(StorageKey::troupeaux, chosen);
                old != nullptr && box.lookupLabel(chosen).empty())
                box.choices.push_back({std::string(chosen), codeAndName(*old)});
            controls += kit::fieldControl(box, values);
        } else if (field.name == "depense") {
            if (id.empty() && textField(values, "statut") == REALISED)
                controls += kit::fieldControl(field, values) + ui::hidden("depenseAffichee", "1");
        } else if (field.name == "doseParAnimal") {
            // A dose typed redraws the form too, so the line under it follows.
            double dose = jsNumberField(values, "doseParAnimal");
            // No dose (0 for an intervention without article) shows blank.
            Attrs attrs = ui::inputAttrs(
                field.name, std::isfinite(dose) && dose > 0 ? textOf(values, "doseParAnimal") : "", "number");
            attrs.add("step", "any").add("min", "0").add("hx-post", "/sante/formulaire/redessiner");
            attrs.add("hx-trigger", "change").add("hx-include", "closest form").add("hx-swap", "none");
            controls += ui::field(field.label, voidEl("input", attrs));
        } else if (field.name == "uniteDose") {
            controls += kit::fieldControl(field, values);
            std::string line = treatment::cabinetLine(registers, values, stored, headsOf(registers, values));
            if (!line.empty())
                controls += el("p", {{"class", "note field-wide"}, {"id", "sante-pharmacie"}}, line);
        } else if (field.name == "cout" && accounted) {
            std::string cout = textOf(*stored, "cout");
            controls += ui::hidden("cout", cout) +
                        ui::field(field.label, voidEl("input", {{"type", "number"}, {"value", cout}, {"disabled"}}));
        } else {
            controls += kit::fieldControl(field, values);
        }
    }
    return el("div", {{"class", "form-grid"}}, controls);
}

std::string refusal(const kit::View& view, const json::object& draft, const json::object* stored)
{
    Registers& registers = view.state.registers;
    TargetLinks links;
    links.animalExists = registers.recordById(StorageKey::animaux, textField(draft, "animalId")) != nullptr;
    links.herdExists = registers.recordById(StorageKey::troupeaux, textField(draft, "troupeauId")) != nullptr;
    std::string refused = interventionRefusal(draft, links, todayIso(view.state.clock));
    if (!refused.empty())
        return refused;
    if (stored)
        refused = expenseEditRefusal(*stored, draft);
    // A cost that rounds to no franc cannot be an expense: the intervention is refused with it.
    else if (createsExpense(draft) && !(std::floor(jsNumberField(draft, "cout") + 0.5) > 0))
        refused = std::string(EXPENSE_FAILED);
    if (!refused.empty())
        return refused;
    treatment::Draw draw;
    return treatment::drawRefusal(registers, draft, stored, headsOf(registers, draft), draw);
}

kit::Saved save(const kit::View& view, const json::object& draft, const json::object* stored, MultiKeyWrite& op)
{
    Registers& registers = view.state.registers;
    double heads = headsOf(registers, draft);
    json::object fields = interventionStoredFields(draft, heads);
    std::string now = nowIsoUtc(view.state.clock);
    // The stock drawn, checked by the refusal, is tried on an operation never committed before anything is
    // added to this one: a draw refused leaves the save with nothing to write.
    treatment::Draw draw;
    if (!treatment::drawRefusal(registers, draft, stored, heads, draw).empty())
        return {{}, std::string(HEALTH_SAVE_ERROR)};
    auto drawn = [&](json::object& record, MultiKeyWrite& into) {
        return treatment::postDraw(registers, into, record, draft, stored, draw, now);
    };
    std::string moved = treatment::drawnText(registers, draw);
    if (stored) {
        // Merged over the stored record: its id, code, creation and expense stay.
        json::object record = *stored;
        for (const auto& member : fields)
            record[member.key()] = member.value();
        json::object trial = record;
        if (MultiKeyWrite scratch = registers.operation(); !drawn(trial, scratch) || !drawn(record, op))
            return {{}, std::string(HEALTH_SAVE_ERROR)};
        op.records(StorageKey::sante).put(std::move(record));
        return {"Intervention modifiée.", {}};
    }
    std::string code = nextCode(registers, StorageKey::sante, "SAN");
    json::object record{{"id", newUuid()}, {"code", code}};
    for (const auto& member : fields)
        record[member.key()] = member.value();
    record["financeId"] = "";
    record["createdAt"] = now;
    json::object trial = record;
    if (MultiKeyWrite scratch = registers.operation(); !drawn(trial, scratch))
        return {{}, std::string(HEALTH_SAVE_ERROR)};
    kit::Saved saved{"Intervention " + code + " enregistrée", {}};
    if (createsExpense(draft)) {
        std::optional<json::object> expense =
            addFinanceRecord(registers, op, expenseFields(record, code), view.state.clock);
        if (!expense) // nothing added: the kit refuses the save with this text
            return {{}, std::string(EXPENSE_FAILED)};
        record["financeId"] = textOf(*expense, "id");
        saved.message += " et dépense ajoutée dans Finances";
        // One commit holds both records: refused, neither exists.
        saved.failed = std::string(EXPENSE_FAILED);
    }
    saved.message += ".";
    drawn(record, op);
    if (!moved.empty())
        saved.message += " Sortie de stock : " + moved + ".";
    op.records(StorageKey::sante).prepend(std::move(record));
    return saved;
}

json::object valuesOf(const json::object& record, const kit::View&)
{
    json::object values = kit::recordValues(record);
    values.erase("financeId");
    values.erase("nbAnimaux");
    values.erase("quantiteStock");
    values.erase("mouvementId");
    values["depense"] = false;
    return values;
}

// ---- The screen's own routes -------------------------------------------------------------------------------

using Screen = std::shared_ptr<const kit::ListScreen>;

Response redrawForm(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    kit::View view = kit::viewOf(state, screen);
    std::string id = request.param("id");
    const json::object* stored = id.empty() ? nullptr : state.registers.recordById(StorageKey::sante, id);
    json::object draft = kit::readForm(screen.form->fields(view), request.form, stored);
    // A number typed unreadable stays in front of the checks; shown again, it is blank.
    for (auto field : {"cout", "delaiAttenteJours", "doseParAnimal"})
        if (!std::isfinite(jsNumberField(draft, field)))
            draft[field] = "";
    // An article chosen in another unit than the dose's brings its own unit.
    if (const json::object* article = state.registers.recordById(StorageKey::stocks, textField(draft, "stockId")))
        if (!treatment::doseFactor(textField(draft, "uniteDose"), textField(*article, "unite")))
            draft["uniteDose"] = textOf(*article, "unite");
    // The expense box was not shown (a planned draft): it appears ticked, as on a new form.
    if (!request.has("depenseAffichee"))
        draft["depense"] = true;
    return kit::showForm(state, screen, draft, id);
}

Response openPlanned(AppState& state, const kit::ListScreen& screen)
{
    return kit::showForm(state, screen,
                         blankIntervention(PLANNED, firstActiveHerd(state.registers), todayIso(state.clock)), {});
}

Response openReminder(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* reminded = state.registers.recordById(StorageKey::sante, request.param("id"));
    if (!reminded)
        return Reply(state).screen().done();
    return kit::showForm(state, screen, reminderValues(*reminded, todayIso(state.clock)), {});
}

// "Marquer réalisée": no dialog, no expense; a date still to come becomes today.
Response markRealised(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    Registers& registers = state.registers;
    const json::object* planned = registers.recordById(StorageKey::sante, request.param("id"));
    Reply reply(state);
    if (!planned || textField(*planned, "statut") != PLANNED)
        return kit::redraw(reply, screen).done();
    std::string today = todayIso(state.clock);
    json::object record = *planned;
    record["statut"] = REALISED;
    if (textField(record, "date") > today)
        record["date"] = today;
    record["nbAnimaux"] = headsOf(registers, record);
    std::string code = textOf(record, "code");
    // Done now, the treatment takes its product out of the stock.
    treatment::Draw draw;
    std::string refused = treatment::drawRefusal(registers, record, planned, headsOf(registers, record), draw);
    if (!refused.empty())
        return kit::message(reply, screen, refused, false).done();
    MultiKeyWrite op = registers.operation();
    json::object asDrafted = record;
    if (!treatment::postDraw(registers, op, record, asDrafted, planned, draw, nowIsoUtc(state.clock)))
        return kit::message(reply, screen, HEALTH_SAVE_ERROR, false).done();
    op.records(StorageKey::sante).put(std::move(record));
    if (!kit::commit(op))
        return kit::message(reply, screen, HEALTH_SAVE_ERROR, false).done();
    kit::redraw(reply, screen);
    return kit::message(reply, screen,
                        code + " marquée comme réalisée. Le coût éventuel peut être saisi dans Finances.", true)
        .done();
}

} // namespace

kit::FormScreen healthForm()
{
    kit::FormScreen form;
    form.dialogName = "intervention";
    form.kicker = "MODULE SANTÉ";
    form.titleNew = "Nouvelle intervention";
    form.titleEdit = "Modifier l’intervention";
    form.titleFor = [](const json::object& values) {
        return std::string(textField(values, "statut") == PLANNED ? "Planifier une intervention"
                                                                  : "Nouvelle intervention");
    };
    form.fields = [](const kit::View& view) { return healthFields(view.state.registers); };
    form.blank = [](const kit::View& view) {
        return blankIntervention(REALISED, firstActiveHerd(view.state.registers), todayIso(view.state.clock));
    };
    form.valuesOf = valuesOf;
    // The expense box shows on a new realised intervention only, ticked when it appears: a save posted before
    // the redraw that brings it (the status just switched to realised) takes it ticked, as the page would.
    form.derive = [](const kit::View&, json::object& draft, const FormFields& posted) {
        auto id = posted.find("id");
        bool isNew = id == posted.end() || id->second.empty();
        if (isNew && textField(draft, "statut") == REALISED && !posted.contains("depenseAffichee"))
            draft["depense"] = true;
    };
    form.refusal = refusal;
    form.save = save;
    form.saveFailed = std::string(HEALTH_SAVE_ERROR);
    form.layout = layout;
    return form;
}

void registerHealthScreens(Router& router)
{
    auto screen = std::make_shared<const kit::ListScreen>(healthScreen());
    kit::registerListScreen(router, *screen);
    router.post("/sante/formulaire/redessiner",
                [screen](AppState& state, const Request& request) { return redrawForm(state, *screen, request); });
    router.get("/sante/animaux", [](AppState& state, const Request& request) {
        Response response;
        response.body = ui::lookupMatches(presentMatches(state.registers, request.param("q"))).release();
        return response;
    });
    router.get("/sante/planifier", [screen](AppState& state, const Request&) { return openPlanned(state, *screen); });
    router.get("/sante/rappel",
               [screen](AppState& state, const Request& request) { return openReminder(state, *screen, request); });
    router.post("/sante/realisee",
                [screen](AppState& state, const Request& request) { return markRealised(state, *screen, request); });
    registerRapidHealth(router, screen);
}

} // namespace ornaki
