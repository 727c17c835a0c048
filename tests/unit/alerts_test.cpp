/*
 * Checks the alert rules and the screen that shows them. The rule tests write raw JSON into a
 * store, run the whole engine for a fixed day and look alerts up by id, often on both sides of a
 * limit: the last day that counts and the first that does not. Two further tests edit records
 * between runs and check the order of the list. The screen tests send requests to an application
 * whose store is filled the same way, so their expected counts rest on the limits checked by the
 * rule tests.
 */
#include "alerts/alerts_rules.hpp"
#include "core/frame.hpp"
#include "core/store.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ornaki {
namespace {

namespace K = StorageKey;
// The dates in the rule tests are set around this day: 2025-03-29 is 15 days ahead, 2025-02-12 is
// 30 days back and 2025-02-11 is 31. Moving it shifts the cases off their limits.
constexpr std::string_view TODAY = "2025-03-14";

// A store written key by key with raw JSON text, and the engine run over it on a fixed day.
struct Engine : test::StoreFixture
{
    // Built over the fixture's store and kept for the whole test, so successive runs go through
    // the same registers; the record-edit test relies on that.
    Registers registers{store};
    void put(std::string_view key, const std::string& text) { ASSERT_TRUE(store.set(key, text)); }
    std::vector<Alerte> run(std::string_view today = TODAY) { return buildAlerts(registers, today); }
    // Runs the whole engine again on each call, so a lookup made after a write works on the new
    // data. nullopt means that no alert carries the id, which is how tests show that a rule stayed
    // quiet.
    std::optional<Alerte> find(std::string_view id, std::string_view today = TODAY)
    {
        for (auto& alert : run(today))
            if (alert.id == id)
                return alert;
        return std::nullopt;
    }
};

// extra is pasted just before the closing brace, so it has to start with a comma, as in
// ,"dateSortie":"2025-02-12". Nothing is escaped: a quote in an argument would break the JSON.
// Expected details show the animal as NE- plus its id.
std::string animal(std::string_view id, std::string_view statut = "Présent", std::string_view herd = "T1",
                   std::string_view extra = "")
{
    return R"({"id":")" + std::string(id) + R"(","identifiant":"NE-)" + std::string(id) + R"(","statut":")" +
           std::string(statut) + R"(","troupeauId":")" + std::string(herd) + R"(","espece":"Bovin")" +
           std::string(extra) + "}";
}
std::string array(const std::vector<std::string>& items)
{
    // A size above 1 means that an item already follows the opening bracket, so commas fall
    // between items and an empty list gives [].
    std::string text = "[";
    for (const auto& item : items)
        text += (text.size() > 1 ? "," : "") + item;
    return text + "]";
}
const std::string HERD = R"([{"id":"T1","nom":"Zébus du fleuve"}])";

TEST(AlertRules, HealthRemindersAroundTheFifteenDayHorizon)
{
    struct Case
    {
        const char* rappel;
        const char* priorite; // "" for no alert
        const char* titre;
        const char* detail;
    };
    // Yesterday is overdue, today and the 15th day (29 March) are still upcoming, the 16th gives
    // nothing, and neither does an empty date.
    const Case cases[] = {
        {"2025-03-13", "Urgent", "Rappel vaccination en retard", "NE-a1 · Charbon · prévu le 13/03/2025"},
        {"2025-03-14", "Attention", "Rappel vaccination à venir", "NE-a1 · Charbon · le 14/03/2025"},
        {"2025-03-29", "Attention", "Rappel vaccination à venir", "NE-a1 · Charbon · le 29/03/2025"},
        {"2025-03-30", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rappel);
        Engine e;
        e.put(K::animaux, array({animal("a1")}));
        e.put(K::troupeaux, HERD);
        e.put(K::sante, std::string(R"([{"id":"s1","statut":"Réalisé","type":"Vaccination","cible":"Animal",)") +
                            R"("animalId":"a1","date":"2025-01-01","motif":"Charbon","prochainRappel":")" + c.rappel +
                            R"("}])");
        auto alert = e.find("rappel-s1");
        // An empty priority means that no alert is expected. ASSERT ends the test on a mismatch,
        // and the if below keeps the quiet cases from reading an empty optional.
        ASSERT_EQ(alert.has_value(), *c.priorite != '\0');
        if (alert) {
            EXPECT_EQ(alert->priorite, c.priorite);
            EXPECT_EQ(alert->titre, c.titre);
            EXPECT_EQ(alert->detail, c.detail);
            EXPECT_EQ(alert->module, "sante");
        }
    }
}

