// Structure document, dialog and settings screen.
#include "structure.hpp"

#include "backup.hpp"
#include "frame.hpp"
#include "ui.hpp"

#include <algorithm>

namespace ornaki {

namespace {

// Keeps the cooperative's structure document in `state.structure` and moves it between the store,
// an edit dialog and the settings screen. The dialog posts to two routes: one copies the typed
// fields into memory only, the other copies them again and then writes the document to the store.
// The names in this table tie the parts together, because both routes read just these form fields
// and write them under the same keys the cards and the dialog read.
constexpr std::array<std::string_view, 5> FIELDS = {"nom", "type", "region", "commune", "responsable"};

// The placeholder for an empty value is display text only; the document keeps its empty string.
Html structureCard(const AppState& state, std::string_view label, std::string_view field)
{
    std::string value = textOf(state.structure, field);
    return ui::card(label, value.empty() ? "Non renseigné" : value);
}

} // namespace

json::object defaultStructure()
{
    return json::object{{"nom", "Coopérative d'éleveurs pilote"},
                        {"type", "Coopérative"},
                        {"region", ""},
                        {"commune", ""},
                        {"responsable", ""}};
}

// The defaults replace an absent or non-object document as a whole. They aren't merged field by
// field, so a stored object without `region` comes back without it. Nothing is written to the
// store here.
json::object loadStructure(Store& store)
{
    return loadDocument(store, StorageKey::structure).value_or(defaultStructure());
}

// Writes the whole document as one value; false means the store refused it and still holds the
// previous text.
bool saveStructure(AppState& state)
{
    return state.store.set(StorageKey::structure, toJsonText(state.structure));
}

Html structureDialog(const AppState& state)
{
    // A stored type outside the list (or none) is offered as it stands, so typing elsewhere keeps it.
    std::string stored = textOf(state.structure, "type");
    std::vector<ui::Option> types;
    // For an empty stored type the option's value stays "" and only its label reads "Non
    // renseigné", so submitting it unchanged stores "" and not the label.
    if (std::find(STRUCTURE_TYPES.begin(), STRUCTURE_TYPES.end(), stored) == STRUCTURE_TYPES.end())
        types.push_back({stored, stored.empty() ? "Non renseigné" : stored});
    for (auto type : STRUCTURE_TYPES)
        types.push_back({std::string(type), std::string(type)});
    // Each input's name must match an entry of `FIELDS`, or the routes ignore what it submits.
    Html fields =
        ui::field("Nom de la structure", ui::textInput("nom", textOf(state.structure, "nom"), true)) +
        ui::field("Type", ui::select("type", types, stored)) +
        ui::field("Région", ui::textInput("region", textOf(state.structure, "region"))) +
        ui::field("Commune", ui::textInput("commune", textOf(state.structure, "commune"))) +
        ui::field("Responsable principal", ui::textInput("responsable", textOf(state.structure, "responsable")), true);
    return ui::formDialog("CONFIGURATION", "Votre structure", "/structure/enregistrer", fields, "/structure/saisie");
}

Html settingsScreen(AppState& state)
{
    Html header = ui::pageHeader("CONFIGURATION · ORNAKI BOVARA", "Paramètres",
                                 "Administration de la structure, préférences et configuration de la plateforme.");
    Html cards = structureCard(state, "Nom de la structure", "nom") +
                 structureCard(state, "Type de structure", "type") + structureCard(state, "Région", "region") +
                 structureCard(state, "Commune", "commune") +
                 structureCard(state, "Responsable principal", "responsable");
    Html organisation = ui::section("01 · ORGANISATION", "🏢 Informations de la structure", ui::cardRow(cards),
                                    ui::actionButton("Modifier ma structure", "get", "/structure/dialogue"));
    Html preferences =
        ui::section("02 · PRÉFÉRENCES", "🌍 Préférences générales",
                    el("p", {}, "Langue, devise, unités de mesure, saison pastorale et formats régionaux.") +
                        el("p", {{"class", "note"}},
                           "Configuration prévue pour une prochaine étape. Aucun réglage existant n'est modifié."));
    return header + organisation + preferences + backupSection(state);
}

void registerStructureRoutes(Router& router)
{
    router.screen("parametres", [](AppState& state) { return settingsScreen(state); });
    router.get("/structure/dialogue", [](AppState& state, const Request&) {
        return Reply(state).dialog("structure", structureDialog(state)).done();
    });
    // Live typing: every keystroke changes the in-memory structure; greeting and workspace follow.
    router.post("/structure/saisie", [](AppState& state, const Request& request) {
        // A field missing from the form keeps its value, while one sent empty is cleared.
        for (auto field : FIELDS)
            if (request.form.count(std::string(field)))
                state.structure[field] = request.param(field);
        return Reply(state).chrome().done();
    });
    router.post("/structure/enregistrer", [](AppState& state, const Request& request) {
        // Copies the fields again, so the save holds what this form submitted whatever the typing
        // requests left in memory.
        for (auto field : FIELDS)
            if (request.form.count(std::string(field)))
                state.structure[field] = request.param(field);
        Reply reply(state);
        reply.chrome();
        // A refused save returns before `closeDialog`, so this reply doesn't ask for the dialog to
        // close.
        if (!saveStructure(state))
            return reply.alertBox("Erreur : impossible d'enregistrer la configuration de la structure.").done();
        reply.closeDialog().toast("Configuration de la structure enregistrée");
        // The settings cards show these fields, so the screen is redrawn only when it is the
        // current one.
        if (state.currentModule == "parametres")
            reply.screen();
        return reply.done();
    });
}

} // namespace ornaki
