// The finance screen ("finances"): the farm's cash book of incomes and expenses, entered by hand here or
// created by other modules with their origin (the register and its writers are in `ledger/`), and the
// register as the frame reads it, once any receipt left half done is completed.
#pragma once

#include "ledger/ledger.hpp"

#include "core/router.hpp"

namespace ornaki {

// The finance register as the frame reads it.
Rows loadFinances(Registers& registers);

void registerFinanceScreens(Router& router);

} // namespace ornaki
