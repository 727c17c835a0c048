// The invoice and receipt pages and their opening. The pages are built with the Html helpers, so every
// client name, product or code is written as text, never read as markup; their style sheets hold no
// character that escaping would change.
#include "documents.hpp"

#include "sales.hpp"

#include "core/app_state.hpp"
#include "core/file_offers.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/html.hpp"
#include "inventory/stocks_rules.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ornaki {

namespace {

// Passed to page() as text, so it goes through the escaper like a client name. A quoted font name,
// a ">" selector or an "&" would be changed on the way and the rule would stop matching. On A4,
// 15mm side margins leave 180mm, so the 190mm limit of ".sheet" only shows on screen. The last
// rule keeps the header, cards, table and amounts from being split between two printed pages.
constexpr std::string_view INVOICE_STYLE =
    "@page{size:A4 portrait;margin:14mm 15mm}"
    "*{box-sizing:border-box}"
    "body{margin:0;background:#fff;color:#173021;font:12px Arial,Helvetica,sans-serif;"
    "-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    ".sheet{max-width:190mm;margin:0 auto}"
    "header{display:flex;justify-content:space-between;border-bottom:2px solid #087744;padding-bottom:8px}"
    ".brand{color:#087744;font-size:18px;font-weight:bold}"
    "h1{color:#087744;margin:0;font-size:22px;text-align:right}"
    ".right{text-align:right}"
    ".cards{display:flex;gap:10px;margin:12px 0}"
    ".card{flex:1;border:1px solid #d5e0d9;border-radius:6px;padding:8px}"
    ".caption{font-size:9px;text-transform:uppercase;color:#60746a;letter-spacing:.05em}"
    "table{width:100%;border-collapse:collapse;margin:10px 0}"
    "th,td{padding:6px;border-bottom:1px solid #d5e0d9;text-align:left;vertical-align:top}"
    "th.num,td.num{text-align:right}"
    ".detail{display:block;color:#60746a;font-size:10px}"
    ".amounts{margin-left:auto;width:58%}"
    ".line{display:flex;justify-content:space-between;padding:3px 0}"
    ".note{color:#60746a;font-style:italic}"
    ".total{display:flex;justify-content:space-between;background:#e8f4ec;border-top:2px solid #087744;"
    "padding:6px;font-size:15px;font-weight:bold}"
    ".extra{margin-top:12px}"
    "footer{margin-top:18px;font-size:9px;color:#60746a}"
    "@media print{header,.cards,table,.amounts,.extra,footer{break-inside:avoid;page-break-inside:avoid}}";

// Bound by the same limits on characters as the invoice's sheet. Here "th" cells are the row
// labels of a two-column table, not column headings, hence the left alignment.
constexpr std::string_view RECEIPT_STYLE =
    "@page{size:A4;margin:18mm}"
    "body{margin:0 auto;max-width:680px;color:#173021;font:13px Arial,Helvetica,sans-serif;"
    "-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "header{border-bottom:2px solid #087744;padding-bottom:8px;margin-bottom:12px}"
    ".brand{font-weight:bold}"
    "h1{color:#087744;font-size:20px;margin:4px 0}"
    "table{width:100%;border-collapse:collapse}"
    "th,td{padding:7px 4px;border-bottom:1px solid #dde4df;text-align:left}"
    ".paid{font-size:23px;font-weight:bold;color:#087744}"
    "footer{margin-top:16px;font-size:10px;color:#6b7a71}";

// A NaN or infinite value is printed as a zero amount, so a damaged number in a record cannot put
// "nan" or "inf" on a commercial document.
std::string amount(double value)
{
    return formatFcfa(std::isfinite(value) ? value : 0);
}

// Shared frame of both documents. The title and style come in as plain text and are escaped by
// el(), while the body is already built Html and goes in unchanged.
std::string page(std::string_view title, std::string_view style, const Html& body)
{
    Html head = voidEl("meta", {{"charset", "utf-8"}}) +
                voidEl("meta", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}}) +
                el("title", {}, title) + el("style", {}, style);
    // The doctype is joined as a raw string after the tree is released, since passing it through
    // el() as text would escape its angle brackets.
    std::string text =
        "<!doctype html>" + el("html", {{"lang", "fr"}}, el("head", {}, head) + el("body", {}, body)).release();
    // These pages write an escaped apostrophe as "&#039;" (the screens' escaper writes "&#39;"). Only the
    // escaper writes "&#39;" here: a typed "&" is itself escaped, and the style sheets hold no apostrophe.
    std::string out;
    // Each replacement makes the text one character longer (five become six), so this reserve
    // covers a page without apostrophes and is only a starting size for the others.
    out.reserve(text.size());
    std::size_t from = 0;
    // Copies the stretch before each match, then the longer form, and resumes five characters on,
    // the length of "&#39;". For "d&#39;eau", the match is at 1: "d" and "&#039;" are written and
    // the search restarts at 6, on "eau".
    for (std::size_t at; (at = text.find("&#39;", from)) != std::string::npos; from = at + 5)
        out.append(text, from, at - from).append("&#039;");
    // Copies what follows the last match, or the whole page when there was none.
    out.append(text, from);
    return out;
}

