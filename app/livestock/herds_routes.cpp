// Herd routes: the "troupeaux" screen and its actions under /troupeaux/… (filters, list pages, the herd
// form, composition, assignment of animals and deletion). Each handler reads its registers from the
// store, applies the herd rules, writes the whole register back and answers with out-of-band swaps.
#include "herds.hpp"

#include "core/frame.hpp"
#include "core/helpers.hpp"

#include <algorithm>
#include <set>

namespace ornaki {

namespace {

constexpr std::string_view SCREEN = "troupeaux";
constexpr std::string_view SAVE_FAILED = "Erreur : impossible de sauvegarder.";

HerdRegisters readRegisters(AppState& state)
{
    HerdRegisters registers;
    registers.herds = keptHerds(*loadCollection(state.store, StorageKey::troupeaux));
    registers.animals = loadCollection(state.store, StorageKey::animaux);
    registers.pastures = loadCollection(state.store, StorageKey::paturages);
    registers.farms = state.elevages;
    registers.counts = herdHeadCounts(*registers.animals);
    return registers;
}

HerdFilters filtersOf(AppState& state)
{
    const json::object& form = state.form(SCREEN);
    HerdFilters filters;
    filters.search = textOf(form, "q");
    std::string statut = textOf(form, "statut");
    if (statut == "Actif" || statut == "Dissous")
        filters.statut = statut;
    return filters;
}

Html currentScreen(AppState& state)
{
    return herdScreen(readRegisters(state), filtersOf(state));
}

// Redraws the screen when it is the one shown.
Reply& withScreen(AppState& state, Reply& reply)
{
    if (state.currentModule == SCREEN)
        reply.screen();
    return reply;
}

json::object* findHerd(json::array& herds, std::string_view id)
{
    for (auto& value : herds)
        if (!id.empty() && textField(value.as_object(), "id") == id)
            return &value.as_object();
    return nullptr;
}

// Stores the herds and refreshes the frame's copy; false when the store refused them.
bool saveHerds(AppState& state, const json::array& herds)
{
    if (!saveCollection(state.store, StorageKey::troupeaux, herds))
        return false;
    state.troupeaux = loadCollection(state.store, StorageKey::troupeaux);
    return true;
}

// A herd named by a request that no longer exists: close whatever is open and show the list as it is.
Response herdGone(AppState& state)
{
    Reply reply(state);
    reply.closeDialog();
    return withScreen(state, reply).done();
}

// Herders suggested in the form: the names of the staff register, when it reads as a list.
std::vector<std::string> herderSuggestions(Store& store)
{
    std::vector<std::string> names;
    std::set<std::string, std::less<>> seen;
    for (const auto& employee : readRawRows(store, StorageKey::personnel).lignes) {
        std::string_view nom = textField(employee, "nom");
        if (!nom.empty() && seen.insert(std::string(nom)).second)
            names.emplace_back(nom);
    }
    return names;
}

Response openForm(AppState& state, const json::object& form, std::string_view editId)
{
    Html dialog = herdFormDialog(form, !editId.empty(), editId, *state.elevages, herderSuggestions(state.store));
    return Reply(state).dialog("troupeau", dialog).done();
}

// ---- Handlers ---------------------------------------------------------------------------------------

Response saveHerd(AppState& state, const Request& request)
{
    HerdRegisters registers = readRegisters(state);
    json::object posted;
    for (auto field : HERD_FORM_FIELDS)
        posted[field] = request.param(field);
    json::object form = cleanHerdForm(posted, *state.elevages);
    std::string editId = request.param("editId");
    bool editing = !editId.empty();
    json::object* stored = findHerd(registers.herds, editId);
    Reply reply(state);
    if (std::string refusal = herdSaveRefusal(form, editing, stored, *registers.animals); !refusal.empty())
        return reply.toast(refusal).done();

    std::string now = nowIsoUtc(state.clock);
    json::array herds = registers.herds;
    if (editing)
        *findHerd(herds, editId) = editedHerdRecord(*stored, form, now);
    else
        herds.insert(herds.begin(), newHerdRecord(form, herds, newUuid(), now));
    if (!saveHerds(state, herds))
        return reply.toast(SAVE_FAILED).done();
    reply.closeDialog().toast(editing ? "Troupeau modifié." : "Troupeau enregistré.");
    return withScreen(state, reply).done();
}

std::unordered_set<std::string> tickedAnimals(const Request& request)
{
    std::unordered_set<std::string> ids;
    for (const auto& [name, value] : request.form)
        if (name.size() > 2 && name.compare(0, 2, "a:") == 0)
            ids.insert(name.substr(2));
    return ids;
}

Response confirmAssignment(AppState& state, const Request& request)
{
    json::array herds = keptHerds(*loadCollection(state.store, StorageKey::troupeaux));
    const json::object* herd = findHerd(herds, request.param("herdId"));
    std::unordered_set<std::string> ids = tickedAnimals(request);
    Reply reply(state);
    // A dissolved herd receives no animals.
    if (!herd || textField(*herd, "statut") != "Actif" || ids.empty())
        return reply.toast("Sélectionnez au moins un animal.").done();

    json::array animals = editableCopy(loadCollection(state.store, StorageKey::animaux));
    assignAnimals(animals, *herd, ids, nowIsoUtc(state.clock));
    if (!saveCollection(state.store, StorageKey::animaux, animals))
        return reply.toast("Erreur : affectation non enregistrée.").done();
    state.animaux = loadCollection(state.store, StorageKey::animaux);
    reply.closeDialog().toast(std::to_string(ids.size()) + " animal(aux) affecté(s) à " + textOf(*herd, "code") + ".");
    return withScreen(state, reply).done();
}

Response confirmDeletion(AppState& state, const Request& request)
{
    json::array herds = keptHerds(*loadCollection(state.store, StorageKey::troupeaux));
    std::string id = request.param("id");
    if (!findHerd(herds, id))
        return herdGone(state);
    Reply reply(state);
    reply.closeDialog();
    HerdLinks links = countHerdLinks(state.store, id);
    if (links.animaux + links.rotations + links.soins + links.rations > 0) {
        reply.toast("Suppression refusée : " + std::to_string(links.animaux) + " animal(aux), " +
                    std::to_string(links.rotations) + " rotation(s), " + std::to_string(links.soins) + " soin(s) et " +
                    std::to_string(links.rations) + " ration(s) liés. Passez le troupeau en « Dissous ».");
        return reply.done();
    }
    herds.erase(std::remove_if(herds.begin(), herds.end(),
                               [&id](const json::value& herd) { return textField(herd.as_object(), "id") == id; }),
                herds.end());
    if (!saveHerds(state, herds))
        return reply.toast(SAVE_FAILED).done();
    reply.toast("Troupeau supprimé.");
    return withScreen(state, reply).done();
}

void registerListRoutes(Router& router)
{
    router.screen(SCREEN, [](AppState& state) { return currentScreen(state); });
    router.post("/troupeaux/filtrer", [](AppState& state, const Request& request) {
        json::object& form = state.form(SCREEN);
        form["q"] = request.param("q");
        form["statut"] = request.param("filtreStatut");
        return Reply(state).oob(herdResults(readRegisters(state), filtersOf(state), true)).done();
    });
    router.post("/troupeaux/reinitialiser", [](AppState& state, const Request&) {
        state.form(SCREEN) = json::object();
        Reply reply(state);
        return withScreen(state, reply).done();
    });
    router.get("/troupeaux/lignes", [](AppState& state, const Request& request) {
        double page = jsNumber(request.param("page"));
        Response response;
        if (page >= 1 && page < 1e6)
            response.body =
                herdRowsPage(readRegisters(state), filtersOf(state), static_cast<std::size_t>(page)).release();
        return response;
    });
}

void registerFormRoutes(Router& router)
{
    router.get("/troupeaux/nouveau", [](AppState& state, const Request&) {
        return openForm(state, blankHerdForm(*state.elevages, todayIso(state.clock)), {});
    });
    router.get("/troupeaux/modifier", [](AppState& state, const Request& request) {
        json::array herds = keptHerds(*loadCollection(state.store, StorageKey::troupeaux));
        const json::object* herd = findHerd(herds, request.param("id"));
        if (!herd)
            return herdGone(state);
        return openForm(state, herdFormOf(*herd), textField(*herd, "id"));
    });
    router.post("/troupeaux/enregistrer", saveHerd);
}

void registerDialogRoutes(Router& router)
{
    router.get("/troupeaux/composition", [](AppState& state, const Request& request) {
        json::array herds = keptHerds(*loadCollection(state.store, StorageKey::troupeaux));
        const json::object* herd = findHerd(herds, request.param("id"));
        if (!herd)
            return herdGone(state);
        std::string today = todayIso(state.clock);
        Rows animals = loadCollection(state.store, StorageKey::animaux);
        HerdComposition composition = herdComposition(*animals, textField(*herd, "id"), today);
        return Reply(state).dialog("troupeau-composition", herdCompositionDialog(*herd, composition, today)).done();
    });
    router.get("/troupeaux/affecter", [](AppState& state, const Request& request) {
        json::array herds = keptHerds(*loadCollection(state.store, StorageKey::troupeaux));
        const json::object* herd = findHerd(herds, request.param("id"));
        if (!herd || textField(*herd, "statut") != "Actif")
            return herdGone(state);
        Rows animals = loadCollection(state.store, StorageKey::animaux);
        Html dialog = herdAssignmentDialog(*herd, assignableAnimals(*animals, *herd), herds, todayIso(state.clock));
        return Reply(state).dialog("troupeau-affectation", dialog).done();
    });
    router.get("/troupeaux/affecter/suite", [](AppState& state, const Request& request) {
        json::array herds = keptHerds(*loadCollection(state.store, StorageKey::troupeaux));
        const json::object* herd = findHerd(herds, request.param("id"));
        double page = jsNumber(request.param("page"));
        Response response;
        if (herd && page >= 1 && page < 1e6) {
            Rows animals = loadCollection(state.store, StorageKey::animaux);
            response.body = herdAssignmentPage(*herd, assignableAnimals(*animals, *herd), herds, todayIso(state.clock),
                                               static_cast<std::size_t>(page))
                                .release();
        }
        return response;
    });
    router.post("/troupeaux/affecter/compte", [](AppState& state, const Request& request) {
        return Reply(state).oob(herdAssignButton(tickedAnimals(request).size(), true)).done();
    });
    router.post("/troupeaux/affecter/confirmer", confirmAssignment);
    router.get("/troupeaux/supprimer", [](AppState& state, const Request& request) {
        json::array herds = keptHerds(*loadCollection(state.store, StorageKey::troupeaux));
        const json::object* herd = findHerd(herds, request.param("id"));
        if (!herd)
            return herdGone(state);
        return Reply(state).dialog("troupeau-suppression", herdDeletionDialog(*herd)).done();
    });
    router.post("/troupeaux/supprimer/confirmer", confirmDeletion);
}

} // namespace

HerdLinks countHerdLinks(Store& store, std::string_view herdId)
{
    auto count = [&store, herdId](std::string_view key) {
        const json::array& rows = *loadCollection(store, key);
        return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [herdId](const json::value& row) {
            return textField(row.as_object(), "troupeauId") == herdId;
        }));
    };
    return {count(StorageKey::animaux), count(StorageKey::rotations), count(StorageKey::sante),
            count(StorageKey::distributions)};
}

void registerHerdScreens(Router& router)
{
    registerListRoutes(router);
    registerFormRoutes(router);
    registerDialogRoutes(router);
}

} // namespace ornaki
