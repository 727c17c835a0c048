// The herds' screen ("troupeaux") as a list-kit description — cards over every herd, the status filter
// and search, the list with live head counts, the herd form and its deletion guard — and its own dialogs:
// a herd's composition and the assignment of animals to it.
#include "herds_screens.hpp"

#include "animals.hpp"

#include "core/references.hpp"
#include "lookups.hpp"

#include <memory>
#include <set>

namespace ornaki::herds {

namespace {

// With 450 candidates the boxes arrive as 200, 200 and 50, so opening the dialog does not draw the
// whole list.
constexpr std::size_t ASSIGN_PAGE_SIZE = 200; // check boxes sent at once in the assignment dialog
// htmx finds the button to replace by this id, so the first drawing and the later out-of-band
// answers must share it.
constexpr std::string_view ASSIGN_BUTTON_ID = "troupeaux-affecter-bouton";

// What the rows of one drawing need besides the herds.
struct HerdContext
{
    // Borrowed pointers to indexes and counts held by the registers. The columns, cards and search
    // texts dereference them without a null check, so `screen.context` has to fill all three
    // before anything is drawn.
    const RecordsById* farms = nullptr;
    const RecordsById* pastures = nullptr;
    const HeadCounts* counts = nullptr;
};

// Counts every herd in one pass and keeps the table under its own key, with the animals' register
// named as its source. A row then costs one lookup instead of a scan of the animals.
const HeadCounts& headCounts(Registers& registers)
{
    return registers.derived<HeadCounts>("troupeaux:effectifs", {StorageKey::animaux},
                                         [&] { return herdHeadCounts(*registers.rows(StorageKey::animaux)); });
}

// The `nom` of the record of that id, "" when there is none.
std::string nameIn(const RecordsById& index, std::string_view id)
{
    const json::object* record = recordById(index, id);
    return record ? textOf(*record, "nom") : std::string();
}

// `nameIn` gives an empty text both when the id names no record and when the record's name is
// empty, so the two cases show the same dash in a cell.
std::string orDash(std::string text)
{
    return text.empty() ? "—" : text;
}

// The pictogram beside a herd; herds of pigs and rabbits keep the cattle one.
std::string_view herdIcon(std::string_view espece)
{
    return espece == "Porcin" || espece == "Lapin" ? "🐄" : speciesIcon(espece);
}

// ---- Form ------------------------------------------------------------------------------------------------

// Herders suggested in the form: the names of the staff register's elements, read as stored (staff records
// carry codes of their own and need no `id`), each once.
const std::vector<std::string>& herderSuggestions(Registers& registers)
{
    return registers.derived<std::vector<std::string>>("troupeaux:bergers", {StorageKey::personnel}, [&] {
        std::vector<std::string> names;
        // The set only tells whether a name was already met; the vector keeps the stored order.
        // Names stored as A, B, A give A, B.
        std::set<std::string, std::less<>> seen;
        for (const json::object* employee : registers.raw(StorageKey::personnel).objects) {
            std::string_view nom = textField(*employee, "nom");
            // The empty test comes first, so an empty name never enters the set. `insert` returns
            // false in `second` for a name already there. The comparison is exact: two spellings
            // that differ by case both stay.
            if (!nom.empty() && seen.insert(std::string(nom)).second)
                names.emplace_back(nom);
        }
        return names;
    });
}

// The names must be those of FORM_FIELDS, because the save checks and the record builders read the
// draft by them. The pasture has no field here, so editing a herd leaves it where the grazing
// rotation put it.
kit::Fields herdFields(const kit::View& view)
{
    using kit::FieldKind;
    Registers& registers = view.state.registers;
    kit::Fields fields;
    fields.push_back(
        {.name = "nom", .label = "Nom", .required = true, .placeholder = "Ex. Vaches laitières de saison sèche"});
    fields.push_back({.name = "type", .label = "Type", .kind = FieldKind::Choice, .choices = ui::optionsOf(TYPES)});
    fields.push_back({.name = "espece",
                      .label = "Espèce",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(SPECIES),
                      .fallback = std::string(DEFAULT_SPECIES)});
    // `farmLookup` completes this field with its kind, its search address and the function that
    // turns a stored id into a label; only the texts are chosen here.
    fields.push_back(farmLookup(registers, {.name = "elevageId",
                                            .label = "Élevage",
                                            .required = true,
                                            .missing = "Nom et élevage sont obligatoires.",
                                            .placeholder = "Rechercher un élevage (code, nom)",
                                            .unknown = "Élevage inconnu."}));
    // "Mixte" stands seventh in OBJECTIVES, so the default has to be named; taking the first
    // choice would give "Lait".
    fields.push_back({.name = "objectif",
                      .label = "Objectif de production",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(OBJECTIVES),
                      .fallback = std::string(DEFAULT_OBJECTIVE)});
    fields.push_back({.name = "responsable",
                      .label = "Berger / responsable",
                      .placeholder = "Facultatif",
                      .suggestions = herderSuggestions(registers)});
    fields.push_back({.name = "dateConstitution", .label = "Date de constitution", .kind = FieldKind::Date});
    fields.push_back(
        {.name = "statut", .label = "Statut", .kind = FieldKind::Choice, .choices = ui::optionsOf(STATUSES)});
    fields.push_back({.name = "observations", .label = "Observations", .wide = true, .placeholder = "Facultatif"});
    return fields;
}

// Drives both the notice and the submit button, so the form says why whenever saving is disabled.
bool noFarm(const kit::View& view)
{
    return view.state.registers.rows(StorageKey::elevages)->empty();
}

// Ties the form to the pure rules: blank or stored values fill it, `refusal` checks the draft,
// `save` writes it. The callbacks capture nothing and take the registers and the clock from the
// view at each call, so the description holds no state.
kit::FormScreen herdForm()
{
    kit::FormScreen form;
    form.dialogName = "troupeau";
    form.kicker = "TROUPEAUX & LOTS";
    form.titleNew = "Nouveau troupeau";
    form.titleEdit = "Modifier le troupeau";
    form.fields = herdFields;
    form.blank = [](const kit::View& view) {
        return blankHerdValues(*view.state.registers.rows(StorageKey::elevages), todayIso(view.state.clock));
    };
    form.valuesOf = [](const json::object& herd, const kit::View&) { return herdValues(herd); };
    form.notice = [](const kit::View& view, bool) {
        return noFarm(view) ? ui::messageLine("Créez d’abord un élevage dans le module Élevages.", "info") : Html();
    };
    form.submitEnabled = [](const kit::View& view) { return !noFarm(view); };
    form.notFound = "Troupeau introuvable : modification refusée.";
    form.refusal = [](const kit::View& view, const json::object& draft, const json::object* stored) {
        Registers& registers = view.state.registers;
        // The rules work on records and cannot reach the registers, so the farm is looked up here
        // and handed over as a flag.
        bool farmExists =
            recordById(recordsById(registers, StorageKey::elevages), textField(draft, "elevageId")) != nullptr;
        return herdSaveRefusal(draft, farmExists, stored, *registers.rows(StorageKey::animaux));
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object* stored,
                   MultiKeyWrite& op) -> kit::Saved {
        RecordEdit& edit = op.records(StorageKey::troupeaux);
        // The clock is read once, so the instants written in one record agree.
        std::string now = nowIsoUtc(view.state.clock);
        // An edit passes the stored herd along so that fields the form does not show survive. A
        // new herd gets a fresh id and goes to the front of the register.
        if (stored) {
            edit.put(editedHerdRecord(*stored, draft, now));
            return {"Troupeau modifié."};
        }
        // The code follows the largest number listed, not the number of herds: with TRP-0007 and
        // trp-0012 the new herd gets TRP-0013, and the gap between them stays unused.
        const json::array& herds = *listedHerds(view.state.registers).rows;
        edit.prepend(newHerdRecord(draft, newUuid(), nextHerdCode(herds), now));
        return {"Troupeau enregistré."};
    };
    return form;
}

kit::Deletion herdDeletion()
{
    kit::Deletion deletion;
    deletion.dialogName = "troupeau-suppression";
    deletion.title = [](const json::object& herd) { return "Supprimer " + textOf(herd, "code") + " ?"; };
    deletion.sentence = [](const json::object& herd) {
        return Html("Le troupeau " + textOf(herd, "nom") + " sera supprimé de cet ordinateur.");
    };
    deletion.confirmLabel = "Supprimer";
    // Animals of any status count, sold and dead ones included: a herd with a history is dissolved instead.
    deletion.refusal = [](const kit::View& view, const json::object& herd) -> std::string {
        namespace K = StorageKey;
        auto links = countLinks(view.state.registers, K::troupeaux, textField(herd, "id"));
        // An empty refusal lets the deletion go ahead, so only a herd that no record refers to
        // gets past this point.
        if (totalLinks(links) == 0)
            return {};
        // Four counts of the same type follow each other, so a swap would compile and only show in
        // the message. The order is animals, rotations, care, rations: three animals and one care
        // record give 3, 0, 1, 0.
        return herdDeletionRefusal(linksFrom(links, K::animaux), linksFrom(links, K::rotations),
                                   linksFrom(links, K::sante), linksFrom(links, K::distributions));
    };
    deletion.done = "Troupeau supprimé.";
    return deletion;
}

// ---- List ------------------------------------------------------------------------------------------------

Html herdCell(const json::object& herd)
{
    std::string espece = textOf(herd, "espece");
    // The pictogram is hidden from screen readers because the species is written out in the small
    // line.
    return el("span", {{"aria-hidden", "true"}}, herdIcon(espece)) + Html(" ") + el("strong", {}, textOf(herd, "nom")) +
           el("small", {}, textOf(herd, "type") + " · " + espece);
}

Html headsCell(const HeadCount& count)
{
    // Males are not counted but deduced: 12 present with 7 females shows "7 F · 5 M", and an
    // animal not counted as female falls under M. The subtraction is unsigned, so `femelles` must
    // never exceed `presents`.
    return el("strong", {}, std::to_string(count.presents)) + Html(" tête(s)") +
           el("small", {},
              std::to_string(count.femelles) + " F · " + std::to_string(count.presents - count.femelles) + " M");
}

std::vector<kit::Column> herdColumns()
{
    using Record = const json::object&;
    using View = const kit::View&;
    // Cells read the herd itself or look an id up in the HerdContext, so drawing a row scans no
    // register.
    return {
        kit::textColumn("Code", "code", true),
        {"Troupeau / lot", [](Record herd, View) { return herdCell(herd); }},
        {"Élevage",
         [](Record herd, View view) {
             return Html(orDash(nameIn(*view.ctx<HerdContext>().farms, textField(herd, "elevageId"))));
         }},
        {"Effectif",
         [](Record herd, View view) {
             // A herd without present animals has no entry in the table; `headCountOf` then gives
             // zeros and the cell still shows "0 tête(s)".
             return headsCell(headCountOf(*view.ctx<HerdContext>().counts, textField(herd, "id")));
         }},
        {"Pâturage actuel",
         [](Record herd, View view) {
             return Html(orDash(nameIn(*view.ctx<HerdContext>().pastures, textField(herd, "paturageId"))));
         }},
        kit::textColumn("Objectif", "objectif"),
        kit::textColumn("Berger / responsable", "responsable", false, true),
        {"Statut",
         [](Record herd, View) {
             std::string statut = textOf(herd, "statut");
             // Only the exact text "Actif" gets the "ok" colour; another value is drawn neutral
             // under its own text.
             return ui::pill(statut, statut == "Actif" ? "ok" : "neutral");
         }},
    };
}

// Decides whether the list offers the assignment. The match is exact, so a herd with another
// status, or none, is treated like a dissolved one.
bool active(const json::object& herd)
{
    return textField(herd, "statut") == "Actif";
}

std::vector<kit::RowAction> herdActions()
{
    return {{"Composition", "composition", "get", "ghost", {}, {}},
            {"Affecter", "affecter", "get", "ghost", {}, active}, // a dissolved herd receives no animals
            {"Étiquettes", "etiquettes", "get", "ghost", {}, {}}, // the tag sheets of its present animals
            {"Modifier", "formulaire", "get", "ghost", {}, {}},
            {"Supprimer", "supprimer/confirmer", "get", "danger", {}, {}}};
}

Html cardsOf(const kit::View& view)
{
    // Counts cover all listed herds, whatever the filter shows. With 12 present animals in a
    // listed herd, 3 without a herd and 2 whose id names no herd, the cards show 12 assigned and 5
    // unassigned.
    HerdCards cards = herdCards(*listedHerds(view.state.registers).rows, *view.ctx<HerdContext>().counts);
    return ui::cardRow(
        ui::card("Troupeaux & lots", std::to_string(cards.herds), std::to_string(cards.actifs) + " actif(s)") +
        ui::card("Effectif", formatNumberFr(static_cast<double>(cards.assigned), 0), "animaux présents affectés") +
        ui::card("Charge", formatNumberFr(cards.ubt, 1) + " UBT", "unités bétail tropical") +
        ui::card("Non affectés", std::to_string(cards.unassigned), "animaux sans troupeau"));
}

// Serves both an empty register and a search without result, which is why the sentence offers both
// adding a herd and changing the filters.
Html emptyHerds(const kit::View&)
{
    return ui::emptyStateWithIcon("🐄", "Aucun troupeau",
                                  "Ajoutez votre premier troupeau ou lot, ou modifiez les filtres de recherche.",
                                  ui::actionButton("+ Nouveau troupeau", "get", "/troupeaux/formulaire"));
}

// ---- Assignment ------------------------------------------------------------------------------------------

std::string assignmentPageUrl(const json::object& herd, std::size_t from)
{
    // `depuis` is the position of the first candidate not yet sent, not a page number: 200 after a
    // full first page. The id is encoded so that a reserved character cannot break the query.
    return "/troupeaux/affecter/suite?id=" + urlEncode(textField(herd, "id")) + "&depuis=" + std::to_string(from);
}

} // namespace

// The list, the cards, the numbering of new codes and the assignment labels all go through this
// one list, so they agree on which herds exist.
const ListedHerds& listedHerds(Registers& registers)
{
    return registers.derived<ListedHerds>("troupeaux:listes", {StorageKey::troupeaux}, [&] {
        Rows stored = registers.rows(StorageKey::troupeaux);
        // `keptHerds` only leaves herds out and never reorders them, so equal sizes below mean
        // that nothing was dropped.
        json::array kept = keptHerds(*stored);
        ListedHerds listed;
        // Usually every herd is kept: the register itself is then listed, without a copy.
        listed.rows = kept.size() == stored->size() ? stored : std::make_shared<const json::array>(std::move(kept));
        // Indexed last, from the array `rows` now shares: the index points into it, and holding
        // both in one value keeps the records alive as long as the index.
        listed.byId = indexById(*listed.rows);
        return listed;
    });
}

// Only describes the screen: the callbacks run later, at each drawing or request. The context
// feeds the columns, the cards and the search texts, while the form and the deletion read the
// registers directly.
kit::ListScreen herdsScreen()
{
    kit::ListScreen screen;
    screen.module = "troupeaux";
    screen.key = StorageKey::troupeaux;
    screen.rows = [](AppState& state) { return listedHerds(state.registers).rows; };
    screen.context = [](kit::View& view) {
        Registers& registers = view.state.registers;
        HerdContext context;
        // Taking addresses works because these functions return references to values the registers
        // hold; a function returning by value could not be used here.
        context.farms = &recordsById(registers, StorageKey::elevages);
        context.pastures = &recordsById(registers, StorageKey::paturages);
        context.counts = &headCounts(registers);
        return kit::makeContext(context);
    };
    screen.kicker = "CHEPTEL";
    screen.title = "Troupeaux & lots";
    screen.sentence = "Constituez vos troupeaux et lots (engraissement, laitières, renouvellement…) et suivez leurs "
                      "effectifs en temps réel.";
    screen.addLabel = "+ Nouveau troupeau";
    screen.cards = cardsOf;
    // The texts name each herd's farm: they follow both registers.
    screen.search = kit::Search{"recherche",
                                "Rechercher par code, nom, espèce, objectif, berger...",
                                {StorageKey::elevages},
                                [](const json::object& herd, const kit::View& view) {
                                    return herdSearchText(
                                        herd, nameIn(*view.ctx<HerdContext>().farms, textField(herd, "elevageId")));
                                }};
    screen.filters = {{"filtreStatut",
                       "Statut",
                       ui::optionsOf(FILTER_STATUSES),
                       "Tous",
                       {},
                       [](const json::object& herd, std::string_view value, const kit::View&) {
                           // "Tous" is tested first, so it also lists herds whose status is
                           // neither of the two known ones.
                           return value == "Tous" || textField(herd, "statut") == value;
                       }}};
    screen.resetFiltersOnSwitch = true;
    screen.columns = herdColumns();
    screen.actions = herdActions();
    screen.emptyRegister = emptyHerds;
    screen.noResult = emptyHerds;
    screen.footer = [](const kit::View&) {
        return el("p", {{"class", "note"}},
                  "Le pâturage actuel est mis à jour par le module Rotation des pâturages. Un troupeau qui possède "
                  "un historique ne se supprime pas : passez-le en « Dissous ».");
    };
    screen.form = herdForm();
    screen.deletion = herdDeletion();
    return screen;
}

// Pass the same `today` that `herdComposition` received; otherwise the ages in the table and the
// count of young animals could disagree.
Html compositionDialog(const json::object& herd, const HerdComposition& composition, std::string_view today)
{
    std::size_t total = composition.animaux.size();
    auto number = [](std::size_t n) { return formatNumberFr(static_cast<double>(n), 0); };
    // Young animals are also counted by sex, so the last three cards do not add up to the first:
    // 10 head with 6 females and 3 young show 10, 6, 4 and 3.
    Html cards = ui::cardRow(ui::card("Effectif", number(total), "présents") +
                             ui::card("Femelles", number(composition.femelles), "reproductrices potentielles") +
                             ui::card("Mâles", number(total - composition.femelles), "géniteurs et jeunes") +
                             ui::card("Jeunes", number(composition.jeunes), "moins d’un an"));
    Html list;
    if (composition.animaux.empty()) {
        list = el("p", {{"class", "dialog-text"}}, "Aucun animal présent dans ce troupeau.");
    } else {
        Html rows;
        for (const json::object* animal : composition.animaux)
            rows += el("tr", {},
                       el("td", {}, el("strong", {}, animalLabel(animal))) +
                           el("td", {}, orDash(textOf(*animal, "race"))) + el("td", {}, textOf(*animal, "sexe")) +
                           el("td", {}, ageLabel(textField(*animal, "dateNaissance"), today)) +
                           el("td", {}, formatDateFr(textField(*animal, "dateEntree"))));
        list = ui::table({"Identifiant", "Race", "Sexe", "Âge", "Entrée"}, rows);
    }
    Html actions = el("div", {{"class", "dialog-actions"}}, ui::cancelButton("Fermer"));
    return ui::dialog("COMPOSITION", textOf(herd, "code") + " · " + textOf(herd, "nom"), cards + list, actions);
}

Html assignButton(std::size_t ticked, bool outOfBand)
{
    Attrs attrs;
    attrs.add("type", "submit").add("id", ASSIGN_BUTTON_ID).add("class", "btn btn-primary");
    // With nothing ticked the button cannot submit, so the form is not sent for an empty choice.
    attrs.flag("disabled", ticked == 0);
    // The dialog draws the button in place. An answer to ticking arrives alone, and this attribute
    // makes htmx put it over the button with the same id, although the request itself swaps
    // nothing.
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("button", attrs, Html("Affecter " + std::to_string(ticked) + " animal(aux)"));
}

// Draws the candidates from `from` on, and a trigger when more remain. `from` is a position in
// `candidates`, so successive pages fit together only if the list is built in the same order each
// time.
Html assignmentPage(Registers& registers, const json::object& herd, const std::vector<const json::object*>& candidates,
                    std::string_view today, std::size_t from)
{
    const RecordsById& herds = listedHerds(registers).byId;
    // Many animals share a birth date: each age is worked out once.
    std::unordered_map<std::string, std::string> ages;
    // With 450 candidates, `from` 400 gives an end of 450: 50 boxes and no trigger. A `from` of
    // 600 also ends at 450 and gives no box.
    std::size_t end = std::min(candidates.size(), from + ASSIGN_PAGE_SIZE);
    Html boxes;
    for (std::size_t i = std::min(from, end); i < end; ++i) {
        const json::object& animal = *candidates[i];
        // Copied into a string to serve as the map's key. Animals without a birth date share the
        // empty key, so their label is worked out once too.
        std::string birth(textField(animal, "dateNaissance"));
        auto age = ages.find(birth);
        if (age == ages.end())
            age = ages.emplace(birth, ageLabel(birth, today)).first;
        // Null for an animal without a herd and for an id that names no listed herd; both read
        // "sans troupeau", in line with the unassigned card.
        const json::object* current = recordById(herds, textField(animal, "troupeauId"));
        std::string label = animalLabel(&animal) + " · " + textOf(animal, "sexe") + " · " + age->second +
                            " · actuellement : " + (current ? textOf(*current, "code") : "sans troupeau");
        // Browsers send only ticked boxes, so the animal's id travels in the field's name. The
        // "a:" prefix keeps these fields apart from `herdId` in the same form.
        boxes += el("label", {{"class", "check"}},
                    voidEl("input", {{"type", "checkbox"}, {"name", "a:" + textOf(animal, "id")}, {"value", "1"}}) +
                        Html(label));
    }
    // When this block scrolls into view it fetches the next page, which replaces it and brings its
    // own block if more remain. With 450 candidates the triggers carry 200, then 400, and the
    // third page ends the chain.
    if (end < candidates.size())
        boxes += el("div",
                    {{"class", "more-rows"},
                     {"hx-get", assignmentPageUrl(herd, end)},
                     {"hx-trigger", "revealed"},
                     {"hx-swap", "outerHTML"}},
                    "Chargement…");
    return boxes;
}

Html assignmentDialog(Registers& registers, const json::object& herd, std::string_view today)
{
    // Held until the dialog is built: `candidates` points into this array.
    Rows animals = registers.rows(StorageKey::animaux);
    auto candidates = assignableAnimals(*animals, herd);
    // The whole number of candidates, shown in the intro even when only the first page of boxes is
    // drawn.
    std::size_t count = candidates.size();
    Html list;
    if (count == 0) {
        list = el("p", {{"class", "dialog-text"}}, "Aucun animal disponible. Créez des fiches dans le module Animaux.");
    } else {
        // Ticking posts the ticked boxes; the answer redraws only the confirmation button. Long lists
        // arrive by pages as they scroll into view; boxes already ticked stay in the form.
        list = el("div",
                  {{"class", "assign-list"},
                   {"hx-post", "/troupeaux/affecter/compte"},
                   {"hx-trigger", "change"},
                   {"hx-include", "closest form"},
                   {"hx-swap", "none"}},
                  assignmentPage(registers, herd, candidates, today, 0));
    }
    Html intro = el("p", {{"class", "dialog-text"}},
                    "Animaux présents de l’espèce " + textOf(herd, "espece") +
                        " hors de ce troupeau : " + std::to_string(count));
    Html actions = el("div", {{"class", "dialog-actions"}}, ui::cancelButton() + assignButton(0, false));
    // The actions sit inside the form so that the submit button belongs to it, hence the empty
    // actions given to the dialog. The hidden `herdId` goes along with both the confirmation and
    // the tick count, which includes the closest form.
    Html body =
        el("form", {{"class", "dialog-form"}, {"hx-post", "/troupeaux/affecter/confirmer"}, {"hx-swap", "none"}},
           ui::hidden("herdId", textOf(herd, "id")) + intro + list + actions);
    return ui::dialog("AFFECTATION", "Affecter des animaux à " + textOf(herd, "code"), body, {});
}

} // namespace ornaki::herds
