/*
 * Turns the registers into one list of alerts ordered by priority. `buildAlerts` prepares a
 * Context with the day, its two date bounds and the lookups, then runs the rules in turn; they
 * append through `Context::add`, and the backup alert is added last, before a stable sort. Indexes
 * built from a single register are kept through `registers.derived`, and `currentAlerts` keeps the
 * finished list for each day in the same way. Dates are compared as text, which is correct only
 * while they are written year first with padded months and days.
 */
#include "alerts_rules.hpp"

#include "core/helpers.hpp"
#include "core/livestock_rules.hpp"
#include "health/health_rules.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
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
// Used both for the date bound and as the divisor of the daily feed use. The messages of
// `mortality`, `feedAutonomy` and `unpaidSales` spell out 30 days as fixed text and must be
// changed along with it.
constexpr int LOOKBACK_DAYS = 30;
// Limits the names written out, not the number announced in the title.
constexpr std::size_t HERDLESS_LISTED = 12;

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

bool present(const json::object& animal)
{
    return textField(animal, "statut") == PRESENT;
}

// The latest date of the realised interventions of each reminder group (type, target kind, target): a
// reminder is superseded when its group holds a strictly later one.
using LatestByGroup = std::unordered_map<std::string, std::string>;
const LatestByGroup& latestRealised(Registers& registers)
{
    return registers.derived<LatestByGroup>("alertes:derniers-realises", {K::sante}, [&] {
        LatestByGroup latest;
        for (const auto& value : *registers.rows(K::sante)) {
            const json::object& record = value.as_object();
            if (textField(record, "statut") != REALISED)
                continue;
            // A new group starts with an empty date, which sorts before any real one, so the first
            // realised intervention replaces it. With dates on the 3rd, the 9th and the 5th, the
            // group ends up holding the 9th.
            std::string& date = latest[reminderGroup(record)];
            date = std::max(date, std::string(textField(record, "date")));
        }
        return latest;
    });
}

// The latest withdrawal end of the realised treatments with a period, by the animal or the herd they reach
// (as `withdrawalEndDate` picks them): an animal is under withdrawal when the later of its own and its
// herd's is not before the day.
struct WithdrawalIndex
{
    // The keys are views of text held by the health rows, so the index may be used only while
    // those rows exist. The end dates are computed and therefore owned.
    std::unordered_map<std::string_view, std::string> byAnimal;
    std::unordered_map<std::string_view, std::string> byHerd;
};
const WithdrawalIndex& withdrawalIndex(Registers& registers)
{
    return registers.derived<WithdrawalIndex>("alertes:fins-attente", {K::sante}, [&] {
        WithdrawalIndex index;
        for (const auto& value : *registers.rows(K::sante)) {
            const json::object& record = value.as_object();
            double days = jsNumberField(record, "delaiAttenteJours");
            // Written as a negation so that a period that is not a number is dropped together with
            // zero and negative ones.
            if (textField(record, "statut") != REALISED || !(days > 0))
                continue;
            std::string_view cible = textField(record, "cible");
            // The period is counted from the day of treatment: 10 days from the 1st end on the
            // 11th.
            std::string end = addDays(textField(record, "date"), days);
            std::string* latest = nullptr;
            // A herd treatment without a herd id is left out. Stored under an empty key, it would
            // reach each animal that has no herd, since `withdrawals` looks those up with an empty
            // id.
            if (cible == "Animal")
                latest = &index.byAnimal[textField(record, "animalId")];
            else if (cible == "Troupeau" && !textField(record, "troupeauId").empty())
                latest = &index.byHerd[textField(record, "troupeauId")];
            // An entry just created is empty, so the first end date always replaces it; after that
            // only a later one does.
            if (latest && end > *latest)
                *latest = std::move(end);
        }
        return index;
    });
}

// The recent daily gain of each animal from its weighings (`growthSummary`), when known.
using GainByAnimal = std::unordered_map<std::string_view, long>;
const GainByAnimal& recentGains(Registers& registers)
{
    return registers.derived<GainByAnimal>("alertes:gains-recents", {K::pesees}, [&] {
        // Gathers the weighings of each animal first, as a gain can only be worked out from its
        // whole series. The pointers serve inside this builder and are not kept; the keys of the
        // result still view the rows.
        std::unordered_map<std::string_view, Pointers> weighings;
        for (const auto& value : *registers.rows(K::pesees))
            weighings[textField(value.as_object(), "animalId")].push_back(&value.as_object());
        GainByAnimal gains;
        // One weighing gives nothing to compare. An animal missing from the result has an unknown
        // gain, which is not the same as a gain of zero.
        for (const auto& [animal, own] : weighings)
            if (own.size() >= 2)
                if (auto gain = growthSummary(own).gmqRecent)
                    gains.emplace(animal, *gain);
        return gains;
    });
}

