// The grazing rotation's screen ("rotation"): the cards, the overdue exits, the pastures in rotation (in
// stored order; only the entry form's choice puts the available ones first) with their herds and load, the entry form,
// the exit dialog and the history of occupations with the deletion of a wrong one. Every write puts the occupations and
// the herds they move in one operation.
#include "land.hpp"
#include "land_context.hpp"

#include "core/helpers.hpp"
#include "core/list_kit.hpp"

#include <algorithm>
#include <charconv>
#include <memory>

namespace ornaki {

namespace {

using namespace land;
using Screen = std::shared_ptr<const kit::ListScreen>;

// Shared by the entry form, the exit and the deletion, so a failed write reads the same in the
// three places.
constexpr std::string_view SAVE_FAILED_SHORT = "Erreur : impossible de sauvegarder.";
// The id passed to the history table in historyPanel, on the page where further batches of rows
// are later loaded.
constexpr std::string_view HISTORY_BODY = "rotation-historique";

// What the cells, cards and overdue line read while one page is drawn, so the indexes are looked
// up once and not per cell. The members point at data owned elsewhere and start out null; the
// screen's context function sets them before use. They must not be kept across a write to the
// registers.
struct RotationContext
{
    const RecordsById* herds = nullptr;
    const RecordsById* pastures = nullptr;
    const HerdLoads* loads = nullptr;
    const PastureOccupations* occupations = nullptr;
    std::string today;
};

// The type asked for here must match what rotationScreen's context function stores through
// makeContext; changing one without the other breaks each column and card.
const RotationContext& context(const kit::View& view)
{
    return view.ctx<RotationContext>();
}

// A missing record and a record with an empty name both end as the placeholder, so an occupation
// whose herd was deleted still draws a line with "—" instead of failing.
std::string nameOr(const RecordsById& index, std::string_view id, std::string_view missing = "—")
{
    const json::object* record = recordById(index, id);
    std::string name = record ? textOf(*record, "nom") : std::string();
    return name.empty() ? std::string(missing) : name;
}

// The returned function holds the registers by reference and the day as a view, not a copy. The
// caller must keep both alive for as long as the function is used, which entryMatches does with
// its local date string; passing a temporary string would leave the view dangling.
std::function<bool(const json::object&)> isAvailable(Registers& registers, std::string_view day)
{
    return [&registers, day](const json::object& pasture) {
        return landAvailability(registers, pasture, day).libelle == "Disponible";
    };
}

// The pastures in rotation, in stored order; kept until the pastures change.
Rows pastureRows(AppState& state)
{
    Registers& registers = state.registers;
    // The result is stored under this name and tied to the pastures register alone, which suffices
    // because inRotation looks at nothing but the pasture itself. A filter that also read
    // occupations would need that key in the list, or it would go stale after an entry or exit.
    return registers.derived<Rows>("rotation:en-rotation", {StorageKey::paturages}, [&] {
        auto rows = std::make_shared<json::array>();
        for (const auto& row : *registers.rows(StorageKey::paturages))
            if (row.is_object() && inRotation(row.get_object()))
                rows->push_back(row);
        return Rows(std::move(rows));
    });
}

// The open occupations of a pasture, in register order.
std::vector<const json::object*> openOn(const RotationContext& ctx, const json::object& pasture)
{
    // The pointers lead into the copies held by the occupations index, not into the register, so
    // they last as long as that index stays unchanged. A pasture that has never been occupied has
    // no entry in the map and gives an empty list.
    std::vector<const json::object*> open;
    if (auto it = ctx.occupations->byPasture.find(textOf(pasture, "id")); it != ctx.occupations->byPasture.end())
        for (const auto& row : it->second)
            if (isOpen(row.as_object()))
                open.push_back(&row.as_object());
    return open;
}

// Ready for display: herd and pasture are names already resolved through nameOr, while the planned
// date stays in its stored form until overdueLine formats it.
struct OverdueExit
{
    std::string herd, pasture, planned;
};

// Goes through the open stays in register order and turns ids into names. It covers all open
// stays, including those on a pasture that has since left the rotation and so has no row in the
// table.
std::vector<OverdueExit> overdueExits(const kit::View& view)
{
    const RotationContext& ctx = context(view);
    std::vector<OverdueExit> overdue;
    for (const auto& stay : ctx.occupations->openStays)
        if (!stay.planned.empty() && stay.planned < ctx.today)
            overdue.push_back({nameOr(*ctx.herds, stay.herd), nameOr(*ctx.pastures, stay.pasture), stay.planned});
    return overdue;
}

// ---- Cards and table -------------------------------------------------------------------------------------

Html cardsOf(const kit::View& view)
{
    const RotationContext& ctx = context(view);
    Rows pastures = kit::listedRows(view.state, *view.screen);
    // Tallies of the three labels the cards show. A pasture with a label other than these would be
    // in the total but in none of the three.
    struct Counts
    {
        std::size_t occupied = 0, resting = 0, available = 0;
    };
    // The day is part of the name because availability changes with time even when no record does:
    // a pasture can finish its rest overnight. With a fixed name, yesterday's counts would remain
    // until someone edited a pasture or an occupation.
    const Counts& counts = view.state.registers.derived<Counts>(
        "rotation:cartes:" + ctx.today, {StorageKey::paturages, StorageKey::rotations}, [&] {
            Counts found;
            for (const auto& row : *pastures) {
                const std::string& label = landAvailability(view.state.registers, row.as_object(), ctx.today).libelle;
                // Each comparison adds 1 or 0. The labels are matched by their exact French text,
                // accents included, so rewording one where availability is computed would silently
                // bring its count to zero.
                found.occupied += label == "Occupé";
                found.resting += label == "En repos";
                found.available += label == "Disponible";
            }
            return found;
        });
    // Counts directly from the stays, without building the names overdueExits needs. The condition
    // must remain the same as there, or the card's number would disagree with the line listing the
    // overdue exits.
    std::size_t overdue =
        std::count_if(ctx.occupations->openStays.begin(), ctx.occupations->openStays.end(),
                      [&](const auto& stay) { return !stay.planned.empty() && stay.planned < ctx.today; });
    return ui::cardRow(
        ui::card("Pâturages en rotation", std::to_string(pastures->size()), "actifs (hors bâtiments)") +
        ui::card("Occupés", std::to_string(counts.occupied),
                 std::to_string(ctx.occupations->open) + " troupeau(x) en pâture") +
        ui::card("En repos", std::to_string(counts.resting), std::to_string(counts.available) + " disponible(s)") +
        ui::card("Sorties dépassées", std::to_string(overdue), "date de sortie prévue passée"));
}

// The overdue exits the line names before the rest is folded away (a cooperative may have hundreds).
constexpr std::size_t SHOWN_OVERDUE = 5;

// Up to six overdue exits are written out in one paragraph; from seven on, the first five stay
// visible and the rest go into a fold. With 7, the fold says "… et 2 autres". Both forms carry the
// same id and the same closing words.
Html overdueLine(const kit::View& view)
{
    auto overdue = overdueExits(view);
    if (overdue.empty())
        return {};
    // Joins the entries from the first position up to, but not including, the second. The
    // separator goes in front of all entries but the first, so none is left hanging at the end.
    auto listed = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i < to; ++i)
            text += (i > from ? " · " : "") + overdue[i].herd + " sur " + overdue[i].pasture + " (prévue le " +
                    formatDateFr(overdue[i].planned) + ")";
        return text;
    };
    const std::string lead = "⚠️ Sortie prévue dépassée : ";
    const std::string tail = ". Risque de surpâturage.";
    // Folding away a single one would hide nothing worth a click.
    if (overdue.size() <= SHOWN_OVERDUE + 1)
        return el("p", {{"class", "warn-line"}, {"id", "rotation-depassees"}}, lead + listed(0, overdue.size()) + tail);
    // At least 2 here, since shorter lists have already returned; the plural "autres" depends on
    // that.
    std::size_t others = overdue.size() - SHOWN_OVERDUE;
    Html rest = el("details", {{"class", "warn-more"}},
                   el("summary", {}, "… et " + std::to_string(others) + " autres") +
                       Html(" · " + listed(SHOWN_OVERDUE, overdue.size())));
    // A div and not a paragraph as above: HTML does not allow a details element inside a p, and a
    // browser would close the paragraph before it.
    return el("div", {{"class", "warn-line"}, {"id", "rotation-depassees"}},
              Html(lead + listed(0, SHOWN_OVERDUE) + " ") + rest + Html(tail));
}

