// The decision screens: the shared reading of raw rows and names, the advisor's rules, business
// intelligence, forecasts and the national dashboard, then each screen over unreadable and hostile data.
#include "decision/advisor_rules.hpp"
#include "decision/decision_rules.hpp"
#include "decision/forecasts_rules.hpp"
#include "decision/intelligence_rules.hpp"
#include "decision/national_rules.hpp"
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace ornaki {
namespace {

using namespace decision;

bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}
namespace K = StorageKey;
// A fixed day passed to the rules that depend on dates, so that results do not change with the
// clock.
constexpr std::string_view TODAY = "2025-03-14";

// A store written key by key with raw JSON text; backed up today, so the backup alert stays out of the way.
struct Registered : test::StoreFixture
{
    // EXPECT is used because a fatal assertion returns from its function, which a constructor does
    // not allow. The store belongs to the base class and is therefore built before this body and
    // before the registers that refer to it.
    Registered() { EXPECT_TRUE(store.set(K::sauvegardeDerniere, "2025-03-14T08:00:00.000Z")); }
    Registers registers{store};
    // A failed ASSERT here returns from put alone; the calling test carries on, though it is
    // marked as failed.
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
    // Absent and empty text both mean an empty register. In a valid array, entries that are not
    // objects are dropped without a flag, so the mixed array keeps two rows of five. Text that is
    // not JSON, or JSON that is not an array, gives no rows and raises the flag.
    const Case cases[] = {
        {"absent", nullptr, 0, false},
        {"empty text", "", 0, false},
        {"objects with or without id among other values", R"([1,null,{"a":1},[],{"id":"x"}])", 2, false},
        {"not JSON", "{statut: Terminée", 0, true},
        {"an object", R"({"id":"x"})", 0, true},
        {"a number", "42", 0, true},
    };
    for (const auto& c : cases) {
        // A new store for each case, so the absent one really finds no key.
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
    // Ordinary and narrow spaces between digits are dropped and a single comma is the decimal
    // mark, so "1 200,5" is 1200.5. A second comma or a unit makes the text unreadable. Infinity
    // and 1e400 are refused because a result must be finite, and true is not taken for 1.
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
        // The parser takes a pointer, so the parsed value needs a name that keeps it alive during
        // the call. A null pointer, tried after the loop, stands for a field that is not there.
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
    // Names match after trimming, with case and accents ignored and runs of white space reduced to
    // one. The typographic apostrophe counts as a space, which makes N’Konni equal to n konni. The
    // comparison covers the whole name: neither a longer name nor a plural matches.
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
    // Singular, plural and abbreviated forms lead to one spelling, so that their quantities can be
    // added. A blank unit becomes a label of its own instead of an empty text.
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

    // The two spellings of Tillabéri are one name, and the one met first is kept, trimmed; the
    // empty name is dropped. Sorting ignores case, so agadez precedes Dosso, and Éden falls
    // between Dosso and Zinder.
    EXPECT_EQ(distinctNames({"Zinder", " tillaberi", "Tillabéri", "", "Éden", "agadez", "Dosso"}),
              (std::vector<std::string>{"agadez", "Dosso", "Éden", "tillaberi", "Zinder"}))
        << "first written form kept, accents sorted with their letter";
}

TEST(DecisionRules, TheHolderIsTheFarmElseTheBreeder)
{
    // The lists hold pointers into this array, so it stays a named local for the whole test.
    auto rows = json::parse(R"([{"id":"E1","region":"Dosso"},{"id":"B1","region":"Zinder"}])").as_array();
    std::vector<const json::object*> farms{&rows[0].as_object()}, breeders{&rows[1].as_object()};
    RawIndex byFarm = indexRows(farms), byBreeder = indexRows(breeders);
    struct Case
    {
        const char* record;
        const char* region; // "" for none
    };
    // Ids are trimmed before the search. An unknown farm, E9, falls back to the breeder just as a
    // missing one does, while a farm id that is a number, with no breeder beside it, finds no
    // holder.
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
    // The three sources are handed over in the order of the first three parameters. The livestock
    // advice is computed apart, on the fixed day, and given to buildAdvice, which returns one
    // combined list.
    auto sources = advisorSources(r.registers);
    return buildAdvice(sources[0].rows, sources[1].rows, sources[2].rows, buildLivestockAdvice(r.registers, TODAY));
}
// The result points into the list, so it becomes invalid when that list is reassigned. Null means
// that the rule gave no advice, which several tests expect.
const Conseil* find(const std::vector<Conseil>& list, std::string_view id)
{
    for (const auto& c : list)
        if (c.id == id)
            return &c;
    return nullptr;
}
// Builds a register with one event per outcome: {"Vide"} becomes [{"id":"r0","issue":"Vide"}].
// Outcomes are inserted without escaping and must contain no quote or backslash.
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
    // The first case has a rate of 0 % but four closed events, too few to conclude. In the second
    // the pending event is left out, and a stillbirth counts as a birth: 3 of 5. The third reaches
    // 4 of 5, which calls for no advice.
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
        // An empty expected title means no advice. The assertion is fatal so that a missing one is
        // never dereferenced below.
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
    // Case, outer spaces and accents do not matter to these rules, so both spellings of "to check"
    // count, giving 2. The number 5 is no text and is passed over.
    r.put(K::qualite, R"([{"resultat":"  Non Conforme "},{"resultat":"a verifier"},{"resultat":"À vérifier"},
                          {"resultat":"Conforme"},{"resultat":5}])");
    r.put(K::logistique, R"([{"statut":"Planifiée"},{"statut":" en cours"},{"statut":"Livrée"}])");
    // Two lots have a usable yield: 1000 / 1200.5 is 83.30 % and 150 / 100 is 150 %, whose mean
    // 116.649 is shown as 116,6. The third has no input to divide by, and the fourth a blank unit.
    // The second lot gives out more than it takes in, which is the one inconsistency reported.
    r.put(K::transformation,
          R"([{"statut":"En cours","quantiteEntree":"1 200,5","quantiteSortie":1000,"unite":"litres"},
                                 {"statut":"Terminée","quantiteEntree":100,"quantiteSortie":"150","unite":"kg"},
                                 {"statut":"Terminée","quantiteEntree":0,"quantiteSortie":5,"unite":"kg"},
                                 {"statut":"Terminée","quantiteEntree":10,"quantiteSortie":5,"unite":"  "}])");
    auto list = advise(r);
    std::vector<std::string> ids;
    for (const auto& c : list)
        ids.push_back(c.id);
    // Advice is sorted by priority, and within one priority the rules keep their own order. This
    // is why the two logistics entries are apart in the list.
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
    // The animal belongs to no herd, which produces an alert. That alert alone is enough to
    // suppress the message about having nothing to analyse, although the three operational
    // registers are empty.
    alerts.put(K::animaux, R"([{"id":"a1","identifiant":"NE-1","statut":"Présent","espece":"Bovin"}])");
    list = advise(alerts);
    EXPECT_EQ(find(list, "vide"), nullptr);
    ASSERT_NE(find(list, "alerte-sans-troupeau"), nullptr) << list.front().id;

    // A delivered transport is data but calls for no action, so the list holds a single general
    // entry, different from the one for an empty store.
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
    // Each animal weighs 100 kg, then 101, 102 or 103 kg ten days later. The gains are 100, 200
    // and 300 g a day, with a mean of 200.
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
    // Three cattle at 0.8 make 2.4 units. The resting pasture's 50 is not counted, and "1,5" adds
    // nothing, which leaves a capacity of 2 and an overload. If either were counted, the load
    // would fit and the advice would vanish.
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
    // An unknown label is reported as a failure, so the 0 returned cannot pass for a real count of
    // zero.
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
    // Without any usable lot the mean is absent rather than 0, which would read as a real yield of
    // nothing.
    EXPECT_FALSE(bi.averageYield.has_value());
    for (const auto& c : bi.counters)
        EXPECT_EQ(c.count, 0u) << c.label;
}

