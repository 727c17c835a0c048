// Finance register and tax settings: the tax breakdown and its rounding, the settings as read, the
// operations built for other modules inside their own operation, the screen as a user reads it, its form
// and deletion with the protected operations, and a store that refuses writes.
#include "test_support.hpp"

#include "commerce/finances.hpp"
#include "core/app_state.hpp"
#include "core/helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace ornaki {
namespace {

// ---- Rules -------------------------------------------------------------------------------------------

ParametresFiscaux settingsWith(std::vector<Taxe> taxes)
{
    // The country is left at the type's own default, and the tests that use these settings expect
    // it to read Niger.
    ParametresFiscaux settings;
    settings.identifiantFiscal = "NIF-77";
    settings.taxes = std::move(taxes);
    return settings;
}

// The amount before tax is rounded to whole francs, each ticked tax is rounded by itself, and ttc
// adds the rounded figures. With 10000 and both taxes this gives 1800 + 100 and a total of 11900;
// a local tax taken on 11800 would have been 118 instead of 100.
TEST(TaxBreakdown, RoundsEachTaxOnTheAmountBeforeTax)
{
    // Entries are id, name and rate in percent. TVA stands before the local tax here, so a case
    // that ticks them the other way round can tell settings order from ticking order.
    ParametresFiscaux settings = settingsWith({{"tva", "TVA", 18}, {"loc", "Taxe locale", 1}, {"zero", "Zéro", 0}});
    struct Case
    {
        const char* name;
        double amount;
        // Ids, not names. An id that no tax in the settings carries adds no line to the result and
        // raises no error.
        std::vector<std::string> ticked;
        double ht;
        std::vector<double> taxes;
        double ttc;
    };
    // Two amounts sit exactly on a half franc: 25 × 18 % is 4.5 and must give 5, and 2.5 × 333 is
    // 832.5 and must give 833. 1001 × 18 % is 180.18 and falls to 180. NaN must end as 0
    // everywhere, with the ticked tax still listed.
    const Case cases[] = {
        {"one tax of 18 %", 10000, {"tva"}, 10000, {1800}, 11800},
        {"two taxes both on ht, never compounded", 10000, {"loc", "tva"}, 10000, {1800, 100}, 11900},
        {"180.18 rounds to 180", 1001, {"tva"}, 1001, {180}, 1181},
        {"832.5 before tax rounds up to 833", 2.5 * 333, {}, 833, {}, 833},
        {"a half franc of tax rounds up", 25, {"tva"}, 25, {5}, 30}, // 4.5 -> 5
        {"a tax at 0 % is listed with 0", 5000, {"zero"}, 5000, {0}, 5000},
        {"an id outside the settings is ignored", 5000, {"gone"}, 5000, {}, 5000},
        {"a non-numeric amount counts as 0", std::nan(""), {"tva"}, 0, {0}, 0},
    };
    for (const auto& c : cases) {
        VentilationFiscale breakdown = computeTaxBreakdown(c.amount, settings, c.ticked);
        // Comparing doubles exactly works because the expected results are whole francs; a
        // fraction left by a missing rounding makes the test fail.
        EXPECT_EQ(breakdown.ht, c.ht) << c.name;
        // The sizes are asserted before the loop indexes both lists. With a plain EXPECT, a
        // breakdown with too few taxes would be read past its end.
        ASSERT_EQ(breakdown.taxes.size(), c.taxes.size()) << c.name;
        for (std::size_t i = 0; i < c.taxes.size(); ++i)
            EXPECT_EQ(breakdown.taxes[i].montant, c.taxes[i]) << c.name;
        EXPECT_EQ(breakdown.ttc, c.ttc) << c.name;
        EXPECT_EQ(breakdown.pays, "Niger") << c.name;
        EXPECT_EQ(breakdown.identifiantFiscal, "NIF-77") << c.name;
    }
    // Settings order, not ticking order; the stored breakdown keeps names and rates.
    EXPECT_EQ(toJsonText(ventilationJson(computeTaxBreakdown(10000, settings, {"loc", "tva"}))),
              R"({"pays":"Niger","identifiantFiscal":"NIF-77","ht":10000,"taxes":[{"nom":"TVA","taux":18,)"
              R"("montant":1800},{"nom":"Taxe locale","taux":1,"montant":100}],"ttc":11900})");
}

// Text that cannot be read gives the defaults instead of an error, and a bad field or tax entry is
// dropped without taking its valid neighbours with it. The end of the test writes settings out and
// reads them back.
TEST(TaxSettings, ReadsWhatIsValidAndDefaultsTheRest)
{
    struct Case
    {
        const char* name;
        // An empty optional stands for a key that was never stored, as opposed to stored text that
        // fails to parse. Both must lead to the same defaults.
        std::optional<std::string> stored;
        std::string pays, identifiant;
        std::vector<std::string> taxNames;
    };
    // The last case holds eight entries and keeps three. Rates 0 and 100 are inside the limits;
    // 150 and -1 are outside, one entry has no name, one gives its rate as the text "5", and the
    // bare 3 is not an object. A text rate is refused here, whereas a text amount in a finance
    // record is read as a number.
    const Case cases[] = {
        {"absent", std::nullopt, "Niger", "", {}},
        {"not JSON", "{pays", "Niger", "", {}},
        {"not an object", "[1,2]", "Niger", "", {}},
        {"wrong field types", R"({"pays":3,"identifiantFiscal":null,"taxes":{}})", "Niger", "", {}},
        {"any country text kept", R"({"pays":"Ghana","identifiantFiscal":"X1","taxes":[]})", "Ghana", "X1", {}},
        {"rates outside 0 to 100 and nameless entries dropped",
         R"({"pays":"Mali","taxes":[{"id":"a","nom":"TVA","taux":18},{"id":"b","nom":"Trop","taux":150},)"
         R"({"id":"c","nom":"Neg","taux":-1},{"id":"d","taux":5},{"id":"e","nom":"Texte","taux":"5"},)"
         R"({"id":"f","nom":"Nulle","taux":0},{"id":"g","nom":"Pleine","taux":100},3]})",
         "Mali",
         "",
         {"TVA", "Nulle", "Pleine"}},
    };
    for (const auto& c : cases) {
        ParametresFiscaux settings = readTaxSettings(c.stored);
        EXPECT_EQ(settings.pays, c.pays) << c.name;
        EXPECT_EQ(settings.identifiantFiscal, c.identifiant) << c.name;
        // Gathering the names lets one comparison check which entries stayed, how many there are
        // and in what order.
        std::vector<std::string> names;
        for (const auto& tax : settings.taxes)
            names.push_back(tax.nom);
        EXPECT_EQ(names, c.taxNames) << c.name;
    }
    // A rate need not be a whole number. 18.25 has an exact binary form, so it can be compared
    // with == after the trip through text.
    ParametresFiscaux settings = settingsWith({{"t1", "TVA", 18.25}});
    EXPECT_EQ(toJsonText(taxSettingsJson(settings)),
              R"({"pays":"Niger","identifiantFiscal":"NIF-77","taxes":[{"id":"t1","nom":"TVA","taux":18.25}]})");
    // at() throws if the tax was dropped on the way back, which the framework reports as a
    // failure; indexing an empty vector with [] would be undefined.
    EXPECT_EQ(readTaxSettings(toJsonText(taxSettingsJson(settings))).taxes.at(0).taux, 18.25);
}

// Both limits are inclusive and the rate is checked unrounded: -0.01 would pass as 0 if it were
// rounded first. Blanks around a name are accepted, but a name made of blanks alone is not.
TEST(TaxSettings, ATaxNeedsANameAndARateFromZeroToHundred)
{
    EXPECT_TRUE(validTax("TVA", 18));
    EXPECT_TRUE(validTax(" Taxe ", 0));
    EXPECT_TRUE(validTax("Pleine", 100));
    EXPECT_FALSE(validTax("TVA", 100.5));
    EXPECT_FALSE(validTax("TVA", -0.01));
    EXPECT_FALSE(validTax("  ", 18));
    // NaN compares false with both limits, so a check written as "below 0 or above 100" would let
    // it through. The test needs the rate to be proved inside the range.
    EXPECT_FALSE(validTax("TVA", std::nan("")));
}

// Builds the object a form or another module would hand over. The map sorts the names, so the key
// order is not the one written in the call; the tests look fields up by name.
json::object fields(std::map<std::string, json::value> values)
{
    json::object out;
    for (auto& [name, value] : values)
        out[name] = value;
    return out;
}

// Each case goes through both the builder and the refusal check, since a caller that asks one for
// the message and the other for the record needs them to agree.
TEST(FinanceRecord, BuildsWithDefaultsOrRefuses)
{
    struct Case
    {
        const char* name;
        json::object fields;
        bool made;
        // The expected texts and the amount are compared only when made is true; refused cases
        // fill them with blanks and 0.
        const char* type;
        const char* date;
        const char* categorie;
        const char* mode;
        double montant;
    };
    // A date in another form, such as 14/03/2025, counts as missing and takes today's. Rounding
    // comes before the test for a positive amount: 1234.5 becomes 1235, while 0.4 becomes 0 and is
    // refused although it is above zero. Unknown choices fall back to defaults, but a bad label or
    // amount refuses the whole record.
    const Case cases[] = {
        {"defaults for missing choices and date", fields({{"libelle", "Soin"}, {"montant", 1500}}), true, "Dépense",
         "2025-03-14", "Alimentation", "Espèces", 1500},
        {"given values kept",
         fields({{"libelle", "Vente"},
                 {"montant", 2000},
                 {"type", "Recette"},
                 {"dateOperation", "2024-12-31"},
                 {"categorie", "Vente"},
                 {"modePaiement", "Virement"}}),
         true, "Recette", "2024-12-31", "Vente", "Virement", 2000},
        {"values outside the lists take the defaults",
         fields({{"libelle", "X"},
                 {"montant", 10},
                 {"type", "Don"},
                 {"categorie", "Loisirs"},
                 {"modePaiement", "Or"},
                 {"dateOperation", "14/03/2025"}}),
         true, "Dépense", "2025-03-14", "Alimentation", "Espèces", 10},
        {"amount rounded to whole francs, halves up", fields({{"libelle", "X"}, {"montant", 1234.5}}), true, "Dépense",
         "2025-03-14", "Alimentation", "Espèces", 1235},
        {"amount as text read as a number", fields({{"libelle", "X"}, {"montant", " 700 "}}), true, "Dépense",
         "2025-03-14", "Alimentation", "Espèces", 700},
        {"blank label refused", fields({{"libelle", "   "}, {"montant", 100}}), false, "", "", "", "", 0},
        {"zero amount refused", fields({{"libelle", "X"}, {"montant", 0}}), false, "", "", "", "", 0},
        {"amount rounding to zero refused", fields({{"libelle", "X"}, {"montant", 0.4}}), false, "", "", "", "", 0},
        {"negative amount refused", fields({{"libelle", "X"}, {"montant", -5}}), false, "", "", "", "", 0},
        {"non-numeric amount refused", fields({{"libelle", "X"}, {"montant", "beaucoup"}}), false, "", "", "", "", 0},
        {"missing amount refused", fields({{"libelle", "X"}}), false, "", "", "", "", 0},
    };
    for (const auto& c : cases) {
        // Id, code, today's date and the time stamp are passed in, so the result does not depend
        // on a clock. The third of these dates and codes, 2025-03-14, is the one a missing date
        // falls back to.
        auto record = buildFinanceRecord(c.fields, "id-1", "FIN-0001", "2025-03-14", "2025-03-14T12:00:00.000Z");
        ASSERT_EQ(record.has_value(), c.made) << c.name;
        // An empty message must mean that a record was built, and a message that none was.
        EXPECT_EQ(financeRefusal(c.fields).empty(), c.made) << c.name;
        // A refused case has no record, and dereferencing the empty optional below would be
        // undefined.
        if (!record)
            continue;
        EXPECT_EQ(textField(*record, "type"), c.type) << c.name;
        EXPECT_EQ(textField(*record, "dateOperation"), c.date) << c.name;
        EXPECT_EQ(textField(*record, "categorie"), c.categorie) << c.name;
        EXPECT_EQ(textField(*record, "modePaiement"), c.mode) << c.name;
        EXPECT_EQ(jsNumberField(*record, "montant"), c.montant) << c.name;
        // The field must be absent, not merely empty: none of these inputs names an origin, and
        // the builder must not add one.
        EXPECT_FALSE(record->contains("origine")) << c.name;
    }
    EXPECT_EQ(financeRefusal(fields({{"libelle", ""}, {"montant", 5}})), "Libellé et montant positif obligatoires");
}

// An operation is protected for either of two separate reasons: it carries a non-empty origin, or
// a receipt's financeId names it. The cards count both kinds together.
TEST(FinanceRecord, ProtectedByOriginOrByAReceipt)
{
    // Only r1 names an operation, so the set protects f2. A receipt without a financeId, like r2,
    // must be accepted without trouble.
    FinanceIds receipts = receiptFinanceIds(json::parse(R"([{"id":"r1","financeId":"f2"},{"id":"r2"}])").as_array());
    EXPECT_TRUE(isProtectedOperation(fields({{"id", "f1"}, {"origine", "Santé SAN-0001"}}), receipts));
    EXPECT_TRUE(isProtectedOperation(fields({{"id", "f2"}}), receipts));
    // An empty origin is the same as none, so a record that merely has the field stays editable.
    EXPECT_FALSE(isProtectedOperation(fields({{"id", "f3"}, {"origine", ""}}), receipts));
    EXPECT_FALSE(isProtectedOperation(fields({{"id", ""}}), receiptFinanceIds(json::array())));

    // Traced by row: a adds 1000 to the income, b adds 2500 though its amount is text, c adds 0
    // because "n/a" is no number, and f2 has an unknown type and enters neither sum. All four
    // still count as operations. c is protected by its origin and f2 by the receipt, which makes
    // two.
    FinanceCards cards = financeCards(
        json::parse(R"([{"id":"a","type":"Recette","montant":1000},{"id":"b","type":"Dépense","montant":"2500"},)"
                    R"({"id":"c","type":"Dépense","montant":"n/a","origine":"Achat ACH-0001"},{"id":"f2","type":"X"}])")
            .as_array(),
        receipts);
    EXPECT_EQ(cards.recettes, 1000);
    EXPECT_EQ(cards.depenses, 2500);
    EXPECT_EQ(cards.solde(), -1500);
    EXPECT_EQ(cards.operations, 4u);
    EXPECT_EQ(cards.protegees, 2u);
    // The parts are joined by single spaces and an empty part is left out, so the blank
    // observations leave no double space between the label and the origin.
    EXPECT_EQ(financeSearchText(fields({{"code", "FIN-0001"},
                                        {"type", "Recette"},
                                        {"libelle", "Lait"},
                                        {"observations", ""},
                                        {"origine", "Encaissement REC-0003"}})),
              "FIN-0001 Recette Lait Encaissement REC-0003");
}

// ---- Operations added by other modules ---------------------------------------------------------------

struct Finances : ::testing::Test, test::AppFixture
{
    // Writes straight to the store, past the registers. An ASSERT inside a helper ends the helper
    // alone, so a test goes on after a failed seed, though it is still marked as failed.
    void seed(std::string_view key, const std::string& text) { ASSERT_TRUE(app->state().store.set(key, text)); }
    void restart() { app->handle(get("/demarrage")); }
    // Returns the body of the answer for a module. The id is pasted into the query unencoded, so
    // it must hold no character that has a meaning there.
    std::string open(const std::string& module) { return app->handle(get("/module?id=" + module)).body; }
    // The path may carry its own query, as the filter's reset does. The form map keeps one value
    // per field name.
    std::string post(const std::string& path, std::map<std::string, std::string> form = {})
    {
        return send("POST", path, FormFields(form.begin(), form.end())).body;
    }
    // Loads the collection from the store and not through the registers, so tests see what was
    // really written.
    Rows stored() { return loadCollection(app->state().store, StorageKey::finances); }
    // An absent key reads as empty text. Comparing this text before and after an action catches
    // any change in the stored bytes, even one that leaves the records equal.
    std::string raw(std::string_view key) { return app->state().store.get(key).value_or(""); }
    Registers& registers() { return app->state().registers; }
};

// What a care record would pass on: the origin makes the operation protected, and the date differs
// from the test clock's day, so a date replaced by today's can be told apart.
json::object healthExpense()
{
    return fields({{"type", "Dépense"},
                   {"dateOperation", "2025-03-10"},
                   {"libelle", "Vaccination SAN-0004"},
                   {"categorie", "Santé vétérinaire"},
                   {"montant", 12000},
                   {"modePaiement", "Espèces"},
                   {"observations", "Écriture créée par le module Santé (Dr Issa)"},
                   {"origine", "Santé SAN-0004"}});
}

// addFinanceRecord only adds to the operation it is given. The caller then adds its own record,
// and one commit writes both or neither, so no care record can point to an expense that was not
// stored.
TEST_F(Finances, AnAddedOperationIsWrittenOnlyByTheCallersCommit)
{
    // The numbers are 7 and 12, under different prefixes. The higher one counts whatever its
    // prefix, hence FIN-0013 and not FIN-0008.
    seed(StorageKey::finances, R"([{"id":"x","code":"FIN-0007","type":"Recette","montant":5},)"
                               R"({"id":"y","code":"AUTRE-12","type":"Recette","montant":5}])");
    MultiKeyWrite op = registers().operation();
    auto record = addFinanceRecord(registers(), op, healthExpense(), clock);
    ASSERT_TRUE(record);
    EXPECT_EQ(textField(*record, "code"), "FIN-0013"); // trailing digits of every stored code
    EXPECT_EQ(textField(*record, "origine"), "Santé SAN-0004");
    EXPECT_EQ(textField(*record, "createdAt"), "2025-03-14T12:00:00.000Z");
    // The caller passes no id; one is made here and must be known before the commit, since the
    // caller's own record has to quote it.
    EXPECT_EQ(textField(*record, "id").size(), 36u);
    EXPECT_EQ(stored()->size(), 2u) << "nothing written before the commit";

    // A second register joins the same operation, linked by the id of the record just made.
    op.records(StorageKey::sante).prepend(json::object{{"id", "s4"}, {"financeId", textField(*record, "id")}});
    // The next write to the store fails, once. The later commit in this test goes through without
    // any reset.
    app->state().store.failNthWrite(1);
    EXPECT_FALSE(op.commit());
    // Neither register may have changed, although the failure was armed for a single write.
    EXPECT_EQ(stored()->size(), 2u);
    EXPECT_TRUE(loadCollection(app->state().store, StorageKey::sante)->empty());

    // The work starts again from a new operation, and the records are built and added anew.
    MultiKeyWrite again = registers().operation();
    record = addFinanceRecord(registers(), again, healthExpense(), clock);
    again.records(StorageKey::sante).prepend(json::object{{"id", "s4"}, {"financeId", textField(*record, "id")}});
    ASSERT_TRUE(again.commit());
    ASSERT_EQ(stored()->size(), 3u);
    // The number is 13 again: the failed commit used none up. The new record stands first, ahead
    // of the two seeded ones.
    EXPECT_EQ(textField(stored()->at(0).as_object(), "code"), "FIN-0013");
    EXPECT_EQ(loadCollection(app->state().store, StorageKey::sante)->size(), 1u);

    // A refused record must leave the operation as it was. Otherwise the caller's commit could
    // write half of what it meant to.
    MultiKeyWrite refused = registers().operation();
    json::object noAmount = healthExpense();
    noAmount["montant"] = 0;
    EXPECT_FALSE(addFinanceRecord(registers(), refused, noAmount, clock));
    EXPECT_TRUE(refused.empty());
}

// The settings are staged and committed like records, but under a single key that holds one
// document. A failed commit must not leave that key behind.
TEST_F(Finances, TaxSettingsAreSavedAsOneDocument)
{
    // With nothing stored yet, the registers answer with the defaults. This also means the
    // settings have been read once before they are changed below.
    EXPECT_EQ(loadTaxSettings(registers()).pays, "Niger");
    ParametresFiscaux settings = settingsWith({{"t", "TVA", 19}});
    settings.pays = "Bénin";
    MultiKeyWrite op = registers().operation();
    saveTaxSettings(op, settings);
    app->state().store.failNthWrite(1);
    EXPECT_FALSE(op.commit());
    // The key must still be absent, so the settings keep reading as defaults.
    EXPECT_FALSE(app->state().store.get(StorageKey::fiscalite));
    MultiKeyWrite again = registers().operation();
    saveTaxSettings(again, settings);
    ASSERT_TRUE(again.commit());
    // Read through the registers again: they must now give the committed settings, not the
    // defaults they gave at the start.
    ParametresFiscaux read = loadTaxSettings(registers());
    EXPECT_EQ(read.pays, "Bénin");
    ASSERT_EQ(read.taxes.size(), 1u);
    EXPECT_EQ(read.taxes[0].taux, 19);
}

// ---- The screen -----------------------------------------------------------------------------------

// A manual income, a manual expense, an income written by a receipt and an expense a receipt points to.
constexpr const char* CASH_BOOK =
    R"([{"id":"m1","code":"FIN-0004","type":"Recette","dateOperation":"2025-03-01","libelle":"Vente de lait",)"
    R"("categorie":"Vente de produits","montant":1000,"modePaiement":"Mobile Money","observations":"",)"
    R"("createdAt":"2025-03-01T08:00:00.000Z"},)"
    R"({"id":"m2","code":"FIN-0003","type":"Dépense","dateOperation":"2025-02-20","libelle":"Location de camion",)"
    R"("categorie":"Transport","montant":2500,"modePaiement":"Espèces","observations":"Tahoua aller-retour",)"
    R"("createdAt":"2025-02-20T08:00:00.000Z"},)"
    R"({"id":"p1","code":"FIN-0002","type":"Recette","dateOperation":"2025-02-10","libelle":"Encaissement REC-0003",)"
    R"("categorie":"Vente d'animaux","montant":400,"modePaiement":"Espèces","observations":"Versement confirmé",)"
    R"("createdAt":"2025-02-10T08:00:00.000Z","origine":"Encaissement REC-0003"},)"
    R"({"id":"p2","code":"FIN-0001","type":"Dépense","dateOperation":"2025-01-05","libelle":"Ancien versement",)"
    R"("categorie":"Autre","montant":"300","modePaiement":"Autre","observations":"",)"
    R"("createdAt":"2025-01-05T08:00:00.000Z"}])";

// Starts each test from the four operations above with the screen already drawn once, so the edits
// that follow act on a register in use.
struct FinanceScreen : Finances
{
    FinanceScreen()
    {
        seed(StorageKey::finances, CASH_BOOK);
        // This receipt is the sole reason p2 is protected, as p2 has no origin of its own. Without
        // this line p2 could be edited and deleted.
        seed(StorageKey::encaissements, R"([{"id":"r1","code":"REC-0001","financeId":"p2"}])");
        // The start request comes after both registers are seeded, and the screen is opened after
        // it.
        restart();
        open("finances");
    }
};

// A complete and valid expense apart from the two arguments, so a refusal can come only from those
// or from the operation aimed at. Without an id it creates; a test adds the id to turn it into an
// edit.
std::map<std::string, std::string> operationForm(std::string libelle, std::string montant)
{
    return {{"type", "Dépense"},          {"dateOperation", "2025-03-12"}, {"libelle", std::move(libelle)},
            {"categorie", "Matériel"},    {"montant", std::move(montant)}, {"modePaiement", "Virement"},
            {"observations", "Abreuvoir"}};
}

bool has(const std::string& body, std::string_view text)
{
    return body.find(text) != std::string::npos;
}

// The row's "Modifier" or "Supprimer" button is disabled.
bool disabled(const std::string& body, const std::string& path, const std::string& id)
{
    // Matches the button's attributes letter for letter. If the markup changes their order, this
    // returns false for every row, and the checks that expect true are the ones that will show it.
    return has(body, "/finances/" + path + "?id=" + id + "\" hx-swap=\"none\" disabled>");
}

// Income is 1000 + 400 = 1400 and expenses are 2500 + 300 = 2800, so the balance is -1400.
// Protected operations count in the sums like the others; they differ only in their lock and their
// disabled buttons.
TEST_F(FinanceScreen, ShowsTheCashBookWithItsProtectedOperations)
{
    std::string body = open("finances");
    for (const char* text : {"GESTION", "Finances",
                             "Recettes et dépenses de l’élevage : ventes, alimentation, santé, "
                             "achats d’animaux, main-d’œuvre…",
                             "+ Nouvelle opération", "Rechercher par code, libellé, catégorie ou mode de paiement…",
                             "entrées enregistrées", "sorties enregistrées", "recettes − dépenses",
                             "🔒 Encaissement REC-0003", "Tahoua aller-retour", "Sans observation", "01/03/2025", "↗",
                             "↘", "<strong>Vente de lait</strong>", "Mobile Money",
                             "🔒 Les écritures créées automatiquement (encaissements, soins vétérinaires, achats) sont "
                             "protégées : elles se corrigent dans leur module d’origine ou par une écriture inverse."})
        EXPECT_TRUE(has(body, text)) << text;
    EXPECT_EQ(test::cardValue(body, "Recettes"), formatFcfa(1400));
    EXPECT_EQ(test::cardValue(body, "Dépenses"), formatFcfa(2800)); // "300" stored as text still counts
    EXPECT_EQ(test::cardValue(body, "Solde"), formatFcfa(-1400));
    EXPECT_EQ(test::cardValue(body, "Opérations"), "4");
    EXPECT_TRUE(has(body, "2 protégée(s)"));
    EXPECT_TRUE(has(body, "pill pill-ok\">Recette"));
    // p1 is locked by its origin and p2 by the receipt, and both must lose both buttons.
    for (const char* id : {"p1", "p2"}) {
        EXPECT_TRUE(disabled(body, "formulaire", id)) << id;
        EXPECT_TRUE(disabled(body, "supprimer/confirmer", id)) << id;
    }
    // The counterpart: a manual operation keeps its buttons, so the check above does not pass
    // merely because all are disabled.
    EXPECT_FALSE(disabled(body, "formulaire", "m1"));
    EXPECT_FALSE(disabled(body, "supprimer/confirmer", "m1"));
}

// The search ignores case and outer blanks and looks at several fields, among them the stored
// date: "2025-02" finds the operations of 10 and 20 February, though the screen shows dates as
// day/month/year.
TEST_F(FinanceScreen, SearchAndTypeFilterAndTheirEmptyResult)
{
    struct Case
    {
        const char* name;
        std::string recherche, type;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"everything", "", "Toutes", {"FIN-0004", "FIN-0003", "FIN-0002", "FIN-0001"}},
        {"by origin, any case", "  rec-0003 ", "Toutes", {"FIN-0002"}},
        {"by payment mode", "mobile", "Toutes", {"FIN-0004"}},
        {"by date as stored", "2025-02", "Toutes", {"FIN-0003", "FIN-0002"}},
        {"expenses only", "", "Dépense", {"FIN-0003", "FIN-0001"}},
        {"search within a type", "vente", "Recette", {"FIN-0004", "FIN-0002"}},
        {"nothing found", "salaire", "Toutes", {}},
    };
    for (const auto& c : cases) {
        // Both filter fields are sent each time, so no case inherits the search or the type of the
        // one before.
        std::string body = post("/finances/filtre", {{"recherche", c.recherche}, {"filtreType", c.type}});
        // All four codes are looked for in each case, so a row that should be hidden is checked as
        // well as one that should be listed.
        for (const char* code : {"FIN-0001", "FIN-0002", "FIN-0003", "FIN-0004"}) {
            bool expected = std::find(c.listed.begin(), c.listed.end(), code) != c.listed.end();
            EXPECT_EQ(has(body, std::string("<strong>") + code + "</strong>"), expected) << c.name << " " << code;
        }
        EXPECT_EQ(has(body, "Modifiez votre recherche."), c.listed.empty()) << c.name;
    }
    // The last case left a search that finds nothing in force. The return of FIN-0001 therefore
    // shows that the reset cleared it.
    std::string reset = post("/finances/filtre?reinitialiser=1");
    EXPECT_TRUE(has(reset, "<strong>FIN-0001</strong>"));
    EXPECT_TRUE(has(reset, "<option value=\"Toutes\" selected>"));
}

