// The decision screens: the shared reading of raw rows and names, the advisor's rules, business
// intelligence, forecasts and the national dashboard, then each screen over unreadable and hostile data.
#include "decision/advisor_rules.hpp"
#include "decision/decision_rules.hpp"
#include "decision/forecasts_rules.hpp"
#include "decision/intelligence_rules.hpp"
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ornaki {
namespace {

using namespace decision;
namespace K = StorageKey;
constexpr std::string_view TODAY = "2025-03-14";

// A store written key by key with raw JSON text; backed up today, so the backup alert stays out of the way.
struct Registered : test::StoreFixture
{
    Registered() { EXPECT_TRUE(store.set(K::sauvegardeDerniere, "2025-03-14T08:00:00.000Z")); }
    Registers registers{store};
    void put(std::string_view key, const std::string& text) { ASSERT_TRUE(store.set(key, text)); }
};

TEST(DecisionRules, ReadingASourceTellsEmptyFromUnreadable)
{
    struct Case
    {
        const char* name;
        const char* stored; // nullptr: absent
        std::size_t rows;
        bool flagged;
    };
    const Case cases[] = {
        {"absent", nullptr, 0, false},
        {"empty text", "", 0, false},
        {"objects with or without id among other values", R"([1,null,{"a":1},[],{"id":"x"}])", 2, false},
        {"not JSON", "{statut: Terminée", 0, true},
        {"an object", R"({"id":"x"})", 0, true},
        {"a number", "42", 0, true},
    };
    for (const auto& c : cases) {
        Registered r;
        if (c.stored)
            r.put(K::transformation, c.stored);
        Source source = readSource(r.registers, "Transformation", K::transformation);
        EXPECT_EQ(source.rows.size(), c.rows) << c.name;
        EXPECT_EQ(source.flagged, c.flagged) << c.name;
    }
}

TEST(DecisionRules, LooseNumbers)
{
    struct Case
    {
        const char* json;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"12", 12.0},
        {"-3.5", -3.5},
        {R"("1 200,5")", 1200.5},
        {"\"1\u202f200,5\"", 1200.5},
        {R"(" 7 ")", 7.0},
        {R"("1,2,3")", std::nullopt},
        {R"("12 kg")", std::nullopt},
        {R"("   ")", std::nullopt},
        {R"("")", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"[1]", std::nullopt},
        {R"("Infinity")", std::nullopt},
        {R"("1e400")", std::nullopt},
    };
    for (const auto& c : cases) {
        json::value value = json::parse(c.json);
        EXPECT_EQ(parseLooseNumber(&value), c.expected) << c.json;
    }
    EXPECT_EQ(parseLooseNumber(nullptr), std::nullopt);
}

TEST(DecisionRules, NamesUnitsAndCollation)
{
    struct Same
    {
        const char* a;
        const char* b;
        bool same;
    };
    const Same names[] = {
        {"Tillabéri", "  tillaberi ", true},
        {"TILLABÉRI", "tillaberi", true},
        {"Birni N’Konni", "birni n konni", true},
        {"Dosso\t  Ville", "dosso ville", true},
        {"Maradi", "Maradi-Ouest", false},
        {"", "   ", true},
        {"Ovin", "ovins", false},
    };
    for (const auto& c : names)
        EXPECT_EQ(sameName(c.a, c.b), c.same) << c.a << " / " << c.b;

    struct Unit
    {
        const char* typed;
        const char* unit;
    };
    const Unit units[] = {{"t", "tonnes"},
                          {" Tonne ", "tonnes"},
                          {"tonnes", "tonnes"},
                          {"Sac", "sacs"},
                          {"sacs", "sacs"},
                          {"KG", "kg"},
                          {" litres ", "litres"},
                          {"", "unité non renseignée"},
                          {"  ", "unité non renseignée"}};
    for (const auto& c : units)
        EXPECT_EQ(normaliseUnit(c.typed), c.unit) << c.typed;

    EXPECT_EQ(distinctNames({"Zinder", " tillaberi", "Tillabéri", "", "Éden", "agadez", "Dosso"}),
              (std::vector<std::string>{"agadez", "Dosso", "Éden", "tillaberi", "Zinder"}))
        << "first written form kept, accents sorted with their letter";
}

TEST(DecisionRules, TheHolderIsTheFarmElseTheBreeder)
{
    auto rows = json::parse(R"([{"id":"E1","region":"Dosso"},{"id":"B1","region":"Zinder"}])").as_array();
    std::vector<const json::object*> farms{&rows[0].as_object()}, breeders{&rows[1].as_object()};
    RawIndex byFarm = indexRows(farms), byBreeder = indexRows(breeders);
    struct Case
    {
        const char* record;
        const char* region; // "" for none
    };
    const Case cases[] = {
        {R"({"elevageId":" E1 ","eleveurId":"B1"})", "Dosso"},
        {R"({"elevageId":"E9","eleveurId":"B1"})", "Zinder"},
        {R"({"eleveurId":"B1"})", "Zinder"},
        {R"({"elevageId":3})", ""},
        {R"({})", ""},
    };
    for (const auto& c : cases) {
        json::object record = json::parse(c.record).as_object();
        const json::object* holder = locationHolder(record, byFarm, byBreeder);
        EXPECT_EQ(holder ? std::string(decision::textField(*holder, "region")) : "", c.region) << c.record;
    }
}

// ---- Advisor ------------------------------------------------------------------------------------------

std::vector<Conseil> advise(Registered& r)
{
    auto sources = advisorSources(r.registers);
    return buildAdvice(sources[0].rows, sources[1].rows, sources[2].rows, buildLivestockAdvice(r.registers, TODAY));
}
const Conseil* find(const std::vector<Conseil>& list, std::string_view id)
{
    for (const auto& c : list)
        if (c.id == id)
            return &c;
    return nullptr;
}
std::string events(const std::vector<const char*>& issues)
{
    std::string text = "[";
    int n = 0;
    for (const char* issue : issues) {
        text += std::string(n ? "," : "") + R"({"id":"r)" + std::to_string(n) + R"(","issue":")" + issue + R"("})";
        ++n;
    }
    return text + "]";
}

TEST(Advisor, FertilityNeedsFiveClosedEvents)
{
    struct Case
    {
        std::vector<const char*> issues;
        const char* titre; // "" for no advice
        const char* explication;
    };
    const Case cases[] = {
        {{"Avortement", "Avortement", "Vide", "Vide"}, "", ""},
        {{"Mise bas normale", "Mise bas difficile", "Mort-né", "Vide", "Avortement", "En attente"},
         "Fertilité observée : 60 %",
         "3 mise(s) bas sur 5 saillie(s) ou insémination(s) clôturée(s)."},
        {{"Mise bas normale", "Mise bas normale", "Mise bas normale", "Mise bas normale", "Vide"}, "", ""},
        {{"Mise bas normale", "Mise bas normale", "Vide", "Vide", "Vide", "Vide"},
         "Fertilité observée : 33,3 %",
         "2 mise(s) bas sur 6 saillie(s) ou insémination(s) clôturée(s)."},
    };
    for (const auto& c : cases) {
        Registered r;
        r.put(K::reproduction, events(c.issues));
        auto list = advise(r);
        const Conseil* fertility = find(list, "fertilite");
        ASSERT_EQ(fertility != nullptr, *c.titre != '\0') << c.issues.size();
        if (fertility) {
            EXPECT_EQ(fertility->titre, c.titre);
            EXPECT_EQ(fertility->explication, c.explication);
            EXPECT_EQ(fertility->priorite, "Attention");
        }
    }
}

TEST(Advisor, OperationalRulesReadTrimmedLowerCasedTextsAndLooseNumbers)
{
    Registered r;
    r.put(K::qualite, R"([{"resultat":"  Non Conforme "},{"resultat":"a verifier"},{"resultat":"À vérifier"},
                          {"resultat":"Conforme"},{"resultat":5}])");
    r.put(K::logistique, R"([{"statut":"Planifiée"},{"statut":" en cours"},{"statut":"Livrée"}])");
    r.put(K::transformation,
          R"([{"statut":"En cours","quantiteEntree":"1 200,5","quantiteSortie":1000,"unite":"litres"},
                                 {"statut":"Terminée","quantiteEntree":100,"quantiteSortie":"150","unite":"kg"},
                                 {"statut":"Terminée","quantiteEntree":0,"quantiteSortie":5,"unite":"kg"},
                                 {"statut":"Terminée","quantiteEntree":10,"quantiteSortie":5,"unite":"  "}])");
    auto list = advise(r);
    std::vector<std::string> ids;
    for (const auto& c : list)
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"qualite-nc", "qualite-verif", "log-plan", "trans-cours",
                                             "trans-coherence", "log-cours", "trans-rendement"}))
        << "rule order kept within each priority";
    EXPECT_EQ(find(list, "qualite-nc")->titre, "1 contrôle(s) non conforme(s)");
    EXPECT_EQ(find(list, "qualite-verif")->titre, "2 contrôle(s) à vérifier");
    EXPECT_EQ(find(list, "trans-coherence")->titre, "1 lot(s) à contrôler");
    // (1000 / 1200.5 × 100 + 150) / 2 = 116.65…
    EXPECT_EQ(find(list, "trans-rendement")->titre, "Rendement moyen observé : 116,6 %");
    EXPECT_EQ(find(list, "trans-rendement")->explication,
              "Calcul basé sur 2 lot(s) disposant de quantités d'entrée et de sortie exploitables et d'une unité "
              "renseignée.");
}