// One line per open occupation of the pasture, or "—".
Html perOccupation(const kit::View& view, const json::object& pasture,
                   const std::function<Html(const json::object& rotation)>& line)
{
    // The columns that use this helper all walk the same list in the same order, so the second
    // line of the herd, entry date and planned exit cells describes the same occupation. Sorting
    // or filtering in one column would break that reading.
    auto open = openOn(context(view), pasture);
    if (open.empty())
        return Html("—");
    Html lines;
    for (const json::object* rotation : open)
        lines += el("div", {}, line(*rotation));
    return lines;
}

// Entry is offered even on an occupied pasture, since several herds may share it; the refusal
// checks decide when the form is sent. The request carries the pasture's id so that openEntry can
// select it in advance.
Html actionsCell(const kit::View& view, const json::object& pasture)
{
    const RotationContext& ctx = context(view);
    Html buttons = el("button",
                      {{"type", "button"},
                       {"class", "btn btn-small btn-ghost"},
                       {"hx-get", "/rotation/entree?paturage=" + urlEncode(textField(pasture, "id"))},
                       {"hx-swap", "none"}},
                      "Faire entrer");
    // One exit button per open occupation, labelled with the herd's code, so that on a shared
    // pasture the user can tell which herd leaves. The request names the occupation and not the
    // herd. If the herd record is gone the button remains, marked "—", and the occupation can
    // still be closed.
    for (const json::object* rotation : openOn(ctx, pasture)) {
        const json::object* herd = recordById(*ctx.herds, textField(*rotation, "troupeauId"));
        buttons += el("button",
                      {{"type", "button"},
                       {"class", "btn btn-small btn-ghost"},
                       {"hx-get", "/rotation/sortie?id=" + urlEncode(textField(*rotation, "id"))},
                       {"hx-swap", "none"}},
                      "Sortie " + (herd ? textOf(*herd, "code") : std::string("—")));
    }
    return buttons;
}