// Only an empty brand falls back to the default; a name made of spaces is kept as it is.
std::string brandOf(std::string_view brand)
{
    return brand.empty() ? std::string(DEFAULT_BRAND) : std::string(brand);
}

// Label and value are two spans that the "line" class pushes to opposite edges, so amounts line up
// on the right without a table.
Html line(std::string_view label, std::string_view value)
{
    return el("div", {{"class", "line"}}, el("span", {}, label) + el("span", {}, value));
}

// The breakdown stored on the sale, if any (a historical sale has none).
const json::object* breakdownOf(const json::object& sale)
{
    // The result points into the sale and is valid only as long as the sale is. Null covers both
    // an absent field and one that is not an object; callers use that null to choose the
    // historical wording and amounts.
    const json::value* fiscal = sale.if_contains("fiscal");
    return fiscal && fiscal->is_object() ? &fiscal->get_object() : nullptr;
}

// Prints stored figures and computes none. With a stored net of 10000, one tax of 1900 and a total
// of 11900, those three numbers appear as they are; the total is not rebuilt from the lines above
// it, so a later change of rates does not alter an old invoice.
Html amountsBlock(const json::object& sale, const json::object* fiscal)
{
    Html lines;
    if (fiscal) {
        lines += line("Montant hors taxes", amount(jsNumberField(*fiscal, "ht")));
        const json::value* taxes = fiscal->if_contains("taxes");
        bool any = false;
        if (taxes && taxes->is_array())
            for (const auto& tax : taxes->get_array()) {
                // A malformed entry is skipped without setting "any", so a list holding nothing
                // but such entries still ends with the note that no tax was applied.
                if (!tax.is_object())
                    continue;
                const json::object& t = tax.get_object();
                // The rate is shown as stored, with the percent sign added here: it is expected as
                // 19 for 19 %, not as 0.19.
                lines += line(textOf(t, "nom") + " (" + formatNumberFr(jsNumberField(t, "taux")) + " %)",
                              amount(jsNumberField(t, "montant")));
                any = true;
            }
        if (!any)
            lines += el("p", {{"class", "note"}}, "Aucune taxe appliquée à cette vente.");
    } else {
        lines += el("p", {{"class", "note"}},
                    "Vente historique : aucune ventilation fiscale enregistrée. Montant d’origine conservé.");
    }
    // The total comes from the sale itself in both cases; only its label depends on the breakdown.
    lines += el("div", {{"class", "total"}},
                el("span", {}, fiscal ? "TOTAL TTC" : "TOTAL HISTORIQUE") +
                    el("span", {}, amount(jsNumberField(sale, "total"))));
    return el("div", {{"class", "amounts"}}, lines);
}

} // namespace