TEST(Intelligence, ExactTextsAndYields)
{
    Registered r;
    // Spelling counts here: of the three variants of "Non conforme" one matches, and of the two
    // variants of "À vérifier" one.
    r.put(K::qualite, R"([{"resultat":"Non conforme"},{"resultat":"non conforme"},{"resultat":" Non conforme"},
                          {"resultat":"À vérifier"},{"resultat":"a verifier"}])");
    // A status other than exactly "Présent" makes an exit, so the lower-case "présent" joins the
    // sold animal there.
    r.put(K::animaux, R"([{"id":"a","statut":"Présent"},{"id":"b","statut":"Vendu"},{"id":"c","statut":"présent"}])");
    // A pending event counts as a pregnancy unless its diagnosis is "Vide": the first and third
    // rows count, and the missing diagnosis does not exclude the third.
    r.put(K::reproduction, R"([{"issue":"En attente","diagnostic":"Pleine"},{"issue":"En attente","diagnostic":"Vide"},
                               {"issue":"En attente"},{"issue":"Mise bas normale"}])");
    r.put(K::logistique,
          R"([{"statut":"Livrée"},{"statut":"Planifiée"},{"statut":"En cours"},{"statut":"planifiée"}])");
    // The yields are 30, 100 and 200 %, with a mean of 110. A lot still in progress takes part as
    // well as a finished one, and spaces and decimal commas are accepted in the quantities.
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
    // Five quality checks, three animals, four events, four transports and four lots. The
    // unreadable health register adds no row and is not one of the five sources with data, but its
    // flag is raised below.
    EXPECT_EQ(bi.total, 20u);
    EXPECT_EQ(bi.withData, 5u);
    EXPECT_TRUE(bi.sources[5].source.flagged);
}

