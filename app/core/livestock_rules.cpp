// Livestock rules used by several modules: the end of a withdrawal period after a treatment, growth
// from weighings, whether a pasture can take a herd, and the livestock units grazing on it. Numbers in
// records may be stored as numbers or as texts; they are read the way `Number()` reads them.
#include "livestock_rules.hpp"

#include "helpers.hpp"

#include <algorithm>
#include <cmath>

namespace ornaki {

namespace {

// Math.round: halves go toward +infinity (2.5 → 3, −2.5 → −2).
double jsRound(double value)
{
    // Comparing the remainder with 0.5 is what sends halves upward: for −2.5 the floor is −3 and
    // the remainder 0.5, so the result is −2, where `std::round` would give −3.
    double floor = std::floor(value);
    return value - floor >= 0.5 ? floor + 1 : floor;
}

// `a[field] === b[otherField]`, where a missing field is `undefined`.
bool sameField(const json::object& a, std::string_view field, const json::object& b, std::string_view otherField)
{
    const json::value* left = a.if_contains(field);
    const json::value* right = b.if_contains(otherField);
    // Two missing fields compare equal, as `undefined === undefined` does, while one missing side
    // is a mismatch. A caller that must not match on absence has to check for it first, as the
    // herd branch of `reachesAnimal` does with `truthy`.
    if (left == nullptr || right == nullptr) {
        return left == right;
    }
    // The comparison is strict about kind: a stored 7 and a stored "7" do not match, unlike the
    // number fields, which accept both forms.
    return *left == *right;
}

// JavaScript truthiness of a field value.
bool truthy(const json::object& record, std::string_view field)
{
    const json::value* value = record.if_contains(field);
    if (value == nullptr || value->is_null()) {
        return false;
    }
    if (value->is_string()) {
        return !value->get_string().empty();
    }
    if (value->is_bool()) {
        return value->get_bool();
    }
    if (value->is_number()) {
        double number = value->to_number<double>();
        return number != 0 && !std::isnan(number);
    }
    // Arrays and objects end up here and count as true even when empty, as in JavaScript.
    return true;
}

bool reachesAnimal(const json::object& intervention, const json::object& animal)
{
    std::string_view cible = textField(intervention, "cible");
    if (cible == "Animal") {
        return sameField(intervention, "animalId", animal, "id");
    }
    // A herd treatment reaches every animal now in the herd, whenever it joined.
    return cible == "Troupeau" && truthy(intervention, "troupeauId") &&
           sameField(intervention, "troupeauId", animal, "troupeauId");
}

} // namespace

// Keeps the greatest end date seen so far. Dates are compared as text, which is date order for
// YYYY-MM-DD, and the empty starting value sorts before any date.
std::string withdrawalEndDate(const json::object& animal, const std::vector<const json::object*>& interventions,
                              std::string_view referenceDate)
{
    std::string latest;
    for (const json::object* intervention : interventions) {
        // A planned treatment blocks nothing until it is realised.
        if (intervention == nullptr || textField(*intervention, "statut") != "Réalisé" ||
            !(jsNumberField(*intervention, "delaiAttenteJours") > 0) || !reachesAnimal(*intervention, animal)) {
            // The delay test is written as a negated `> 0` so that a delay reading as NaN is
            // skipped too, along with zero and negative ones; `<= 0` would let NaN through.
            continue;
        }
        // A treatment of 2024-03-01 with a delay of 10 days ends on 2024-03-11: it still counts
        // for a reference date of 2024-03-11 and no longer for 2024-03-12.
        std::string end = addDays(textField(*intervention, "date"), jsNumberField(*intervention, "delaiAttenteJours"));
        // A period that ends on the reference date is still running.
        if (!end.empty() && end >= referenceDate && end > latest) {
            latest = std::move(end);
        }
    }
    return latest;
}

std::string withdrawalEndDate(const json::object& animal, const json::array& interventions,
                              std::string_view referenceDate)
{
    // Elements that are not objects become null pointers here, which the other overload skips. The
    // pointers refer into `interventions` and are used only during this call.
    std::vector<const json::object*> records;
    records.reserve(interventions.size());
    for (const json::value& element : interventions)
        records.push_back(element.if_object());
    return withdrawalEndDate(animal, records, referenceDate);
}

GrowthOutline growthOutline(const std::vector<GrowthPoint>& points)
{
    // Positions are sorted instead of points, so `outline.last` can name a place in the caller's
    // own order.
    std::vector<std::size_t> valid;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::isfinite(points[i].poids) && points[i].poids > 0)
            valid.push_back(i);
    // Stability decides between weighings of the same date: the one stored later ends up last and
    // becomes the latest weighing.
    std::stable_sort(valid.begin(), valid.end(),
                     [&](std::size_t a, std::size_t b) { return points[a].date < points[b].date; });
    GrowthOutline outline;
    if (valid.empty())
        return outline;
    outline.last = valid.back();
    // Grams per day from an older to a newer weighing; none without days between them.
    auto gain = [&](std::size_t older, std::size_t newer) -> std::optional<long> {
        std::optional<int> days = daysBetween(points[older].date, points[newer].date);
        if (!days || *days <= 0)
            return std::nullopt;
        // From 200 to 230 over 40 days the gain is 30 × 1000 / 40 = 750 grams per day; a loss of
        // weight gives a negative figure.
        return static_cast<long>(jsRound((points[newer].poids - points[older].poids) * 1000 / *days));
    };
    // With exactly two valid weighings both gains cover the same pair and are equal. Either can
    // stay empty on its own, for example the recent one when the last two weighings share a date.
    if (valid.size() >= 2) {
        outline.gmqRecent = gain(valid[valid.size() - 2], valid.back());
        outline.gmqGlobal = gain(valid.front(), valid.back());
    }
    return outline;
}

