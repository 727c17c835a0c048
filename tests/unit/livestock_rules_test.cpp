// Tests of the shared livestock rules: withdrawal periods, growth from weighings, pasture availability
// and stocking load.
#include "livestock_rules.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// Runs the livestock rules on small JSON records built in memory, without a store or a running
// application. Builder functions turn a few arguments into an intervention, a weighing or a
// rotation. In the table tests, one loop hands each case's records to the rule and adds the case
// name to a failed check. Where a rule depends on the current day, the test passes that day in as
// text, so results do not change with the date of the run.
json::object intervention(const char* statut, const char* cible, const char* target, const char* date,
                          json::value delai)
{
    // The id comes from the date alone, so two interventions of the same day share it. No expected
    // result here depends on it.
    json::object record{{"id", std::string("i-") + date},
                        {"statut", statut},
                        {"cible", cible},
                        {"date", date},
                        {"delaiAttenteJours", delai}};
    // The comparison goes through string_view because == on two const char* compares addresses,
    // not text. Only one of the two keys is set, so a treatment aimed at a herd carries no
    // animalId at all.
    record[std::string_view(cible) == "Animal" ? "animalId" : "troupeauId"] = target;
    return record;
}

TEST(LivestockRulesWithdrawal, EndDateReachesTheAnimal)
{
    // The three animals share the id a1 and differ only in their herd, so a different result for
    // the same herd treatment can only come from the herd link.
    const json::object inHerd{{"id", "a1"}, {"troupeauId", "t1"}};
    const json::object otherHerd{{"id", "a1"}, {"troupeauId", "t2"}};
    const json::object noHerd{{"id", "a1"}, {"troupeauId", ""}};
    struct Case
    {
        const char* name;
        const json::object* animal;
        json::array interventions;
        const char* reference;
        // Last day of the withdrawal: the treatment date plus the delay, so 2024-03-01 plus 7
        // gives 2024-03-08. Empty text means that no withdrawal runs on the reference day. The
        // last day itself still counts as running.
        const char* expected;
    };
    // In "latest end wins" the animal's treatment ends on 2024-03-21 (the 1st plus 20) and the
    // herd's on 2024-03-07 (the 2nd plus 5), so the end decides, not the start. In the case after
    // it, the first treatment ended on 2024-01-06, before the reference day, which leaves
    // 2024-03-07.
    const Case cases[] = {
        {"seven days from the 1st ends on the 8th",
         &inHerd,
         {intervention("Réalisé", "Animal", "a1", "2024-03-01", 7)},
         "2024-03-01",
         "2024-03-08"},
        {"still running on its last day",
         &inHerd,
         {intervention("Réalisé", "Animal", "a1", "2024-03-01", 7)},
         "2024-03-08",
         "2024-03-08"},
        {"free the day after", &inHerd, {intervention("Réalisé", "Animal", "a1", "2024-03-01", 7)}, "2024-03-09", ""},
        {"another animal's treatment",
         &inHerd,
         {intervention("Réalisé", "Animal", "a2", "2024-03-01", 7)},
         "2024-03-02",
         ""},
        {"planned treatment blocks nothing",
         &inHerd,
         {intervention("Planifié", "Animal", "a1", "2024-03-01", 7)},
         "2024-03-02",
         ""},
        {"no withdrawal period", &inHerd, {intervention("Réalisé", "Animal", "a1", "2024-03-01", 0)}, "2024-03-01", ""},
        {"period stored as text",
         &inHerd,
         {intervention("Réalisé", "Animal", "a1", "2024-03-01", " 7 ")},
         "2024-03-02",
         "2024-03-08"},
        {"period that is not a number",
         &inHerd,
         {intervention("Réalisé", "Animal", "a1", "2024-03-01", "sept")},
         "2024-03-02",
         ""},
        {"invalid treatment date",
         &inHerd,
         {intervention("Réalisé", "Animal", "a1", "01/03/2024", 7)},
         "2024-03-02",
         ""},
        {"herd treatment reaches an animal now in the herd",
         &inHerd,
         {intervention("Réalisé", "Troupeau", "t1", "2024-03-01", 10)},
         "2024-03-05",
         "2024-03-11"},
        {"herd treatment no longer reaches an animal moved out",
         &otherHerd,
         {intervention("Réalisé", "Troupeau", "t1", "2024-03-01", 10)},
         "2024-03-05",
         ""},
        {"empty herd on both sides is no link",
         &noHerd,
         {intervention("Réalisé", "Troupeau", "", "2024-03-01", 10)},
         "2024-03-05",
         ""},
        {"latest end wins",
         &inHerd,
         {intervention("Réalisé", "Animal", "a1", "2024-03-01", 20),
          intervention("Réalisé", "Troupeau", "t1", "2024-03-02", 5)},
         "2024-03-03",
         "2024-03-21"},
        {"ends already over are ignored",
         &inHerd,
         {intervention("Réalisé", "Animal", "a1", "2024-01-01", 5),
          intervention("Réalisé", "Troupeau", "t1", "2024-03-02", 5)},
         "2024-03-03",
         "2024-03-07"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withdrawalEndDate(*c.animal, c.interventions, c.reference), c.expected) << c.name;
    }
}