TEST(AlertRules, ALaterRealisedInterventionOfTheSameKindSilencesAReminder)
{
    struct Case
    {
        const char* later; // the second record
        bool silenced;
    };
    // Only the first record silences s1. Each of the others changes one thing: an equal date
    // instead of a later one, another animal, another type, planned instead of done, and a herd
    // target whose id is also a1.
    const Case cases[] = {
        {R"({"id":"s2","statut":"Réalisé","type":"Vaccination","cible":"Animal","animalId":"a1","date":"2025-02-01"})",
         true},
        {R"({"id":"s2","statut":"Réalisé","type":"Vaccination","cible":"Animal","animalId":"a1","date":"2025-01-01"})",
         false},
        {R"({"id":"s2","statut":"Réalisé","type":"Vaccination","cible":"Animal","animalId":"a2","date":"2025-02-01"})",
         false},
        {R"({"id":"s2","statut":"Réalisé","type":"Déparasitage","cible":"Animal","animalId":"a1","date":"2025-02-01"})",
         false},
        {R"({"id":"s2","statut":"Planifié","type":"Vaccination","cible":"Animal","animalId":"a1","date":"2025-02-01"})",
         false},
        {R"({"id":"s2","statut":"Réalisé","type":"Vaccination","cible":"Troupeau","troupeauId":"a1","date":"2025-02-01"})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.later);
        Engine e;
        e.put(K::sante, array({R"({"id":"s1","statut":"Réalisé","type":"Vaccination","cible":"Animal",)"
                               R"("animalId":"a1","date":"2025-01-01","prochainRappel":"2025-03-20"})",
                               c.later}));
        // No animals are stored, yet the unsilenced cases expect the reminder, so it must not
        // depend on finding the animal's record.
        EXPECT_EQ(e.find("rappel-s1").has_value(), !c.silenced);
    }
}

TEST(AlertRules, PlannedInterventionsDueOrOverdue)
{
    Engine e;
    e.put(K::troupeaux, HERD);
    auto planned = [](const char* id, const char* date) {
        return std::string(R"({"id":")") + id + R"(","statut":"Planifié","type":"Vaccination","cible":"Troupeau",)" +
               R"("troupeauId":"T1","date":")" + date + R"("})";
    };
    // today and yesterday separate planned from not carried out, old shows that a delay of 365
    // days still counts, and far is 16 days ahead, too distant to be listed.
    e.put(K::sante, array({planned("today", "2025-03-14"), planned("yesterday", "2025-03-13"),
                           planned("old", "2024-03-14"), planned("far", "2025-03-30"), planned("nodate", "")}));
    auto today = e.find("plan-today");
    ASSERT_TRUE(today);
    EXPECT_EQ(today->priorite, "Information");
    EXPECT_EQ(today->titre, "Vaccination planifiée");
    EXPECT_EQ(today->detail, "Zébus du fleuve · 14/03/2025");
    auto yesterday = e.find("plan-yesterday");
    ASSERT_TRUE(yesterday);
    EXPECT_EQ(yesterday->priorite, "Attention");
    EXPECT_EQ(yesterday->titre, "Vaccination planifiée non réalisée");
    EXPECT_TRUE(e.find("plan-old"));
    EXPECT_FALSE(e.find("plan-far"));
    // An empty date is earlier than every date: overdue, shown with a dash.
    auto nodate = e.find("plan-nodate");
    ASSERT_TRUE(nodate);
    EXPECT_EQ(nodate->detail, "Zébus du fleuve · —");
}

TEST(AlertRules, WithdrawalReachesAnimalsDirectlyAndThroughTheirHerd)
{
    Engine e;
    // a1 is reached through herd T1, a2 sits in T2 and is reached by its own record, and a3 shares
    // T1 but is sold, so it must stay out of the count of 2.
    e.put(K::animaux, array({animal("a1"), animal("a2", "Présent", "T2"), animal("a3", "Vendu")}));
    e.put(
        K::sante,
        array(
            {R"({"id":"s1","statut":"Réalisé","cible":"Troupeau","troupeauId":"T1","date":"2025-03-10","delaiAttenteJours":4})",
             R"({"id":"s2","statut":"Réalisé","cible":"Animal","animalId":"a2","date":"2025-03-01","delaiAttenteJours":"20"})",
             R"({"id":"s3","statut":"Planifié","cible":"Animal","animalId":"a2","date":"2025-03-14","delaiAttenteJours":90})"}));
    auto alert = e.find("attente");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->priorite, "Information");
    EXPECT_EQ(alert->titre, "2 animal(aux) en délai d’attente");
    // Date plus delay, last day included: 10 March + 4 = 14 March, today, still counts; 1 March +
    // "20", a number held as text, = 21 March. The planned s3 adds nothing, or a2 would show 12
    // June.
    EXPECT_EQ(alert->detail, "NE-a1 → 14/03/2025 · NE-a2 → 21/03/2025");
    EXPECT_FALSE(e.find("attente", "2025-03-22"));
}

TEST(AlertRules, MortalityRateAndPriority)
{
    struct Case
    {
        int dead, present;
        const char* priorite;
        const char* titre;
    };
    // The rate is deaths over deaths plus present animals: 1/11 = 9.1 %, 2/102 = 1.96 %, shown as
    // 2 %, and 3/1003 = 0.3 %. The first row is urgent by its rate with a single death, the last
    // by its count of three in spite of a low rate.
    const Case cases[] = {
        {1, 10, "Urgent", "1 mortalité(s) sur 30 jours (9,1 %)"},
        {2, 100, "Attention", "2 mortalité(s) sur 30 jours (2 %)"},
        {3, 1000, "Urgent", "3 mortalité(s) sur 30 jours (0,3 %)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.titre);
        Engine e;
        std::vector<std::string> animals;
        // m0 left on 12 February, exactly 30 days back, so the first case has an alert only if
        // that day is included.
        for (int i = 0; i < c.dead; ++i)
            animals.push_back(animal("m" + std::to_string(i), "Mort", "T1",
                                     i == 0 ? R"(,"dateSortie":"2025-02-12","motifSortie":"Chaleur")"
                                            : R"(,"dateSortie":"2025-03-14")"));
        for (int i = 0; i < c.present; ++i)
            animals.push_back(animal("p" + std::to_string(i)));
        // Outside the 30 days: not counted.
        animals.push_back(animal("old", "Mort", "T1", R"(,"dateSortie":"2025-02-11")"));
        e.put(K::animaux, array(animals));
        auto alert = e.find("mortalite");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->priorite, c.priorite);
        EXPECT_EQ(alert->titre, c.titre);
        // rfind with position 0 can match only at the start, so this is a starts-with test.
        EXPECT_EQ(alert->detail.rfind("NE-m0 (Chaleur)", 0), 0u);
        EXPECT_EQ(alert->module, "animaux");
    }
}

TEST(AlertRules, ReproductionFirstMatchingCaseOnly)
{
    struct Case
    {
        const char* record;
        const char* id; // "" for no alert
        const char* priorite;
        const char* titre;
    };
    // Counted to 14 March, a mating on 23 January is 50 days old and asks for a diagnosis; one on
    // 29 January is 44 and does not yet. The second row has the same mating but a birth due in 10
    // days, and that case wins. An unreadable mating date gives nothing, nor does a Vide diagnosis
    // with a birth date already past.
    const Case cases[] = {
        {R"("diagnostic":"Non fait","dateSaillie":"2025-01-23","dateMiseBasPrevue":"2025-04-03")", "diag-r1",
         "Information", "Diagnostic de gestation à faire"},
        {R"("diagnostic":"Non fait","dateSaillie":"2025-01-23","dateMiseBasPrevue":"2025-03-24")", "mb-r1", "Attention",
         "Mise bas imminente"},
        {R"("diagnostic":"Positif","dateMiseBasPrevue":"2025-03-13")", "mb-r1", "Urgent", "Mise bas dépassée"},
        {R"("diagnostic":"Non fait","dateSaillie":"2025-01-29","dateMiseBasPrevue":"2025-06-03")", "", "", ""},
        {R"("diagnostic":"Non fait","dateSaillie":"pas une date","dateMiseBasPrevue":"2025-06-03")", "", "", ""},
        {R"("diagnostic":"Vide","dateMiseBasPrevue":"2025-03-13")", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        Engine e;
        // A backup dated today keeps the backup reminder out, so the size check below counts
        // reproduction alerts alone and would catch a second case firing for the same record.
        e.put(K::sauvegardeDerniere, "2025-03-14T08:00:00.000Z");
        e.put(K::reproduction,
              std::string(R"([{"id":"r1","femelleId":"absente","issue":"En attente",)") + c.record + "}]");
        auto alerts = e.run();
        ASSERT_EQ(alerts.size(), *c.id ? 1u : 0u);
        if (*c.id) {
            EXPECT_EQ(alerts[0].id, c.id);
            EXPECT_EQ(alerts[0].priorite, c.priorite);
            EXPECT_EQ(alerts[0].titre, c.titre);
            EXPECT_EQ(alerts[0].detail.rfind("Animal non retrouvé · ", 0), 0u);
        }
    }
}

TEST(AlertRules, WeightLossFromTheLastTwoValidWeighings)
{
    Engine e;
    e.put(K::animaux, array({animal("a1"), animal("a2"), animal("a3", "Vendu")}));
    // w3 weighs 0 and is passed over, so a1 is judged on w1 and w2: -10 kg in 10 days is -1000 g a
    // day. a2 gained 1 kg, and a3 lost 50 kg but is sold.
    e.put(K::pesees, R"([{"id":"w1","animalId":"a1","date":"2025-03-01","poids":250},
        {"id":"w2","animalId":"a1","date":"2025-03-11","poids":240},{"id":"w3","animalId":"a1","date":"2025-03-12","poids":0},
        {"id":"w4","animalId":"a2","date":"2025-03-01","poids":250},{"id":"w5","animalId":"a2","date":"2025-03-11","poids":251},
        {"id":"w6","animalId":"a3","date":"2025-03-01","poids":250},{"id":"w7","animalId":"a3","date":"2025-03-11","poids":200}])");
    auto alert = e.find("pertes");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->titre, "1 animal(aux) en perte de poids");
    EXPECT_EQ(alert->detail, "NE-a1 (-1000 g/j)");
}

