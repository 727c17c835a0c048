// Processing lots: a raw material turned into a finished product in a workshop. The register is stand-alone
// (it posts to no other register); quantities stay the texts typed and are read as numbers only to check
// them and to work out the indicative yield.
#pragma once

#include "core/json.hpp"

#include <array>
#include <string>
#include <string_view>

namespace ornaki::processing {

inline constexpr std::array<std::string_view, 5> UNITS = {"kg", "tonnes", "litres", "unités", "sacs"};
inline constexpr std::array<std::string_view, 4> STATUSES = {"Planifiée", "En cours", "Terminée", "Annulée"};

// A stored lot is kept when its id, reference, raw material, finished product and status are texts.
bool isLot(const json::object& record);
// The stored lots the screen keeps, in stored order.
json::array retainedLots(const json::array& rows);

// A quantity as typed: white space removed, the first comma read as a decimal point; "" reads 0, NaN when
// it is no number.
double quantityOf(std::string_view text);
// "25 %", "25,05 %" (at most two decimals), or "—" when the input is not > 0 or the output not ≥ 0.
std::string yieldText(std::string_view input, std::string_view output);

// The first refusal of a lot's form values, or "".
std::string lotRefusal(const json::object& draft);

struct LotCounts
{
    std::size_t total = 0, planned = 0, running = 0, finished = 0; // cancelled lots count in the total only
};
LotCounts lotCounts(const json::array& lots);

// A new lot from the form's values, or the stored one with them.
json::object lotRecord(const json::object& draft, std::string id, const json::object* stored);

} // namespace ornaki::processing
