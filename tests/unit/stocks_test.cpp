// Stocks and feed: the arithmetic of movements, the alert test, the cards' totals and the feed autonomy;
// the screens as a user meets them (article form, movement dialog, deletion guard, ration dialog), refusals
// that write nothing and keep the dialog, a store that refuses the operation, a process killed in the
// middle of a ration, and hostile text.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "inventory/feed_rules.hpp"
#include "inventory/stocks_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ornaki {
namespace {

using test::AppFixture;
using test::cardValue;

bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* NNBSP = "\u202F";

json::object article(const char* id, double quantite, const char* unite = "kg", double seuil = 0,
                     const char* categorie = "Aliment")
{
    return json::object{{"id", id},
                        {"code", std::string("STK-") + id},
                        {"produit", std::string("Foin ") + id},
                        {"categorie", categorie},
                        {"quantite", quantite},
                        {"unite", unite},
                        {"emplacement", "Hangar"},
                        {"seuilAlerte", seuil},
                        {"observations", ""},
                        {"createdAt", "2025-01-01T08:00:00.000Z"}};
}

TEST(StockRules, MovementChecksAndBalance)
{
    struct Case
    {
        const char* name;
        double current;
        const char* type;
        double number;
        const char* reason;
        const char* refusal; // "" when accepted
        double after;
    };
    const char* INVALID = "Quantité invalide";
    const char* SHORT = "Mouvement refusé : stock insuffisant ou invalide";
    const Case cases[] = {
        {"an entry adds", 10, "Entrée", 2.5, "Réception", "", 12.5},
        {"an exit of the whole quantity leaves 0", 10, "Sortie", 10, "Vente", "", 0},
        {"an exit of one more is refused", 10, "Sortie", 11, "Vente", SHORT, 0},
        {"an adjustment sets the balance", 10, "Ajustement", 7, "Inventaire", "", 7},
        {"an adjustment to 0 is allowed", 10, "Ajustement", 0, "Perte", "", 0},
        {"an entry of 0 is refused", 10, "Entrée", 0, "Réception", INVALID, 0},
        {"a negative number is refused", 10, "Entrée", -1, "Réception", INVALID, 0},
        {"a number that is no number is refused", 10, "Ajustement", NaN, "Inventaire", INVALID, 0},
        {"a stored quantity that is no number refuses the movement", NaN, "Entrée", 1, "Réception", SHORT, 0},
        {"the reason is checked last", 10, "Sortie", 11, "  ", SHORT, 0},
        {"a blank reason is refused", 10, "Sortie", 1, "  ", "Indiquez le motif du mouvement", 0},
    };
    for (const auto& c : cases) {
        json::object stored = article("a", c.current);
        EXPECT_EQ(stocks::movementRefusal(&stored, c.type, c.number, c.reason), c.refusal) << c.name;
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(stocks::balanceAfter(c.current, c.type, c.number), c.after) << c.name;
        }
    }
    EXPECT_EQ(stocks::movementRefusal(nullptr, "Entrée", 1, "x"), "Article introuvable");
}