TEST(AlertRules, PastureExitsAndOvergrazing)
{
    Engine e;
    e.put(K::troupeaux, HERD);
    e.put(K::animaux, array({animal("a1"), animal("a2"), animal("a3", "Vendu"), animal("a4", "Présent", "T2")}));
    e.put(K::paturages, R"([{"id":"P1","nom":"Mare de Kollo","statut":"Actif","capaciteUBT":1.5},
        {"id":"P2","nom":"Bas-fond","statut":"Actif","capaciteUBT":2},{"id":"P3","nom":"Repos","statut":"Inactif","capaciteUBT":0.1}])");
    // o1 is a day late, o2 is due today and so not late, o3 already has a real exit date, o4 has
    // no planned one, and o5 names a herd and a pasture that are not stored, for which plain words
    // replace the names.
    e.put(K::rotations, R"([{"id":"o1","paturageId":"P1","troupeauId":"T1","dateSortiePrevue":"2025-03-13"},
        {"id":"o2","paturageId":"P2","troupeauId":"T1","dateSortiePrevue":"2025-03-14"},
        {"id":"o3","paturageId":"P1","troupeauId":"T2","dateSortie":"2025-03-01","dateSortiePrevue":"2025-02-01"},
        {"id":"o4","paturageId":"P3","troupeauId":"T1"},{"id":"o5","paturageId":"X","troupeauId":"X","dateSortiePrevue":"2025-03-01"}])");
    auto exit = e.find("rot-o1");
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->detail, "Zébus du fleuve sur Mare de Kollo · sortie prévue le 13/03/2025");
    EXPECT_FALSE(e.find("rot-o2"));
    EXPECT_FALSE(e.find("rot-o3"));
    auto unknown = e.find("rot-o5");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->detail, "troupeau sur pâturage · sortie prévue le 01/03/2025");
    auto over = e.find("surp-P1");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->priorite, "Urgent");
    // The two present animals of T1 make 1.6 UBT, 0.8 each; the sold a3 and herd T2, whose stay
    // has ended, are left out. The same load fits the capacity of 2 on P2, and P3 is over its 0.1
    // but inactive.
    EXPECT_EQ(over->detail, "Mare de Kollo : 1,6 UBT pour 1.5 UBT de capacité");
    EXPECT_FALSE(e.find("surp-P2"));
    EXPECT_FALSE(e.find("surp-P3"));
}