// Carries what the rules share during one build. It holds references to the registers and lookups,
// so it must not outlive the call that made it, and `buildAlerts` fills it by position, so the
// order of the fields matters.
struct Context
{
    Registers& registers;
    std::string today, horizon, lookback;
    const RecordsById& animals;
    const RecordsById& herds;
    std::vector<Alerte> alerts;

    std::string animal(std::string_view id) const { return animalLabel(animals.find(id)); }
    std::string herd(std::string_view id) const
    {
        // A herd that is no longer in the register gets the general word, so the alert still reads
        // as a sentence.
        const json::object* found = herds.find(id);
        return found ? textOf(*found, "nom") : std::string("troupeau");
    }
    std::string target(const json::object& intervention) const
    {
        // Any target kind other than "Animal" is read as a herd.
        return textField(intervention, "cible") == "Animal" ? animal(textField(intervention, "animalId"))
                                                            : herd(textField(intervention, "troupeauId"));
    }
    // Alerts about one record take a prefix and the record's id, such as "rappel-" or "plan-",
    // while grouped alerts have a fixed id. The prefix keeps two rules apart when they speak of
    // the same record.
    void add(std::string id, std::string_view priorite, std::string_view domaine, std::string titre, std::string detail,
             std::string_view module)
    {
        alerts.push_back({std::move(id), std::string(priorite), std::string(domaine), std::move(titre),
                          std::move(detail), std::string(module)});
    }
};

void healthReminders(Context& c, const json::array& health)
{
    const LatestByGroup& latest = latestRealised(c.registers);
    for (const auto& value : health) {
        const json::object& record = value.as_object();
        std::string_view rappel = textField(record, "prochainRappel");
        // The horizon day itself is included: on the 1st, a reminder for the 16th is announced and
        // one for the 17th is not. There is no lower bound, so an overdue reminder stays until a
        // later intervention supersedes it.
        if (textField(record, "statut") != REALISED || rappel.empty() || rappel > c.horizon)
            continue;
        auto group = latest.find(reminderGroup(record));
        // The comparison is strict because the record belongs to its own group: with "not earlier"
        // it would supersede itself. Two interventions of the group on the same day both keep
        // their reminders.
        if (group != latest.end() && group->second > textField(record, "date"))
            continue; // a later intervention of the same kind on the same target
        std::string motif(textField(record, "motif"));
        // The detail falls back from the reason to the product and then to the type, so it is
        // blank only when all three are.
        if (motif.empty())
            motif = textField(record, "produit");
        if (motif.empty())
            motif = textField(record, "type");
        std::string type = lowerFr(textField(record, "type"));
        std::string id = "rappel-" + std::string(textField(record, "id"));
        // A reminder due today is still "à venir"; it becomes late the next day.
        if (rappel < c.today)
            c.add(id, URGENT, "Santé", "Rappel " + type + " en retard",
                  c.target(record) + " · " + motif + " · prévu le " + formatDateFr(rappel), "sante");
        else
            c.add(id, ATTENTION, "Santé", "Rappel " + type + " à venir",
                  c.target(record) + " · " + motif + " · le " + formatDateFr(rappel), "sante");
    }
}

void plannedInterventions(Context& c, const json::array& health)
{
    for (const auto& value : health) {
        const json::object& record = value.as_object();
        std::string_view date = textField(record, "date");
        if (textField(record, "statut") != PLANNED || date > c.horizon)
            continue;
        std::string type(textField(record, "type"));
        // A planned intervention that was missed rises to ATTENTION only, whereas a late reminder
        // is URGENT. One planned for today is not yet overdue.
        bool overdue = date < c.today;
        c.add("plan-" + std::string(textField(record, "id")), overdue ? ATTENTION : INFORMATION, "Santé",
              type + (overdue ? " planifiée non réalisée" : " planifiée"),
              c.target(record) + " · " + formatDateFr(date), "sante");
    }
}