// The cell functions capture nothing and take what they need from the view they are given. This
// matters because the columns are built once, at registration, while the date and the indexes
// differ from one page to the next.
std::vector<kit::Column> rotationColumns()
{
    using Record = const json::object&;
    using View = const kit::View&;
    return {
        {"Pâturage",
         [](Record pasture, View) {
             return el("strong", {}, textOf(pasture, "code")) + Html(" · " + textOf(pasture, "nom")) +
                    el("small", {},
                       textOf(pasture, "type") + " · " + formatNumberFr(jsNumberField(pasture, "superficie")) +
                           " ha · repos min. " + textOf(pasture, "reposMinJours") + " j");
         }},
        {"État",
         [](Record pasture, View view) {
             const RotationContext& ctx = context(view);
             return availabilityCell(landAvailability(view.state.registers, pasture, ctx.today));
         }},
        {"Troupeau(x) présent(s)",
         [](Record pasture, View view) {
             return perOccupation(view, pasture, [&](const json::object& rotation) {
                 const RotationContext& ctx = context(view);
                 std::string herdId(textField(rotation, "troupeauId"));
                 // The load is asked for a list holding this one herd, so each line shows its own
                 // share; the total for the pasture appears in the load and capacity column.
                 return Html(nameOr(*ctx.herds, herdId) + " (" + loadText(loadOf(*ctx.loads, {herdId})) + " UBT)");
             });
         }},
        {"Depuis",
         [](Record pasture, View view) {
             return perOccupation(view, pasture, [&](const json::object& rotation) {
                 std::string entry = textOf(rotation, "dateEntree");
                 // Entry on 2025-03-01 seen on 2025-03-11 gives "10 j". An entry date that cannot
                 // be read gives 0 days rather than an error.
                 return Html(formatDateFr(entry) + " (" + std::to_string(daysFrom(entry, context(view).today)) + " j)");
             });
         }},
        {"Sortie prévue",
         [](Record pasture, View view) {
             return perOccupation(view, pasture, [&](const json::object& rotation) {
                 std::string planned = textOf(rotation, "dateSortiePrevue");
                 if (planned.empty())
                     return Html("—");
                 Attrs attrs;
                 // Same strict text comparison as the overdue line, so a date turns to the warning
                 // style on the day after it, together with the card and the line.
                 if (planned < context(view).today)
                     attrs.add("class", "overgrazed");
                 return el("span", attrs, Html(formatDateFr(planned)));
             });
         }},
        {"Charge / capacité",
         [](Record pasture, View view) {
             const RotationContext& ctx = context(view);
             // No entering herd is passed, so the load covers the herds already there; the entry
             // form uses the same function with the herd about to arrive.
             return loadCapacityCell(pastureLoad(pasture, *ctx.occupations, *ctx.loads), pasture, true);
         }},
        {"Actions", [](Record pasture, View view) { return actionsCell(view, pasture); }},
    };
}

// ---- History ---------------------------------------------------------------------------------------------

// Positions of the occupations, latest entry first (equal dates keep register order).
const std::vector<std::size_t>& historyOrder(Registers& registers)
{
    // Sorts positions rather than records, which avoids copying the register. The positions are
    // valid for the rotations register as it was when sorted, hence the dependency on that key:
    // any change to it makes them wrong.
    return registers.derived<std::vector<std::size_t>>("rotation:historique", {StorageKey::rotations}, [&] {
        Rows rows = registers.rows(StorageKey::rotations);
        std::vector<std::size_t> order(rows->size());
        // Views into the records, read once so that the sort does not look the field up at each
        // comparison. They stay valid because rows holds the array until the sort is over.
        std::vector<std::string_view> entries(rows->size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
            entries[i] = textField((*rows)[i].as_object(), "dateEntree");
        }
        // Entry dates 2025-03-01, 2025-04-10 and 2025-03-01 give the order 1, 0, 2. Stability
        // matters for the tie: saveEntry puts new occupations at the front of the register, so of
        // two entries dated the same day, the one recorded last is shown first. Empty dates sink
        // to the end.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return entries[a] > entries[b]; });
        return order;
    });
}

