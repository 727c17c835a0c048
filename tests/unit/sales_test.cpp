// Sales, clients and receipts: a sale of animals or of a product as one operation, the withdrawal refusal,
// the tax breakdown taken from the form, the receipts and the balance of a sale, the receipt journal left
// in each state an interruption can leave it and completed at every reader, processes killed in the middle
// of a sale or a receipt, the clients, and hostile texts.
#include "test_support.hpp"

#include "commerce/finances.hpp"
#include "commerce/sales.hpp"
#include "core/app_state.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// Drives the application through its HTTP-style routes and checks both the page that comes back
// and the rows left in the store. Small builders make JSON rows, the fixture seeds them under a
// storage key, a form is posted, and has() looks for a piece of text in the answer. Failures are
// provoked in two ways: the store is told to refuse its nth write, or a child process is killed at
// a given write and the store file is opened again. The journal and crash tests work on store
// files in temporary directories, closing each Store before the next step opens the same path.
// Inside a test the steps often build on one another, since codes, balances and stock carry over
// from one request to the next.
bool has(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// The default statut "Présent" is what makes the animal sellable; a sale turns it into "Vendu".
// The code comes from the id, so "a1" gives "ANI-a1".
json::object animal(const char* id, const char* identifiant, const char* espece, const char* statut = "Présent")
{
    return json::object{{"id", id},
                        {"code", std::string("ANI-") + id},
                        {"identifiant", identifiant},
                        {"espece", espece},
                        {"sexe", "Femelle"},
                        {"race", ""},
                        {"statut", statut},
                        {"troupeauId", ""}};
}

// The withdrawal period ends at date plus days: 2025-03-10 with 10 days runs until 2025-03-20. The
// row id is built from the animal's id, so two treatments of one animal in the same test would
// share an id.
json::object treatment(const char* animalId, const char* date, int days)
{
    return json::object{{"id", std::string("care-") + animalId},
                        {"code", "SAN-0001"},
                        {"cible", "Animal"},
                        {"animalId", animalId},
                        {"statut", "Réalisé"},
                        {"date", date},
                        {"delaiAttenteJours", days}};
}

// The quantity is a double because stock can be sold in fractions of a litre.
json::object article(const char* id, double quantite)
{
    return json::object{{"id", id},
                        {"code", "STK-0001"},
                        {"produit", "Lait"},
                        {"categorie", "Production"},
                        {"quantite", quantite},
                        {"unite", "litres"},
                        {"seuilAlerte", 0}};
}

// Builds a sale as if already stored, with no fiscal breakdown and no list of animals. The code is
// fixed, so tests that seed two sales tell them apart by id, not by code.
json::object sale(const char* id, double total, const char* nature = "Animal")
{
    return json::object{
        {"id", id},       {"code", "VTE-0001"}, {"client", "Awa"},    {"nature", nature},
        {"total", total}, {"quantite", 1},      {"unite", "tête(s)"}, {"createdAt", "2025-03-01T10:00:00.000Z"}};
}

struct Sales : ::testing::Test, test::AppFixture
{
    Store& store() { return app->state().store; }
    Registers& registers() { return app->state().registers; }
    // The assertion returns from this helper only: a failed save marks the test as failed, but the
    // test body goes on.
    void seed(std::string_view key, json::array rows) { ASSERT_TRUE(saveCollection(store(), key, std::move(rows))); }
    Rows rows(std::string_view key) { return loadCollection(store(), key); }
    const json::object& first(std::string_view key) { return rows(key)->at(0).as_object(); }
    // A key that was never written reads as empty text, so comparisons of before and after also
    // work for a register that does not exist yet.
    std::string raw(std::string_view key) { return store().get(key).value_or(""); }

    // Each id is added under the same field name, as ticked boxes of one form are posted. The
    // price applies to one animal, not to the whole lot.
    std::string sellAnimals(std::vector<std::string> ids, const char* price, const char* client = "Awa")
    {
        FormFields form{{"nature", "Animal"}, {"client", client}, {"prixUnitaire", price}, {"paiement", "Espèces"}};
        for (const auto& id : ids)
            form.emplace("animalIds", id);
        return send("POST", "/ventes-achats/vente", form).body;
    }
    std::string receive(const std::string& saleId, const char* amount, const char* date = "2025-03-14")
    {
        return send("POST", "/ventes-achats/encaisser",
                    {{"venteId", saleId}, {"montant", amount}, {"date", date}, {"mode", "Mobile Money"}})
            .body;
    }
};

// ---- Sales ------------------------------------------------------------------------------------------------

TEST_F(Sales, AnAnimalSaleMarksTheAnimalsSoldAndKeepsItsBreakdown)
{
    seed(StorageKey::animaux,
         {animal("a1", "NE-001", "Ovin"), animal("a2", "NE-002", "Caprin"), animal("a3", "NE-003", "Ovin")});
    // The ids are posted out of order and the client has spaces around it: the stored sale must
    // list the animals in register order and keep the trimmed name.
    std::string body = sellAnimals({"a3", "a1", "a2"}, "45000", "  Awa  ");
    EXPECT_TRUE(has(body, "Vente VTE-0001 enregistrée · 3 animal(aux) sorti(s) du cheptel")) << body;
    const json::object& sold = first(StorageKey::ventes);
    EXPECT_EQ(textOf(sold, "client"), "Awa");
    // Two sheep and one goat give two species: each is named once in the label.
    EXPECT_EQ(textOf(sold, "produit"), "Ovin, Caprin sur pied");
    EXPECT_EQ(toJsonText(sold.at("animalIds")), R"(["a1","a2","a3"])");
    // Three animals at 45000 each make 135000.
    EXPECT_EQ(jsNumberField(sold, "total"), 135000);
    // No tax was posted, so the amounts before and after tax are equal. Comparing the JSON text
    // also fixes the order of the keys and shows the country used when no setting has been saved.
    EXPECT_EQ(toJsonText(sold.at("fiscal")),
              R"({"pays":"Niger","identifiantFiscal":"","ht":135000,"taxes":[],"ttc":135000})");
    for (const auto& row : *rows(StorageKey::animaux)) {
        EXPECT_EQ(textOf(row.as_object(), "statut"), "Vendu");
        EXPECT_EQ(textOf(row.as_object(), "motifSortie"), "Vente VTE-0001 · Awa");
    }
    // Sold, they can no longer be sold again.
    EXPECT_TRUE(has(sellAnimals({"a1"}, "1"), std::string(SALE_NOT_PRESENT)));
}

TEST_F(Sales, AnAnimalUnderWithdrawalIsShownWithItsEndAndRefusedByName)
{
    seed(StorageKey::animaux,
         {animal("a1", "NE-001", "Bovin"), animal("a2", "NE-002", "Bovin"), animal("a3", "NE-003", "Bovin")});
    // NE-001 is held until 10 March plus 10 days, the 20th. NE-002 has no treatment at all, which
    // makes it the plain case to compare with.
    seed(StorageKey::sante, {treatment("a1", "2025-03-10", 10), treatment("a3", "2025-03-01", 5)});
    // The form lists no animal: they are searched. The matches show a running withdrawal's end.
    std::string form = send("GET", "/ventes-achats/vente?nature=Animal").body;
    EXPECT_FALSE(has(form, "NE-001")) << form;
    EXPECT_TRUE(has(form, "f-ajoutAnimal-texte"));
    // The search is typed in lower case while the identifiers are in upper case, so a match shows
    // that case is ignored.
    std::string matches = send("GET", "/ventes-achats/vente/animaux?q=ne-00").body;
    EXPECT_TRUE(has(matches, "NE-001 · Bovin femelle — délai d’attente jusqu’au 20/03/2025")) << matches;
    // The "<" right after the label proves that the text stops there, with no withdrawal notice
    // behind it.
    EXPECT_TRUE(has(matches, "NE-002 · Bovin femelle<")) << matches;
    // Picked, an animal under withdrawal stays out of the sale, shown in amber with a box that cannot be
    // ticked; NE-003's period ended on the 6th: it joins the animals already chosen.
    auto pick = [&](const char* id, std::vector<std::string> chosen) {
        // The animal being added travels in its own field, apart from those already chosen, and
        // the chosen ones are posted again with each pick so that the answer can redraw the whole
        // selection.
        FormFields fields{{"nature", "Animal"}, {"client", "Awa"}, {"ajoutAnimal", id}};
        for (const auto& c : chosen)
            fields.emplace("animalIds", c);
        return send("POST", "/ventes-achats/vente/choix", fields).body;
    };
    std::string blocked = pick("a1", {"a2"});
    EXPECT_TRUE(has(blocked, R"(value="a1" disabled)")) << blocked;
    EXPECT_TRUE(has(blocked, R"(value="a2" checked)"));
    // The animal under withdrawal is displayed but not counted: only NE-002 is selected.
    EXPECT_TRUE(has(blocked, "Animaux vendus (1 sélectionné(s))"));
    std::string added = pick("a3", {"a2"});
    EXPECT_TRUE(has(added, R"(value="a3" checked)"));
    EXPECT_TRUE(has(added, "Animaux vendus (2 sélectionné(s))"));
    EXPECT_TRUE(has(added, R"(value="Awa")")) << "what was typed is kept";

    // A browser does not submit a disabled box, so this posts a1 directly to check that the sale
    // itself applies the rule. One animal under withdrawal refuses the whole sale, a2 included.
    std::string body = sellAnimals({"a1", "a2"}, "1000");
    EXPECT_TRUE(has(body, escapeHtml(std::string(SALE_WITHDRAWAL) + "NE-001"))) << body;
    EXPECT_TRUE(rows(StorageKey::ventes)->empty());
    EXPECT_EQ(textOf(first(StorageKey::animaux), "statut"), "Présent");
    // The first code is still free, so the refused sale did not use up a number.
    EXPECT_TRUE(has(sellAnimals({"a2", "a3"}, "1000"), "Vente VTE-0001 enregistrée"));
}

TEST_F(Sales, AProductSaleTakesTheStockOutAndRoundsItsTaxesFromTheForm)
{
    seed(StorageKey::stocks, {article("s1", 10)});
    ParametresFiscaux settings;
    // The ids "tva" and "loc" are what the form posts to choose the taxes; the names and rates
    // come from these settings.
    settings.taxes = {{"tva", "TVA", 18}, {"loc", "Locale", 1}};
    // Settings are saved through an operation, and the test needs commit() to succeed before it
    // posts the form.
    MultiKeyWrite op = registers().operation();
    saveTaxSettings(op, settings);
    ASSERT_TRUE(op.commit());
    // The quantity uses a decimal comma, as French users type it, and "taxes" appears twice
    // because both taxes are ticked.
    FormFields form{{"nature", "Produit"},   {"client", "Laiterie"}, {"stockId", "s1"}, {"quantite", "2,5"},
                    {"prixUnitaire", "333"}, {"taxes", "tva"},       {"taxes", "loc"}};
    // The totals follow what is typed: 832.5 rounds to 833 before tax, then 150 + 8 of taxes.
    std::string live = send("POST", "/ventes-achats/vente/calcul", form).body;
    EXPECT_TRUE(has(live, "833 FCFA")) << live;
    EXPECT_TRUE(has(live, "991 FCFA")) << live;
    // The calculation above recorded nothing: the real sale still receives the first code.
    EXPECT_TRUE(has(send("POST", "/ventes-achats/vente", form).body, "Vente VTE-0001 enregistrée"));
    const json::object& sold = first(StorageKey::ventes);
    // Each tax is rounded by itself: 18 % of 833 is 149.94, kept as 150, and 1 % is 8.33, kept as
    // 8. 833 + 150 + 8 gives 991, the same total as the live calculation.
    EXPECT_EQ(jsNumberField(sold, "total"), 991);
    EXPECT_EQ(toJsonText(sold.at("fiscal").at("taxes")),
              R"([{"nom":"TVA","taux":18,"montant":150},{"nom":"Locale","taux":1,"montant":8}])");
    // 10 litres less the 2.5 sold. The sale also leaves a stock movement whose reason names the
    // sale and the client.
    EXPECT_EQ(jsNumberField(first(StorageKey::stocks), "quantite"), 7.5);
    const json::object& movement = first(StorageKey::mouvements);
    EXPECT_EQ(textOf(movement, "type"), "Sortie");
    EXPECT_EQ(textOf(movement, "motif"), "Vente VTE-0001 · Laiterie");

    struct Case
    {
        const char* quantite;
        const char* prix;
        const char* client;
        std::string_view refusal;
    };
    // These cases rely on the 7.5 litres left by the sale above. The rest cover a zero quantity, a
    // negative price, a price that is not a number, and a client made only of spaces.
    const Case refusals[] = {
        {"8", "10", "X", SALE_PRODUCT_INVALID}, // more than the 7.5 left
        {"0", "10", "X", SALE_PRODUCT_INVALID},  {"1", "-1", "X", SALE_CLIENT_OR_PRICE},
        {"1", "abc", "X", SALE_CLIENT_OR_PRICE}, {"1", "10", "  ", SALE_CLIENT_OR_PRICE},
    };
    for (const auto& c : refusals) {
        std::string body = send("POST", "/ventes-achats/vente",
                                {{"nature", "Produit"},
                                 {"client", c.client},
                                 {"stockId", "s1"},
                                 {"quantite", c.quantite},
                                 {"prixUnitaire", c.prix}})
                               .body;
        EXPECT_TRUE(has(body, std::string(c.refusal))) << c.quantite << " " << c.prix << body;
    }
    // Only the valid sale is in the register: no refusal added a row.
    EXPECT_EQ(rows(StorageKey::ventes)->size(), 1u);
}

TEST_F(Sales, ARefusedWriteOfASaleChangesNothing)
{
    seed(StorageKey::animaux, {animal("a1", "NE-001", "Ovin"), animal("a2", "NE-002", "Ovin")});
    std::string before = raw(StorageKey::animaux) + raw(StorageKey::ventes);
    // Each round makes a later write fail. The third round also shows that this sale attempts at
    // least three counted writes; with fewer, it would succeed and the expected refusal would be
    // missing.
    for (int n = 1; n <= 3; ++n) {
        store().failNthWrite(n);
        EXPECT_TRUE(has(sellAnimals({"a1", "a2"}, "100"), std::string(SALE_FAILED))) << n;
        // Zero turns the failure off, so that it cannot reach anything but the sale under test.
        store().failNthWrite(0);
        EXPECT_EQ(raw(StorageKey::animaux) + raw(StorageKey::ventes), before) << n;
    }
}

// ---- Receipts ---------------------------------------------------------------------------------------------

TEST_F(Sales, InstalmentsSettleASaleAndNeverExceedItsTotal)
{
    // The second sale has a total of 0 and serves for the last check of this test.
    seed(StorageKey::ventes, {sale("v1", 100000), sale("v0", 0)});
    struct Step
    {
        const char* amount;
        const char* date;
        std::string expected;
    };
    const Step steps[] = {
        {"100001", "2025-03-14", std::string(RECEIPT_AMOUNT)},
        {"1500.5", "2025-03-14", std::string(RECEIPT_AMOUNT)},
        {"0", "2025-03-14", std::string(RECEIPT_AMOUNT)},
        {"100", "2025-02-30", std::string(RECEIPT_DATE)},
        {"100", "14/03/2025", std::string(RECEIPT_DATE)},
        {"60000", "2025-03-14", "REC-0001 confirmé · 60\u202f000 FCFA"},
        {"40001", "2025-03-14", std::string(RECEIPT_AMOUNT)},
        {"40000", "2030-01-01", "REC-0002 confirmé · 40\u202f000 FCFA"}, // a future date is accepted
        {"1", "2025-03-14", std::string(RECEIPT_AMOUNT)},
    };
    for (const auto& step : steps) {
        std::string body = receive("v1", step.amount, step.date);
        EXPECT_TRUE(has(body, escapeHtml(step.expected))) << step.amount << " " << step.date << body;
    }
    ASSERT_EQ(rows(StorageKey::encaissements)->size(), 2u);
    // New rows go to the head of the register, so the first one is the second receipt, REC-0002.
    const json::object& receipt = first(StorageKey::encaissements);
    const json::object& income = first(StorageKey::finances);
    // A receipt and its income line are tied by this id; the readers of the journal refuse a pair
    // whose ids disagree.
    EXPECT_EQ(textOf(receipt, "financeId"), textOf(income, "id"));
    EXPECT_EQ(textOf(income, "origine"), "Encaissement REC-0002");
    EXPECT_EQ(textOf(income, "categorie"), "Vente d'animaux");
    EXPECT_EQ(textOf(income, "libelle"), "Encaissement REC-0002 · VTE-0001 · Awa");
    EXPECT_EQ(jsNumberField(income, "montant"), 40000);
    std::string screen = send("GET", "/module?id=ventes-achats").body;
    EXPECT_TRUE(has(screen, "Soldée"));
    // The sale of total 0 cannot take a payment.
    EXPECT_TRUE(has(receive("v0", "1"), std::string(RECEIPT_AMOUNT)));
}

// A refused receipt wrote nothing and says so: the same receipt entered again is recorded once.
TEST_F(Sales, ARefusedReceiptWritesNothingAndCanBeEnteredAgain)
{
    seed(StorageKey::ventes, {sale("v1", 1000)});
    std::string before = raw(StorageKey::encaissements) + raw(StorageKey::finances);
    // Each of the first four writes fails in turn, and the receipts, the finances and the journal
    // must come out untouched every time. A journal left behind would be completed later by a
    // reader, recording a receipt the user was told had failed.
    for (int n = 1; n <= 4; ++n) {
        store().failNthWrite(n);
        std::string body = receive("v1", "1000");
        store().failNthWrite(0);
        EXPECT_TRUE(has(body, escapeHtml(std::string(RECEIPT_FAILED)))) << n << body;
        // The message must not speak of restarting, since nothing is pending and the user can
        // simply enter the receipt again.
        EXPECT_FALSE(has(body, "redémarr")) << n;
        EXPECT_EQ(raw(StorageKey::encaissements) + raw(StorageKey::finances), before) << n;
        EXPECT_FALSE(store().get(StorageKey::journalEncaissement)) << n;
    }
    EXPECT_TRUE(has(receive("v1", "1000"), "REC-0001 confirmé"));
    // Four failed attempts and one success give one receipt and one income line, not five.
    EXPECT_EQ(rows(StorageKey::encaissements)->size(), 1u);
    EXPECT_EQ(rows(StorageKey::finances)->size(), 1u);

    seed(StorageKey::ventes, {sale("v2", 500)});
    // This is cut-off JSON. The receipt must be refused and the text kept exactly as it is,
    // because saving a new list over it would lose whatever the register still holds.
    ASSERT_TRUE(store().set(StorageKey::finances, "[{"));
    EXPECT_TRUE(has(receive("v2", "500"), escapeHtml(std::string(RECEIPT_FINANCES_UNREADABLE))));
    EXPECT_EQ(raw(StorageKey::finances), "[{");
}

TEST_F(Sales, ReceiptCodesFollowTheStoredReceiptsAndFinanceCodesEveryOperation)
{
    json::array receipts;
    // Nine receipts of another sale take the codes up to REC-0009. The next must be REC-0010, one
    // digit longer but still padded to four, and v1 keeps its full balance because these receipts
    // are not its own.
    for (int i = 1; i <= 9; ++i)
        receipts.push_back(json::object{{"id", "r" + std::to_string(i)},
                                        {"code", "REC-000" + std::to_string(i)},
                                        {"venteId", "other"},
                                        {"montant", 1},
                                        {"financeId", "f" + std::to_string(i)}});
    seed(StorageKey::encaissements, receipts);
    // The register holds one row, and it is an expense. FIN-0042 can therefore only follow from
    // the highest stored code, counted across every type of operation, not from the number of rows
    // or of incomes.
    seed(StorageKey::finances, {json::object{{"id", "x"}, {"code", "FIN-0041"}, {"type", "Dépense"}, {"montant", 5}}});
    seed(StorageKey::ventes, {sale("v1", 500)});
    EXPECT_TRUE(has(receive("v1", "500"), "REC-0010 confirmé"));
    EXPECT_EQ(textOf(first(StorageKey::finances), "code"), "FIN-0042");
}

// The states an interrupted receipt can leave in the store, each completed by every reader.
TEST(ReceiptJournal, EveryReaderCompletesOrRefusesWhatWasLeft)
{
    // The receipt and the income below describe one payment: financeId equals the income's id and
    // the amounts agree, which makes the journal valid.
    json::object receipt{
        {"id", "r1"},        {"code", "REC-0001"},   {"venteId", "v1"},   {"venteCode", "VTE-0001"},  {"montant", 600},
        {"mode", "Espèces"}, {"date", "2025-03-14"}, {"financeId", "f1"}, {"financeCode", "FIN-0001"}};
    json::object income{{"id", "f1"},
                        {"code", "FIN-0001"},
                        {"type", "Recette"},
                        {"montant", 600},
                        {"origine", "Encaissement REC-0001"}};
    // The journal text comes from the application's own function, so the test follows its format
    // instead of keeping a copy of it.
    std::string journal = toJsonText(receiptJournal(receipt, income));
    // The receipt now names another finance operation than the one journalled beside it, so the
    // pair cannot be completed.
    json::object mismatched = receipt;
    mismatched["financeId"] = "other";
    struct State
    {
        const char* name;
        std::optional<std::string> journal;
        json::array receipts, finances;
        std::optional<std::string> receiptsText; // a register stored as another value
        std::size_t receiptsAfter, financesAfter;
        bool journalStays;
    };
    // The three interrupted states with a valid journal must all end with one receipt and one
    // income: a reader adds what is lacking and does not duplicate what is there. In the last
    // three states nothing can be completed, so the journal must stay for later and no row may be
    // added.
    const State states[] = {
        {"nothing pending", std::nullopt, {}, {}, std::nullopt, 0, 0, false},
        {"journal only", journal, {}, {}, std::nullopt, 1, 1, false},
        {"journal and receipt", journal, {receipt}, {}, std::nullopt, 1, 1, false},
        {"everything but the removal", journal, {receipt}, {income}, std::nullopt, 1, 1, false},
        {"ids that disagree", toJsonText(receiptJournal(mismatched, income)), {}, {}, std::nullopt, 0, 0, true},
        {"unreadable journal", std::string("{\"paiement\":"), {}, {}, std::nullopt, 0, 0, true},
        {"receipts not an array", journal, {}, {}, std::string("{\"a\":1}"), 0, 0, true},
    };
    enum class Reader { StartUp, ModuleSwitch, Finances, Receipts };
    for (const auto& s : states)
        for (Reader reader : {Reader::StartUp, Reader::ModuleSwitch, Reader::Finances, Reader::Receipts}) {
            SCOPED_TRACE(std::string(s.name) + " / reader " + std::to_string(static_cast<int>(reader)));
            // Every pair of state and reader gets its own directory, since a reader changes the
            // store and would spoil the state for the next one.
            test::TempDir dir;
            {
                Store store(dir.path() / "stockage-local.sqlite3");
                ASSERT_TRUE(saveCollection(store, StorageKey::ventes, json::array{sale("v1", 1000)}));
                if (s.journal) {
                    ASSERT_TRUE(store.set(StorageKey::journalEncaissement, *s.journal));
                }
                if (s.receiptsText) {
                    ASSERT_TRUE(store.set(StorageKey::encaissements, *s.receiptsText));
                } else if (!s.receipts.empty()) {
                    ASSERT_TRUE(saveCollection(store, StorageKey::encaissements, s.receipts));
                }
                if (!s.finances.empty()) {
                    ASSERT_TRUE(saveCollection(store, StorageKey::finances, s.finances));
                }
            }
            FixedClock clock = fixedClockAt("2025-03-14");
            std::size_t receiptsRead = 0;
            if (reader == Reader::StartUp) {
                // Building the application is the whole action: completing the journal is part of
                // starting up.
                Application app(AppConfig{dir.path(), &clock, nullptr});
            } else {
                // The store opened without the frame, so only this reader can complete it.
                Store store(dir.path() / "stockage-local.sqlite3");
                AppState state(store, clock, nullptr);
                if (reader == Reader::Finances)
                    loadFinances(state.registers);
                else if (reader == Reader::Receipts)
                    receiptsRead = loadReceipts(state.registers).size();
                else {
                    // Switching modules needs a router that knows the modules, which the full
                    // application would otherwise provide.
                    Router router;
                    registerModules(router);
                    state.router = &router;
                    switchModule(state, "ventes-achats");
                }
            }
            // The result is read through a newly opened store, so it shows what was written to the
            // file and not what the reader held in memory.
            Store store(dir.path() / "stockage-local.sqlite3");
            EXPECT_EQ(store.get(StorageKey::journalEncaissement).has_value(), s.journalStays);
            if (!s.receiptsText) {
                EXPECT_EQ(loadCollection(store, StorageKey::encaissements)->size(), s.receiptsAfter);
            } else {
                // A register that is not an array has no rows to count, so its text is compared
                // with what was put there.
                EXPECT_EQ(store.get(StorageKey::encaissements), s.receiptsText) << "left as it was";
            }
            EXPECT_EQ(loadCollection(store, StorageKey::finances)->size(), s.financesAfter);
            if (reader == Reader::Receipts) {
                // The reader must also return the completed list in the same call, not only repair
                // the store for the next one.
                EXPECT_EQ(receiptsRead, s.receiptsAfter);
            }
        }
}

TEST_F(Sales, AnInvalidJournalLeavesTheScreenOpenAndRefusesEveryReceipt)
{
    seed(StorageKey::ventes, {sale("v1", 1000)});
    seed(StorageKey::encaissements,
         {json::object{{"id", "r0"}, {"code", "REC-0001"}, {"venteId", "v1"}, {"montant", 600}, {"financeId", "f0"}}});
    // The journal parses as JSON, but the payment points to operation "a" while the operation's id
    // is "b", so it cannot be completed.
    ASSERT_TRUE(store().set(StorageKey::journalEncaissement,
                            R"({"paiement":{"id":"r","financeId":"a"},"operation":{"id":"b"}})"));
    std::string screen = send("GET", "/module?id=ventes-achats").body;
    EXPECT_TRUE(has(screen, "Aucun paiement confirmé"));
    // With the stored receipt counted, the balance would be 1000 - 600 = 400. While the journal is
    // invalid the receipts read as none, so the full 1000 is shown.
    EXPECT_TRUE(has(screen, "Reste : 1\u202f000 FCFA")) << "every sale shows nothing received, as the receipts read";
    EXPECT_FALSE(has(screen, "600 FCFA"));
    EXPECT_TRUE(has(send("GET", "/ventes-achats/encaisser?id=v1").body, "Déjà encaissé : 0 FCFA"));
    // 10 fits within the balance, so the refusal comes from the pending journal and not from the
    // amount.
    EXPECT_TRUE(has(receive("v1", "10"), std::string(RECEIPT_PENDING)));
    // This reads the register directly, without going through the journal, which is why it finds
    // the receipt that the screen does not count.
    EXPECT_EQ(rows(StorageKey::encaissements)->size(), 1u) << "nothing added to the stored receipt";
}

// ---- Killed processes -------------------------------------------------------------------------------------

struct CrashCase
{
    const char* name;
    std::function<void(Store&)> seed;
    FormFields form;
    std::string path;
    // Text expected in the answer when the child process gets to the end of the request without
    // being killed.
    std::string success;
    // Whether the store shows the whole operation (true), nothing of it (false), or a mix (nullopt).
    std::function<std::optional<bool>(Store&)> outcome;
};

TEST(SalesCrash, ASaleOrAReceiptKilledAfterAnyWriteIsAllOrNothing)
{
    const CrashCase cases[] = {
        {"animal sale",
         [](Store& store) {
             saveCollection(store, StorageKey::animaux,
                            json::array{animal("a1", "NE-1", "Ovin"), animal("a2", "NE-2", "Ovin")});
         },
         {{"nature", "Animal"}, {"client", "Awa"}, {"prixUnitaire", "100"}, {"animalIds", "a1"}, {"animalIds", "a2"}},
         "/ventes-achats/vente",
         "Vente VTE-0001 enregistrée",
         [](Store& store) -> std::optional<bool> {
             Rows animals = loadCollection(store, StorageKey::animaux);
             int sold = 0;
             for (const auto& a : *animals)
                 sold += textField(a.as_object(), "statut") == "Vendu" ? 1 : 0;
             std::size_t sales = loadCollection(store, StorageKey::ventes)->size();
             // The animals and the sale must agree: both animals sold with one sale, or none sold
             // with no sale. One animal sold, or a sale without its animals, counts as a mix.
             if (sold == 2 && sales == 1)
                 return true;
             if (sold == 0 && sales == 0)
                 return false;
             return std::nullopt;
         }},
        {"product sale",
         [](Store& store) { saveCollection(store, StorageKey::stocks, json::array{article("s1", 10)}); },
         {{"nature", "Produit"}, {"client", "Awa"}, {"prixUnitaire", "100"}, {"stockId", "s1"}, {"quantite", "4"}},
         "/ventes-achats/vente",
         "Vente VTE-0001 enregistrée",
         [](Store& store) -> std::optional<bool> {
             // 10 litres less 4 leaves 6. Stock, movement and sale are three separate registers,
             // and all three must have moved together.
             double left = jsNumberField(loadCollection(store, StorageKey::stocks)->at(0).as_object(), "quantite");
             std::size_t moves = loadCollection(store, StorageKey::mouvements)->size();
             std::size_t sales = loadCollection(store, StorageKey::ventes)->size();
             if (left == 6 && moves == 1 && sales == 1)
                 return true;
             if (left == 10 && moves == 0 && sales == 0)
                 return false;
             return std::nullopt;
         }},
        {"receipt",
         [](Store& store) { saveCollection(store, StorageKey::ventes, json::array{sale("v1", 1000)}); },
         {{"venteId", "v1"}, {"montant", "400"}, {"date", "2025-03-14"}, {"mode", "Espèces"}},
         "/ventes-achats/encaisser",
         "REC-0001 confirmé",
         [](Store& store) -> std::optional<bool> {
             std::size_t receipts = loadCollection(store, StorageKey::encaissements)->size();
             std::size_t incomes = loadCollection(store, StorageKey::finances)->size();
             // A remaining journal counts as a mix even when both registers agree, because the
             // receipt would still have to be completed by a reader.
             if (store.get(StorageKey::journalEncaissement))
                 return std::nullopt;
             if (receipts == 1 && incomes == 1)
                 return true;
             if (receipts == 0 && incomes == 0)
                 return false;
             return std::nullopt;
         }},
    };
    for (const auto& c : cases) {
        int killed = 0;
        // Six is meant to go past the last write of the shorter operations. When the kill point is
        // never reached the child finishes, and the store must then show the whole operation.
        for (int killedAt = 1; killedAt <= 6; ++killedAt) {
            test::TempDir dir;
            {
                Store store(dir.path() / "stockage-local.sqlite3");
                c.seed(store);
            }
            test::ChildEnd end =
                test::requestKilledAtWrite(dir.path(), killedAt, test::post(c.path, c.form), c.success);
            // The file is opened without starting the application, so no reader can complete a
            // journal before the outcome is judged.
            Store store(dir.path() / "stockage-local.sqlite3");
            std::optional<bool> outcome = c.outcome(store);
            EXPECT_TRUE(outcome.has_value()) << c.name << " killed after write " << killedAt;
            if (end != test::ChildEnd::Killed) {
                EXPECT_EQ(outcome, std::optional<bool>(true)) << c.name << ": completes when not killed";
            }
            killed += end == test::ChildEnd::Killed ? 1 : 0;
        }
        // Without this, a case whose child was never killed would pass while testing no
        // interruption at all.
        EXPECT_GE(killed, 2) << c.name;
    }
}

// ---- Clients and texts ------------------------------------------------------------------------------------

TEST_F(Sales, ClientNamesAreUniqueWhateverTheirCaseAndCountTheirSales)
{
    // The telephone has spaces around it to check that it is trimmed like the name, while the
    // spaces between its digits are kept.
    auto create = [&](const char* nom) {
        return send("POST", "/ventes-achats/client", {{"nom", nom}, {"telephone", " 90 00 00 00 "}}).body;
    };
    EXPECT_TRUE(has(create("  "), std::string(CLIENT_NAME_REQUIRED)));
    EXPECT_TRUE(has(create(" Boubacar Traoré "), "Client CLI-0001 enregistré"));
    // The name differs from the stored one only by its capitals, and must be recognised as the
    // same client.
    EXPECT_TRUE(has(create("boubacar traoré"), "Ce nom de client existe déjà"));
    EXPECT_EQ(textOf(first(StorageKey::clients), "nom"), "Boubacar Traoré");
    EXPECT_EQ(textOf(first(StorageKey::clients), "telephone"), "90 00 00 00");
    // The sale holds the name in capitals, with "É" for "é", so matching it to the client needs
    // case folding that goes beyond ASCII letters.
    json::object upper = sale("v1", 10);
    upper["client"] = "BOUBACAR TRAORÉ";
    seed(StorageKey::ventes, {upper});
    std::string screen = send("GET", "/module?id=ventes-achats").body;
    EXPECT_TRUE(has(screen, "Registre des clients (1)"));
    EXPECT_TRUE(has(screen, "<td>1</td>")) << "the sale to the upper-case name counts";
    std::string none = send("POST", "/ventes-achats/clients/filtre", {{"rechercheClient", "zzz"}}).body;
    EXPECT_FALSE(has(none, "Boubacar"));
    EXPECT_TRUE(has(send("POST", "/ventes-achats/clients/filtre", {{"rechercheClient", "TRAO"}}).body, "Boubacar"));
}

TEST_F(Sales, TheClientRegisterIsPagedAndItsSearchToo)
{
    json::array clients;
    for (int i = 1; i <= 600; ++i)
        clients.push_back(json::object{{"id", "c" + std::to_string(i)},
                                       {"code", "CLI-" + std::to_string(i)},
                                       {"nom", "Client " + std::to_string(i)}});
    seed(StorageKey::clients, clients);
    // Counts the rows of a page by the cell that opens with a client code.
    auto rowsIn = [](const std::string& body) {
        std::size_t n = 0;
        for (std::size_t at = body.find("<td>CLI-"); at != std::string::npos; at = body.find("<td>CLI-", at + 1))
            ++n;
        return n;
    };
    std::string screen = send("GET", "/module?id=ventes-achats").body;
    EXPECT_TRUE(has(screen, "Registre des clients (600)"));
    EXPECT_EQ(rowsIn(screen), 100u);
    std::size_t shown = rowsIn(screen);
    std::string next = "/ventes-achats/clients/lignes?depuis=100";
    ASSERT_TRUE(has(screen, next));
    // Follows the link each page gives to the next one: 100 rows come with the screen and five
    // more pages bring the total to 600. The limit of ten stops the loop if a page were to link
    // back to itself.
    for (int page = 0; page < 10 && !next.empty(); ++page) {
        std::string body = send("GET", next).body;
        shown += rowsIn(body);
        auto at = body.find("/ventes-achats/clients/lignes?depuis=");
        // The address runs up to the closing quote of its attribute. No link means the last page,
        // and the empty text ends the loop.
        next = at == std::string::npos ? "" : body.substr(at, body.find('"', at) - at);
    }
    EXPECT_EQ(shown, 600u) << "every client reachable, page by page";
    EXPECT_TRUE(has(send("GET", "/ventes-achats/clients/lignes?depuis=500").body, "<td>CLI-600</td>"));

    // "client 1" keeps 1, 10…19 and 100…199: 111 clients, the last 11 on the second page.
    std::string found = send("POST", "/ventes-achats/clients/filtre", {{"rechercheClient", "client 1"}}).body;
    EXPECT_EQ(rowsIn(found), 100u);
    EXPECT_TRUE(has(found, "/ventes-achats/clients/lignes?depuis=100"));
    // The request carries no search text, yet returns only matching clients: the filter posted
    // before is remembered between requests.
    std::string rest = send("GET", "/ventes-achats/clients/lignes?depuis=100").body;
    EXPECT_EQ(rowsIn(rest), 11u);
    // The last page must offer no further link, or the list would go on asking for empty pages.
    EXPECT_FALSE(has(rest, "clients/lignes"));
}

// The tax being typed survives the redraws the dialog's other fields cause (the country, the identifier, a
// tax removed), each posted without a redraw in between.
TEST_F(Sales, ATaxBeingTypedSurvivesTheDialogsOtherChanges)
{
    send("GET", "/ventes-achats/fiscalite");
    send("POST", "/ventes-achats/fiscalite/taxe", {{"taxeNom", "TVA"}, {"taxeTaux", "18"}});
    // The id is created when the tax is added, so it has to be read back before the tax can be
    // removed.
    std::string removed = loadTaxSettings(registers()).taxes.at(0).id;
    struct Step
    {
        std::string path;
        FormFields posted;
    };
    // Each step posts a different unfinished tax, so a dialog that repeated the values of an
    // earlier step would be caught.
    const Step steps[] = {
        {"/ventes-achats/fiscalite/pays",
         {{"pays", "Mali"}, {"identifiantFiscal", "NIF-1"}, {"taxeNom", "Taxe locale"}, {"taxeTaux", "2,5"}}},
        {"/ventes-achats/fiscalite/identifiant",
         {{"identifiantFiscal", "NIF-2"}, {"taxeNom", "Taxe de marché"}, {"taxeTaux", "3"}}},
        {"/ventes-achats/fiscalite/retirer?id=" + removed, {{"taxeNom", "Taxe communale"}, {"taxeTaux", "4"}}},
    };
    for (const auto& step : steps) {
        std::string dialog = send("POST", step.path, step.posted).body;
        EXPECT_TRUE(has(dialog, "value=\"" + step.posted.find("taxeNom")->second + "\"")) << step.path << dialog;
        EXPECT_TRUE(has(dialog, "value=\"" + step.posted.find("taxeTaux")->second + "\"")) << step.path;
    }
    ParametresFiscaux settings = loadTaxSettings(registers());
    EXPECT_EQ(settings.pays, "Mali");
    EXPECT_EQ(settings.identifiantFiscal, "NIF-2");
    // The first tax was removed, and the ones being typed were only shown again: none of them was
    // saved as a tax.
    EXPECT_TRUE(settings.taxes.empty());
}

TEST_F(Sales, HostileClientNamesAndProductLabelsShowLiterally)
{
    const std::string hostile = "<img src=x onerror=alert(1)>";
    // The same text is used as product label and as client name, so both paths into the pages are
    // covered.
    json::object stock = article("s1", 5);
    stock["produit"] = hostile;
    seed(StorageKey::stocks, {stock});
    ASSERT_TRUE(has(send("POST", "/ventes-achats/client", {{"nom", hostile}}).body, "enregistré"));
    std::string saved =
        send("POST", "/ventes-achats/vente",
             {{"nature", "Produit"}, {"client", hostile}, {"stockId", "s1"}, {"quantite", "1"}, {"prixUnitaire", "10"}})
            .body;
    ASSERT_TRUE(has(saved, "Vente VTE-0001 enregistrée")) << saved;
    std::string sold = textOf(first(StorageKey::ventes), "id");
    // The three pages are the module screen, the sale form that offers the product, and the
    // receipt dialog of the sale just made.
    for (const std::string& page :
         {send("GET", "/module?id=ventes-achats").body, send("GET", "/ventes-achats/vente?nature=Produit").body,
          send("GET", "/ventes-achats/encaisser?id=" + sold).body}) {
        EXPECT_FALSE(has(page, "<img src=x"));
        // Looking for the escaped form as well matters: a page that merely dropped the name would
        // pass the check above.
        EXPECT_TRUE(has(page, "&lt;img src=x onerror=alert(1)&gt;"));
    }
}

TEST_F(Sales, TaxSettingsAreSavedAtEachChange)
{
    // "100,5" is read as 100.5, which is above the 100 % a rate may reach.
    EXPECT_TRUE(has(send("POST", "/ventes-achats/fiscalite/taxe", {{"taxeNom", "TVA"}, {"taxeTaux", "100,5"}}).body,
                    std::string(TAX_INVALID)));
    EXPECT_TRUE(has(send("POST", "/ventes-achats/fiscalite/taxe", {{"taxeNom", "  "}, {"taxeTaux", "5"}}).body,
                    std::string(TAX_INVALID)));
    EXPECT_TRUE(has(send("POST", "/ventes-achats/fiscalite/taxe", {{"taxeNom", " TVA "}, {"taxeTaux", "18"}}).body,
                    std::string(TAX_SETTINGS_SAVED)));
    // The country and the identifier are posted one at a time, and the checks below show that
    // saving one does not erase the other or the tax.
    send("POST", "/ventes-achats/fiscalite/pays", {{"pays", "Mali"}});
    send("POST", "/ventes-achats/fiscalite/identifiant", {{"identifiantFiscal", "NIF-9"}});
    ParametresFiscaux settings = loadTaxSettings(registers());
    EXPECT_EQ(settings.pays, "Mali");
    EXPECT_EQ(settings.identifiantFiscal, "NIF-9");
    ASSERT_EQ(settings.taxes.size(), 1u);
    EXPECT_EQ(settings.taxes[0].nom, "TVA");
    EXPECT_TRUE(has(send("GET", "/ventes-achats/vente?nature=Produit").body, "TVA — 18 %"));
    send("POST", "/ventes-achats/fiscalite/retirer?id=" + settings.taxes[0].id);
    EXPECT_TRUE(loadTaxSettings(registers()).taxes.empty());
    // Only the next write fails. The page must report it, and the country saved earlier, Mali,
    // must still be there.
    store().failNthWrite(1);
    EXPECT_TRUE(
        has(send("POST", "/ventes-achats/fiscalite/pays", {{"pays", "Togo"}}).body, std::string(TAX_SETTINGS_FAILED)));
    EXPECT_EQ(loadTaxSettings(registers()).pays, "Mali");
}

} // namespace
} // namespace ornaki
