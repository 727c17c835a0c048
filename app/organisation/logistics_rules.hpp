// Rules of the delivery register: which stored deliveries are read, the counters, the form's check and the
// record a save writes. Pure functions over records.
#pragma once

#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ornaki::logistics {

// Statuses of a delivery, the default first.
inline constexpr std::array<std::string_view, 4> STATUSES = {"Planifiée", "En cours", "Livrée", "Annulée"};

// A stored delivery is read only when its id and its eight other text fields are texts and its status is
// exactly one of STATUSES; any other record is not shown and goes at the next write.
bool isRetainedDelivery(const json::object& delivery);

struct Counts
{
    std::size_t total = 0, planifiees = 0, enCours = 0, livrees = 0;
};
// Counters over the deliveries read from the register.
Counts counts(const json::array& deliveries);
// One stored record counted in (`step` +1) or out (-1) of the counters.
void tallyDelivery(Counts& out, const json::value& row, int step);

// The values of a blank form: today's date, empty texts, "Planifiée".
json::object blankDelivery(std::string_view today);
// The form's check on the cleaned draft: the refusal, or "".
std::string deliveryRefusal(const json::object& draft);
// The delivery a save writes: a new one under `id`, or `stored` with the form's fields replaced in place.
json::object deliveryRecord(const json::object& draft, const json::object* stored, std::string id);

// "Produit / Quantité": the product, followed by " · {quantite}" when set.
std::string productCell(const json::object& delivery);
// "Trajet": "{origine or —} → {destination}".
std::string routeCell(const json::object& delivery);

// Text and background colours of a status's pill.
struct Colours
{
    std::string_view text, background;
};
Colours statusColours(std::string_view statut);

} // namespace ornaki::logistics