// The weight is a json::value so that a case can also pass text or null, which the rule has to
// sort out itself.
json::object weighing(const char* date, json::value poids)
{
    return json::object{{"id", std::string("p-") + date}, {"date", date}, {"poids", poids}};
}

// Adapts a list of records to growthSummary, which takes pointers. The pointers refer to the
// caller's vector and are valid only while it lives.
GrowthSummary summaryOf(const std::vector<json::object>& records)
{
    std::vector<const json::object*> pointers;
    // The loop variable must stay a reference: with a copy, the stored pointers would refer to a
    // variable that is gone after each turn.
    for (const json::object& record : records) {
        pointers.push_back(&record);
    }
    return growthSummary(pointers);
}

TEST(LivestockRulesGrowth, GainsFromValidWeighings)
{
    struct Case
    {
        const char* name;
        std::vector<json::object> weighings;
        double lastPoids; // 0 expects no last weighing
        // Gain between the last two valid weighings, in whole grams per day for weights in
        // kilograms. It is nullopt with fewer than two valid weighings or when both fall on one
        // day. The global gain compares the first and the last instead.
        std::optional<long> recent;
        std::optional<long> global;
    };
    // From 250 to 262 over 30 days is 12 kg, or 400 g a day. The unsorted case reads 200, 230, 262
    // once sorted: 32 kg over 30 days gives 1067, and 62 kg over 60 days gives 1033. The rounding
    // cases spread 1 kg over 400 days, exactly 2.5 g a day: the gain becomes 3 and the loss -2, so
    // halves go upward in both.
    const Case cases[] = {
        {"no weighing", {}, 0, std::nullopt, std::nullopt},
        {"one weighing has no gain", {weighing("2024-03-01", 250)}, 250, std::nullopt, std::nullopt},
        {"400 g/j over thirty days", {weighing("2024-03-01", 250), weighing("2024-03-31", 262)}, 262, 400, 400},
        {"sorted by date whatever the order",
         {weighing("2024-04-30", 262), weighing("2024-03-01", 200), weighing("2024-03-31", 230)},
         262,
         1067,
         1033},
        {"a loss is negative", {weighing("2024-03-01", 262), weighing("2024-03-31", 250)}, 250, -400, -400},
        {"same day gives no gain",
         {weighing("2024-03-01", 250), weighing("2024-03-01", 251)},
         251,
         std::nullopt,
         std::nullopt},
        {"zero, negative, text and missing weights ignored",
         {weighing("2024-03-01", 250), weighing("2024-03-10", 0), weighing("2024-03-20", -5),
          weighing("2024-03-25", "lourd"), weighing("2024-03-28", nullptr), weighing("2024-03-31", "262")},
         262,
         400,
         400},
        {"half a gram rounds up", {weighing("2024-01-01", 100), weighing("2025-02-04", 101)}, 101, 3, 3},
        {"minus half a gram rounds toward zero",
         {weighing("2024-01-01", 101), weighing("2025-02-04", 100)},
         100,
         -2,
         -2},
    };
    for (const Case& c : cases) {
        GrowthSummary summary = summaryOf(c.weighings);
        // Zero can stand for "no last weighing" because the rule ignores zero weights and so
        // cannot return one.
        if (c.lastPoids == 0) {
            EXPECT_FALSE(summary.dernier.has_value()) << c.name;
        } else {
            // An assertion rather than an expectation, since the next line dereferences the
            // optional. A failure here ends the test and skips the remaining cases.
            ASSERT_TRUE(summary.dernier.has_value()) << c.name;
            EXPECT_EQ(jsNumberField(*summary.dernier, "poids"), c.lastPoids) << c.name;
        }
        EXPECT_EQ(summary.gmqRecent, c.recent) << c.name;
        EXPECT_EQ(summary.gmqGlobal, c.global) << c.name;
    }
}

TEST(LivestockRulesGrowth, EqualDatesKeepTheirOrder)
{
    // The temporary vector is destroyed at the end of this statement, while dernier is read
    // afterwards, so the summary must not refer back to the records passed in.
    GrowthSummary summary =
        summaryOf({weighing("2024-03-31", 262), weighing("2024-03-01", 250), weighing("2024-03-31", 263)});
    ASSERT_TRUE(summary.dernier.has_value());
    EXPECT_EQ(jsNumberField(*summary.dernier, "poids"), 263);
    EXPECT_EQ(summary.gmqRecent, std::nullopt) << "the last two share a day";
    // Sorted, the weights are 250, 262, 263. The global gain is 13 kg over 30 days, 433 g a day;
    // swapping the two equal dates would give 262 and 400 instead.
    EXPECT_EQ(summary.gmqGlobal, 433);
}

