// Invoices and receipts: the amounts block of each kind of sale, the brand, the detail line, hostile texts
// written literally, the balance each receipt shows after its own instalment, and the opening through the
// host or, in a browser, through a page fetched once.
#include "test_support.hpp"

#include "commerce/documents.hpp"
#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "core/host_bridge.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// Plain byte-for-byte search with no word boundaries, so a short amount can match inside a longer
// one. Checks that depend on the exact figure include the surrounding markup in the text they look
// for.
bool has(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// Nothing is computed here: ht, taxes and ttc are stored as given, so each caller must pass
// figures that add up. The total always equals ttc, and the quantity and price (2.5 × 4000 =
// 10000) match the cases whose ht is 10000. The id v1 and the code VTE-0003 are what the screen
// tests below ask for and expect back.
json::object taxedSale(json::array taxes, double ht, double ttc)
{
    return json::object{{"id", "v1"},
                        {"code", "VTE-0003"},
                        {"client", "Awa"},
                        {"nature", "Produit"},
                        {"produit", "Lait"},
                        {"quantite", 2.5},
                        {"unite", "litres"},
                        {"prixUnitaire", 4000},
                        {"total", ttc},
                        {"paiement", "Virement"},
                        {"createdAt", "2025-03-14T09:30:00.000Z"},
                        {"fiscal", json::object{{"pays", "Niger"},
                                                {"identifiantFiscal", "NIF-77"},
                                                {"ht", ht},
                                                {"taxes", std::move(taxes)},
                                                {"ttc", ttc}}}};
}

// The rate is a percentage, not a fraction: 18 with 1800 is the tax on 10000, and the page prints
// it as "(18 %)".
json::object tax(const char* nom, double taux, double montant)
{
    return json::object{{"nom", nom}, {"taux", taux}, {"montant", montant}};
}

TEST(Invoice, TheAmountsFollowTheBreakdownStoredOnTheSale)
{
    // Erasing the whole fiscal object leaves only the total of 52000, so the page has to fall back
    // on its historical wording. The ht of 0 passed here disappears with it.
    json::object historical = taxedSale({}, 0, 52000);
    historical.erase("fiscal");
    struct Case
    {
        const char* name;
        json::object sale;
        std::vector<std::string> shown;
        // Texts belonging to the other layouts; without them a page printing two amounts blocks at
        // once would still pass.
        std::vector<std::string> absent;
    };
    // The first case adds up as 10000 + 1800 + 100 = 11900. The second has a breakdown whose tax
    // list is empty, which must not be treated like the third, where there is no breakdown at all.
    const Case cases[] = {
        {"two taxes on 10 000",
         taxedSale({tax("TVA", 18, 1800), tax("Taxe locale", 1, 100)}, 10000, 11900),
         {"Montant hors taxes", formatFcfa(10000), "TVA (18 %)", formatFcfa(1800), "Taxe locale (1 %)", formatFcfa(100),
          "TOTAL TTC", formatFcfa(11900), "Identifiant fiscal déclaré lors de la vente :", "NIF-77", "Pays :"},
         {"Aucune taxe appliquée", "TOTAL HISTORIQUE"}},
        {"a breakdown without tax",
         taxedSale({}, 10000, 10000),
         {"Aucune taxe appliquée à cette vente.", "TOTAL TTC", formatFcfa(10000)},
         {"TOTAL HISTORIQUE"}},
        {"a historical sale",
         historical,
         {"Montant HT / initial", "Vente historique : aucune ventilation fiscale enregistrée.", "TOTAL HISTORIQUE",
          formatFcfa(52000)},
         {"TOTAL TTC", "Pays :", "Montant hors taxes"}},
    };
    for (const auto& c : cases) {
        std::string page = invoiceDocument(c.sale, "Coopérative Tarka", "");
        EXPECT_TRUE(page.starts_with("<!doctype html>")) << c.name;
        EXPECT_TRUE(has(page, "<title>Facture VTE-0003</title>")) << c.name;
        EXPECT_TRUE(has(page, "FACTURE")) << c.name;
        EXPECT_TRUE(has(page, "Coopérative Tarka")) << c.name;
        EXPECT_TRUE(has(page, "Document commercial non certifié SECeF/DGI")) << c.name;
        EXPECT_TRUE(has(page, "Mode de paiement déclaré :")) << c.name;
        for (const auto& text : c.shown)
            EXPECT_TRUE(has(page, text)) << c.name << ": " << text;
        for (const auto& text : c.absent)
            EXPECT_FALSE(has(page, text)) << c.name << ": " << text;
    }
}

TEST(Invoice, BrandDetailAndHostileTextsAreWrittenLiterally)
{
    const std::string hostile = "<script>alert('x')</script> & \"Fils\"";
    // The same text goes into two fields, client and product, and also into the detail line, so
    // one unescaped place is enough to fail the test.
    json::object sale = taxedSale({}, 10000, 10000);
    sale["client"] = hostile;
    sale["produit"] = hostile;
    sale["nature"] = "Animal";
    // The empty second argument makes the page show the default brand that is checked next.
    std::string page = invoiceDocument(sale, "", "NE-001 (Peul, femelle), " + hostile);
    EXPECT_TRUE(has(page, "ORNAKI Bovara"));
    // The angle brackets require the plural label to start and end an element's text, not merely
    // to occur somewhere in the page.
    EXPECT_TRUE(has(page, ">Animaux<"));
    EXPECT_TRUE(has(page, "NE-001 (Peul, femelle)"));
    EXPECT_FALSE(has(page, "<script>"));
    EXPECT_TRUE(has(page, "&lt;script&gt;alert(&#039;x&#039;)&lt;/script&gt; &amp; &quot;Fils&quot;"))
        << "the documents write an apostrophe as &#039;";
    // Screens write the apostrophe as &#39;, as the receipt error further down shows, while
    // documents use &#039;. This keeps the two forms from being mixed in a document.
    EXPECT_FALSE(has(page, "&#39;"));
    // The receipt itself holds no hostile text, so the escaped script found below can only come
    // from the sale passed with it.
    std::string receipt =
        receiptDocument(json::object{{"id", "r1"}, {"code", "REC-0001"}, {"montant", 10}}, sale, "", 0);
    EXPECT_FALSE(has(receipt, "<script>"));
    EXPECT_TRUE(has(receipt, "&lt;script&gt;alert(&#039;x&#039;)"));
    EXPECT_TRUE(has(receipt, "REÇU D’ENCAISSEMENT"));
}

// ---- Through the screen -----------------------------------------------------------------------------------

struct RecordingHost : HostBridge
{
    std::vector<json::object> calls;
    // Empty means success. Once set, it applies to each later call until the test clears it.
    std::optional<std::string> failure;
    HostResult call(std::string_view command, const json::object& arguments) override
    {
        EXPECT_EQ(command, "open_commercial_document");
        // Recorded before the failure is considered, so a refused call can still be inspected
        // through calls.back().
        calls.push_back(arguments);
        if (failure)
            return HostError{*failure};
        return json::value(json::object{{"opened", true}});
    }
};

struct Documents : ::testing::Test, test::AppFixture
{
    // Writes through the current app, so it must run after any replacement of app. The sale is
    // worth 100000 without tax, and a failed ASSERT here leaves only this helper, not the calling
    // test.
    void seedSale()
    {
        json::object sale = taxedSale({}, 100000, 100000);
        ASSERT_TRUE(saveCollection(app->state().store, StorageKey::ventes, json::array{sale}));
    }
    // The date is the same for each instalment; only the amount varies.
    std::string receive(const char* amount)
    {
        return send("POST", "/ventes-achats/encaisser",
                    {{"venteId", "v1"}, {"montant", amount}, {"date", "2025-03-14"}, {"mode", "Espèces"}})
            .body;
    }
    // The page a browser tab would fetch from an answer's offer.
    std::string fetched(const std::string& answer)
    {
        // Takes the address from the token path up to the next quote. An answer without an offer
        // gives an empty string, so the caller's text checks fail instead of requesting a wrong
        // address.
        std::size_t at = answer.find("/fichier?jeton=");
        if (at == std::string::npos)
            return {};
        return send("GET", answer.substr(at, answer.find('"', at) - at)).body;
    }
    // Inserting at the front reverses the stored order, so the result is oldest first only while
    // the collection keeps its newest receipt first.
    std::vector<std::string> receiptIdsOldestFirst()
    {
        std::vector<std::string> ids;
        for (const auto& row : *loadCollection(app->state().store, StorageKey::encaissements))
            ids.insert(ids.begin(), textOf(row.as_object(), "id"));
        return ids;
    }
};

TEST_F(Documents, EachReceiptShowsTheBalanceAfterItsOwnInstalment)
{
    seedSale();
    ASSERT_TRUE(has(receive("60000"), "REC-0001 confirmé"));
    // Both instalments carry the same date, so moving the clock gives them different times.
    clock.set(clock.now() + std::chrono::seconds(5));
    ASSERT_TRUE(has(receive("40000"), "REC-0002 confirmé"));
    std::vector<std::string> ids = receiptIdsOldestFirst();
    ASSERT_EQ(ids.size(), 2u);
    // Printed after both instalments, the first still shows what remained after it.
    std::string first = fetched(send("GET", "/ventes-achats/recu?id=" + ids[0]).body);
    std::string second = fetched(send("GET", "/ventes-achats/recu?id=" + ids[1]).body);
    // The balances are 100000 − 60000 = 40000, then 40000 − 40000 = 0. A balance taken from all
    // receipts would show 0 on both. The label is part of the search because a bare zero amount
    // could match the end of a larger one.
    EXPECT_TRUE(has(first, "Solde après ce versement</th><td>" + formatFcfa(40000))) << first;
    EXPECT_TRUE(has(second, "Solde après ce versement</th><td>" + formatFcfa(0))) << second;
    EXPECT_TRUE(has(first, formatFcfa(60000)));
    EXPECT_TRUE(has(first, "<title>REC-0001</title>"));
    // A page is fetched once.
    std::string answer = send("GET", "/ventes-achats/facture?id=v1").body;
    EXPECT_TRUE(has(fetched(answer), "FACTURE"));
    EXPECT_TRUE(has(answer, "Facture-VTE-0003.html"));
    EXPECT_TRUE(has(answer, "Document ouvert pour impression."));
}

TEST_F(Documents, InTheWindowTheHostOpensTheDocumentOrItsErrorIsShown)
{
    RecordingHost host;
    // Releasing the old application first matters: assignment alone would build the new one on the
    // same directory while the old one still existed.
    app.reset();
    app = std::make_unique<Application>(AppConfig{dir.path(), &clock, &host});
    seedSale();
    std::string opened = send("GET", "/ventes-achats/facture?id=v1").body;
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(textOf(host.calls[0], "reference"), "VTE-0003");
    EXPECT_EQ(textOf(host.calls[0], "kind"), "Facture");
    EXPECT_TRUE(textOf(host.calls[0], "html").starts_with("<!doctype html>"));
    EXPECT_TRUE(has(opened, "Document ouvert pour impression."));
    // With a host the document is handed over directly, so the answer must not also offer a page
    // to fetch.
    EXPECT_FALSE(has(opened, "/fichier?jeton="));
    // Stays set to the end of the test, so the receipt below is refused too, while recording the
    // payment must still succeed.
    host.failure = "Document refusé";
    EXPECT_TRUE(has(send("GET", "/ventes-achats/facture?id=v1").body,
                    "Impossible d’ouvrir le document imprimable : Document refusé"));
    ASSERT_TRUE(has(receive("100"), "REC-0001 confirmé"));
    std::string id = textOf(loadCollection(app->state().store, StorageKey::encaissements)->at(0).as_object(), "id");
    EXPECT_TRUE(
        has(send("GET", "/ventes-achats/recu?id=" + id).body, "Impossible d&#39;ouvrir le reçu : Document refusé"));
    // The refused receipt was still recorded, which shows that the host was asked for a receipt
    // and not for the invoice again.
    EXPECT_EQ(textOf(host.calls.back(), "kind"), "Reçu");
    // The host is still refusing, so this message shows that an unknown receipt is reported for
    // its own reason.
    EXPECT_TRUE(has(send("GET", "/ventes-achats/recu?id=inconnu").body, "Vente liée introuvable"));
}

} // namespace
} // namespace ornaki