// The fiscal pointer found here drives the headings, the net amount and the extra block together,
// so a sale without a breakdown reads as historical throughout. "detail" is optional text shown
// under the product.
std::string invoiceDocument(const json::object& sale, std::string_view brand, std::string_view detail)
{
    std::string code = textOf(sale, "code");
    std::string instant = stocks::instantFr(textOf(sale, "createdAt"));
    // A 16-byte instant is taken as a ten-character day, a separator and a time, as in "05/03/2025
    // 14:30", which gives "05/03/2025". With any other length the cut could fall in the wrong
    // place, so the day is formatted from the raw field instead.
    std::string day = instant.size() == 16 ? instant.substr(0, 10) : formatDateFr(textOf(sale, "createdAt"));
    const json::object* fiscal = breakdownOf(sale);
    bool animal = saleNature(sale) == "Animal";

    Html header = el("header", {},
                     el("div", {},
                        el("div", {{"class", "brand"}}, brandOf(brand)) +
                            el("div", {}, "Document commercial établi hors connexion")) +
                         el("div", {{"class", "right"}},
                            el("h1", {}, "FACTURE") + el("div", {}, el("strong", {}, code)) + el("div", {}, day)));
    Html cards = el("div", {{"class", "cards"}},
                    el("div", {{"class", "card"}},
                       el("div", {{"class", "caption"}}, "Client") + el("strong", {}, textOf(sale, "client"))) +
                        el("div", {{"class", "card"}},
                           el("div", {{"class", "caption"}}, "Référence et date") + el("strong", {}, code) +
                               el("div", {}, instant)));
    // Wrapping the product in Html escapes it first, which lets the detail span be appended as
    // real markup.
    Html product = Html(textOf(sale, "produit"));
    if (!detail.empty())
        product += el("span", {{"class", "detail"}}, detail);
    // The four column widths add up to 100 %, so changing one means adjusting another. The last
    // cell shows the breakdown's net amount, or the sale's total when there is no breakdown, which
    // is why its heading changes too.
    Html table = el("table", {},
                    el("colgroup", {},
                       voidEl("col", {{"style", "width:39%"}}) + voidEl("col", {{"style", "width:16%"}}) +
                           voidEl("col", {{"style", "width:23%"}}) + voidEl("col", {{"style", "width:22%"}})) +
                        el("thead", {},
                           el("tr", {},
                              el("th", {}, animal ? "Animaux" : "Produit") + el("th", {}, "Quantité") +
                                  el("th", {{"class", "num"}}, "Prix unitaire") +
                                  el("th", {{"class", "num"}}, fiscal ? "Montant HT" : "Montant HT / initial"))) +
                        el("tbody", {},
                           el("tr", {},
                              el("td", {}, product) +
                                  el("td", {},
                                     jsString(sale.contains("quantite") ? sale.at("quantite") : json::value()) + " " +
                                         textOf(sale, "unite")) +
                                  el("td", {{"class", "num"}}, amount(jsNumberField(sale, "prixUnitaire"))) +
                                  el("td", {{"class", "num"}},
                                     amount(fiscal ? jsNumberField(*fiscal, "ht") : jsNumberField(sale, "total"))))));
    // Country and tax identifier are read from the breakdown stored on the sale, not from the
    // current settings, so reopening an old invoice shows what was recorded with it.
    Html extra = el("strong", {}, "Mode de paiement déclaré :") + Html(" " + textOf(sale, "paiement"));
    if (fiscal) {
        extra += voidEl("br", {}) + el("strong", {}, "Pays :") + Html(" " + textOf(*fiscal, "pays"));
        if (std::string id = textOf(*fiscal, "identifiantFiscal"); !id.empty())
            extra +=
                voidEl("br", {}) + el("strong", {}, "Identifiant fiscal déclaré lors de la vente :") + Html(" " + id);
    }
    Html footer = el("footer", {},
                     "Document établi à partir de la vente " + code +
                         ". Il ne constitue pas une preuve d'encaissement et ne crée aucune écriture dans Finances. "
                         "Document commercial non certifié SECeF/DGI. Les taxes déclarées doivent être vérifiées "
                         "selon la réglementation applicable. Ne remplace pas une facture fiscale certifiée.");
    Html body =
        el("main", {{"class", "sheet"}},
           header + cards + table + amountsBlock(sale, fiscal) + el("div", {{"class", "extra"}}, extra) + footer);
    return page("Facture " + code, INVOICE_STYLE, body);
}

// Balance as it stood just after this receipt, whatever was paid later. For a total of 100000 paid
// 30000, then 20000, then 50000, the second receipt gives 50000 even when reopened after the
// third. The order of the list does not matter, but "createdAt" is compared as text, so its values
// must share one format that sorts by time.
double balanceAfterReceipt(const json::object& receipt, const json::object& sale,
                           const std::vector<const json::object*>& receipts)
{
    std::string_view saleId = textField(sale, "id");
    std::string_view at = textField(receipt, "createdAt");
    std::string_view id = textField(receipt, "id");
    // Starts from this receipt's own amount, which is why the loop leaves out its id.
    double paid = jsNumberField(receipt, "montant");
    for (const json::object* other : receipts)
        if (textField(*other, "id") != id && textField(*other, "venteId") == saleId &&
            textField(*other, "createdAt") < at)
            paid += jsNumberField(*other, "montant");
    double balance = jsNumberField(sale, "total") - paid;
    // An overpaid sale shows zero: 50000 less 60000 gives -10000, raised to 0. A result that is
    // not finite also becomes 0.
    return std::isfinite(balance) ? std::max(0.0, balance) : 0;
}