// ---- Forecasts -----------------------------------------------------------------------------------------

TEST(Forecasts, GroupsByLowerCasedNameAndExactUnit)
{
    Registered r;
    // Milk in litres is 10 + 2.5 = 12.5 over two rows. The negative and unreadable quantities are
    // left out of the row count as well as the sum. The same product in kilograms forms a separate
    // group, and a blank name gets a label.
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
    // The group takes its name from the finished product and falls back to a label when there is
    // none, as in the third row. That row also shows that quantities typed as text are read.
    r.put(K::transformation, R"([{"produitFini":"Fromage","quantiteEntree":100,"quantiteSortie":30,"unite":"kg"},
                                 {"matiere":"Lait","quantiteEntree":0,"quantiteSortie":5,"unite":"litres"},
                                 {"quantiteEntree":"10","quantiteSortie":"1","unite":"litres"}])");
    // The status is trimmed before the comparison, and "ovin" joins "Ovin", giving two. The sold
    // sheep is left out of the groups, but the count of animal rows still includes it: four.
    r.put(K::animaux, R"([{"id":"a","statut":" Présent","espece":"Ovin"},{"id":"b","statut":"Vendu","espece":"Ovin"},
                          {"id":"c","statut":"Présent","espece":"ovin"},{"id":"d","statut":"Présent"}])");
    Forecast f = buildForecast(r.registers);
    std::vector<std::string> production;
    for (const auto& g : f.production)
        production.push_back(g.name + "|" + g.unit + "|" + formatNumberFr(g.quantity) + "|" + std::to_string(g.rows));
    // Groups are sorted by name, with accents filed under their letter, then by unit, which puts
    // the kilograms of milk before the litres.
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

// ---- National dashboard ----------------------------------------------------------------------------------

struct Territory : Registered
{
    Territory()
    {
        // B2 has no department but shares its commune with farm E2, which has one. The test that
        // chooses a department depends on this link.
        put(K::eleveurs, R"([{"id":"B1","region":"Zinder","departement":"Mirriah","commune":"Droum"},
                             {"id":"B2","region":"Dosso","departement":"","commune":"Gaya"}])");
        // E1 writes its region without accent or capital and with a leading space, yet must land
        // in the Tillabéri row. The usable surfaces are 12.5 and 3.
        put(K::elevages,
            R"([{"id":"E1","region":" tillaberi","departement":"Kollo","commune":"Namaro","superficie":"12,5"},
                             {"id":"E2","region":"Dosso","departement":"Gaya","commune":"Gaya","superficie":-4},
                             {"id":"E3","region":"Dosso","departement":"Dosso","commune":"Garankédey","superficie":3}])");
        // The animals cover the ways of being placed: through a farm, through a breeder alone (a3)
        // and not at all (a5). The sold goat a4 must stay out of the figures for present animals.
        put(K::animaux, R"([{"id":"a1","statut":"Présent","espece":"Bovin","elevageId":"E1"},
                            {"id":"a2","statut":"Présent","espece":"Ovin","elevageId":"E2"},
                            {"id":"a3","statut":"Présent","espece":"caprin","eleveurId":"B1"},
                            {"id":"a4","statut":"Vendu","espece":"Caprin","elevageId":"E2"},
                            {"id":"a5","statut":"Présent","espece":"Ovin"},
                            {"id":"a6","statut":"Présent","espece":"Volaille","elevageId":"E3"}])");
        put(K::troupeaux, R"([{"id":"T1","espece":"Ovin"}])");
        // Mil comes in tonnes under two spellings and in kilograms. The milk names a herd but no
        // animal, so its species has to come from T1, a sheep herd.
        put(K::production, R"([{"produit":"Mil","quantite":2,"unite":"t","elevageId":"E2"},
                               {"produit":"Mil","quantite":"500","unite":"kg","elevageId":"E2"},
                               {"produit":"Mil","quantite":1,"unite":"Tonnes","elevageId":"E1","animalId":"a1"},
                               {"produit":"Lait","quantite":3,"unite":"litres","troupeauId":"T1","elevageId":"E2"}])");
        put(K::stocks, R"([{"produit":"Son","quantite":5,"unite":"sac","seuilAlerte":10},
                           {"produit":"Sel","quantite":50,"unite":"kg","seuilAlerte":10}])");
    }
    // The sources are read again at each run, so a test can change a register or a filter between
    // two calls.
    National run(NationalFilters filters = {}) { return buildNational(nationalSources(registers), filters); }
};