// An empty exit date stands for an occupation that is still open.
json::object rotation(const char* pasture, const char* entry, const char* exit)
{
    return json::object{
        {"id", std::string("r-") + entry}, {"paturageId", pasture}, {"dateEntree", entry}, {"dateSortie", exit}};
}

TEST(LivestockRulesPasture, Availability)
{
    const json::object pasture{{"id", "p1"}, {"statut", "Actif"}, {"reposMinJours", 30}};
    const json::object inactive{{"id", "p1"}, {"statut", "Inactif"}, {"reposMinJours", 30}};
    const json::object restAsText{{"id", "p1"}, {"statut", "Actif"}, {"reposMinJours", "30"}};
    const json::object restUnreadable{{"id", "p1"}, {"statut", "Actif"}, {"reposMinJours", "un mois"}};
    // With a minimum rest of 30 days, an exit on 2024-03-01 makes the pasture ready on 2024-03-31.
    const json::array leftOnMarch1 = {rotation("p1", "2024-02-01", "2024-03-01")};
    struct Case
    {
        const char* name;
        const json::object* pasture;
        json::array rotations;
        const char* day;
        PastureAvailability expected;
    };
    // In "latest exit counts" the day is 10 days after the exit of 2024-03-01 but 70 days after
    // that of 2024-01-01, so taking the last list entry would wrongly give a free pasture. The
    // case with an empty day still expects the ready date, which needs only the exit and the
    // minimum rest.
    const Case cases[] = {
        {"resting up to the day before it is ready",
         &pasture,
         leftOnMarch1,
         "2024-03-30",
         {"En repos", false, "prêt le 31/03/2024"}},
        {"free on the day the rest is complete",
         &pasture,
         leftOnMarch1,
         "2024-03-31",
         {"Disponible", true, "30 j de repos"}},
        {"minimum rest stored as text",
         &restAsText,
         leftOnMarch1,
         "2024-03-02",
         {"En repos", false, "prêt le 31/03/2024"}},
        {"unreadable minimum rest is none",
         &restUnreadable,
         leftOnMarch1,
         "2024-03-02",
         {"Disponible", true, "1 j de repos"}},
        {"open occupation whatever the rest",
         &pasture,
         {rotation("p1", "2024-01-01", "2024-01-10"), rotation("p1", "2024-02-05", "")},
         "2024-06-01",
         {"Occupé", false, "depuis le 05/02/2024"}},
        {"inactive whatever its occupations",
         &inactive,
         {rotation("p1", "2024-02-05", "")},
         "2024-06-01",
         {"Inactif", false, "Hors rotation"}},
        {"occupations of other pastures do not count",
         &pasture,
         {rotation("p2", "2024-02-05", "")},
         "2024-06-01",
         {"Disponible", true, "Jamais occupé"}},
        {"latest exit counts, not list order",
         &pasture,
         {rotation("p1", "2024-02-20", "2024-03-01"), rotation("p1", "2023-12-01", "2024-01-01")},
         "2024-03-11",
         {"En repos", false, "prêt le 31/03/2024"}},
        {"day that is no date gives no rest", &pasture, leftOnMarch1, "", {"En repos", false, "prêt le 31/03/2024"}},
    };
    for (const Case& c : cases) {
        PastureAvailability actual = pastureAvailability(*c.pasture, c.rotations, c.day);
        // Comparing field by field shows which part of the answer differs.
        EXPECT_EQ(actual.libelle, c.expected.libelle) << c.name;
        EXPECT_EQ(actual.actif, c.expected.actif) << c.name;
        EXPECT_EQ(actual.detail, c.expected.detail) << c.name;
    }
}

TEST(LivestockRulesStocking, SumsPresentAnimalsOfTheHerds)
{
    auto animal = [](const char* espece, const char* statut, const char* herd) {
        return json::object{{"espece", espece}, {"statut", statut}, {"troupeauId", herd}};
    };
    const json::array animals = {
        animal("Bovin", "Présent", "t1"), animal("Bovin", "Présent", "t1"),  animal("Ovin", "Présent", "t2"),
        animal("Bovin", "Vendu", "t1"),   animal("chèvre", "Présent", "t1"), animal("Camelin", "Présent", "t3"),
    };
    // No herd selected means no load, even though animals are present.
    EXPECT_EQ(stockingLoad({}, animals), 0);
    // Two cattle, one sheep and the unknown species add up to 1.85. The tolerance absorbs the
    // rounding of sums of decimal fractions in floating point.
    EXPECT_NEAR(stockingLoad({"t1", "t2"}, animals), 0.8 + 0.8 + 0.15 + 0.1, 1e-12)
        << "the unknown species counts 0.1, the sold animal nothing";
    EXPECT_NEAR(stockingLoad({"t3"}, animals), 1, 1e-12);
}

} // namespace
} // namespace ornaki
