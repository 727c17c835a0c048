// The reproduction screen ("reproduction") as a list-kit description — cards and the expected-births panel
// over every event, the ongoing/closed filter, the list in its own order, the mating form with its live
// expected-date line and the deletion guard — and the birth dialog, which is the screen's own.
#include "reproduction_screens.hpp"

#include "core/lookup.hpp"
#include "core/record_tally.hpp"
#include "core/ui.hpp"
#include "livestock/animals.hpp"

#include <algorithm>
#include <memory>

namespace ornaki::reproduction {

namespace {

// The id ties the form's line to its later replacements: htmx finds the target of an out-of-band
// swap by id, so both drawings must carry this same one.
constexpr std::string_view EXPECTED_LINE_ID = "reproduction-prevue";

// ---- Display order: ongoing events first, soonest expected birth first, then the closed ones, latest mating
// first; equal ones keep the register's order. Positions in the register, kept by the register layer and moved
// one record at a time when one event is saved, so a save does not sort the register again.

using Positions = std::vector<std::size_t>;

// Compares two register positions by the events they point to. The array is captured by reference,
// so the comparator must not outlive `rows`. Since two different positions never compare equal,
// the order is total and has one possible result.
auto listedFirst(const json::array& rows)
{
    return [&rows](std::size_t a, std::size_t b) {
        const json::object& ea = rows[a].as_object();
        const json::object& eb = rows[b].as_object();
        if (listedBefore(ea, eb))
            return true;
        // The second call tells "listed after" from "equal". Without it, an event that belongs
        // later would still win at 160 whenever its register position is lower.
        if (listedBefore(eb, ea))
            return false;
        return a < b;
    };
}

// Returns register positions in display order, not the events themselves. With row 0 closed, row 1
// ongoing and expected 2024-09-10, and row 2 ongoing and expected 2024-08-02, the result is 2, 1,
// 0. It must sort exactly as `listedFirst` does, because `displayOrder` builds with this function
// and then follows changes with that comparator.
Positions sortedPositions(const json::array& rows)
{
    // The sort keys read once per event, not once per comparison.
    struct Key
    {
        bool ongoing;
        // A view into the event's own text, valid because the keys live no longer than this call
        // and `rows` is not changed meanwhile.
        std::string_view date;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows) {
        const json::object& event = row.as_object();
        bool ongoing = isOngoing(event);
        // The date that matters depends on the state: the expected birth for an ongoing event, the
        // mating date for a closed one. The two kinds are never compared by date, since the sort
        // separates them first.
        keys.push_back({ongoing, textField(event, ongoing ? "dateMiseBasPrevue" : "dateSaillie")});
    }
    Positions positions(rows.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = i;
    // std::sort does not keep equal elements in place, so the last comparison, by position, is
    // what preserves the register's order among ties.
    std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        const Key& ka = keys[a];
        const Key& kb = keys[b];
        if (ka.ongoing != kb.ongoing)
            return ka.ongoing;
        // The direction flips with the state. Among ongoing events 2024-08-02 comes before
        // 2024-09-10; among closed ones 2024-09-10 comes first. ISO dates compare correctly as
        // plain text.
        if (ka.date != kb.date)
            return ka.ongoing ? ka.date < kb.date : ka.date > kb.date;
        return a < b;
    });
    return positions;
}

const Positions& displayOrder(Registers& registers)
{
    // The first function sorts the whole register, the second adjusts positions already kept. The
    // result is a reference to what the register layer holds, so callers read it in place and must
    // not keep it across a save.
    return registers.derived<Positions>(
        "reproduction:ordre", {StorageKey::reproduction},
        [&] { return sortedPositions(*registers.rows(StorageKey::reproduction)); },
        [](Positions& positions, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // The comparator is built on the rows handed to this call, because the positions being
            // adjusted must be judged against the register as it stands after the change.
            return followSortedPositions(positions, changes, rows, listedFirst(rows));
        });
}

// The figures over every event but the due-soon ones, followed record by record; today's year is in the name.
const ReproductionFigures& tallies(Registers& registers, std::string_view year)
{
    // The births of the year depend on the date as well as on the register. With the year in the
    // name, the first drawing of a new year asks for another entry instead of reusing last year's
    // counts, even if no event has changed.
    return registers.derived<ReproductionFigures>(
        "reproduction:chiffres:" + std::string(year), {StorageKey::reproduction},
        [&] {
            ReproductionFigures figures;
            for (const auto& row : *registers.rows(StorageKey::reproduction))
                tallyEvent(figures, row.as_object(), year, +1);
            return figures;
        },
        [year](ReproductionFigures& figures, std::string_view, const Registers::Changes& changes,
               const json::array& rows) {
            // The step is passed straight on to `tallyEvent`, where +1 counts a record in and -1
            // counts it out. Any figure added there must therefore be reversible by the opposite
            // step.
            return tallyChanges(changes, rows, [&](const json::value& row, int step) {
                tallyEvent(figures, row.as_object(), year, step);
            });
        });
}

// Every figure of the cards: the tallies, and the due-soon events read from the head of the list's order,
// where the ongoing ones stand soonest first.
ReproductionFigures figuresOf(Registers& registers, std::string_view today)
{
    // This is a copy on purpose: the due-soon events and the overdue count change with the day, so
    // they are added here and the kept tallies stay free of them.
    ReproductionFigures figures = tallies(registers, today.substr(0, 4));
    Rows rows = registers.rows(StorageKey::reproduction);
    // The last day is included. With today at 2024-06-10 the horizon is 2024-07-10: a birth
    // expected that day passes the test below, one expected on 2024-07-11 ends the loop.
    std::string horizon = addDays(today, DUE_SOON_DAYS);
    for (std::size_t position : displayOrder(registers)) {
        const json::object& event = rows->at(position).as_object();
        // Ongoing events lead the display order, so the first closed one means that no due-soon
        // event can follow.
        if (!isOngoing(event))
            break;
        // Stopping is right because the expected dates rise from here on. Overdue events come
        // earlier and pass, as does an ongoing event with an empty date, which sorts first;
        // `addDueSoon` then decides on it.
        if (textField(event, "dateMiseBasPrevue") > horizon)
            break;
        // The answer is not needed, as an event turned down here says nothing about the next ones.
        // The figures receive pointers to the register's records, not copies, so they serve one
        // drawing and are not to be kept after a save.
        addDueSoon(figures, event, today, horizon);
    }
    return figures;
}

// What the cells of one drawing need.
struct EventContext
{
    // Points to the index held by the register layer; the context does not own it.
    // `screen.context` sets it before any cell is drawn, which is why the cells dereference it
    // without a check.
    const RecordsById* animals = nullptr;
    std::string today;
    ReproductionFigures figures;
};

const EventContext& contextOf(const kit::View& view)
{
    // The type named here must be the one `screen.context` wraps with `makeContext`; the two
    // change together.
    return view.ctx<EventContext>();
}

Html twoLines(const Html& first, std::string_view second)
{
    return first + el("small", {}, second);
}

// ---- Cards and panel -------------------------------------------------------------------------------------------

Html dueSoonPanel(const EventContext& context)
{
    if (context.figures.dueSoon.empty())
        return {};
    Html items;
    for (const json::object* event : context.figures.dueSoon) {
        const json::object* female = recordById(*context.animals, textField(*event, "femelleId"));
        // Negative once the date has passed: with today at 2024-06-10, a birth expected on
        // 2024-06-07 gives -3 and a neutral "dépassée de 3 j", one expected on 2024-06-15 gives 5
        // and a warning pill. A date that yields no difference counts as 0 and reads as today.
        int days = daysBetween(context.today, textField(*event, "dateMiseBasPrevue")).value_or(0);
        std::string line =
            textOf(*event, "code") + " · prévue le " + formatDateFr(textField(*event, "dateMiseBasPrevue")) + " · " +
            (textField(*event, "diagnostic") == "Gestante" ? "gestation confirmée" : "diagnostic non fait");
        items += el("button",
                    {{"type", "button"},
                     {"class", "due-birth"},
                     {"hx-get", "/reproduction/mise-bas?id=" + urlEncode(textField(*event, "id"))},
                     {"hx-swap", "none"}},
                    el("span", {{"aria-hidden", "true"}}, "🐣") +
                        el("span", {}, el("strong", {}, animalLabel(female)) + el("small", {}, line)) +
                        ui::pill(dueInText(days), days < 0 ? "neutral" : "warn"));
    }
    // The "30" in this heading and in the card title "Mises bas sous 30 jours" is plain text. Both
    // have to be changed along with `DUE_SOON_DAYS`.
    return el("section", {{"class", "panel"}},
              el("div", {{"class", "panel-head"}},
                 el("div", {}, el("h3", {}, "Mises bas attendues") + el("small", {}, "30 prochains jours"))) +
                  el("div", {{"class", "due-births"}}, items));
}

Html cardsOf(const kit::View& view)
{
    const EventContext& context = contextOf(view);
    const ReproductionFigures& f = context.figures;
    // The sums of young are doubles because they add up JSON numbers, so one formatter without
    // decimals serves them, and `count` converts the whole counters to use it too.
    auto n = [](double value) { return formatNumberFr(value, 0); };
    auto count = [&](std::size_t value) { return n(static_cast<double>(value)); };
    Html cards = ui::cardRow(
        ui::card("Gestations en cours", count(f.gestations), count(f.confirmed) + " confirmée(s) par diagnostic") +
        ui::card("Mises bas sous 30 jours", count(f.dueSoon.size()), count(f.overdue) + " en dépassement") +
        ui::card("Mises bas " + context.today.substr(0, 4), count(f.birthsThisYear),
                 n(f.aliveThisYear) + " petit(s) vivant(s)") +
        ui::card("Fertilité / prolificité", fertilityText(f), prolificacyText(f)));
    return cards + dueSoonPanel(context);
}

Html gestationNote(const kit::View&)
{
    // The lengths are read from `GESTATION_DAYS`, so the note follows a change made there. Sheep
    // and goats share one entry, filled with the sheep's figure, which holds as long as both
    // species have the same length.
    auto days = [](std::string_view espece) { return std::to_string(GESTATION_DAYS(espece)); };
    return el("p", {{"class", "note"}},
              "Durées de gestation indicatives : bovin " + days("Bovin") + " j · ovin/caprin " + days("Ovin") +
                  " j · camelin " + days("Camelin") + " j · équin " + days("Équin") + " j · asin " + days("Asin") +
                  " j · porcin " + days("Porcin") + " j · lapin " + days("Lapin") + " j · volaille (couvaison) " +
                  days("Volaille") + " j");
}

// ---- List -------------------------------------------------------------------------------------------------------

const json::object* animalOf(const kit::View& view, const json::object& event, std::string_view field)
{
    return recordById(*contextOf(view).animals, textField(event, field));
}

Html femaleCell(const json::object& event, const kit::View& view)
{
    const json::object* female = animalOf(view, event, "femelleId");
    // A female no longer in the register gives a null pointer: the label is left to `animalLabel`,
    // and the species line stays blank.
    return twoLines(el("strong", {}, animalLabel(female)), female ? textField(*female, "espece") : "");
}

Html maleCell(const json::object& event, const kit::View& view)
{
    // Two cases are kept apart: no male recorded, as for an insemination with outside semen, shows
    // a dash, while an id that matches no animal goes through `animalLabel` as a null record.
    std::string label = textField(event, "maleId").empty() ? "—" : animalLabel(animalOf(view, event, "maleId"));
    return twoLines(Html(label), textField(event, "methode"));
}

Html expectedCell(const json::object& event, const kit::View& view)
{
    std::string_view expected = textField(event, "dateMiseBasPrevue");
    if (!isOngoing(event))
        return Html(formatDateFr(expected));
    // No value comes back when the difference cannot be worked out; the date is then shown without
    // a countdown.
    auto days = daysBetween(contextOf(view).today, expected);
    Html date = el("strong", {}, formatDateFr(expected));
    if (!days)
        return date;
    // The day itself still counts as ahead: today gives "dans 0 j", yesterday gives "dépassée".
    // The number of days late is shown in the due-soon panel, not here.
    return twoLines(date, *days >= 0 ? "dans " + std::to_string(*days) + " j" : std::string("dépassée"));
}

Html outcomeCell(const json::object& event, const kit::View&)
{
    std::string_view date = textField(event, "dateMiseBas");
    Html issue(textOf(event, "issue"));
    return date.empty() ? issue : twoLines(issue, formatDateFr(date));
}

Html youngCell(const json::object& event, const kit::View& view)
{
    // "Échec" is how an empty diagnosis closes an event, so there was no birth to count. An
    // abortion or a stillbirth does go on to the counts below.
    if (isOngoing(event) || textField(event, "issue") == "Échec")
        return Html("—");
    std::string identifiers;
    // A missing or non-array `petitsIds`, an entry that is not text and an id without an animal
    // record are all skipped. The list of identifiers can thus be shorter than the number of live
    // young, which is read from the event itself.
    if (const json::array* ids = event.contains("petitsIds") ? event.at("petitsIds").if_array() : nullptr)
        for (const auto& id : *ids)
            if (const json::string* text = id.if_string())
                if (const json::object* young = recordById(*contextOf(view).animals, *text))
                    identifiers += (identifiers.empty() ? "" : ", ") + textOf(*young, "identifiant");
    Html counts(textOf(event, "nbVivants") + " vivant(s) / " + textOf(event, "nbNes"));
    return identifiers.empty() ? counts : twoLines(counts, identifiers);
}

std::vector<kit::Column> eventColumns()
{
    using Record = const json::object&;
    using View = const kit::View&;
    return {
        kit::textColumn("Code", "code", true),
        {"Femelle", femaleCell},
        {"Reproducteur", maleCell},
        {"Saillie", [](Record event, View) { return Html(formatDateFr(textField(event, "dateSaillie"))); }},
        {"Diagnostic",
         [](Record event, View) {
             std::string diagnostic = textOf(event, "diagnostic");
             return ui::pill(diagnostic, diagnostic == "Gestante" ? "ok" : "neutral");
         }},
        {"Mise bas prévue", expectedCell},
        {"Issue", outcomeCell},
        {"Petits", youngCell},
    };
}

bool hasYoung(const json::object& event)
{
    // A missing field, another type and an empty list all mean no young. The delete button and the
    // deletion's refusal both rely on this test, so what is offered and what is accepted stay in
    // step.
    const json::value* ids = event.if_contains("petitsIds");
    return ids && ids->is_array() && !ids->as_array().empty();
}

std::vector<kit::RowAction> eventActions()
{
    // Both diagnosis buttons vanish as soon as one has been given, so a recorded diagnosis is not
    // changed from the list.
    auto undiagnosed = [](const json::object& event) {
        return isOngoing(event) && textField(event, "diagnostic") == "Non fait";
    };
    // The two diagnoses post at once, while the birth and the deletion use a get, as each first
    // opens a dialog to fill in or confirm. A closed event without young can still be deleted.
    return {{"Gestante", "gestante", "post", "ghost", undiagnosed, {}},
            {"Vide", "vide", "post", "ghost", undiagnosed, {}},
            {"Mise bas", "mise-bas", "get", "primary", isOngoing, {}},
            {"Supprimer", "suppression", "get", "danger", [](const json::object& e) { return !hasYoung(e); }, {}}};
}

Html emptyText(std::string_view title, const Html& action)
{
    return ui::emptyStateWithIcon(
        "🐣", title, "Déclarez une saillie naturelle ou une insémination pour suivre la gestation.", action);
}

// ---- Mating form --------------------------------------------------------------------------------------------------

// The female and the male are posted as chosen and checked by the rules; the form shows them as lookup
// boxes over the present females and the present males of the chosen female's species (any species while
// no female is chosen), since a large register holds thousands of them.
kit::Fields matingFields(const kit::View& view)
{
    using kit::FieldKind;
    // The order of this list is the order on screen, because `matingLayout` walks it. The two
    // animals are declared hidden so that their ids belong to the form's values, and the layout
    // draws the lookup boxes in their place.
    kit::Fields fields;
    fields.push_back({.name = "femelleId", .label = "Femelle", .kind = FieldKind::Hidden});
    fields.push_back({.name = "methode",
                      .label = "Méthode",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(MATING_METHODS),
                      .redrawUrl = "/reproduction/formulaire/methode"});
    fields.push_back({.name = "maleId", .label = "Reproducteur (mâle)", .kind = FieldKind::Hidden});
    fields.push_back({.name = "dateSaillie",
                      .label = "Date de saillie",
                      .kind = FieldKind::Date,
                      .required = true,
                      .max = todayIso(view.state.clock)});
    fields.push_back({.name = "observations",
                      .label = "Observations",
                      .kind = FieldKind::TextArea,
                      .placeholder = "Ex. chaleurs observées, référence de la semence, inséminateur"});
    return fields;
}

// The label of a chosen animal, marked when it is no longer among the choices (no longer present, another
// sex or species); an id of no animal shows nothing.
std::string chosenLabel(const json::object* animal, bool offered)
{
    if (!animal)
        return {};
    // A choice that has gone stale is kept and marked instead of silently dropped, so the user
    // sees which animal has to be replaced.
    std::string label = labelWithSpecies(*animal);
    return offered ? label : kit::staleOptionLabel(label);
}

struct MatingLookups
{
    Html female, male;
};
MatingLookups animalLookups(const kit::View& view, const json::object& values)
{
    Registers& registers = view.state.registers;
    const json::object* female = registers.recordById(StorageKey::animaux, textField(values, "femelleId"));
    const json::object* male = registers.recordById(StorageKey::animaux, textField(values, "maleId"));
    // These conditions repeat those of the lookup lists: an animal is marked stale exactly when
    // its list would not offer it. A cow chosen with a ram marks the ram; with no female chosen,
    // the same ram is accepted.
    bool femaleOffered = female && textField(*female, "sexe") == "Femelle" && textField(*female, "statut") == "Présent";
    bool maleOffered = male && textField(*male, "sexe") == "Mâle" && textField(*male, "statut") == "Présent" &&
                       (!female || textField(*male, "espece") == textField(*female, "espece"));
    bool insemination = textField(values, "methode") == "Insémination artificielle";
    std::string femaleLabel = chosenLabel(female, femaleOffered);
    std::string maleLabel = chosenLabel(male, maleOffered);
    // An id that matches no animal is emptied along with its label, so the form does not post it
    // again. A stale but existing animal keeps its id, and the refusal can then judge it.
    std::string femaleId = female ? textOf(values, "femelleId") : std::string();
    std::string maleId = male ? textOf(values, "maleId") : std::string();
    std::string malesUrl = "/reproduction/males?femelleId=" + urlEncode(femaleId);
    // Choosing a female redraws the whole form, because the male list's address, the stale mark on
    // the male and the expected date all depend on her.
    Html femaleBox = ui::lookup({.name = "femelleId",
                                 .label = "Femelle",
                                 .value = femaleId,
                                 .valueLabel = femaleLabel,
                                 .url = "/reproduction/femelles",
                                 .placeholder = "Choisir une femelle",
                                 .emptyValue = ""},
                                "/reproduction/formulaire/femelle");
    Html maleBox =
        ui::lookup({.name = "maleId",
                    .label = "Reproducteur (mâle)",
                    .value = maleId,
                    .valueLabel = maleLabel,
                    .url = malesUrl,
                    .placeholder = insemination ? "Semence extérieure (préciser en observation)" : "Choisir un mâle",
                    .emptyValue = ""});
    return {femaleBox, maleBox};
}

// The date redraws only the expected line; the female and the method redraw the whole form.
Html matingLayout(const kit::View& view, const kit::Fields& fields, const json::object& values, std::string_view)
{
    MatingLookups lookups = animalLookups(view, values);
    Html controls;
    for (const auto& field : fields) {
        if (field.name == "femelleId") {
            controls += lookups.female;
            continue;
        } else if (field.name == "maleId") {
            controls += lookups.male;
            continue;
        } else if (field.name != "dateSaillie") {
            controls += kit::fieldControl(field, values);
            continue;
        }
        // Drawn by hand because this input carries its own request. A change posts the enclosing
        // form, which brings the female's id along with the date, and the input itself is not
        // swapped, so the rest of the form stays as typed.
        Attrs date = ui::inputAttrs(field.name, textField(values, field.name), "date");
        date.add("max", field.max)
            .flag("required")
            .add("hx-post", "/reproduction/formulaire/prevue")
            .add("hx-trigger", "change")
            .add("hx-include", "closest form")
            .add("hx-swap", "none");
        controls += ui::field(field.label, voidEl("input", date));
        const json::object* female =
            recordById(recordsById(view.state.registers, StorageKey::animaux), textField(values, "femelleId"));
        // Drawn in place here, hence false; the out-of-band variant is for an answer that replaces
        // this line alone.
        controls += ui::field("Mise bas prévue (calculée)",
                              expectedLineControl(female, textField(values, "dateSaillie"), false));
    }
    return el("div", {{"class", "form-grid"}}, controls);
}

kit::FormScreen matingForm()
{
    kit::FormScreen form;
    form.dialogName = "saillie";
    form.kicker = "MODULE REPRODUCTION";
    form.titleNew = form.titleEdit = "Nouvelle saillie ou insémination";
    form.submitNew = "Enregistrer la saillie";
    form.fields = matingFields;
    form.blank = [](const kit::View& view) {
        // Each field of the form has its key here. Today's date is filled in so that choosing a
        // female is enough to show an expected birth.
        return json::object{{"femelleId", ""},
                            {"methode", "Saillie naturelle"},
                            {"maleId", ""},
                            {"dateSaillie", todayIso(view.state.clock)},
                            {"observations", ""}};
    };
    form.layout = matingLayout;
    form.refusal = [](const kit::View& view, const json::object& draft, const json::object* stored) -> std::string {
        // The screen never edits an event: a posted identity is a forged or stale request.
        if (stored)
            return "Un événement enregistré ne se modifie pas.";
        Registers& registers = view.state.registers;
        const RecordsById& animals = recordsById(registers, StorageKey::animaux);
        return matingRefusal(draft, recordById(animals, textField(draft, "femelleId")),
                             recordById(animals, textField(draft, "maleId")), *registers.rows(StorageKey::reproduction),
                             todayIso(view.state.clock));
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object*,
                   MultiKeyWrite& op) -> kit::Saved {
        Registers& registers = view.state.registers;
        // The pointer is dereferenced just below without a check, so saving requires a draft whose
        // female was found when `refusal` looked it up.
        const json::object* female = registers.recordById(StorageKey::animaux, textField(draft, "femelleId"));
        json::object event = newEvent(draft, *female, newUuid(), nextCode(registers, StorageKey::reproduction, "REP"),
                                      nowIsoUtc(view.state.clock));
        // The message is built before the event is moved into the register; after the move its
        // code and date could no longer be read.
        std::string message = textOf(event, "code") + " enregistrée · mise bas prévue le " +
                              formatDateFr(textField(event, "dateMiseBasPrevue")) + ".";
        // Placed at the head, the new event takes position 0, so among events with equal dates it
        // is listed first.
        op.records(StorageKey::reproduction).prepend(std::move(event));
        return {message};
    };
    form.saveFailed = std::string(REPRODUCTION_SAVE_ERROR);
    return form;
}

kit::Deletion eventDeletion()
{
    kit::Deletion deletion;
    deletion.dialogName = "reproduction-suppression";
    deletion.title = [](const json::object& event) { return "Supprimer " + textOf(event, "code") + " ?"; };
    deletion.sentence = [](const json::object&) { return Html(); }; // the screen draws its own confirmation
    // The list hides the button for these events, but a page drawn before the birth may still show
    // it, so the rule is checked again on the request. Deleting the event would cut the young off
    // from the birth they came from.
    deletion.refusal = [](const kit::View&, const json::object& event) -> std::string {
        return hasYoung(event) ? "Événement lié à des naissances : suppression refusée." : "";
    };
    deletion.done = "Événement supprimé.";
    deletion.failed = std::string(REPRODUCTION_SAVE_ERROR);
    return deletion;
}

// ---- Birth dialog ---------------------------------------------------------------------------------------------

Attrs redrawAttrs(Attrs attrs, std::string_view url)
{
    attrs.add("hx-post", url).add("hx-trigger", "change").add("hx-include", "closest form").add("hx-swap", "none");
    return attrs;
}

Html options(const auto& values, std::string_view selected)
{
    Html out;
    for (std::string_view value : values) {
        Attrs attrs;
        // The comparison is exact. If `selected` matches none of the values, no option is marked
        // and the browser shows the first one.
        attrs.add("value", value).flag("selected", value == selected);
        out += el("option", attrs, Html(std::string(value)));
    }
    return out;
}

Html numberInput(std::string_view name, double value, int min, std::string_view redrawUrl)
{
    // The browser's limits help with typing, while `resizeYoung` bounds the count itself. An empty
    // `redrawUrl` gives a plain input, as for the number born, which does not change the other
    // fields.
    Attrs attrs = ui::inputAttrs(name, jsNumberText(value), "number");
    attrs.add("min", std::to_string(min)).add("max", std::to_string(MAX_LITTER)).add("step", "1").flag("required");
    if (!redrawUrl.empty())
        attrs = redrawAttrs(attrs, redrawUrl);
    return voidEl("input", attrs);
}

Html youngRows(const BirthDraft& draft)
{
    Html rows;
    for (std::size_t i = 0; i < draft.young.size(); ++i) {
        // Numbers start at 1 and tie the two inputs of one young together: the second one posts
        // `identifiant-2` and `sexe-2`. Whatever reads the form must count the same way.
        std::string k = std::to_string(i + 1);
        const Young& young = draft.young[i];
        Attrs text = ui::inputAttrs("identifiant-" + k, young.identifiant);
        text.flag("required");
        Attrs sexe;
        sexe.add("id", "f-sexe-" + k).add("name", "sexe-" + k);
        rows += ui::field("Identifiant du petit n° " + k, voidEl("input", text)) +
                ui::field("Sexe du petit n° " + k, el("select", sexe, options(YOUNG_SEXES, young.sexe)));
    }
    return rows;
}

} // namespace