// Returns a reference into the result passed in, which must outlive it. With no row to refer to
// when the region is unknown, it throws, and the test fails on the spot.
const RegionRow& regionRow(const National& n, std::string_view region)
{
    for (const auto& row : n.regions)
        if (row.region == region)
            return row;
    throw std::runtime_error("no region");
}

TEST(National, FiguresWithoutAnyFilter)
{
    Territory t;
    National n = t.run();
    EXPECT_EQ(n.breeders, 2u);
    EXPECT_EQ(n.farms, 3u);
    EXPECT_EQ(n.surface, 15.5) << "a negative surface adds nothing";
    EXPECT_EQ(n.present, 5u) << "the animal with neither farm nor breeder counts without a location filter";
    EXPECT_EQ(n.productionRecords, 4u);
    std::vector<std::string> volumes;
    for (const auto& v : n.volumes)
        volumes.push_back(v.produit + "|" + v.unit + "|" + formatNumberFr(v.quantity));
    // The two spellings of tonnes add up to 2 + 1 = 3, and kilograms stay apart. Rows go by
    // decreasing number whatever the unit, which puts 500 kg first; Mil and Lait at 3 keep the
    // order of the register.
    EXPECT_EQ(volumes, (std::vector<std::string>{"Mil|kg|500", "Mil|tonnes|3", "Lait|litres|3"}))
        << "tonnes and kilograms never summed; equal volumes in the order met";
    EXPECT_EQ(n.stockAlerts.size(), 1u);
    EXPECT_EQ(n.stockAlerts[0].unit, "sacs");
    EXPECT_EQ(regionRow(n, "Tillabéri").farms, 1u) << "tillaberi is Tillabéri";
    EXPECT_EQ(regionRow(n, "Tillabéri").animals, 1u);
    EXPECT_EQ(regionRow(n, "Dosso").animals, 2u);
    EXPECT_EQ(regionRow(n, "Zinder").animals, 1u);
    // The region rows add up to one less than the five animals present, and this difference is the
    // unplaced sheep a5.
    std::size_t placed = 0;
    for (const auto& row : n.regions)
        placed += row.animals;
    EXPECT_EQ(placed, 4u) << "the animal without holder is in no region row";
    EXPECT_EQ(regionRow(n, "Agadez").breeders + regionRow(n, "Agadez").farms + regionRow(n, "Agadez").animals, 0u);
}

