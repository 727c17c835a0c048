// The health screen as a list-kit description: header, cards over the whole register, the calendar of due
// reminders and planned interventions, the withdrawal banner, search and type filter, the list by date
// descending with its row actions, and the deletion guard; and the values they derive from the registers,
// each brought up to date record by record when one intervention or one animal is saved.
#include "health.hpp"
#include "treatment_stock.hpp"

#include "core/record_tally.hpp"
#include "core/ui.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ornaki {

// ---- Derived values --------------------------------------------------------------------------------------

namespace {

// A cost that is not finite counts as 0. One NaN added to the running total of the index would
// stay there, since subtracting it later does not bring the number back.
double costOf(const json::object& intervention)
{
    double cout = jsNumberField(intervention, "cout");
    return std::isfinite(cout) ? cout : 0;
}

// The group's open reminders follow its latest realised date: only the interventions of that day remain.
void refreshGroup(HealthIndex& index, const std::string& key)
{
    auto found = index.groups.find(key);
    if (found == index.groups.end())
        return;
    HealthIndex::Group& group = found->second;
    // The old entries are removed from the copy kept in `group.open`, because `members` has
    // already changed by now and no longer tells what was inserted last time.
    for (const auto& entry : group.open)
        index.openReminders.erase(entry);
    group.open.clear();
    // Dropping the group comes after its open reminders are withdrawn; the other way round, those
    // entries would stay in the index with nothing left to remove them.
    if (group.members.empty()) {
        index.groups.erase(found);
        return;
    }
    // The last key of `members` is the latest realised day, which gives the same answer as
    // `isSuperseded` without scanning the register. With days 2024-03-01 and 2024-05-01 only May's
    // reminders open; if May has none, March's stays closed all the same.
    for (const auto& [id, rappel] : group.members.rbegin()->second)
        if (!rappel.empty()) {
            group.open.emplace_back(rappel, id);
            index.openReminders.emplace(rappel, id);
        }
}

// Counts one intervention in (+1) or out (-1) of the index.
void account(HealthIndex& index, const json::object& intervention, int sign)
{
    std::string id = textOf(intervention, "id");
    std::string date = textOf(intervention, "date");
    std::string_view statut = textField(intervention, "statut");
    // A planned intervention counts only as planned: its cost, reminder and withdrawal period
    // enter the index once it is realised.
    if (statut == PLANNED) {
        index.planned = sign > 0 ? index.planned + 1 : index.planned - 1;
        if (sign > 0)
            index.plannedByDate.emplace(date, id);
        else
            index.plannedByDate.erase({date, id});
        return;
    }
    // Any other status is left out of all the figures, on the way in as on the way out.
    if (statut != REALISED)
        return;
    index.realised = sign > 0 ? index.realised + 1 : index.realised - 1;
    // Counting out subtracts what counting in added only if it receives the record as it stood
    // before the edit, which is why `followEdit` passes `change.before`.
    index.cost += sign * costOf(intervention);
    std::string key = reminderGroup(intervention);
    // `[]` creates the group when it is new. If it ends up without members, `refreshGroup` erases
    // it again, so this reference must not be used after that call.
    auto& members = index.groups[key].members;
    if (sign > 0) {
        members[date].emplace_back(id, textOf(intervention, "prochainRappel"));
    } else if (auto day = members.find(date); day != members.end()) {
        auto& ids = day->second;
        // Several interventions of a group can share a day, so the one to take out is found by its
        // id.
        auto it = std::find_if(ids.begin(), ids.end(), [&](const auto& member) { return member.first == id; });
        if (it != ids.end())
            ids.erase(it);
        // An emptied day must go: `refreshGroup` would take it for the latest one and open
        // nothing, hiding the reminders of the day before it.
        if (ids.empty())
            members.erase(day);
    }
    // Has to follow the change to `members`, from which the open reminders are worked out again.
    refreshGroup(index, key);
    // The end date is computed anew rather than looked up. On the way out, the date and number of
    // days must therefore be the old ones, or the pair to erase would not be found.
    if (std::string end = interventionWithdrawalEnd(intervention); !end.empty()) {
        if (sign > 0)
            index.withdrawals.emplace(end, id);
        else
            index.withdrawals.erase({end, id});
    }
}

// Exact match on the accented label; animals with any other status are left out of the herd counts
// and of the withdrawal list.
bool presentAnimal(const json::object& animal)
{
    return textField(animal, "statut") == "Présent";
}

// Takes the same arguments as `account`, so `followEdit` can drive either. An animal that changes
// herd is taken out of the old list through its former record and appended to the new one; one
// that stops being present is only taken out.
void placeAnimal(PresentByHerd& herds, const json::object& animal, int sign)
{
    std::string_view herd = textField(animal, "troupeauId");
    // Tested on the record passed in, so an animal that was absent before an edit has nothing to
    // be removed from.
    if (!presentAnimal(animal) || herd.empty())
        return;
    auto& ids = herds[std::string(herd)];
    std::string_view id = textField(animal, "id");
    if (sign > 0) {
        ids.emplace_back(id);
    } else if (auto it = std::find(ids.begin(), ids.end(), id); it != ids.end()) {
        // The list stays in the map even when it becomes empty; `presentCount` then gives 0, as
        // for a herd that was never seen.
        ids.erase(it);
    }
}

// Follows one record edit of a register; false for anything larger (the value is rebuilt then).
template <typename Value, typename Account>
bool followEdit(Value& value, const Registers::Changes& changes, const json::array& rows, Account account)
{
    // Only a single change is followed. An empty or longer list of changes leads to a rebuild from
    // the rows.
    if (changes.size() != 1)
        return false;
    const auto& change = changes.front();
    // Checked before the value is touched, so returning false never leaves it half updated.
    if (change.kind != Store::RecordChange::Kind::Remove && change.at >= rows.size())
        return false;
    // The old record goes out before the new one comes in. In the other order, editing a planned
    // intervention without moving its date would insert a pair already present and then erase it,
    // losing the entry.
    if (const json::object* before = change.before.if_object())
        account(value, *before, -1);
    // After a removal the position no longer belongs to the removed record: it may hold its
    // neighbour or lie past the end, so nothing is counted in.
    if (change.kind != Store::RecordChange::Kind::Remove)
        if (const json::object* now = rows[change.at].if_object())
            account(value, *now, +1);
    return true;
}

} // namespace

