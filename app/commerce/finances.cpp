// The finance register's entry points for the other modules and the frame: an operation added within
// another module's operation, the register as read at start and module switch, the tax settings.
#include "finances.hpp"

#include "sales.hpp"

namespace ornaki {

std::optional<json::object> addFinanceRecord(Registers& registers, MultiKeyWrite& op, json::object fields,
                                             const Clock& clock)
{
    std::optional<json::object> record =
        buildFinanceRecord(fields, newUuid(), nextCode(registers, StorageKey::finances, FINANCE_PREFIX),
                           todayUtcIso(clock), nowIsoUtc(clock));
    if (record)
        op.records(StorageKey::finances).prepend(*record);
    return record;
}

Rows loadFinances(Registers& registers)
{
    // A receipt left half done by an interrupted run is completed here, before the register is read; its
    // errors are ignored: reading never fails.
    try {
        recoverReceipt(registers);
    } catch (const ReceiptRecoveryError&) {
    }
    return registers.rows(StorageKey::finances);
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
