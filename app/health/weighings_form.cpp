// The single weighing form (form kit) and the herd entry dialog. The animal is a lookup box, since a
// register may hold thousands of present animals; with the tape method the thoracic perimeter appears, and
// for a bovine each change of it proposes Crevat's weight.
#include "weighings.hpp"

#include "core/lookup.hpp"
#include "core/search.hpp"
#include "core/ui.hpp"
#include "livestock/lookups.hpp"
#include "livestock/animals.hpp"

#include <cmath>

namespace ornaki {

namespace {

using kit::FieldKind;

// An unknown id and an animal no longer present both give null, so the layout, the checks and the
// weight proposal treat them alike.
const json::object* presentAnimal(Registers& registers, std::string_view id)
{
    const json::object* animal = registers.recordById(StorageKey::animaux, id);
    return animal && textField(*animal, "statut") == "Présent" ? animal : nullptr;
}

kit::Fields fields(const kit::View& view)
{
    std::string today = todayIso(view.state.clock);
    kit::Fields fields;
    // Declared among the fields but drawn by layout as a lookup box, which is why the loop there
    // skips it.
    fields.push_back({.name = "animalId", .label = "Animal", .kind = FieldKind::Hidden});
    // The maximum only guides the browser's date box; refusal passes today's date to
    // weighingRefusal as well.
    fields.push_back(
        {.name = "date", .label = "Date de pesée", .kind = FieldKind::Date, .required = true, .max = today});
    // Changing the method has to redraw the form, because layout shows the perimeter, its hidden
    // companion and the note on Crevat's formula only for the tape.
    fields.push_back({.name = "methode",
                      .label = "Méthode",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(WEIGHING_METHODS),
                      .redrawUrl = "/pesees/formulaire/redessiner"});
    // Carries the last perimeter taken into account from one post to the next, so proposeWeight
    // can tell a new measurement from an old one.
    fields.push_back({.name = "perimetrePropose", .label = "", .kind = FieldKind::Hidden});
    fields.push_back({.name = "perimetre",
                      .label = "Périmètre thoracique (cm)",
                      .kind = FieldKind::Number,
                      .inputType = "0.5",
                      .min = "0"});
    fields.push_back({.name = "poids",
                      .label = "Poids (kg)",
                      .kind = FieldKind::Number,
                      .required = true,
                      .inputType = "0.1",
                      .min = "0.1",
                      .max = "2000"});
    fields.push_back({.name = "noteEtat",
                      .label = "Note d’état corporel (1 à 5)",
                      .kind = FieldKind::Number,
                      .inputType = "0.5",
                      .min = "1",
                      .max = "5"});
    fields.push_back({.name = "observations", .label = "Observations", .kind = FieldKind::TextArea});
    return fields;
}

// The perimeter box: each change posts the form, which comes back with the proposed weight.
Html perimeterControl(const json::object& values)
{
    // A text box with a decimal keypad, because the value is written in French format, with a
    // comma that a number input would not take as its value.
    Attrs attrs = ui::inputAttrs("perimetre", formatNumberFr(jsNumberField(values, "perimetre"), 2), "text");
    // The whole form is sent with the change, since the proposal also needs the animal and the
    // hidden previous perimeter. With the swap set to none, the answer can alter the page only
    // through its out-of-band parts.
    attrs.add("inputmode", "decimal")
        .add("hx-post", "/pesees/formulaire/perimetre")
        .add("hx-trigger", "change")
        .add("hx-include", "closest form")
        .add("hx-swap", "none");
    return ui::field("Périmètre thoracique (cm)", voidEl("input", attrs));
}

Html layout(const kit::View& view, const kit::Fields& fields, const json::object& values, std::string_view)
{
    std::string animalId = textOf(values, "animalId");
    const json::object* animal = presentAnimal(view.state.registers, animalId);
    std::string label = animal ? labelWithSpecies(*animal) : std::string();
    bool tape = textField(values, "methode") == TAPE_METHOD;
    // When the animal is no longer present both value and label are emptied, so the box never
    // holds an id that the user cannot see.
    Html controls = ui::lookup({.name = "animalId",
                                .label = "Animal",
                                .value = animal ? animalId : std::string(),
                                .valueLabel = label,
                                .url = "/pesees/animaux",
                                .placeholder = "Choisir un animal",
                                .emptyValue = ""});
    for (const auto& field : fields) {
        // Without the tape method neither perimeter field is drawn, so a form filled for another
        // method does not post them.
        if (field.name == "animalId" || ((field.name == "perimetre" || field.name == "perimetrePropose") && !tape))
            continue;
        // The perimeter needs its own control for the request sent at each change; the other
        // fields use the kit's standard one.
        controls += field.name == "perimetre" ? perimeterControl(values) : kit::fieldControl(field, values);
    }
    Html out = el("div", {{"class", "form-grid"}}, controls);
    if (tape)
        out += el("p", {{"class", "note"}},
                  "Bovins : le poids est proposé par la formule de Crevat (80 × périmètre³, en mètres). Valeur "
                  "indicative, à corriger si besoin. Pour les autres espèces, saisissez le poids lu sur le ruban "
                  "adapté.");
    return out;
}

json::object blank(const kit::View& view)
{
    // The perimeter and the last one taken into account both start at 0, so an untouched new form
    // does not count as a changed measurement.
    return json::object{{"animalId", ""},          {"date", todayIso(view.state.clock)},
                        {"methode", "Balance"},    {"perimetre", 0},
                        {"perimetrePropose", "0"}, {"poids", 0},
                        {"noteEtat", 3},           {"observations", ""}};
}

std::string refusal(const kit::View& view, const json::object& draft, const json::object*)
{
    Registers& registers = view.state.registers;
    std::string_view animalId = textField(draft, "animalId");
    std::string_view date = textField(draft, "date");
    const json::object* animal = presentAnimal(registers, animalId);
    // The growth index is asked only for a present animal; otherwise the null animal goes to
    // weighingRefusal with the flag false.
    bool weighed = animal && weighedOn(growthIndex(registers), animalId, date);
    std::string refused =
        weighingRefusal(animal, date, jsNumberField(draft, "poids"), weighed, todayIso(view.state.clock));
    // One message at a time: the condition score is checked only once the animal, date and weight
    // have been accepted.
    return refused.empty() ? conditionScoreRefusal(jsNumberField(draft, "noteEtat")) : refused;
}

kit::Saved save(const kit::View& view, const json::object& draft, const json::object*, MultiKeyWrite& op)
{
    Registers& registers = view.state.registers;
    // The perimeter has no field of its own here: it goes with the typed remarks through
    // singleObservations.
    WeighingFields fields{.animalId = textOf(draft, "animalId"),
                          .date = textOf(draft, "date"),
                          .poids = jsNumberField(draft, "poids"),
                          .methode = textOf(draft, "methode"),
                          .noteEtat = jsNumberField(draft, "noteEtat"),
                          .observations =
                              singleObservations(jsNumberField(draft, "perimetre"), textField(draft, "observations"))};
    json::object record = newWeighingRecord(fields, newUuid(), nextCode(registers, StorageKey::pesees, "PES"),
                                            nowIsoUtc(view.state.clock));
    std::vector<const json::object*> weighings = weighingsOf(registers, fields.animalId);
    // The new record is not in the register yet, so its address is added to the list by hand;
    // without it the gain in the message would ignore the weighing being saved.
    weighings.insert(weighings.begin(), &record);
    GrowthSummary growth = growthSummary(weighings);
    std::string message = "Pesée " + textOf(record, "code") + " enregistrée";
    // Without a recent gain the message simply ends after "enregistrée".
    if (growth.gmqRecent)
        message += " · GMQ " + std::to_string(*growth.gmqRecent) + " g/j";
    // Moved last, because the list above points at this record and the message reads its code;
    // moving it earlier would leave both reading an emptied object.
    op.records(StorageKey::pesees).prepend(std::move(record));
    return {message + "."};
}

} // namespace

void proposeWeight(Registers& registers, json::object& draft)
{
    // An unreadable perimeter counts as changed, since NaN differs from everything, but it fails
    // the test for being above 0 and the typed weight stays.
    double perimetre = jsNumberField(draft, "perimetre");
    bool changed = perimetre != kit::readFrenchNumber(textField(draft, "perimetrePropose"));
    const json::object* animal = presentAnimal(registers, textField(draft, "animalId"));
    // For a bovine measured at 180 cm the formula gives 80 × 1.8³ = 466.56 kg. If the user then
    // corrects the weight and the perimeter stays at 180, nothing is proposed again and the
    // correction is kept.
    if (changed && animal && textField(*animal, "espece") == "Bovin" && perimetre > 0)
        draft["poids"] = crevatWeight(perimetre);
    // Updated even when no weight was proposed, so a readable perimeter is treated as new only
    // once. An unreadable one is noted as "0".
    draft["perimetrePropose"] = std::isfinite(perimetre) ? jsNumberText(perimetre) : "0";
}

kit::FormScreen weighingForm()
{
    kit::FormScreen form;
    form.dialogName = "pesee";
    form.kicker = "MODULE PESÉES";
    form.titleNew = "Nouvelle pesée";
    // The same title as for a new entry, since save ignores the stored record and creates a new
    // weighing each time.
    form.titleEdit = "Nouvelle pesée";
    form.submitNew = "Enregistrer la pesée";
    form.fields = fields;
    form.blank = blank;
    form.layout = layout;
    form.refusal = refusal;
    // The proposal is worked out on the draft itself, before it is shown or stored, and so does
    // not depend on the page having received the perimeter's answer.
    form.derive = [](const kit::View& view, json::object& draft, const FormFields&) {
        proposeWeight(view.state.registers, draft);
    };
    form.save = save;
    form.saveFailed = std::string(WEIGHINGS_SAVE_ERROR);
    return form;
}

// ---- Herd entry -----------------------------------------------------------------------------------------

std::vector<const json::object*> presentAnimalsOfHerd(Registers& registers, std::string_view herdId)
{
    using ByHerd = std::unordered_map<std::string_view, std::vector<const json::object*>>;
    // Pointers into the animals: rebuilt whenever they change, which weighing saves never do.
    const ByHerd& byHerd = registers.derived<ByHerd>("pesees:troupeaux", {StorageKey::animaux}, [&] {
        // The keys are views into the animal records, just as the values are pointers to them, so
        // neither may be kept after the animals change.
        ByHerd groups;
        for (const auto& row : *registers.rows(StorageKey::animaux)) {
            const json::object& animal = row.as_object();
            // Animals without a herd are left out, so there is no group under the empty id.
            if (textField(animal, "statut") == "Présent" && !textField(animal, "troupeauId").empty())
                groups[textField(animal, "troupeauId")].push_back(&animal);
        }
        return groups;
    });
    auto it = herdId.empty() ? byHerd.end() : byHerd.find(herdId);
    // The caller receives its own copy of the list, but the pointers in it still refer to the
    // register's animals.
    return it == byHerd.end() ? std::vector<const json::object*>() : it->second;
}

std::string weightFieldName(std::string_view animalId)
{
    // The id inside the name ties each posted weight to its animal, and herdLines uses the same
    // name to find what was typed. A change here must reach whatever reads the posted boxes.
    return "poids:" + std::string(animalId);
}

namespace {

Html herdLines(AppState& state, std::string_view herdId, const FormFields* typed)
{
    // No herd chosen shows nothing at all, whereas a herd without present animals gets a sentence
    // saying so.
    if (herdId.empty())
        return {};
    std::vector<const json::object*> animals = presentAnimalsOfHerd(state.registers, herdId);
    if (animals.empty())
        return el("p", {{"class", "dialog-text"}}, "Aucun animal présent dans ce troupeau.");
    std::string today = todayIso(state.clock);
    const GrowthIndex& index = growthIndex(state.registers);
    Html lines;
    for (const json::object* animal : animals) {
        std::string_view id = textField(*animal, "id");
        std::string text =
            " · " + textOf(*animal, "sexe") + " · " + ageLabel(textField(*animal, "dateNaissance"), today);
        const AnimalGrowth* growth = growthOf(index, id);
        // An animal never weighed has no last weighing to read, so its line stops after the age.
        if (growth && growth->growth.dernier)
            text += " · dernier : " + formatNumberFr(jsNumberField(*growth->growth.dernier, "poids"), 1) + " kg";
        std::string name = weightFieldName(id);
        std::string value;
        // What was typed is put back as raw text, so a redraw keeps even a weight that cannot be
        // read as a number. With nothing typed the boxes start empty.
        if (typed)
            if (auto it = typed->find(name); it != typed->end())
                value = it->second;
        Attrs box;
        box.add("type", "text")
            .add("id", "f-poids-" + kit::rowKey(id))
            .add("name", name)
            .add("value", value)
            .add("inputmode", "decimal")
            .add("placeholder", "kg")
            .add("aria-label", "Poids de " + textOf(*animal, "identifiant"));
        lines += el("div", {{"class", "herd-weight-line"}},
                    el("span", {}, el("strong", {}, animalLabel(animal)) + Html(text)) + voidEl("input", box));
    }
    return el("div", {{"class", "herd-weight-lines"}}, lines);
}

} // namespace

Html herdEntryDialog(AppState& state, std::string_view herdId, std::string_view date, std::string_view methode,
                     const FormFields* typed)
{
    std::string today = todayIso(state.clock);
    // The active herds, in a type-to-filter box; a herd dissolved since it was chosen is named as no longer valid.
    std::string herdLabel;
    // An id that matches no herd leaves the label empty, and the check for a dissolved herd below
    // is then skipped.
    if (const json::object* herd = state.registers.recordById(StorageKey::troupeaux, herdId))
        herdLabel = textOf(*herd, "code") + " · " + textOf(*herd, "nom");
    if (!herdLabel.empty() && herdLookup(state.registers, {.name = "troupeauId"}).lookupLabel(herdId).empty())
        herdLabel = kit::staleOptionLabel(herdLabel);
    // The herd box is the one given a redraw address, because the weight lines depend on the herd
    // and not on the date or method.
    Html fields =
        ui::lookup({.name = "troupeauId",
                    .label = "Troupeau",
                    .value = herdId,
                    .valueLabel = herdLabel,
                    .url = HERD_MATCHES_URL,
                    .placeholder = "Rechercher un troupeau (code, nom)",
                    .emptyValue = ""},
                   "/pesees/troupeau/redessiner", false) +
        ui::field("Date", voidEl("input", ui::inputAttrs("date", date, "date").add("max", today).flag("required"))) +
        ui::field("Méthode", ui::select("methode", ui::optionsOf(WEIGHING_METHODS), methode));
    Html actions = el("div", {{"class", "dialog-actions"}},
                      ui::cancelButton() +
                          el("button", {{"type", "submit"}, {"class", "btn btn-primary"}}, "Enregistrer les pesées"));
    // The weight boxes sit inside the form, so one request carries the herd, date, method and all
    // the weights together.
    Html form = el("form", {{"class", "dialog-form"}, {"hx-post", "/pesees/troupeau/enregistrer"}, {"hx-swap", "none"}},
                   el("div", {{"class", "form-grid"}}, fields) + herdLines(state, herdId, typed) + actions);
    return ui::dialog("PESÉE DE TROUPEAU", "Saisie groupée des poids", form, {});
}

} // namespace ornaki
