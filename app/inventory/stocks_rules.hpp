// Stock articles and their movements: the reference lists, the alert test, the figures of the cards, the
// checks of a manual movement. Every quantity change of an article, by this screen or by another module,
// goes through `postMovement` (`movements/movements.hpp`), so the movement history stays the complete trace
// of each quantity.
#pragma once

#include "core/json.hpp"
#include "core/store.hpp"
#include "movements/movements.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ornaki::stocks {

inline constexpr std::array<std::string_view, 4> CATEGORIES = {"Production", "Aliment", "Vétérinaire", "Autre"};
inline constexpr std::array<std::string_view, 7> UNITS = {"kg",     "tonnes", "litres", "sacs",
                                                          "bottes", "unités", "doses"};
inline constexpr std::array<std::string_view, 3> MOVEMENT_TYPES = {"Entrée", "Sortie", "Ajustement"};

// The article is at or below its alert threshold (a threshold of 0 means no alert).
bool stockAtThreshold(const json::object& article);

// "Quantité totale": kilograms plus 1,000 × tonnes, in French format with " kg" (non-finite quantities
// skipped), and the sub-line of the other units ("40 sacs · 12 doses", or the note when there is none).
struct TotalQuantity
{
    std::string value;
    std::string note;
};
TotalQuantity totalQuantity(const json::array& articles);
// Distinct non-empty article names.
std::size_t distinctProducts(const json::array& articles);

// The first refusal of a manual movement on the article (null: gone), or "".
std::string movementRefusal(const json::object* article, std::string_view type, double number, std::string_view reason);

// An ISO instant as the French date and local time ("14/03/2025 10:05"); other text unchanged.
std::string instantFr(std::string_view instant);

} // namespace ornaki::stocks