// Both the full build and the follow-up of one edit go through `account`, so the two paths apply
// the same rules. A new figure in the index has to be handled there for both signs.
const HealthIndex& healthIndex(Registers& registers)
{
    return registers.derived<HealthIndex>(
        "sante:index", {StorageKey::sante},
        [&] {
            HealthIndex index;
            for (const auto& row : *registers.rows(StorageKey::sante))
                account(index, row.as_object(), +1);
            return index;
        },
        [](HealthIndex& index, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            return followEdit(index, changes, rows, account);
        });
}

// Depends on the animals register alone. Only ids are kept, so the current record has to be looked
// up when it is needed.
const PresentByHerd& presentByHerd(Registers& registers)
{
    return registers.derived<PresentByHerd>(
        "sante:presents", {StorageKey::animaux},
        [&] {
            PresentByHerd herds;
            for (const auto& row : *registers.rows(StorageKey::animaux))
                placeAnimal(herds, row.as_object(), +1);
            return herds;
        },
        [](PresentByHerd& herds, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            return followEdit(herds, changes, rows, placeAnimal);
        });
}

// An unknown herd gives 0, the same as a herd with no animal present.
std::size_t presentCount(Registers& registers, std::string_view troupeauId)
{
    const PresentByHerd& herds = presentByHerd(registers);
    auto it = herds.find(std::string(troupeauId));
    return it == herds.end() ? 0 : it->second.size();
}

