// Production: the withdrawal rule at the production day, the checks of a save, the stock entry as a user
// meets it (batch, movement, posting, refusals that write nothing, a refused commit), the recovery at
// start-up of a journal left in each state an interrupted entry can leave, its stop errors, and a process
// killed after each write of a stock entry.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "inventory/production_rules.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

namespace K = StorageKey;
using test::AppFixture;
using test::cardValue;

// Tests production records and their entry into stock, from the rule functions up to a process
// killed in mid-write. Most tests run on a small cooperative written to a store in a temporary
// folder: the application is closed, the store is seeded, and the application is opened again,
// which runs the start-up recovery. Requests then go through the application, and the outcome is
// checked both in the HTML and in the stored registers. A stock entry consists of a batch, a
// movement and a posting, with a journal that lets an interrupted entry be completed. The tests
// expect these records together or not at all.
bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

// The text as the page carries it: apostrophes are escaped like every text.
bool shows(const std::string& body, std::string_view text)
{
    // Only the apostrophe is converted, so the text passed in must hold no other character that
    // HTML escapes. The typographic ’ stays as it is.
    std::string escaped;
    for (char c : text)
        escaped += c == '\'' ? std::string("&#39;") : std::string(1, c);
    return has(body, escaped);
}

// Builds a stored production of breeder b1 and farm f1. The code is PRD-000 followed by the id, so
// id 2 gives PRD-0002, the code the stock entry tests look for. The unit follows from the product,
// and the price is 250, which the value cards are worked out from.
json::object production(const char* id, const char* produit, const char* date, double quantite,
                        const char* troupeauId = "", const char* animalId = "")
{
    return json::object{{"id", id},
                        {"code", std::string("PRD-000") + id},
                        {"eleveurId", "b1"},
                        {"elevageId", "f1"},
                        {"produit", produit},
                        {"troupeauId", troupeauId},
                        {"animalId", animalId},
                        {"dateProduction", date},
                        {"quantite", quantite},
                        {"unite", std::string(production::defaultUnit(produit))},
                        {"prixUnitaire", 250},
                        {"observations", ""},
                        {"createdAt", "2025-03-12T08:00:00.000Z"}};
}

// The name shown on screen is built from these fields: a1 becomes NE-a1 · Zara in the production
// form. The farm is f1 for any herd passed in.
json::object animal(const char* id, const char* troupeauId, const char* statut = "Présent")
{
    return json::object{{"id", id},
                        {"identifiant", std::string("NE-") + id},
                        {"nom", "Zara"},
                        {"elevageId", "f1"},
                        {"troupeauId", troupeauId},
                        {"statut", statut}};
}

// The withdrawal ends on the treatment date plus the days: 10 March with 10 days ends on 20 March.
// The default status is a treatment that was carried out; a planned one has to be asked for.
json::object treatment(const char* id, const char* cible, const char* target, const char* date, int days,
                       const char* statut = "Réalisé")
{
    json::object care{{"id", id}, {"cible", cible}, {"statut", statut}, {"date", date}, {"delaiAttenteJours", days}};
    // The target goes under animalId or troupeauId depending on cible, so a treatment names either
    // one animal or one herd. Comparing as std::string compares the characters and not the
    // pointers.
    care[std::string_view(std::string(cible) == "Animal" ? "animalId" : "troupeauId")] = target;
    return care;
}

