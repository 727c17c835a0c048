// Delivery rules.
#include "logistics_rules.hpp"

#include "core/helpers.hpp"

#include <algorithm>

namespace ornaki::logistics {

namespace {

// These names drive three steps: the check on stored rows, the blank form and the trimming before
// a save. A name added here also becomes a condition on rows already stored: those without that
// text stop being retained.
constexpr std::array<std::string_view, 9> FIELDS = {"date",        "reference",    "produit", "quantite",    "origine",
                                                    "destination", "transporteur", "statut",  "observations"};

} // namespace

bool isRetainedDelivery(const json::object& delivery)
{
    if (!isText(delivery, "id") ||
        !std::all_of(FIELDS.begin(), FIELDS.end(), [&](auto f) { return isText(delivery, f); }))
        return false;
    std::string_view statut = textField(delivery, "statut");
    return std::find(STATUSES.begin(), STATUSES.end(), statut) != STATUSES.end();
}

// Rows that fail the retention check are skipped in both directions, so a row that was not counted
// in is not subtracted later. "Annulée" has no counter of its own: one planned and one cancelled
// delivery give total 2, planifiees 1.
void tallyDelivery(Counts& out, const json::value& row, int step)
{
    if (!row.is_object() || !isRetainedDelivery(row.get_object()))
        return;
    // The counters are unsigned, so a row may be counted out only if it was counted in before;
    // taking 1 from 0 would wrap to a huge number.
    auto add = [step](std::size_t& n, bool counted) {
        if (counted)
            n = step > 0 ? n + 1 : n - 1;
    };
    std::string_view statut = textField(row.get_object(), "statut");
    add(out.total, true);
    add(out.planifiees, statut == "Planifiée");
    add(out.enCours, statut == "En cours");
    add(out.livrees, statut == "Livrée");
}

Counts counts(const json::array& deliveries)
{
    Counts out;
    for (const auto& row : deliveries)
        tallyDelivery(out, row, +1);
    return out;
}

json::object blankDelivery(std::string_view today)
{
    json::object values;
    for (std::string_view field : FIELDS)
        values[field] = "";
    // These two assignments must follow the loop, which sets every field to an empty text.
    values["date"] = today;
    values["statut"] = STATUSES[0];
    return values;
}

std::string deliveryRefusal(const json::object& draft)
{
    // Quantity, origin, carrier, status and remarks may stay empty. The date must pass isIsoDate,
    // while a text made only of spaces counts as missing.
    if (!isIsoDate(textField(draft, "date")) || trimmed(textField(draft, "reference")).empty() ||
        trimmed(textField(draft, "produit")).empty() || trimmed(textField(draft, "destination")).empty())
        return "Veuillez renseigner la date, la référence, le produit et la destination.";
    return {};
}

json::object deliveryRecord(const json::object& draft, const json::object* stored, std::string id)
{
    json::object record = recordFromDraft(draft, stored, std::move(id), FIELDS);
    // Trimming runs on the merged record, so edited and new deliveries are stored in the same
    // form.
    for (std::string_view field : FIELDS)
        record[field] = trimmed(textField(record, field));
    return record;
}

std::string productCell(const json::object& delivery)
{
    std::string text = textOf(delivery, "produit");
    if (std::string quantite = textOf(delivery, "quantite"); !quantite.empty())
        text += " · " + quantite;
    return text;
}

std::string routeCell(const json::object& delivery)
{
    // With no origin and destination "Marché", the cell reads "— → Marché".
    std::string origine = textOf(delivery, "origine");
    return (origine.empty() ? std::string("—") : origine) + " → " + textOf(delivery, "destination");
}

Colours statusColours(std::string_view statut)
{
    if (statut == "En cours")
        return {"#2459a6", "#e7f0ff"};
    if (statut == "Livrée")
        return {"#17663b", "#e4f5ea"};
    if (statut == "Annulée")
        return {"#ae3025", "#fce9e7"};
    // "Planifiée" takes this pair, as does any text not matched above.
    return {"#916000", "#fff3d9"};
}

} // namespace ornaki::logistics