TEST(StockRules, ThresholdAndTotals)
{
    struct Case
    {
        const char* name;
        double quantite, seuil;
        bool atThreshold;
    };
    const Case cases[] = {
        {"a threshold of 0 never alerts", 0, 0, false},
        {"a quantity equal to the threshold alerts", 5, 5, true},
        {"a quantity above it does not", 5.01, 5, false},
        {"a quantity that is no number does not", NaN, 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stocks::stockAtThreshold(article("a", c.quantite, "kg", c.seuil)), c.atThreshold) << c.name;

    json::array mixed{article("a", 2, "tonnes"), article("b", 300, "kg"),  article("c", 40, "sacs"),
                      article("d", NaN, "kg"),   article("e", 3, "doses"), article("f", 0, "litres")};
    stocks::TotalQuantity total = stocks::totalQuantity(mixed);
    EXPECT_EQ(total.value, std::string("2") + NNBSP + "300 kg");
    EXPECT_EQ(total.note, "40 sacs · 3 doses");
    EXPECT_EQ(stocks::totalQuantity(json::array{article("a", 1, "kg")}).note, "kg et tonnes convertis en kg");
}

TEST(FeedRules, AutonomyFromTheLastThirtyDays)
{
    auto ration = [](const char* stockId, const char* date, double quantite) {
        return json::value(json::object{{"stockId", stockId}, {"date", date}, {"quantite", quantite}});
    };
    struct Case
    {
        const char* name;
        json::array rations;
        std::optional<long long> days;
    };
    const Case cases[] = {
        {"60 sacs in 30 days: 45 days", {ration("a", "2025-03-01", 60)}, 45},
        {"200 sacs in 30 days: 13 days", {ration("a", "2025-03-01", 120), ration("a", "2025-03-10", 80)}, 13},
        {"no ration: no value", {}, std::nullopt},
        {"exactly 30 days before counts", {ration("a", "2025-02-12", 60)}, 45},
        {"31 days before does not", {ration("a", "2025-02-11", 60)}, std::nullopt},
        {"another feed's rations do not count", {ration("b", "2025-03-01", 60)}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(feed::feedAutonomyDays(article("a", 90, "sacs"), c.rations, "2025-03-14"), c.days) << c.name;
}

// ---- Screens -------------------------------------------------------------------------------------------

struct StockScreens : ::testing::Test, AppFixture
{
    StockScreens()
    {
        saveCollection(
            store(), StorageKey::troupeaux,
            json::array{json::object{{"id", "h1"}, {"code", "TRP-0001"}, {"nom", "Bergerie"}, {"statut", "Actif"}}});
        json::array sheep;
        for (int i = 0; i < 10; ++i)
            sheep.push_back(json::object{
                {"id", "o" + std::to_string(i)}, {"espece", "Ovin"}, {"statut", "Présent"}, {"troupeauId", "h1"}});
        saveCollection(store(), StorageKey::animaux, sheep);
        send("GET", "/module?id=stocks");
    }
    Store& store() { return app->state().store; }
    Rows rows(std::string_view key) { return loadCollection(store(), key); }
    std::string raw(std::string_view key) { return store().get(key).value_or(""); }
    Response create(const char* produit, const char* quantite, const char* unite = "kg",
                    const char* categorie = "Aliment")
    {
        return send("POST", "/stocks/enregistrer",
                    {{"id", ""},
                     {"produit", produit},
                     {"categorie", categorie},
                     {"quantite", quantite},
                     {"unite", unite},
                     {"emplacement", "Hangar"},
                     {"seuilAlerte", "0"},
                     {"observations", ""}});
    }
    std::string firstId() { return textOf(rows(StorageKey::stocks)->at(0).as_object(), "id"); }
    FormFields ration(const std::string& stockId, const char* quantite, const char* date = "2025-03-14")
    {
        return {{"troupeauId", "h1"},
                {"stockId", stockId},
                {"quantite", quantite},
                {"date", date},
                {"observations", "  saison sèche  "}};
    }
};

TEST_F(StockScreens, CreatingAnArticleWritesItsInitialMovementOnlyWhenItHasAQuantity)
{
    EXPECT_TRUE(has(create("Son de blé", "0").body, "Article créé"));
    EXPECT_EQ(rows(StorageKey::mouvements)->size(), 0u);
    create("  Foin  ", "12,5");
    const json::object& foin = rows(StorageKey::stocks)->at(0).as_object();
    EXPECT_EQ(textOf(foin, "code"), "STK-0002");
    EXPECT_EQ(textOf(foin, "produit"), "Foin");
    ASSERT_EQ(rows(StorageKey::mouvements)->size(), 1u);
    const json::object& initial = rows(StorageKey::mouvements)->at(0).as_object();
    EXPECT_EQ(textOf(initial, "type"), "Entrée");
    EXPECT_EQ(textOf(initial, "motif"), "Stock initial");
    EXPECT_EQ(jsNumberField(initial, "avant"), 0);
    EXPECT_EQ(jsNumberField(initial, "apres"), 12.5);
    EXPECT_EQ(textOf(initial, "stockId"), textOf(foin, "id"));

    std::string screen = send("GET", "/module?id=stocks").body;
    EXPECT_EQ(cardValue(screen, "Lignes de stock"), "2");
    EXPECT_EQ(cardValue(screen, "Quantité totale"), "12,5 kg");
    EXPECT_TRUE(has(screen, "Historique des mouvements (1)"));
}

TEST_F(StockScreens, EditingKeepsTheUnitTheQuantityAndTheHistory)
{
    create("Foin", "10");
    std::string id = firstId();
    auto edit = [&](const char* unite, const char* seuil = "2") {
        return FormFields{{"id", id},          {"produit", "Foin de brousse"}, {"categorie", "Aliment"},
                          {"unite", unite},    {"emplacement", "Hangar"},      {"seuilAlerte", seuil},
                          {"observations", ""}};
    };
    std::string before = raw(StorageKey::stocks);
    std::string refused = send("POST", "/stocks/enregistrer", edit("tonnes")).body;
    EXPECT_TRUE(has(refused, "Changement d’unité interdit"));
    EXPECT_FALSE(has(refused, "dialog-root")) << "the form stays as typed";
    EXPECT_EQ(raw(StorageKey::stocks), before);

    EXPECT_TRUE(has(send("POST", "/stocks/enregistrer", edit("kg")).body, "Fiche article modifiée"));
    const json::object& foin = rows(StorageKey::stocks)->at(0).as_object();
    EXPECT_EQ(textOf(foin, "produit"), "Foin de brousse");
    EXPECT_EQ(jsNumberField(foin, "quantite"), 10) << "the quantity changes only by movements";
    EXPECT_EQ(textOf(rows(StorageKey::mouvements)->at(0).as_object(), "produit"), "Foin");

    for (const char* threshold : {"-1", "abc"}) {
        EXPECT_TRUE(has(send("POST", "/stocks/enregistrer", edit("kg", threshold)).body,
                        "Vérifiez le produit et les quantités."))
            << threshold;
    }
}

TEST_F(StockScreens, AMovementChangesTheArticleAndARefusalKeepsTheDialog)
{
    create("Foin", "10");
    std::string id = firstId();
    EXPECT_TRUE(has(send("GET", "/stocks/mouvement?id=" + id).body, "Quantité actuelle : 10 kg"));
    EXPECT_TRUE(
        has(send("POST", "/stocks/mouvement/type", {{"id", id}, {"type", "Ajustement"}}).body, "Nouveau solde"));

    std::string before = raw(StorageKey::stocks) + raw(StorageKey::mouvements);
    struct Refused
    {
        const char* type;
        const char* quantite;
        const char* motif;
        const char* text;
    };
    const Refused refusals[] = {
        {"Entrée", "0", "Réception", "Quantité invalide"},
        {"Sortie", "10,01", "Vente", "Mouvement refusé : stock insuffisant ou invalide"},
        {"Sortie", "1", " ", "Indiquez le motif du mouvement"},
    };
    for (const auto& r : refusals) {
        std::string body = send("POST", "/stocks/mouvement",
                                {{"id", id}, {"type", r.type}, {"quantite", r.quantite}, {"motif", r.motif}})
                               .body;
        EXPECT_TRUE(has(body, r.text)) << r.text;
        EXPECT_FALSE(has(body, "dialog-root")) << r.text;
    }
    EXPECT_EQ(raw(StorageKey::stocks) + raw(StorageKey::mouvements), before);

    std::string done =
        send("POST", "/stocks/mouvement", {{"id", id}, {"type", "Sortie"}, {"quantite", "10"}, {"motif", " Vente "}})
            .body;
    EXPECT_TRUE(has(done, "Mouvement enregistré"));
    EXPECT_EQ(jsNumberField(rows(StorageKey::stocks)->at(0).as_object(), "quantite"), 0);
    const json::object& exit = rows(StorageKey::mouvements)->at(0).as_object();
    EXPECT_EQ(textOf(exit, "motif"), "Vente");
    EXPECT_EQ(jsNumberField(exit, "avant"), 10);
    EXPECT_EQ(jsNumberField(exit, "apres"), 0);
}

// Registers written by older files, restored backups or imports may hold elements that are not records (no
// text id). The screens hide them, but a movement, a new article, a ration and the start-up that follows
// keep every one of them byte for byte, and new codes count their codes.
TEST_F(StockScreens, ElementsThatAreNotRecordsOutliveEditsAndARestart)
{
    const std::string old = R"({"code":"STK-0007","produit":"Ancien lot","quantite":3,"unite":"kg"})";
    const std::string oldMovement = R"({"stockId":"x","type":"Entrée","quantite":3,"motif":"Reprise"})";
    struct Layout
    {
        const char* name;
        std::string stocks; // what the store holds, whole
        std::string movements;
    };
    std::string foin = toJsonText(article("a", 10));
    const Layout layouts[] = {
        {"an element without id", "[" + old + "," + foin + "]", "[" + oldMovement + "]"},
        {"a numeric id", "[" + foin + R"(,{"id":7,"code":"STK-0007","produit":"Ancien lot"})" + "]",
         R"([{"id":8,"type":"Sortie"}])"},
        {"another spelling and a value that is no object", "[ " + old + ", " + foin + R"(, "Ancien lot" ])",
         "[ " + oldMovement + " ]"},
        {"a duplicate id", "[" + foin + "," + foin + "," + old + "]", "[]"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_TRUE(store().set(StorageKey::stocks, layout.stocks));
        ASSERT_TRUE(store().set(StorageKey::mouvements, layout.movements));
        send("GET", "/demarrage");
        EXPECT_EQ(raw(StorageKey::stocks), layout.stocks) << "start-up keeps the text as it is";
        EXPECT_TRUE(has(
            send("POST", "/stocks/mouvement", {{"id", "a"}, {"type", "Sortie"}, {"quantite", "4"}, {"motif", "Vente"}})
                .body,
            "Mouvement enregistré"));
        EXPECT_TRUE(has(send("POST", "/alimentation/distribuer", ration("a", "1")).body, "distribuée"));
        create("Son", "2");
        send("GET", "/demarrage");
        std::string stocks = raw(StorageKey::stocks);
        EXPECT_TRUE(has(stocks, "Ancien lot")) << stocks;
        json::array stored = parseJson(stocks).value.as_array();
        json::array seeded = parseJson(layout.stocks).value.as_array();
        ASSERT_EQ(stored.size(), seeded.size() + 1) << stocks;
        for (std::size_t i = 0; i < seeded.size(); ++i) {
            const json::value& was = seeded[i];
            bool edited = was.is_object() && textOf(was.as_object(), "id") == "a";
            if (!edited) {
                EXPECT_EQ(toJsonText(stored[i + 1]), toJsonText(was)) << "element " << i;
            }
        }
        EXPECT_EQ(textOf(stored[0].as_object(), "code"), "STK-0008") << "the next code counts every element";
        std::string movements = raw(StorageKey::mouvements);
        json::array seededMovements = parseJson(layout.movements).value.as_array();
        for (const auto& element : seededMovements)
            EXPECT_TRUE(has(movements, toJsonText(element))) << movements;
    }
}

TEST_F(StockScreens, OnlyAnArticleWithoutHistoryIsDeleted)
{
    create("Foin", "10");
    std::string moved = firstId();
    create("Vaccin", "0", "doses", "Vétérinaire");
    std::string unmoved = firstId();
    std::string refused = send("POST", "/stocks/supprimer", {{"id", moved}}).body;
    EXPECT_TRUE(has(refused, "Suppression refusée : cet article possède un historique"));
    EXPECT_EQ(rows(StorageKey::stocks)->size(), 2u);
    EXPECT_TRUE(has(send("POST", "/stocks/supprimer", {{"id", unmoved}}).body, "Article supprimé"));
    EXPECT_EQ(rows(StorageKey::stocks)->size(), 1u);
    create("Vaccin", "0", "doses", "Vétérinaire");
    EXPECT_EQ(textOf(rows(StorageKey::stocks)->at(0).as_object(), "code"), "STK-0002") << "a deleted code is free";
}

TEST_F(StockScreens, ARationWritesTheStockItsMovementAndItself)
{
    create("Foin", "90", "sacs");
    std::string id = firstId();
    EXPECT_EQ(cardValue(send("GET", "/module?id=alimentation").body, "Mouvements"), "1");
    std::string done = send("POST", "/alimentation/distribuer", ration(id, "90")).body;
    EXPECT_TRUE(has(done, "Ration ALI-0001 distribuée · sortie de stock enregistrée"));
    EXPECT_EQ(jsNumberField(rows(StorageKey::stocks)->at(0).as_object(), "quantite"), 0);
    const json::object& given = rows(StorageKey::distributions)->at(0).as_object();
    const json::object& exit = rows(StorageKey::mouvements)->at(0).as_object();
    EXPECT_EQ(textOf(given, "movementId"), textOf(exit, "id"));
    EXPECT_EQ(textOf(given, "observations"), "saison sèche");
    EXPECT_EQ(textOf(given, "unite"), "sacs");
    EXPECT_EQ(textOf(exit, "type"), "Sortie");
    EXPECT_EQ(textOf(exit, "motif"), "Ration TRP-0001 · Bergerie");
    EXPECT_EQ(jsNumberField(exit, "quantite"), 90);

    std::string screen = send("GET", "/module?id=alimentation").body;
    EXPECT_EQ(cardValue(screen, "Rations (30 j)"), "1");
    EXPECT_EQ(cardValue(screen, "Mouvements"), "2");
    EXPECT_TRUE(has(screen, "1,5 UBT")) << "10 sheep of 0.15 UBT";
    EXPECT_TRUE(has(screen, "9,4 kg MS / jour"));
    EXPECT_TRUE(has(screen, "90 sacs"));
    EXPECT_FALSE(has(send("GET", "/alimentation/distribuer").body, "Foin ·")) << "an empty feed is no choice";
}

TEST_F(StockScreens, ARefusedRationWritesNothingAndKeepsTheDialog)
{
    create("Foin", "10");
    std::string feed = firstId();
    create("Lait", "10", "litres", "Production");
    std::string milk = firstId();
    const char* REFUSED = "Ration refusée : troupeau, aliment ou quantité invalide (stock insuffisant ?)";
    struct Case
    {
        const char* name;
        FormFields form;
        const char* text;
    };
    FormFields noHerd = ration(feed, "1");
    noHerd.find("troupeauId")->second = "gone";
    const Case cases[] = {
        {"more than the stock", ration(feed, "10,5"), REFUSED},
        {"zero", ration(feed, "0"), REFUSED},
        {"not a feed", ration(milk, "1"), REFUSED},
        {"a herd that does not exist", noHerd, REFUSED},
        {"tomorrow", ration(feed, "1", "2025-03-15"), "Date de distribution invalide"},
        {"no date", ration(feed, "1", ""), "Date de distribution invalide"},
    };
    std::string before = raw(StorageKey::stocks) + raw(StorageKey::mouvements) + raw(StorageKey::distributions);
    for (const auto& c : cases) {
        std::string body = send("POST", "/alimentation/distribuer", c.form).body;
        EXPECT_TRUE(has(body, c.text)) << c.name;
        EXPECT_FALSE(has(body, "dialog-root")) << c.name;
    }
    for (int n = 1; n <= 3; ++n) {
        store().failNthWrite(n);
        std::string body = send("POST", "/alimentation/distribuer", ration(feed, "1")).body;
        EXPECT_TRUE(has(body, "Enregistrement impossible : aucune ration validée")) << n;
        EXPECT_FALSE(has(body, "dialog-root")) << n;
    }
    EXPECT_EQ(raw(StorageKey::stocks) + raw(StorageKey::mouvements) + raw(StorageKey::distributions), before);
}

TEST_F(StockScreens, HostileTextShowsLiterally)
{
    create("<script>alert(1)</script>", "5");
    std::string id = firstId();
    for (const char* module : {"stocks", "alimentation"}) {
        std::string screen = send("GET", std::string("/module?id=") + module).body;
        EXPECT_FALSE(has(screen, "<script>alert")) << module;
        EXPECT_TRUE(has(screen, "&lt;script&gt;alert(1)&lt;/script&gt;")) << module;
    }
    EXPECT_FALSE(has(send("GET", "/stocks/mouvement?id=" + id).body, "<script>alert"));
    EXPECT_FALSE(has(send("GET", "/alimentation/distribuer").body, "<script>alert"));
    EXPECT_FALSE(has(send("GET", "/stocks/supprimer/confirmer?id=" + id).body, "<script>alert"));
}

// A process killed after any write of a ration leaves the three registers all as before or all as after.
TEST(StockCrash, ARationKilledAfterAnyWriteIsAllOrNothing)
{
    int killed = 0;
    for (int killedAt = 1; killedAt <= 8; ++killedAt) {
        test::TempDir dir;
        {
            Store store(dir.path() / "stockage-local.sqlite3");
            saveCollection(
                store, StorageKey::troupeaux,
                json::array{json::object{{"id", "h1"}, {"code", "TRP-0001"}, {"nom", "B"}, {"statut", "Actif"}}});
            saveCollection(store, StorageKey::stocks, json::array{article("f", 50)});
        }
        test::ChildEnd end = test::requestKilledAtWrite(
            dir.path(), killedAt,
            test::post("/alimentation/distribuer",
                       {{"troupeauId", "h1"}, {"stockId", "f"}, {"quantite", "20"}, {"date", "2025-03-14"}}),
            "Ration ALI-0001 distribuée");
        Store store(dir.path() / "stockage-local.sqlite3");
        double quantity = jsNumberField(loadCollection(store, StorageKey::stocks)->at(0).as_object(), "quantite");
        std::size_t movements = loadCollection(store, StorageKey::mouvements)->size();
        std::size_t rations = loadCollection(store, StorageKey::distributions)->size();
        bool whole = quantity == 30 && movements == 1 && rations == 1;
        bool none = quantity == 50 && movements == 0 && rations == 0;
        EXPECT_TRUE(whole || none) << "killed after write " << killedAt;
        if (end != test::ChildEnd::Killed) {
            EXPECT_TRUE(whole) << "the ration completes when not killed";
        }
        killed += end == test::ChildEnd::Killed ? 1 : 0;
    }
    EXPECT_GE(killed, 3) << "the stock, its movement and the ration are three writes at least";
}

} // namespace
} // namespace ornaki