// Uses the base fixture, which seeds no operation. The empty register has a text of its own,
// distinct from the one for a search without result, and its balance is a formatted zero.
TEST_F(Finances, AnEmptyRegisterInvitesTheFirstOperation)
{
    std::string body = open("finances");
    for (const char* text :
         {"💰", "Aucune opération enregistrée", "Ajoutez votre première recette ou dépense.", ">Nouvelle opération<"})
        EXPECT_TRUE(has(body, text)) << text;
    EXPECT_EQ(test::cardValue(body, "Solde"), formatFcfa(0));
    EXPECT_EQ(test::cardValue(body, "Opérations"), "0");
}

// The sums are followed through a creation and two edits of m1. The last step compares them with a
// fresh count, so an error gathered along the way would show.
TEST_F(FinanceScreen, CreatesAndEditsOperationsAndTheCardsFollow)
{
    std::string form = app->handle(get("/finances/formulaire")).body;
    for (const char* text : {"MODULE FINANCES", "Nouvelle opération", "Créer l’opération", "Annuler",
                             "Ex. salaire du berger, location de camion, cotisation", "Facultatif", "Montant (FCFA)",
                             "value=\"2025-03-14\"", "Main-d’œuvre", "Mode de paiement"})
        EXPECT_TRUE(has(form, text)) << text;

    // The space in "12 000" is accepted as a thousands separator. The highest code so far is
    // FIN-0004, so this one becomes FIN-0005.
    std::string body = post("/finances/enregistrer", operationForm("Achat d’abreuvoirs", "12 000"));
    EXPECT_TRUE(has(body, "✓ Opération financière enregistrée"));
    const json::object& made = stored()->at(0).as_object();
    EXPECT_EQ(textField(made, "code"), "FIN-0005");
    EXPECT_EQ(jsNumberField(made, "montant"), 12000);
    EXPECT_EQ(textField(made, "categorie"), "Matériel");
    EXPECT_EQ(textField(made, "createdAt"), "2025-03-14T12:00:00.000Z");
    EXPECT_FALSE(made.contains("origine"));
    // Expenses go from 2800 to 14800, and the balance from -1400 to 1400 - 14800 = -13400.
    EXPECT_EQ(test::cardValue(body, "Dépenses"), formatFcfa(14800));
    EXPECT_EQ(test::cardValue(body, "Solde"), formatFcfa(-13400));

    std::string edit = app->handle(get("/finances/formulaire?id=m1")).body;
    EXPECT_TRUE(has(edit, "Modifier l’opération"));
    EXPECT_TRUE(has(edit, "Enregistrer les modifications"));
    auto changed = operationForm("Vente de lait caillé", "1500");
    changed["type"] = "Recette";
    // The id is what makes this an edit. Code and creation time are not in the form and must come
    // from the stored record.
    changed["id"] = "m1";
    body = post("/finances/enregistrer", changed);
    EXPECT_TRUE(has(body, "✓ Opération financière modifiée"));
    const json::object* m1 = findById(*stored(), "m1");
    ASSERT_TRUE(m1);
    EXPECT_EQ(textField(*m1, "code"), "FIN-0004");
    EXPECT_EQ(textField(*m1, "createdAt"), "2025-03-01T08:00:00.000Z");
    EXPECT_EQ(textField(*m1, "libelle"), "Vente de lait caillé");
    // m1 goes from 1000 to 1500, and with the 400 of p1 the income is 1900.
    EXPECT_EQ(test::cardValue(body, "Recettes"), formatFcfa(1900));

    // The same operation now turns from income into expense, so its 1500 must leave one sum and
    // enter the other: income falls to 400 and expenses rise to 16300.
    body = post("/finances/enregistrer", {{"id", "m1"},
                                          {"libelle", "Vente de lait caillé"},
                                          {"type", "Dépense"},
                                          {"montant", "1500"},
                                          {"dateOperation", "2025-03-12"}});
    // The cards kept up to date by each edit read as counted afresh.
    registers().forget();
    std::string fresh = open("finances");
    for (const char* card : {"Recettes", "Dépenses", "Solde", "Opérations"})
        EXPECT_EQ(test::cardValue(body, card), test::cardValue(fresh, card)) << card;
}

