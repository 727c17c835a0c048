// The finance register ("finances") as every module writes into it: the operations other modules add
// within their own operation (a sale's receipt, a purchase, a health expense), the codes they take and the
// tax settings document. It lives below all its writers; the finance screen itself is in `commerce/`.
#pragma once

#include "ledger_rules.hpp"

#include "core/clock.hpp"
#include "core/registers.hpp"

#include <optional>

namespace ornaki {

// Adds an operation made from `fields` (`type`, `dateOperation`, `libelle`, `categorie`, `montant`,
// `modePaiement`, `observations`, `origine`) to the operation `op`, in front of the register, with a new
// `id`, the next "FIN" code (`nextCode` over the stored operations) and `createdAt`, and returns it.
// Nothing is written here: the caller's single commit of `op` decides, together with its own record, and
// when that commit is refused the operation does not exist. Returns nothing when the fields cannot make an
// operation (a label empty once trimmed, an amount not above 0 once rounded to whole francs): the caller
// refuses its own operation then. One call per operation: a second call in the same `op` would be given
// the same code.
// Most writers take the code after the largest trailing number (`nextCode`); a purchase takes the one after
// the largest number made of all the digits (`nextCodeAllDigits`), as the receipts' incomes do.
enum class FinanceCodeRule {
    TrailingDigits,
    AllDigits,
};
std::optional<json::object> addFinanceRecord(Registers& registers, MultiKeyWrite& op, json::object fields,
                                             const Clock& clock,
                                             FinanceCodeRule rule = FinanceCodeRule::TrailingDigits);

// The largest number made of all the digits of the operations' codes, kept like `nextCode`'s: the next
// code (manual operations and receipts' incomes alike) follows it.
double largestFinanceCode(Registers& registers);

// The tax settings as stored (defaults when absent or unreadable).
ParametresFiscaux loadTaxSettings(Registers& registers);
// Adds the whole settings document to the operation; the caller's commit decides.
void saveTaxSettings(MultiKeyWrite& op, const ParametresFiscaux& settings);
inline constexpr std::string_view TAX_SETTINGS_SAVED = "Paramètres fiscaux enregistrés";
inline constexpr std::string_view TAX_SETTINGS_FAILED = "Échec de sauvegarde des paramètres fiscaux";

} // namespace ornaki
