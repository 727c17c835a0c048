// The posting of stock movements, below every subsystem that moves a quantity: the stocks screen, feeding,
// production, sales, purchases and the treatments of the health register. Each change of an article's
// quantity is one movement written with the article's new balance in the caller's operation.
#pragma once

#include "core/json.hpp"
#include "core/store.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ornaki::stocks {

inline constexpr std::string_view VETERINARY = "Vétérinaire";

// The balance after a movement of that type and number from `current`; nullopt when either is not finite
// or the result is negative or not finite.
std::optional<double> balanceAfter(double current, std::string_view type, double number);

// A movement record of the article: `quantite` is the number moved (the new balance for "Ajustement").
json::object movementRecord(const json::object& article, std::string id, std::string_view type, double quantite,
                            double before, double after, std::string_view reason, std::string_view createdAt);

// Adds to the operation a movement of the stored article and the article at its new balance; the
// movement's id, or "" (nothing added) when the balance would be invalid. `more` adds fields to the movement
// (what it refers to). The caller commits.
std::string postMovement(MultiKeyWrite& op, const json::object& article, std::string_view type, double number,
                         std::string_view reason, std::string_view createdAt, const json::object& more = {});

} // namespace ornaki::stocks
