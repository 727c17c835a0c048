/*
 * Builds the list of alerts for one day from the registers and sorts it by priority. Facts and
 * indexes read from the records are kept as derived values and patched change by change, and the
 * rules work on them instead of on the raw records where they can. buildAlerts runs the rules in a
 * fixed order, with grazing before the single pass over the animals, because that pass fills one
 * load per pasture. Each rule appends to the alerts of a Context, or returns findings whose animal
 * or herd name is added later. Dates are compared as text throughout, which relies on a form whose
 * text order is date order.
 */
#include "alerts_rules.hpp"

#include "core/growth_index.hpp"
#include "core/helpers.hpp"
#include "core/livestock_rules.hpp"
#include "health/health_rules.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace ornaki {

namespace {

namespace K = StorageKey;

using Pointers = std::vector<const json::object*>;

constexpr std::string_view PRESENT = "Présent";
// Reminders and births are announced this many days ahead; mortality, feed use and unpaid sales look
// back over 30 days.
constexpr int HORIZON_DAYS = 15;
// Also the divisor of the daily feed use in feedAutonomy. The alert texts spell out "30 jours" by
// hand, so a change here needs the same change in those texts.
constexpr int LOOKBACK_DAYS = 30;
// Limits the names listed, not the count: with 15 herdless animals the title says 15, and the
// detail shows 12 names followed by "…".
constexpr std::size_t HERDLESS_LISTED = 12;

// The separator is written only once the text holds something, so {"A", "B"} gives "A · B" and an
// empty list gives an empty text.
std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += " · ";
        text += item;
    }
    return text;
}

// What the health rules read of each intervention, one item per record in register order, followed record by
// record: the rules then walk plain items, not the records' fields.
struct CareFacts
{
    // The rules skip a record left at Other, but it still takes its place in the list so that
    // positions match the register.
    enum class Status : unsigned char { Realised, Planned, Other } status = Status::Other;
    std::string date, rappel;
    std::string group; // reminderGroup, for a realised intervention with a reminder
};
// Used both for the first build and for each patched record, so the two ways give the same item.
// It reads only what the status calls for: a planned intervention leaves the reminder and the
// group empty, and any other status leaves the date empty too.
CareFacts careFacts(const json::object& record)
{
    CareFacts facts;
    std::string_view statut = textField(record, "statut");
    facts.status = statut == REALISED  ? CareFacts::Status::Realised
                   : statut == PLANNED ? CareFacts::Status::Planned
                                       : CareFacts::Status::Other;
    if (facts.status == CareFacts::Status::Other)
        return facts;
    facts.date = textField(record, "date");
    if (facts.status == CareFacts::Status::Realised) {
        facts.rappel = textField(record, "prochainRappel");
        // The group is needed only to look for a later intervention that supersedes the reminder,
        // so it is not worked out when there is no reminder.
        if (!facts.rappel.empty())
            facts.group = reminderGroup(record);
    }
    return facts;
}
// Item i describes row i of the health register. healthRules depends on this, because it reads the
// remaining texts from the row at the same position.
const std::vector<CareFacts>& careFactsOf(Registers& registers)
{
    return registers.derived<std::vector<CareFacts>>(
        "alertes:soins", {K::sante},
        [&] {
            std::vector<CareFacts> all;
            Rows rows = registers.rows(K::sante);
            all.reserve(rows->size());
            for (const auto& value : *rows)
                all.push_back(careFacts(value.as_object()));
            return all;
        },
        [](std::vector<CareFacts>& all, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            return patchAligned(all, changes, rows, careFacts);
        });
}

// A "latest per key" index followed record by record: `entry(record)` gives the record's key and value, or
// nothing. A record that held its key's latest value and is replaced by another or removed has the index made
// again; one put back with the same key and value changes nothing.
template <typename Index, typename Entry>
bool followLatest(Index& latest, const Registers::Changes& changes, const json::array& rows, Entry entry)
{
    // Positions are those after the whole batch of changes, matching `rows`, which already holds
    // the final records. Without them the changes cannot be tied to rows, and the index has to be
    // made again.
    auto positions = finalPositions(changes);
    if (!positions)
        return false;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& change = changes[i];
        std::optional<std::pair<std::string, std::string>> now;
        // A removed record has no row left to read, so `now` stays empty and differs from whatever
        // the record gave before.
        if (change.kind != Store::RecordChange::Kind::Remove) {
            if ((*positions)[i] >= rows.size())
                return false;
            now = entry(rows[(*positions)[i]].as_object());
        }
        if (const json::object* before = change.before.if_object()) {
            auto was = entry(*before);
            // An old value below the latest can go, since another record holds the maximum. One
            // equal to it may have been the holder, and the index does not know the runner-up. For
            // example, with latest 2024-05-10, moving a record from 2024-03-01 to 2024-02-01
            // changes nothing, but moving the one dated 2024-05-10 to 2024-04-01 forces a rebuild.
            if (was && was != now) {
                auto it = latest.find(was->first);
                if (it == latest.end() || was->second >= it->second)
                    return false;
            }
        } else if (!change.before.is_null()) {
            // A null `before` means there is no earlier value to take back. Anything else that is
            // not an object cannot be compared, so the index is made again.
            return false;
        }
        if (now) {
            // A new key starts with an empty text, which sorts before any date, so its first value
            // wins without a special case.
            std::string& value = latest[now->first];
            value = std::max(value, now->second);
        }
    }
    return true;
}

