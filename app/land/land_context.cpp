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
    return registers.derived<PastureOccupations>("terres:occupations", {StorageKey::rotations}, [&] {
        return pastureOccupations(*registers.rows(StorageKey::rotations));
    });
}

Html loadCapacityCell(double load, const json::object& pasture, bool dash)
{
    double capacity = jsNumberField(pasture, "capaciteUBT");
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