TEST(AlertRules, StockThresholdsReadRawRowsWithTheirCoercions)
{
    struct Case
    {
        const char* row;
        const char* detail; // "" for no alert
    };
    // The limit is inclusive: 50 at a threshold of 50 alerts, 51 does not. The text "2,5" reads as
    // 0 while "1500.25" reads as a number. A threshold that is zero, not a number or infinite
    // gives no alert. In the last row a product and a unit that are not text become empty, which
    // leaves two spaces before the bracket.
    const Case cases[] = {
        {R"("produit":"Son de blé","categorie":"Aliment","quantite":50,"unite":"kg","seuilAlerte":50)",
         "Son de blé : 50 kg (seuil 50)"},
        {R"("produit":"Ivermectine","categorie":"Vétérinaire","quantite":"2,5","unite":"L","seuilAlerte":"1500.25")",
         "Ivermectine : 0 L (seuil 1\u202f500,25)"},
        {R"("produit":"Sel","quantite":0,"unite":"kg","seuilAlerte":0)", ""},
        {R"("produit":"Sel","quantite":0,"unite":"kg","seuilAlerte":"abc")", ""},
        {R"("produit":"Sel","quantite":0,"unite":"kg","seuilAlerte":"Infinity")", ""},
        {R"("produit":"Sel","quantite":51,"unite":"kg","seuilAlerte":50)", ""},
        {R"("produit":7,"quantite":null,"unite":["kg"],"seuilAlerte":5)", " : 0  (seuil 5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        Engine e;
        e.put(K::stocks, std::string(R"([{"id":"k1",)") + c.row + "}]");
        auto alert = e.find("stock-k1");
        ASSERT_EQ(alert.has_value(), *c.detail != '\0');
        if (alert) {
            EXPECT_EQ(alert->detail, c.detail);
        }
    }
    // The category Aliment sends the alert to the feed module; a row without a category goes to
    // the stock module.
    Engine e;
    e.put(
        K::stocks,
        R"([{"id":"k1","categorie":"Aliment","quantite":1,"seuilAlerte":2},{"id":"k2","quantite":1,"seuilAlerte":2}])");
    EXPECT_EQ(e.find("stock-k1")->domaine, "Alimentation");
    EXPECT_EQ(e.find("stock-k1")->module, "alimentation");
    EXPECT_EQ(e.find("stock-k2")->domaine, "Stocks");
    EXPECT_EQ(e.find("stock-k2")->module, "stocks");
}

TEST(AlertRules, FeedAutonomyOverTheLastThirtyDays)
{
    struct Case
    {
        const char* quantite;
        const char* distributions; // against stock k1
        const char* priorite;      // "" for no alert
        const char* detail;
    };
    // Days left are the quantity divided by a daily use, the total distributed over the period
    // divided by 30. Second row: 300/30 = 10 a day, so 100 lasts 10 days; both distributions must
    // count, the one 30 days back and the one dated after today, as 150 alone would give 20 days.
    // 6.9 is cut to 6, 15 days is enough to stay quiet, and with no countable use there is no
    // alert even at quantity 0.
    const Case cases[] = {
        {"0", R"({"date":"2025-03-10","quantite":30})", "Urgent",
         "Foin : environ 0 jour(s) au rythme des 30 derniers jours"},
        {"100", R"({"date":"2025-02-12","quantite":150},{"date":"2025-03-20","quantite":150})", "Attention",
         "Foin : environ 10 jour(s) au rythme des 30 derniers jours"},
        {"6.9", R"({"date":"2025-03-14","quantite":30})", "Urgent",
         "Foin : environ 6 jour(s) au rythme des 30 derniers jours"},
        {"15", R"({"date":"2025-03-14","quantite":30})", "", ""},
        {"0", R"({"date":"2025-02-11","quantite":300})", "", ""},
        {"0", R"({"date":"2025-03-10","quantite":"x"})", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distributions);
        Engine e;
        e.put(K::stocks,
              std::string(R"([{"id":"k1","produit":"Foin","categorie":"Aliment","quantite":)") + c.quantite + "}]");
        std::string distributions = c.distributions;
        // Gives each distribution an id and the stock link right after its opening brace. at then
        // moves past that brace, or find would return the same one again and the loop would not
        // end; the inserted text holds no brace itself.
        for (std::size_t at = 0, n = 0; (at = distributions.find('{', at)) != std::string::npos; ++n)
            distributions.insert(at + 1, R"("id":"d)" + std::to_string(n) + R"(","stockId":"k1",)"), at += 2;
        e.put(K::distributions, "[" + distributions + "]");
        auto alert = e.find("auto-k1");
        ASSERT_EQ(alert.has_value(), *c.priorite != '\0');
        if (alert) {
            EXPECT_EQ(alert->priorite, c.priorite);
            EXPECT_EQ(alert->detail, c.detail);
        }
    }
}

TEST(AlertRules, AnimalsWithoutHerdListTwelveLabels)
{
    Engine e;
    e.put(K::troupeaux, HERD);
    std::vector<std::string> animals{animal("in"), animal("gone", "Vendu", "")};
    // Ids 10 to 22 make 13 animals: 10 has an empty herd id and the others point to T9, which is
    // not stored. Both kinds count as having no herd, while gone, also without one, is sold and
    // left out.
    for (int i = 10; i < 23; ++i)
        animals.push_back(animal(std::to_string(i), "Présent", i == 10 ? "" : "T9"));
    e.put(K::animaux, array(animals));
    auto alert = e.find("sans-troupeau");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->titre, "13 animal(aux) sans troupeau");
    EXPECT_EQ(alert->detail.rfind("NE-10 · NE-11 · ", 0), 0u);
    // The list stops after twelve labels, 10 to 21, and the ellipsis stands for the thirteenth,
    // which the title still counts.
    EXPECT_NE(alert->detail.find("NE-21…"), std::string::npos);
    EXPECT_EQ(alert->detail.find("NE-22"), std::string::npos);
}

