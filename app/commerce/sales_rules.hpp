// Rules of the sales, clients and receipts: the reference lists, the codes, the state of a sale from its
// receipts, the receipts a reader keeps, the receipt journal's validity, the labels of the screen and the
// client checks. Pure functions over records; no store, no HTML.
#pragma once

#include "ledger/ledger_rules.hpp"

#include "core/json.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

// Payment modes a sale may declare (an intention only); the default first.
inline constexpr std::array<std::string_view, 4> SALE_PAYMENT_MODES = {"Espèces", "Mobile Money", "Virement",
                                                                       "À crédit"};
inline constexpr std::string_view SALE_PREFIX = "VTE";
inline constexpr std::string_view RECEIPT_PREFIX = "REC";
inline constexpr std::string_view CLIENT_PREFIX = "CLI";

// Refusals and outcomes of the screen.
inline constexpr std::string_view SALE_CLIENT_OR_PRICE = "Vente refusée : client ou prix invalide";
inline constexpr std::string_view SALE_NOT_PRESENT = "Vente refusée : sélectionnez des animaux présents";
inline constexpr std::string_view SALE_WITHDRAWAL = "Vente refusée : délai d'attente sanitaire en cours pour ";
inline constexpr std::string_view SALE_PRODUCT_INVALID = "Vente refusée : client, quantité, prix ou stock invalide";
inline constexpr std::string_view SALE_AMOUNT_INVALID = "Montant fiscal invalide";
inline constexpr std::string_view SALE_FAILED = "Enregistrement impossible : aucune vente validée";
inline constexpr std::string_view RECEIPT_PENDING = "Reprise en attente : redémarrez avant un autre paiement";
inline constexpr std::string_view RECEIPT_AMOUNT = "Montant refusé : vérifiez le solde restant";
inline constexpr std::string_view RECEIPT_DATE = "Date de paiement invalide";
inline constexpr std::string_view RECEIPT_CODE_TAKEN = "Référence financière déjà utilisée : opération refusée";
// A receipt is one operation: refused, nothing of it was written, so it may simply be entered again.
inline constexpr std::string_view RECEIPT_FAILED =
    "Paiement non enregistré : rien n’a été écrit. Vous pouvez saisir ce paiement à nouveau.";
inline constexpr std::string_view RECEIPT_FINANCES_UNREADABLE =
    "Paiement non enregistré : le registre des finances est illisible.";
inline constexpr std::string_view JOURNAL_INVALID = "Journal d'encaissement invalide : intervention requise";
inline constexpr std::string_view REGISTER_INVALID = "Registre invalide : reprise interrompue";
inline constexpr std::string_view CLIENT_NAME_REQUIRED = "Nom du client obligatoire";
inline constexpr std::string_view CLIENT_NAME_TAKEN = "Ce nom de client existe déjà";
inline constexpr std::string_view CLIENT_FAILED = "Impossible d'enregistrer le client";

// A number JavaScript holds exactly as an integer (|x| ≤ 2^53 − 1).
bool isSafeInteger(double value);

// "Animal" or "Produit"; a sale stored without a nature reads as a product sale.
std::string_view saleNature(const json::object& sale);

// What the text after the last "-" of a code reads as (0 when it is not a number).
double dashCodeNumber(std::string_view code);
// PREFIX-NNNN after the largest of those numbers among the records.
std::string nextDashCode(const json::array& rows, std::string_view prefix);

// A receipt a reader keeps: a text `id`, a text `venteId`, a `montant` that is a safe integer above 0 and
// a text `financeId`.
bool validReceipt(const json::value& receipt);

// The state of a sale from what was received: "À confirmer", "Partiellement payée" or "Soldée".
std::string_view saleState(double total, double received);
// A sale can take another receipt: something remains to be received.
bool canReceive(double total, double received);

// The journal a receipt leaves while it is written: valid when both ids are non-empty texts and the
// receipt's `financeId` equals the operation's `id`.
bool validReceiptJournal(const json::value& journal);
json::object receiptJournal(const json::object& receipt, const json::object& operation);

// The distinct species of the animals in the order given, joined by ", ", then " sur pied".
std::string speciesOnFoot(const std::vector<const json::object*>& animals);
// One sold animal as the sales table shows it: identifier (breed, sex) or identifier (sex).
std::string soldAnimalLabel(const json::object& animal);

// The finance record a receipt creates, as the fields `buildFinanceRecord` takes.
json::object receiptFinanceFields(const json::object& sale, std::string_view receiptCode, double montant,
                                  std::string_view mode, std::string_view date);

// A payment date: YYYY-MM-DD that is a real calendar day.
bool validPaymentDate(std::string_view date);

} // namespace ornaki
