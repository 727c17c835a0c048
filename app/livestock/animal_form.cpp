// The animal form (creation and edit) as a form-kit description, and the exit dialog. The fields that
// depend on the species (breeds offered, herds of the species) follow the draft shown; mother and father
// are lookup boxes, since a register may hold thousands of possible parents.
#include "animals.hpp"

#include "core/references.hpp"
#include "core/ui.hpp"
#include "lookups.hpp"

namespace ornaki {

namespace {

Html input(const Attrs& attrs)
{
    return voidEl("input", attrs);
}

// The form's fields. Without a species (reading what was posted) the herd is taken as posted and checked by
// the rules; with one, it is a lookup among the species' active herds.
kit::Fields animalFields(const kit::View& view, const json::object* shown)
{
    using kit::FieldKind;
    // Serves as the upper limit of the birth date box.
    std::string today = todayIso(view.state.clock);
    // Stays empty when no draft is shown; every use that depends on the species is behind a test
    // of `shown`.
    std::string espece = shown ? textOf(*shown, "espece") : std::string();
    kit::Fields fields;
    fields.push_back({.name = "identifiant",
                      .label = "Identifiant (boucle, marque, puce)",
                      .required = true,
                      .placeholder = "Ex. NE-0452-1187"});
    fields.push_back({.name = "numeroElectronique",
                      .label = "Numéro électronique (ISO 11784)",
                      .trim = true,
                      .placeholder = "Ex. 250 268500123456",
                      .maxLength = 40,
                      .inputMode = "numeric",
                      .help = "15 chiffres, code pays en tête (999 : boucle de test). Facultatif."});
    fields.push_back({.name = "nom", .label = "Nom ou surnom", .placeholder = "Facultatif"});
    // The species decides the breeds and herds offered below, which is why this field carries a
    // redraw address: a change has to rebuild the fields that follow it.
    fields.push_back({.name = "espece",
                      .label = "Espèce",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(SPECIES),
                      .fallback = "Autre",
                      .redrawUrl = "/animaux/formulaire/espece"});
    // Breeds are suggestions on a text field, not a closed choice, so a breed outside the list can
    // be typed. Without a draft the list stays empty.
    kit::Field race{.name = "race", .label = "Race", .placeholder = "Choisir ou saisir"};
    if (shown)
        race.suggestions.assign(BREEDS(espece).begin(), BREEDS(espece).end());
    fields.push_back(race);
    fields.push_back(
        {.name = "sexe", .label = "Sexe", .kind = FieldKind::Choice, .choices = ui::optionsOf(ANIMAL_SEXES)});
    fields.push_back({.name = "dateNaissance", .label = "Date de naissance", .kind = FieldKind::Date, .max = today});
    fields.push_back({.name = "naissanceEstimee",
                      .label = "Date de naissance estimée (dentition, déclaration)",
                      .kind = FieldKind::Check});
    fields.push_back(
        {.name = "origine", .label = "Origine", .kind = FieldKind::Choice, .choices = ui::optionsOf(ANIMAL_ORIGINS)});
    // The parents are declared as hidden fields so that their ids are part of the form's fields;
    // `layout` draws a lookup box in place of each.
    fields.push_back({.name = "mereId", .label = "Mère", .kind = FieldKind::Hidden});
    fields.push_back({.name = "pereId", .label = "Père", .kind = FieldKind::Hidden});
    fields.push_back(farmLookup(view.state.registers, {.name = "elevageId",
                                                       .label = "Élevage",
                                                       .required = true,
                                                       .missing = "Rattachez l’animal à un élevage.",
                                                       .placeholder = "Rechercher un élevage (code, nom)",
                                                       .unknown = "Élevage inconnu."}));
    // Begins as a plain hidden field and stays so when there is no draft. With one, `herdLookup`
    // receives the field with its texts set and returns the version to use, so the texts must be
    // set before that call.
    kit::Field herd{.name = "troupeauId", .label = "Troupeau / lot", .kind = FieldKind::Hidden};
    if (shown) {
        herd.placeholder = "Sans troupeau (rechercher un troupeau)";
        herd.unknown = "Troupeau inconnu ou inactif pour cette espèce.";
        herd = herdLookup(view.state.registers, herd, espece);
        // A stored herd since dissolved (or of another species) is shown by its name, marked no longer valid.
        std::string_view stored = textField(*shown, "troupeauId");
        // An empty label means the lookup does not offer the stored herd, while `recordById` still
        // finds its record. Adding the choice by hand gives the box a name to show, made of the
        // code and the name; a herd whose record is gone adds nothing.
        if (const json::object* old = view.state.registers.recordById(StorageKey::troupeaux, stored);
            old != nullptr && herd.lookupLabel(stored).empty())
            herd.choices.push_back({std::string(stored), textOf(*old, "code") + " · " + textOf(*old, "nom")});
    }
    fields.push_back(herd);
    fields.push_back({.name = "dateEntree", .label = "Date d’entrée dans l’élevage", .kind = FieldKind::Date});
    fields.push_back(
        {.name = "signes", .label = "Robe / signes particuliers", .placeholder = "Ex. robe blanche, cornes en lyre"});
    fields.push_back({.name = "observations", .label = "Observations", .kind = FieldKind::TextArea});
    return fields;
}

// A parent's lookup box: the stored parent by its label, marked when it is no longer a valid choice.
Html parentLookup(const kit::View& view, const json::object& values, std::string_view editedId, bool mother)
{
    // One function serves both parents: `mother` selects the field, the expected sex and the
    // texts.
    std::string field = mother ? "mereId" : "pereId";
    std::string_view sexe = mother ? "Femelle" : "Mâle";
    std::string espece = textOf(values, "espece");
    std::string value = textOf(values, field);
    std::string label;
    if (!value.empty()) {
        // A parent is valid when its record exists, is not the edited animal itself, and has the
        // expected sex and the species now in the draft. Changing the draft from Bovin to another
        // species therefore marks a Bovin mother as stale, without clearing her id.
        const json::object* parent = recordById(recordsById(view.state.registers, StorageKey::animaux), value);
        bool valid =
            parent && value != editedId && textField(*parent, "sexe") == sexe && textField(*parent, "espece") == espece;
        // When the parent's record is gone, the raw id stands in for the label, so the user still
        // sees that something is stored.
        label = parent ? animalLabel(parent) : value;
        if (!valid)
            label = kit::staleOptionLabel(label);
    }
    // The search address carries the same conditions as the test above: sex, species, and the
    // edited animal to exclude. The values are encoded because they may hold accents, as "Mâle"
    // does.
    std::string url =
        "/animaux/parents?sexe=" + urlEncode(sexe) + "&espece=" + urlEncode(espece) + "&exclure=" + urlEncode(editedId);
    ui::Lookup lookup{.name = field,
                      .label = mother ? "Mère" : "Père",
                      .value = value,
                      .valueLabel = label,
                      .url = url,
                      .placeholder = mother ? "Inconnue / extérieure" : "Inconnu / extérieur",
                      .emptyValue = ""};
    return ui::lookup(lookup);
}

// Ignores the fields it is given: those come from `form.fields`, built without a draft, so they
// have no breeds and no herd lookup. They are built again here from `values`, which holds the
// species being shown.
Html layout(const kit::View& view, const kit::Fields&, const json::object& values, std::string_view id)
{
    Html controls;
    // The controls appear in the order of `animalFields`, the parents' boxes included, so moving a
    // field there moves it on screen.
    for (const auto& field : animalFields(view, &values)) {
        if (field.name == "mereId" || field.name == "pereId")
            controls += parentLookup(view, values, id, field.name == "mereId");
        else
            controls += kit::fieldControl(field, values);
    }
    return el("div", {{"class", "form-grid"}}, controls);
}

// The first farm of the register is preselected. With no farm the value stays empty, and
// `animalForm` then shows its notice and disables the submit button.
json::object blankAnimal(const kit::View& view)
{
    Rows farms = view.state.registers.rows(StorageKey::elevages);
    std::string farm = farms->empty() ? std::string() : textOf(farms->front().as_object(), "id");
    return json::object{{"identifiant", ""},
                        {"numeroElectronique", ""},
                        {"nom", ""},
                        {"espece", "Bovin"},
                        {"race", ""},
                        {"sexe", "Femelle"},
                        {"dateNaissance", ""},
                        {"naissanceEstimee", false},
                        {"mereId", ""},
                        {"pereId", ""},
                        {"troupeauId", ""},
                        {"elevageId", farm},
                        {"origine", "Né sur place"},
                        {"dateEntree", todayIso(view.state.clock)},
                        {"signes", ""},
                        {"observations", ""}};
}

// Looks up what the draft points to first, then hands it to the rules, so that `animalFormRefusal`
// receives the linked records ready. An empty string means the draft may be saved.
std::string refusal(const kit::View& view, const json::object& draft, const json::object* stored)
{
    Registers& registers = view.state.registers;
    return animalFormRefusal(registers, todayIso(view.state.clock), draft, stored,
                             animalLinks(registers, draft, stored));
}

// Puts the edit or the new record into `op` and returns the message; it does not commit. `stored`
// decides between the two: null means a new animal.
kit::Saved save(const kit::View& view, const json::object& draft, const json::object* stored, MultiKeyWrite& op)
{
    Registers& registers = view.state.registers;
    // The herd's record is looked up again here because `animalStoredFields` takes the record
    // itself, not only the id in the draft.
    const json::object* herd =
        recordById(recordsById(registers, StorageKey::troupeaux), textField(draft, "troupeauId"));
    json::object fields = animalStoredFields(draft, herd);
    std::string now = nowIsoUtc(view.state.clock);
    RecordEdit& edit = op.records(StorageKey::animaux);
    if (stored) {
        // The edited record is built from the stored one as well as the new fields, since the form
        // does not hold everything a record has, such as its id and code.
        edit.put(editedAnimal(*stored, fields, now));
        return {"Fiche animal modifiée."};
    }
    json::object record = newAnimalRecord(fields, newUuid(), nextCode(registers, StorageKey::animaux, "ANI"), now);
    // The message must be made before the record is moved into the edit on the next line; read
    // afterwards, the code could be gone.
    std::string message = "Animal " + textOf(record, "code") + " enregistré.";
    edit.prepend(std::move(record));
    return {message};
}

} // namespace

// Gathers in one place the register lookups the rules need: whether either identifier is taken,
// whether the farm exists, and the parents' and herd's records. It judges nothing itself, and the
// result describes the registers only at the time of the call.
AnimalLinks animalLinks(Registers& registers, const json::object& draft, const json::object* stored)
{
    const RecordsById& animals = recordsById(registers, StorageKey::animaux);
    AnimalLinks links;
    links.identifierTaken =
        identifierTaken(animalIndex(registers).identifiers, textField(draft, "identifiant"), stored);
    links.electronicTaken =
        electronicTaken(animalIndex(registers).electronic, textField(draft, "numeroElectronique"), stored);
    links.farmExists =
        recordById(recordsById(registers, StorageKey::elevages), textField(draft, "elevageId")) != nullptr;
    links.mother = recordById(animals, textField(draft, "mereId"));
    links.father = recordById(animals, textField(draft, "pereId"));
    links.herd = recordById(recordsById(registers, StorageKey::troupeaux), textField(draft, "troupeauId"));
    return links;
}

// Runs the draft's own rules first, then the one that applies to edits alone: the species is
// frozen once other records point to the animal. Going from Bovin to Autre passes with no link and
// is refused with one.
std::string animalFormRefusal(Registers& registers, std::string_view today, const json::object& draft,
                              const json::object* stored, const AnimalLinks& links)
{
    std::string editedId = stored ? textOf(*stored, "id") : std::string();
    std::string refused = animalRefusal(draft, editedId, links, today);
    // For a new animal this returns whatever the rules said, empty when they accept; the check
    // below needs a stored record.
    if (!refused.empty() || !stored)
        return refused;
    // The species are compared first, so the links are counted only when the species really
    // changes.
    if (textField(*stored, "espece") != textField(draft, "espece") &&
        totalLinks(countLinks(registers, StorageKey::animaux, editedId)) > 0)
        return "Animal avec historique : espèce non modifiable.";
    return {};
}

// Ties the functions above together for the form kit, for creation and edit alike.
kit::FormScreen animalForm()
{
    kit::FormScreen form;
    form.dialogName = "animal";
    form.kicker = "MODULE ANIMAUX";
    form.titleNew = "Nouvel animal";
    form.titleEdit = "Modifier la fiche animal";
    form.submitNew = "Créer la fiche";
    // The null draft gives the plain list, with no lookup to limit the herd; the herd posted is
    // judged in `refusal` instead.
    form.fields = [](const kit::View& view) { return animalFields(view, nullptr); };
    form.blank = blankAnimal;
    // Tests the same condition as `submitEnabled` below, so the message explains why the button is
    // disabled. A farm is required, and without one no animal could be accepted.
    form.notice = [](const kit::View& view, bool) {
        return view.state.registers.rows(StorageKey::elevages)->empty()
                   ? ui::messageLine("Créez d’abord un élevage dans le module Élevages.")
                   : Html();
    };
    form.submitEnabled = [](const kit::View& view) {
        return !view.state.registers.rows(StorageKey::elevages)->empty();
    };
    form.refusal = refusal;
    form.save = save;
    form.notFound = "Animal introuvable : modification refusée.";
    form.saveFailed = std::string(ANIMALS_SAVE_ERROR);
    form.layout = layout;
    return form;
}

// Builds the dialog from the inside out: fields, then body with the animal's id and the buttons,
// then the form that posts them.
Html animalExitDialog(AppState& state, const json::object& animal)
{
    std::string today = todayIso(state.clock);
    // A sale is left out of the reasons because it is recorded in the sales module, as the note in
    // the dialog tells the user.
    std::vector<ui::Option> motives;
    for (std::string_view statut : EXIT_STATUSES)
        if (statut != "Vendu")
            motives.push_back({std::string(statut), std::string(statut)});
    // "Mort" is preselected. The date starts at today, which is also its upper limit, so the
    // browser refuses an exit in the future.
    Html fields = ui::field("Motif de sortie", ui::select("statut", motives, "Mort")) +
                  ui::field("Date", input(ui::inputAttrs("date", today, "date").add("max", today).flag("required"))) +
                  ui::field("Précisions",
                            input(ui::inputAttrs("motif", "")
                                      .add("placeholder", "Ex. maladie, accident, autoconsommation, réforme pour âge")),
                            true);
    // The hidden id is the only thing in the posted form that says which animal is leaving.
    Html body = ui::hidden("id", textField(animal, "id")) + el("div", {{"class", "form-grid"}}, fields) +
                el("p", {{"class", "note"}},
                   "La fiche et tout son historique sont conservés. Pour une vente, utilisez Ventes & achats.") +
                el("div", {{"class", "dialog-actions"}},
                   ui::cancelButton() +
                       el("button", {{"type", "submit"}, {"class", "btn btn-primary"}}, "Enregistrer la sortie"));
    // With `hx-swap` set to none, htmx does not put the body of the response into the page.
    Html form =
        el("form", {{"class", "dialog-form"}, {"hx-post", "/animaux/sortie/enregistrer"}, {"hx-swap", "none"}}, body);
    return ui::dialog("SORTIE DU CHEPTEL", animalLabel(&animal), form, {});
}

} // namespace ornaki
