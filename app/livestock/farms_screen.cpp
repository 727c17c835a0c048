// The farms' screen ("elevages") as a list-kit description: cards, filters, the table with each farm's
// breeder and present heads, the farm form and its deletion guard.
#include "breeders.hpp"
#include "breeders_rules.hpp"
#include "breeders_screens.hpp"

#include "core/references.hpp"
#include "core/register_codes.hpp"
#include "lookups.hpp"

namespace ornaki::breeders {

namespace {

// What the rows of one drawing need besides the farms.
struct FarmContext
{
    // Points at the index that recordsById returns by reference, so no breeder is copied for a
    // drawing. It is null until the screen's context callback fills it; breederOf dereferences it
    // without a test and so needs a view whose context has been made.
    const RecordsById* breeders = nullptr;
    // Present heads keyed by farm id. The keys are views, valid only as long as the texts they
    // point to, and a farm missing from the map has to be read as zero.
    const std::unordered_map<std::string_view, std::size_t>* heads = nullptr;
};

const json::object* breederOf(const json::object& farm, const kit::View& view)
{
    // Gives null when eleveurId names no breeder in the index. Callers have to allow for that: the
    // table then shows "Non rattaché", and farmSearchText is handed the null pointer.
    return recordById(*view.ctx<FarmContext>().breeders, textField(farm, "eleveurId"));
}

// Takes the view, unlike the breeders' field list, because the choice of a breeder is drawn from
// the current register.
kit::Fields farmFields(const kit::View& view)
{
    using kit::FieldKind;
    kit::Fields fields;
    fields.push_back(
        {.name = "nom", .label = "Nom de l’élevage", .required = true, .placeholder = "Ex. Campement de Dakoro"});
    // The value kept under eleveurId is the breeder's id, not the name on display. The form's
    // refusal looks that id up again, and the deletion guard of the breeders' screen counts farms
    // through it.
    fields.push_back(breederLookup(view.state.registers, {.name = "eleveurId",
                                                          .label = "Éleveur responsable",
                                                          .required = true,
                                                          .missing = "Sélectionnez l’éleveur responsable.",
                                                          .placeholder = "Rechercher un éleveur (code, nom)",
                                                          .unknown = "Éleveur inconnu."}));
    fields.push_back(
        {.name = "type", .label = "Type", .kind = FieldKind::Choice, .choices = ui::optionsOf(FARM_TYPES)});
    fields.push_back({.name = "systeme",
                      .label = "Système d’élevage",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(FARM_SYSTEMS)});
    fields.push_back({.name = "superficie",
                      .label = "Surface pastorale (ha)",
                      .kind = FieldKind::Number,
                      .required = true,
                      .inputType = "0.01",
                      .min = "0"});
    fields.push_back({.name = "orientation",
                      .label = "Orientation principale",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(FARM_ORIENTATIONS),
                      .fallback = std::string(DEFAULT_ORIENTATION)});
    fields.push_back({.name = "region", .label = "Région"});
    fields.push_back({.name = "departement", .label = "Département"});
    fields.push_back({.name = "commune", .label = "Commune"});
    fields.push_back({.name = "village", .label = "Village / campement"});
    fields.push_back(
        {.name = "statut", .label = "Statut", .kind = FieldKind::Choice, .choices = ui::optionsOf(STATUSES)});
    return fields;
}

bool noBreeder(const kit::View& view)
{
    // The form's notice, its submit button and the empty state of the list all rest on this one
    // test, so they cannot disagree about whether a farm can be created yet.
    return view.state.registers.rows(StorageKey::eleveurs)->empty();
}

kit::FormScreen farmForm()
{
    kit::FormScreen form;
    form.dialogName = "elevage";
    form.kicker = "MODULE ÉLEVAGES";
    form.titleNew = "Nouvel élevage";
    form.titleEdit = "Modifier l’élevage";
    form.submitNew = "Créer l’élevage";
    form.fields = farmFields;
    form.blank = [](const kit::View& view) {
        return newFarmValues(view.state.structure, *view.state.registers.rows(StorageKey::eleveurs));
    };
    // The flag is ignored, so the notice depends on the register alone. It explains why the button
    // is disabled, as submitEnabled uses the same test.
    form.notice = [](const kit::View& view, bool) {
        return noBreeder(view) ? ui::messageLine("Créez au moins un éleveur avant d’enregistrer un élevage.") : Html();
    };
    form.submitEnabled = [](const kit::View& view) { return !noBreeder(view); };
    form.refusal = [](const kit::View& view, const json::object& draft, const json::object*) {
        // Looked up again at this point because the breeder may have been deleted after the form
        // was opened. farmRefusal gets only the draft and this answer, and so needs no access to
        // the registers.
        bool exists = recordById(recordsById(view.state.registers, StorageKey::eleveurs),
                                 textField(draft, "eleveurId")) != nullptr;
        return farmRefusal(draft, exists);
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object* stored,
                   MultiKeyWrite& op) -> kit::Saved {
        RecordEdit& edit = op.records(StorageKey::elevages);
        // Same split as for breeders: a stored record is edited in place, otherwise a new one is
        // built and put first.
        if (stored) {
            edit.put(editedRecord(*stored, draft));
            return {"Élevage modifié"};
        }
        // Farm codes form their own series, "ELG", computed over the farms' register at the moment
        // of saving.
        edit.prepend(newRecord(newUuid(), nextCodeAllDigits(view.state.registers, StorageKey::elevages, "ELG"), draft,
                               nowIsoUtc(view.state.clock)));
        return {"Élevage enregistré"};
    };
    return form;
}

kit::Deletion farmDeletion()
{
    kit::Deletion deletion;
    deletion.dialogName = "elevage-suppression";
    deletion.title = [](const json::object&) { return std::string("Supprimer cet élevage ?"); };
    deletion.sentence = [](const json::object& farm) {
        // Says that the breeder stays because the link runs one way: the farm holds eleveurId, so
        // removing the farm leaves the breeder's record untouched.
        return Html("L’élevage ") + el("strong", {}, textOf(farm, "nom")) +
               Html(" sera supprimé de cet ordinateur. L’éleveur rattaché restera conservé.");
    };
    // Animals of any status count, sold and dead ones included; productions naming the farm do not.
    deletion.refusal = [](const kit::View& view, const json::object& farm) -> std::string {
        FarmLinks links = countFarmLinks(view.state.registers, textField(farm, "id"));
        // The three counts are added only to see whether anything is linked; the refusal then
        // reports them one by one. With 0 animals, 1 herd and 2 pastures the sum is 3, so the
        // deletion is refused and the text receives 0, 1 and 2.
        if (links.animaux + links.troupeaux + links.paturages == 0)
            return {};
        return farmDeletionRefusal(links.animaux, links.troupeaux, links.paturages);
    };
    deletion.done = "Élevage supprimé";
    return deletion;
}

Html farmCell(const json::object& farm)
{
    // Views into the farm's own record, used before the function returns, so neither text is
    // copied.
    std::string_view village = textField(farm, "village");
    std::string_view commune = textField(farm, "commune");
    // The first text that is not empty wins: the village, else the commune, else the fixed
    // invitation to fill in the place. A farm with no village but the commune "Dakoro" shows
    // "Dakoro".
    std::string_view under = !village.empty() ? village : !commune.empty() ? commune : "Localisation à préciser";
    return el("span", {{"aria-hidden", "true"}}, "🏡 ") + el("strong", {}, textOf(farm, "nom")) + el("small", {}, under);
}

std::vector<kit::Column> farmColumns()
{
    using Record = const json::object&;
    using View = const kit::View&;
    // Most cells need only the farm. The breeder and herd-size cells also read FarmContext through
    // the view, so these columns can be drawn only on a screen that sets up that context.
    return {
        kit::textColumn("Code", "code"),
        {"Élevage", [](Record farm, View) { return farmCell(farm); }},
        {"Éleveur",
         [](Record farm, View view) {
             // The pointer is tested before the names are read, as a farm whose eleveurId matches
             // nobody still gets a row.
             const json::object* breeder = breederOf(farm, view);
             return Html(breeder ? textOf(*breeder, "prenom") + " " + textOf(*breeder, "nom") : "Non rattaché");
         }},
        {"Type / système",
         [](Record farm, View) { return Html(textOf(farm, "type")) + el("small", {}, textOf(farm, "systeme")); }},
        {"Localisation",
         [](Record farm, View) {
             return Html(placeText({textField(farm, "village"), textField(farm, "commune"),
                                    textField(farm, "departement"), textField(farm, "region")}));
         }},
        // As stored: absent reads 0, a text that is not a number shows "NaN" (only the card counts it as 0).
        {"Surface",
         [](Record farm, View) {
             // if_contains gives a null pointer for an absent key; a default json::value, which is
             // JSON null, then stands in so that the formatter receives a value in either case.
             const json::value* surface = farm.if_contains("superficie");
             return Html(formatNumberFr(surface ? *surface : json::value()) + " ha");
         }},
        kit::textColumn("Orientation", "orientation"),
        {"Cheptel",
         [](Record farm, View view) {
             const auto& heads = *view.ctx<FarmContext>().heads;
             // Uses find because the map is const and shared by all rows. A farm with no entry has
             // no present animal and reads "0 tête(s)".
             auto it = heads.find(textField(farm, "id"));
             return Html(std::to_string(it == heads.end() ? 0 : it->second) + " tête(s)");
         }},
        {"Statut", [](Record farm, View) { return statusPill(textField(farm, "statut")); }},
    };
}

Html emptyFarms(const kit::View& view)
{
    // A farm needs a breeder, so with an empty breeders' register the button leads to that module
    // instead of to a form that could not be submitted. Its hx-swap of "none" keeps htmx from
    // putting the response inside the button.
    if (noBreeder(view))
        return ui::emptyStateWithIcon("🏡", "Aucun élevage enregistré", "Créez d’abord un éleveur, puis son élevage.",
                                      el("button",
                                         {{"type", "button"},
                                          {"class", "btn btn-primary"},
                                          {"hx-get", "/module?id=eleveurs"},
                                          {"hx-swap", "none"}},
                                         "Ouvrir Éleveurs"));
    return ui::emptyStateWithIcon("🏡", "Aucun élevage enregistré",
                                  "Ajoutez le premier élevage et rattachez-le à un éleveur.",
                                  ui::actionButton("Ajouter un élevage", "get", "/elevages/formulaire"));
}

} // namespace

kit::ListScreen farmsScreen()
{
    kit::ListScreen screen;
    screen.module = "elevages";
    screen.key = StorageKey::elevages;
    screen.headerActions = [](const kit::View&) { return importButtons("elevages"); };
    screen.kicker = "REGISTRE MÉTIER";
    screen.title = "Élevages";
    screen.sentence = "Rattachez les fermes, campements et unités d’élevage aux éleveurs et suivez leur "
                      "implantation, leur surface et leur cheptel.";
    screen.addLabel = "+ Ajouter un élevage";
    // Gathers what the rows share once per drawing, so that no row has to scan the breeders or the
    // animals for itself. Cells and search texts reach it through view.ctx.
    screen.context = [](kit::View& view) {
        Registers& registers = view.state.registers;
        FarmContext context;
        context.breeders = &recordsById(registers, StorageKey::eleveurs);
        // Kept by the registers under this name, with animaux declared as the register it is
        // computed from. The function must read no other register than those listed, or the kept
        // counts could fall behind the data. The address taken is that of the kept map, not of a
        // copy.
        context.heads = &registers.derived<std::unordered_map<std::string_view, std::size_t>>(
            "elevages:tetes", {StorageKey::animaux},
            [&] { return presentHeadsByFarm(*registers.rows(StorageKey::animaux)); });
        // Moves two pointers only; the index and the map they point at stay where they are and
        // must outlive the drawing.
        return kit::makeContext(std::move(context));
    };
    screen.cards = [](const kit::View& view) {
        // Counts every farm in the register, so the figures do not follow the search or the status
        // filter.
        FarmCards counts = farmCards(*view.state.registers.rows(StorageKey::elevages));
        return ui::cardRow(
            ui::card("Total", std::to_string(counts.total), "élevages enregistrés") +
            ui::card("Actifs", std::to_string(counts.actifs), "unités en activité") +
            ui::card("Surface totale", formatNumberFr(counts.surface) + " ha", "surface pastorale déclarée") +
            ui::card("Rattachés", std::to_string(counts.rattaches), "à un éleveur"));
    };
    // The texts name each farm's breeder: they follow both registers.
    screen.search = kit::Search{
        "recherche",
        "Rechercher par nom, code, éleveur, commune…",
        {StorageKey::eleveurs},
        [](const json::object& farm, const kit::View& view) { return farmSearchText(farm, breederOf(farm, view)); }};
    screen.filters = {statusFilter()};
    screen.columns = farmColumns();
    screen.actions = editAndDelete();
    // Passed as a function and not as ready-made content, because which of the two messages
    // applies depends on the breeders present when the screen is drawn.
    screen.emptyRegister = emptyFarms;
    screen.noResult = [](const kit::View&) {
        return ui::emptyStateWithIcon("🏡", "Aucun résultat", "Modifiez les critères de recherche.");
    };
    screen.form = farmForm();
    screen.deletion = farmDeletion();
    return screen;
}

} // namespace ornaki::breeders