GrowthSummary growthSummary(const std::vector<const json::object*>& weighings)
{
    std::vector<const json::object*> records;
    // Owns the date texts that the points only view, so it must outlive the call to
    // `growthOutline` and stay unchanged once the points are built.
    std::vector<std::string> dates;
    records.reserve(weighings.size());
    dates.reserve(weighings.size());
    for (const json::object* weighing : weighings) {
        if (weighing == nullptr)
            continue;
        // Both vectors grow together, leaving out null entries, so one position means the same
        // weighing in `records`, `dates` and `points`.
        records.push_back(weighing);
        dates.push_back(textOf(*weighing, "date"));
    }
    std::vector<GrowthPoint> points;
    points.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        points.push_back({dates[i], jsNumberField(*records[i], "poids")});
    GrowthOutline outline = growthOutline(points);
    GrowthSummary summary;
    if (outline.last)
        summary.dernier = *records[*outline.last];
    summary.gmqRecent = outline.gmqRecent;
    summary.gmqGlobal = outline.gmqGlobal;
    return summary;
}

// The order of the checks sets the priority: an inactive pasture is reported as such even if
// occupied, and an open occupation wins over any rest computed from earlier exits.
PastureAvailability pastureAvailability(const json::object& pasture, const json::array& rotations, std::string_view day)
{
    if (textField(pasture, "statut") != "Actif") {
        return {"Inactif", false, "Hors rotation"};
    }
    const json::object* latestExit = nullptr;
    for (const json::value& element : rotations) {
        const json::object* rotation = element.if_object();
        if (rotation == nullptr || !sameField(*rotation, "paturageId", pasture, "id")) {
            continue;
        }
        if (!truthy(*rotation, "dateSortie")) {
            // An open occupation: the pasture is taken whatever its rest.
            return {"Occupé", false, "depuis le " + formatDateFr(textOf(*rotation, "dateEntree"))};
        }
        if (latestExit == nullptr || textOf(*rotation, "dateSortie") > textOf(*latestExit, "dateSortie")) {
            latestExit = rotation;
        }
    }
    if (latestExit == nullptr) {
        return {"Disponible", true, "Jamais occupé"};
    }
    std::string exitDate = textOf(*latestExit, "dateSortie");
    // A rest that cannot be computed counts as 0 days, so the pasture is then free only if it
    // needs no rest.
    int rest = daysBetween(exitDate, day).value_or(0);
    double minimum = jsNumberField(pasture, "reposMinJours");
    // Without this, a missing or unreadable minimum would make `rest >= minimum` false for good
    // and the pasture would never become available.
    if (std::isnan(minimum)) {
        minimum = 0;
    }
    // With an exit on 2024-05-01 and a minimum of 21, 2024-05-15 gives a rest of 14 and the answer
    // "En repos" until 2024-05-22, the day the rest reaches 21.
    if (rest >= minimum) {
        return {"Disponible", true, std::to_string(rest) + " j de repos"};
    }
    return {"En repos", false, "prêt le " + formatDateFr(addDays(exitDate, minimum))};
}

double stockingLoad(const std::vector<std::string>& herdIds, const json::array& animals)
{
    double load = 0;
    for (const json::value& element : animals) {
        const json::object* animal = element.if_object();
        if (animal == nullptr || textField(*animal, "statut") != "Présent") {
            continue;
        }
        const json::value* herd = animal->if_contains("troupeauId");
        // Only a text herd id can match, because the list holds texts; an animal with no herd or a
        // numeric id adds nothing.
        if (herd == nullptr || !herd->is_string() ||
            std::find(herdIds.begin(), herdIds.end(), std::string_view(herd->get_string())) == herdIds.end()) {
            continue;
        }
        load += LIVESTOCK_UNITS(textField(*animal, "espece"));
    }
    return load;
}

} // namespace ornaki
