// The printable commercial documents: the invoice of a sale and the receipt of one payment, each one
// self-contained HTML page whose every inserted value is escaped. In the window they are handed to the
// host, which writes and opens them; in a browser the page opens them in a new tab. Nothing is stored.
#pragma once

#include "core/json.hpp"
#include "core/router.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

class Reply;

inline constexpr std::string_view DEFAULT_BRAND = "ORNAKI Bovara";
inline constexpr std::string_view INVOICE_OPENED =
    "Document ouvert pour impression. Sur Mac : Cmd + P, puis PDF > Enregistrer au format PDF. Sur Windows : "
    "Ctrl + P, puis Enregistrer en PDF. Aucune vente, aucun animal ni aucun stock n’a été modifié.";
inline constexpr std::string_view INVOICE_FAILED = "Impossible d’ouvrir le document imprimable : ";
inline constexpr std::string_view RECEIPT_OPEN_FAILED = "Impossible d'ouvrir le reçu : ";

// The invoice ("Facture") of a sale: `brand` is the structure's name ("ORNAKI Bovara" when empty),
// `detail` the sold animals' line under the product (empty for a product sale).
std::string invoiceDocument(const json::object& sale, std::string_view brand, std::string_view detail);

// What remains due on the sale once this receipt is counted with the receipts of the same sale made
// before it (by `createdAt`), never below 0: a receipt printed later still shows its own balance.
double balanceAfterReceipt(const json::object& receipt, const json::object& sale,
                           const std::vector<const json::object*>& receipts);
// The receipt ("Reçu") of one payment.
std::string receiptDocument(const json::object& receipt, const json::object& sale, std::string_view brand,
                            double balance);

// Hands a document to the host (`open_commercial_document`) or, outside the window, offers it to the page
// for a new tab; on failure `failurePrefix` and the error text in a message box, on success `opened` when
// not empty.
void openCommercialDocument(Reply& reply, std::string html, std::string_view reference, std::string_view kind,
                            std::string_view opened, std::string_view failurePrefix);

// GET /ventes-achats/facture?id= and /ventes-achats/recu?id=.
void registerDocumentRoutes(Router& router);

} // namespace ornaki