// The latest date of the realised interventions of each reminder group (type, target kind, target): a
// reminder is superseded when its group holds a strictly later one.
using LatestByGroup = std::unordered_map<std::string, std::string>;
// The group comes from the same reminderGroup as in careFacts; healthRules looks one up with the
// other, so the two must keep agreeing.
std::optional<std::pair<std::string, std::string>> realisedEntry(const json::object& record)
{
    if (textField(record, "statut") != REALISED)
        return std::nullopt;
    return std::pair(reminderGroup(record), std::string(textField(record, "date")));
}
// The first build and followLatest both keep the maximum per group, so a patched index equals one
// built from scratch.
const LatestByGroup& latestRealised(Registers& registers)
{
    return registers.derived<LatestByGroup>(
        "alertes:derniers-realises", {K::sante},
        [&] {
            LatestByGroup latest;
            for (const auto& value : *registers.rows(K::sante))
                if (auto entry = realisedEntry(value.as_object())) {
                    std::string& date = latest[entry->first];
                    date = std::max(date, entry->second);
                }
            return latest;
        },
        [](LatestByGroup& latest, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            return followLatest(latest, changes, rows, realisedEntry);
        });
}

// The latest withdrawal end of the realised treatments with a period, by the animal or the herd they reach
// (as `withdrawalEndDate` picks them): an animal is under withdrawal when the later of its own and its
// herd's is not before the day.
struct WithdrawalIndex
{
    // Keyed "A" + animal id or "T" + herd id.
    std::unordered_map<std::string, std::string> latest;
    // The returned view points into the map, not into the shared key buffer, so a second look-up
    // does not disturb the result of the first. readAnimals relies on this when it compares the
    // animal's and the herd's dates in one expression. An unknown key gives an empty view, which
    // sorts before any date.
    std::string_view of(char kind, std::string_view id) const
    {
        thread_local std::string key; // one buffer for every look-up
        // The leading letter keeps an animal and a herd with the same id apart in the one map.
        key.assign(1, kind);
        key += id;
        auto it = latest.find(key);
        return it == latest.end() ? std::string_view() : std::string_view(it->second);
    }
};
// Gives the key and the last day of the withdrawal: a treatment of 2024-03-01 with 10 days ends on
// 2024-03-11. The test is written as !(days > 0) so that a value that is not a number is refused
// along with zero and negatives.
std::optional<std::pair<std::string, std::string>> withdrawalEntry(const json::object& record)
{
    double days = jsNumberField(record, "delaiAttenteJours");
    if (textField(record, "statut") != REALISED || !(days > 0))
        return std::nullopt;
    std::string_view cible = textField(record, "cible");
    std::string end = addDays(textField(record, "date"), days);
    if (cible == "Animal")
        return std::pair("A" + std::string(textField(record, "animalId")), std::move(end));
    // An animal without a herd looks up the bare key "T". An entry stored under an empty herd id
    // would therefore put all such animals under withdrawal.
    if (cible == "Troupeau" && !textField(record, "troupeauId").empty())
        return std::pair("T" + std::string(textField(record, "troupeauId")), std::move(end));
    return std::nullopt;
}
const WithdrawalIndex& withdrawalIndex(Registers& registers)
{
    return registers.derived<WithdrawalIndex>(
        "alertes:fins-attente", {K::sante},
        [&] {
            WithdrawalIndex index;
            for (const auto& value : *registers.rows(K::sante))
                if (auto entry = withdrawalEntry(value.as_object())) {
                    std::string& end = index.latest[entry->first];
                    end = std::max(end, entry->second);
                }
            return index;
        },
        [](WithdrawalIndex& index, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            return followLatest(index.latest, changes, rows, withdrawalEntry);
        });
}