// Starts from the periods still running, not from the animals, and spreads each one to the animals
// it touches. The result points to the records of the register, so it should be used before that
// register changes.
std::vector<AnimalWithdrawal> animalsUnderWithdrawal(Registers& registers, std::string_view today)
{
    const HealthIndex& index = healthIndex(registers);
    const PresentByHerd& herds = presentByHerd(registers);
    std::map<const json::object*, std::string, std::less<>> ends;
    // Keeps the latest end for each animal: with its own treatment ending 2024-03-10 and one of
    // its herd ending 2024-03-20, it shows the 20th. The missing entry starts as an empty string,
    // which sorts before any date, and the presence test comes first so that absent animals get no
    // entry.
    auto reach = [&](const json::object* animal, const std::string& end) {
        if (animal && presentAnimal(*animal) && end > ends[animal])
            ends[animal] = end;
    };
    // An empty id sorts before any other, so the search starts at the first period ending today.
    // The last day still counts, and a period that ended yesterday is skipped.
    for (auto it = index.withdrawals.lower_bound({std::string(today), std::string()}); it != index.withdrawals.end();
         ++it) {
        const json::object* care = registers.recordById(StorageKey::sante, it->second);
        if (!care)
            continue;
        if (textField(*care, "cible") == "Animal") {
            reach(registers.recordById(StorageKey::animaux, textField(*care, "animalId")), it->first);
        } else if (auto herd = herds.find(textOf(*care, "troupeauId")); herd != herds.end()) {
            // The herd is taken as it stands now: an animal that joined after the treatment is
            // included, and one that has left is not reached this way.
            for (const auto& id : herd->second)
                reach(registers.recordById(StorageKey::animaux, id), it->first);
        }
    }
    // The records are elements of one array: their addresses follow the register's order.
    std::vector<AnimalWithdrawal> under;
    for (auto& [animal, end] : ends)
        under.push_back({animal, end});
    return under;
}

// For a herd, the head count is the one stored with the intervention, not the present one, so the
// label of an old treatment does not change when animals come or go. A herd that is not found
// still shows that count.
std::string targetLabel(Registers& registers, const json::object& intervention)
{
    if (textField(intervention, "cible") == "Animal")
        return animalLabel(registers.recordById(StorageKey::animaux, textField(intervention, "animalId")));
    const json::object* herd = registers.recordById(StorageKey::troupeaux, textField(intervention, "troupeauId"));
    return (herd ? textOf(*herd, "nom") : std::string("Troupeau non retrouvé")) + " (" +
           textOf(intervention, "nbAnimaux") + " tête(s))";
}