TEST(AlertRules, UnpaidSalesAndOverdueMaintenanceFromRawRows)
{
    Engine e;
    // v1 still owes 500 after 31 days. v2 is settled by 600 + "400", v3 is exactly 30 days old, v4
    // has no date and v5 no readable total. v6 stays open because a payment of "NaN" counts as
    // nothing, and its client, an object, reads as empty text. The last row is not an object and
    // is passed over.
    e.put(K::ventes, R"([{"id":"v1","code":"VTE-0001","client":"Boubacar","date":"2025-02-11","total":1000},
        {"id":"v2","code":"VTE-0002","client":"Awa","date":"2025-02-11","total":1000},
        {"id":"v3","code":"VTE-0003","client":"Issa","date":"2025-02-12","total":1000},
        {"id":"v4","code":"VTE-0004","client":"Moussa","date":"","total":1000},
        {"id":"v5","code":"VTE-0005","client":"Hawa","date":"2025-01-01","total":"abc"},
        {"id":"v6","code":"VTE-0006","client":{"nom":"x"},"date":"2025-01-01","total":"2000"},
        "pas un objet"])");
    e.put(K::encaissements, R"([{"venteId":"v1","montant":500},{"venteId":"v2","montant":600},
        {"venteId":"v2","montant":"400"},{"venteId":"v6","montant":"NaN"}])");
    // One row is past its date. Today's is not late, and an empty date gives nothing here, unlike
    // a planned intervention, where it counts as overdue.
    e.put(K::maintenances, R"([{"code":"MNT-0001","description":"Vidange","statut":"Prévue","date":"2025-03-13"},
        {"code":"MNT-0002","description":"Pompe","statut":"Prévue","date":"2025-03-14"},
        {"code":"MNT-0003","description":"Sans date","statut":"Prévue","date":""},
        {"code":"MNT-0004","description":"Faite","statut":"Réalisée","date":"2025-01-01"}])");
    auto unpaid = e.find("impayes");
    ASSERT_TRUE(unpaid);
    EXPECT_EQ(unpaid->titre, "2 facture(s) non soldée(s) depuis plus de 30 jours");
    EXPECT_EQ(unpaid->detail, "VTE-0001 · Boubacar · VTE-0006 · ");
    auto maintenance = e.find("maintenance");
    ASSERT_TRUE(maintenance);
    EXPECT_EQ(maintenance->priorite, "Information");
    EXPECT_EQ(maintenance->titre, "1 maintenance(s) prévue(s) dépassée(s)");
    EXPECT_EQ(maintenance->detail, "MNT-0001 · Vidange");
}