TEST(ProductionRules, WithdrawalAtTheProductionDay)
{
    // Herd h1 treated on 10 March with 10 days: its present animals are under withdrawal up to 20 March.
    const json::array animals{animal("a1", "h1"), animal("a2", "h2"), animal("a3", "h3", "Vendu"), animal("a4", "h4")};
    // Animal a2 is treated by itself from 1 March for 30 days, so up to 31 March; its planned
    // treatment from 12 March does not count. Herd h3 is treated up to 20 March, but its one
    // animal has been sold. Nothing reaches a4 or herd h4.
    const json::array care{treatment("s1", "Troupeau", "h1", "2025-03-10", 10),
                           treatment("s2", "Animal", "a2", "2025-03-01", 30),
                           treatment("s3", "Animal", "a2", "2025-03-12", 5, "Planifié"),
                           treatment("s4", "Troupeau", "h3", "2025-03-10", 10)};
    struct Case
    {
        const char* name;
        json::object production;
        const char* end;
    };
    // The end date is part of the withdrawal: milk of 20 March is withheld and milk of 21 March is
    // free. A linked animal decides alone, so a4 is free even with herd h1 named beside it, and an
    // unknown animal does not fall back on the herd. Sold animal a3 gives 20 March when linked
    // directly, through the treatment of its herd, while herd h3 alone gives nothing. An empty end
    // means no withdrawal.
    const Case cases[] = {
        {"milk of a herd under withdrawal", production("1", "Lait", "2025-03-12", 5, "h1"), "2025-03-20"},
        {"meat of a treated animal", production("2", "Viande", "2025-03-12", 5, "", "a2"), "2025-03-31"},
        {"the same milk linked to nothing", production("3", "Lait", "2025-03-12", 5), ""},
        {"wool is never withheld", production("4", "Laine", "2025-03-12", 5, "h1"), ""},
        {"eggs are never withheld", production("5", "Œufs", "2025-03-12", 5, "", "a2"), ""},
        {"on the last day it still runs", production("6", "Lait", "2025-03-20", 5, "h1"), "2025-03-20"},
        {"produced after the end, it is free", production("7", "Lait", "2025-03-21", 5, "h1"), ""},
        {"the linked animal wins over the herd", production("8", "Lait", "2025-03-12", 5, "h1", "a4"), ""},
        {"a linked animal counts whatever its status", production("12", "Lait", "2025-03-12", 5, "", "a3"),
         "2025-03-20"},
        {"an animal no longer found reaches nothing", production("9", "Lait", "2025-03-12", 5, "h1", "zz"), ""},
        {"animals of the herd that left do not count", production("10", "Lait", "2025-03-12", 5, "h3"), ""},
        {"a planned treatment counts for nothing", production("11", "Lait", "2025-04-02", 5, "", "a2"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(production::productionWithdrawalEnd(c.production, animals, care), c.end) << c.name;
}

TEST(ProductionRules, CardsSumPerUnitWithoutConversion)
{
    json::array rows{production("1", "Lait", "2025-03-12", 12.5), production("2", "Viande", "2025-03-12", 30),
                     production("3", "Lait", "2025-03-12", 7.5)};
    // A price that is no number leaves the row in the count and in the litres, 12.5 + 7.5 = 20,
    // but takes it out of the value: 250 × 12.5 + 250 × 30 = 10625.
    rows[2].as_object()["prixUnitaire"] = "beaucoup";
    production::Cards cards = production::productionCards(rows);
    EXPECT_EQ(cards.count, 3u);
    EXPECT_EQ(cards.quantities, "20 litres · 30 kg");
    EXPECT_EQ(cards.products, 2u);
    EXPECT_EQ(cards.value, 250 * 12.5 + 250 * 30);
    // With no rows the text is a bare 0, since there is no unit to show.
    EXPECT_EQ(production::productionCards(json::array()).quantities, "0");
}

// ---- A cooperative on a fixed day ---------------------------------------------------------------------------

struct ProductionApp : AppFixture
{
    ProductionApp()
    {
        // A seed that does nothing: on the first opening this writes the baseline and starts the
        // application on it.
        reopen([](Store&) {});
    }

    // Closes the application, lets `seed` write into its store, and opens it again (a restart).
    template <typename Seed> void reopen(Seed seed)
    {
        // The application is closed first, so that the seed works on a store file nobody else
        // holds open. The block below closes that store in turn before the application opens the
        // file again.
        app.reset();
        {
            Store store(dir.path() / "stockage-local.sqlite3");
            // The baseline is written only when there are no breeders yet, so a later reopen keeps
            // what a test has stored since.
            if (!store.get(K::eleveurs) || store.get(K::eleveurs) == "[]")
                baseline(store);
            // Runs after the baseline, so a seed can replace or spoil baseline records.
            seed(store);
        }
        // Recovery of a pending journal happens during this construction; its outcome is read from
        // startUpError afterwards.
        app = std::make_unique<Application>(AppConfig{dir.path(), &clock, nullptr});
    }

    // Static, because the crash test fills a store with it without building an application. It
    // returns void, as ASSERT_TRUE requires.
    static void baseline(Store& store)
    {
        MultiKeyWrite op(store);
        op.collection(
            K::eleveurs,
            json::array{json::object{{"id", "b1"}, {"code", "ELE-0001"}, {"prenom", "Aïcha"}, {"nom", "Moussa"}},
                        json::object{{"id", "b2"}, {"code", "ELE-0002"}, {"prenom", "Ali"}, {"nom", "Garba"}}});
        op.collection(
            K::elevages,
            json::array{
                json::object{{"id", "f1"}, {"code", "ELV-0001"}, {"nom", "Ferme de Kollo"}, {"eleveurId", "b1"}},
                json::object{{"id", "f2"}, {"code", "ELV-0002"}, {"nom", "Campement Garba"}, {"eleveurId", "b2"}}});
        op.collection(
            K::troupeaux,
            json::array{
                json::object{
                    {"id", "h1"}, {"code", "TRP-0001"}, {"nom", "Laitières"}, {"elevageId", "f1"}, {"statut", "Actif"}},
                json::object{{"id", "h2"},
                             {"code", "TRP-0002"},
                             {"nom", "Zébus Garba"},
                             {"elevageId", "f2"},
                             {"statut", "Actif"}}});
        op.collection(K::animaux, json::array{animal("a1", "h1")});
        op.collection(K::sante, json::array{treatment("s1", "Troupeau", "h1", "2025-03-10", 10)});
        // Production 2 is linked to no herd and can enter stock. Production 1 comes from herd h1,
        // under withdrawal up to 20 March, and is the one that is refused.
        op.collection(K::production, json::array{production("2", "Lait", "2025-03-12", 30),
                                                 production("1", "Lait", "2025-03-12", 20, "h1")});
        json::object older{{"id", "old"},    {"code", "STK-0007"}, {"produit", "Foin"},
                           {"quantite", 12}, {"unite", "kg"},      {"categorie", "Aliment"}};
        // One batch is already there, so tests expect 1 batch when nothing was entered and 2 after
        // an entry. Its code STK-0007 makes STK-0008 the next one.
        op.collection(K::stocks, json::array{older});
        ASSERT_TRUE(op.commit());
    }

    Store& store() { return app->state().store; }
    // Postings are read with the reader of the production rules and not as a plain collection; a
    // store without postings gives an empty list.
    json::array postings() { return production::readPostings(store().get(K::productionEntrees)).rows; }
    std::size_t count(std::string_view key) { return loadCollection(store(), key)->size(); }
    // The id travels in the query string, as the form body stays empty.
    std::string enter(const char* id) { return send("POST", std::string("/production/entree-stock?id=") + id).body; }
};

TEST(ProductionStockEntry, CreatesTheBatchItsMovementAndThePostingOnce)
{
    ProductionApp f;
    std::string body = f.enter("2");
    EXPECT_TRUE(has(body, "Entrée en stock STK-0008 enregistrée")) << "the batch continues the STK numbering";

    // New records are put in front, so the batch just made is at 0 and the old STK-0007 batch
    // behind it.
    const json::object& batch = loadCollection(f.store(), K::stocks)->at(0).as_object();
    EXPECT_EQ(textOf(batch, "code"), "STK-0008");
    EXPECT_EQ(textOf(batch, "categorie"), "Production");
    EXPECT_EQ(textOf(batch, "emplacement"), "Laiterie / chambre froide");
    EXPECT_EQ(textOf(batch, "quantite"), "30");
    EXPECT_EQ(textOf(batch, "unite"), "litres");
    EXPECT_EQ(textOf(batch, "observations"), "Lot issu de PRD-0002 — Ferme de Kollo");
    const json::object& movement = loadCollection(f.store(), K::mouvements)->at(0).as_object();
    EXPECT_EQ(textOf(movement, "type"), "Entrée");
    EXPECT_EQ(textOf(movement, "stockId"), textOf(batch, "id"));
    // The batch starts from nothing, so its first movement goes from 0 to the whole quantity, 30.
    EXPECT_EQ(textOf(movement, "avant") + "→" + textOf(movement, "apres"), "0→30");
    EXPECT_EQ(textOf(movement, "motif"), "Production PRD-0002 — entrée initiale du lot");
    json::array postings = f.postings();
    ASSERT_EQ(postings.size(), 1u);
    const json::object& posting = postings[0].as_object();
    EXPECT_EQ(textOf(posting, "productionId"), "2");
    // The posting ties the production to its movement. It has no id of its own, as checked below,
    // and shares its creation time with the batch.
    EXPECT_EQ(textOf(posting, "movementId"), textOf(movement, "id"));
    EXPECT_EQ(textOf(posting, "quantity"), "30");
    EXPECT_FALSE(posting.contains("id"));
    EXPECT_EQ(textOf(posting, "createdAt"), textOf(batch, "createdAt"));
    EXPECT_FALSE(f.store().get(K::productionJournal)) << "a completed entry leaves no journal";

    std::string screen = f.send("GET", "/module?id=production").body;
    EXPECT_TRUE(has(screen, "✓ STK-0008"));
    // This mark belongs to production 1, still listed beside the entered production 2.
    EXPECT_TRUE(has(screen, "À écarter")) << "the herd's milk stays withheld";
    EXPECT_TRUE(shows(screen, "Délai d'attente jusqu'au 20/03/2025"));

    // Asked again (a second click, a stale screen): refused, nothing written.
    std::string stocksBefore = *f.store().get(K::stocks);
    EXPECT_TRUE(has(f.enter("2"), "Entrée en stock déjà enregistrée"));
    // The whole stored text is compared, so even a rewrite that changed one field would show.
    EXPECT_EQ(*f.store().get(K::stocks), stocksBefore);
    EXPECT_EQ(f.postings().size(), 1u);
    // A production that entered stock is neither edited nor deleted.
    EXPECT_TRUE(has(f.send("GET", "/production/formulaire?id=2").body,
                    "Production entrée en stock : modification bloquée pour préserver la traçabilité"));
    // The answer is not looked at; what counts is that both baseline productions are still there.
    f.send("POST", "/production/supprimer", {{"id", "2"}});
    EXPECT_EQ(f.count(K::production), 2u);
}

TEST(ProductionStockEntry, RefusalsWriteNothing)
{
    struct Case
    {
        const char* name;
        const char* id;
        const char* toast;
        std::function<void(Store&)> seed;
    };
    // Most of the cases use production 2, which the baseline lets through, so the refusal comes
    // from what the case changes. Without a pending journal, an unreadable stocks text does not
    // stop the start-up; it is the entry itself that is refused.
    const Case cases[] = {
        {"under withdrawal on its production day", "1",
         "Entrée refusée : délai d'attente sanitaire jusqu'au 20/03/2025", [](Store&) {}},
        {"a journal is pending", "2", "Opération précédente en attente : redémarrez ORNAKI Bovara", [](Store&) {}},
        {"an unreadable stocks text", "2",
         "Entrée en stock refusée : le registre des stocks ou des mouvements est illisible. Il est conservé tel quel.",
         [](Store& store) { ASSERT_TRUE(store.set(K::stocks, R"([{"id":"s1","produit":)")); }},
        {"a quantity that is no number", "2", "Quantité de production invalide",
         [](Store& store) {
             MultiKeyWrite op(store);
             json::object changed = production("2", "Lait", "2025-03-12", 0);
             // Text where a number belongs. The record has the id of production 2, so put replaces
             // that one and the register keeps its size.
             changed["quantite"] = "trente";
             op.records(K::production).put(changed);
             ASSERT_TRUE(op.commit());
         }},
    };
    for (const auto& c : cases) {
        ProductionApp f;
        f.reopen(c.seed);
        if (std::string(c.name) == "a journal is pending") { // left behind while the application runs
            // Set after the start because a journal present at start-up would be handled there: {}
            // would stop the application as invalid, and the entry would not get as far as this
            // refusal.
            ASSERT_TRUE(f.store().set(K::productionJournal, "{}"));
        }
        // Read after the seed, so the unreadable stocks text is compared as well and has to stay
        // exactly as it was.
        std::string stocks = *f.store().get(K::stocks);
        EXPECT_TRUE(shows(f.enter(c.id), c.toast)) << c.name;
        EXPECT_EQ(*f.store().get(K::stocks), stocks) << c.name;
        EXPECT_EQ(f.count(K::mouvements), 0u) << c.name;
        EXPECT_TRUE(f.postings().empty()) << c.name;
    }
}

TEST(ProductionStockEntry, ARefusedCommitLeavesNothingAndMayBeRetried)
{
    ProductionApp f;
    // The five writes of an entry are refused in turn: journal, batch, movement, posting, and the
    // removal of the journal. Wherever the refusal falls, the earlier writes must be gone too, so
    // one batch, no movement, no posting and no journal are expected after each round.
    for (int nth = 1; nth <= 5; ++nth) {
        f.store().failNthWrite(nth);
        EXPECT_TRUE(has(f.enter("2"), "Entrée en stock non enregistrée")) << "write " << nth;
        EXPECT_EQ(f.count(K::stocks), 1u);
        EXPECT_EQ(f.count(K::mouvements), 0u);
        EXPECT_TRUE(f.postings().empty());
        EXPECT_FALSE(f.store().get(K::productionJournal));
    }
    // Lets the writes through again. The entry then gets STK-0008, which shows that the refused
    // attempts used up no number.
    f.store().failNthWrite(0);
    EXPECT_TRUE(has(f.enter("2"), "Entrée en stock STK-0008 enregistrée"));
}

TEST(ProductionForm, SaveChecksInOrder)
{
    struct Case
    {
        const char* name;
        FormFields changes;
        const char* toast;
    };
    const char* INVALID = "Production invalide : contrôlez les quantités et le rattachement éleveur/élevage";
    // Each case changes a valid form, so the toast names the first check that stops it. The
    // fixture's today is 14 March, which makes 15 March a day to come. Herd h2 belongs to farm f2
    // and does not fit farm f1. Milk under withdrawal is saved all the same: the toast warns, and
    // the refusal comes only at the stock entry.
    const Case cases[] = {
        {"a quantity of 0", {{"quantite", "0"}}, INVALID},
        {"a negative price", {{"prixUnitaire", "-1"}}, INVALID},
        {"a farm of another breeder", {{"elevageId", "f2"}}, INVALID},
        {"no date", {{"dateProduction", ""}}, INVALID},
        {"a day to come", {{"dateProduction", "2025-03-15"}}, "La date de production ne peut pas être dans le futur"},
        {"a herd of another farm", {{"troupeauId", "h2"}}, "Troupeau absent ou rattaché à un autre élevage"},
        {"an animal outside the herd",
         {{"troupeauId", "h1"}, {"animalId", "zz"}},
         "Animal incompatible avec l'élevage ou le troupeau choisi"},
        {"a valid milk production under withdrawal",
         {{"troupeauId", "h1"}},
         "Production enregistrée · délai d'attente jusqu'au 20/03/2025 : produit à écarter de la vente"},
        {"a valid wool production", {{"produit", "Laine"}, {"unite", "kg"}}, "Production enregistrée"},
    };
    for (const auto& c : cases) {
        ProductionApp f;
        // A valid form to start from, dated today, with a decimal comma in the quantity.
        FormFields form{{"eleveurId", "b1"},     {"elevageId", "f1"},
                        {"produit", "Lait"},     {"troupeauId", ""},
                        {"animalId", ""},        {"dateProduction", "2025-03-14"},
                        {"quantite", "12,5"},    {"unite", "litres"},
                        {"prixUnitaire", "300"}, {"observations", "Traite du soir"}};
        // Replaces the value of fields the form already has; a change naming another field would
        // have no effect.
        for (const auto& [name, value] : c.changes)
            for (auto& field : form)
                if (field.first == name)
                    field.second = value;
        f.send("GET", "/production/formulaire");
        std::string body = f.send("POST", "/production/enregistrer", form).body;
        EXPECT_TRUE(shows(body, c.toast)) << c.name;
        // Both successful toasts begin with these words, so the toast itself tells whether a third
        // production is expected.
        bool saved = std::string(c.toast).starts_with("Production enregistrée");
        EXPECT_EQ(f.count(K::production), saved ? 3u : 2u) << c.name;
        if (saved) {
            const json::object& added = loadCollection(f.store(), K::production)->at(0).as_object();
            // The baseline holds PRD-0001 and PRD-0002, so the next code is PRD-0003.
            EXPECT_EQ(textOf(added, "code"), "PRD-0003") << c.name;
            // Typed as 12,5 and stored as a number, which reads back with a point.
            EXPECT_EQ(textOf(added, "quantite"), "12.5") << c.name;
        }
    }
}

TEST(ProductionForm, ChoicesFollowOneAnother)
{
    ProductionApp f;
    std::string blank = f.send("GET", "/production/formulaire").body;
    EXPECT_TRUE(has(blank, "Créer la production"));
    // No choice was sent, so the form picks breeder b1 and farm f1, the first of each.
    EXPECT_TRUE(has(blank, "value=\"f1\" selected")) << "the first breeder's first farm";
    // Another breeder: its first farm, no herd, no animal; another product: its unit.
    std::string redrawn = f.send("POST", "/production/formulaire/redessiner",
                                 {{"eleveurId", "b2"},
                                  {"avant-eleveurId", "b1"},
                                  {"elevageId", "f1"},
                                  {"avant-elevageId", "f1"},
                                  {"troupeauId", "h1"},
                                  {"avant-troupeauId", "h1"},
                                  {"animalId", "a1"},
                                  {"produit", "Œufs"},
                                  {"avant-produit", "Lait"},
                                  {"unite", "litres"},
                                  {"dateProduction", "2025-03-12"}})
                              .body;
    // The avant- fields carry the choices as last drawn, and a field that differs from its own is
    // what the user changed. Here the breeder went from b1 to b2, so the old farm f1 is replaced
    // by f2 although its own field did not change.
    EXPECT_TRUE(has(redrawn, "value=\"f2\" selected"));
    EXPECT_FALSE(has(redrawn, "value=\"f1\"")) << "only the chosen breeder's farms";
    // The product went from Lait to Œufs, so the unit litres that was sent gives way to the unit
    // of eggs.
    EXPECT_TRUE(has(redrawn, "value=\"unités\" selected"));
    // The herd under withdrawal shows the warning while its milk is typed.
    std::string warned = f.send("POST", "/production/formulaire/redessiner",
                                {{"eleveurId", "b1"},
                                 {"avant-eleveurId", "b1"},
                                 {"elevageId", "f1"},
                                 {"avant-elevageId", "f1"},
                                 {"troupeauId", "h1"},
                                 {"avant-troupeauId", ""},
                                 {"produit", "Lait"},
                                 {"avant-produit", "Lait"},
                                 {"dateProduction", "2025-03-12"}})
                             .body;
    // This warning is written with typographic apostrophes, which the page leaves as they are, so
    // has is used here and not shows.
    EXPECT_TRUE(has(warned, "Délai d’attente sanitaire en cours jusqu’au 20/03/2025"));
    EXPECT_TRUE(has(warned, "NE-a1 · Zara")) << "the herd's present animals are offered";
}

// Saved before the redraw that follows a changed breeder and product: stored as the redraw would have shown it.
TEST(ProductionForm, ASaveBeforeTheRedrawFollowsTheChangedChoices)
{
    ProductionApp f;
    // Opens the form first, as a user would. The save below is then sent without the redraw in
    // between.
    f.send("GET", "/production/formulaire");
    std::string body = f.send("POST", "/production/enregistrer",
                              {{"eleveurId", "b2"},
                               {"avant-eleveurId", "b1"},
                               {"elevageId", "f1"},
                               {"avant-elevageId", "f1"},
                               {"troupeauId", "h1"},
                               {"avant-troupeauId", "h1"},
                               {"animalId", "a1"},
                               {"produit", "Œufs"},
                               {"avant-produit", "Lait"},
                               {"unite", "litres"},
                               {"dateProduction", "2025-03-14"},
                               {"quantite", "12"},
                               {"prixUnitaire", "100"},
                               {"observations", ""}})
                           .body;
    // The whole answer is printed on failure, since the toast in it tells which check refused the
    // save.
    EXPECT_TRUE(has(body, "Production enregistrée")) << body;
    const json::object& added = loadCollection(f.store(), K::production)->at(0).as_object();
    // The form sent f1, h1, a1 and litres, choices that belonged to the former breeder and
    // product. Stored as sent, the record would tie breeder b2 to a farm of b1.
    EXPECT_EQ(textOf(added, "elevageId"), "f2");
    EXPECT_EQ(textOf(added, "troupeauId"), "");
    EXPECT_EQ(textOf(added, "animalId"), "");
    EXPECT_EQ(textOf(added, "unite"), "unités");
}

TEST(ProductionScreen, CardsAndHostileText)
{
    ProductionApp f;
    f.reopen([](Store& store) {
        MultiKeyWrite op(store);
        // Four kilos of meat at the usual price of 250, put in front of the two milk records of
        // the baseline.
        json::object hostile = production("3", "Viande", "2025-03-11", 4);
        hostile["observations"] = "<script>alert(1)</script>";
        op.records(K::production).prepend(hostile);
        ASSERT_TRUE(op.commit());
    });
    std::string body = f.send("GET", "/module?id=production").body;
    EXPECT_EQ(cardValue(body, "Relevés"), "3");
    // The meat is first in the register, so kg comes before litres; the two milk records add up to
    // 30 + 20 = 50.
    EXPECT_EQ(cardValue(body, "Quantités"), "4 kg · 50 litres") << "units in order of first appearance";
    EXPECT_EQ(cardValue(body, "Produits"), "2");
    // 250 × (4 + 30 + 20) = 13500, with a narrow no-break space between the thousands.
    EXPECT_EQ(cardValue(body, "Valeur estimée"), "13\u202F500 FCFA");
    EXPECT_FALSE(has(body, "<script>alert"));
    EXPECT_TRUE(has(body, "Aïcha Moussa"));
    EXPECT_TRUE(has(body, "+ Entrer en stock"));
}

// ---- Recovery at start-up ----------------------------------------------------------------------------------

production::StockEntry journalEntry()
{
    // Same values as production 2 of the baseline, so the entry matches a record the store really
    // holds. STK-0008 is the code the application would give next, and the ids are fixed so that
    // recovered records can be compared with this entry.
    json::object milk = production("2", "Lait", "2025-03-12", 30);
    return production::buildStockEntry(milk, "Ferme de Kollo", "STK-0008", "stk-new", "mvt-new",
                                       "2025-03-13T09:00:00.000Z");
}

TEST(ProductionRecovery, EachStateOfAnInterruptedEntry)
{
    // Which of the entry's writes reached the store before it stopped, and what the start-up then finds.
    struct Case
    {
        const char* name;
        bool journal, stock, movement, posting;
    };
    // The flags follow the order of the writes: journal first, then the three records, then the
    // journal's removal. In the last case the entry was already complete and there is nothing to
    // recover.
    const Case cases[] = {
        {"nothing written", false, false, false, false},
        {"journal only", true, false, false, false},
        {"journal and batch", true, true, false, false},
        {"journal, batch and movement", true, true, true, false},
        {"journal and all three records", true, true, true, true},
        {"the three records, journal removed", false, true, true, true},
    };
    for (const auto& c : cases) {
        ProductionApp f;
        production::StockEntry entry = journalEntry();
        f.reopen([&](Store& store) {
            MultiKeyWrite op(store);
            // The journal carries the whole entry, batch and movement included, which is what
            // allows records that were not written to be rebuilt from it.
            if (c.journal)
                op.document(K::productionJournal, toJsonText(production::journalOf(entry)));
            if (c.stock)
                op.records(K::stocks).prepend(entry.stock);
            if (c.movement)
                op.records(K::mouvements).prepend(entry.movement);
            if (c.posting)
                op.document(K::productionEntrees, toJsonText(json::array{entry.posting}));
            // With nothing to write, the first case skips the commit and starts on the plain
            // baseline.
            ASSERT_TRUE(op.empty() || op.commit());
        });
        EXPECT_EQ(f.app->state().startUpError, "") << c.name;
        EXPECT_FALSE(f.store().get(K::productionJournal)) << c.name << ": the journal is removed";
        // A journal is enough to finish the entry, whatever else was written. Without one, the
        // posting tells that the entry had been completed. With neither, nothing is expected
        // beyond the baseline.
        bool complete = c.journal || c.posting;
        EXPECT_EQ(f.count(K::stocks), complete ? 2u : 1u) << c.name;
        EXPECT_EQ(f.count(K::mouvements), complete ? 1u : 0u) << c.name;
        ASSERT_EQ(f.postings().size(), complete ? 1u : 0u) << c.name;
        if (complete) {
            // Compared as whole texts with the entry, so a recovered batch must have the id, the
            // code and the time of the journal and not newly made ones.
            EXPECT_EQ(toJsonText(loadCollection(f.store(), K::stocks)->at(0)), toJsonText(entry.stock)) << c.name;
            EXPECT_EQ(toJsonText(f.postings()[0]), toJsonText(entry.posting)) << c.name;
            EXPECT_TRUE(has(f.send("GET", "/module?id=production").body, "✓ STK-0008")) << c.name;
        }
    }
}

TEST(ProductionRecovery, NeverChangesARecordAlreadyThere)
{
    ProductionApp f;
    production::StockEntry entry = journalEntry();
    json::object sold = entry.stock;
    // Same id as the batch in the journal, but 5 left instead of 30.
    sold["quantite"] = 5; // a sale drew on the batch before the restart
    f.reopen([&](Store& store) {
        MultiKeyWrite op(store);
        op.document(K::productionJournal, toJsonText(production::journalOf(entry)));
        op.records(K::stocks).prepend(sold);
        ASSERT_TRUE(op.commit());
    });
    // Recovery finds the batch by its id and leaves it alone. Writing it again from the journal
    // would bring the 25 units already gone back into stock.
    EXPECT_EQ(textOf(loadCollection(f.store(), K::stocks)->at(0).as_object(), "quantite"), "5");
    // The movement and the posting were missing, so they are added beside the batch that was kept.
    EXPECT_EQ(f.count(K::mouvements), 1u);
    EXPECT_EQ(f.postings().size(), 1u);
}

TEST(ProductionRecovery, StopErrorsLoadAndWriteNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(Store&, const production::StockEntry&)> seed;
        const char* error;
    };
    // Two kinds of trouble stop the start-up: a journal that cannot be trusted to describe one
    // entry, and registers that recovery cannot read or that contradict it. In the first case the
    // posting names a batch other than the one in the same journal. An unreadable posting register
    // stops the start even without a journal, while stocks are tested here with one pending.
    const Case cases[] = {
        {"a posting naming another batch",
         [](Store& store, const production::StockEntry& entry) {
             json::object journal = production::journalOf(entry);
             journal["posting"].as_object()["stockId"] = "autre";
             ASSERT_TRUE(store.set(K::productionJournal, toJsonText(journal)));
         },
         "Journal de production invalide"},
        {"a journal that is not JSON",
         [](Store& store, const production::StockEntry&) { ASSERT_TRUE(store.set(K::productionJournal, "{posting")); },
         "Journal de production invalide"},
        {"another movement already posted for the production",
         [](Store& store, const production::StockEntry& entry) {
             json::object other = entry.posting;
             // The production is already posted with another movement, so finishing the journal
             // would enter it into stock twice.
             other["movementId"] = "mvt-autre";
             ASSERT_TRUE(MultiKeyWrite(store)
                             .document(K::productionJournal, toJsonText(production::journalOf(entry)))
                             .document(K::productionEntrees, toJsonText(json::array{other}))
                             .commit());
         },
         "Conflit d'entrée en stock"},
        {"an unreadable posting register, journal pending",
         [](Store& store, const production::StockEntry& entry) {
             ASSERT_TRUE(MultiKeyWrite(store)
                             .document(K::productionJournal, toJsonText(production::journalOf(entry)))
                             .document(K::productionEntrees, "[{\"productionId\":")
                             .commit());
         },
         "Registre des entrées de production illisible : ne pas poursuivre"},
        {"an unreadable stocks text, journal pending",
         [](Store& store, const production::StockEntry& entry) {
             ASSERT_TRUE(MultiKeyWrite(store)
                             .document(K::productionJournal, toJsonText(production::journalOf(entry)))
                             .document(K::stocks, R"([{"id":"s1","produit":)")
                             .commit());
         },
         "Reprise de l’entrée en stock impossible : le registre des stocks ou des mouvements est illisible. Il est "
         "conservé tel quel."},
        {"an unreadable posting register alone",
         [](Store& store, const production::StockEntry&) {
             ASSERT_TRUE(store.set(K::productionEntrees, "[{\"productionId\":"));
         },
         "Registre des entrées de production illisible : ne pas poursuivre"},
    };
    for (const auto& c : cases) {
        ProductionApp f;
        production::StockEntry entry = journalEntry();
        // Closed by hand instead of through reopen, because the store has to be copied after the
        // seed and before the application starts on it.
        f.app.reset();
        std::map<std::string, std::optional<std::string>> before;
        {
            Store store(f.dir.path() / "stockage-local.sqlite3");
            c.seed(store, entry);
            // Copies the whole store, key by key, so that a write to any register shows in the
            // comparison at the end.
            for (const auto& key : store.keys())
                before[key] = store.get(key);
        }
        f.app = std::make_unique<Application>(AppConfig{f.dir.path(), &f.clock, nullptr});
        EXPECT_EQ(f.app->state().startUpError, c.error) << c.name;
        // The page asked at "/" carries the same screen as its own request for it would.
        for (const char* path : {"/", "/demarrage"}) {
            std::string page = f.send("GET", path).body;
            EXPECT_TRUE(has(page, "Démarrage interrompu")) << c.name << " " << path;
            EXPECT_TRUE(shows(page, c.error)) << c.name << " " << path;
            EXPECT_FALSE(has(page, "Tableau de bord")) << c.name << " " << path << ": no frame";
        }
        // The stopped application answers 503 to a stock entry, so a request sent from an old
        // screen cannot write to the store.
        EXPECT_EQ(f.send("POST", "/production/entree-stock?id=2").status, 503) << c.name;
        std::map<std::string, std::optional<std::string>> after;
        for (const auto& key : f.store().keys())
            after[key] = f.store().get(key);
        // By now the start-up, both page requests and the refused entry have gone by, and none of
        // them may have written.
        EXPECT_TRUE(after == before) << c.name << ": nothing written, the journal kept for the next attempt";
    }
}

TEST(ProductionRecovery, TryingAgainOnceTheStoreIsSoundStartsTheApplication)
{
    ProductionApp f;
    // Valid JSON, but a list and not a journal, so the start-up stops on it.
    f.reopen([](Store& store) { ASSERT_TRUE(store.set(K::productionJournal, "[]")); });
    ASSERT_EQ(f.app->state().startUpError, "Journal de production invalide");
    // Removed through the store of the stopped application, which remains usable while the start
    // error is set.
    ASSERT_TRUE(f.store().remove(K::productionJournal)); // a backup restored by hand, say
    // Asking for this page tries the start again. Once it succeeds, the error is cleared and the
    // same answer carries the normal frame with its navigation.
    std::string page = f.send("GET", "/demarrage").body;
    EXPECT_EQ(f.app->state().startUpError, "");
    EXPECT_TRUE(has(page, "id=\"nav\""));
    EXPECT_EQ(f.send("GET", "/module?id=production").status, 200);
}

// ---- A process killed in the middle of a stock entry --------------------------------------------------------

TEST(ProductionCrash, AStockEntryKilledAfterAnyWriteIsAllOrNothing)
{
    // Counts the rounds in which the child was really killed, for the check after the loop.
    int killed = 0;
    // Goes past the number of writes an entry makes, so the last rounds run to their end and also
    // test the entry that is not interrupted.
    for (int killedAt = 1; killedAt <= 12; ++killedAt) {
        // A new folder for each round, so an entry made in one round cannot be taken for the
        // result of the next.
        test::TempDir dir;
        {
            // The block closes the store before the child process opens the same file.
            Store store(dir.path() / "stockage-local.sqlite3");
            ProductionApp::baseline(store);
        }
        // Sends the entry in a child process that is to be killed at the given write. The last
        // argument is the toast that a completed entry answers with.
        test::ChildEnd end =
            test::requestKilledAtWrite(dir.path(), killedAt, test::post("/production/entree-stock", {}, {{"id", "2"}}),
                                       "Entrée en stock STK-0008 enregistrée");
        // Opened directly, with no application started here and so no start-up recovery. What is
        // read has to be whole or absent through the commit of the store alone.
        Store store(dir.path() / "stockage-local.sqlite3");
        std::size_t stocks = loadCollection(store, K::stocks)->size();
        std::size_t movements = loadCollection(store, K::mouvements)->size();
        std::size_t postings = production::readPostings(store.get(K::productionEntrees)).rows.size();
        // Two batches are the old STK-0007 and the new one. Any mix of the counts, such as a batch
        // without its movement, is neither whole nor none and fails.
        bool whole = stocks == 2 && movements == 1 && postings == 1;
        bool none = stocks == 1 && movements == 0 && postings == 0;
        EXPECT_TRUE(whole || none) << "killed after write " << killedAt;
        // The journal is written and removed in the same commit as the records, so it must not be
        // seen in either outcome.
        EXPECT_FALSE(store.get(K::productionJournal)) << "killed after write " << killedAt;
        // A child that was not killed must have answered, and its entry must be there; finding
        // nothing is accepted only after a kill.
        if (end != test::ChildEnd::Killed) {
            EXPECT_EQ(end, test::ChildEnd::Answered);
            EXPECT_TRUE(whole) << "the entry completes when not killed";
        }
        killed += end == test::ChildEnd::Killed ? 1 : 0;
    }
    // Without this check the test would pass even if no kill ever landed inside the entry.
    EXPECT_GE(killed, 5) << "journal, batch, movement, posting and the journal's removal are writes";
}

} // namespace
} // namespace ornaki