// The balance is given by the caller, because it depends on the sale's other receipts, which are
// not passed here.
std::string receiptDocument(const json::object& receipt, const json::object& sale, std::string_view brand,
                            double balance)
{
    std::string code = textOf(receipt, "code");
    // The value is Html rather than text so that the amount paid can carry its own span; plain
    // texts are wrapped in Html by the calls below, which escapes them.
    auto row = [](std::string_view label, const Html& value) {
        return el("tr", {}, el("th", {}, label) + el("td", {}, value));
    };
    std::string quantity = jsString(sale.contains("quantite") ? sale.at("quantite") : json::value());
    Html rows = row("Facture liée", Html(textOf(sale, "code"))) + row("Client", Html(textOf(sale, "client"))) +
                row("Objet", Html(textOf(sale, "produit") + " · " + quantity + " " + textOf(sale, "unite"))) +
                row("Date du versement", Html(textOf(receipt, "date"))) + row("Mode", Html(textOf(receipt, "mode"))) +
                row("Montant encaissé", el("span", {{"class", "paid"}}, amount(jsNumberField(receipt, "montant")))) +
                row("Total de la facture", Html(amount(jsNumberField(sale, "total")))) +
                row("Solde après ce versement", Html(amount(balance)));
    Html body = el("header", {},
                   el("div", {{"class", "brand"}}, brandOf(brand)) + el("h1", {}, "REÇU D’ENCAISSEMENT") +
                       el("div", {}, code)) +
                el("table", {}, el("tbody", {}, rows)) +
                el("footer", {},
                   "Reçu du versement " + code +
                       ", et non de la totalité de la facture sauf si son solde est nul. Document commercial non "
                       "certifié SECeF/DGI.");
    return page(code, RECEIPT_STYLE, body);
}

// Without a host, the page is offered to the browser as a file; with one, the host is asked to
// open it. An empty "opened" means success is silent, and "failurePrefix" is used only when the
// host reports an error.
void openCommercialDocument(Reply& reply, std::string html, std::string_view reference, std::string_view kind,
                            std::string_view opened, std::string_view failurePrefix)
{
    AppState& state = reply.state();
    if (!state.hostPresent()) {
        // The name is built from kind and reference, as in "Facture-" followed by the sale's code.
        // The html can be moved because this branch returns before the host call that would also
        // need it.
        offerFile(reply, OfferMode::NewTab, std::string(kind) + "-" + std::string(reference) + ".html",
                  "text/html;charset=utf-8", std::move(html), std::chrono::seconds(60));
        if (!opened.empty())
            reply.alertBox(opened);
        return;
    }
    json::object arguments{{"html", html}, {"reference", reference}, {"kind", kind}};
    HostResult result = state.host->call("open_commercial_document", arguments);
    // get_if gives null when the result holds no HostError, which is taken as success. Otherwise
    // the host's own message follows the prefix.
    if (const auto* error = std::get_if<HostError>(&result))
        reply.alertBox(std::string(failurePrefix) + error->message);
    else if (!opened.empty())
        reply.alertBox(opened);
}

void registerDocumentRoutes(Router& router)
{
    router.get("/ventes-achats/facture", [](AppState& state, const Request& request) {
        const json::object* sale = state.registers.recordById(StorageKey::ventes, request.param("id"));
        if (!sale)
            return Reply(state).refusal("Vente liée introuvable").done();
        std::string detail;
        // Ids that are not text or no longer match an animal are skipped, and the remaining labels
        // are joined with ", ". A sale without animals leaves the detail empty, and the invoice
        // then adds no span for it.
        if (const json::value* ids = sale->if_contains("animalIds"); ids && ids->is_array())
            for (const auto& id : ids->get_array())
                if (id.is_string())
                    if (const json::object* animal = state.registers.recordById(StorageKey::animaux, id.get_string()))
                        detail += (detail.empty() ? "" : ", ") + soldAnimalLabel(*animal);
        Reply reply(state);
        openCommercialDocument(reply, invoiceDocument(*sale, textOf(state.structure, "nom"), detail),
                               textOf(*sale, "code"), "Facture", INVOICE_OPENED, INVOICE_FAILED);
        return reply.done();
    });
    router.get("/ventes-achats/recu", [](AppState& state, const Request& request) {
        // The full list is loaded, not just the requested receipt, because the balance below needs
        // the sale's other receipts as well.
        std::vector<const json::object*> receipts = loadReceipts(state.registers);
        const json::object* receipt = nullptr;
        for (const json::object* kept : receipts)
            if (textField(*kept, "id") == request.param("id"))
                receipt = kept;
        // An unknown receipt leaves the sale null too, so the single check that follows covers
        // both cases and "receipt" can be dereferenced after it.
        const json::object* sale =
            receipt ? state.registers.recordById(StorageKey::ventes, textField(*receipt, "venteId")) : nullptr;
        if (!sale)
            return Reply(state).refusal("Vente liée introuvable").done();
        Reply reply(state);
        // The empty braces stand for "opened": a receipt opens without a confirmation message,
        // unlike an invoice.
        openCommercialDocument(reply,
                               receiptDocument(*receipt, *sale, textOf(state.structure, "nom"),
                                               balanceAfterReceipt(*receipt, *sale, receipts)),
                               textOf(*receipt, "code"), "Reçu", {}, RECEIPT_OPEN_FAILED);
        return reply.done();
    });
}

} // namespace ornaki
