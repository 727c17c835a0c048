// Feed distributions: pure rules, and the one operation a ration writes.
#include "feed_rules.hpp"

#include "stocks_rules.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <cmath>

namespace ornaki::feed {

// Turns stock and ration figures into a days-left estimate, a refusal text or two linked records.
// The arithmetic works on plain numbers, and the register overload feeds it the sum of one
// article's recent rations. A distribution is checked by distributionRefusal before
// postDistribution, which repeats none of the checks. The write goes into the caller's operation,
// so the movement and the ration belong to the same one.
std::optional<long long> feedAutonomyDays(double quantity, double recentQuantity)
{
    double rate = recentQuantity / RECENT_DAYS;
    // Written as a negation so that a NaN rate is caught along with zero and negative ones; a
    // plain rate <= 0 would let NaN through.
    if (!(rate > 0))
        return std::nullopt;
    // Partial days are dropped: 100 in stock with 90 given over the window is a rate of 3 a day,
    // so 33 days.
    double days = std::floor(quantity / rate);
    if (!std::isfinite(days))
        return std::nullopt;
    return static_cast<long long>(days);
}

std::optional<long long> feedAutonomyDays(const json::object& article, const json::array& distributions,
                                          std::string_view today)
{
    std::string_view id = textField(article, "id");
    std::string from = addDays(today, -RECENT_DAYS);
    double recent = 0;
    for (const auto& row : distributions) {
        const json::object& ration = row.as_object();
        // ISO dates sort as text in calendar order, and a ration dated exactly on the first day
        // counts.
        if (textField(ration, "stockId") == id && textField(ration, "date") >= std::string_view(from))
            recent += jsNumberField(ration, "quantite");
    }
    return feedAutonomyDays(jsNumberField(article, "quantite"), recent);
}

std::string sumsByUnitText(const std::map<std::string, double>& sums, const std::vector<std::string>& order)
{
    std::string text;
    // Walks the order list and not the map, whose keys are sorted alphabetically. A unit missing
    // from the list is not printed.
    for (const auto& unit : order) {
        auto found = sums.find(unit);
        if (found == sums.end())
            continue;
        if (!text.empty())
            text += " · ";
        text += formatNumberFr(found->second) + " " + unit;
    }
    return text.empty() ? "—" : text;
}

std::string distributionRefusal(const json::object* article, const json::object* herd, double quantity,
                                std::string_view date, std::string_view today)
{
    // A stock whose quantity is no number cannot give a ration: its balance would be lost.
    double available = article ? jsNumberField(*article, "quantite") : 0;
    // The null tests come before the dereferences they protect. Taking the whole balance is
    // allowed: with 40 available, 40 passes and 40.5 is refused.
    if (!article || textField(*article, "categorie") != "Aliment" || !herd || !std::isfinite(quantity) ||
        quantity <= 0 || !std::isfinite(available) || quantity > available)
        return "Ration refusée : troupeau, aliment ou quantité invalide (stock insuffisant ?)";
    // An empty date needs its own test because it sorts before any day and would pass as a past
    // one.
    if (date.empty() || date > today)
        return "Date de distribution invalide";
    return {};
}

json::object postDistribution(MultiKeyWrite& op, const json::object& article, const json::object& herd,
                              const Distribution& draft, std::string code, std::string_view createdAt)
{
    std::string reason = "Ration " + textOf(herd, "code") + " · " + textOf(herd, "nom");
    // Posted before the ration is built, because the ration stores the id of this movement.
    std::string movementId = stocks::postMovement(op, article, "Sortie", draft.quantite, reason, createdAt);
    json::object ration{{"id", newUuid()},
                        {"code", std::move(code)},
                        {"date", draft.date},
                        {"troupeauId", draft.troupeauId},
                        {"stockId", textOf(article, "id")},
                        {"stockCode", textOf(article, "code")},
                        {"aliment", textOf(article, "produit")},
                        {"quantite", draft.quantite},
                        {"unite", textOf(article, "unite")},
                        {"movementId", movementId},
                        {"observations", trimmed(draft.observations)},
                        {"createdAt", createdAt}};
    op.records(StorageKey::distributions).prepend(ration);
    return ration;
}

} // namespace ornaki::feed
