// The finance register as the frame reads it: a receipt left half done is completed first.
#include "finances.hpp"

#include "sales.hpp"

namespace ornaki {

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

} // namespace ornaki
