// Handlers of the animals screen: filters and pages of the list, the form and its save, exits,
// reinstatements, deletions and the individual sheet. Each reads its input, applies the rules, writes the
// whole register and answers with the pieces to swap. A refused write changes nothing in memory.
#include "animals.hpp"

#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/ui.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace ornaki {

namespace {

constexpr std::array<std::string_view, 22> RECORD_ORDER = {
    "id",        "code",          "identifiant",      "nom",      "espece",     "race",
    "sexe",      "dateNaissance", "naissanceEstimee", "mereId",   "pereId",     "troupeauId",
    "elevageId", "origine",       "dateEntree",       "statut",   "dateSortie", "motifSortie",
    "signes",    "observations",  "createdAt",        "updatedAt"};

std::optional<std::size_t> indexOf(const json::array& animals, std::string_view id)
{
    if (id.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < animals.size(); ++i)
        if (textField(animals[i].as_object(), "id") == id)
            return i;
    return std::nullopt;
}

bool writeAnimals(AppState& state, json::array rows)
{
    return writeRegister(state, StorageKey::animaux, state.animaux, std::move(rows));
}

json::object newAnimalRecord(AppState& state, const json::object& fields)
{
    std::string now = nowIsoUtc(state.clock);
    json::object values = fields;
    values["id"] = newUuid();
    values["code"] = nextCode(*state.animaux, "ANI");
    values["statut"] = "Présent";
    values["dateSortie"] = "";
    values["motifSortie"] = "";
    values["createdAt"] = now;
    values["updatedAt"] = now;
    json::object record;
    for (std::string_view key : RECORD_ORDER)
        if (const json::value* value = values.if_contains(key))
            record[key] = *value;
    return record;
}

Response saveAnimal(AppState& state, const Request& request)
{
    json::object draft = animalDraftFromForm(request.form);
    std::string editedId = request.param("id");
    Rows herds = loadCollection(state.store, StorageKey::troupeaux);
    std::string refusal =
        animalRefusal(draft, editedId, *state.animaux, *herds, *state.elevages, todayIso(state.clock));
    if (!refusal.empty())
        return Reply(state).toast(refusal).done();
    json::object fields = animalStoredFields(draft, *herds);
    json::array rows = editableCopy(state.animaux);
    std::string message;
    if (editedId.empty()) {
        json::object record = newAnimalRecord(state, fields);
        message = "Animal " + textOf(record, "code") + " enregistré.";
        rows.insert(rows.begin(), std::move(record));
    } else {
        std::optional<std::size_t> index = indexOf(rows, editedId);
        if (!index)
            return Reply(state).toast("Animal introuvable : modification refusée.").done();
        json::object& stored = rows[*index].as_object();
        if (textField(stored, "espece") != textField(fields, "espece") && countAnimalLinks(state.store, editedId) > 0)
            return Reply(state).toast("Animal avec historique : espèce non modifiable.").done();
        // The form never changes the status, the exit or the record's identity.
        for (const auto& field : fields)
            if (field.key() != "statut" && field.key() != "dateSortie" && field.key() != "motifSortie")
                stored[field.key()] = field.value();
        stored["updatedAt"] = nowIsoUtc(state.clock);
        message = "Fiche animal modifiée.";
    }
    Reply reply(state);
    reply.closeDialog();
    if (!writeAnimals(state, std::move(rows)))
        return reply.toast(ANIMALS_SAVE_ERROR).done();
    return reply.toast(message).screen().done();
}

Response redrawForm(AppState& state, const Request& request)
{
    json::object draft = animalDraftFromForm(request.form);
    for (std::string_view field : {"race", "mereId", "pereId", "troupeauId"})
        draft[field] = "";
    return Reply(state).dialog("animal", animalFormDialog(state, draft, request.param("id"))).done();
}

Response openEditForm(AppState& state, const Request& request)
{
    std::string id = request.param("id");
    std::optional<std::size_t> index = indexOf(*state.animaux, id);
    if (!index)
        return Reply(state).toast("Animal introuvable : modification refusée.").done();
    json::object draft = animalDraftOf((*state.animaux)[*index].as_object());
    return Reply(state).dialog("animal", animalFormDialog(state, draft, id)).done();
}

bool isExitMotive(std::string_view statut)
{
    return isExitStatus(statut) && statut != "Vendu";
}

Response saveExit(AppState& state, const Request& request)
{
    std::optional<std::size_t> index = indexOf(*state.animaux, request.param("id"));
    const json::object* animal = index ? &(*state.animaux)[*index].as_object() : nullptr;
    if (!animal || textField(*animal, "statut") != "Présent")
        return Reply(state).closeDialog().screen().done();
    std::string statut = request.param("statut");
    std::string date = request.param("date");
    if (!isExitMotive(statut))
        return Reply(state).done();
    std::string refusal = exitRefusal(date, todayIso(state.clock), textField(*animal, "dateEntree"));
    if (!refusal.empty())
        return Reply(state).toast(refusal).done();
    json::array rows = editableCopy(state.animaux);
    json::object& record = rows[*index].as_object();
    record["statut"] = statut;
    record["dateSortie"] = date;
    record["motifSortie"] = trimmed(request.param("motif"));
    record["updatedAt"] = nowIsoUtc(state.clock);
    std::string message = "Sortie enregistrée : " + animalLabel(&record) + " (" + statut + ").";
    Reply reply(state);
    reply.closeDialog();
    if (!writeAnimals(state, std::move(rows)))
        return reply.toast(ANIMALS_SAVE_ERROR).done();
    return reply.toast(message).screen().done();
}

Response reinstate(AppState& state, const Request& request)
{
    std::optional<std::size_t> index = indexOf(*state.animaux, request.param("id"));
    if (!index)
        return Reply(state).screen().done();
    std::string_view statut = textField((*state.animaux)[*index].as_object(), "statut");
    if (statut == "Vendu")
        return Reply(state)
            .toast("Animal vendu : la sortie est liée à une facture et ne peut pas être annulée ici.")
            .done();
    if (statut == "Présent")
        return Reply(state).screen().done();
    json::array rows = editableCopy(state.animaux);
    json::object& record = rows[*index].as_object();
    record["statut"] = "Présent";
    record["dateSortie"] = "";
    record["motifSortie"] = "";
    record["updatedAt"] = nowIsoUtc(state.clock);
    if (!writeAnimals(state, std::move(rows)))
        return Reply(state).toast(ANIMALS_SAVE_ERROR).done();
    return Reply(state).toast("Animal réintégré au cheptel.").screen().done();
}

Response askDeletion(AppState& state, const Request& request)
{
    std::string id = request.param("id");
    std::optional<std::size_t> index = indexOf(*state.animaux, id);
    if (!index)
        return Reply(state).screen().done();
    std::size_t links = countAnimalLinks(state.store, id);
    if (links > 0)
        return Reply(state)
            .toast("Suppression refusée : " + std::to_string(links) +
                   " enregistrement(s) liés (santé, pesées, reproduction, descendance, ventes). Déclarez plutôt "
                   "une sortie.")
            .done();
    const json::object& animal = (*state.animaux)[*index].as_object();
    Html dialog = ui::deletionDialog("Supprimer cette fiche ?",
                                     Html("La fiche " + animalLabel(&animal) + " sera supprimée de cet ordinateur."),
                                     "/animaux/supprimer/confirmer", id);
    return Reply(state).dialog("suppression-animal", dialog).done();
}

Response confirmDeletion(AppState& state, const Request& request)
{
    std::string id = request.param("id");
    Reply reply(state);
    reply.closeDialog();
    std::optional<std::size_t> index = indexOf(*state.animaux, id);
    if (!index)
        return reply.screen().done();
    if (countAnimalLinks(state.store, id) > 0)
        return reply.toast("Suppression refusée : historique lié.").done();
    json::array rows = editableCopy(state.animaux);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*index));
    if (!writeAnimals(state, std::move(rows)))
        return reply.toast(ANIMALS_SAVE_ERROR).done();
    return reply.toast("Fiche supprimée.").screen().done();
}

