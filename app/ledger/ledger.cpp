// The finance register's writers for every module: an operation added within another module's operation,
// the largest code given so far, the tax settings document.
#include "ledger.hpp"

#include <algorithm>

namespace ornaki {

std::optional<json::object> addFinanceRecord(Registers& registers, MultiKeyWrite& op, json::object fields,
                                             const Clock& clock, FinanceCodeRule rule)
{
    // The code is worked out before the fields are checked; when `buildFinanceRecord` refuses
    // them, the code is dropped with nothing added to `op`.
    std::string code = rule == FinanceCodeRule::AllDigits ? codeAfter(FINANCE_PREFIX, largestFinanceCode(registers))
                                                          : nextCode(registers, StorageKey::finances, FINANCE_PREFIX);
    std::optional<json::object> record =
        buildFinanceRecord(fields, newUuid(), std::move(code), todayUtcIso(clock), nowIsoUtc(clock));
    // The record is copied into `op`, so the returned one stays usable by the caller, for instance
    // to keep its `id`.
    if (record)
        op.records(StorageKey::finances).prepend(*record);
    return record;
}

// Keeps the maximum as a derived value of the register: the first lambda counts over all rows, the
// second adjusts the kept number after a change or returns false to have it counted again. With 7
// as the largest, adding FIN-9 gives 9, removing FIN-3 leaves 7, and removing FIN-7 forces a
// count.
double largestFinanceCode(Registers& registers)
{
    auto number = [](const json::value& row) {
        return row.is_object() ? allDigitsCodeNumber(textOf(row.get_object(), "code")) : 0;
    };
    return registers.derived<double>(
        "finances:codes", {StorageKey::finances},
        [&] {
            double found = 0;
            for (const auto& row : *registers.rows(StorageKey::finances))
                found = std::max(found, number(row));
            return found;
        },
        [&](double& found, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // Only a single change is followed in place; a batch is counted afresh.
            if (changes.size() != 1)
                return false;
            const auto& change = changes.front();
            // The record that held the largest number is gone or changed: count again.
            if (!change.before.is_null() && number(change.before) >= found)
                return false;
            // A removed record has no new row to read, and its number was below the maximum, so
            // `found` stands.
            if (change.kind != Store::RecordChange::Kind::Remove)
                found = std::max(found, number(rows.at(change.at)));
            return true;
        });
}

ParametresFiscaux loadTaxSettings(Registers& registers)
{
    return readTaxSettings(registers.store().get(StorageKey::fiscalite));
}

void saveTaxSettings(MultiKeyWrite& op, const ParametresFiscaux& settings)
{
    op.document(StorageKey::fiscalite, toJsonText(taxSettingsJson(settings)));
}

} // namespace ornaki
