/*
 * Turns stored JSON records into decisions and text for sales, clients and receipts. The functions
 * share no state: each one answers from its arguments alone, so the caller brings the sale, its
 * total and what was received. Codes go on from the largest number already used, and saleState and
 * canReceive compare the same two amounts, which keeps the state shown and the right to receive in
 * step. Records are checked field by field before their values are read, so a damaged one yields
 * false rather than an exception.
 */
#include "sales_rules.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace ornaki {

bool isSafeInteger(double value)
{
    // 12.5 fails because its truncation is 12, and NaN fails because it equals nothing, itself
    // included.
    return std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= 9007199254740991.0;
}

std::string_view saleNature(const json::object& sale)
{
    return textField(sale, "nature") == "Animal" ? "Animal" : "Produit";
}

double dashCodeNumber(std::string_view code)
{
    // "VTE-0012" gives the tail "0012" and so 12; a code without a dash is read whole.
    auto dash = code.rfind('-');
    std::string_view tail = dash == std::string_view::npos ? code : code.substr(dash + 1);
    double number = jsNumber(tail);
    return std::isnan(number) ? 0 : number;
}

std::string nextDashCode(const json::array& rows, std::string_view prefix)
{
    // Starting at 0 covers an empty register. Codes ending in 3 and 7 hand 7 to codeAfter, so a
    // gap in the numbering is never filled.
    double largest = 0;
    for (const auto& row : rows)
        if (row.is_object())
            largest = std::max(largest, dashCodeNumber(textField(row.get_object(), "code")));
    return codeAfter(prefix, largest);
}

bool validReceipt(const json::value& receipt)
{
    if (!receipt.is_object())
        return false;
    const json::object& r = receipt.get_object();
    auto isText = [&](std::string_view field) {
        const json::value* value = r.if_contains(field);
        return value && value->is_string();
    };
    const json::value* montant = r.if_contains("montant");
    if (!montant || !montant->is_number())
        return false;
    // The kind was tested just above because to_number raises on a value that is not a number.
    double amount = montant->to_number<double>();
    return isText("id") && isText("venteId") && isText("financeId") && isSafeInteger(amount) && amount > 0;
}

std::string_view saleState(double total, double received)
{
    // Tested first, so a sale whose total is 0 stays "À confirmer" instead of reading as settled.
    if (received <= 0)
        return "À confirmer";
    return received >= total ? "Soldée" : "Partiellement payée";
}

bool canReceive(double total, double received)
{
    return std::isfinite(total) && received < total;
}

bool validReceiptJournal(const json::value& journal)
{
    if (!journal.is_object())
        return false;
    const json::value* paiement = journal.get_object().if_contains("paiement");
    const json::value* operation = journal.get_object().if_contains("operation");
    if (!paiement || !operation || !paiement->is_object() || !operation->is_object())
        return false;
    std::string_view paymentId = textField(paiement->get_object(), "id");
    std::string_view operationId = textField(operation->get_object(), "id");
    const json::value* financeId = paiement->get_object().if_contains("financeId");
    // With the operation id known to be non-empty, the equality also rules out an empty financeId.
    return !paymentId.empty() && !operationId.empty() && financeId && financeId->is_string() &&
           financeId->get_string() == operationId;
}

json::object receiptJournal(const json::object& receipt, const json::object& operation)
{
    return json::object{{"paiement", receipt}, {"operation", operation}};
}

std::string speciesOnFoot(const std::vector<const json::object*>& animals)
{
    // The linear search keeps the order of first appearance, which a set would lose: Bovin, Ovin,
    // Bovin gives "Bovin, Ovin sur pied".
    std::vector<std::string> seen;
    for (const json::object* animal : animals) {
        std::string espece = textOf(*animal, "espece");
        if (std::find(seen.begin(), seen.end(), espece) == seen.end())
            seen.push_back(std::move(espece));
    }
    std::string text;
    for (const auto& espece : seen)
        text += (text.empty() ? "" : ", ") + espece;
    return text + " sur pied";
}

std::string soldAnimalLabel(const json::object& animal)
{
    std::string sexe = lowerFr(textOf(animal, "sexe"));
    std::string race = textOf(animal, "race");
    return textOf(animal, "identifiant") + " (" + (race.empty() ? sexe : race + ", " + sexe) + ")";
}

json::object receiptFinanceFields(const json::object& sale, std::string_view receiptCode, double montant,
                                  std::string_view mode, std::string_view date)
{
    std::string saleCode = textOf(sale, "code");
    std::string receipt(receiptCode);
    return json::object{
        {"type", "Recette"},
        {"dateOperation", date},
        {"libelle", "Encaissement " + receipt + " · " + saleCode + " · " + textOf(sale, "client")},
        {"categorie", saleNature(sale) == "Animal" ? "Vente d'animaux" : "Vente de produits"},
        {"montant", montant},
        {"modePaiement", mode},
        {"observations", "Versement confirmé " + receipt + " pour " + saleCode + " — écriture protégée"},
        {"origine", "Encaissement " + receipt},
    };
}

bool validPaymentDate(std::string_view date)
{
    // The shape is tested before the digits are converted, since std::stoi raises on text it
    // cannot read.
    if (!isIsoDate(date))
        return false;
    int year = std::stoi(std::string(date.substr(0, 4)));
    int month = std::stoi(std::string(date.substr(5, 2)));
    int day = std::stoi(std::string(date.substr(8, 2)));
    if (month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 are leap years, 1900 is not. The month was bounded above, so it can index
    // DAYS.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int last = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last;
}

} // namespace ornaki