// What the rules read of each animal, one item per record in register order: kept by the register layer
// and brought up to date record by record, so the animal rules never search the records' fields.
struct AnimalFacts
{
    enum class Status : unsigned char { Present, Dead, Other } status = Status::Other;
    // Only an animal whose herd is stored as text adds its units to the pasture loads.
    bool herdIsText = false;
    // Filled for present animals only; the others stay at 0.
    double units = 0;
    // The exit date is filled only for dead animals, as mortality is the one rule that needs it.
    std::string id, herd, dateSortie;
};
// Depends on this one record alone, which is what lets a change to an animal be patched in place
// without reading the others.
AnimalFacts animalFacts(const json::object& animal)
{
    AnimalFacts facts;
    std::string_view statut = textField(animal, "statut");
    facts.status = statut == PRESENT  ? AnimalFacts::Status::Present
                   : statut == "Mort" ? AnimalFacts::Status::Dead
                                      : AnimalFacts::Status::Other;
    const json::value* herd = animal.if_contains("troupeauId");
    facts.herdIsText = herd && herd->is_string();
    facts.herd = textField(animal, "troupeauId");
    facts.id = textField(animal, "id");
    if (facts.status == AnimalFacts::Status::Dead)
        facts.dateSortie = textField(animal, "dateSortie");
    if (facts.status == AnimalFacts::Status::Present)
        facts.units = LIVESTOCK_UNITS(textField(animal, "espece"));
    return facts;
}
// Item i describes row i of the animal register; readAnimals takes the label and the exit reason
// from the row at the same position.
const std::vector<AnimalFacts>& animalFactsOf(Registers& registers)
{
    return registers.derived<std::vector<AnimalFacts>>(
        "alertes:animaux", {K::animaux},
        [&] {
            std::vector<AnimalFacts> all;
            Rows rows = registers.rows(K::animaux);
            all.reserve(rows->size());
            for (const auto& value : *rows)
                all.push_back(animalFacts(value.as_object()));
            return all;
        },
        [](std::vector<AnimalFacts>& all, std::string_view, const Registers::Changes& changes,
           const json::array& rows) { return patchAligned(all, changes, rows, animalFacts); });
}

// What one run of the rules shares: the registers, the dates, the look-ups by id and the alerts
// gathered so far. The look-ups are references, so a Context is made for a run and not kept.
struct Context
{
    Registers& registers;
    // Both limits are counted from today: for 2024-03-31 the horizon is 2024-04-15 and the
    // lookback 2024-03-01.
    std::string today, horizon, lookback;
    const RecordsById& animals;
    const RecordsById& herds;
    std::vector<Alerte> alerts;

    std::string animal(std::string_view id) const { return animalLabel(animals.find(id)); }
    std::string herd(std::string_view id) const
    {
        // A herd id that leads to no record still gives a readable detail, through the generic
        // word "troupeau".
        const json::object* found = herds.find(id);
        return found ? textOf(*found, "nom") : std::string("troupeau");
    }
    void add(std::string id, std::string_view priorite, std::string_view domaine, std::string titre, std::string detail,
             std::string_view module)
    {
        // The aggregate is filled by position, so this order has to follow the order of the fields
        // of Alerte.
        alerts.push_back({std::move(id), std::string(priorite), std::string(domaine), std::move(titre),
                          std::move(detail), std::string(module)});
    }
};

// An alert whose detail starts with the name of an animal or a herd: the rule's findings are kept by the register
// layer over the registers the rule reads, and the name is looked up at each drawing, so an animal's edit does
// not run the rule again.
struct Named
{
    Alerte alert; // its detail follows the name
    bool herd = false;
    std::string target;
};
using NamedAlerts = std::vector<Named>;

// Works on a copy of each alert, because the findings are kept between drawings: putting the name
// into the kept one would add it again at the next drawing.
void addNamed(Context& c, const NamedAlerts& named)
{
    for (const Named& item : named) {
        Alerte alert = item.alert;
        alert.detail = (item.herd ? c.herd(item.target) : c.animal(item.target)) + alert.detail;
        c.alerts.push_back(std::move(alert));
    }
}

// Any target kind other than "Animal" is taken as a herd, and the same choice picks the field the
// id is read from.
Named named(const json::object& intervention, Alerte alert)
{
    bool herd = textField(intervention, "cible") != "Animal";
    return {std::move(alert), herd, std::string(textField(intervention, herd ? "troupeauId" : "animalId"))};
}

// Rules 1 and 2 in one pass over the health register: reminders, then planned interventions.
NamedAlerts healthRules(Context& c, const json::array& health)
{
    const LatestByGroup& latest = latestRealised(c.registers);
    const std::vector<CareFacts>& facts = careFactsOf(c.registers);
    if (facts.size() != health.size())
        return {}; // cannot happen: the facts follow the register
    // Two lists let one pass keep the order of the rules, with all the reminders ahead of the
    // planned interventions.
    NamedAlerts found, planned;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const CareFacts& fact = facts[i];
        if (fact.status == CareFacts::Status::Other)
            continue;
        const json::object& record = health[i].as_object();
        if (fact.status == CareFacts::Status::Realised) {
            std::string_view rappel = fact.rappel;
            // The horizon itself is included: when it falls on 2024-04-15, a reminder for the 15th
            // is announced and one for the 16th is not.
            if (rappel.empty() || rappel > c.horizon)
                continue;
            // The comparison is strict because the record's own date is in the index too; with an
            // equal date allowed, each reminder would hide itself. An intervention of 2024-01-10
            // with a reminder for 2024-07-10 goes quiet once another of its group is realised on
            // 2024-07-05.
            auto group = latest.find(fact.group);
            if (group != latest.end() && group->second > fact.date)
                continue; // a later intervention of the same kind on the same target
            std::string motif(textField(record, "motif"));
            // The detail names the reason, or failing that the product, or failing that the type.
            if (motif.empty())
                motif = textField(record, "produit");
            if (motif.empty())
                motif = textField(record, "type");
            std::string type = lowerFr(textField(record, "type"));
            std::string id = "rappel-" + std::string(textField(record, "id"));
            // A reminder due today counts as coming, not as late.
            if (rappel < c.today)
                found.push_back(named(record, {id, std::string(URGENT), "Santé", "Rappel " + type + " en retard",
                                               " · " + motif + " · prévu le " + formatDateFr(rappel), "sante"}));
            else
                found.push_back(named(record, {id, std::string(ATTENTION), "Santé", "Rappel " + type + " à venir",
                                               " · " + motif + " · le " + formatDateFr(rappel), "sante"}));
        } else {
            std::string_view date = fact.date;
            if (date > c.horizon)
                continue;
            std::string type(textField(record, "type"));
            // An intervention planned for today is not overdue yet and stays at the lower
            // priority.
            bool overdue = date < c.today;
            planned.push_back(named(record, {"plan-" + std::string(textField(record, "id")),
                                             std::string(overdue ? ATTENTION : INFORMATION), "Santé",
                                             type + (overdue ? " planifiée non réalisée" : " planifiée"),
                                             " · " + formatDateFr(date), "sante"}));
        }
    }
    std::move(planned.begin(), planned.end(), std::back_inserter(found));
    return found;
}