void withdrawals(Context& c, const json::array& animals)
{
    const WithdrawalIndex& index = withdrawalIndex(c.registers);
    // Returns an empty view when nothing is known. As that sorts before any date, the maximum
    // below picks the other side without a special case. The views point into the index, not into
    // temporaries.
    auto latestOf = [](const auto& ends, std::string_view key) {
        auto it = ends.find(key);
        return it == ends.end() ? std::string_view() : std::string_view(it->second);
    };
    std::vector<std::string> items;
    for (const auto& value : animals) {
        const json::object& animal = value.as_object();
        if (!present(animal))
            continue;
        // With the animal's own period ending on the 5th and its herd's on the 9th, the 9th is
        // kept. The herd is the animal's present one, so moving an animal changes which herd
        // treatments count for it.
        std::string_view end = std::max(latestOf(index.byAnimal, textField(animal, "id")),
                                        latestOf(index.byHerd, textField(animal, "troupeauId")));
        // A period that ends today is still running.
        if (!end.empty() && end >= c.today)
            items.push_back(animalLabel(&animal) + " → " + formatDateFr(end));
    }
    if (!items.empty())
        c.add("attente", INFORMATION, "Santé", std::to_string(items.size()) + " animal(aux) en délai d’attente",
              joined(items), "sante");
}

void mortality(Context& c, const json::array& animals)
{
    std::vector<std::string> items;
    std::size_t presentCount = 0;
    for (const auto& value : animals) {
        const json::object& animal = value.as_object();
        // Animals that left in another way, such as by sale, are neither present nor dead and stay
        // out of the rate. A death without an exit date is left out as well, because an empty date
        // sorts before the bound.
        if (present(animal))
            ++presentCount;
        else if (textField(animal, "statut") == "Mort" && textField(animal, "dateSortie") >= c.lookback) {
            std::string item = animalLabel(&animal);
            if (std::string motif = textOf(animal, "motifSortie"); !motif.empty())
                item += " (" + motif + ")";
            items.push_back(std::move(item));
        }
    }
    if (items.empty())
        return;
    double deaths = static_cast<double>(items.size());
    // Deaths are set against the animals present plus the dead, who are no longer among them. With
    // 2 deaths and 38 present the rate is 2 / 40 = 5 %, which is already urgent although there are
    // fewer than three deaths.
    double rate = deaths / std::max(1.0, static_cast<double>(presentCount) + deaths) * 100;
    c.add("mortalite", items.size() >= 3 || rate >= 5 ? URGENT : ATTENTION, "Santé",
          std::to_string(items.size()) + " mortalité(s) sur 30 jours (" + formatNumberFr(rate, 1) + " %)",
          joined(items), "animaux");
}

void reproduction(Context& c)
{
    for (const auto& value : *c.registers.rows(K::reproduction)) {
        const json::object& record = value.as_object();
        std::string_view diagnostic = textField(record, "diagnostic");
        // A recorded outcome or a negative diagnosis closes the case, so no birth is expected any
        // more.
        if (textField(record, "issue") != "En attente" || diagnostic == "Vide")
            continue;
        std::string id(textField(record, "id"));
        std::string female = c.animal(textField(record, "femelleId"));
        std::string_view due = textField(record, "dateMiseBasPrevue");
        // The branches exclude one another, so a mating gives one alert at most. The diagnosis is
        // asked for only when the birth lies beyond the horizon and at least 45 days have passed;
        // a mating date that gives no day count is taken as 0 days and stays silent.
        if (due < c.today)
            c.add("mb-" + id, URGENT, "Reproduction", "Mise bas dépassée",
                  female + " · prévue le " + formatDateFr(due) + " : surveiller ou enregistrer l’issue",
                  "reproduction");
        else if (due <= c.horizon)
            c.add("mb-" + id, ATTENTION, "Reproduction", "Mise bas imminente",
                  female + " · prévue le " + formatDateFr(due), "reproduction");
        else if (diagnostic == "Non fait" && daysBetween(textField(record, "dateSaillie"), c.today).value_or(0) >= 45)
            c.add("diag-" + id, INFORMATION, "Reproduction", "Diagnostic de gestation à faire",
                  female + " · saillie du " + formatDateFr(textField(record, "dateSaillie")), "reproduction");
    }
}

void weightLoss(Context& c, const json::array& animals)
{
    const GainByAnimal& gains = recentGains(c.registers);
    std::vector<std::string> items;
    for (const auto& value : animals) {
        const json::object& animal = value.as_object();
        if (!present(animal))
            continue;
        auto gain = gains.find(textField(animal, "id"));
        // An unknown gain is passed over, and a gain of exactly zero is not a loss.
        if (gain != gains.end() && gain->second < 0)
            items.push_back(animalLabel(&animal) + " (" + std::to_string(gain->second) + " g/j)");
    }
    if (!items.empty())
        c.add("pertes", ATTENTION, "Croissance", std::to_string(items.size()) + " animal(aux) en perte de poids",
              joined(items), "pesees");
}

