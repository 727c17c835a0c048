// The animal form dialog (creation and edit) and the exit dialog. The form is drawn from a draft record,
// so the same function shows a blank form, a stored record and a form re-drawn after a change of species.
#include "animals.hpp"

#include "core/helpers.hpp"
#include "core/ui.hpp"

namespace ornaki {

namespace {

Html input(const Attrs& attrs)
{
    return voidEl("input", attrs);
}

Html option(std::string_view value, std::string_view label, std::string_view selected)
{
    Attrs attrs;
    attrs.add("value", value).flag("selected", value == selected);
    return el("option", attrs, Html(label));
}

Html selectOf(std::string_view name, const Html& options)
{
    return el("select", {{"id", "f-" + std::string(name)}, {"name", name}}, options);
}

Html choices(const auto& values, std::string_view selected)
{
    Html options;
    for (std::string_view value : values)
        options += option(value, value, selected);
    return options;
}

// Changing the species re-draws the dialog with the posted values: breed, parents and herd emptied.
Html speciesSelect(std::string_view selected)
{
    return el("select",
              {{"id", "f-espece"},
               {"name", "espece"},
               {"hx-post", "/animaux/formulaire/espece"},
               {"hx-trigger", "change"},
               {"hx-include", "closest form"},
               {"hx-swap", "none"}},
              choices(SPECIES, selected));
}

Html breedSuggestions(std::string_view espece)
{
    Html options;
    for (std::string_view breed : BREEDS(espece))
        options += el("option", {{"value", breed}});
    return el("datalist", {{"id", "ornaki-elevage-races"}}, options);
}

// Mothers and fathers of the species, any status, but never the animal itself: one pass.
std::pair<Html, Html> parentOptions(const json::array& animals, const json::object& draft, std::string_view editedId)
{
    std::string_view espece = textField(draft, "espece");
    std::string_view mereId = textField(draft, "mereId");
    std::string_view pereId = textField(draft, "pereId");
    Html mothers = option("", "Inconnue / extérieure", mereId);
    Html fathers = option("", "Inconnu / extérieur", pereId);
    for (const auto& row : animals) {
        const json::object& animal = row.as_object();
        std::string_view id = textField(animal, "id");
        if (id == editedId || textField(animal, "espece") != espece)
            continue;
        std::string_view sexe = textField(animal, "sexe");
        if (sexe == "Femelle")
            mothers += option(id, animalLabel(&animal), mereId);
        else if (sexe == "Mâle")
            fathers += option(id, animalLabel(&animal), pereId);
    }
    return {mothers, fathers};
}

std::string codeAndName(const json::object& record)
{
    return textOf(record, "code") + " · " + textOf(record, "nom");
}

Html farmOptions(const json::array& farms, std::string_view selected)
{
    Html options = option("", "Sélectionner un élevage", selected);
    for (const auto& row : farms)
        options += option(textField(row.as_object(), "id"), codeAndName(row.as_object()), selected);
    return options;
}

Html herdOptions(const json::array& herds, std::string_view espece, std::string_view selected)
{
    Html options = option("", "Sans troupeau", selected);
    for (const auto& row : herds) {
        const json::object& herd = row.as_object();
        if (textField(herd, "statut") == "Actif" && textField(herd, "espece") == espece)
            options += option(textField(herd, "id"), codeAndName(herd), selected);
    }
    return options;
}

Html formFields(AppState& state, const json::object& draft, std::string_view editedId)
{
    std::string today = todayIso(state.clock);
    std::string espece(textField(draft, "espece"));
    auto [mothers, fathers] = parentOptions(*state.animaux, draft, editedId);
    Rows herds = loadCollection(state.store, StorageKey::troupeaux);
    auto text = [&](std::string_view field) { return textField(draft, field); };
    const json::value* estimee = draft.if_contains("naissanceEstimee");
    return ui::field("Identifiant (boucle, marque, puce)", input(ui::inputAttrs("identifiant", text("identifiant"))
                                                                     .add("placeholder", "Ex. NE-0452-1187")
                                                                     .flag("required"))) +
           ui::field("Nom ou surnom", input(ui::inputAttrs("nom", text("nom")).add("placeholder", "Facultatif"))) +
           ui::field("Espèce", speciesSelect(espece)) +
           ui::field("Race", input(ui::inputAttrs("race", text("race"))
                                       .add("placeholder", "Choisir ou saisir")
                                       .add("list", "ornaki-elevage-races")) +
                                 breedSuggestions(espece)) +
           ui::field("Sexe",
                     selectOf("sexe", choices(std::array<std::string_view, 2>{"Femelle", "Mâle"}, text("sexe")))) +
           ui::field("Date de naissance",
                     input(ui::inputAttrs("dateNaissance", text("dateNaissance"), "date").add("max", today))) +
           ui::checkbox("naissanceEstimee", estimee && estimee->is_bool() && estimee->get_bool(),
                        "Date de naissance estimée (dentition, déclaration)") +
           ui::field("Origine", selectOf("origine", choices(ANIMAL_ORIGINS, text("origine")))) +
           ui::field("Mère", selectOf("mereId", mothers)) + ui::field("Père", selectOf("pereId", fathers)) +
           ui::field("Élevage", selectOf("elevageId", farmOptions(*state.elevages, text("elevageId")))) +
           ui::field("Troupeau / lot", selectOf("troupeauId", herdOptions(*herds, espece, text("troupeauId")))) +
           ui::field("Date d’entrée dans l’élevage", input(ui::inputAttrs("dateEntree", text("dateEntree"), "date"))) +
           ui::field(
               "Robe / signes particuliers",
               input(ui::inputAttrs("signes", text("signes")).add("placeholder", "Ex. robe blanche, cornes en lyre"))) +
           ui::field("Observations",
                     el("textarea", {{"id", "f-observations"}, {"name", "observations"}, {"rows", "3"}},
                        text("observations")),
                     true);
}

} // namespace

json::object blankAnimalDraft(AppState& state)
{
    const json::array& farms = *state.elevages;
    std::string farm = farms.empty() ? std::string() : textOf(farms.front().as_object(), "id");
    return json::object{{"identifiant", ""},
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
                        {"dateEntree", todayIso(state.clock)},
                        {"signes", ""},
                        {"observations", ""}};
}

json::object animalDraftOf(const json::object& animal)
{
    json::object draft;
    for (const auto& [key, value] : animal)
        if (key != "id" && key != "code" && key != "createdAt" && key != "updatedAt")
            draft[key] = value;
    return draft;
}

Html animalFormDialog(AppState& state, const json::object& draft, std::string_view editedId)
{
    bool editing = !editedId.empty();
    bool noFarm = state.elevages->empty();
    Html body = ui::hidden("id", editedId) + el("div", {{"class", "form-grid"}}, formFields(state, draft, editedId));
    if (noFarm)
        body += ui::messageLine("Créez d’abord un élevage dans le module Élevages.");
    Attrs submit;
    submit.add("type", "submit").add("class", "btn btn-primary").flag("disabled", noFarm);
    body += el("div", {{"class", "dialog-actions"}},
               ui::cancelButton() +
                   el("button", submit, Html(editing ? "Enregistrer les modifications" : "Créer la fiche")));
    Html form = el("form", {{"class", "dialog-form"}, {"hx-post", "/animaux/enregistrer"}, {"hx-swap", "none"}}, body);
    return ui::dialog("MODULE ANIMAUX", editing ? "Modifier la fiche animal" : "Nouvel animal", form, {});
}

Html animalExitDialog(AppState& state, const json::object& animal)
{
    std::string today = todayIso(state.clock);
    std::vector<ui::Option> motives;
    for (std::string_view statut : EXIT_STATUSES)
        if (statut != "Vendu")
            motives.push_back({std::string(statut), std::string(statut)});
    Html fields = ui::field("Motif de sortie", ui::select("statut", motives, "Mort")) +
                  ui::field("Date", input(ui::inputAttrs("date", today, "date").add("max", today).flag("required"))) +
                  ui::field("Précisions",
                            input(ui::inputAttrs("motif", "")
                                      .add("placeholder", "Ex. maladie, accident, autoconsommation, réforme pour âge")),
                            true);
    Html body = ui::hidden("id", textField(animal, "id")) + el("div", {{"class", "form-grid"}}, fields) +
                el("p", {{"class", "note"}},
                   "La fiche et tout son historique sont conservés. Pour une vente, utilisez Ventes & achats.") +
                el("div", {{"class", "dialog-actions"}},
                   ui::cancelButton() +
                       el("button", {{"type", "submit"}, {"class", "btn btn-primary"}}, "Enregistrer la sortie"));
    Html form =
        el("form", {{"class", "dialog-form"}, {"hx-post", "/animaux/sortie/enregistrer"}, {"hx-swap", "none"}}, body);
    return ui::dialog("SORTIE DU CHEPTEL", animalLabel(&animal), form, {});
}

} // namespace ornaki