// A refusal shows its message, leaves the typed form on screen and writes nothing. The cases cover
// bad input and protected operations, the latter both when saving and when opening the form.
TEST_F(FinanceScreen, RefusalsKeepTheFormAndChangeNothing)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> form;
        std::string_view message;
    };
    // The form itself is valid, so only the protection of the operation can refuse it.
    auto protectedEdit = operationForm("Correction", "100");
    protectedEdit["id"] = "p1";
    auto receiptEdit = operationForm("Correction", "100");
    receiptEdit["id"] = "p2";
    const Case cases[] = {
        {"blank label", operationForm("   ", "100"), "Libellé et montant positif obligatoires"},
        {"amount 0", operationForm("Sel", "0"), "Libellé et montant positif obligatoires"},
        {"amount not a number", operationForm("Sel", "douze"), "Libellé et montant positif obligatoires"},
        {"negative amount", operationForm("Sel", "-50"), "Libellé et montant positif obligatoires"},
        {"edit of an operation with an origin", protectedEdit, EDIT_REFUSED},
        {"edit of an operation a receipt points to", receiptEdit, EDIT_REFUSED},
    };
    // Taken once before all cases: since none of them may write, the same text must hold after
    // each.
    std::string before = raw(StorageKey::finances);
    for (const auto& c : cases) {
        app->handle(get("/finances/formulaire"));
        std::string body = post("/finances/enregistrer", c.form);
        EXPECT_TRUE(has(body, "⚠ " + std::string(c.message))) << c.name;
        // An answer that mentions the dialog's container would replace its content, and the user
        // would lose what was typed.
        EXPECT_FALSE(has(body, "dialog-root")) << c.name << ": the dialog stays as typed";
        EXPECT_EQ(raw(StorageKey::finances), before) << c.name;
    }
    // A protected operation is refused at the form request already, not just when the form is
    // sent.
    for (const char* id : {"p1", "p2"}) {
        std::string body = app->handle(get(std::string("/finances/formulaire?id=") + id)).body;
        EXPECT_TRUE(has(body, "⚠ " + std::string(EDIT_REFUSED))) << id;
        EXPECT_FALSE(has(body, "MODULE FINANCES")) << id << ": no form opens";
    }
}