TEST(National, ChainsPlacesAndChoices)
{
    Territory t;
    NationalFilters small;
    small.filiere = "petits-ruminants";
    National n = t.run(small);
    EXPECT_EQ(n.present, 3u) << "present sheep and goats, the unplaced one included";
    // The goats are written "caprin" and "Caprin"; the choice list has one entry for both, in the
    // form met first.
    EXPECT_EQ(n.especes, (std::vector<std::string>{"caprin", "Ovin"})) << "written forms found in the register";
    EXPECT_EQ(n.productionRecords, 1u) << "the milk of the sheep herd";

    NationalFilters dosso;
    dosso.region = "Dosso";
    // Choosing a region keeps the animals placed there, a2 and a6. It also narrows the choices
    // below it; the empty department of B2 is not offered as one.
    n = t.run(dosso);
    EXPECT_TRUE(n.locationFiltered);
    EXPECT_EQ(n.present, 2u) << "the animal without holder is left out with a place chosen";
    EXPECT_EQ(n.breeders, 1u);
    EXPECT_EQ(n.farms, 2u);
    EXPECT_EQ(n.departements, (std::vector<std::string>{"Dosso", "Gaya"}));
    EXPECT_EQ(n.communes, (std::vector<std::string>{"Garankédey", "Gaya"}));

    // The filter is compared like a name, so the lower-case "gaya" finds Gaya. Garankédey leaves
    // the commune list because its farm is in the department of Dosso.
    dosso.departement = "gaya";
    n = t.run(dosso);
    EXPECT_EQ(n.communes, (std::vector<std::string>{"Gaya"}))
        << "the breeder without department counts in it through a farm of the same commune";
    EXPECT_EQ(n.farms, 1u);
    EXPECT_EQ(regionRow(n, "Tillabéri").animals, 1u) << "region rows ignore the place filters";
}

// ---- The screens -----------------------------------------------------------------------------------------

struct Screens : test::AppFixture, ::testing::Test
{
    Store& store() { return app->state().store; }
    std::string open(std::string_view module) { return send("GET", "/module?id=" + std::string(module)).body; }
    // Every screen opened, refreshed and its choices moved; the bodies of the four screens as first drawn.
    std::vector<std::string> goThroughAll()
    {
        // The bodies are in the order advisor, business intelligence, forecasts, national. The
        // requests in between are made for their effects and their answers dropped, and they leave
        // choices behind: afterwards the national screen is on processing and Dosso.
        std::vector<std::string> bodies;
        bodies.push_back(open("conseiller-intelligent"));
        send("POST", "/conseiller-intelligent/filtre", {{"priorite", "Urgent"}});
        send("POST", "/conseiller-intelligent/actualiser");
        bodies.push_back(open("decision"));
        send("POST", "/decision/filtre", {{"domaine", "Opérations"}});
        send("POST", "/decision/actualiser");
        bodies.push_back(open("previsions"));
        send("POST", "/previsions/scenario", {{"pessimiste", "50"}, {"optimiste", "100"}});
        send("POST", "/previsions/onglet?onglet=transformation");
        send("POST", "/previsions/actualiser");
        bodies.push_back(open("national"));
        send("POST", "/national/filiere?id=transformation");
        send("POST", "/national/filtre", {{"region", "Dosso"}, {"departement", ""}, {"commune", ""}, {"espece", ""}});
        send("POST", "/national/actualiser");
        return bodies;
    }
};

TEST_F(Screens, AnUnreadableProcessingRegisterIsFlaggedAndNeverRewritten)
{
    // Two different ways of being unreadable: text that is not JSON, and valid JSON holding one
    // object where an array is expected.
    for (const char* stored : {"{\"statut\": \"Terminée\", pas du JSON", R"({"id":"x","statut":"Terminée"})"}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(store().set(K::transformation, stored));
        ASSERT_TRUE(store().set(K::qualite, R"([{"resultat":"Conforme"}])"));
        // The store was written directly, past the registers, and the second turn reuses the same
        // application. The registers are told to forget before the screens read, so that each turn
        // works on its own text.
        app->state().registers.forget();
        std::vector<std::string> bodies = goThroughAll();
        EXPECT_TRUE(has(bodies[0], "Format de stockage non reconnu : Transformation. Ces données sont exclues des "
                                   "conseils. Aucun enregistrement n&#39;a été modifié."))
            << bodies[0];
        EXPECT_TRUE(has(bodies[0], "Transformation : 0 · format à vérifier"));
        EXPECT_TRUE(has(bodies[0], "Qualité : 1 enregistrement(s)"));
        EXPECT_TRUE(has(bodies[1], "Attention : Transformation — format de stockage non reconnu. Ces sources sont "
                                   "exclues des calculs."));
        EXPECT_TRUE(has(bodies[1], "Format à vérifier"));
        EXPECT_TRUE(has(bodies[2], "Données illisibles pour : transformation. Ces sources sont ignorées."));
        open("national");
        EXPECT_TRUE(
            has(send("POST", "/national/filiere?id=transformation").body, "0 lot(s) de transformation présents"))
            << "the unreadable register counts as no lot";
        // The stored text is compared character for character after every action of the four
        // screens, so even a harmless-looking rewrite, such as an empty array, would fail.
        EXPECT_EQ(store().get(K::transformation), std::optional<std::string>(stored));
    }
}

