// The pastures' screen ("paturages") as a list-kit description: cards over every pasture, the search, the
// register with each pasture's load against its capacity and its availability today, the pasture form
// with its checks, the deletion guard, and the screen's own message line.
#include "land.hpp"
#include "land_context.hpp"

#include "core/helpers.hpp"
#include "core/list_kit.hpp"
#include "core/references.hpp"
#include "livestock/lookups.hpp"

#include <cmath>
#include <limits>
#include <memory>

namespace ornaki {

namespace {

using namespace land;

// What the columns, the search and the form's check look up while a view is handled. The pointers
// own nothing: they refer to results held outside this struct, which must stay alive and in place
// as long as the context is read. They are null until the screen's context callback fills them,
// and the helpers below dereference them without a test.
struct PastureContext
{
    const RecordsById* farms = nullptr;
    const HerdLoads* loads = nullptr;
    const PastureOccupations* occupations = nullptr;
    std::string today;
};

const PastureContext& context(const kit::View& view)
{
    // Valid only for a view whose context was made by pasturesScreen, since the type asked for
    // here has to be the one stored there.
    return view.ctx<PastureContext>();
}

std::string farmName(const PastureContext& ctx, const json::object& pasture)
{
    // No farm chosen and a farm no longer found both end as an empty name. Callers decide what
    // that means: the column shows a dash, the search text simply gains nothing.
    const json::object* farm = recordById(*ctx.farms, textField(pasture, "elevageId"));
    return farm ? textOf(*farm, "nom") : std::string();
}

// ---- Form ------------------------------------------------------------------------------------------------

kit::Fields pastureFields(const kit::View& view)
{
    using kit::FieldKind;
    // Fallback of the three number fields. NaN fails the finite checks of pastureRefusal, so an
    // entry that falls back to it is refused; a fallback of 0 would pass for the capacity and the
    // rest period and be saved as if it had been typed.
    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    // The names given below are the keys of blankPasture and of the saved record. A field renamed
    // or added here has to be matched there and in pastureRefusal, which reads the draft by the
    // same keys.
    kit::Fields fields;
    fields.push_back({.name = "nom", .label = "Nom", .required = true, .placeholder = "Ex. Bas-fond de Tagriss"});
    fields.push_back(
        {.name = "type", .label = "Type", .kind = FieldKind::Choice, .choices = ui::optionsOf(PASTURE_TYPES)});
    // The farm stays optional: an empty choice stands for common land, and pastureRefusal lets it
    // through.
    fields.push_back(farmLookup(view.state.registers, {.name = "elevageId",
                                                       .label = "Élevage",
                                                       .placeholder = "Non rattaché (commun)",
                                                       .unknown = "Élevage inconnu."}));
    // The small minimum stands in for "above 0", which an inclusive bound cannot express;
    // pastureRefusal applies the strict comparison itself.
    fields.push_back({.name = "superficie",
                      .label = "Superficie (ha)",
                      .kind = FieldKind::Number,
                      .required = true,
                      .inputType = "any",
                      .numberFallback = NOT_A_NUMBER,
                      .min = "0.0001"});
    fields.push_back({.name = "capaciteUBT",
                      .label = "Capacité de charge (UBT)",
                      .kind = FieldKind::Number,
                      .inputType = "any",
                      .numberFallback = NOT_A_NUMBER,
                      .min = "0"});
    fields.push_back({.name = "reposMinJours",
                      .label = "Repos minimal entre deux passages (jours)",
                      .kind = FieldKind::Number,
                      .inputType = "1",
                      .numberFallback = NOT_A_NUMBER,
                      .min = "0"});
    fields.push_back({.name = "pointEau",
                      .label = "Point d’eau sur place",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(WATER_CHOICES)});
    fields.push_back(
        {.name = "statut", .label = "Statut", .kind = FieldKind::Choice, .choices = ui::optionsOf(PASTURE_STATUSES)});
    fields.push_back({.name = "region", .label = "Région"});
    fields.push_back({.name = "commune", .label = "Commune"});
    fields.push_back({.name = "village", .label = "Village / campement"});
    // The coordinates are not declared as numbers and have no numeric fallback, so they can remain
    // blank. Their ranges, and the rule that they come as a pair, are left to pastureRefusal.
    fields.push_back({.name = "latitude", .label = "Latitude GPS", .inputMode = "decimal"});
    fields.push_back({.name = "longitude", .label = "Longitude GPS", .inputMode = "decimal"});
    fields.push_back({.name = "observations",
                      .label = "Observations",
                      .kind = FieldKind::TextArea,
                      .wide = true,
                      .placeholder = "Végétation dominante, accès, clôture…"});
    return fields;
}

// Connects the dialog to the pasture rules. The callbacks only gather what the rules need from the
// view: pastureRefusal decides, pastureRecord builds, and the save callback chooses between
// replacing a record and adding one.
kit::FormScreen pastureForm()
{
    kit::FormScreen form;
    form.dialogName = "paturage";
    form.kicker = "MODULE PÂTURAGES";
    form.titleNew = "Nouveau pâturage";
    form.titleEdit = "Modifier le pâturage";
    form.submitEdit = "Enregistrer";
    form.fields = pastureFields;
    form.blank = [](const kit::View&) { return blankPasture(); };
    form.notFound = "Pâturage introuvable : modification refusée.";
    form.saveFailed = std::string(SAVE_FAILED);
    form.refusal = [](const kit::View& view, const json::object& draft, const json::object* stored) {
        // False for a pasture without a farm as well as for an unknown one; pastureRefusal tells
        // them apart by looking at the draft's farm id.
        bool farmKnown = recordById(*context(view).farms, textField(draft, "elevageId")) != nullptr;
        return pastureRefusal(draft, farmKnown, stored, *view.state.registers.rows(StorageKey::rotations));
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object* stored,
                   MultiKeyWrite& op) -> kit::Saved {
        // Read once, so that a new record gets the same instant as its creation and its update
        // date.
        std::string now = nowIsoUtc(view.state.clock);
        // The edit goes through `op` instead of straight to the register, so this callback only
        // prepares the change.
        RecordEdit& edit = op.records(StorageKey::paturages);
        if (stored) {
            // Id and code are passed empty because pastureRecord ignores them when it has a stored
            // record, which already holds both.
            edit.put(pastureRecord(draft, stored, {}, {}, now));
        } else {
            // The code is worked out from the register before the new row is added to it.
            std::string code = nextCode(*view.state.registers.everyElement(StorageKey::paturages), "PAT");
            edit.prepend(pastureRecord(draft, nullptr, newUuid(), code, now));
        }
        return {"Enregistrement effectué."};
    };
    return form;
}

// Herds naming the pasture as theirs and occupations on it, as stored now.
std::string linksRefusal(const kit::View& view, const json::object& pasture)
{
    namespace K = StorageKey;
    // Links are counted across the registers for this pasture's id, and only those from herds and
    // rotations are picked out for the message.
    auto links = countLinks(view.state.registers, K::paturages, textField(pasture, "id"));
    std::size_t herds = linksFrom(links, K::troupeaux), rotations = linksFrom(links, K::rotations);
    // One link of either kind is enough to refuse: one herd and no rotation gives "1 troupeau(x)
    // et 0 rotation(s)". An empty text lets the deletion go on.
    return herds + rotations == 0 ? std::string() : pastureDeletionRefusal(herds, rotations);
}

kit::Deletion pastureDeletion()
{
    kit::Deletion deletion;
    deletion.dialogName = "paturage-suppression";
    deletion.kicker = "MODULE PÂTURAGES";
    // The same check serves before the confirmation and at the deletion itself, because a herd or
    // a rotation may be linked to the pasture while the dialog is open.
    deletion.refusalBeforeConfirm = linksRefusal;
    deletion.refusal = linksRefusal;
    deletion.title = [](const json::object&) { return std::string("Confirmer la suppression"); };
    deletion.sentence = [](const json::object& pasture) {
        return Html("Supprimer définitivement le pâturage " + textOf(pasture, "code") + " ?");
    };
    deletion.done = "Pâturage supprimé.";
    deletion.failed = std::string(SAVE_FAILED);
    return deletion;
}

// ---- List ------------------------------------------------------------------------------------------------

Html pastureCell(const json::object& pasture)
{
    std::string type = textOf(pasture, "type");
    // Only the "Oui" of the water field adds the mention. A pasture of type "Point d'eau" without
    // it shows its type alone, although the water card counts it.
    std::string below = type + (textField(pasture, "pointEau") == "Oui" ? " · point d’eau" : "");
    // The icon is hidden from screen readers since the type is written out in the small text.
    return el("span", {{"aria-hidden", "true"}}, pastureIcon(type)) + Html(" ") +
           el("strong", {}, textOf(pasture, "nom")) + el("small", {}, below);
}

std::vector<kit::Column> pastureColumns()
{
    using Record = const json::object&;
    using View = const kit::View&;
    return {
        kit::textColumn("Code", "code", true),
        {"Pâturage", [](Record pasture, View) { return pastureCell(pasture); }},
        {"Élevage",
         [](Record pasture, View view) {
             // farmName gives an empty text when there is no farm to name, and the dash keeps the
             // cell from looking like a loading fault.
             std::string name = farmName(context(view), pasture);
             return Html(name.empty() ? "—" : name);
         }},
        {"Surface",
         [](Record pasture, View) { return Html(formatNumberFr(jsNumberField(pasture, "superficie")) + " ha"); }},
        {"Charge / capacité",
         [](Record pasture, View view) {
             const PastureContext& ctx = context(view);
             // No entering herd is passed to pastureLoad, so the cell shows the load of the stays
             // open now, each herd counted once.
             return loadCapacityCell(pastureLoad(pasture, *ctx.occupations, *ctx.loads), pasture, false);
         }},
        {"Localisation", [](Record pasture, View) { return Html(locationText(pasture)); }},
        {"GPS",
         [](Record pasture, View) {
             std::string latitude = textOf(pasture, "latitude"), longitude = textOf(pasture, "longitude");
             // A lone coordinate locates nothing, so the pair is shown only when both parts are
             // present.
             return Html(!latitude.empty() && !longitude.empty() ? latitude + ", " + longitude : "—");
         }},
        {"Occupation",
         [](Record pasture, View view) {
             const PastureContext& ctx = context(view);
             // The day comes from the context rather than from the clock, so the rows of one view
             // are judged against the same date.
             return availabilityCell(landAvailability(view.state.registers, pasture, ctx.today));
         }},
    };
}

Html cardsOf(const kit::View& view)
{
    // The figures do not cover the same pastures: an inactive one adds to the count, the surface
    // and the water points but not to the capacity.
    PastureCards cards = pastureCards(*kit::listedRows(view.state, *view.screen));
    return ui::cardRow(ui::card("Pâturages & enclos", std::to_string(cards.count), "enregistrés") +
                       ui::card("Surface totale", formatNumberFr(cards.surface) + " ha", "déclarée") +
                       ui::card("Capacité", formatNumberFr(cards.capacity) + " UBT", "sur les pâturages actifs") +
                       ui::card("Points d’eau", std::to_string(cards.water), "abreuvement disponible"));
}

// Shared by the empty register and the search without a match, which differ only in their title.
Html emptyState(std::string_view title)
{
    return ui::emptyStateWithIcon("🌿", title, "Créez un pâturage ou un enclos pour commencer.");
}

kit::ListScreen pasturesScreen()
{
    kit::ListScreen screen;
    screen.module = "paturages";
    screen.key = StorageKey::paturages;
    // A row needs a text as its name to be kept. An empty text still counts as one; a missing
    // name, null or a number does not.
    screen.retained = [](const json::object& pasture) {
        const json::value* nom = pasture.if_contains("nom");
        return nom && nom->is_string();
    };
    // Prepares the lookups before columns, search text and form check use them. A new callback
    // that calls `context` relies on this having run for its view.
    screen.context = [](kit::View& view) {
        Registers& registers = view.state.registers;
        PastureContext ctx;
        ctx.farms = &recordsById(registers, StorageKey::elevages);
        ctx.loads = &landHerdLoads(registers);
        ctx.occupations = &landOccupations(registers);
        ctx.today = todayIso(view.state.clock);
        return kit::makeContext(ctx);
    };
    screen.kicker = "GESTION PASTORALE";
    screen.title = "Pâturages & enclos";
    screen.sentence = "Registre des pâturages, enclos, parcs de nuit et points d’eau : surfaces, capacité de charge, "
                      "localisation GPS.";
    screen.headerActions = [](const kit::View&) {
        return ui::actionButton("+ Nouveau pâturage", "get", "/paturages/ouvrir");
    };
    screen.cards = cardsOf;
    kit::Search search;
    search.placeholder = "Rechercher un pâturage, enclos, commune, élevage…";
    // The searched text contains the farm's name, which lives in another register: renaming a farm
    // changes what a pasture matches although the pasture's own row has not moved.
    search.dependsOn = {StorageKey::elevages};
    // Spaces typed at the ends of the search are kept as part of it. pastureSearchText puts a
    // space after each of the pasture's own fields, so such a search can still match there.
    search.trimNeedle = false;
    search.text = [](const json::object& pasture, const kit::View& view) {
        return pastureSearchText(pasture, farmName(context(view), pasture));
    };
    screen.search = search;
    screen.columns = pastureColumns();
    // "Modifier" and the header's button lead to the same route; the id in the request separates
    // an edit from a blank form.
    screen.actions = {{"Modifier", "ouvrir", "get", "ghost", {}, {}},
                      {"Supprimer", "supprimer/confirmer", "get", "danger", {}, {}}};
    screen.emptyRegister = [](const kit::View&) { return emptyState("Aucun pâturage enregistré"); };
    screen.noResult = [](const kit::View&) { return emptyState("Aucun résultat"); };
    // The coefficients are written out in the sentence and not read from LIVESTOCK_UNITS, so a
    // change there has to be repeated here. By these figures 10 cattle and 20 sheep weigh 8 + 3 =
    // 11 UBT.
    screen.footer = [](const kit::View&) {
        return el("p", {{"class", "note"}},
                  "Charge en UBT (Unité Bétail Tropical) calculée sur les animaux présents des troupeaux en pâture. "
                  "Coefficients indicatifs : bovin 0,8 · ovin/caprin 0,15 · camelin 1 · équin 1 · asin 0,5.");
    };
    screen.form = pastureForm();
    screen.deletion = pastureDeletion();
    screen.messages = kit::Messages::StatusLine;
    return screen;
}

} // namespace

void registerPastureScreens(Router& router)
{
    // Shared ownership lets the screen outlive this function: the route's handler below holds a
    // copy of the pointer and uses the screen on each request.
    auto screen = std::make_shared<const kit::ListScreen>(pasturesScreen());
    kit::registerListScreen(router, *screen);
    // Opening the form, blank or on a pasture, clears the screen's message line first.
    router.get("/paturages/ouvrir", [screen](AppState& state, const Request& request) {
        Reply reply(state);
        kit::message(reply, *screen, {}, true);
        Response cleared = reply.done();
        Response opened = kit::openForm(state, *screen, request.param("id"));
        // The reply that clears the message goes in front of the form's own, so one answer updates
        // both. Everything else in the response comes from `opened`.
        opened.body = cleared.body + opened.body;
        return opened;
    });
}

} // namespace ornaki