// Draws one batch of rows, starting at a position in the sorted history. It serves both the first
// batch inside the page and the later ones requested while scrolling, so the two cannot differ in
// layout.
Html historyRows(AppState& state, std::size_t from)
{
    Registers& registers = state.registers;
    Rows rows = registers.rows(StorageKey::rotations);
    const auto& order = historyOrder(registers);
    const RecordsById& herds = recordsById(registers, StorageKey::troupeaux);
    const RecordsById& pastures = recordsById(registers, StorageKey::paturages);
    std::string today = todayIso(state.clock);
    std::size_t end = std::min(order.size(), from + ui::PAGE_SIZE);
    Html out;
    // The lower of the two bounds is taken as the start, so an offset beyond the register draws no
    // row instead of reading past the end.
    for (std::size_t i = std::min(from, end); i < end; ++i) {
        const json::object& rotation = (*rows)[order[i]].as_object();
        std::string entry = textOf(rotation, "dateEntree"), exit = textOf(rotation, "dateSortie");
        std::string notes = textOf(rotation, "observations");
        Html exitCell = exit.empty() ? ui::pill("En cours", "ok") : Html(formatDateFr(exit));
        Html remove = el("button",
                         {{"type", "button"},
                          {"class", "btn btn-small btn-danger"},
                          {"hx-get", "/rotation/occupation/confirmer?id=" + urlEncode(textField(rotation, "id"))},
                          {"hx-swap", "none"}},
                         "Supprimer");
        out += el("tr", {},
                  el("td", {}, el("strong", {}, textOf(rotation, "code"))) +
                      el("td", {}, nameOr(pastures, textField(rotation, "paturageId"))) +
                      el("td", {}, nameOr(herds, textField(rotation, "troupeauId"))) +
                      el("td", {}, formatDateFr(entry)) + el("td", {}, exitCell) +
                      el("td", {}, std::to_string(daysFrom(entry, exit.empty() ? today : exit)) + " j") +
                      el("td", {}, notes.empty() ? std::string("—") : notes) + el("td", {}, remove));
    }
    // The trigger carries the position after the last row drawn. With a page of 50 and 120
    // occupations, the batches would start at 0, 50 and 100, and the third would end without a
    // trigger, which stops the loading.
    if (end < order.size())
        out += ui::moreRowsTrigger("/rotation/historique?depuis=" + std::to_string(end), 8);
    return out;
}

// The title counts all occupations, not just the batch drawn below it. An empty register gets a
// sentence in place of a table with headings and no rows.
Html historyPanel(const kit::View& view)
{
    std::size_t count = view.state.registers.rows(StorageKey::rotations)->size();
    Html body =
        count == 0 ? el("p", {{"class", "empty"}}, "Aucune occupation enregistrée.")
                   : ui::table({"Code", "Pâturage", "Troupeau", "Entrée", "Sortie", "Durée", "Observations", "Actions"},
                               historyRows(view.state, 0), HISTORY_BODY);
    body += el("p", {{"class", "note"}},
               "Un troupeau ne pâture qu’un seul endroit à la fois : une nouvelle entrée clôt automatiquement son "
               "occupation précédente (transfert). Le pâturage libéré entre en repos pour la durée minimale définie "
               "dans sa fiche.");
    return el("section", {{"class", "panel"}, {"id", "rotation-historique-panneau"}},
              el("h3", {}, "Historique des occupations (" + std::to_string(count) + ")") + body);
}

// ---- Entry form ------------------------------------------------------------------------------------------

const json::object* activeHerd(Registers& registers, std::string_view id)
{
    // An unknown id and a herd that is not active give the same null, so the form, the refusal and
    // the save treat both as no herd chosen. The pointer leads into the register's data and should
    // not be used after a write.
    const json::object* herd = registers.recordById(StorageKey::troupeaux, id);
    return herd && textField(*herd, "statut") == "Actif" ? herd : nullptr;
}

const json::object* rotationPasture(Registers& registers, std::string_view id)
{
    // Checks the id again at the time of the request: a pasture deactivated while the form was
    // open is treated as not chosen, although its id is still in the submitted values.
    const json::object* pasture = registers.recordById(StorageKey::paturages, id);
    return pasture && inRotation(*pasture) ? pasture : nullptr;
}

// A herd as the entry form names it: its load and, when it grazes, where.
std::string herdEntryLabel(Registers& registers, const json::object& herd)
{
    std::string id = textOf(herd, "id");
    std::string label = textOf(herd, "code") + " · " + textOf(herd, "nom") + " (" +
                        loadText(loadOf(landHerdLoads(registers), {id})) + " UBT)";
    const auto& grazing = landOccupations(registers).pastureOfHerd;
    // Tells the user beforehand that choosing this herd means a transfer, since its open
    // occupation will be closed by the new entry.
    if (auto current = grazing.find(id); current != grazing.end())
        label += " — actuellement sur " + nameOr(recordsById(registers, StorageKey::paturages), current->second);
    return label;
}

// A pasture as the entry form names it: its availability today.
std::string pastureEntryLabel(Registers& registers, const json::object& pasture, const std::string& today)
{
    // Computed for today, whatever entry date is typed in the form.
    const PastureAvailability& availability = landAvailability(registers, pasture, today);
    return textOf(pasture, "code") + " · " + textOf(pasture, "nom") + " — " + availability.libelle + " (" +
           availability.detail + ")";
}