TEST(AlertRules, BackupAge)
{
    struct Case
    {
        const char* last; // nullptr: never backed up
        const char* priorite;
        const char* titre;
    };
    // Age is counted in calendar days: 7 is quiet, and 6 March at 23:59 is already 8, although it
    // lies just over seven times 24 hours before the start of the 14th. At 31 days the priority is
    // Attention, and a date that cannot be read gives nothing.
    const Case cases[] = {
        {nullptr, "Attention", "Aucune sauvegarde des données"},
        {"2025-03-07T10:00:00.000Z", "", ""},
        {"2025-03-06T23:59:00.000Z", "Information", "Dernière sauvegarde il y a 8 jours"},
        {"2025-02-11T08:00:00.000Z", "Attention", "Dernière sauvegarde il y a 31 jours"},
        {"illisible", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last ? c.last : "never");
        Engine e;
        EXPECT_TRUE(e.run().empty()); // nothing stored: no reminder
        e.put(K::formations, R"([{"id":"f1"}])");
        if (c.last)
            e.put(K::sauvegardeDerniere, c.last);
        auto alert = e.find("sauvegarde");
        ASSERT_EQ(alert.has_value(), *c.priorite != '\0');
        if (alert) {
            EXPECT_EQ(alert->priorite, c.priorite);
            EXPECT_EQ(alert->titre, c.titre);
            EXPECT_EQ(alert->module, "parametres");
        }
    }
    // An empty list and the structure's own details do not count as data to back up, whereas the
    // single formations record above does.
    Engine empty;
    empty.put(K::animaux, "[]");
    empty.put(K::structure, R"({"nom":"Coopérative"})");
    EXPECT_TRUE(empty.run().empty());
}

