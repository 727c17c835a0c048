/*
 * Derives herd loads, pasture occupations and daily availabilities from the registers, and renders
 * the two cells that show them. Each derived value is kept by the register layer under a name,
 * with the registers it depends on, so callers receive references to kept data instead of
 * recomputing it. Availabilities build on the occupations, which is why they depend on both
 * pastures and rotations.
 */
#include "land_context.hpp"

#include "core/helpers.hpp"
#include "core/ui.hpp"

#include <cmath>

namespace ornaki::land {

const HerdLoads& landHerdLoads(Registers& registers)
{
    return registers.derived<HerdLoads>("terres:charges", {StorageKey::animaux},
                                        [&] { return herdLoads(*registers.rows(StorageKey::animaux)); });
}

const PastureOccupations& landOccupations(Registers& registers)
{
    // The first callback rebuilds from all rotations; the second updates the kept value from the
    // changed records.
    return registers.derived<PastureOccupations>(
        "terres:occupations", {StorageKey::rotations},
        [&] { return pastureOccupations(*registers.rows(StorageKey::rotations)); },
        [](PastureOccupations& occupations, std::string_view, const Registers::Changes& changes,
           const json::array& rows) { return patchPastureOccupations(occupations, changes, rows); });
}

const PastureAvailabilities& landAvailabilities(Registers& registers, std::string_view day)
{
    auto one = [&registers, day](PastureAvailabilities& all, const json::object& pasture) {
        all[textOf(pasture, "id")] = availabilityOf(pasture, landOccupations(registers), day);
    };
    auto build = [&registers, one] {
        PastureAvailabilities all;
        for (const auto& row : *registers.rows(StorageKey::paturages))
            if (const json::object* pasture = row.if_object())
                one(all, *pasture);
        return all;
    };
    // The pastures an edit touched: those the changed records name (occupations) or are (pastures).
    auto patch = [&registers, one](PastureAvailabilities& all, std::string_view key, const Registers::Changes& changes,
                                   const json::array& rows) {
        auto positions = finalPositions(changes);
        // Returning false reports that the patch could not be applied, here because the final
        // places of the changed records are unknown.
        if (!positions)
            return false;
        // A rotation points to its pasture through "paturageId", while a changed pasture is
        // identified by its own "id".
        std::string_view field = key == StorageKey::rotations ? "paturageId" : "id";
        std::vector<std::string> touched;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            // Both sides of a change count: a rotation moved from pasture A to pasture B alters
            // the availability of each.
            if (const json::object* before = changes[i].before.if_object())
                touched.push_back(textOf(*before, field));
            // SIZE_MAX marks a change with no final row to read, so its earlier state alone names
            // the pasture.
            if ((*positions)[i] != SIZE_MAX) {
                const json::object* now = (*positions)[i] < rows.size() ? rows[(*positions)[i]].if_object() : nullptr;
                if (!now)
                    return false;
                touched.push_back(textOf(*now, field));
            }
        }
        for (const auto& id : touched) {
            // Erasing first means a pasture that has been deleted stays out of the map, because
            // recordById then finds nothing to add back.
            all.erase(id);
            if (const json::object* pasture = registers.recordById(StorageKey::paturages, id))
                one(all, *pasture);
        }
        return true;
    };
    // The day is part of the name, so the results for two days never overwrite each other.
    return registers.derived<PastureAvailabilities>("terres:disponibilites:" + std::string(day),
                                                    {StorageKey::paturages, StorageKey::rotations}, build, patch);
}

const PastureAvailability& landAvailability(Registers& registers, const json::object& pasture, std::string_view day)
{
    // Static because the function returns a reference, which must stay valid for a pasture that
    // has no entry.
    static const PastureAvailability none;
    const PastureAvailabilities& all = landAvailabilities(registers, day);
    auto found = all.find(textOf(pasture, "id"));
    return found == all.end() ? none : found->second;
}

Html loadCapacityCell(double load, const json::object& pasture, bool dash)
{
    double capacity = jsNumberField(pasture, "capaciteUBT");
    // A missing or unreadable capacity becomes 0 before the overgrazing test and the display, so
    // NaN reaches neither.
    if (!std::isfinite(capacity))
        capacity = 0;
    bool over = overgrazed(load, capacity);
    Attrs strong;
    if (over)
        strong.add("class", "overgrazed");
    std::string shown = dash && capacity <= 0 ? std::string("—") : formatNumberFr(capacity);
    Html cell = el("strong", strong, Html(loadText(load))) + Html(" / " + shown + " UBT");
    if (over)
        cell += el("small", {{"class", "overgrazed"}}, "Surpâturage");
    return cell;
}

Html availabilityCell(const PastureAvailability& availability)
{
    return ui::pill(availability.libelle, availability.actif ? "ok" : "neutral") + el("small", {}, availability.detail);
}

} // namespace ornaki::land