// The first matches of the typed text among the active herds (`/rotation/entree/troupeaux`), or among the
// pastures in rotation, the available ones first (`/rotation/entree/paturages`): a cooperative holds hundreds
// of each, so the entry form offers them as type-to-filter boxes.
std::vector<ui::Option> entryMatches(AppState& state, const Request& request, bool pastures)
{
    // The search runs on the whole label and not just on code and name, so typing "disponible"
    // lists available pastures, and typing a pasture's name among the herds finds those grazing
    // there. Both sides are lowercased the same way. Empty text matches everything and gives the
    // first entries.
    Registers& registers = state.registers;
    std::string needle = lowerFr(request.param("q"));
    std::vector<ui::Option> matches;
    auto offer = [&](const json::object& record, std::string label) {
        // The size is tested first so that, once the list is full, labels are no longer lowercased
        // and searched. The order in which records are offered therefore decides which ones make
        // the list.
        if (matches.size() < ui::LOOKUP_MATCHES && (needle.empty() || lowerFr(label).find(needle) != std::string::npos))
            matches.push_back({textOf(record, "id"), std::move(label)});
    };
    if (pastures) {
        std::string today = todayIso(state.clock);
        for (const json::object* pasture :
             rotationPastures(*registers.rows(StorageKey::paturages), isAvailable(registers, today)))
            offer(*pasture, pastureEntryLabel(registers, *pasture, today));
    } else {
        for (const auto& row : *registers.rows(StorageKey::troupeaux))
            if (textField(row.as_object(), "statut") == "Actif")
                offer(row.as_object(), herdEntryLabel(registers, row.as_object()));
    }
    return matches;
}

// Built again on each call because the latest allowed entry date is today's; a list made once at
// start-up would soon refuse the current day.
kit::Fields entryFields(const kit::View& view)
{
    using kit::FieldKind;
    Registers& registers = view.state.registers;
    std::string today = todayIso(view.state.clock);
    kit::Fields fields;
    fields.push_back({.name = "troupeauId",
                      .label = "Troupeau",
                      .kind = FieldKind::Lookup,
                      .placeholder = "Rechercher un troupeau (code, nom)",
                      .redrawUrl = "/rotation/entree/troupeau",
                      .lookupUrl = "/rotation/entree/troupeaux",
                      .lookupLabel = [&registers](std::string_view id) {
                          const json::object* herd = activeHerd(registers, id);
                          return herd ? herdEntryLabel(registers, *herd) : std::string();
                      }});
    fields.push_back({.name = "paturageId",
                      .label = "Pâturage",
                      .kind = FieldKind::Lookup,
                      .placeholder = "Rechercher un pâturage (code, nom)",
                      .redrawUrl = "/rotation/entree/paturage",
                      .lookupUrl = "/rotation/entree/paturages",
                      .lookupLabel = [&registers, today](std::string_view id) {
                          const json::object* pasture = rotationPasture(registers, id);
                          return pasture ? pastureEntryLabel(registers, *pasture, today) : std::string();
                      }});
    fields.push_back(
        {.name = "dateEntree", .label = "Date d’entrée", .kind = FieldKind::Date, .required = true, .max = today});
    // Neither required nor bounded: an occupation without a planned exit is allowed, and is never
    // counted as overdue.
    fields.push_back({.name = "dateSortiePrevue", .label = "Sortie prévue", .kind = FieldKind::Date});
    fields.push_back({.name = "confirmationRepos",
                      .label = "Je confirme l’entrée malgré un repos insuffisant",
                      .kind = FieldKind::Check});
    fields.push_back({.name = "observations",
                      .label = "Observations",
                      .kind = FieldKind::TextArea,
                      .wide = true,
                      .placeholder = "Ex. état de la végétation, point d’eau, berger présent"});
    return fields;
}

// The controls, the rest confirmation only for a resting pasture, and the overgrazing warning.
Html entryLayout(const kit::View& view, const kit::Fields& fields, const json::object& values, std::string_view)
{
    // Works from the values currently in the form, saved or not, so the confirmation box and the
    // warning follow the choice at each redraw. An empty or unknown pasture gives neither.
    Registers& registers = view.state.registers;
    std::string today = todayIso(view.state.clock);
    const json::object* pasture = rotationPasture(registers, textField(values, "paturageId"));
    bool resting = pasture && landAvailability(registers, *pasture, today).libelle == "En repos";
    Html controls;
    for (const auto& field : fields)
        if (field.name != "confirmationRepos" || resting)
            controls += kit::fieldControl(field, values);
    Html grid = el("div", {{"class", "form-grid"}}, controls);
    std::string herdId(textField(values, "troupeauId"));
    if (pasture && activeHerd(registers, herdId)) {
        // The entering herd's load is added to what already grazes there: with 12 UBT present and
        // 5 arriving, 17 is compared with the capacity. The warning only informs; it does not
        // prevent submission here.
        double load = pastureLoad(*pasture, landOccupations(registers), landHerdLoads(registers), herdId);
        if (std::string warning = entryWarning(*pasture, load); !warning.empty())
            grid += ui::messageLine(warning, "warn");
    }
    return grid;
}