Html expectedLineControl(const json::object* female, std::string_view dateSaillie, bool outOfBand)
{
    Attrs attrs;
    attrs.add("id", EXPECTED_LINE_ID).add("class", "readonly-value").add("aria-live", "polite");
    // Marks the element as a replacement for the one already on the page, which htmx swaps whole.
    // The attributes above are therefore repeated in full, or the new line would lose its id and
    // could not be replaced again.
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("output", attrs, Html(expectedLine(female, dateSaillie)));
}

Html birthDialog(AppState& state, const json::object& event, const json::object* mother, const BirthDraft& draft)
{
    std::string today = todayIso(state.clock);
    Attrs date = ui::inputAttrs("date", draft.date, "date");
    date.add("max", today).flag("required");
    Attrs issue;
    issue.add("id", "f-issue").add("name", "issue");
    // Changing the outcome posts the form for a redraw, because the outcome decides which of the
    // fields below exist.
    Html fields = ui::field("Date de mise bas", voidEl("input", date)) +
                  ui::field("Issue", el("select", redrawAttrs(issue, "/reproduction/mise-bas/issue"),
                                        options(BIRTH_OUTCOMES, draft.issue)));
    // An abortion shows neither count, a stillbirth shows the number born alone, and the two kinds
    // of "Mise bas" show both.
    if (draft.issue != "Avortement")
        fields += ui::field("Nombre de nés (vivants et morts)", numberInput("nbNes", draft.nbNes, 1, {}));
    if (draft.issue != "Avortement" && draft.issue != "Mort-né")
        fields +=
            ui::field("Nombre de petits vivants", numberInput("nbVivants", static_cast<double>(draft.young.size()), 0,
                                                              "/reproduction/mise-bas/vivants"));
    fields += youngRows(draft);
    Html body =
        ui::hidden("id", textField(event, "id")) + el("div", {{"class", "form-grid"}}, fields) +
        el("p", {{"class", "note"}},
           "Chaque petit vivant reçoit une fiche dans Animaux : même espèce, race et troupeau que sa mère, parents "
           "renseignés, origine « Né sur place ».") +
        el("div", {{"class", "dialog-actions"}},
           ui::cancelButton() +
               el("button", {{"type", "submit"}, {"class", "btn btn-primary"}}, "Enregistrer la mise bas"));
    Html form =
        el("form", {{"class", "dialog-form"}, {"hx-post", "/reproduction/mise-bas/enregistrer"}, {"hx-swap", "none"}},
           body);
    return ui::dialog("MISE BAS · " + textOf(event, "code"), animalLabel(mother), form, {});
}

