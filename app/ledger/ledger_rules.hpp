// Rules of the finance register and of the tax settings: the reference lists, the building and checking
// of an operation, its protection, the cards and searched text of the screen, the tax settings document
// as read and written, and the tax breakdown of a sale. Pure functions over records.
#pragma once

#include "core/helpers.hpp"
#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ornaki {

// Operation types; the default is "Dépense".
inline constexpr std::array<std::string_view, 2> FINANCE_TYPES = {"Recette", "Dépense"};
inline constexpr std::string_view DEFAULT_FINANCE_TYPE = "Dépense";
inline constexpr std::array<std::string_view, 11> FINANCE_CATEGORIES = {"Vente d'animaux",
                                                                        "Vente de produits",
                                                                        "Alimentation",
                                                                        "Santé vétérinaire",
                                                                        "Achat d'animaux",
                                                                        "Main-d’œuvre",
                                                                        "Transport",
                                                                        "Matériel",
                                                                        "Services",
                                                                        "Vente",
                                                                        "Autre"};
inline constexpr std::string_view DEFAULT_FINANCE_CATEGORY = "Alimentation";
// Payment modes of receipts, purchases and finance operations; the default first.
inline constexpr std::array<std::string_view, 4> PAYMENT_MODES = {"Espèces", "Mobile Money", "Virement", "Autre"};
inline constexpr std::string_view FINANCE_PREFIX = "FIN";

inline constexpr std::array<std::string_view, 11> TAX_COUNTRIES = {
    "Niger", "Burkina Faso",  "Mali",   "Sénégal", "Côte d’Ivoire", "Bénin",
    "Togo",  "Guinée-Bissau", "Guinée", "Tchad",   "Mauritanie"};
inline constexpr std::string_view DEFAULT_TAX_COUNTRY = "Niger";

// ---- Finance operations ------------------------------------------------------------------------------

// The complete operation made from the given fields, or nothing when it cannot be one: a label empty once
// trimmed, or an amount that is not a number above 0 once rounded to whole francs. Missing or unknown
// type, category and payment mode take their defaults, a date that is not a date takes `today` (UTC
// calendar date). `origine` is kept when given (automatic operations). Field order: id, code, the
// operation's fields, createdAt, origine.
std::optional<json::object> buildFinanceRecord(const json::object& fields, std::string id, std::string code,
                                               std::string_view today, std::string createdAt);

// What a code counts as for the codes this screen gives (`nextCodeAllDigits`): all its digits read as one
// number (FIN-12A3 reads 123), 0 without any.
double allDigitsCodeNumber(std::string_view code);

// What the screen's form refuses: "" when the draft may be saved.
std::string financeRefusal(const json::object& draft);
inline constexpr std::string_view EDIT_REFUSED = "Écriture liée à un autre module : modification interdite";
inline constexpr std::string_view DELETE_REFUSED = "Écriture liée à un autre module : suppression interdite";

// `financeId`s of the receipts: operations they point to are protected even without an origin.
using FinanceIds = std::unordered_set<std::string>;
FinanceIds receiptFinanceIds(const json::array& receipts);
// An automatic operation: a non-empty `origine`, or one a receipt points to.
bool isProtectedOperation(const json::object& operation, const FinanceIds& receiptFinanceIds);

// The screen's cards over the whole register; a non-numeric amount counts as 0.
struct FinanceCards
{
    double recettes = 0, depenses = 0;
    std::size_t operations = 0, protegees = 0;
    double solde() const { return recettes - depenses; }
};
FinanceCards financeCards(const json::array& operations, const FinanceIds& receiptFinanceIds);
// One operation's share of the cards (added, or taken off with `sign` -1).
void countOperation(FinanceCards& cards, const json::object& operation, const FinanceIds& receiptFinanceIds,
                    int sign = 1);

// Searched text: the non-empty code, type, date, label, category, payment mode, observations and origin,
// joined by spaces (not lowered).
std::string financeSearchText(const json::object& operation);

// A blank form: the defaults with today's UTC date.
json::object newFinanceValues(std::string_view today);

// ---- Tax settings ------------------------------------------------------------------------------------

struct Taxe
{
    std::string id;
    std::string nom;
    double taux = 0; // percent, 0 to 100
};
struct ParametresFiscaux
{
    std::string pays = std::string(DEFAULT_TAX_COUNTRY);
    std::string identifiantFiscal;
    std::vector<Taxe> taxes; // in the order of entry
};
struct TaxeAppliquee
{
    std::string nom;
    double taux = 0;
    double montant = 0; // whole FCFA
};
// The breakdown a sale keeps in its `fiscal` field and its invoice prints.
struct VentilationFiscale
{
    std::string pays;
    std::string identifiantFiscal;
    double ht = 0; // whole FCFA
    std::vector<TaxeAppliquee> taxes;
    double ttc = 0; // whole FCFA: the sale's total
};

// The settings from the stored text: the defaults when it is absent, unreadable or not an object; a field
// of the wrong type takes its default; only taxes with a text `nom` and a finite `taux` from 0 to 100 are
// kept (a stored 150 % disappears on reading).
ParametresFiscaux readTaxSettings(const std::optional<std::string>& text);
// The document as stored.
json::object taxSettingsJson(const ParametresFiscaux& settings);

inline constexpr std::string_view TAX_INVALID = "Nom ou taux invalide";
// A tax the dialog may add: a name non-empty once trimmed and a finite rate from 0 to 100.
bool validTax(std::string_view nom, double taux);

// Each selected tax (in the settings' order) computed on the amount before tax rounded to whole francs,
// itself rounded to whole francs; taxes never compound. A non-finite amount counts as 0.
VentilationFiscale computeTaxBreakdown(double amount, const ParametresFiscaux& settings,
                                       const std::vector<std::string>& selectedTaxIds);
json::object ventilationJson(const VentilationFiscale& breakdown);

} // namespace ornaki