// Proposes the first active herd, in register order, that has no open occupation, so the default
// choice is a plain entry and not a transfer. When all active herds are grazing the id stays empty
// and the user must pick one. The pasture is left empty as well.
json::object blankEntryValues(const kit::View& view)
{
    Registers& registers = view.state.registers;
    const auto& grazing = landOccupations(registers).pastureOfHerd;
    std::string herdId;
    for (const auto& row : *registers.rows(StorageKey::troupeaux)) {
        const json::object& herd = row.as_object();
        if (textField(herd, "statut") == "Actif" && !grazing.contains(textOf(herd, "id"))) {
            herdId = textOf(herd, "id");
            break;
        }
    }
    return blankEntry(herdId, {}, todayIso(view.state.clock));
}

// Gathers from the registers what entryRefusal needs, since that function sees JSON values and no
// registers. All lookups are made again from the submitted ids, so a change made by someone else
// while the form was open is taken into account.
std::string refusalOf(const kit::View& view, const json::object& draft)
{
    Registers& registers = view.state.registers;
    std::string today = todayIso(view.state.clock);
    const json::object* herd = activeHerd(registers, textField(draft, "troupeauId"));
    const json::object* pasture = rotationPasture(registers, textField(draft, "paturageId"));
    // Left at its default when no pasture is found; entryRefusal receives a null pasture in that
    // case and must not rely on the availability.
    PastureAvailability availability;
    if (pasture)
        availability = landAvailability(registers, *pasture, today);
    // Taken from the rotations register rather than from pastureOfHerd, because the checks need
    // the whole occupation and not just the pasture's id.
    const json::object* current =
        herd ? openOccupationOf(*registers.rows(StorageKey::rotations), textField(*herd, "id")) : nullptr;
    return entryRefusal(draft, herd, pasture, availability, current, today);
}

// Queues the changes on the operation it is given and returns the message; it does not commit. The
// herd and pasture are dereferenced without a null test, so it may be called only with a draft
// that names an active herd and a pasture in rotation.
kit::Saved saveEntry(const kit::View& view, const json::object& draft, MultiKeyWrite& op)
{
    Registers& registers = view.state.registers;
    // The herds as stored now: the herd's other fields are kept as they are.
    const json::object& herd = *activeHerd(registers, textField(draft, "troupeauId"));
    const json::object& pasture = *rotationPasture(registers, textField(draft, "paturageId"));
    // Kept in a variable so that the array, and the current occupation pointing into it, stay
    // alive until the records are built.
    Rows rotations = registers.rows(StorageKey::rotations);
    const json::object* current = openOccupationOf(*rotations, textField(herd, "id"));
    // Read before the operation changes anything, so the herd is not yet among those on the new
    // pasture and is added as the entering one. Computed after the write, it would be counted
    // twice.
    double load = pastureLoad(pasture, landOccupations(registers), landHerdLoads(registers), textField(herd, "id"));
    EntryRecords records = entryRecords(draft, herd, pasture, current, newUuid(),
                                        nextCode(registers, StorageKey::rotations, "ROT"), nowIsoUtc(view.state.clock));
    std::string message = entryMessage(herd, pasture, current != nullptr, load);
    RecordEdit& edit = op.records(StorageKey::rotations);
    // Present on a transfer. Closing the old occupation in the same operation as the new one keeps
    // the rule that a herd grazes in one place at a time, even if the write fails.
    if (records.closed)
        edit.put(std::move(*records.closed));
    // Placed at the front, which historyOrder relies on to show the newest of several entries made
    // for the same day first.
    edit.prepend(std::move(records.opened));
    op.records(StorageKey::troupeaux).put(std::move(records.herd));
    return {message};
}

kit::FormScreen entryForm()
{
    kit::FormScreen form;
    form.dialogName = "rotation-entree";
    form.kicker = "ROTATION";
    form.titleNew = "Entrée d’un troupeau";
    form.submitNew = "Enregistrer l’entrée";
    form.fields = entryFields;
    form.blank = blankEntryValues;
    form.layout = entryLayout;
    // The last argument is ignored, here and in save: this form creates occupations and does not
    // edit them. Corrections are made by deleting the wrong occupation and entering it again.
    form.refusal = [](const kit::View& view, const json::object& draft, const json::object*) {
        return refusalOf(view, draft);
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object*, MultiKeyWrite& op) {
        return saveEntry(view, draft, op);
    };
    form.saveFailed = std::string(SAVE_FAILED_SHORT);
    return form;
}