// A rotation is open as long as no exit date is recorded; a planned exit date does not close it.
bool open(const json::object& rotation)
{
    return textOf(rotation, "dateSortie").empty();
}

// The active pastures with a capacity, and the pastures each herd of an open rotation stands on.
struct Grazing
{
    // These pointers, and the text views used as keys below, borrow from the register rows.
    // Grazing is therefore built again in each run and not kept as a derived value.
    std::vector<const json::object*> pastures;
    // The numbers are positions in `pastures`, which are also the positions in
    // AnimalFindings::loads.
    std::unordered_map<std::string_view, std::vector<std::size_t>> pasturesOfHerd;
};
Grazing grazingOf(Context& c, const json::array& rotations)
{
    Grazing grazing;
    std::unordered_map<std::string_view, std::size_t> positionOf;
    for (const auto& value : *c.registers.rows(K::paturages)) {
        const json::object& pasture = value.as_object();
        if (textField(pasture, "statut") == "Actif" && jsNumberField(pasture, "capaciteUBT") > 0) {
            // The position is taken before the push, so it is the one the pasture is about to get.
            // If an id appears twice, the first pasture keeps it.
            positionOf.emplace(textField(pasture, "id"), grazing.pastures.size());
            grazing.pastures.push_back(&pasture);
        }
    }
    // With no pasture to compare against a capacity, the rotations need not be read.
    if (grazing.pastures.empty())
        return grazing;
    for (const auto& value : rotations) {
        const json::object& rotation = value.as_object();
        auto at = positionOf.find(textField(rotation, "paturageId"));
        if (!open(rotation) || at == positionOf.end())
            continue;
        auto& list = grazing.pasturesOfHerd[textField(rotation, "troupeauId")];
        // Two open rotations of one herd on one pasture count once; otherwise a herd of 10 units
        // would load that pasture with 20.
        if (std::find(list.begin(), list.end(), at->second) == list.end())
            list.push_back(at->second);
    }
    return grazing;
}

// What rules 3, 4, 6, 8 and 11 find in the animals, read in one pass.
struct AnimalFindings
{
    std::vector<std::string> underWithdrawal, deaths, losingWeight, herdless;
    // herdlessCount covers all the herdless animals, while `herdless` holds only the first names.
    // presentCount serves as part of the base for the mortality rate.
    std::size_t presentCount = 0, herdlessCount = 0;
    std::vector<double> loads; // per pasture of `Grazing`
};
// Gathers what several rules need so that the animals are walked once. The rules that use the
// result raise their alerts later, each at its own place in the order.
AnimalFindings readAnimals(Context& c, const json::array& animals, const Grazing& grazing)
{
    const WithdrawalIndex& withdrawals = withdrawalIndex(c.registers);
    // The recent daily gains come from the weighings' growth index, which follows each save.
    const GrowthIndex& growth = growthIndex(c.registers);
    // The herd ids, looked up once per animal.
    std::unordered_set<std::string_view> herdIds;
    // The set holds views into the herd rows, and only ids stored as text enter it.
    for (const auto& value : *c.registers.rows(K::troupeaux))
        if (const json::value* id = value.as_object().if_contains("id"); id && id->is_string())
            herdIds.insert(std::string_view(id->get_string()));
    AnimalFindings found;
    // Sized before the early return below, because overgrazing reads one load for each pasture
    // whatever happens here.
    found.loads.assign(grazing.pastures.size(), 0.0);
    const std::vector<AnimalFacts>& facts = animalFactsOf(c.registers);
    if (facts.size() != animals.size())
        return found; // cannot happen: the facts follow the register
    using Status = AnimalFacts::Status;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const AnimalFacts& animal = facts[i];
        const json::object& record = animals[i].as_object();
        if (animal.status != Status::Present) {
            // The first day of the look-back counts. A dead animal with an empty exit date sorts
            // before it and is left out.
            if (animal.status == Status::Dead && animal.dateSortie >= c.lookback) {
                std::string item = animalLabel(&record);
                if (std::string motif = textOf(record, "motifSortie"); !motif.empty())
                    item += " (" + motif + ")";
                found.deaths.push_back(std::move(item));
            }
            continue;
        }
        ++found.presentCount;
        // A period that ends today is still running.
        std::string_view end = std::max(withdrawals.of('A', animal.id), withdrawals.of('T', animal.herd));
        // The later of the two ends decides: with the animal's own on 2024-03-12 and its herd's on
        // 2024-03-20, the animal is listed until the 20th.
        if (!end.empty() && end >= c.today)
            found.underWithdrawal.push_back(animalLabel(&record) + " → " + formatDateFr(end));
        // A recent gain may be absent, so it is tested before it is read. At least two weighings
        // are asked for, and a gain of exactly zero is not a loss.
        if (const AnimalGrowth* own = growthOf(growth, animal.id);
            own && own->weighings.size() >= 2 && own->growth.gmqRecent && *own->growth.gmqRecent < 0)
            found.losingWeight.push_back(animalLabel(&record) + " (" + std::to_string(*own->growth.gmqRecent) +
                                         " g/j)");
        // Each animal adds its units to every pasture its herd grazes, in the animals' order as the load of
        // one pasture sums them.
        if (animal.herdIsText)
            if (auto on = grazing.pasturesOfHerd.find(animal.herd); on != grazing.pasturesOfHerd.end())
                for (std::size_t at : on->second)
                    found.loads[at] += animal.units;
        // An id that matches no herd record counts as herdless, like an empty one. The count goes
        // up before the limit is tested, so it goes on after the list is full, and no label is
        // built for the animals beyond it.
        if (!herdIds.contains(animal.herd) && ++found.herdlessCount <= HERDLESS_LISTED)
            found.herdless.push_back(animalLabel(&record));
    }
    return found;
}

