// The equipment screen ("equipements") as a list-kit description: the five counters, the equipment form
// above the inventory, the screen's message line, the inventory with its search and state filter, then the
// maintenance form and the maintenance history, drawn under the inventory by this screen's own route.
// Both registers are read as stored (no test on their elements, no ids): the records are named by their
// codes. A save writes the one record it touches; a register the store holds whole (a code twice, foreign
// elements) is written back from its stored array with only the records the save touches changed.
// The maintenance form picks its equipment in a lookup box: an inventory may hold thousands.
#include "equipment.hpp"

#include "equipment_rules.hpp"

#include "core/helpers.hpp"
#include "core/list_kit.hpp"
#include "core/lookup.hpp"
#include "core/search.hpp"

#include <memory>

namespace ornaki {

namespace {

using equipment::MAINTENANCE_STATUSES;
using equipment::Objects;
using equipment::STATES;

constexpr std::string_view MODULE = "equipements";
// Form state keys of the maintenance form: the choices that stay selected after a save.
constexpr std::string_view KEPT_MAINTENANCE = "#maintenance";

// The register's objects as stored; `keep` holds what they point into.
struct Stored
{
    RawRowsView view;
    const Objects& objects() const { return view.objects; }
};
Stored stored(AppState& state, std::string_view key)
{
    return {state.registers.raw(key)};
}

// The register's stored array whole (elements that are not objects included), to write back with only the
// records a save touches changed. Unreadable text reads as an empty register.
json::array storedArray(AppState& state, std::string_view key)
{
    std::optional<std::string> text = state.store.get(key);
    if (!text)
        return {};
    ParsedJson parsed = parseJson(*text);
    if (!parsed.ok || !parsed.value.is_array())
        return {};
    return std::move(parsed.value.as_array());
}

// The inventory as the kit lists it: every object of the register, in stored order; the stored array
// itself when every element is an object, else a copy of its objects kept until the register changes.
Rows equipmentRows(AppState& state)
{
    RawRowsView raw = state.registers.raw(StorageKey::equipements);
    if (raw.array && raw.objects.size() == raw.array->size())
        return Rows(raw.keep, raw.array);
    return state.registers.derived<Rows>("equipements:objets", {StorageKey::equipements}, [&] {
        auto rows = std::make_shared<json::array>();
        rows->reserve(raw.objects.size());
        for (const json::object* object : raw.objects)
            rows->push_back(*object);
        return Rows(std::move(rows));
    });
}

Html statePill(std::string_view etat)
{
    std::string_view tone = etat == "Disponible"   ? "ok"
                            : etat == "En service" ? "info"
                            : etat == "En panne"   ? "danger"
                                                   : "neutral";
    return ui::pill(etat, tone);
}

Html maintenancePill(std::string_view statut)
{
    std::string_view tone = statut == "Terminée" ? "ok" : statut == "En cours" ? "info" : "neutral";
    return ui::pill(statut, tone);
}

// ---- Maintenance form and history --------------------------------------------------------------------

// The equipment's code and its label in the picker: code, " — ", name.
std::string equipmentLabel(const json::object& equipment)
{
    return textOf(equipment, "code") + " — " + textOf(equipment, "nom");
}

// The equipment is posted by the lookup box as its code, checked against the inventory by the rules.
kit::Fields maintenanceFields()
{
    using kit::FieldKind;
    return {
        {.name = "equipementCode",
         .label = "Équipement *",
         .kind = FieldKind::Hidden,
         .required = true,
         .missing = "Choisissez un équipement."},
        {.name = "date",
         .label = "Date de maintenance *",
         .kind = FieldKind::Date,
         .required = true,
         .missing = "Saisissez la date de maintenance."},
        {.name = "statut",
         .label = "Statut",
         .kind = FieldKind::Choice,
         .choices = ui::optionsOf(MAINTENANCE_STATUSES)},
        {.name = "description",
         .label = "Description *",
         .kind = FieldKind::TextArea,
         .required = true,
         .missing = "Décrivez la maintenance.",
         .wide = true,
         .placeholder = "Nature de l'intervention, pièces, observations…"},
    };
}

Html historyRows(AppState& state, std::size_t from)
{
    Stored equipment = stored(state, StorageKey::equipements);
    Stored log = stored(state, StorageKey::maintenances);
    const Objects& entries = log.objects();
    // The equipment names by code, the first equipment of a code giving it.
    std::unordered_map<std::string_view, const json::object*> byCode;
    for (const json::object* e : equipment.objects())
        byCode.emplace(textField(*e, "code"), e);
    Html rows;
    std::size_t end = std::min(entries.size(), from + ui::PAGE_SIZE);
    for (std::size_t i = from; i < end; ++i) {
        const json::object& m = *entries[i];
        std::string_view code = textField(m, "equipementCode");
        auto found = byCode.find(code);
        std::string name = found != byCode.end() ? textOf(*found->second, "nom") : std::string(code);
        rows += el("tr", {},
                   el("td", {}, el("strong", {}, textOf(m, "code"))) + el("td", {}, name) +
                       el("td", {}, textOf(m, "date")) + el("td", {}, textOf(m, "description")) +
                       el("td", {}, maintenancePill(textField(m, "statut"))));
    }
    if (end < entries.size())
        rows += ui::moreRowsTrigger("/equipements/maintenances?depuis=" + std::to_string(end), 5);
    return rows;
}

// The equipment box: shows the chosen equipment while the inventory holds its code.
Html equipmentLookup(AppState& state, std::string_view chosen)
{
    const json::object* equipment = state.registers.recordById(StorageKey::equipements, chosen);
    std::string value = equipment ? std::string(chosen) : std::string();
    std::string label = equipment ? equipmentLabel(*equipment) : std::string();
    return ui::lookup({.name = "equipementCode",
                       .label = "Équipement *",
                       .value = value,
                       .valueLabel = label,
                       .url = "/equipements/choix",
                       .placeholder = "Choisir un équipement",
                       .emptyValue = ""});
}

// The equipment whose code and name contain what is typed (case and accents as the search treats them), in
// inventory order, at most a list's worth.
Response equipmentMatches(AppState& state, const Request& request)
{
    std::string needle = searchNeedle(request.param("q"));
    std::vector<ui::Option> matches;
    Stored equipment = stored(state, StorageKey::equipements);
    for (const json::object* e : equipment.objects()) {
        if (matches.size() >= ui::LOOKUP_MATCHES)
            break;
        std::string label = equipmentLabel(*e);
        if (needle.empty() || lowerFr(label).find(needle) != std::string::npos)
            matches.push_back({textOf(*e, "code"), std::move(label)});
    }
    Response response;
    response.body = ui::lookupMatches(matches).release();
    return response;
}

Html maintenanceSection(AppState& state)
{
    json::object values{
        {"equipementCode", ""}, {"date", ""}, {"statut", std::string(MAINTENANCE_STATUSES[0])}, {"description", ""}};
    if (const json::value* kept = state.form(MODULE).if_contains(KEPT_MAINTENANCE); kept && kept->is_object())
        for (const auto& member : kept->get_object())
            values[member.key()] = member.value();
    // The equipment's box first, then the other fields.
    kit::Fields fields = maintenanceFields();
    fields.erase(fields.begin());
    Html controls = kit::fieldControls(fields, values);
    Html form =
        el("form", {{"class", "inline-form"}, {"hx-post", "/equipements/maintenance"}, {"hx-swap", "none"}},
           el("div", {{"class", "form-grid"}}, equipmentLookup(state, textField(values, "equipementCode")) + controls) +
               el("div", {{"class", "form-actions"}},
                  el("button", {{"type", "submit"}, {"class", "btn btn-primary"}}, "Enregistrer la maintenance")));
    Html planning = el("section", {{"class", "panel"}, {"id", "equipements-maintenance"}},
                       el("h3", {}, "Planifier une maintenance") +
                           el("p", {{"class", "form-note"}},
                              "Consignez les interventions prévues, en cours ou terminées sur votre matériel.") +
                           form);
    std::size_t n = stored(state, StorageKey::maintenances).objects().size();
    Html history = el("h3", {}, "Historique des maintenances (" + std::to_string(n) + ")");
    if (n == 0)
        history += el("div", {{"class", "empty"}}, el("p", {}, "Aucune maintenance enregistrée."));
    else
        history += ui::table({"Référence", "Équipement", "Date", "Description", "Statut"}, historyRows(state, 0),
                             "equipements-historique");
    return planning + el("section", {{"class", "panel"}, {"id", "equipements-historique-section"}}, history);
}

Response historyPage(AppState& state, const Request& request)
{
    std::size_t from = 0;
    try {
        from = std::stoul(request.param("depuis"));
    } catch (...) {
        from = 0;
    }
    Response response;
    response.body = historyRows(state, from).release();
    return response;
}

// ---- Equipment form ---------------------------------------------------------------------------------

kit::Fields equipmentFields()
{
    using kit::FieldKind;
    return {
        {.name = "nom",
         .label = "Nom de l'équipement *",
         .required = true,
         .trim = true,
         .placeholder = "Ex. Trayeuse mobile, abreuvoir, couloir de contention"},
        {.name = "categorie",
         .label = "Catégorie *",
         .required = true,
         .trim = true,
         .placeholder = "Ex. Abreuvement, traite, contention"},
        {.name = "etat", .label = "État", .kind = FieldKind::Choice, .choices = ui::optionsOf(STATES)},
        {.name = "affectation",
         .label = "Affectation",
         .trim = true,
         .placeholder = "Élevage, troupeau ou responsable"},
    };
}

json::object formValues(std::string_view etat)
{
    return {{"nom", ""}, {"categorie", ""}, {"etat", etat}, {"affectation", ""}};
}

kit::FormScreen equipmentForm()
{
    kit::FormScreen form;
    form.titleNew = "Enregistrer un équipement";
    form.titleEditFor = [](std::string_view code) { return "Modifier l'équipement " + std::string(code); };
    form.submitNew = "+ Ajouter l'équipement";
    form.fields = [](const kit::View&) { return equipmentFields(); };
    form.blank = [](const kit::View&) { return formValues(STATES[0]); };
    form.afterSave = [](const kit::View&, const json::object& draft) { return formValues(textField(draft, "etat")); };
    form.refusal = [](const kit::View&, const json::object& draft, const json::object*) {
        return equipment::equipmentRefusal(draft);
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object* record, MultiKeyWrite& op) {
        AppState& state = view.state;
        if (state.store.holdsRecords(StorageKey::equipements)) {
            if (record) {
                std::string_view code = textField(*record, "code");
                if (const json::object* e = state.registers.recordById(StorageKey::equipements, code))
                    op.records(StorageKey::equipements).put(equipment::equipmentRecord(draft, e, code));
                return kit::Saved{"Équipement modifié."};
            }
            std::string code = equipment::nextSequentialCode(stored(state, StorageKey::equipements).objects(),
                                                             equipment::EQUIPMENT_PREFIX);
            op.records(StorageKey::equipements).append(equipment::equipmentRecord(draft, nullptr, code));
            return kit::Saved{"Équipement enregistré."};
        }
        json::array all = storedArray(state, StorageKey::equipements);
        if (record) {
            // Every stored equipment with the edited code takes the form's fields; the rest stays as stored.
            std::string_view code = textField(*record, "code");
            for (auto& item : all)
                if (auto* e = item.if_object(); e && textField(*e, "code") == code)
                    *e = equipment::equipmentRecord(draft, e, code);
            op.collection(StorageKey::equipements, std::move(all));
            return kit::Saved{"Équipement modifié."};
        }
        std::string code = equipment::nextSequentialCode(stored(view.state, StorageKey::equipements).objects(),
                                                         equipment::EQUIPMENT_PREFIX);
        all.push_back(equipment::equipmentRecord(draft, nullptr, code));
        op.collection(StorageKey::equipements, std::move(all));
        return kit::Saved{"Équipement enregistré."};
    };
    form.notFound = "Cet équipement n’existe plus.";
    form.saveFailed = "Erreur d'enregistrement.";
    return form;
}

kit::ListScreen equipmentScreen()
{
    kit::ListScreen screen;
    screen.module = std::string(MODULE);
    screen.key = StorageKey::equipements;
    screen.idField = "code";
    screen.rows = equipmentRows;
    screen.kicker = "Gestion du matériel d’élevage";
    screen.title = "Équipements & maintenance";
    screen.sentence = "Inventaire, affectations et suivi des interventions";
    screen.headerActions = [](const kit::View&) { return el("span", {{"class", "badge"}}, "ORNAKI BOVARA"); };
    screen.formPlacement = kit::FormPlacement::AboveList;
    screen.messages = kit::Messages::StatusLine;
    screen.resetFiltersOnSwitch = true;
    screen.cards = [](const kit::View& view) {
        Stored equipment = stored(view.state, StorageKey::equipements);
        Stored log = stored(view.state, StorageKey::maintenances);
        equipment::Counts c = equipment::counts(equipment.objects(), log.objects());
        return el(
            "div", {{"role", "region"}, {"aria-label", "Indicateurs du parc"}},
            ui::cardRow(ui::card("Équipements enregistrés", std::to_string(c.total)) +
                        ui::toneCard("ok", "Disponibles", std::to_string(c.disponibles)) +
                        ui::card("En service", std::to_string(c.enService)) +
                        ui::toneCard("danger", "En panne", std::to_string(c.enPanne)) +
                        ui::toneCard("warn", "Maintenances non terminées", std::to_string(c.maintenancesOuvertes))));
    };
    screen.resultsHeader = [](const kit::View& view, std::size_t shown) {
        std::size_t total = equipmentRows(view.state)->size();
        return el("h3", {}, "Registre du matériel (" + std::to_string(total) + ")") +
               el("p", {{"class", "form-note"}}, std::to_string(shown) + " résultat(s)");
    };
    screen.search =
        kit::Search{.placeholder = "Rechercher par nom, code, catégorie ou affectation…",
                    .text = [](const json::object& e, const kit::View&) { return equipment::searchText(e); },
                    .label = "Rechercher un équipement",
                    .trimNeedle = false};
    std::vector<ui::Option> states{{"Tous les états", "Tous les états"}};
    for (auto etat : STATES)
        states.push_back({std::string(etat), std::string(etat)});
    screen.filters = {{.name = "etat",
                       .label = "Filtrer par état",
                       .choices = std::move(states),
                       .defaultValue = "Tous les états",
                       .field = "etat",
                       .keepsText = [](std::string_view etat, std::string_view value) {
                           return value == "Tous les états" || etat == value;
                       }}};
    screen.columns = {
        kit::textColumn("Code", "code", true),
        kit::textColumn("Équipement", "nom"),
        kit::textColumn("Catégorie", "categorie"),
        {"État", [](const json::object& e, const kit::View&) { return statePill(textField(e, "etat")); }},
        kit::textColumn("Affectation", "affectation", false, true),
    };
    screen.actions = {{"Modifier", "formulaire", "get", "ghost", {}, {}}};
    screen.actionsLabel = "Action";
    auto none = [](const kit::View&) {
        return el("div", {{"class", "empty"}}, el("p", {}, "Aucun équipement ne correspond aux critères."));
    };
    screen.emptyRegister = none;
    screen.noResult = none;
    screen.footer = [](const kit::View& view) { return maintenanceSection(view.state); };
    screen.form = equipmentForm();
    return screen;
}

// Saves a maintenance entry: an incomplete form (the browser asks for what it can mark, not for the
// equipment's box nor a blank description) or an unknown equipment is refused with why; the entry takes the next MNT
// code over the log as stored now and is appended in one operation.
Response saveMaintenance(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    Reply reply(state);
    Stored equipment = stored(state, StorageKey::equipements);
    kit::Fields fields = maintenanceFields();
    std::string refusal = kit::missingRefusal(fields, request.form);
    if (refusal.empty())
        refusal = kit::unknownChoiceRefusal(fields, request.form);
    if (!refusal.empty())
        return kit::message(reply, screen, refusal, false).done();
    json::object draft = kit::readForm(fields, request.form);
    std::string code =
        equipment::nextSequentialCode(stored(state, StorageKey::maintenances).objects(), equipment::MAINTENANCE_PREFIX);
    std::optional<json::object> entry =
        equipment::maintenanceRecord(equipment.objects(), textField(draft, "equipementCode"), textField(draft, "date"),
                                     textField(draft, "statut"), textField(draft, "description"), code);
    if (!entry)
        return kit::message(reply, screen, "Équipement inconnu.", false).done();
    MultiKeyWrite op = state.registers.operation();
    if (state.store.holdsRecords(StorageKey::maintenances)) {
        op.records(StorageKey::maintenances).append(std::move(*entry));
    } else {
        json::array log = storedArray(state, StorageKey::maintenances);
        log.push_back(std::move(*entry));
        op.collection(StorageKey::maintenances, std::move(log));
    }
    if (!kit::commit(op))
        return kit::message(reply, screen, "Erreur d'enregistrement de la maintenance.", false).done();
    // Equipment, date and status stay selected for the next entry; the description is emptied.
    state.form(MODULE)[KEPT_MAINTENANCE] = json::object{{"equipementCode", textField(draft, "equipementCode")},
                                                        {"date", textField(draft, "date")},
                                                        {"statut", textField(draft, "statut")}};
    kit::redrawAroundForm(reply, screen);
    return kit::message(reply, screen, "Maintenance enregistrée.", true).done();
}

} // namespace

void registerEquipmentScreens(Router& router)
{
    auto screen = std::make_shared<const kit::ListScreen>(equipmentScreen());
    kit::registerListScreen(router, *screen);
    router.post("/equipements/maintenance",
                [screen](AppState& state, const Request& request) { return saveMaintenance(state, *screen, request); });
    router.get("/equipements/maintenances", historyPage);
    router.get("/equipements/choix", equipmentMatches);
}

} // namespace ornaki
