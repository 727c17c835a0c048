// Processing lots: reading, checks, yield and counts.
#include "processing_rules.hpp"

#include "core/helpers.hpp"

#include <cmath>
#include <string>

namespace ornaki::processing {

namespace {

// A typed quantity that is a number ≥ 0; an empty text is allowed.
bool acceptableQuantity(std::string_view text)
{
    // Quantities are optional on a lot, so an empty text passes before any number is read.
    if (text.empty())
        return true;
    double value = quantityOf(text);
    // The finite test rejects text that reads as NaN as well as an infinite value; zero is
    // accepted.
    return std::isfinite(value) && value >= 0;
}

} // namespace

bool isLot(const json::object& record)
{
    // Tests the type and not the content, so an empty text passes. The date and the quantities are
    // not required here.
    for (std::string_view field : {"id", "reference", "matiere", "produitFini", "statut"})
        if (!isText(record, field))
            return false;
    return true;
}

json::array retainedLots(const json::array& rows)
{
    json::array lots;
    // The object test comes first because isLot needs an object; entries of another type are
    // dropped.
    for (const auto& row : rows)
        if (const auto* record = row.if_object(); record && isLot(*record))
            lots.push_back(row);
    return lots;
}

double quantityOf(std::string_view text)
{
    // White space as JavaScript's \s knows it in typed numbers: ASCII blanks and the no-break spaces.
    std::string compact;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            continue;
        // This character takes two bytes in UTF-8. The extra step here and the loop's own step
        // skip both; leaving one behind would spoil the number.
        if (text.substr(i, 2) == "\u00A0") {
            ++i;
            continue;
        }
        // These spaces take three bytes each, hence two extra steps.
        if (text.substr(i, 3) == "\u202F" || text.substr(i, 3) == "\u2009") {
            i += 2;
            continue;
        }
        compact += c;
    }
    // Only the first comma is converted: "1 250,5" becomes "1250.5", while "1,2,5" becomes
    // "1.2,5", which is no number.
    if (auto comma = compact.find(','); comma != std::string::npos)
        compact[comma] = '.';
    return jsNumber(compact);
}

std::string yieldText(std::string_view input, std::string_view output)
{
    double in = quantityOf(input), out = quantityOf(output);
    // A zero input would divide by zero, so it gives the dash. A zero output is a valid result and
    // shows "0 %".
    if (!std::isfinite(in) || in <= 0 || !std::isfinite(out) || out < 0)
        return "—";
    return formatNumberFr(out / in * 100, 2) + " %";
}

std::string lotRefusal(const json::object& draft)
{
    // Trimming makes a text of blanks count as missing. The required fields are checked before the
    // quantities, so their message wins when both are wrong.
    for (std::string_view field : {"reference", "matiere", "produitFini"})
        if (trimmed(textField(draft, field)).empty())
            return "Renseignez la date, la référence, la matière première et le produit fini.";
    if (textField(draft, "date").empty())
        return "Renseignez la date, la référence, la matière première et le produit fini.";
    if (!acceptableQuantity(textField(draft, "quantiteEntree")))
        return "La quantité entrante doit être un nombre positif ou nul.";
    if (!acceptableQuantity(textField(draft, "quantiteSortie")))
        return "La quantité sortante doit être un nombre positif ou nul.";
    return {};
}

LotCounts lotCounts(const json::array& lots)
{
    LotCounts counts;
    for (const auto& row : lots) {
        std::string_view statut = textField(row.as_object(), "statut");
        ++counts.total;
        // Each comparison adds 1 or 0. A status matching none of the three raises the total alone.
        counts.planned += statut == "Planifiée";
        counts.running += statut == "En cours";
        counts.finished += statut == "Terminée";
    }
    return counts;
}

json::object lotRecord(const json::object& draft, std::string id, const json::object* stored)
{
    // Starts from the stored lot so that members the form does not send survive an edit.
    json::object record = stored ? *stored : json::object();
    record["id"] = std::move(id);
    // Draft members are written last, so they replace the stored values of the same name.
    for (const auto& member : draft)
        record[member.key()] = member.value();
    return record;
}

} // namespace ornaki::processing