TEST(Advisor, EmptyRegistersAndAlertsWithoutOperationalRows)
{
    Registered empty;
    auto list = advise(empty);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].titre, "Aucune donnée opérationnelle à analyser");

    Registered alerts;
    alerts.put(K::animaux, R"([{"id":"a1","identifiant":"NE-1","statut":"Présent","espece":"Bovin"}])");
    list = advise(alerts);
    EXPECT_EQ(find(list, "vide"), nullptr);
    ASSERT_NE(find(list, "alerte-sans-troupeau"), nullptr) << list.front().id;

    Registered quiet;
    quiet.put(K::logistique, R"([{"statut":"Livrée"}])");
    list = advise(quiet);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "suivi");
}

TEST(Advisor, GrowthAndGlobalStocking)
{
    Registered r;
    std::string animals = "[", weighings = "[";
    for (int i = 0; i < 3; ++i) {
        std::string id = "a" + std::to_string(i);
        animals += std::string(i ? "," : "") + R"({"id":")" + id +
                   R"(","statut":"Présent","espece":"Bovin","troupeauId":"T"})";
        weighings += std::string(i ? "," : "") + R"({"id":"p)" + id + R"(1","animalId":")" + id +
                     R"(","date":"2025-01-01","poids":100},{"id":"p)" + id + R"(2","animalId":")" + id +
                     R"(","date":"2025-01-11","poids":)" + std::to_string(101 + i) + "}";
    }
    r.put(K::animaux, animals + "]");
    r.put(K::pesees, weighings + "]");
    r.put(K::troupeaux, R"([{"id":"T","nom":"T"}])");
    r.put(K::paturages, R"([{"id":"p","statut":"Actif","capaciteUBT":"1,5"},{"id":"q","statut":"Actif","capaciteUBT":2},
                            {"id":"s","statut":"Repos","capaciteUBT":50}])");
    auto list = advise(r);
    ASSERT_NE(find(list, "gmq"), nullptr);
    EXPECT_EQ(find(list, "gmq")->titre, "GMQ moyen récent : 200 g/j");
    EXPECT_EQ(find(list, "gmq")->explication, "Moyenne calculée sur 3 animal(aux) ayant au moins deux pesées.");
    const Conseil* load = find(list, "charge-globale");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->explication, "2,4 UBT présentes pour 2 UBT de capacité déclarée.")
        << "a capacity typed as text is read as JavaScript reads it (\"1,5\" is no number)";
}