// The list shows pastures, although the module is named for rotation and its form writes
// occupations and herds. This is why the register key is the pastures one and why the history sits
// in the footer instead of being the main table.
kit::ListScreen rotationScreen()
{
    kit::ListScreen screen;
    screen.module = "rotation";
    screen.key = StorageKey::paturages;
    screen.rows = pastureRows;
    screen.context = [](kit::View& view) {
        Registers& registers = view.state.registers;
        RotationContext ctx;
        ctx.herds = &recordsById(registers, StorageKey::troupeaux);
        ctx.pastures = &recordsById(registers, StorageKey::paturages);
        ctx.loads = &landHerdLoads(registers);
        ctx.occupations = &landOccupations(registers);
        ctx.today = todayIso(view.state.clock);
        return kit::makeContext(ctx);
    };
    screen.kicker = "GESTION PASTORALE";
    screen.title = "Rotation des pâturages";
    screen.sentence = "Faites tourner les troupeaux entre pâturages et enclos : occupation, temps de repos de la "
                      "végétation et charge animale.";
    screen.addLabel = "+ Entrée d’un troupeau";
    screen.cards = cardsOf;
    screen.notice = [](const kit::View&) { return Html(); };
    screen.beforeResults = overdueLine;
    screen.columns = rotationColumns();
    // Used for both empty cases, so the same advice to create pastures appears whether the
    // register is empty or no pasture is in rotation.
    auto none = [](const kit::View&) {
        return ui::emptyStateWithIcon("🔄", "Aucun pâturage actif",
                                      "Créez vos pâturages et enclos dans le module Pâturages & enclos.");
    };
    screen.emptyRegister = none;
    screen.noResult = none;
    screen.footer = historyPanel;
    screen.form = entryForm();
    return screen;
}

// ---- Routes of the screen's own ----------------------------------------------------------------------------

// The form redrawn after a change of herd or pasture; a change of pasture unticks the rest confirmation.
Response redrawEntry(AppState& state, const kit::ListScreen& screen, const Request& request, bool pastureChanged)
{
    kit::View view = kit::viewOf(state, screen);
    json::object draft = kit::readForm(screen.form->fields(view), request.form);
    // A consent given for one resting pasture must not carry over to the next one chosen. A change
    // of herd leaves the box as it is, since the pasture concerned is the same.
    if (pastureChanged)
        draft["confirmationRepos"] = false;
    return kit::showForm(state, screen, draft, {});
}

Response openEntry(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    kit::View view = kit::viewOf(state, screen);
    // Starts from the defaults and fills in the pasture when the request names one in rotation. An
    // absent, unknown or inactive id is ignored and the form opens with no pasture, as from the
    // general button.
    json::object values = blankEntryValues(view);
    if (rotationPasture(state.registers, request.param("paturage")))
        values["paturageId"] = request.param("paturage");
    return kit::showForm(state, screen, values, {});
}

// The answer when the record was deleted, or the occupation closed, after the page was drawn, for
// instance in another tab. The list is redrawn too, so the outdated button disappears with the
// dialog.
Response gone(AppState& state, const kit::ListScreen& screen)
{
    Reply reply(state);
    kit::redraw(reply.closeDialog(), screen);
    return kit::message(reply, screen, "Cette fiche n’existe plus.", false).done();
}

Response openExit(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    Registers& registers = state.registers;
    const json::object* rotation = registers.recordById(StorageKey::rotations, request.param("id"));
    // A closed occupation is handled like a missing one: opening the dialog on it would let a
    // second exit date replace the first.
    if (!rotation || !isOpen(*rotation))
        return gone(state, screen);
    std::string herdName = nameOr(recordsById(registers, StorageKey::troupeaux), textField(*rotation, "troupeauId"));
    std::string pastureName = nameOr(recordsById(registers, StorageKey::paturages), textField(*rotation, "paturageId"));
    std::string today = todayIso(state.clock);
    // The date starts at today and the browser allows nothing later. saveExit checks it again,
    // because limits set on the input are not enforced on a request sent without the form.
    Attrs date = ui::inputAttrs("dateSortie", today, "date");
    date.flag("required").add("max", today);
    Html fields =
        ui::hidden("id", textOf(*rotation, "id")) + ui::field("Date de sortie", voidEl("input", date)) +
        el("p", {{"class", "dialog-text"}},
           "Pâturage : " + pastureName + " · entrée le " + formatDateFr(textOf(*rotation, "dateEntree")) + ".");
    ui::FormDialogOptions options;
    options.submitLabel = "Enregistrer la sortie";
    return Reply(state)
        .dialog("rotation-sortie",
                ui::formDialog("ROTATION", "Sortie de " + herdName, "/rotation/sortie/enregistrer", fields, options))
        .done();
}