// A rotation is open until its actual exit date is filled in; the planned exit date plays no part.
bool open(const json::object& rotation)
{
    return textOf(rotation, "dateSortie").empty();
}

void pastureExits(Context& c, const json::array& rotations)
{
    const RecordsById& pastures = recordsById(c.registers, K::paturages);
    for (const auto& value : rotations) {
        const json::object& rotation = value.as_object();
        std::string_view planned = textField(rotation, "dateSortiePrevue");
        // The empty test has to come before the comparison, since an empty planned date sorts
        // before today and would look overdue. An exit planned for today is not late.
        if (!open(rotation) || planned.empty() || planned >= c.today)
            continue;
        // The pasture may be gone from its register while the rotation remains, in which case a
        // general word takes the place of its name.
        const json::object* pasture = pastures.find(textField(rotation, "paturageId"));
        c.add("rot-" + std::string(textField(rotation, "id")), ATTENTION, "Pâturages", "Sortie de pâturage dépassée",
              c.herd(textField(rotation, "troupeauId")) + " sur " +
                  (pasture ? textOf(*pasture, "nom") : std::string("pâturage")) + " · sortie prévue le " +
                  formatDateFr(planned),
              "rotation");
    }
}

void overgrazing(Context& c, const json::array& rotations, const json::array& animals)
{
    // The active pastures with a capacity, and the pastures each herd of an open rotation stands on.
    std::vector<const json::object*> pastures;
    // Gives each pasture id its position in `pastures`; `loads` uses the same positions, so
    // neither list may be reordered or shortened afterwards.
    std::unordered_map<std::string_view, std::size_t> positionOf;
    for (const auto& value : *c.registers.rows(K::paturages)) {
        const json::object& pasture = value.as_object();
        // A pasture without a positive capacity has nothing to be compared with, and any animal on
        // it would otherwise count as overgrazing.
        if (textField(pasture, "statut") == "Actif" && jsNumberField(pasture, "capaciteUBT") > 0) {
            positionOf.emplace(textField(pasture, "id"), pastures.size());
            pastures.push_back(&pasture);
        }
    }
    if (pastures.empty())
        return;
    std::unordered_map<std::string_view, std::vector<std::size_t>> pasturesOfHerd;
    for (const auto& value : rotations) {
        const json::object& rotation = value.as_object();
        auto at = positionOf.find(textField(rotation, "paturageId"));
        if (!open(rotation) || at == positionOf.end())
            continue;
        auto& list = pasturesOfHerd[textField(rotation, "troupeauId")];
        // Two open rotations of one herd on the same pasture must add its animals once, or the
        // load would double.
        if (std::find(list.begin(), list.end(), at->second) == list.end())
            list.push_back(at->second);
    }
    // One pass over the animals, each adding its units to every pasture its herd grazes, in the animals'
    // order as the load of one pasture sums them.
    std::vector<double> loads(pastures.size(), 0.0);
    for (const auto& value : animals) {
        const json::object& animal = value.as_object();
        // Read directly instead of through `textField`, so that a missing or non-text herd is told
        // apart from an empty one and cannot be matched with a rotation that names no herd.
        const json::value* herd = animal.if_contains("troupeauId");
        if (!present(animal) || herd == nullptr || !herd->is_string())
            continue;
        auto grazing = pasturesOfHerd.find(std::string_view(herd->get_string()));
        if (grazing == pasturesOfHerd.end())
            continue;
        double units = LIVESTOCK_UNITS(textField(animal, "espece"));
        // The units are not shared out: a herd of 10 UBT with open rotations on two pastures adds
        // 10 to each.
        for (std::size_t at : grazing->second)
            loads[at] += units;
    }
    for (std::size_t i = 0; i < pastures.size(); ++i) {
        const json::object& pasture = *pastures[i];
        // A load equal to the capacity is accepted: 12 UBT on a pasture for 12 gives no alert,
        // 12.5 does.
        if (!(loads[i] > jsNumberField(pasture, "capaciteUBT")))
            continue;
        c.add("surp-" + std::string(textField(pasture, "id")), URGENT, "Pâturages", "Surpâturage",
              textOf(pasture, "nom") + " : " + formatNumberFr(loads[i], 1) + " UBT pour " +
                  textOf(pasture, "capaciteUBT") + " UBT de capacité",
              "rotation");
    }
}

