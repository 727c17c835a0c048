// Rules of the finance register and of the tax settings.
#include "ledger_rules.hpp"

#include <algorithm>
#include <cmath>

namespace ornaki {

namespace {

template <std::size_t N> bool oneOf(const std::array<std::string_view, N>& list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Returns its own string because `value` only points into `fields`. The comparison is exact, so a
// value with other accents or capitals takes the fallback.
template <std::size_t N>
std::string choiceOr(const json::object& fields, std::string_view name, const std::array<std::string_view, N>& list,
                     std::string_view fallback)
{
    std::string_view value = textField(fields, name);
    return std::string(oneOf(list, value) ? value : fallback);
}

// The amount as whole francs; NaN when it is not a number.
double wholeAmount(const json::object& record)
{
    // A missing amount counts as 0, which the callers then refuse like any other amount not above
    // 0.
    const json::value* value = record.if_contains("montant");
    return roundHalfUp(value ? jsNumber(*value) : 0);
}

} // namespace

std::optional<json::object> buildFinanceRecord(const json::object& fields, std::string id, std::string code,
                                               std::string_view today, std::string createdAt)
{
    double montant = wholeAmount(fields);
    std::string libelle = textOf(fields, "libelle");
    // `!(montant > 0)` also catches NaN, which `montant <= 0` would let through; the last test
    // stops infinity. An amount of 0.4 rounds to 0 and is refused.
    if (trimmed(libelle).empty() || !(montant > 0) || !std::isfinite(montant))
        return std::nullopt;
    std::string date = textOf(fields, "dateOperation");
    json::object record;
    record["id"] = std::move(id);
    record["code"] = std::move(code);
    record["type"] = choiceOr(fields, "type", FINANCE_TYPES, DEFAULT_FINANCE_TYPE);
    record["dateOperation"] = isIsoDate(date) ? date : std::string(today);
    // The label is trimmed only for the test above; it is stored with its spaces as given.
    record["libelle"] = std::move(libelle);
    record["categorie"] = choiceOr(fields, "categorie", FINANCE_CATEGORIES, DEFAULT_FINANCE_CATEGORY);
    record["montant"] = montant;
    record["modePaiement"] = choiceOr(fields, "modePaiement", PAYMENT_MODES, PAYMENT_MODES.front());
    record["observations"] = textOf(fields, "observations");
    record["createdAt"] = std::move(createdAt);
    // The key is left out rather than stored empty, so a manual operation has no `origine` at all.
    // `isProtectedOperation` reads a non-empty one as the mark of an automatic operation.
    if (std::string origine = textOf(fields, "origine"); !origine.empty())
        record["origine"] = std::move(origine);
    return record;
}

// Gathers the digits wherever they stand in the code, then converts them once. FIN-12A3 gives
// "123" and so 123, where its trailing digits alone would give 3.
double allDigitsCodeNumber(std::string_view code)
{
    std::string digits;
    for (char c : code)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits.empty() ? 0 : jsNumber(digits);
}

// Applies the same test as `buildFinanceRecord`, on the same rounded amount. The two must change
// together, otherwise the form would accept a draft that cannot become an operation.
std::string financeRefusal(const json::object& draft)
{
    double montant = wholeAmount(draft);
    if (trimmed(textField(draft, "libelle")).empty() || !(montant > 0) || !std::isfinite(montant))
        return "Libellé et montant positif obligatoires";
    return {};
}

// Receipts without a `financeId` are skipped, and so are rows that are not objects. The ids are
// copied into the set, so it does not depend on `receipts` staying alive.
FinanceIds receiptFinanceIds(const json::array& receipts)
{
    FinanceIds ids;
    for (const auto& row : receipts)
        if (const auto* receipt = row.if_object())
            if (std::string_view id = textField(*receipt, "financeId"); !id.empty())
                ids.emplace(id);
    return ids;
}

bool isProtectedOperation(const json::object& operation, const FinanceIds& receiptFinanceIds)
{
    if (!textOf(operation, "origine").empty())
        return true;
    // An operation without an id is never matched against the receipts; only its `origine` can
    // protect it.
    std::string_view id = textField(operation, "id");
    return !id.empty() && receiptFinanceIds.count(std::string(id)) > 0;
}

// Taking an operation off needs the record as it was counted and a set giving the same protection,
// otherwise the cards drift from what `financeCards` would give. To replace an amount of 5000 by
// 7000, call with the old record and -1, then with the new one and 1.
void countOperation(FinanceCards& cards, const json::object& operation, const FinanceIds& receiptFinanceIds, int sign)
{
    double montant = jsNumberField(operation, "montant");
    // One NaN added to a total would make it NaN for good, and no later subtraction could bring it
    // back.
    if (std::isnan(montant))
        montant = 0;
    std::string_view type = textField(operation, "type");
    // An operation of another type enters neither total but still counts in `operations`.
    if (type == "Recette")
        cards.recettes += sign * montant;
    else if (type == "Dépense")
        cards.depenses += sign * montant;
    // The counters are unsigned: adding -1 wraps around and so takes one off, provided the
    // operation had been counted before.
    cards.operations += sign;
    if (isProtectedOperation(operation, receiptFinanceIds))
        cards.protegees += sign;
}

FinanceCards financeCards(const json::array& operations, const FinanceIds& receiptFinanceIds)
{
    FinanceCards cards;
    for (const auto& row : operations)
        if (const auto* operation = row.if_object())
            countOperation(cards, *operation, receiptFinanceIds);
    return cards;
}

// The space goes in only between two non-empty values, so missing fields leave no double or
// leading spaces. The amount is not part of the searched text.
std::string financeSearchText(const json::object& operation)
{
    std::string text;
    for (std::string_view field :
         {"code", "type", "dateOperation", "libelle", "categorie", "modePaiement", "observations", "origine"}) {
        std::string value = textOf(operation, field);
        if (value.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += value;
    }
    return text;
}

// Holds the fields `buildFinanceRecord` reads, except `origine`: an operation started from this
// form is not marked as automatic. The amount starts as empty text, not 0, so the box shows blank.
json::object newFinanceValues(std::string_view today)
{
    json::object values;
    values["type"] = DEFAULT_FINANCE_TYPE;
    values["dateOperation"] = today;
    values["libelle"] = "";
    values["categorie"] = DEFAULT_FINANCE_CATEGORY;
    values["montant"] = "";
    values["modePaiement"] = PAYMENT_MODES.front();
    values["observations"] = "";
    return values;
}

// ---- Tax settings ------------------------------------------------------------------------------------

bool validTax(std::string_view nom, double taux)
{
    return !trimmed(nom).empty() && std::isfinite(taux) && taux >= 0 && taux <= 100;
}

// Reads field by field into settings that already hold the defaults, so each early return gives
// back what was read so far. A document with a valid `pays` but no `taxes` array keeps its country
// and has no taxes.
ParametresFiscaux readTaxSettings(const std::optional<std::string>& text)
{
    ParametresFiscaux settings;
    if (!text)
        return settings;
    ParsedJson parsed = parseJson(*text);
    if (!parsed.ok || !parsed.value.is_object())
        return settings;
    const json::object& document = parsed.value.get_object();
    if (const auto* pays = document.if_contains("pays"); pays && pays->is_string())
        settings.pays = std::string(pays->get_string());
    if (const auto* identifiant = document.if_contains("identifiantFiscal"); identifiant && identifiant->is_string())
        settings.identifiantFiscal = std::string(identifiant->get_string());
    const auto* taxes = document.if_contains("taxes");
    if (!taxes || !taxes->is_array())
        return settings;
    for (const auto& entry : taxes->get_array()) {
        const auto* tax = entry.if_object();
        if (!tax)
            continue;
        const auto* nom = tax->if_contains("nom");
        const auto* taux = tax->if_contains("taux");
        // The types are checked before `get_string` and the number conversion below, which rely on
        // them. A rate stored as the text "18" drops the tax.
        if (!nom || !nom->is_string() || !taux || !taux->is_number())
            continue;
        // The conversion takes whole and decimal numbers alike, so 18 and 18.0 read as the same
        // rate.
        double rate = taux->to_number<double>();
        if (!std::isfinite(rate) || rate < 0 || rate > 100)
            continue;
        settings.taxes.push_back({textOf(*tax, "id"), std::string(nom->get_string()), rate});
    }
    return settings;
}

// Writes the keys `readTaxSettings` looks for; renaming one here alone would make the stored value
// read back as its default. Rates are not checked here, so one out of range would be written and
// then lost at the next reading.
json::object taxSettingsJson(const ParametresFiscaux& settings)
{
    json::array taxes;
    for (const auto& tax : settings.taxes)
        taxes.push_back(json::object{{"id", tax.id}, {"nom", tax.nom}, {"taux", tax.taux}});
    json::object document;
    document["pays"] = settings.pays;
    document["identifiantFiscal"] = settings.identifiantFiscal;
    document["taxes"] = std::move(taxes);
    return document;
}

VentilationFiscale computeTaxBreakdown(double amount, const ParametresFiscaux& settings,
                                       const std::vector<std::string>& selectedTaxIds)
{
    VentilationFiscale breakdown;
    breakdown.pays = settings.pays;
    breakdown.identifiantFiscal = settings.identifiantFiscal;
    breakdown.ht = std::isfinite(amount) ? roundHalfUp(amount) : 0;
    breakdown.ttc = breakdown.ht;
    for (const auto& tax : settings.taxes) {
        // The loop runs over the settings, not the selection: an id selected twice applies its tax
        // once, and an id no longer in the settings is ignored.
        if (std::find(selectedTaxIds.begin(), selectedTaxIds.end(), tax.id) == selectedTaxIds.end())
            continue;
        double montant = roundHalfUp(breakdown.ht * tax.taux / 100);
        breakdown.taxes.push_back({tax.nom, tax.taux, montant});
        breakdown.ttc += montant;
    }
    return breakdown;
}

// Name, rate and amount are copied without the tax's id, so a later change to the settings does
// not alter a breakdown already stored.
json::object ventilationJson(const VentilationFiscale& breakdown)
{
    json::array taxes;
    for (const auto& tax : breakdown.taxes)
        taxes.push_back(json::object{{"nom", tax.nom}, {"taux", tax.taux}, {"montant", tax.montant}});
    json::object fiscal;
    fiscal["pays"] = breakdown.pays;
    fiscal["identifiantFiscal"] = breakdown.identifiantFiscal;
    fiscal["ht"] = breakdown.ht;
    fiscal["taxes"] = std::move(taxes);
    fiscal["ttc"] = breakdown.ttc;
    return fiscal;
}

} // namespace ornaki