// ---- Business intelligence --------------------------------------------------------------------------

std::size_t counterOf(const Intelligence& bi, std::string_view label)
{
    for (const auto& c : bi.counters)
        if (c.label == label)
            return c.count;
    ADD_FAILURE() << label;
    return 0;
}

TEST(Intelligence, EmptyStoreCountsNothing)
{
    Registered r;
    Intelligence bi = buildIntelligence(r.registers);
    EXPECT_EQ(bi.sources.size(), 18u);
    EXPECT_EQ(bi.total, 0u);
    EXPECT_EQ(bi.withData, 0u);
    EXPECT_FALSE(bi.averageYield.has_value());
    for (const auto& c : bi.counters)
        EXPECT_EQ(c.count, 0u) << c.label;
}

TEST(Intelligence, ExactTextsAndYields)
{
    Registered r;
    r.put(K::qualite, R"([{"resultat":"Non conforme"},{"resultat":"non conforme"},{"resultat":" Non conforme"},
                          {"resultat":"À vérifier"},{"resultat":"a verifier"}])");
    r.put(K::animaux, R"([{"id":"a","statut":"Présent"},{"id":"b","statut":"Vendu"},{"id":"c","statut":"présent"}])");
    r.put(K::reproduction, R"([{"issue":"En attente","diagnostic":"Pleine"},{"issue":"En attente","diagnostic":"Vide"},
                               {"issue":"En attente"},{"issue":"Mise bas normale"}])");
    r.put(K::logistique,
          R"([{"statut":"Livrée"},{"statut":"Planifiée"},{"statut":"En cours"},{"statut":"planifiée"}])");
    r.put(K::transformation, R"([{"statut":"Terminée","quantiteEntree":100,"quantiteSortie":30,"unite":"kg"},
                                 {"statut":"Terminée","quantiteEntree":"1 200,5","quantiteSortie":"1200,5","unite":"l"},
                                 {"statut":"En cours","quantiteEntree":10,"quantiteSortie":20,"unite":"kg"},
                                 {"statut":"En cours","quantiteEntree":0,"quantiteSortie":20,"unite":"kg"}])");
    r.put(K::sante, "not json");
    Intelligence bi = buildIntelligence(r.registers);
    EXPECT_EQ(counterOf(bi, "Contrôles non conformes"), 1u) << "exact comparison, unlike the advisor";
    EXPECT_EQ(counterOf(bi, "Contrôles à vérifier"), 1u);
    EXPECT_EQ(counterOf(bi, "Gestations en cours"), 2u);
    EXPECT_EQ(counterOf(bi, "Livraisons planifiées"), 1u);
    EXPECT_EQ(counterOf(bi, "Livraisons en cours"), 1u);
    EXPECT_EQ(counterOf(bi, "Lots en cours"), 2u);
    EXPECT_EQ(counterOf(bi, "Interventions sanitaires planifiées"), 0u);
    EXPECT_EQ(bi.present, 1u);
    EXPECT_EQ(bi.exits, 2u);
    EXPECT_EQ(bi.delivered, 1u);
    EXPECT_EQ(bi.finished, 2u);
    EXPECT_EQ(bi.yieldLots, 3u) << "input 0 left out";
    ASSERT_TRUE(bi.averageYield.has_value());
    EXPECT_NEAR(*bi.averageYield, (30.0 + 100.0 + 200.0) / 3, 1e-9) << "a yield above 100 % still counts";
    EXPECT_EQ(bi.total, 20u);
    EXPECT_EQ(bi.withData, 5u);
    EXPECT_TRUE(bi.sources[5].source.flagged);
}