Response saveExit(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    Registers& registers = state.registers;
    const json::object* rotation = registers.recordById(StorageKey::rotations, request.param("id"));
    // Tested again at saving, since another user may have recorded the exit while the dialog was
    // open.
    if (!rotation || !isOpen(*rotation))
        return gone(state, screen);
    std::string date = request.param("dateSortie");
    Reply reply(state);
    // Returns before the dialog is closed and before an operation exists, so nothing is written
    // and the user can correct the date.
    if (!validExit(date, *rotation, todayIso(state.clock)))
        return kit::message(reply, screen, "Date de sortie invalide.", false).done();
    // Copied, and the message built, before the commit: the record these values come from may be
    // replaced by the write.
    std::string pastureId(textField(*rotation, "paturageId"));
    std::string message = exitMessage(registers.recordById(StorageKey::paturages, pastureId), date);
    MultiKeyWrite op = registers.operation();
    std::string now = nowIsoUtc(state.clock);
    auto herd =
        freedHerd(registers.recordById(StorageKey::troupeaux, textField(*rotation, "troupeauId")), pastureId, now);
    op.records(StorageKey::rotations).put(closedOccupation(*rotation, date));
    // Absent when the herd no longer exists or already names another pasture. The occupation is
    // closed all the same, and a herd that has moved on keeps its present pasture.
    if (herd)
        op.records(StorageKey::troupeaux).put(std::move(*herd));
    // The dialog is closed after this test and not before, so a failed save leaves the entered
    // date in place for another try.
    if (!kit::commit(op))
        return kit::message(reply, screen, SAVE_FAILED_SHORT, false).done();
    kit::redraw(reply.closeDialog(), screen);
    return kit::message(reply, screen, message, true).done();
}

// Accepts open and closed occupations alike, unlike the exit, because an entry made by mistake may
// be noticed after it was closed.
Response confirmRemoval(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    const json::object* rotation = state.registers.recordById(StorageKey::rotations, request.param("id"));
    if (!rotation)
        return gone(state, screen);
    std::string question = "Supprimer l’occupation " + textOf(*rotation, "code") + " (saisie erronée) ?";
    return Reply(state)
        .dialog("rotation-suppression", ui::deletionDialog(question, Html(question), "/rotation/occupation/supprimer",
                                                           textOf(*rotation, "id"), "Supprimer"))
        .done();
}

Response removeOccupation(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    Registers& registers = state.registers;
    const json::object* rotation = registers.recordById(StorageKey::rotations, request.param("id"));
    if (!rotation)
        return gone(state, screen);
    MultiKeyWrite op = registers.operation();
    // A closed occupation must not touch the herd. If it grazed a pasture in March, left, and came
    // back in May, the herd names that pasture because of the May stay; deleting the March one
    // would otherwise clear it while the herd is still there.
    if (isOpen(*rotation))
        if (auto herd = freedHerd(registers.recordById(StorageKey::troupeaux, textField(*rotation, "troupeauId")),
                                  textField(*rotation, "paturageId"), nowIsoUtc(state.clock)))
            op.records(StorageKey::troupeaux).put(std::move(*herd));
    // Removed in the same operation that frees the herd, so a failure cannot leave a herd attached
    // to an occupation that no longer exists.
    op.records(StorageKey::rotations).remove(textOf(*rotation, "id"));
    Reply reply(state);
    if (!kit::commit(op))
        return kit::message(reply, screen, SAVE_FAILED_SHORT, false).done();
    kit::redraw(reply.closeDialog(), screen);
    return kit::message(reply, screen, "Occupation supprimée.", true).done();
}

std::size_t offsetOf(const Request& request)
{
    // The whole text must be a number: "40" gives 40, while an empty text, "abc", "-1", "40x" or a
    // value too large for the type all give 0, which shows the history from its start.
    std::string text = request.param("depuis");
    std::size_t from = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), from);
    return error == std::errc() && end == text.data() + text.size() ? from : 0;
}

} // namespace

void registerRotationScreens(Router& router)
{
    // The screen is built once and shared. The handlers below each hold a copy of the pointer,
    // which keeps it alive after this function returns.
    Screen screen = std::make_shared<const kit::ListScreen>(rotationScreen());
    kit::registerListScreen(router, *screen);
    // Adapts the handlers that also need the screen to the two-argument form the router takes.
    auto with = [screen](Response (*handler)(AppState&, const kit::ListScreen&, const Request&)) {
        return [screen, handler](AppState& state, const Request& request) { return handler(state, *screen, request); };
    };
    router.get("/rotation/entree", with(openEntry));
    router.post("/rotation/entree/troupeau", [screen](AppState& state, const Request& request) {
        return redrawEntry(state, *screen, request, false);
    });
    router.post("/rotation/entree/paturage", [screen](AppState& state, const Request& request) {
        return redrawEntry(state, *screen, request, true);
    });
    // Registers the two lookup addresses with one handler. The flag is captured by value because
    // the loop variable is gone by the time a request arrives.
    for (bool pastures : {false, true})
        router.get(pastures ? "/rotation/entree/paturages" : "/rotation/entree/troupeaux",
                   [pastures](AppState& state, const Request& request) {
                       Response response;
                       response.body = ui::lookupMatches(entryMatches(state, request, pastures)).release();
                       return response;
                   });
    router.get("/rotation/sortie", with(openExit));
    router.post("/rotation/sortie/enregistrer", with(saveExit));
    router.get("/rotation/occupation/confirmer", with(confirmRemoval));
    router.post("/rotation/occupation/supprimer", with(removeOccupation));
    // Returns bare table rows, with no page around them, because they are added to a table already
    // on screen.
    router.get("/rotation/historique", [](AppState& state, const Request& request) {
        Response response;
        response.body = historyRows(state, offsetOf(request)).release();
        return response;
    });
}

} // namespace ornaki