void stockThresholds(Context& c, const RawRowsView& stocks)
{
    for (const json::object* row : stocks.objects) {
        if (!stockAtThreshold(*row))
            continue;
        // Feed shares the stock register with other goods, so the category decides both the domain
        // shown and the module the alert names.
        bool feed = rawText(*row, "categorie") == "Aliment";
        c.add("stock-" + rawText(*row, "id"), ATTENTION, feed ? "Alimentation" : "Stocks", "Stock au seuil d’alerte",
              rawText(*row, "produit") + " : " + formatNumberFr(rawNumber(*row, "quantite"), 3) + " " +
                  rawText(*row, "unite") + " (seuil " + formatNumberFr(rawNumber(*row, "seuilAlerte"), 3) + ")",
              feed ? "alimentation" : "stocks");
    }
}

void feedAutonomy(Context& c, const RawRowsView& stocks)
{
    std::unordered_map<std::string_view, double> recentUse;
    for (const auto& value : *c.registers.rows(K::distributions)) {
        const json::object& distribution = value.as_object();
        // Distributions are summed by stock, including those dated on the bound itself. The keys
        // are views of the distribution rows, which the lookups below rely on.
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
        // Without recent use there is no pace to project, and the division below would be by zero.
        if (!(daily > 0))
            continue;
        // Whole days only, rounded down: 60 units used over the period make 2 a day, so 25 in
        // stock last 12 days. That is under the 15 of the horizon and gives ATTENTION; 13 in stock
        // would last 6 days and be URGENT.
        double days = std::floor(rawNumber(*row, "quantite") / daily);
        if (!(days < HORIZON_DAYS))
            continue;
        c.add("auto-" + id, days < 7 ? URGENT : ATTENTION, "Alimentation", "Autonomie alimentaire faible",
              rawText(*row, "produit") + " : environ " + formatNumberFr(days, 0) +
                  " jour(s) au rythme des 30 derniers jours",
              "alimentation");
    }
}

void herdless(Context& c, const json::array& animals)
{
    std::vector<std::string> items;
    std::size_t count = 0;
    for (const auto& value : animals) {
        const json::object& animal = value.as_object();
        // An animal counts as herdless also when its herd id matches no stored herd, for instance
        // after the herd was removed.
        if (!present(animal) || c.herds.find(textField(animal, "troupeauId")) != nullptr)
            continue;
        // The count goes on after the list is full: for 15 animals the title says 15 and the
        // detail names 12, followed by "…".
        if (++count <= HERDLESS_LISTED)
            items.push_back(animalLabel(&animal));
    }
    if (count == 0)
        return;
    c.add("sans-troupeau", INFORMATION, "Cheptel", std::to_string(count) + " animal(aux) sans troupeau",
          joined(items) + (count > HERDLESS_LISTED ? "…" : ""), "troupeaux");
}

void unpaidSales(Context& c)
{
    RawRowsView payments = c.registers.raw(K::encaissements);
    // The keys are owned strings because `rawText` returns a new string each time; a view of it
    // would dangle as soon as the statement ended.
    std::unordered_map<std::string, double> paid;
    for (const json::object* payment : payments.objects)
        paid[rawText(*payment, "venteId")] += rawNumber(*payment, "montant");
    std::vector<std::string> items;
    RawRowsView sales = c.registers.raw(K::ventes);
    for (const json::object* sale : sales.objects) {
        std::string date = rawText(*sale, "date");
        // Sales dated on the bound are not old enough yet, as the title speaks of more than 30
        // days. The empty test keeps undated sales from passing as very old ones.
        if (date.empty() || date >= c.lookback)
            continue;
        auto it = paid.find(rawText(*sale, "id"));
        // Several payments of one sale have been added up above, so part payments count. A sale
        // without payment stands at 0, which a total of 0 does not exceed, so free sales are not
        // listed.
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
        // Maintenance planned for today is not overdue, and one without a date cannot be.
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
        // Keys that the store keeps as records are asked through the registers; the others are
        // read as text and parsed below. The search stops at the first record found, so the
        // remaining keys are not read.
        if (store.holdsRecords(key)) {
            if (!registers.rows(key)->empty())
                return true;
            continue;
        }
        std::optional<std::string> text = store.get(key);
        if (!text)
            continue;
        // Text that does not parse, or parses to something other than an array, counts as holding
        // no record.
        ParsedJson parsed = parseJson(*text);
        if (parsed.ok && parsed.value.is_array() && !parsed.value.get_array().empty())
            return true;
    }
    return false;
}

