/*
 * Computes what the pasture register needs without storing anything: herd loads in livestock
 * units, the check of a submitted form, the record built from it, totals and display texts.
 * Animals are first summed herd by herd in one pass, then the sums of the herds on a pasture are
 * added and compared with its capacity. A draft has to pass the refusal check before the record is
 * built, since the builder copies the draft's members without looking at their values.
 */
#include "pastures_rules.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <cmath>

namespace ornaki::land {

namespace {

// The finite test is there for infinity, which would pass either comparison; NaN fails both
// anyway. With a minimum of 0, a value of 0 is refused when `strictly` is set and accepted
// otherwise.
bool finiteAtLeast(const json::object& draft, std::string_view field, double minimum, bool strictly)
{
    double value = jsNumberField(draft, field);
    return std::isfinite(value) && (strictly ? value > minimum : value >= minimum);
}

// A coordinate as typed: a number within ±limit.
bool coordinate(std::string_view text, double limit)
{
    double value = jsNumber(text);
    // Both bounds belong to the range: with a limit of 90, 90 and -90 pass and 90.01 does not.
    return std::isfinite(value) && value >= -limit && value <= limit;
}

} // namespace

std::string_view pastureIcon(std::string_view type)
{
    if (type == "Enclos" || type == "Parc de nuit")
        return "🚧";
    if (type == "Bâtiment")
        return "🏠";
    if (type == "Point d'eau")
        return "💧";
    // Natural pasture, meadow and any type not named above share this icon, so a new type needs no
    // change here to be shown.
    return "🌿";
}

HerdLoads herdLoads(const json::array& animals)
{
    HerdLoads loads;
    for (const auto& value : animals) {
        const json::object* animal = value.if_object();
        // Rows that are not objects are skipped rather than refused, so one odd row does not stop
        // the count of the others.
        if (!animal || textField(*animal, "statut") != "Présent")
            continue;
        const json::value* herd = animal->if_contains("troupeauId");
        if (!herd || !herd->is_string())
            continue;
        // `[]` creates a herd at 0 on its first animal, so a herd without a present animal has no
        // entry at all; loadOf counts on that being read as 0.
        loads[std::string(herd->get_string())] += LIVESTOCK_UNITS(textField(*animal, "espece"));
    }
    return loads;
}

double loadOf(const HerdLoads& loads, const std::vector<std::string>& herdIds)
{
    double load = 0;
    for (std::size_t i = 0; i < herdIds.size(); ++i) {
        // Looks for the same id among those before position i only, so an id counts at its first
        // appearance. With A at 3 and B at 2, the list A, B, A gives 5, not 8.
        if (std::find(herdIds.begin(), herdIds.begin() + static_cast<std::ptrdiff_t>(i), herdIds[i]) !=
            herdIds.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        if (auto it = loads.find(herdIds[i]); it != loads.end())
            load += it->second;
    }
    return load;
}

bool overgrazed(double load, double capacity)
{
    // The margin absorbs rounding in the sum: 8.0000000001 against a capacity of 8 is not
    // overgrazing, 8.15 is. A capacity of 0 reads as not given and never warns.
    return std::isfinite(capacity) && capacity > 0 && load > capacity + 1e-9;
}

std::string loadText(double load)
{
    return formatNumberFr(load, 1);
}

json::object blankPasture()
{
    // The area starts empty and so has to be typed before the form passes, while a capacity of 0
    // and 30 days of rest are accepted as they stand.
    return {{"nom", ""},           {"type", "Pâturage naturel"},
            {"elevageId", ""},     {"superficie", ""},
            {"capaciteUBT", 0},    {"pointEau", "Non"},
            {"reposMinJours", 30}, {"region", ""},
            {"commune", ""},       {"village", ""},
            {"latitude", ""},      {"longitude", ""},
            {"statut", "Actif"},   {"observations", ""}};
}

std::string pastureRefusal(const json::object& draft, bool farmKnown, const json::object* stored,
                           const json::array& rotations)
{
    if (trimmed(textField(draft, "nom")).empty() || !finiteAtLeast(draft, "superficie", 0, true))
        return "Nom et superficie positive obligatoires.";
    if (!finiteAtLeast(draft, "capaciteUBT", 0, false) || !finiteAtLeast(draft, "reposMinJours", 0, false))
        return "Capacité et durée de repos doivent être des nombres positifs.";
    // A pasture without a farm is allowed; `farmKnown` matters only once a farm id is given.
    if (!textField(draft, "elevageId").empty() && !farmKnown)
        return "Élevage inconnu.";
    std::string latitude = trimmed(textField(draft, "latitude"));
    std::string longitude = trimmed(textField(draft, "longitude"));
    // Both coordinates or neither: a latitude of 12.5 with an empty longitude is refused, two
    // empty ones pass.
    if (latitude.empty() != longitude.empty() ||
        (!latitude.empty() && (!coordinate(latitude, 90) || !coordinate(longitude, 180))))
        return "Coordonnées GPS invalides : latitude -90 à 90, longitude -180 à 180.";
    // Only the change from active to another status is guarded. A new pasture, or one already
    // inactive, skips the search through the rotations.
    if (stored && textField(*stored, "statut") == "Actif" && textField(draft, "statut") != "Actif") {
        std::string_view id = textField(*stored, "id");
        bool occupied = std::any_of(rotations.begin(), rotations.end(), [&](const json::value& row) {
            const json::object* rotation = row.if_object();
            return rotation && textField(*rotation, "paturageId") == id && textOf(*rotation, "dateSortie").empty();
        });
        if (occupied)
            return "Pâturage occupé par un troupeau : enregistrez d’abord sa sortie dans Rotation des pâturages.";
    }
    return {};
}

json::object pastureRecord(const json::object& draft, const json::object* stored, std::string_view id,
                           std::string_view code, std::string_view now)
{
    json::object record;
    if (stored) {
        // Starting from the stored record keeps the members the form does not carry, such as the
        // creation date. `id` and `code` are used only for a new record.
        record = *stored;
    } else {
        record["id"] = id;
        record["code"] = code;
        record["createdAt"] = now;
    }
    for (const auto& member : draft)
        record[member.key()] = member.value();
    // Has to follow the copy of the draft, which would otherwise put the untrimmed texts back.
    for (std::string_view field : {"nom", "latitude", "longitude"})
        record[field] = trimmed(textField(draft, field));
    record["updatedAt"] = now;
    return record;
}

PastureCards pastureCards(const json::array& pastures)
{
    PastureCards cards;
    for (const auto& row : pastures) {
        const json::object& pasture = row.as_object();
        ++cards.count;
        // Left out when not finite, as a single NaN would turn the whole total into NaN.
        if (double area = jsNumberField(pasture, "superficie"); std::isfinite(area))
            cards.surface += area;
        if (double capacity = jsNumberField(pasture, "capaciteUBT");
            std::isfinite(capacity) && textField(pasture, "statut") == "Actif")
            cards.capacity += capacity;
        // A water point that also has "Oui" for water is counted once.
        if (textField(pasture, "pointEau") == "Oui" || textField(pasture, "type") == "Point d'eau")
            ++cards.water;
    }
    return cards;
}

std::string pastureSearchText(const json::object& pasture, std::string_view farmName)
{
    std::string text;
    for (std::string_view field : {"code", "nom", "type", "region", "commune", "village"})
        text += textOf(pasture, field) + " ";
    text += farmName;
    return text;
}

std::string locationText(const json::object& pasture)
{
    std::string text;
    for (std::string_view field : {"village", "commune", "region"}) {
        std::string part = textOf(pasture, field);
        if (part.empty())
            continue;
        // The comma is added only once something precedes it: an empty commune between village A
        // and region B gives "A, B".
        if (!text.empty())
            text += ", ";
        text += part;
    }
    return text.empty() ? "—" : text;
}

std::string pastureDeletionRefusal(std::size_t troupeaux, std::size_t rotations)
{
    return "Suppression refusée : " + std::to_string(troupeaux) + " troupeau(x) et " + std::to_string(rotations) +
           " rotation(s) liés.";
}

} // namespace ornaki::land