// The animals' facts are kept between two runs and follow record edits: a death, a prepended animal
// without herd, a removal.
TEST(AlertRules, FollowsRecordEditsOfTheAnimals)
{
    Engine e;
    e.put(K::troupeaux, HERD);
    e.put(K::animaux, array({animal("a1"), animal("a2")}));
    e.put(K::sauvegardeDerniere, "2025-03-14T08:00:00.000Z");
    // This first run lets the engine gather its facts before the edits; without it the next run
    // would start afresh and show nothing about keeping them up to date.
    EXPECT_TRUE(e.run().empty());
    auto edit = [&](auto change) {
        MultiKeyWrite op = e.registers.operation();
        change(op.records(K::animaux));
        ASSERT_TRUE(op.commit());
    };
    edit([](RecordEdit& records) {
        records.put(json::parse(animal("a2", "Mort", "T1", R"(,"dateSortie":"2025-03-10")")).as_object());
    });
    ASSERT_TRUE(e.find("mortalite"));
    // The edited a2 replaces its earlier record under the same id: one death against one present
    // animal is 1/2. Adding a0 below makes it 1/3, and the rate has to follow.
    EXPECT_EQ(e.find("mortalite")->titre, "1 mortalité(s) sur 30 jours (50 %)");
    edit([](RecordEdit& records) { records.prepend(json::parse(animal("a0", "Présent", "")).as_object()); });
    ASSERT_TRUE(e.find("sans-troupeau"));
    EXPECT_EQ(e.find("sans-troupeau")->detail, "NE-a0");
    EXPECT_EQ(e.find("mortalite")->titre, "1 mortalité(s) sur 30 jours (33,3 %)");
    edit([](RecordEdit& records) { records.remove("a0"); });
    EXPECT_FALSE(e.find("sans-troupeau"));
}

TEST(AlertRules, SortedByPriorityKeepingRuleOrder)
{
    Engine e;
    e.put(K::troupeaux, HERD);
    e.put(K::animaux, array({animal("a1"), animal("a2", "Présent", "")}));
    // s2 is stored before s3 but falls due on 20 March, so it is Attention, while s3 was due on 1
    // March and is Urgent; the sort has to swap them.
    e.put(K::sante,
          R"([{"id":"s1","statut":"Planifié","type":"Soin","cible":"Troupeau","troupeauId":"T1","date":"2025-03-14"},
        {"id":"s2","statut":"Réalisé","type":"Soin","cible":"Animal","animalId":"a1","date":"2025-01-01","prochainRappel":"2025-03-20"},
        {"id":"s3","statut":"Réalisé","type":"Soin","cible":"Animal","animalId":"a2","date":"2025-01-01","prochainRappel":"2025-03-01"}])");
    // One animal in T1 weighs 0.8 UBT against 0.5, and the stock below, 1 at a use of 1 a day,
    // lasts one day: two more urgent alerts, from later rules.
    e.put(K::paturages, R"([{"id":"P1","nom":"Mare","statut":"Actif","capaciteUBT":0.5}])");
    e.put(K::rotations, R"([{"id":"o1","paturageId":"P1","troupeauId":"T1"}])");
    e.put(K::stocks, R"([{"id":"k1","produit":"Foin","categorie":"Aliment","quantite":1}])");
    e.put(K::distributions, R"([{"id":"d1","stockId":"k1","date":"2025-03-10","quantite":30}])");
    e.put(K::sauvegardeDerniere, "2025-03-14T08:00:00.000Z");
    std::vector<std::string> ids;
    for (const auto& alert : e.run())
        ids.push_back(alert.id);
    // Three urgent, one Attention, two Information. Within a priority the alerts keep the order in
    // which the rules produced them, so the sort must not reorder equals.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"rappel-s3", "surp-P1", "auto-k1", "rappel-s2", "plan-s1", "sans-troupeau"}));
}

// ---- Screen and badge ----------------------------------------------------------------------------------

struct AlertScreen : test::AppFixture
{
    // Sets up two alerts: a1's reminder, overdue since 1 March and urgent, and a2 without a herd,
    // for information. The tests below count on exactly these two.
    AlertScreen()
    {
        store().set(K::troupeaux, HERD);
        store().set(K::animaux, array({animal("a1", "Présent", "T1", R"(,"nom":"<img src=x onerror=alert(1)>")"),
                                       animal("a2", "Présent", "")}));
        store().set(K::sante, R"([{"id":"s1","statut":"Réalisé","type":"Vaccination","cible":"Animal","animalId":"a1",)"
                              R"("date":"2025-01-01","motif":"Charbon","prochainRappel":"2025-03-01"}])");
        // By the backup rule this date stays quiet up to 7 days later; beyond that a third alert
        // would upset the counters.
        store().set(K::sauvegardeDerniere, "2025-03-14T08:00:00.000Z");
        app->handle(get("/demarrage"));
    }
    Store& store() { return app->state().store; }
};