TEST_F(FinanceScreen, DeletesManualOperationsOnlyAfterConfirmation)
{
    std::string dialog = app->handle(get("/finances/supprimer/confirmer?id=m2")).body;
    for (const char* text : {"CONFIRMATION", "Supprimer cette opération ?",
                             "L’opération <strong>FIN-0003 · Location de camion</strong> sera supprimée de cet "
                             "ordinateur.",
                             "Annuler", "Supprimer définitivement"})
        EXPECT_TRUE(has(dialog, text)) << text;
    // m2 was the 2500 expense, so of 2800 only the 300 of p2 remains.
    std::string body = post("/finances/supprimer", {{"id", "m2"}});
    EXPECT_TRUE(has(body, "✓ Opération financière supprimée"));
    EXPECT_FALSE(findById(*stored(), "m2"));
    EXPECT_EQ(test::cardValue(body, "Dépenses"), formatFcfa(300));

    // Taken after m2 is gone, so it is the state the two refused deletions must leave.
    std::string before = raw(StorageKey::finances);
    // The buttons of these rows are disabled, but the request can still be sent; the refusal must
    // not depend on the screen.
    for (const char* id : {"p1", "p2"}) {
        app->handle(get(std::string("/finances/supprimer/confirmer?id=") + id));
        std::string refused = post("/finances/supprimer", {{"id", id}});
        EXPECT_TRUE(has(refused, "⚠ " + std::string(DELETE_REFUSED))) << id;
        // The answer empties the dialog's container out of band, which closes it. A refused edit
        // does the opposite and keeps the dialog, because there is typed text to preserve.
        EXPECT_TRUE(has(refused, "id=\"dialog-root\" hx-swap-oob=\"innerHTML\"></div>")) << id << ": dialog closes";
        EXPECT_EQ(raw(StorageKey::finances), before) << id;
    }
}