// One alert with a fixed id covers all the animals concerned, whose names and end dates go into
// the detail.
void withdrawals(Context& c, const AnimalFindings& found)
{
    if (!found.underWithdrawal.empty())
        c.add("attente", INFORMATION, "Santé",
              std::to_string(found.underWithdrawal.size()) + " animal(aux) en délai d’attente",
              joined(found.underWithdrawal), "sante");
}

void mortality(Context& c, const AnimalFindings& found)
{
    if (found.deaths.empty())
        return;
    double deaths = static_cast<double>(found.deaths.size());
    // The base is the animals present plus the dead ones, since the dead are no longer among the
    // present: 1 death with 9 present gives 10 %.
    double rate = deaths / std::max(1.0, static_cast<double>(found.presentCount) + deaths) * 100;
    // Three deaths are urgent in a herd of any size, and so is a rate of 5 % or more. One death
    // with 99 present, 1 %, stays at the middle priority.
    c.add("mortalite", found.deaths.size() >= 3 || rate >= 5 ? URGENT : ATTENTION, "Santé",
          std::to_string(found.deaths.size()) + " mortalité(s) sur 30 jours (" + formatNumberFr(rate, 1) + " %)",
          joined(found.deaths), "animaux");
}

// Reads only the reproduction register and the dates, and leaves the female as an id for addNamed
// to resolve. That is why buildAlerts can keep its findings with this one register as the
// dependency.
NamedAlerts reproduction(Context& c)
{
    NamedAlerts found;
    auto add = [&](std::string id, std::string_view priorite, std::string titre, std::string detail,
                   std::string_view female) {
        found.push_back({{std::move(id), std::string(priorite), "Reproduction", std::move(titre), std::move(detail),
                          "reproduction"},
                         false,
                         std::string(female)});
    };
    for (const auto& value : *c.registers.rows(K::reproduction)) {
        const json::object& record = value.as_object();
        std::string_view diagnostic = textField(record, "diagnostic");
        // A record matters while its outcome is awaited, unless the diagnosis already found the
        // female empty.
        if (textField(record, "issue") != "En attente" || diagnostic == "Vide")
            continue;
        std::string id(textField(record, "id"));
        std::string_view female = textField(record, "femelleId");
        std::string_view due = textField(record, "dateMiseBasPrevue");
        // The cases exclude each other, so a record raises at most one alert: birth date passed,
        // then birth within the horizon, then a diagnosis still to do 45 days or more after
        // mating. If those days cannot be worked out they count as 0 and nothing is raised.
        if (due < c.today)
            add("mb-" + id, URGENT, "Mise bas dépassée",
                " · prévue le " + formatDateFr(due) + " : surveiller ou enregistrer l’issue", female);
        else if (due <= c.horizon)
            add("mb-" + id, ATTENTION, "Mise bas imminente", " · prévue le " + formatDateFr(due), female);
        else if (diagnostic == "Non fait" && daysBetween(textField(record, "dateSaillie"), c.today).value_or(0) >= 45)
            add("diag-" + id, INFORMATION, "Diagnostic de gestation à faire",
                " · saillie du " + formatDateFr(textField(record, "dateSaillie")), female);
    }
    return found;
}