// ---- Forecasts -----------------------------------------------------------------------------------------

TEST(Forecasts, GroupsByLowerCasedNameAndExactUnit)
{
    Registered r;
    r.put(K::production, R"([{"produit":"Lait","quantite":10,"unite":"litres"},
                             {"produit":"  lait ","quantite":"2,5","unite":"litres"},
                             {"produit":"Lait","quantite":4,"unite":"kg"},
                             {"produit":"Lait","quantite":7,"unite":"Litres"},
                             {"produit":"Lait","quantite":-1,"unite":"litres"},
                             {"produit":"Lait","quantite":"beaucoup","unite":"litres"},
                             {"produit":"Écorce","quantite":1,"unite":"kg"},
                             {"produit":"  ","quantite":1,"unite":"sacs"},
                             {"produit":"Zébu","quantite":1,"unite":"têtes"}])");
    r.put(K::stocks, R"([{"produit":"Son","quantite":100,"unite":"kg","seuilAlerte":90},
                         {"produit":"Tourteau","quantite":5,"unite":"sacs","seuilAlerte":-3}])");
    r.put(K::transformation, R"([{"produitFini":"Fromage","quantiteEntree":100,"quantiteSortie":30,"unite":"kg"},
                                 {"matiere":"Lait","quantiteEntree":0,"quantiteSortie":5,"unite":"litres"},
                                 {"quantiteEntree":"10","quantiteSortie":"1","unite":"litres"}])");
    r.put(K::animaux, R"([{"id":"a","statut":" Présent","espece":"Ovin"},{"id":"b","statut":"Vendu","espece":"Ovin"},
                          {"id":"c","statut":"Présent","espece":"ovin"},{"id":"d","statut":"Présent"}])");
    Forecast f = buildForecast(r.registers);
    std::vector<std::string> production;
    for (const auto& g : f.production)
        production.push_back(g.name + "|" + g.unit + "|" + formatNumberFr(g.quantity) + "|" + std::to_string(g.rows));
    EXPECT_EQ(production, (std::vector<std::string>{"Écorce|kg|1|1", "Lait|kg|4|1", "Lait|litres|12,5|2",
                                                    "Non renseigné|sacs|1|1", "Zébu|têtes|1|1"}))
        << "Litres with a capital is no unit of the simulations; the first written name is kept";
    ASSERT_EQ(f.stocks.size(), 2u);
    EXPECT_EQ(f.stocks[0].threshold, 90);
    EXPECT_EQ(f.stocks[1].threshold, 0) << "a negative threshold adds nothing";
    ASSERT_EQ(f.processing.size(), 2u) << "input 0 left out";
    EXPECT_EQ(f.processing[0].name, "Fromage");
    EXPECT_EQ(f.processing[1].name, "Produit non renseigné");
    ASSERT_EQ(f.herd.size(), 2u);
    EXPECT_EQ(f.herd[0].name, "Non renseigné");
    EXPECT_EQ(f.herd[1].name, "Ovin");
    EXPECT_EQ(f.herd[1].quantity, 2);
    EXPECT_EQ(f.animalRows, 4u);
}

} // namespace
} // namespace ornaki