// Creation, edit and deletion each meet one failing write. Stored text and card values must stay
// as they were, and the dialog stays open so that the user can try again.
TEST_F(FinanceScreen, ARefusedWriteChangesNothingAndKeepsTheDialog)
{
    std::string before = raw(StorageKey::finances);
    std::string cards = open("finances");
    auto edit = operationForm("Vente de lait", "900");
    edit["id"] = "m1";
    struct Case
    {
        const char* name;
        std::string path;
        std::map<std::string, std::string> form;
    };
    const Case cases[] = {
        {"create", "/finances/enregistrer", operationForm("Sel", "800")},
        {"edit", "/finances/enregistrer", edit},
        {"delete", "/finances/supprimer", {{"id", "m1"}}},
    };
    for (const auto& c : cases) {
        // Armed again for each case, since one failure uses it up.
        app->state().store.failNthWrite(1);
        std::string body = post(c.path, c.form);
        EXPECT_TRUE(has(body, "Erreur : impossible de sauvegarder.")) << c.name;
        EXPECT_FALSE(has(body, "dialog-root")) << c.name << ": the dialog stays open";
        EXPECT_EQ(raw(StorageKey::finances), before) << c.name;
    }
    // The cards are drawn again to show that no sum was moved by an operation that failed to
    // commit.
    std::string after = open("finances");
    for (const char* card : {"Recettes", "Dépenses", "Solde", "Opérations"})
        EXPECT_EQ(test::cardValue(after, card), test::cardValue(cards, card)) << card;
    // Without a failing write the same creation goes through, and it receives FIN-0005: the
    // refused one took no number.
    EXPECT_TRUE(has(post("/finances/enregistrer", operationForm("Sel", "800")), "FIN-0005"));
}