namespace {

// ---- Display order: by date, latest first; equal dates keep the register's order --------------------------

using Positions = std::vector<std::size_t>;

// The comparator keeps a reference to `rows`, which must outlive it. Falling back on the position
// means two different rows never compare equal, so the order is fully determined.
auto laterFirst(const json::array& rows)
{
    return [&rows](std::size_t a, std::size_t b) {
        std::string_view da = textField(rows[a].as_object(), "date");
        std::string_view db = textField(rows[b].as_object(), "date");
        return da != db ? da > db : a < b;
    };
}

// Holds positions in the register instead of records, so it is valid only for the array it was
// computed from.
const Positions& displayOrder(Registers& registers)
{
    return registers.derived<Positions>(
        "sante:ordre", {StorageKey::sante},
        [&] {
            Rows rows = registers.rows(StorageKey::sante);
            Positions positions(rows->size());
            for (std::size_t i = 0; i < positions.size(); ++i)
                positions[i] = i;
            std::stable_sort(positions.begin(), positions.end(), laterFirst(*rows));
            return positions;
        },
        [](Positions& positions, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // Uses the same comparator as the full sort, so that following an edit and rebuilding
            // agree on the order.
            return followSortedPositions(positions, changes, rows, laterFirst(rows));
        });
}

// ---- Cards, calendar and banner ------------------------------------------------------------------------

struct Context
{
    // Read from the clock once per context, so the cards, the calendar and the banner all judge
    // dates against the same day.
    std::string today;
};

std::string number(std::size_t n)
{
    return formatNumberFr(static_cast<double>(n), 0);
}

// Only an empty text becomes a dash; a text of spaces is kept as it is.
std::string orDash(std::string text)
{
    return text.empty() ? "—" : text;
}

// Records listed by a date field, as the index holds them (equal dates by id), put back in the register's order
// where dates are equal: the order a stable sort of the register by date gives.
void registerOrderWithinDates(std::vector<const json::object*>& records, Registers& registers,
                              std::string_view dateField)
{
    std::unordered_map<const json::object*, std::size_t> tied;
    // Compares neighbours only, so the records must arrive already sorted by this date. For dates
    // 1 May, 1 May and 3 May, the first two are marked as tied and the third is left alone.
    for (std::size_t i = 1; i < records.size(); ++i)
        if (textOf(*records[i], dateField) == textOf(*records[i - 1], dateField)) {
            tied.emplace(records[i - 1], 0);
            tied.emplace(records[i], 0);
        }
    // With no equal dates the order is already final, and the walk through the register is
    // avoided.
    if (tied.empty())
        return;
    Rows rows = registers.rows(StorageKey::sante);
    std::size_t found = 0;
    // Records are recognised by address, so they must be elements of this same array. The loop
    // stops once every tied record has its position.
    for (std::size_t i = 0; i < rows->size() && found < tied.size(); ++i)
        if (auto at = tied.find((*rows)[i].if_object()); at != tied.end()) {
            at->second = i;
            ++found;
        }
    std::stable_sort(records.begin(), records.end(), [&](const json::object* a, const json::object* b) {
        std::string da = textOf(*a, dateField), db = textOf(*b, dateField);
        if (da != db)
            return da < db;
        // Reached only for equal dates, and such records were all entered in `tied` above, so `[]`
        // adds nothing here.
        return tied[a] < tied[b];
    });
}

// Due reminders: open ones up to today + 15 days, by date.
std::vector<const json::object*> dueReminderRecords(Registers& registers, std::string_view today)
{
    std::string limit = addDays(today, REMINDER_NOTICE_DAYS);
    std::vector<const json::object*> due;
    // There is no lower bound: overdue reminders come first and stay listed until a later
    // intervention closes them.
    for (const auto& [rappel, id] : healthIndex(registers).openReminders) {
        // The entries are ordered by date, so the first one past the limit ends the search. One
        // that falls on the limit itself is kept.
        if (rappel > limit)
            break;
        if (const json::object* record = registers.recordById(StorageKey::sante, id))
            due.push_back(record);
    }
    registerOrderWithinDates(due, registers, "prochainRappel");
    return due;
}

// Planned interventions by date.
std::vector<const json::object*> plannedRecords(Registers& registers)
{
    std::vector<const json::object*> planned;
    // No date limit applies here: interventions planned long ago or far ahead are all listed.
    for (const auto& [date, id] : healthIndex(registers).plannedByDate)
        if (const json::object* record = registers.recordById(StorageKey::sante, id))
            planned.push_back(record);
    registerOrderWithinDates(planned, registers, "date");
    return planned;
}

// The reason comes first, then the product, then a dash, so the calendar line is never left blank
// after its separator.
std::string subject(const json::object& intervention)
{
    std::string motif = textOf(intervention, "motif");
    if (motif.empty())
        motif = textOf(intervention, "produit");
    return orDash(motif);
}

// Any method other than "post" gives a GET request. With the swap set to none, htmx does not put
// the main body of the response into the page.
Html rowButton(std::string_view label, std::string_view method, const std::string& url)
{
    return el("button",
              {{"type", "button"},
               {"class", "btn btn-small btn-ghost"},
               {method == "post" ? "hx-post" : "hx-get", url},
               {"hx-swap", "none"}},
              label);
}

// Reminders come before planned interventions, each part sorted by date on its own; the two are
// not merged into one sequence.
Html calendar(Registers& registers, std::string_view today)
{
    std::vector<const json::object*> reminders = dueReminderRecords(registers, today);
    const HealthIndex& index = healthIndex(registers);
    // Returns empty markup, so the whole section disappears instead of showing a table without
    // rows.
    if (reminders.empty() && index.plannedByDate.empty())
        return {};
    Html rows;
    for (const json::object* care : reminders) {
        std::string rappel = textOf(*care, "prochainRappel");
        // A reminder that falls today is not late yet and shows as upcoming, in line with
        // `reminderState`.
        bool overdue = rappel < today;
        Html cells =
            el("td", {}, el("strong", {}, formatDateFr(rappel))) +
            el("td", {}, "Rappel " + lowerFr(textOf(*care, "type")) + " · " + subject(*care)) +
            el("td", {}, targetLabel(registers, *care)) +
            el("td", {},
               overdue ? el("span", {{"class", "pill"}, {"style", "background:#fce9e5;color:#a43929"}}, "En retard")
                       : ui::pill("À venir", "warn")) +
            el("td", {},
               rowButton("Enregistrer le rappel", "get", "/sante/rappel?id=" + urlEncode(textOf(*care, "id"))));
        rows += el("tr", {}, cells);
    }
    for (const json::object* care : plannedRecords(registers)) {
        std::string date = textOf(*care, "date");
        std::string id = textOf(*care, "id");
        Html cells = el("td", {}, el("strong", {}, formatDateFr(date))) +
                     el("td", {}, textOf(*care, "type") + " · " + subject(*care)) +
                     el("td", {}, targetLabel(registers, *care)) +
                     el("td", {}, date < today ? ui::pill("Planifiée, dépassée", "danger") : ui::pill("Planifiée")) +
                     el("td", {}, rowButton("Marquer réalisée", "post", "/sante/realisee?id=" + urlEncode(id)));
        rows += el("tr", {}, cells);
    }
    Html table = ui::table({"Échéance", "Intervention", "Cible", "État", "Action"}, rows);
    return el("section", {{"class", "panel"}, {"id", "sante-calendrier"}},
              el("h3", {}, "Calendrier sanitaire") +
                  el("p", {{"class", "note"}}, "Rappels et interventions planifiées") + table);
}

// Names every animal with its own end date, separated by dots; with no animal the banner is left
// out altogether.
Html withdrawalBanner(const std::vector<AnimalWithdrawal>& under)
{
    if (under.empty())
        return {};
    std::string line = "⚠️ Délai d’attente en cours : ";
    for (std::size_t i = 0; i < under.size(); ++i) {
        if (i > 0)
            line += " · ";
        line += animalLabel(under[i].animal) + " (→ " + formatDateFr(under[i].end) + ")";
    }
    line += ". Lait et viande de ces animaux ne doivent pas être vendus.";
    return el("p", {{"class", "warn-line"}, {"id", "sante-attente"}, {"role", "status"}}, line);
}

Html cards(const kit::View& view)
{
    Registers& registers = view.state.registers;
    const std::string& today = view.ctx<Context>().today;
    const HealthIndex& index = healthIndex(registers);
    std::size_t due = 0, overdue = 0;
    std::string limit = addDays(today, REMINDER_NOTICE_DAYS);
    // Counts straight from the index, without fetching or sorting records, and with the same limit
    // as the calendar. With today at 2024-03-01 and reminders on 20 February, 10 March and 20
    // March, the loop stops at the third: 2 due, 1 of them overdue.
    for (const auto& entry : index.openReminders) {
        if (entry.first > limit)
            break;
        ++due;
        overdue += entry.first < today ? 1 : 0;
    }
    // Computed once and used for both the card and the banner, so the number and the names always
    // match.
    std::vector<AnimalWithdrawal> under = animalsUnderWithdrawal(registers, today);
    Html row = ui::cardRow(ui::card("Interventions", number(index.realised), number(index.planned) + " planifiée(s)") +
                           ui::card("Rappels", number(due), number(overdue) + " en retard · 15 jours à venir") +
                           ui::card("Délai d’attente", number(under.size()), "animaux non commercialisables") +
                           ui::card("Coût sanitaire", formatFcfa(index.cost), "interventions réalisées"));
    return row + calendar(registers, today) + withdrawalBanner(under);
}

// ---- The list --------------------------------------------------------------------------------------------

Html typePill(std::string_view type)
{
    return el("span", {{"class", "pill"}, {"style", "background:" + std::string(typeColour(type))}}, type);
}

std::vector<kit::Column> columns()
{
    return {
        kit::textColumn("Code", "code", true),
        {"Date",
         [](const json::object& care, const kit::View&) {
             Html cell(formatDateFr(textField(care, "date")));
             // Planned rows sit among the realised ones in the same date order, and this mention
             // tells them apart.
             if (textField(care, "statut") == PLANNED)
                 cell += el("small", {{"class", "warn-line"}}, "planifiée");
             return cell;
         }},
        {"Intervention",
         [](const json::object& care, const kit::View&) {
             return typePill(textField(care, "type")) + el("small", {}, orDash(textOf(care, "motif")));
         }},
        {"Cible",
         [](const json::object& care, const kit::View& view) { return Html(targetLabel(view.state.registers, care)); }},
        {"Produit / dose",
         [](const json::object& care, const kit::View&) {
             std::string detail;
             // The separator is added only between two filled values: "5 ml" and "Orale" give "5
             // ml · Orale", while a single one stands alone.
             for (auto field : {"dose", "voie"})
                 if (std::string text = textOf(care, field); !text.empty())
                     detail += (detail.empty() ? "" : " · ") + text;
             return Html(orDash(textOf(care, "produit"))) + el("small", {}, detail);
         }},
        kit::textColumn("Vétérinaire", "veterinaire", false, true),
        {"Attente",
         [](const json::object& care, const kit::View&) {
             // The status is not looked at, so a planned intervention shows the period it would
             // have, whereas the card and the banner count realised ones only.
             std::string end = interventionWithdrawalEnd(care);
             return Html(end.empty() ? std::string("—")
                                     : textOf(care, "delaiAttenteJours") + " j → " + formatDateFr(end));
         }},
        {"Rappel", [](const json::object& care,
                      const kit::View&) { return Html(formatDateFr(textField(care, "prochainRappel"))); }},
        {"Coût",
         [](const json::object& care, const kit::View&) {
             // A zero or unreadable cost shows a dash rather than an amount.
             double cout = costOf(care);
             Html cell(cout > 0 ? formatFcfa(cout) : std::string("—"));
             if (!textField(care, "financeId").empty())
                 cell += el("small", {}, "✓ comptabilisé");
             return cell;
         }},
    };
}

// The first action carries a test on the planned status, since marking as realised has no meaning
// for a row that already is; the two others carry none.
std::vector<kit::RowAction> actions()
{
    return {{"Réalisée",
             "realisee",
             "post",
             "ghost",
             [](const json::object& care) { return textField(care, "statut") == PLANNED; },
             {}},
            {"Modifier", "formulaire", "get", "ghost", {}, {}},
            {"Supprimer", "supprimer/confirmer", "get", "danger", {}, {}}};
}

std::vector<kit::Filter> filters()
{
    // "Tous" is at once the first choice, the default and the value that `keepsText` lets
    // everything through on, so the three must be spelled alike. The other choices compare with
    // the exact stored type.
    std::vector<ui::Option> types{{"Tous", "Tous"}};
    for (const auto& type : INTERVENTION_TYPES)
        types.push_back({std::string(type.name), std::string(type.name)});
    return {
        {.name = "type",
         .label = "Type d’intervention",
         .choices = types,
         .defaultValue = "Tous",
         .field = "type",
         .keepsText = [](std::string_view type, std::string_view value) { return value == "Tous" || type == value; }}};
}

// An intervention linked to an expense cannot be deleted, which keeps the finance entry from
// pointing to a record that is gone.
kit::Deletion deletion()
{
    constexpr std::string_view accounted =
        "Intervention comptabilisée dans Finances : suppression refusée pour préserver la traçabilité.";
    kit::Deletion deletion;
    deletion.dialogName = "suppression-sante";
    // The same guard serves before the dialog and again at the deletion, which covers an
    // intervention that gets its expense while the dialog is open. The captured view refers to a
    // string literal, so it remains valid after this function returns.
    auto guard = [accounted](const kit::View&, const json::object& care) {
        return textField(care, "financeId").empty() ? std::string() : std::string(accounted);
    };
    deletion.refusalBeforeConfirm = guard;
    deletion.refusal = guard;
    deletion.title = [](const json::object& care) { return "Supprimer " + textOf(care, "code") + " ?"; };
    deletion.sentence = [](const json::object& care) {
        return Html("L’intervention " + textOf(care, "type") + " du " + formatDateFr(textField(care, "date")) +
                    " sera supprimée de cet ordinateur.");
    };
    // What the treatment drew goes back to the stock in the same operation.
    deletion.writes = [](const kit::View& view, const json::object& care, MultiKeyWrite& op) {
        treatment::returnDraw(view.state.registers, op, care, nowIsoUtc(view.state.clock));
        // Written to the same `op` as the return to stock, so the removal and the stock correction
        // belong to one write.
        op.records(StorageKey::sante).remove(textOf(care, "id"));
    };
    deletion.done = "Intervention supprimée.";
    deletion.failed = std::string(HEALTH_SAVE_ERROR);
    return deletion;
}

// The action is optional: the empty register offers a button to create a first record, while a
// search without result shows the text alone.
Html emptyText(std::string_view title, const Html& action = {})
{
    return ui::emptyStateWithIcon("💉", title, "Enregistrez une vaccination, un traitement ou une visite vétérinaire.",
                                  action);
}

} // namespace