std::optional<Alerte> backupAge(Registers& registers, std::string_view today)
{
    // With nothing recorded there is nothing to back up, so a new installation is not told that it
    // has no backup.
    if (!anyStoredRecord(registers))
        return std::nullopt;
    std::optional<std::string> last = registers.store().get(K::sauvegardeDerniere);
    // Must be settled before `last` is read: the next line dereferences it only when a backup is
    // known. The first ten characters keep the day and drop the time.
    bool never = !last || last->empty();
    int age = never ? 0 : daysBetween(std::string_view(*last).substr(0, 10), today).value_or(0);
    // Up to 7 days nothing is said, from 8 to 30 the alert is INFORMATION, and from 31 on, or
    // without any backup, ATTENTION. The age is 0 when there was none, hence the separate flag.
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

// Smaller ranks come first in the list; a priority that is none of the three gets 3 and sorts
// last.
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

double rawNumber(const json::object& row, std::string_view field)
{
    // A missing field and a value that is not a finite number both give 0, so the sums and
    // comparisons of the rules never meet NaN, which would make each comparison false.
    const json::value* value = row.if_contains(field);
    double number = value ? jsNumber(*value) : 0.0;
    return std::isfinite(number) ? number : 0.0;
}

bool stockAtThreshold(const json::object& stockRow)
{
    // A threshold of 0, or none, means that no alert is wanted, even for an empty stock. Reaching
    // the threshold is enough: 10 left for a threshold of 10 raises the alert.
    double threshold = rawNumber(stockRow, "seuilAlerte");
    return threshold > 0 && rawNumber(stockRow, "quantite") <= threshold;
}

std::vector<Alerte> buildAlerts(Registers& registers, std::string_view today)
{
    // The values follow the order of the fields in Context. Both bounds come from the day passed
    // in and not from the clock, so the same registers and day give the same list.
    Context c{registers,
              std::string(today),
              addDays(today, HORIZON_DAYS),
              addDays(today, -LOOKBACK_DAYS),
              recordsById(registers, K::animaux),
              recordsById(registers, K::troupeaux),
              {}};
    // These handles are held until the rules have run, since the rules work on references to the
    // rows.
    Rows health = registers.rows(K::sante);
    Rows animals = registers.rows(K::animaux);
    Rows rotations = registers.rows(K::rotations);
    RawRowsView stocks = registers.raw(K::stocks);

    // The order of the calls shows in the result: among alerts of equal priority, those of an
    // earlier rule come first. Moving a call rearranges the list.
    healthReminders(c, *health);
    plannedInterventions(c, *health);
    withdrawals(c, *animals);
    mortality(c, *animals);
    reproduction(c);
    weightLoss(c, *animals);
    pastureExits(c, *rotations);
    overgrazing(c, *rotations, *animals);
    stockThresholds(c, stocks);
    feedAutonomy(c, stocks);
    herdless(c, *animals);
    unpaidSales(c);
    overdueMaintenance(c);
    if (std::optional<Alerte> backup = backupAge(registers, today))
        c.alerts.push_back(std::move(*backup));

    // Has to be the stable sort, as a plain one could shuffle alerts of the same rank.
    std::stable_sort(c.alerts.begin(), c.alerts.end(), [](const Alerte& a, const Alerte& b) {
        return priorityRank(a.priorite) < priorityRank(b.priorite);
    });
    // The list is a member of `c` and not a local of its own, so without the explicit move it
    // would be copied.
    return std::move(c.alerts);
}

const std::vector<Alerte>& currentAlerts(Registers& registers, std::string_view today)
{
    // Every key: the backup rule looks at whether any register holds a record.
    std::vector<std::string_view> keys;
    for (const auto& entry : storageKeyMap())
        keys.push_back(entry.key);
    keys.push_back(K::sauvegardeDerniere);
    // The day is part of the cache name because the list changes with the date even when no
    // register does: a reminder due today becomes late tomorrow without any write.
    return registers.derived<std::vector<Alerte>>("alertes:" + std::string(today), keys,
                                                  [&] { return buildAlerts(registers, today); });
}

// Counts whatever is not INFORMATION, so a priority outside the three known ones would be
// included.
int alertsToFollow(const std::vector<Alerte>& alerts)
{
    return static_cast<int>(
        std::count_if(alerts.begin(), alerts.end(), [](const Alerte& alert) { return alert.priorite != INFORMATION; }));
}

} // namespace ornaki