// Markup in an id, a code, a label and an origin must reach the page as text. The id matters most
// for attributes, where a bare quote would end the value.
TEST_F(Finances, HostileTextIsShownEscaped)
{
    seed(StorageKey::finances,
         R"([{"id":"x\"><b","code":"<i>FIN</i>","type":"Recette","libelle":"<script>alert(1)</script> & \"co\"",)"
         R"("montant":5,"origine":"<img src=x onerror=alert(2)>"}])");
    restart();
    std::string body = open("finances");
    EXPECT_TRUE(has(body, "&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;co&quot;"));
    EXPECT_TRUE(has(body, "🔒 &lt;img src=x onerror=alert(2)&gt;"));
    // The raw forms are looked for in the whole page, so a second place that prints the same field
    // unescaped would fail here too.
    EXPECT_FALSE(has(body, "<script>alert(1)"));
    EXPECT_FALSE(has(body, "<img src=x"));
    // The query decodes to x"><b, the seeded id, so the record is found by its real id and not by
    // an escaped one.
    std::string dialog = app->handle(get("/finances/supprimer/confirmer?id=x%22%3E%3Cb")).body;
    EXPECT_TRUE(has(dialog, "<strong>&lt;i&gt;FIN&lt;/i&gt; · &lt;script&gt;"));
    EXPECT_TRUE(has(dialog, "value=\"x&quot;&gt;&lt;b\""));
}

} // namespace
} // namespace ornaki