kit::ListScreen healthScreen()
{
    kit::ListScreen screen;
    screen.module = std::string(HEALTH_SCREEN);
    screen.key = StorageKey::sante;
    screen.context = [](kit::View& view) { return kit::makeContext(Context{todayIso(view.state.clock)}); };
    // The return type is spelled out to hand back a reference to the derived positions; a deduced
    // type would copy the whole list. The rows passed in are not needed, as `displayOrder` reads
    // the register itself.
    screen.order = [](const kit::View& view, const Rows&) -> const std::vector<std::size_t>& {
        return displayOrder(view.state.registers);
    };
    screen.kicker = "SANTÉ ANIMALE";
    screen.title = "Santé";
    screen.sentence = "Vaccinations, traitements, déparasitages et visites vétérinaires : rappels, délais d’attente et "
                      "coûts.";
    screen.headerActions = [](const kit::View&) {
        return healthRapidButton() + ui::actionButton("+ Planifier", "get", "/sante/planifier");
    };
    screen.addLabel = "+ Nouvelle intervention";
    screen.cards = cards;
    // The searched text includes the target label, which is built from the animals and herds,
    // hence the two other registers named here.
    screen.search = kit::Search{"recherche",
                                "Rechercher par maladie, produit, vétérinaire, animal, troupeau…",
                                {StorageKey::animaux, StorageKey::troupeaux},
                                [](const json::object& care, const kit::View& view) {
                                    return interventionSearchText(care, targetLabel(view.state.registers, care));
                                }};
    screen.filters = filters();
    screen.columns = columns();
    screen.actions = actions();
    screen.afterResults = [](const kit::View&) {
        return el("p", {{"class", "note"}},
                  "Une intervention sur un troupeau s’applique à tous ses animaux présents (effectif enregistré au "
                  "moment du soin) et apparaît dans chaque fiche animal. Les délais d’attente bloquent la vente "
                  "d’animaux concernés dans Ventes & achats.");
    };
    screen.emptyRegister = [](const kit::View&) {
        return emptyText("Aucune intervention enregistrée",
                         ui::actionButton("Nouvelle intervention", "get", "/sante/formulaire"));
    };
    screen.noResult = [](const kit::View&) { return emptyText("Aucun résultat"); };
    screen.form = healthForm();
    screen.deletion = deletion();
    return screen;
}

} // namespace ornaki