Html deletionConfirmation(AppState& state, const json::object& event)
{
    const json::object* female = state.registers.recordById(StorageKey::animaux, textField(event, "femelleId"));
    return ui::deletionDialog(
        "Supprimer " + textOf(event, "code") + " ?",
        Html("L’événement de reproduction de " + animalLabel(female) + " sera supprimé de cet ordinateur."),
        "/reproduction/supprimer", textField(event, "id"));
}

kit::ListScreen reproductionScreen()
{
    kit::ListScreen screen;
    screen.module = std::string(MODULE);
    screen.key = StorageKey::reproduction;
    // The return type is spelled out because a lambda would otherwise return a copy of the
    // positions, and the reference handed to the list would point to a temporary. The positions
    // cover the whole register, before any filter.
    screen.order = [](const kit::View& view, const Rows&) -> const std::vector<std::size_t>& {
        return displayOrder(view.state.registers);
    };
    screen.context = [](kit::View& view) {
        Registers& registers = view.state.registers;
        EventContext context;
        context.animals = &recordsById(registers, StorageKey::animaux);
        // The day is read once and shared by the figures and the cells, so a drawing that runs
        // past midnight does not mix two dates. It has to be set before `figuresOf` uses it.
        context.today = todayIso(view.state.clock);
        context.figures = figuresOf(registers, context.today);
        return kit::makeContext(std::move(context));
    };
    screen.kicker = "CHEPTEL · REPRODUCTION";
    screen.title = "Reproduction";
    screen.sentence = "Saillies et inséminations, diagnostics de gestation, mises bas prévues et naissances : chaque "
                      "petit vivant reçoit automatiquement sa fiche avec ses parents.";
    screen.addLabel = "+ Nouvelle saillie";
    screen.cards = cardsOf;
    // The filter reads the outcome alone: its texts are kept by the register layer.
    screen.filters = {{.name = "filtre",
                       .label = "Événements",
                       .choices = ui::optionsOf(EVENT_FILTERS),
                       .defaultValue = "En cours",
                       .field = "issue",
                       .keepsText = [](std::string_view issue, std::string_view value) {
                           if (value == "En cours")
                               return issue == ONGOING;
                           if (value == "Terminés")
                               return issue != ONGOING;
                           return true;
                       }}};
    screen.beforeResults = gestationNote;
    screen.columns = eventColumns();
    screen.actions = eventActions();
    screen.emptyRegister = [](const kit::View&) {
        return emptyText("Aucune saillie enregistrée",
                         ui::actionButton("Nouvelle saillie", "get", "/reproduction/formulaire"));
    };
    screen.noResult = [](const kit::View&) { return emptyText("Aucun événement dans ce filtre", {}); };
    screen.form = matingForm();
    screen.deletion = eventDeletion();
    return screen;
}

} // namespace ornaki::reproduction
