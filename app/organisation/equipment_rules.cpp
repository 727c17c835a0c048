// Equipment and maintenance rules.
#include "equipment_rules.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <cstdint>

namespace ornaki::equipment {

namespace {

// The number a code leaves once the first occurrence of the prefix is removed; nullopt when what is left
// is not a run of decimal digits (or too long to be a code number).
std::optional<std::uint64_t> codeNumber(std::string_view code, std::string_view prefix)
{
    std::string rest(code);
    // The prefix is optional and may stand anywhere: "EQP-0012", "0012" and "12" all give 12.
    if (auto at = rest.find(prefix); at != std::string::npos)
        rest.erase(at, prefix.size());
    // Eighteen digits always fit in 64 bits, so the conversion below cannot throw and the caller's
    // + 1 cannot overflow.
    if (rest.empty() || rest.size() > 18 ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(rest);
}

} // namespace

// Gaps are not filled: numbers 1 and 7 lead to 8. With no usable code the largest stays 0 and the
// first number is 1. The result depends only on the rows passed, so they must be the register as
// it stands when the new record is added.
std::string nextSequentialCode(const Objects& rows, std::string_view prefix)
{
    std::uint64_t largest = 0;
    for (const json::object* row : rows)
        if (auto number = codeNumber(textField(*row, "code"), prefix))
            largest = std::max(largest, *number);
    std::string digits = std::to_string(largest + 1);
    // The test keeps the unsigned subtraction from wrapping once a number has more than four
    // digits: 42 becomes "0042", while 12345 stays as it is.
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), '0');
    return std::string(prefix) + digits;
}

Counts counts(const Objects& equipment, const Objects& maintenances)
{
    Counts out;
    out.total = equipment.size();
    for (const json::object* row : equipment) {
        // States are compared as exact text. "Hors service" or an unlisted state counts only in
        // the total, so the three counters may add up to less.
        std::string_view etat = textField(*row, "etat");
        out.disponibles += etat == "Disponible";
        out.enService += etat == "En service";
        out.enPanne += etat == "En panne";
    }
    for (const json::object* row : maintenances)
        out.maintenancesOuvertes += textField(*row, "statut") != "Terminée";
    return out;
}

std::string searchText(const json::object& equipment)
{
    return textOf(equipment, "code") + " " + textOf(equipment, "nom") + " " + textOf(equipment, "categorie") + " " +
           textOf(equipment, "affectation");
}

// When several rows share a code, the first one in register order gives the name.
std::string equipmentName(const Objects& equipment, std::string_view code)
{
    for (const json::object* row : equipment)
        if (textField(*row, "code") == code)
            return textOf(*row, "nom");
    return std::string(code);
}

json::object equipmentRecord(const json::object& draft, const json::object* stored, std::string_view code)
{
    // An edit starts from a copy of the stored record, which keeps its code and any field outside
    // the form; `code` is then ignored.
    json::object record;
    if (stored)
        record = *stored;
    else
        record["code"] = code;
    for (std::string_view field : {"nom", "categorie", "etat", "affectation"})
        record[field] = trimmed(textOf(draft, field));
    return record;
}

std::string equipmentRefusal(const json::object& draft)
{
    // The returned text is the message for the user; an empty string means the draft is accepted.
    if (trimmed(textField(draft, "nom")).empty() || trimmed(textField(draft, "categorie")).empty())
        return "Renseignez le nom et la catégorie de l’équipement.";
    return {};
}

std::optional<json::object> maintenanceRecord(const Objects& equipment, std::string_view equipementCode,
                                              std::string_view date, std::string_view statut,
                                              std::string_view description, std::string_view code)
{
    // An empty code is refused before the search, so it cannot match a row whose own code is
    // empty.
    bool known = !equipementCode.empty() && std::any_of(equipment.begin(), equipment.end(), [&](const json::object* e) {
        return textField(*e, "code") == equipementCode;
    });
    std::string text = trimmed(description);
    if (!known || !isIsoDate(date) || text.empty())
        return std::nullopt;
    bool listed =
        std::find(MAINTENANCE_STATUSES.begin(), MAINTENANCE_STATUSES.end(), statut) != MAINTENANCE_STATUSES.end();
    // A status outside the list does not refuse the entry; it is stored as the default, "Prévue".
    return json::object{{"code", code},
                        {"equipementCode", equipementCode},
                        {"date", date},
                        {"description", text},
                        {"statut", listed ? statut : MAINTENANCE_STATUSES[0]}};
}

std::optional<Alert> overdueMaintenanceAlert(const Objects& maintenances, std::string_view today)
{
    std::size_t n = 0;
    std::string detail;
    for (const json::object* row : maintenances) {
        std::string_view date = textField(*row, "date");
        // Comparing as text follows the calendar for zero-padded dates written year first. The
        // test is strict, so an entry dated today is not yet overdue.
        if (textField(*row, "statut") != "Prévue" || date.empty() || !(date < today))
            continue;
        // The count is read before it is raised, so no separator precedes the first entry.
        if (n++ > 0)
            detail += " · ";
        detail += textOf(*row, "code") + " · " + textOf(*row, "description");
    }
    if (n == 0)
        return std::nullopt;
    // All overdue entries share one alert: the title carries their number, the detail their codes
    // and descriptions in register order.
    return Alert{"maintenance",     "Information",
                 "Équipements",     std::to_string(n) + " maintenance(s) prévue(s) dépassée(s)",
                 std::move(detail), "equipements"};
}

} // namespace ornaki::equipment