void weightLoss(Context& c, const AnimalFindings& found)
{
    if (!found.losingWeight.empty())
        c.add("pertes", ATTENTION, "Croissance",
              std::to_string(found.losingWeight.size()) + " animal(aux) en perte de poids", joined(found.losingWeight),
              "pesees");
}

// Gives one alert per open rotation whose planned exit lies before today; an exit planned for
// today is not late. Names are put in directly, since this rule runs at each build and its
// findings are not kept.
void pastureExits(Context& c, const json::array& rotations)
{
    const RecordsById& pastures = recordsById(c.registers, K::paturages);
    for (const auto& value : rotations) {
        const json::object& rotation = value.as_object();
        std::string_view planned = textField(rotation, "dateSortiePrevue");
        if (!open(rotation) || planned.empty() || planned >= c.today)
            continue;
        // Looks in the whole pasture register, not in Grazing, so a pasture that is not active or
        // has no capacity still gives its name.
        const json::object* pasture = pastures.find(textField(rotation, "paturageId"));
        c.add("rot-" + std::string(textField(rotation, "id")), ATTENTION, "Pâturages", "Sortie de pâturage dépassée",
              c.herd(textField(rotation, "troupeauId")) + " sur " +
                  (pasture ? textOf(*pasture, "nom") : std::string("pâturage")) + " · sortie prévue le " +
                  formatDateFr(planned),
              "rotation");
    }
}

void overgrazing(Context& c, const Grazing& grazing, const AnimalFindings& found)
{
    for (std::size_t i = 0; i < grazing.pastures.size(); ++i) {
        const json::object& pasture = *grazing.pastures[i];
        // A load equal to the capacity is accepted: 12 units on a capacity of 12 raise nothing,
        // 12.5 do. Loads and pastures share the index i.
        if (!(found.loads[i] > jsNumberField(pasture, "capaciteUBT")))
            continue;
        c.add("surp-" + std::string(textField(pasture, "id")), URGENT, "Pâturages", "Surpâturage",
              textOf(pasture, "nom") + " : " + formatNumberFr(found.loads[i], 1) + " UBT pour " +
                  textOf(pasture, "capaciteUBT") + " UBT de capacité",
              "rotation");
    }
}

// Independent of feedAutonomy: a feed can raise both alerts, and the id prefixes "stock-" and
// "auto-" keep them apart.
void stockThresholds(Context& c, const RawRowsView& stocks)
{
    for (const json::object* row : stocks.objects) {
        // The shared rule, over the row's numbers as the raw coercions read them.
        if (!stockAtThreshold(json::object{{"seuilAlerte", rawNumber(*row, "seuilAlerte")},
                                           {"quantite", rawNumber(*row, "quantite")}}))
            continue;
        // The category decides both the domain shown and the module the alert belongs to.
        bool feed = rawText(*row, "categorie") == "Aliment";
        c.add("stock-" + rawText(*row, "id"), ATTENTION, feed ? "Alimentation" : "Stocks", "Stock au seuil d’alerte",
              rawText(*row, "produit") + " : " + formatNumberFr(rawNumber(*row, "quantite"), 3) + " " +
                  rawText(*row, "unite") + " (seuil " + formatNumberFr(rawNumber(*row, "seuilAlerte"), 3) + ")",
              feed ? "alimentation" : "stocks");
    }
}

void feedAutonomy(Context& c, const RawRowsView& stocks)
{
    // Total quantity distributed per stock over the look-back. The keys are views into the
    // distribution rows, so the map stays within this function.
    std::unordered_map<std::string_view, double> recentUse;
    for (const auto& value : *c.registers.rows(K::distributions)) {
        const json::object& distribution = value.as_object();
        if (textField(distribution, "date") >= c.lookback)
            recentUse[textField(distribution, "stockId")] += jsNumberField(distribution, "quantite");
    }
    for (const json::object* row : stocks.objects) {
        if (rawText(*row, "categorie") != "Aliment")
            continue;
        std::string id = rawText(*row, "id");
        auto use = recentUse.find(id);
        // Always over 30 days, whatever the history.
        double daily = use == recentUse.end() ? 0 : use->second / LOOKBACK_DAYS;
        // Without recent use there is no rate to project, and this also keeps the division below
        // away from zero.
        if (!(daily > 0))
            continue;
        // Rounded down to whole days: 240 used in 30 days is 8 a day, so 100 left gives 12 days
        // and 50 left gives 6, which is urgent.
        double days = std::floor(rawNumber(*row, "quantite") / daily);
        // The horizon of 15 days serves as the limit here too, and is excluded: 14 days left raise
        // an alert, 15 do not.
        if (!(days < HORIZON_DAYS))
            continue;
        c.add("auto-" + id, days < 7 ? URGENT : ATTENTION, "Alimentation", "Autonomie alimentaire faible",
              rawText(*row, "produit") + " : environ " + formatNumberFr(days, 0) +
                  " jour(s) au rythme des 30 derniers jours",
              "alimentation");
    }
}

