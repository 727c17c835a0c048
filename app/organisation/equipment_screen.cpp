// The equipment screen ("equipements") as a list-kit description: the five counters, the equipment form
// above the inventory, the screen's message line, the inventory with its search and state filter, then the
// maintenance log, the kit's second register under the inventory with its own form and pages.
// Both registers are read as stored (no test on their elements, no ids): the records are named by their
// codes. A save writes the one record it touches through the register layer, which writes a register held
// whole (a code twice, foreign elements) with every other element kept.
// The maintenance form picks its equipment in a lookup box: an inventory may hold thousands.
#include "equipment.hpp"

#include "equipment_rules.hpp"

#include "core/helpers.hpp"
#include "core/list_kit.hpp"
#include "core/lookup.hpp"
#include "core/search.hpp"

#include <memory>
#include <unordered_map>

namespace ornaki {

namespace {

using equipment::MAINTENANCE_STATUSES;
using equipment::Objects;
using equipment::STATES;

constexpr std::string_view MODULE = "equipements";
constexpr std::string_view LOG_MODULE = "equipements-maintenance";
// In the log's state: the equipment, date and status of the last entry saved, offered again.
constexpr std::string_view KEPT_MAINTENANCE = "#suivante";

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

// A register as the kit lists it: every object, in stored order; the stored array itself when every element
// is an object, else a copy of its objects kept until the register changes.
Rows storedObjects(AppState& state, std::string_view key)
{
    RawRowsView raw = state.registers.raw(key);
    if (raw.array && raw.objects.size() == raw.array->size())
        return Rows(raw.keep, raw.array);
    return state.registers.derived<Rows>("objets:" + std::string(key), {key}, [&] {
        auto rows = std::make_shared<json::array>();
        rows->reserve(raw.objects.size());
        for (const json::object* object : raw.objects)
            rows->push_back(*object);
        return Rows(std::move(rows));
    });
}

Rows equipmentRows(AppState& state)
{
    return storedObjects(state, StorageKey::equipements);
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
    // The register layer writes the one record, or the stored array whole with every other element kept.
    form.save = [](const kit::View& view, const json::object& draft, const json::object* record, MultiKeyWrite& op) {
        if (record) {
            std::string_view code = textField(*record, "code");
            op.records(StorageKey::equipements).put(equipment::equipmentRecord(draft, record, code));
            return kit::Saved{"Équipement modifié."};
        }
        std::string code = equipment::nextSequentialCode(stored(view.state, StorageKey::equipements).objects(),
                                                         equipment::EQUIPMENT_PREFIX);
        op.records(StorageKey::equipements).append(equipment::equipmentRecord(draft, nullptr, code));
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
    screen.form = equipmentForm();
    return screen;
}

// ---- Maintenance log, drawn under the inventory -------------------------------------------------------------

// The maintenance form: the equipment's box first, then the other fields; equipment, date and status stay
// chosen for the next entry. An incomplete form (the browser cannot mark the box nor a blank description) or
// an unknown equipment is refused with why; an entry takes the next MNT code over the log as stored now.
kit::FormScreen maintenanceForm()
{
    kit::FormScreen form;
    form.titleNew = "Planifier une maintenance";
    form.submitNew = "Enregistrer la maintenance";
    form.notice = [](const kit::View&, bool) {
        return el("p", {{"class", "form-note"}},
                  "Consignez les interventions prévues, en cours ou terminées sur votre matériel.");
    };
    form.fields = [](const kit::View&) { return maintenanceFields(); };
    form.layout = [](const kit::View& view, const kit::Fields& fields, const json::object& values, std::string_view) {
        kit::Fields others(fields.begin() + 1, fields.end());
        return el("div", {{"class", "form-grid"}},
                  equipmentLookup(view.state, textField(values, "equipementCode")) +
                      kit::fieldControls(others, values));
    };
    form.blank = [](const kit::View& view) {
        json::object values{{"equipementCode", ""},
                            {"date", ""},
                            {"statut", std::string(MAINTENANCE_STATUSES[0])},
                            {"description", ""}};
        if (const json::value* kept = view.state.form(LOG_MODULE).if_contains(KEPT_MAINTENANCE);
            kept && kept->is_object())
            for (const auto& member : kept->get_object())
                values[member.key()] = member.value();
        return values;
    };
    form.refusal = [](const kit::View& view, const json::object& draft, const json::object*) {
        bool known = view.state.registers.recordById(StorageKey::equipements, textField(draft, "equipementCode"));
        return known ? std::string() : std::string("Équipement inconnu.");
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object*, MultiKeyWrite& op) {
        AppState& state = view.state;
        std::string code = equipment::nextSequentialCode(stored(state, StorageKey::maintenances).objects(),
                                                         equipment::MAINTENANCE_PREFIX);
        std::optional<json::object> entry = equipment::maintenanceRecord(
            stored(state, StorageKey::equipements).objects(), textField(draft, "equipementCode"),
            textField(draft, "date"), textField(draft, "statut"), textField(draft, "description"), code);
        if (!entry)
            return kit::Saved{.failed = "Équipement inconnu."};
        op.records(StorageKey::maintenances).append(std::move(*entry));
        state.form(LOG_MODULE)[KEPT_MAINTENANCE] = json::object{{"equipementCode", textField(draft, "equipementCode")},
                                                                {"date", textField(draft, "date")},
                                                                {"statut", textField(draft, "statut")}};
        return kit::Saved{"Maintenance enregistrée."};
    };
    form.saveFailed = "Erreur d'enregistrement de la maintenance.";
    return form;
}

// Equipment names by code (the first equipment of a code giving it), for the log's rows.
using NameIndex = std::unordered_map<std::string, std::string>;
const NameIndex& namesByCode(Registers& registers)
{
    return registers.derived<NameIndex>("equipements:noms", {StorageKey::equipements}, [&] {
        NameIndex names;
        for (const json::object* e : registers.raw(StorageKey::equipements).objects)
            names.emplace(textOf(*e, "code"), textOf(*e, "nom"));
        return names;
    });
}

kit::ListScreen maintenanceScreen()
{
    kit::ListScreen screen;
    screen.module = std::string(LOG_MODULE);
    screen.within = std::string(MODULE);
    screen.key = StorageKey::maintenances;
    screen.idField = "code";
    screen.rows = [](AppState& state) { return storedObjects(state, StorageKey::maintenances); };
    screen.formPlacement = kit::FormPlacement::AboveList;
    screen.messages = kit::Messages::StatusLine;
    screen.context = [](kit::View& view) { return kit::makeContext(&namesByCode(view.state.registers)); };
    screen.resultsHeader = [](const kit::View& view, std::size_t) {
        std::size_t n = storedObjects(view.state, StorageKey::maintenances)->size();
        return el("h3", {}, "Historique des maintenances (" + std::to_string(n) + ")");
    };
    screen.columns = {
        kit::textColumn("Référence", "code", true),
        {"Équipement",
         [](const json::object& m, const kit::View& view) {
             const NameIndex& names = *view.ctx<const NameIndex*>();
             std::string code = textOf(m, "equipementCode");
             auto found = names.find(code);
             return Html(found != names.end() ? found->second : code);
         }},
        kit::textColumn("Date", "date"),
        kit::textColumn("Description", "description"),
        {"Statut", [](const json::object& m, const kit::View&) { return maintenancePill(textField(m, "statut")); }},
    };
    screen.emptyRegister = [](const kit::View&) {
        return el("div", {{"class", "empty"}}, el("p", {}, "Aucune maintenance enregistrée."));
    };
    screen.form = maintenanceForm();
    return screen;
}

} // namespace

void registerEquipmentScreens(Router& router)
{
    auto log = std::make_shared<const kit::ListScreen>(maintenanceScreen());
    kit::registerListScreen(router, *log);
    kit::ListScreen equipment = equipmentScreen();
    equipment.footer = [log](const kit::View& view) { return kit::drawList(view.state, *log); };
    kit::registerListScreen(router, std::move(equipment));
    router.get("/equipements/choix", equipmentMatches);
}

} // namespace ornaki
