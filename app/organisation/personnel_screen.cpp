// The staff screen ("ressources-humaines") as two list-kit descriptions: the employees' register with its
// four counters, search and status filter and its form above the list, and, drawn under it, the attendance
// log with its own form and a deletion confirmed in the row. Both registers are read as stored (an employee
// has no `id`: the store names employees by number and entries by code). A save writes the one record it
// touches through the register layer, which writes a register held whole (a number twice) with every element
// kept.
#include "personnel.hpp"

#include "personnel_rules.hpp"

#include "core/helpers.hpp"
#include "core/list_kit.hpp"
#include "core/record_lookup.hpp"

#include <memory>
#include <unordered_map>

namespace ornaki {

namespace {

// Both keys are used for reading and writing alike: the cached values below name STAFF as the
// register they depend on, and the saves write through the same key, so a changed key must change
// in both places at once.
constexpr std::string_view STAFF = StorageKey::personnel;
constexpr std::string_view LOG = StorageKey::presences;
constexpr std::string_view MODULE = "ressources-humaines";
// The log is drawn inside the staff screen but keeps a module name of its own, so its form state,
// NEXT_ENTRY included, is stored apart from that of the employee form.
constexpr std::string_view LOG_MODULE = "ressources-humaines-presences";
// In the log's state: the employee, date and status of the last entry saved, offered again.
constexpr std::string_view NEXT_ENTRY = "#suivante";

// The stored objects as the kit lists them: the stored array itself when every element is an object, else
// a copy of its objects, kept until the register changes.
Rows storedObjects(Registers& registers, std::string_view key)
{
    RawRowsView raw = registers.raw(key);
    // Equal sizes mean that no element was left out as a non-object: 12 objects in 12 elements
    // lets the list share the stored array without copying, while 11 in 12 goes on to the filtered
    // copy. The null test comes first because the size is read through the pointer.
    if (raw.array && raw.objects.size() == raw.array->size())
        return Rows(raw.keep, raw.array);
    // The cache name contains the key, so the staff copy and the log copy cannot replace each
    // other. A register with no array and no objects also ends here and gives an empty list.
    return registers.derived<Rows>("objets:" + std::string(key), {key}, [&] {
        auto objects = std::make_shared<json::array>();
        for (const json::object* object : raw.objects)
            objects->push_back(*object);
        return Rows(std::move(objects));
    });
}

// ---- Employees ---------------------------------------------------------------------------------------------

kit::Fields employeeFields()
{
    using kit::FieldKind;
    // The number has to stay the first field, because the layout in employeeForm greys out
    // whatever stands at the front. The names are also the keys under which the draft, the stored
    // record and the columns hold the values.
    return {
        {.name = "matricule",
         .label = "Matricule *",
         .trim = true,
         .placeholder = "Ex. MAT-2026-045",
         .help = "Saisie manuelle : État, entreprise ou coopérative"},
        {.name = "nom", .label = "Nom complet *", .trim = true, .placeholder = "Nom et prénom(s)"},
        {.name = "fonction",
         .label = "Fonction / Poste *",
         .trim = true,
         .placeholder = "Ex. Berger, vacher, trayeur, gardien"},
        {.name = "affectation", .label = "Affectation", .trim = true, .placeholder = "Élevage, troupeau ou service"},
        {.name = "telephone",
         .label = "Téléphone",
         .trim = true,
         .placeholder = "Numéro de téléphone",
         .inputType = "tel"},
        {.name = "statut",
         .label = "Statut",
         .kind = FieldKind::Choice,
         .choices = ui::optionsOf(personnel::STATUSES),
         .fallback = std::string(personnel::DEFAULT_STATUS)},
        {.name = "typeContrat",
         .label = "Type de contrat",
         .kind = FieldKind::Choice,
         .choices = ui::optionsOf(personnel::CONTRACTS),
         .fallback = std::string(personnel::DEFAULT_CONTRACT)},
        {.name = "dateDebut", .label = "Date de début", .kind = FieldKind::Date},
        {.name = "dateFin", .label = "Date de fin", .kind = FieldKind::Date},
    };
}

// Turns the kit's `stored` pointer into the `editing` argument of employeeRefusal: null, for a new
// employee, becomes "". For an edit the number comes from the stored record and not from the
// draft, so it does not depend on what the greyed control sends.
std::string editedMatricule(const json::object* stored)
{
    return stored ? textOf(*stored, "matricule") : std::string();
}

// The `stored` pointer decides between the two uses of this form: null means a new employee,
// anything else an edit. Refusal and save both go by it, so they agree on which case they handle.
kit::FormScreen employeeForm()
{
    kit::FormScreen form;
    form.titleNew = "Nouvelle fiche du personnel";
    form.titleEdit = "Modifier la fiche du personnel";
    form.submitNew = "Enregistrer l'employé";
    form.fields = [](const kit::View&) { return employeeFields(); };
    // While editing, the number is shown greyed: the attendance log refers to it.
    form.layout = [](const kit::View&, const kit::Fields& fields, const json::object& values, std::string_view id) {
        // The fields arrive as const, so the greyed number is set on a copy. An empty `id` is a
        // new employee, whose number must remain open for typing.
        kit::Fields shown = fields;
        if (!id.empty()) {
            // Browsers do not submit disabled controls, which is why the save takes the number of
            // an edited employee from the stored record.
            shown.front().disabled = true;
            shown.front().help = "Conservé pour protéger l'historique des présences";
        }
        return el("div", {{"class", "form-grid"}}, kit::fieldControls(shown, values));
    };
    // The contract has to be preset by name: "Saisonnier" is the third of CONTRACTS, so a form
    // that simply started on the first choice would propose "CDI".
    form.blank = [](const kit::View&) {
        return json::object{{"statut", personnel::DEFAULT_STATUS}, {"typeContrat", personnel::DEFAULT_CONTRACT}};
    };
    form.refusal = [](const kit::View& view, const json::object& draft, const json::object* stored) {
        // The rule gets the objects of the whole register, not the rows left by search or filter,
        // so a number already taken is found even when its employee is not on display.
        return personnel::employeeRefusal(draft, editedMatricule(stored), view.state.registers.raw(STAFF).objects);
    };
    // The register layer writes the one record, or the stored array whole with every other element kept.
    form.save = [](const kit::View&, const json::object& draft, const json::object* stored, MultiKeyWrite& op) {
        // An edit passes the stored employee, so that its number and the fields unknown to this
        // form survive the `put`. A new one passes null and takes the number from the draft.
        if (stored)
            op.records(STAFF).put(personnel::savedEmployee(stored, draft));
        else
            op.records(STAFF).append(personnel::savedEmployee(nullptr, draft));
        return kit::Saved{};
    };
    form.saveFailed = "Enregistrement impossible. Vérifiez l'espace de stockage disponible.";
    return form;
}

// An empty `count` leaves the span out altogether, as the attendance title does. A count of zero
// still shows, since its text is "0 résultat(s)" and not empty.
Html sectionTitle(std::string_view title, std::string_view count = {})
{
    Html extra = count.empty() ? Html() : el("span", {{"class", "muted"}}, count);
    return el("div", {{"class", "results-header"}}, el("h3", {}, title) + extra);
}

kit::ListScreen employeesScreen()
{
    kit::ListScreen screen;
    screen.module = std::string(MODULE);
    screen.key = STAFF;
    screen.idField = "matricule";
    screen.rows = [](AppState& state) { return storedObjects(state.registers, STAFF); };
    screen.kicker = "GESTION ADMINISTRATIVE";
    screen.title = "Ressources humaines";
    screen.sentence = "Bergers, vachers, trayeurs, personnel d’élevage : contrats et suivi des présences";
    screen.formPlacement = kit::FormPlacement::AboveList;
    screen.messages = kit::Messages::StatusLine;
    screen.cards = [](const kit::View& view) {
        Registers& registers = view.state.registers;
        // These counters cover the whole register and do not move with the search or the status
        // filter. The attendance figure counts objects only: a log of 10 elements with one that is
        // no object shows 9.
        personnel::Counts counts = personnel::employeeCounts(registers.raw(STAFF).objects);
        std::size_t entries = registers.raw(LOG).objects.size();
        return ui::cardRow(ui::card("Effectif total", std::to_string(counts.total), "👥") +
                           ui::card("Employés actifs", std::to_string(counts.active), "✅") +
                           ui::card("En congé", std::to_string(counts.onLeave), "🌴") +
                           ui::card("Présences enregistrées", std::to_string(entries), "📋"));
    };
    screen.resultsHeader = [](const kit::View&, std::size_t shown) {
        return sectionTitle("Registre du personnel", std::to_string(shown) + " résultat(s)");
    };
    // The four texts are joined with spaces so that the end of one and the start of the next do
    // not read as a single word. Telephone, status and contract are not part of the searched text.
    screen.search = kit::Search{.placeholder = "Rechercher un matricule, un nom, une fonction…",
                                .text =
                                    [](const json::object& e, const kit::View&) {
                                        return textOf(e, "matricule") + " " + textOf(e, "nom") + " " +
                                               textOf(e, "fonction") + " " + textOf(e, "affectation");
                                    },
                                .label = "Rechercher un employé"};
    kit::Filter status;
    status.name = "filtreStatut";
    status.label = "Filtrer par statut";
    status.choices = {{"Tous", "Tous les statuts"}};
    // The choices come from the same STATUSES as the form, so a status added there appears in
    // both. "Tous" is put in front by hand because it is no status an employee can have.
    for (auto statut : personnel::STATUSES)
        status.choices.push_back({std::string(statut), std::string(statut)});
    status.defaultValue = "Tous";
    status.field = "statut";
    // "Tous" is tested by itself, so it also keeps employees whose stored status is none of the
    // known ones. The other choices compare exactly: "En congé" keeps only that text, and "en
    // congé" would show under "Tous" alone.
    status.keepsText = [](std::string_view statut, std::string_view value) {
        return value == "Tous" || statut == value;
    };
    screen.filters = {status};
    screen.columns = {
        kit::textColumn("Matricule", "matricule", true, true),
        kit::textColumn("Nom", "nom", false, true),
        kit::textColumn("Fonction", "fonction", false, true),
        kit::textColumn("Affectation", "affectation", false, true),
        kit::textColumn("Téléphone", "telephone", false, true),
        kit::textColumn("Statut", "statut", false, true),
        kit::textColumn("Contrat", "typeContrat", false, true),
        kit::textColumn("Début", "dateDebut", false, true),
        kit::textColumn("Fin", "dateFin", false, true),
    };
    screen.actions = {{"Modifier", "formulaire"}};
    screen.actionsLabel = "Action";
    screen.emptyRegister = [](const kit::View&) {
        return el("p", {{"class", "empty"}}, "Aucun employé enregistré pour le moment.");
    };
    screen.noResult = [](const kit::View&) {
        return ui::emptyState("Aucun résultat", "Modifiez les critères de recherche.");
    };
    screen.form = employeeForm();
    return screen;
}

// ---- Attendance ----------------------------------------------------------------------------------------------

// Employees' names by number (the first employee of a number), for the log's rows.
using NameIndex = std::unordered_map<std::string, std::string>;
// Cached until the staff register changes, and shared by the log's rows and the lookup label.
// `emplace` leaves an existing key alone, so "M-1" held by Awa and then by Binta yields Awa. Keys
// are the exact stored text, without the lower-casing used for uniqueness, so "m-1" does not find
// "M-1".
const NameIndex& namesByMatricule(Registers& registers)
{
    return registers.derived<NameIndex>("rh:noms", {STAFF}, [&] {
        NameIndex names;
        for (const json::object* employee : registers.raw(STAFF).objects)
            names.emplace(textOf(*employee, "matricule"), textOf(*employee, "nom"));
        return names;
    });
}

// The employees as the log's lookup box offers them ("nom — matricule"), in register order.
constexpr std::string_view EMPLOYEE_MATCHES_URL = "/ressources-humaines-presences/employes";
// Keeps the lowered labels ready, so that typing in the lookup box does not lower the whole
// register at each request. Unlike the name index, it keeps both employees when a number is held
// twice, as two choices with the same value.
const RecordChoices& employeeChoices(Registers& registers)
{
    return registers.derived<RecordChoices>("rh:choix", {STAFF}, [&] {
        RecordChoices choices;
        for (const json::object* employee : registers.raw(STAFF).objects) {
            std::string label = textOf(*employee, "nom") + " — " + textOf(*employee, "matricule");
            // Must be computed before the next statement moves `label` away, otherwise the text
            // used for matching would come from a moved-from string.
            std::string lowered = lowerFr(label);
            choices.push_back({textOf(*employee, "matricule"), std::move(label), std::move(lowered)});
        }
        return choices;
    });
}

kit::Fields presenceFields(const kit::View& view)
{
    using kit::FieldKind;
    // The label function below captures this reference and not `view`, so it depends on the
    // registers staying alive but not on the view that built the fields.
    Registers& registers = view.state.registers;
    // A cooperative may employ thousands: the employee is typed to filter, never listed whole.
    kit::Field employee{.name = "employe",
                        .label = "Employé",
                        .kind = FieldKind::Lookup,
                        .placeholder = "Rechercher un employé (nom, matricule)",
                        .lookupUrl = std::string(EMPLOYEE_MATCHES_URL),
                        .lookupLabel = [&registers](std::string_view matricule) {
                            // Gives a chosen number the same text as its entry in employeeChoices:
                            // "M-1" held by Awa becomes "Awa — M-1". A number no employee has
                            // gives an empty label.
                            const NameIndex& names = namesByMatricule(registers);
                            auto found = names.find(std::string(matricule));
                            return found == names.end() ? std::string()
                                                        : found->second + " — " + std::string(matricule);
                        }};
    return {
        employee,
        {.name = "date", .label = "Date", .kind = FieldKind::Date},
        {.name = "presence",
         .label = "Présence",
         .kind = FieldKind::Choice,
         .choices = ui::optionsOf(personnel::PRESENCES)},
        {.name = "observation", .label = "Observation", .trim = true, .placeholder = "Facultatif"},
    };
}

// Every save of this form appends: the `stored` argument is ignored and there is no title for
// editing. Correcting an entry therefore means deleting it and entering it again.
kit::FormScreen presenceForm()
{
    kit::FormScreen form;
    form.titleNew = "Suivi des présences";
    form.submitNew = "Enregistrer la présence";
    form.fields = presenceFields;
    form.blank = [](const kit::View& view) {
        // Without a remembered entry only the status is preset, to "Présent". The `is_object` test
        // keeps `get_object` from being called on a value of another kind.
        json::object values{{"presence", personnel::PRESENCES[0]}};
        if (const json::value* next = view.state.form(LOG_MODULE).if_contains(NEXT_ENTRY); next && next->is_object())
            values = next->get_object();
        return values;
    };
    form.refusal = [](const kit::View& view, const json::object& draft, const json::object*) {
        return personnel::presenceRefusal(draft, view.state.registers.raw(LOG).objects);
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object*, MultiKeyWrite& op) {
        // The fresh code is what the list and the deletion later use to name this entry. The
        // remembered values below use the form's names `employe` and `presence`, because they are
        // fed back into the form, whereas the columns read a stored entry's `matricule` and
        // `statut`.
        op.records(LOG).append(personnel::newPresence(draft, newUuid()));
        // The next entry starts from this one's employee, date and status.
        view.state.form(LOG_MODULE)[NEXT_ENTRY] = json::object{{"employe", textOf(draft, "employe")},
                                                               {"date", textOf(draft, "date")},
                                                               {"presence", textOf(draft, "presence")}};
        return kit::Saved{};
    };
    form.saveFailed = "Impossible d'enregistrer la présence.";
    return form;
}

kit::Deletion presenceDeletion()
{
    kit::Deletion deletion;
    deletion.inRowQuestion = "";
    deletion.inRowConfirm = "Confirmer la suppression";
    deletion.failed = "Impossible de supprimer la présence.";
    // From the log as stored: removed only when exactly one entry carries that code (always so for a log
    // held as records).
    deletion.writes = [](const kit::View& view, const json::object& entry, MultiKeyWrite& op) {
        std::string_view code = textField(entry, "code");
        // Only whether there is a result matters here; the shortened array itself is dropped. One
        // entry with the code gives a value and is removed by the register layer, while none or
        // two give nullopt and nothing is asked of `op`.
        if (personnel::withoutPresence(*view.state.registers.everyElement(LOG), code))
            op.records(LOG).remove(code);
    };
    return deletion;
}

kit::ListScreen presencesScreen()
{
    kit::ListScreen screen;
    screen.module = std::string(LOG_MODULE);
    screen.within = std::string(MODULE);
    screen.key = LOG;
    screen.idField = "code";
    screen.rows = [](AppState& state) { return storedObjects(state.registers, LOG); };
    screen.resetFiltersOnSwitch = true;
    screen.formPlacement = kit::FormPlacement::AboveList;
    screen.confirmation = kit::Confirmation::InRow;
    screen.messages = kit::Messages::StatusLine;
    // The index is fetched once per view and the employee column then reads it for each row. The
    // pointer type must stay the one that column names in `ctx`, `const NameIndex*`.
    screen.context = [](kit::View& view) { return kit::makeContext(&namesByMatricule(view.state.registers)); };
    screen.resultsHeader = [](const kit::View&, std::size_t) { return sectionTitle("Historique des présences"); };
    screen.columns = {
        kit::textColumn("Date", "date", false, true),
        {"Employé",
         [](const json::object& entry, const kit::View& view) {
             // The name is looked up at display time, so a renamed employee appears under the new
             // name in old entries too. A number missing from the register gives "Employé non
             // retrouvé", and the number itself stays readable in the next column.
             const NameIndex& names = *view.ctx<const NameIndex*>();
             auto found = names.find(textOf(entry, "matricule"));
             return Html(found == names.end() ? std::string("Employé non retrouvé") : found->second);
         }},
        kit::textColumn("Matricule", "matricule", false, true),
        kit::textColumn("Statut", "statut", false, true),
        kit::textColumn("Observation", "observation", false, true),
    };
    screen.actions = {{"Supprimer", "supprimer/confirmer", "get", "danger", {}, {}}};
    screen.actionsLabel = "Action";
    screen.emptyRegister = [](const kit::View&) {
        return el("p", {{"class", "empty"}}, "Aucune présence enregistrée.");
    };
    screen.form = presenceForm();
    screen.deletion = presenceDeletion();
    return screen;
}

} // namespace

void registerPersonnelScreens(Router& router)
{
    // The description is shared because the footer runs after this function has returned: the
    // lambda's own copy of the pointer keeps it alive. Being const, it cannot be altered between
    // the log's own routes and the footer.
    auto log = std::make_shared<const kit::ListScreen>(presencesScreen());
    kit::registerListScreen(router, *log);
    kit::ListScreen employees = employeesScreen();
    // The log is drawn from the state of the current view, so each drawing of the staff screen
    // shows the log as it then stands.
    employees.footer = [log](const kit::View& view) { return kit::drawList(view.state, *log); };
    kit::registerListScreen(router, std::move(employees));
    // Answers the lookup box of the attendance form, which is given the same URL constant. It
    // returns only the matches for `q`, taken from the cached choices.
    router.get(std::string(EMPLOYEE_MATCHES_URL), [](AppState& state, const Request& request) {
        Response response;
        response.body =
            ui::lookupMatches(recordMatches(employeeChoices(state.registers), request.param("q"))).release();
        return response;
    });
}

} // namespace ornaki
