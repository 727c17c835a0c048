// The commercial module ("ventes-achats"): sales of live animals and of stock products, the client
// register, the receipts of the money really received with their protected incomes in the finance
// register, and the tax settings dialog. A sale, a client and a receipt are each one operation.
#pragma once

#include "sales_rules.hpp"

#include "core/app_state.hpp"
#include "core/registers.hpp"
#include "core/router.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace ornaki {

// The sales as stored (a sale without `nature` reads as "Produit": see `saleNature`).
Rows loadSales(Registers& registers);
Rows loadClients(Registers& registers);

// What the recovery of a receipt journal raises: the journal is unreadable or invalid, or the registers
// it completes are not arrays. Nothing is written then and the journal stays.
struct ReceiptRecoveryError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
// Completes a receipt left half done: adds the journal's receipt and finance operation where they are
// missing and removes the journal, in one operation. Nothing to do without a journal. Raises
// ReceiptRecoveryError (a refused commit raises too, the journal staying for the next reader).
void recoverReceipt(Registers& registers);
// Runs the recovery, then the receipts a reader keeps (`validReceipt`), in stored order; empty when the
// recovery fails.
std::vector<const json::object*> loadReceipts(Registers& registers);

// The sum of the kept receipts of each sale, and the largest receipt code number, kept by the register
// layer (a new receipt brings them up to date).
struct ReceiptTotals
{
    std::unordered_map<std::string, double> bySale;
    double largestCode = 0;
    std::size_t count = 0;
};
const ReceiptTotals& receiptTotals(Registers& registers);
// The totals as the screen shows what each sale received: read as `loadReceipts` reads the receipts (the
// recovery first), so while a journal the recovery cannot complete stays, every sale has received nothing.
const ReceiptTotals& shownReceiptTotals(Registers& registers);

// The end of the withdrawal period running for the animal at that day (its own treatments and its herd's),
// or "": the health records are grouped once by the register layer.
std::string runningWithdrawalEnd(Registers& registers, const json::object& animal, std::string_view today);

struct Outcome
{
    bool ok = false;
    std::string message;
    std::string code; // the record made
};

struct SaleDraft
{
    std::string nature = "Produit";
    std::string client;
    std::vector<std::string> animalIds;
    std::string stockId;
    double quantite = 1;
    double prixUnitaire = 0;
    std::string paiement = std::string(SALE_PAYMENT_MODES.front());
    std::vector<std::string> taxIds;
};
// Checks and records a sale in one operation: the sale with its tax breakdown, and either the animals
// marked "Vendu" or the stock's "Sortie" movement with the article's new balance.
Outcome recordSale(AppState& state, const SaleDraft& draft);

struct ReceiptDraft
{
    std::string venteId;
    double montant = 0;
    std::string date;
    std::string mode = std::string(PAYMENT_MODES.front());
};
// Checks and records a receipt and its protected income in one operation.
Outcome recordReceipt(AppState& state, const ReceiptDraft& draft);

struct ClientDraft
{
    std::string nom, telephone, adresse, observations;
};
Outcome recordClient(AppState& state, const ClientDraft& draft);

void registerSalesScreens(Router& router);

} // namespace ornaki