TEST_F(Screens, EmptyStore)
{
    std::vector<std::string> bodies = goThroughAll();
    // The start texts of the modules are checked below; this loop guards against a module that is
    // not connected and falls back to the common placeholder.
    for (const auto& body : bodies)
        EXPECT_FALSE(has(body, "Module en préparation")) << "each module draws its own screen";
    EXPECT_TRUE(has(bodies[0], "Aucune donnée opérationnelle à analyser"));
    EXPECT_TRUE(has(bodies[1], "0 / 18"));
    EXPECT_TRUE(has(bodies[1], "Aucune donnée"));
    EXPECT_FALSE(has(bodies[1], "Données disponibles"));
    EXPECT_TRUE(has(bodies[2], "Aucune donnée exploitable pour cette simulation."));
    EXPECT_TRUE(has(bodies[3], "Non renseigné"));
    EXPECT_FALSE(has(bodies[3], ">Données locales<"));
}

TEST_F(Screens, ForecastPanelFollowsTheSlidersAndTabs)
{
    // With the default fall of 20 % the pessimistic stock is 80, under the threshold of 90, and
    // carries the mark; the central 100 and the optimistic 120 stay above it.
    ASSERT_TRUE(store().set(K::stocks, R"([{"id":"s","produit":"Son","quantite":100,"unite":"kg","seuilAlerte":90}])"));
    ASSERT_TRUE(store().set(K::transformation,
                            R"([{"produitFini":"Fromage","quantiteEntree":100,"quantiteSortie":30,"unite":"kg"}])"));
    app->state().registers.forget();
    open("previsions");
    std::string stocks = send("POST", "/previsions/onglet?onglet=stocks").body;
    EXPECT_TRUE(has(stocks, "Seuil : 90 kg"));
    EXPECT_TRUE(has(stocks, R"(title="Stock au seuil d&#39;alerte ou en dessous">80 ⚠️</strong>)")) << stocks;
    EXPECT_TRUE(has(stocks, "<td>100</td><td>120</td>")) << "central and optimistic unmarked";
    // The scenarios apply to the output, 30 kg becoming 24 and 36, while the observed yield of 30
    // % is shown unchanged.
    std::string lots = send("POST", "/previsions/onglet?onglet=transformation").body;
    EXPECT_TRUE(has(lots, "<td>30 %</td><td>24</td><td>30</td><td>36</td>")) << lots;
    EXPECT_TRUE(has(lots, "Entrée : 100 kg"));
    // The fall of 50 % gives 15, and a rise of 0 leaves the optimistic figure at the central 30.
    // The processing tab chosen before stays open, since the answer contains its table.
    std::string moved = send("POST", "/previsions/scenario", {{"pessimiste", "50"}, {"optimiste", "0"}}).body;
    EXPECT_TRUE(has(moved, "🔻 Pessimiste : baisse de 50 %"));
    EXPECT_TRUE(has(moved, "<td>30 %</td><td>15</td><td>30</td><td>30</td>"));
    EXPECT_FALSE(has(moved, "f-pessimiste")) << "the slider itself is not redrawn";
    // The two values fail for different reasons: 85 is beyond the range and 7 is between two
    // steps. Each goes back to 20 and not to the nearest allowed value.
    std::string odd = send("POST", "/previsions/scenario", {{"pessimiste", "85"}, {"optimiste", "7"}}).body;
    EXPECT_TRUE(has(odd, "baisse de 20 %")) << "outside the range or the steps: the default";
    EXPECT_TRUE(has(odd, "hausse de 20 %"));
}

TEST_F(Screens, NationalChoicesClearWhatDependsOnThem)
{
    ASSERT_TRUE(store().set(K::elevages, R"([{"id":"E1","region":"Dosso","departement":"Gaya","commune":"Bengou"}])"));
    app->state().registers.forget();
    open("national");
    // The choices are made one level at a time, as on the screen, because a changed level clears
    // those under it. Sending all three at once from an empty form would lose the department and
    // commune.
    send("POST", "/national/filtre", {{"region", "Dosso"}, {"departement", ""}, {"commune", ""}, {"espece", ""}});
    send("POST", "/national/filtre", {{"region", "Dosso"}, {"departement", "Gaya"}, {"commune", ""}, {"espece", ""}});
    send("POST", "/national/filtre",
         {{"region", "Dosso"}, {"departement", "Gaya"}, {"commune", "Bengou"}, {"espece", ""}});
    // This is a reference to the form held by the application, so the checks after later requests
    // read its new content without fetching it again.
    const json::object& form = app->state().form("national");
    EXPECT_EQ(textOf(form, "commune"), "Bengou");
    send("POST", "/national/filtre",
         {{"region", "Dosso"},
          {
              "departement",
              "",
          },
          {"commune", "Bengou"},
          {"espece", ""}});
    EXPECT_EQ(textOf(form, "commune"), "") << "a new department clears the commune";
    // The old department and commune are sent together with the new region, as a browser would do.
    // Both must be cleared, since they belong to the region just left.
    std::string body = send("POST", "/national/filtre",
                            {{"region", "Zinder"}, {"departement", "Gaya"}, {"commune", "Bengou"}, {"espece", ""}})
                           .body;
    EXPECT_EQ(textOf(form, "departement"), "");
    EXPECT_EQ(textOf(form, "commune"), "");
    EXPECT_TRUE(has(body, "Non ventilables par territoire"));
    EXPECT_TRUE(has(body, "Les stocks du registre ne possèdent pas de rattachement territorial fiable."));
}

TEST_F(Screens, HostileNamesReachNoScreenUnescaped)
{
    const std::string hostile = "<img src=x onerror=alert(1)>";
    // Writes one JSON member with the hostile text as its value. That text holds no quote or
    // backslash, so it needs no escaping to be valid JSON.
    auto field = [&](std::string_view name) { return "\"" + std::string(name) + "\":\"" + hostile + "\""; };
    ASSERT_TRUE(store().set(K::elevages, "[{\"id\":\"E1\"," + field("region") + "," + field("departement") + "," +
                                             field("commune") + "}]"));
    // The animal is tied to the farm with the hostile region, so its species and its place are
    // both carried towards the national screen.
    ASSERT_TRUE(store().set(K::animaux,
                            "[{\"id\":\"a\",\"statut\":\"Présent\",\"elevageId\":\"E1\"," + field("espece") + "}]"));
    ASSERT_TRUE(
        store().set(K::production, "[{\"id\":\"p\",\"quantite\":1,\"unite\":\"kg\"," + field("produit") + "}]"));
    // The quantity is below the threshold on purpose: it raises a stock alert, which is how the
    // product name gets to the advisor.
    ASSERT_TRUE(store().set(K::stocks, "[{\"id\":\"s\",\"quantite\":1,\"seuilAlerte\":5,\"unite\":\"kg\"," +
                                           field("produit") + "}]"));
    ASSERT_TRUE(store().set(K::transformation, "[{\"quantiteEntree\":2,\"quantiteSortie\":1,\"unite\":\"kg\"," +
                                                   field("produitFini") + "}]"));
    app->state().registers.forget();
    std::vector<std::string> bodies = goThroughAll();
    // The walk leaves the forecasts on the processing tab and the national screen on one chain.
    // These requests add the stock and herd tabs and the view of all chains, where the other
    // hostile names can appear.
    bodies.push_back(send("POST", "/previsions/onglet?onglet=stocks").body);
    bodies.push_back(send("POST", "/previsions/onglet?onglet=cheptel").body);
    bodies.push_back(send("POST", "/national/filiere?id=toutes").body);
    for (const auto& body : bodies) {
        EXPECT_FALSE(has(body, "<img src=x")) << body;
    }
    // The escaped form must be present too; otherwise a screen that leaves the names out would
    // pass the loop above without having escaped anything.
    EXPECT_TRUE(has(bodies[0], "&lt;img src=x")) << "the stock alert's product on the advisor";
    EXPECT_TRUE(has(bodies[2], "&lt;img src=x"));
    EXPECT_TRUE(has(bodies.back(), "&lt;img src=x"));
}

} // namespace
} // namespace ornaki