TEST(AlertScreenTest, ShowsCountersCardsAndHostileTextLiterally)
{
    AlertScreen f;
    std::string body = f.send("GET", "/module?id=alertes").body;
    EXPECT_EQ(test::cardValue(body, "Urgentes"), "1");
    EXPECT_EQ(test::cardValue(body, "À surveiller"), "0");
    EXPECT_EQ(test::cardValue(body, "Informations"), "1");
    EXPECT_EQ(test::cardValue(body, "Domaines"), "2");
    EXPECT_NE(body.find("URGENT · SANTÉ"), std::string::npos);
    EXPECT_NE(body.find("Rappel vaccination en retard"), std::string::npos);
    EXPECT_NE(body.find("NE-a1 · &lt;img src=x onerror=alert(1)&gt; · Charbon · prévu le 01/03/2025"),
              std::string::npos);
    // An escaped copy could stand beside a raw one, so the raw tag is searched for in the whole
    // page as well.
    EXPECT_EQ(body.find("<img src=x"), std::string::npos);
    EXPECT_NE(body.find("hx-get=\"/module?id=sante\""), std::string::npos);
    EXPECT_NE(body.find("1 alerte(s) à suivre"), std::string::npos);
}

TEST(AlertScreenTest, FiltersNarrowTheListAndResetPutsThemBack)
{
    AlertScreen f;
    f.send("GET", "/module?id=alertes");
    std::string info = f.send("POST", "/alertes/filtre", {{"priorite", "Information"}, {"domaine", "Tous"}}).body;
    EXPECT_NE(info.find("sans troupeau"), std::string::npos);
    EXPECT_EQ(info.find("Rappel vaccination"), std::string::npos);
    // The one urgent alert belongs to health, so asking for urgent ones in Cheptel must give
    // nothing: both filters apply together.
    std::string none = f.send("POST", "/alertes/filtre", {{"priorite", "Urgent"}, {"domaine", "Cheptel"}}).body;
    EXPECT_NE(none.find("Aucune alerte dans ce filtre"), std::string::npos);
    // Choices the selects do not offer read as the defaults.
    std::string unknown = f.send("POST", "/alertes/filtre", {{"priorite", "<b>"}, {"domaine", "Météo"}}).body;
    EXPECT_NE(unknown.find("Rappel vaccination"), std::string::npos);
    EXPECT_NE(unknown.find("sans troupeau"), std::string::npos);
    std::string reset = f.send("POST", "/alertes/filtre?reinitialiser=1").body;
    EXPECT_NE(reset.find("Rappel vaccination"), std::string::npos);
    EXPECT_NE(reset.find("sans troupeau"), std::string::npos);
    // Opening the screen again starts from the default filters.
    f.send("POST", "/alertes/filtre", {{"priorite", "Urgent"}, {"domaine", "Tous"}});
    // Leaving for another screen and coming back is the step under test; the Urgent filter just
    // set would hide the missing-herd alert if it were kept.
    f.send("GET", "/module?id=animaux");
    std::string reopened = f.send("GET", "/module?id=alertes").body;
    EXPECT_NE(reopened.find("sans troupeau"), std::string::npos);
}

TEST(AlertScreenTest, EmptyListSaysSo)
{
    test::AppFixture f;
    f.app->handle(f.get("/demarrage"));
    std::string body = f.send("GET", "/module?id=alertes").body;
    EXPECT_NE(body.find("Aucune alerte"), std::string::npos);
    EXPECT_NE(body.find("L’absence d’alerte ne garantit pas l’absence de risque."), std::string::npos);
    EXPECT_EQ(body.find("alerte(s) à suivre"), std::string::npos);
}

TEST(AlertScreenTest, BadgeFollowsTheAnimalsAndIgnoresInformation)
{
    AlertScreen f;
    std::string page = f.send("GET", "/module?id=animaux").body;
    EXPECT_NE(page.find("aria-label=\"1 alerte(s) à suivre\""), std::string::npos);
    // The only alert to follow was on a1: once it is sold the reminder stays (health), so drop the record.
    f.store().set(K::sante, "[]");
    // Only the animals, stocks, production and sales redraw the badge between two module switches.
    EXPECT_EQ(f.send("POST", "/dialogue/fermer").body.find("id=\"nav\""), std::string::npos);
    // This write is to a register that triggers the redraw. a2 still has no herd, so one alert
    // remains, of the Information kind, which the badge leaves out.
    f.store().set(K::animaux, array({animal("a1"), animal("a2", "Présent", "")}));
    // The answer asks the page to fetch the navigation again; that answer counts the alerts.
    std::string answer = f.send("POST", "/dialogue/fermer").body;
    EXPECT_NE(answer.find("hx-get=\"/navigation\""), std::string::npos);
    std::string navigation = f.send("GET", "/navigation").body;
    EXPECT_NE(navigation.find("id=\"nav\""), std::string::npos);
    EXPECT_EQ(navigation.find("alerte(s) à suivre"), std::string::npos); // only "Information" left
}

} // namespace
} // namespace ornaki