// Filters keep only the values their selects offer.
Response applyFilters(AppState& state, const Request& request)
{
    json::object& form = state.form(ANIMALS_SCREEN);
    form["recherche"] = request.param("recherche");
    std::string espece = request.param("espece");
    bool knownSpecies = std::find(SPECIES.begin(), SPECIES.end(), espece) != SPECIES.end();
    form["espece"] = knownSpecies ? espece : "Toutes";
    std::string statut = request.param("statut");
    form["statut"] = statut == "Sortis" || statut == "Tous" ? statut : "Présents";
    return Reply(state).oob(animalResults(state, true)).done();
}

Response rowsPage(AppState& state, const Request& request)
{
    std::string text = request.param("offset");
    std::size_t offset = 0;
    std::from_chars(text.data(), text.data() + text.size(), offset);
    Response response;
    response.body = animalRowsPage(state, offset).release();
    return response;
}

Response openSheet(AppState& state, const Request& request)
{
    std::optional<std::size_t> index = indexOf(*state.animaux, request.param("id"));
    if (!index)
        return Reply(state).closeDialog().done();
    return Reply(state).dialog("fiche-animal", animalSheet(state, (*state.animaux)[*index].as_object())).done();
}

Response openExit(AppState& state, const Request& request)
{
    std::optional<std::size_t> index = indexOf(*state.animaux, request.param("id"));
    if (!index || textField((*state.animaux)[*index].as_object(), "statut") != "Présent")
        return Reply(state).screen().done();
    return Reply(state).dialog("sortie-animal", animalExitDialog(state, (*state.animaux)[*index].as_object())).done();
}

} // namespace

std::size_t countAnimalLinks(Store& store, std::string_view animalId)
{
    return countLinksIn(animalId, *loadCollection(store, StorageKey::sante), *loadCollection(store, StorageKey::pesees),
                        *loadCollection(store, StorageKey::reproduction), *loadCollection(store, StorageKey::animaux),
                        rawRowsView(store, StorageKey::ventes).objects);
}

void registerAnimalScreens(Router& router)
{
    router.screen(ANIMALS_SCREEN, [](AppState& state) { return animalsScreen(state); });
    // The screen opens on its default filters, as a freshly opened module does.
    router.onReload.push_back([](AppState& state) {
        auto it = state.forms.find(ANIMALS_SCREEN);
        if (it != state.forms.end())
            state.forms.erase(it);
    });
    router.get("/animaux/page", rowsPage);
    router.post("/animaux/filtres", applyFilters);
    router.post("/animaux/filtres/reinitialiser", [](AppState& state, const Request&) {
        state.form(ANIMALS_SCREEN) = json::object();
        return Reply(state).screen().done();
    });
    router.get("/animaux/nouveau", [](AppState& state, const Request&) {
        return Reply(state).dialog("animal", animalFormDialog(state, blankAnimalDraft(state), "")).done();
    });
    router.get("/animaux/modifier", openEditForm);
    router.post("/animaux/formulaire/espece", redrawForm);
    router.post("/animaux/enregistrer", saveAnimal);
    router.get("/animaux/fiche", openSheet);
    router.get("/animaux/sortie", openExit);
    router.post("/animaux/sortie/enregistrer", saveExit);
    router.post("/animaux/reintegrer", reinstate);
    router.get("/animaux/supprimer", askDeletion);
    router.post("/animaux/supprimer/confirmer", confirmDeletion);
}

} // namespace ornaki