void herdless(Context& c, const AnimalFindings& found)
{
    // The count decides, not the list, and the "…" appears only when some names were left out.
    if (found.herdlessCount > 0)
        c.add("sans-troupeau", INFORMATION, "Cheptel",
              std::to_string(found.herdlessCount) + " animal(aux) sans troupeau",
              joined(found.herdless) + (found.herdlessCount > HERDLESS_LISTED ? "…" : ""), "troupeaux");
}

void unpaidSales(Context& c)
{
    RawRowsView payments = c.registers.raw(K::encaissements);
    // Several payments for one sale add up here before the sales are read, so instalments are
    // judged on their sum.
    std::unordered_map<std::string, double> paid;
    for (const json::object* payment : payments.objects)
        paid[rawText(*payment, "venteId")] += rawNumber(*payment, "montant");
    std::vector<std::string> items;
    RawRowsView sales = c.registers.raw(K::ventes);
    for (const json::object* sale : sales.objects) {
        std::string date = rawText(*sale, "date");
        // Only sales dated before the look-back are considered, and one without a date cannot be
        // aged.
        if (date.empty() || date >= c.lookback)
            continue;
        auto it = paid.find(rawText(*sale, "id"));
        // A sale with no payment counts as 0 paid. For a total of 100, payments of 60 and 30 leave
        // it listed, while 60 and 40 settle it.
        if ((it == paid.end() ? 0.0 : it->second) < rawNumber(*sale, "total"))
            items.push_back(rawText(*sale, "code") + " · " + rawText(*sale, "client"));
    }
    if (!items.empty())
        c.add("impayes", ATTENTION, "Ventes",
              std::to_string(items.size()) + " facture(s) non soldée(s) depuis plus de 30 jours", joined(items),
              "ventes-achats");
}

void overdueMaintenance(Context& c)
{
    std::vector<std::string> items;
    RawRowsView maintenances = c.registers.raw(K::maintenances);
    for (const json::object* row : maintenances.objects) {
        std::string date = rawText(*row, "date");
        // The empty date has to be ruled out by hand, as it would sort before today and look
        // overdue.
        if (rawText(*row, "statut") == "Prévue" && !date.empty() && date < c.today)
            items.push_back(rawText(*row, "code") + " · " + rawText(*row, "description"));
    }
    if (!items.empty())
        c.add("maintenance", INFORMATION, "Équipements",
              std::to_string(items.size()) + " maintenance(s) prévue(s) dépassée(s)", joined(items), "equipements");
}

// Whether any backed-up value holds a record: an array of at least one element under a key other than the
// backup bookkeeping ones.
bool anyStoredRecord(Registers& registers)
{
    Store& store = registers.store();
    for (const auto& key : store.keys()) {
        if (isBackupBookkeepingKey(key))
            continue;
        // Keys that hold records are read through the register layer; for the others the stored
        // text is parsed here. The search stops at the first array with an element.
        if (store.holdsRecords(key)) {
            if (!registers.rows(key)->empty())
                return true;
            continue;
        }
        std::optional<std::string> text = store.get(key);
        if (!text)
            continue;
        ParsedJson parsed = parseJson(*text);
        if (parsed.ok && parsed.value.is_array() && !parsed.value.get_array().empty())
            return true;
    }
    return false;
}

std::optional<Alerte> backupAge(Registers& registers, std::string_view today)
{
    // With no record stored there is nothing to back up, so a new installation gets no reminder.
    if (!anyStoredRecord(registers))
        return std::nullopt;
    std::optional<std::string> last = registers.store().get(K::sauvegardeDerniere);
    bool never = !last || last->empty();
    // The first ten characters carry the day, as in 2024-03-01T08:30. A difference that cannot be
    // worked out counts as 0 days and so raises no alert.
    int age = never ? 0 : daysBetween(std::string_view(*last).substr(0, 10), today).value_or(0);
    // Up to 7 days raises nothing, 8 to 30 days gives an information, and 31 days or more, or no
    // backup at all, gives the middle priority.
    if (!never && age <= 7)
        return std::nullopt;
    return Alerte{"sauvegarde",
                  std::string(never || age > 30 ? ATTENTION : INFORMATION),
                  "Sauvegarde",
                  never ? "Aucune sauvegarde des données"
                        : "Dernière sauvegarde il y a " + std::to_string(age) + " jours",
                  "Paramètres › Données et sauvegardes : sauvegardez, puis copiez le dossier « ORNAKI Sauvegardes » "
                  "sur une clé USB",
                  "parametres"};
}

} // namespace

// A priority that is not one of the two tested gets the last set of colours, the one used for
// information.
PriorityColours priorityColours(std::string_view priorite)
{
    if (priorite == URGENT)
        return {"#fff0ee", "#e9a39b", "#9d2d24"};
    if (priorite == ATTENTION)
        return {"#fff8e9", "#e7c27e", "#805310"};
    return {"#eff7f2", "#a6d1b5", "#23653e"};
}

// Sort key for buildAlerts, lowest first. An unknown priority gets 3 and so comes after the
// information alerts.
int priorityRank(std::string_view priorite)
{
    if (priorite == URGENT)
        return 0;
    if (priorite == ATTENTION)
        return 1;
    return priorite == INFORMATION ? 2 : 3;
}

