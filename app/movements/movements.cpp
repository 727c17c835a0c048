// The one place that posts a stock movement.
#include "movements.hpp"

#include "core/helpers.hpp"

#include <cmath>

namespace ornaki::stocks {

std::optional<double> balanceAfter(double current, std::string_view type, double number)
{
    if (!std::isfinite(current) || !std::isfinite(number))
        return std::nullopt;
    // A type other than the two named sets the balance outright: from 10, a number of 4 gives 14
    // for "Entrée", 6 for "Sortie" and 4 for anything else.
    double after = type == "Entrée" ? current + number : type == "Sortie" ? current - number : number;
    // The result is tested again because two finite doubles can still add up to infinity.
    if (!std::isfinite(after) || after < 0)
        return std::nullopt;
    // -0.0 passes the test above, since it is not less than zero, and it equals 0, so it leaves
    // here as plain 0.0.
    return after == 0 ? 0.0 : after; // no negative zero
}

json::object movementRecord(const json::object& article, std::string id, std::string_view type, double quantite,
                            double before, double after, std::string_view reason, std::string_view createdAt)
{
    return json::object{{"id", std::move(id)},
                        {"stockId", textOf(article, "id")},
                        {"stockCode", textOf(article, "code")},
                        {"produit", textOf(article, "produit")},
                        {"type", type},
                        {"quantite", quantite},
                        {"avant", before},
                        {"apres", after},
                        {"motif", reason},
                        {"createdAt", createdAt}};
}

std::string postMovement(MultiKeyWrite& op, const json::object& article, std::string_view type, double number,
                         std::string_view reason, std::string_view createdAt, const json::object& more)
{
    // The starting balance comes from the article passed in, so the caller must hand over its
    // current state.
    double before = jsNumberField(article, "quantite");
    std::optional<double> after = balanceAfter(before, type, number);
    // Leaves before the operation is touched, so a refused movement changes neither register.
    if (!after)
        return {};
    std::string id = newUuid();
    // The whole article is copied so that its other fields survive the put.
    json::object moved = article;
    moved["quantite"] = *after;
    op.records(StorageKey::stocks).put(std::move(moved));
    json::object movement = movementRecord(article, id, type, number, before, *after, reason, createdAt);
    // Merged last: a member of `more` named like a standard field replaces it.
    for (const auto& member : more)
        movement[member.key()] = member.value();
    op.records(StorageKey::mouvements).prepend(std::move(movement));
    return id;
}

} // namespace ornaki::stocks