std::string rawText(const json::object& row, std::string_view field)
{
    return std::string(textField(row, field));
}

// A missing field or a value that is not finite gives 0. One NaN would otherwise spoil a whole
// sum, such as the payments of a sale, and make the comparisons on it false.
double rawNumber(const json::object& row, std::string_view field)
{
    const json::value* value = row.if_contains(field);
    double number = value ? jsNumber(*value) : 0.0;
    return std::isfinite(number) ? number : 0.0;
}

// Runs the rules for `today`. The order of the calls shows in the result, since alerts of equal
// priority stay in the order they were added.
std::vector<Alerte> buildAlerts(Registers& registers, std::string_view today)
{
    Context c{registers,
              std::string(today),
              addDays(today, HORIZON_DAYS),
              addDays(today, -LOOKBACK_DAYS),
              recordsById(registers, K::animaux),
              recordsById(registers, K::troupeaux),
              {}};
    Rows animals = registers.rows(K::animaux);
    Rows rotations = registers.rows(K::rotations);
    // The rules over one history register each keep their findings until that register changes (or the day).
    auto part = [&](std::string_view name, std::vector<std::string_view> keys, auto rule) -> const auto&
    {
        using Value = std::invoke_result_t<decltype(rule)>;
        // The day is part of the name, as in "alertes:sante:2024-03-31", because the findings
        // depend on it as well as on the registers. `keys` has to list each register the rule
        // reads, or a change to one left out would not refresh the findings.
        return registers.derived<Value>("alertes:" + std::string(name) + ":" + c.today, keys, rule);
    };

    // The rule leaves names out, so the health register is enough as a dependency; addNamed then
    // adds the current names outside the kept part.
    addNamed(c, part("sante", {K::sante}, [&] { return healthRules(c, *registers.rows(K::sante)); }));
    Grazing grazing = grazingOf(c, *rotations);
    AnimalFindings found = readAnimals(c, *animals, grazing);
    withdrawals(c, found);
    mortality(c, found);
    addNamed(c, part("reproduction", {K::reproduction}, [&] { return reproduction(c); }));
    weightLoss(c, found);
    pastureExits(c, *rotations);
    overgrazing(c, grazing, found);
    // Gives a rule a Context of its own with no alerts in it. If it ran on `c`, the kept value
    // would also take in the alerts the earlier rules had added.
    auto alone = [&](auto rule) {
        return [&c, rule] {
            Context own{c.registers, c.today, c.horizon, c.lookback, c.animals, c.herds, {}};
            rule(own);
            return std::move(own.alerts);
        };
    };
    const std::vector<Alerte>& stockAlerts = part("stocks", {K::stocks, K::distributions}, alone([](Context& own) {
                                                      RawRowsView stocks = own.registers.raw(K::stocks);
                                                      stockThresholds(own, stocks);
                                                      feedAutonomy(own, stocks);
                                                  }));
    // Copied, not moved, because the list stays with the register layer for the next run.
    c.alerts.insert(c.alerts.end(), stockAlerts.begin(), stockAlerts.end());
    herdless(c, found);
    const std::vector<Alerte>& unpaid =
        part("impayes", {K::encaissements, K::ventes}, alone([](Context& own) { unpaidSales(own); }));
    c.alerts.insert(c.alerts.end(), unpaid.begin(), unpaid.end());
    const std::vector<Alerte>& maintenance =
        part("maintenances", {K::maintenances}, alone([](Context& own) { overdueMaintenance(own); }));
    c.alerts.insert(c.alerts.end(), maintenance.begin(), maintenance.end());
    if (std::optional<Alerte> backup = backupAge(registers, today))
        c.alerts.push_back(std::move(*backup));

    // The sort must be stable to keep the order of the rules within each priority.
    std::stable_sort(c.alerts.begin(), c.alerts.end(), [](const Alerte& a, const Alerte& b) {
        return priorityRank(a.priorite) < priorityRank(b.priorite);
    });
    // The move is needed because a member of a local variable is not moved by a plain return and
    // would be copied.
    return std::move(c.alerts);
}

// Keeps the finished list for the day and builds it again when one of the listed keys changes;
// buildAlerts can still reuse the parts whose own registers did not change.
const std::vector<Alerte>& currentAlerts(Registers& registers, std::string_view today)
{
    // Every key: the backup rule looks at whether any register holds a record.
    std::vector<std::string_view> keys;
    for (const auto& entry : storageKeyMap())
        keys.push_back(entry.key);
    // Added by hand so that a new backup refreshes the list, as its date decides the backup alert.
    keys.push_back(K::sauvegardeDerniere);
    return registers.derived<std::vector<Alerte>>("alertes:" + std::string(today), keys,
                                                  [&] { return buildAlerts(registers, today); });
}

// Counts all the alerts that are not mere information: 2 urgent, 1 of middle priority and 4
// informations give 3.
int alertsToFollow(const std::vector<Alerte>& alerts)
{
    return static_cast<int>(
        std::count_if(alerts.begin(), alerts.end(), [](const Alerte& alert) { return alert.priorite != INFORMATION; }));
}

} // namespace ornaki
