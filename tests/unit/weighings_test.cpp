// Tests of the weighing register: Crevat's weight, herd-entry weights and the checks as tables; the screen's
// rows, cards and weight-loss line; the single form and the herd entry through the application, the herd
// entry refused whole at every failing write; the curve and deletion; the growth kept up to date by saves
// matching one rebuilt from scratch; hostile texts escaped.
#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "health/weighings.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ornaki {
namespace {

// Exact byte search, sensitive to case and accents: an expected text must carry the page's own
// UTF-8 characters, including the curly apostrophe in "l’alimentation" and the unspaced or spaced
// form of scores such as "3/5" and "3 / 5".
bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// ---- Rules ------------------------------------------------------------------------------------------------

TEST(WeighingRules, CrevatWeight)
{
    // The expected weights follow 80 times the cube of the girth in metres: 180 cm gives 1.8³ =
    // 5.832, times 80 = 466.56, rounded to 467. Since the result is a whole number, the exact
    // comparison of doubles below holds.
    struct Case
    {
        const char* name;
        double perimetre, kg;
    } cases[] = {{"180 cm gives 466.56 rounded to 467", 180, 467},
                 {"one metre gives 80", 100, 80},
                 {"150 cm gives 270", 150, 270},
                 {"no perimeter gives 0", 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(crevatWeight(c.perimetre), c.kg) << c.name;
}

TEST(WeighingRules, HerdEntryWeightReadsTheFirstCommaAsAPoint)
{
    // One comma is turned into a point, so "1,2,3" becomes "1.2,3", which is no longer a number.
    // Spaces are dropped at the ends but not inside, which is why "1 200" is refused instead of
    // being read as 1200.
    struct Case
    {
        const char* name;
        const char* typed;
        double kg; // NaN: not a number
    } cases[] = {{"decimal comma", "245,5", 245.5}, {"decimal point", "245.5", 245.5}, {"spaces around", " 245 ", 245},
                 {"whole", "2000", 2000},           {"two commas", "1,2,3", NAN},      {"text", "lourd", NAN},
                 {"thousands space", "1 200", NAN}, {"comma alone", ",5", 0.5}};
    for (const auto& c : cases) {
        double kg = herdEntryWeight(c.typed);
        // NaN compares unequal to everything, itself included, so the rows expecting "not a
        // number" need their own test; EXPECT_EQ would fail on them even with the right result.
        if (std::isnan(c.kg))
            EXPECT_TRUE(std::isnan(kg)) << c.name;
        else
            EXPECT_EQ(kg, c.kg) << c.name;
    }
}

TEST(WeighingRules, ChecksInOrder)
{
    // The two animals also cover the label put before a refusal: the identifier and the name when
    // there are any ("NE-1 · Bella"), the code when the identifier is empty ("ANI-0002").
    const json::object born{{"id", "a1"}, {"identifiant", "NE-1"}, {"nom", "Bella"}, {"dateNaissance", "2024-06-01"}};
    const json::object unborn{{"id", "a2"}, {"code", "ANI-0002"}, {"identifiant", ""}, {"dateNaissance", ""}};
    // The first failing check gives the message. The "no animal" row also has a zero weight and a
    // weighing that day, yet the answer is about the animal. An empty date gets the same text as a
    // future one, and an empty birth date sets no lower bound, so even 2000-01-01 passes.
    struct Case
    {
        const char* name;
        const json::object* animal;
        const char* date;
        double poids;
        bool weighed;
        const char* refusal;
    } cases[] = {
        {"no animal", nullptr, "2025-01-01", 0, true, "Choisissez un animal."},
        {"no date", &born, "", 250, false, "La date de pesée ne peut pas être dans le futur."},
        {"tomorrow", &born, "2025-03-15", 250, false, "La date de pesée ne peut pas être dans le futur."},
        {"today", &born, "2025-03-14", 250, false, ""},
        {"before birth", &born, "2024-05-31", 250, false, "NE-1 · Bella : pesée antérieure à la naissance."},
        {"on the birth day", &born, "2024-06-01", 30, false, ""},
        {"no birth date", &unborn, "2000-01-01", 30, false, ""},
        {"zero", &born, "2025-01-01", 0, false, "NE-1 · Bella : poids invalide (0 à 2 000 kg)."},
        {"negative", &born, "2025-01-01", -3, false, "NE-1 · Bella : poids invalide (0 à 2 000 kg)."},
        {"not a number", &born, "2025-01-01", NAN, false, "NE-1 · Bella : poids invalide (0 à 2 000 kg)."},
        {"rounds to nothing", &unborn, "2025-01-01", 0.04, false, "ANI-0002 : poids invalide (0 à 2 000 kg)."},
        {"2000 kg", &born, "2025-01-01", 2000, false, ""},
        {"2000.1 kg", &born, "2025-01-01", 2000.1, false, "NE-1 · Bella : poids invalide (0 à 2 000 kg)."},
        {"same day", &born, "2025-01-01", 250, true, "NE-1 · Bella : une pesée existe déjà à cette date."},
    };
    // The last argument stands for today, so the limits are fixed: 2025-03-14 is accepted and
    // 2025-03-15 refused. The weight is judged after rounding to one decimal: 0.04 becomes 0 and
    // is refused, while 2000.1 stays above the limit of 2000. An empty answer means the weighing
    // is accepted.
    for (const auto& c : cases)
        EXPECT_EQ(weighingRefusal(c.animal, c.date, c.poids, c.weighed, "2025-03-14"), c.refusal) << c.name;

    const std::string score = "La note d’état corporel va de 1 (très maigre) à 5 (très gras).";
    // NAN is a float constant. Without the cast the braced list would mix float and double, and
    // its element type could not be deduced.
    for (double note : {0.5, 5.5, static_cast<double>(NAN)})
        EXPECT_EQ(conditionScoreRefusal(note), score) << note;
    for (double note : {1.0, 3.5, 5.0})
        EXPECT_EQ(conditionScoreRefusal(note), "") << note;
}

TEST(WeighingRules, ObservationsOfASingleWeighing)
{
    // The girth is written first, with a decimal point, and the trimmed note follows after " · ".
    // A girth of 0 means none was taken and leaves no trace, so a blank note with no girth gives
    // an empty text.
    EXPECT_EQ(singleObservations(180, "  calme  "), "Périmètre thoracique : 180 cm · calme");
    EXPECT_EQ(singleObservations(92.5, ""), "Périmètre thoracique : 92.5 cm");
    EXPECT_EQ(singleObservations(0, "boiterie"), "boiterie");
    EXPECT_EQ(singleObservations(0, "   "), "");
    // Weights are kept to one decimal: 245.46 is stored as 245.5.
    EXPECT_EQ(storedWeight(245.46), 245.5);
}

// ---- Through the application --------------------------------------------------------------------------------

json::object animal(const char* id, const char* espece = "Bovin", const char* statut = "Présent",
                    const char* herdId = "t1", const char* nom = "")
{
    // Code and identifier are both built from the id, so "a1" gives ANI-a1 and NE-a1, the labels
    // looked for in the pages. The birth date comes before all the weighing dates used with these
    // animals, so the check against birth never gets in the way of another case.
    return json::object{{"id", id},
                        {"code", std::string("ANI-") + id},
                        {"identifiant", std::string("NE-") + id},
                        {"nom", nom},
                        {"espece", espece},
                        {"race", espece == std::string("Bovin") ? "Azawak" : ""},
                        {"sexe", "Femelle"},
                        {"dateNaissance", "2022-01-10"},
                        {"troupeauId", herdId},
                        {"statut", statut}};
}

json::object weighing(const char* id, const char* animalId, const char* date, double poids, double note = 3)
{
    // The code's number comes from the id, which matters when a later save works out the next
    // code: "0041" gives PES-0041, followed by PES-0042, and a plain "1" gives PES-1, followed by
    // PES-0002.
    return json::object{{"id", id},
                        {"code", std::string("PES-") + id},
                        {"animalId", animalId},
                        {"date", date},
                        {"poids", poids},
                        {"methode", "Balance"},
                        {"noteEtat", note},
                        {"observations", ""},
                        {"createdAt", "2025-01-01T08:00:00.000Z"}};
}

const json::array HERDS{json::object{{"id", "t1"}, {"code", "TRP-0001"}, {"nom", "Laitières"}, {"statut", "Actif"}},
                        json::object{{"id", "t2"}, {"code", "TRP-0002"}, {"nom", "Chèvres"}, {"statut", "Actif"}}};

// Application seeded with given animals and weighings and opened on the weighings module. The
// tests built on it count on today being 2025-03-14: the limits of the future, the 90 days before
// a new weighing is due and the default date of the herd entry all follow from that day.
struct WeighingsApp : test::AppFixture
{
    explicit WeighingsApp(json::array animals, json::array weighings = {})
    {
        // The collections are written before the first request, so that start-up and the module
        // page already find the herds, animals and weighings in the store.
        saveCollection(store(), StorageKey::troupeaux, HERDS);
        saveCollection(store(), StorageKey::animaux, animals);
        saveCollection(store(), StorageKey::pesees, weighings);
        app->handle(get("/demarrage"));
        app->handle(get("/module?id=pesees"));
    }
    Store& store() { return app->state().store; }
    // Reads the register again from the store and returns it by value, so a test sees what was
    // really written. A reference into the result needs a named array to outlive the statement.
    json::array stored() { return *loadCollection(store(), StorageKey::pesees); }
    // Resets the filter before drawing, so a search made earlier in a test cannot hide rows, and
    // two calls can be compared as whole pages.
    std::string screen() { return send("POST", "/pesees/filtre?reinitialiser=1").body; }
    std::string search(const char* text) { return send("POST", "/pesees/filtre", {{"recherche", text}}).body; }
    Response weigh(const char* animalId, const char* date, const char* poids, FormFields more = {})
    {
        // A complete, acceptable form apart from what the caller passes: a scale weighing with
        // score 3 and no girth. A test names just the fields it is about.
        FormFields fields{{"id", ""},         {"animalId", animalId}, {"date", date},
                          {"poids", poids},   {"methode", "Balance"}, {"noteEtat", "3"},
                          {"perimetre", "0"}, {"observations", ""}};
        for (auto& [key, value] : more) {
            // The default has to go first, since emplace does not replace the value already held
            // under a key.
            fields.erase(key);
            fields.emplace(key, value);
        }
        return send("POST", "/pesees/enregistrer", fields);
    }
};

TEST(WeighingsScreen, RowsCardsAndLossLine)
{
    // The dates are chosen around the limits. a1 goes from 250 to 262 kg in 30 days (+400 g/j),
    // then from 262 to 260 in 10 days (-200 g/j). a3 gains 3 kg in 30 days, or 100 g/j. a4 has no
    // weighing at all.
    WeighingsApp f({animal("a1"), animal("a2"), animal("a3", "Caprin", "Présent", "t2"), animal("a4"),
                    animal("gone", "Bovin", "Vendu")},
                   {// a1 gains 400 g/j then loses: recent -200, global +200
                    weighing("w1", "a1", "2025-01-01", 250), weighing("w2", "a1", "2025-01-31", 262),
                    weighing("w3", "a1", "2025-02-10", 260),
                    // a2: one weighing, exactly 90 days ago
                    weighing("w4", "a2", "2024-12-14", 300, 3.5),
                    // a3 gains, last weighed 91 days ago
                    weighing("w5", "a3", "2024-11-13", 20), weighing("w6", "a3", "2024-12-13", 23),
                    // a sold animal's weighing stays counted
                    weighing("w7", "gone", "2025-01-05", 400)});
    std::string page = f.screen();
    // Two different populations are counted. The register's total and the number of weighed
    // animals include the sold one (7 weighings; a1, a2, a3 and "gone" make 4), while the rows and
    // the growth cards deal with present animals.
    EXPECT_EQ(test::cardValue(page, "Pesées"), "7");
    EXPECT_TRUE(contains(page, "4 animal(aux) pesé(s)"));
    EXPECT_EQ(test::cardValue(page, "GMQ moyen récent"), "-50 g/j"); // (-200 + 100) / 2
    // a1 and a3. a2 has a single weighing, hence no gain, and stays out of the average instead of
    // weighing on it as a zero.
    EXPECT_TRUE(contains(page, "2 animal(aux) avec 2 pesées ou plus"));
    EXPECT_EQ(test::cardValue(page, "Pertes de poids"), "1");
    EXPECT_EQ(test::cardValue(page, "À peser"), "2"); // a3 (91 days) and a4 (never); not a2 (90 days)
    EXPECT_TRUE(contains(page,
                         "⚠️ Perte de poids : NE-a1 (-200 g/j). Vérifiez l’alimentation, l’abreuvement et "
                         "l’état sanitaire."));
    // Latest last weighing first, never weighed last; the sold animal has no row.
    auto at = [&](const char* text) { return page.find(text); };
    // The closing tag ties the search to the table rows: the weight-loss line above them also
    // names NE-a1, without that tag. The last weighings run 2025-02-10, 2024-12-14, 2024-12-13,
    // then none.
    EXPECT_LT(at("NE-a1</strong>"), at("NE-a2</strong>"));
    EXPECT_LT(at("NE-a2</strong>"), at("NE-a3</strong>"));
    EXPECT_LT(at("NE-a3</strong>"), at("NE-a4</strong>"));
    EXPECT_FALSE(contains(page, "NE-gone"));
    EXPECT_TRUE(contains(page, "<span class=\"gain-negative\">-200 g/j</span>"));
    EXPECT_TRUE(contains(page, "200 g/j")); // a1's overall gain
    EXPECT_TRUE(contains(page, "3,5 / 5"));
    EXPECT_TRUE(contains(page, "Jamais pesé"));
    EXPECT_TRUE(contains(page, "3 pesée(s)"));

    // The search narrows the rows and the cards over them, not the register's count.
    std::string goats = f.search("  CHÈVRES ");
    // The search trims its text and ignores case, accented letters included. It matched the herd's
    // name, "Chèvres", since a3's own species is "Caprin". With a3 alone left, the average is its
    // own 100 g/j and a1's loss is no longer announced.
    EXPECT_EQ(test::cardValue(goats, "GMQ moyen récent"), "100 g/j");
    EXPECT_EQ(test::cardValue(goats, "Pertes de poids"), "0");
    EXPECT_EQ(test::cardValue(goats, "Pesées"), "7");
    EXPECT_FALSE(contains(goats, "NE-a1</strong>"));
    EXPECT_FALSE(contains(goats, "Perte de poids :"));
}

TEST(WeighingsScreen, EmptyWithoutPresentAnimals)
{
    // The one animal is dead, so there is no row to draw. With no gain to average, the card shows
    // a dash and not 0 g/j, which would read as a measured result.
    WeighingsApp f({animal("gone", "Bovin", "Mort")});
    std::string page = f.screen();
    EXPECT_TRUE(contains(page, "Aucun animal présent"));
    EXPECT_TRUE(contains(page, "Créez des fiches dans le module Animaux pour suivre leur croissance."));
    EXPECT_EQ(test::cardValue(page, "GMQ moyen récent"), "—");
}

TEST(WeighingsForm, SingleWeighingSavesAndRefuses)
{
    // The seeded weighing is 30 days before today and numbered 0007, which fixes both the next
    // code and the gain expected from the save.
    WeighingsApp f({animal("a1"), animal("gone", "Bovin", "Vendu")}, {weighing("0007", "a1", "2025-02-12", 250)});
    f.send("GET", "/pesees/peser?id=a1");
    EXPECT_EQ(f.app->state().openDialog, "pesee");

    // 262.6 - 250 = 12.6 kg over 30 days, so 420 g/j. The decimal comma is accepted here as in the
    // herd entry, and the observations are trimmed before they are stored.
    auto reply = f.weigh("a1", "2025-03-14", "262,6", {{"observations", " calme "}});
    EXPECT_TRUE(contains(reply.body, "Pesée PES-0008 enregistrée · GMQ 420 g/j.")) << reply.body;
    json::array rows = f.stored();
    // An assertion that ends the test: front() on an empty array would be undefined. The new
    // weighing is expected at the front, ahead of the seeded one.
    ASSERT_EQ(rows.size(), 2u);
    const json::object& added = rows.front().as_object();
    EXPECT_EQ(jsNumberField(added, "poids"), 262.6);
    EXPECT_EQ(textOf(added, "observations"), "calme");
    EXPECT_EQ(textOf(added, "animalId"), "a1");
    EXPECT_EQ(f.app->state().openDialog, "");

    // Apart from the fault it names, each row is acceptable, so the message can come from one
    // check alone; 2025-03-10 is a day on which a1 has no weighing. An animal that has left is
    // answered as if none had been chosen.
    struct Case
    {
        const char* name;
        const char* animalId;
        const char* date;
        const char* poids;
        const char* noteEtat;
        const char* refusal;
    } cases[] = {
        {"same animal, same day", "a1", "2025-03-14", "263", "3", "NE-a1 : une pesée existe déjà à cette date."},
        {"an animal that left", "gone", "2025-03-10", "263", "3", "Choisissez un animal."},
        {"future", "a1", "2025-03-15", "263", "3", "La date de pesée ne peut pas être dans le futur."},
        {"too heavy", "a1", "2025-03-10", "2000,1", "3", "NE-a1 : poids invalide (0 à 2 000 kg)."},
        {"score", "a1", "2025-03-10", "263", "6", "La note d’état corporel va de 1 (très maigre) à 5 (très gras)."},
    };
    for (const auto& c : cases) {
        // The form is opened before each attempt, so that finding it open afterwards tells that
        // the refusal left it so.
        f.send("GET", "/pesees/formulaire");
        auto refused = f.weigh(c.animalId, c.date, c.poids, {{"noteEtat", c.noteEtat}});
        EXPECT_TRUE(contains(refused.body, c.refusal)) << c.name;
        EXPECT_EQ(f.stored().size(), 2u) << c.name;
        EXPECT_EQ(f.app->state().openDialog, "pesee") << c.name << ": the form stays open";
    }
}

TEST(WeighingsForm, PerimeterProposesCrevatWeightForCattleOnly)
{
    WeighingsApp f({animal("cow"), animal("goat", "Caprin")});
    // The animal is left out here and added before each request, so that the same girth and the
    // same typed 31 kg are sent for a cow and then for a goat.
    FormFields tape{{"id", ""},          {"date", "2025-03-14"}, {"methode", "Ruban barymétrique"},
                    {"poids", "31"},     {"noteEtat", "3"},      {"perimetre", "180"},
                    {"observations", ""}};
    tape.emplace("animalId", "cow");
    auto cow = f.send("POST", "/pesees/formulaire/perimetre", tape);
    // The cow's typed 31 is replaced by the 467 kg worked out from 180 cm. The goat's stays as
    // typed, because the formula is applied to cattle.
    EXPECT_TRUE(contains(cow.body, "name=\"poids\" value=\"467\"")) << cow.body;
    EXPECT_TRUE(contains(cow.body, "formule de Crevat"));
    tape.erase("animalId");
    tape.emplace("animalId", "goat");
    auto goat = f.send("POST", "/pesees/formulaire/perimetre", tape);
    EXPECT_TRUE(contains(goat.body, "name=\"poids\" value=\"31\""));

    // Saved with the tape, the perimeter goes into the observations.
    tape.erase("animalId");
    tape.emplace("animalId", "cow");
    f.send("POST", "/pesees/enregistrer", tape);
    ASSERT_EQ(f.stored().size(), 1u);
    EXPECT_EQ(textOf(f.stored().front().as_object(), "observations"), "Périmètre thoracique : 180 cm");
    EXPECT_EQ(textOf(f.stored().front().as_object(), "methode"), "Ruban barymétrique");
}

// The weight a perimeter proposes is worked out again at save time: a save that leaves before the redraw
// stores Crevat's weight, and a weight corrected after the proposal is kept.
TEST(WeighingsForm, ASaveBeforeThePerimeterRedrawStoresCrevatWeight)
{
    WeighingsApp f({animal("cow")});
    // The girth sent is 180 in all three rows; what differs is the girth the page had last made a
    // proposal for. When they differ (0 or 150), the weight in the box is out of date and 467 is
    // stored. When both are 180, the 470 typed is a deliberate correction and is kept.
    struct Case
    {
        const char* name;
        const char* date;
        const char* poids;
        const char* proposedFor; // the perimeter the page last took into account
        double stored;
    };
    // One date per row: the weighings pile up on the same cow, and a second one on the same day
    // would be refused.
    const Case cases[] = {
        {"perimeter typed then saved at once", "2025-03-12", "0", "0", 467},
        {"perimeter changed then saved at once", "2025-03-13", "270", "150", 467},
        {"weight corrected after the proposal", "2025-03-14", "470", "180", 470},
    };
    for (const auto& c : cases) {
        f.send("GET", "/pesees/peser?id=cow");
        std::string answer =
            f.weigh("cow", c.date, c.poids,
                    {{"methode", "Ruban barymétrique"}, {"perimetre", "180"}, {"perimetrePropose", c.proposedFor}})
                .body;
        EXPECT_TRUE(contains(answer, "enregistrée")) << c.name << answer;
        // Saves put the new weighing first, so the front is the one this row has just stored.
        EXPECT_EQ(jsNumberField(f.stored().front().as_object(), "poids"), c.stored) << c.name;
    }
    // The redraw carries the perimeter it proposed for.
    std::string drawn = f.send("POST", "/pesees/formulaire/perimetre",
                               {{"id", ""},
                                {"animalId", "cow"},
                                {"date", "2025-03-10"},
                                {"methode", "Ruban barymétrique"},
                                {"poids", "0"},
                                {"noteEtat", "3"},
                                {"perimetre", "150"},
                                {"perimetrePropose", "180"},
                                {"observations", ""}})
                            .body;
    // The request said 180 and the redraw answers 150, the girth its new weight is based on. Were
    // the old value sent back, the next save would see a difference and overwrite a weight
    // corrected by hand.
    EXPECT_TRUE(contains(drawn, "name=\"perimetrePropose\" value=\"150\"")) << drawn;
}

FormFields herdEntry(std::initializer_list<std::pair<const char*, const char*>> weights,
                     const char* date = "2025-03-14")
{
    // Builds the form as the herd dialog sends it, for herd t1: the shared date and method once,
    // then one box per animal under the name given by weightFieldName. The weights stay as typed,
    // blanks and bad values included.
    FormFields fields{{"troupeauId", "t1"}, {"date", date}, {"methode", "Ruban barymétrique"}};
    for (const auto& [animalId, typed] : weights)
        fields.emplace(weightFieldName(animalId), typed);
    return fields;
}

TEST(WeighingsHerdEntry, SavesEveryFilledBoxInOneOperation)
{
    // a3 already holds PES-0041, so the codes have a number to follow on from and the dialog has a
    // last weight to show. The goat belongs to the other herd and must not appear.
    WeighingsApp f({animal("a1"), animal("a2"), animal("a3"), animal("goat", "Caprin", "Présent", "t2")},
                   {weighing("0041", "a3", "2025-03-01", 300)});
    auto opened = f.send("GET", "/pesees/troupeau");
    EXPECT_TRUE(contains(opened.body, "Saisie groupée des poids"));
    EXPECT_TRUE(contains(opened.body, "aria-label=\"Poids de NE-a1\""));
    EXPECT_TRUE(contains(opened.body, " · dernier : 300 kg"));
    EXPECT_FALSE(contains(opened.body, "NE-goat"));

    // a1 takes PES-0042 and a3 takes PES-0043. The box of a2, holding two spaces, counts as not
    // filled: it is passed over without a refusal and uses no number.
    auto reply =
        f.send("POST", "/pesees/troupeau/enregistrer", herdEntry({{"a1", "245,5"}, {"a2", "  "}, {"a3", "310"}}));
    EXPECT_TRUE(contains(reply.body, "2 pesée(s) enregistrée(s) pour le troupeau."));
    json::array rows = f.stored();
    ASSERT_EQ(rows.size(), 3u);
    // Put first, each after the one before: the last box's weighing leads.
    EXPECT_EQ(textOf(rows[0].as_object(), "code"), "PES-0043");
    EXPECT_EQ(textOf(rows[0].as_object(), "animalId"), "a3");
    EXPECT_EQ(textOf(rows[1].as_object(), "code"), "PES-0042");
    EXPECT_EQ(jsNumberField(rows[1].as_object(), "poids"), 245.5);
    // The herd entry asks for no score, so 3 is stored for it, and the observation names the herd
    // by its code to tell where the weighing came from.
    EXPECT_EQ(jsNumberField(rows[1].as_object(), "noteEtat"), 3);
    EXPECT_EQ(textOf(rows[1].as_object(), "observations"), "Pesée de troupeau TRP-0001");
    EXPECT_EQ(textOf(rows[1].as_object(), "methode"), "Ruban barymétrique");
}

TEST(WeighingsHerdEntry, OneBadValueStoresNone)
{
    // a2 already has a weighing on the default date of the herd entry, which makes its box the
    // faulty one in the "already weighed" case.
    WeighingsApp f({animal("a1"), animal("a2")}, {weighing("1", "a2", "2025-03-14", 300)});
    // In the two cases with a faulty second box, the first holds a good 250. It must not be stored
    // either, so the register stays at its single weighing. The refusal names the animal at fault,
    // except when the fault lies in the date shared by all the boxes.
    struct Case
    {
        const char* name;
        FormFields fields;
        const char* refusal;
    } cases[] = {
        {"nothing typed", herdEntry({{"a1", " "}}), "Saisissez au moins un poids."},
        {"not a number", herdEntry({{"a1", "250"}, {"a2", "lourd"}}), "NE-a2 : poids invalide (0 à 2 000 kg)."},
        {"already weighed that day", herdEntry({{"a1", "250"}, {"a2", "301"}}),
         "NE-a2 : une pesée existe déjà à cette date."},
        {"future", herdEntry({{"a1", "250"}}, "2025-03-20"), "La date de pesée ne peut pas être dans le futur."},
    };
    for (const auto& c : cases) {
        f.send("GET", "/pesees/troupeau");
        auto reply = f.send("POST", "/pesees/troupeau/enregistrer", c.fields);
        EXPECT_TRUE(contains(reply.body, c.refusal)) << c.name;
        EXPECT_EQ(f.stored().size(), 1u) << c.name;
        EXPECT_EQ(f.app->state().openDialog, "pesee-troupeau") << c.name;
    }
}

TEST(WeighingsHerdEntry, RefusedWriteAtEveryStepKeepsEverything)
{
    WeighingsApp f({animal("a1"), animal("a2"), animal("a3")}, {weighing("1", "a3", "2025-01-01", 300)});
    // The stored text itself is kept, not the parsed rows, so that a change in order or formatting
    // would show as well. The page drawn beside it does the same for the values kept in memory.
    std::string before = *f.store().get(StorageKey::pesees);
    std::string page = f.screen();
    // Three boxes are filled, and the failure is moved from the first write to the third. The
    // later ones matter most: weighings already accepted in the same operation have to be undone
    // with the rest.
    for (int n = 1; n <= 3; ++n) {
        f.send("GET", "/pesees/troupeau");
        f.store().failNthWrite(n);
        auto reply =
            f.send("POST", "/pesees/troupeau/enregistrer", herdEntry({{"a1", "250"}, {"a2", "251"}, {"a3", "310"}}));
        EXPECT_TRUE(contains(reply.body, "Erreur : impossible de sauvegarder.")) << n;
        EXPECT_FALSE(contains(reply.body, "enregistrée(s)")) << n;
        EXPECT_EQ(*f.store().get(StorageKey::pesees), before) << n;
        EXPECT_EQ(f.app->state().openDialog, "pesee-troupeau") << n << ": the dialog keeps what was typed";
        // The reply does not draw the dialog again. Doing so would replace the boxes in the
        // browser and lose the weights typed in them.
        EXPECT_FALSE(contains(reply.body, "dialog-root")) << n;
        // Comparing the whole page shows that the rows, cards and growth in memory went back
        // together with the store, and were not left counting weighings that were refused.
        EXPECT_EQ(f.screen(), page) << n;
    }
    // Zero sets no write to fail. The same form then goes through, which shows that the refused
    // attempts left nothing behind, such as a weighing already on that date.
    f.store().failNthWrite(0);
    auto saved =
        f.send("POST", "/pesees/troupeau/enregistrer", herdEntry({{"a1", "250"}, {"a2", "251"}, {"a3", "310"}}));
    EXPECT_TRUE(contains(saved.body, "3 pesée(s) enregistrée(s) pour le troupeau."));
}

TEST(WeighingsCurve, OlderWeighingsWithoutWeightOrScoreReadTheirDefaults)
{
    // Two incomplete records: the earlier one has a weight but no score, the later one a score but
    // no weight. The field is removed outright, since a missing field and a zero are not the same
    // thing to the reader.
    json::object noScore = weighing("1", "a1", "2025-01-01", 250);
    noScore.erase("noteEtat");
    json::object noWeight = weighing("2", "a1", "2025-01-31", 0);
    noWeight.erase("poids");
    WeighingsApp f({animal("a1")}, {noScore, noWeight});
    std::string page = f.screen();
    EXPECT_FALSE(contains(page, "NaN"));
    // A missing weight is read as 0 and does not count as a valid weighing, so the row falls back
    // on the record of 2025-01-01, whose missing score is read as 3.
    EXPECT_TRUE(contains(page, "3 / 5")) << "the last valid weighing has no score: 3";
    std::string curve = f.send("GET", "/pesees/courbe?id=a1").body;
    EXPECT_FALSE(contains(curve, "NaN"));
    // The curve's list, unlike the row, still shows the weighing without weight, as 0 kg, so that
    // it can be seen there.
    EXPECT_TRUE(contains(curve, "<strong>0 kg</strong>"));
    EXPECT_TRUE(contains(curve, ">3/5<"));
}

TEST(WeighingsCurve, ListsLatestFirstAndDeletes)
{
    WeighingsApp f({animal("a1")}, {weighing("1", "a1", "2025-01-01", 250), weighing("2", "a1", "2025-01-31", 262.5)});
    auto curve = f.send("GET", "/pesees/courbe?id=a1");
    EXPECT_TRUE(contains(curve.body, "COURBE DE CROISSANCE"));
    EXPECT_TRUE(contains(curve.body, "<svg"));
    // PES-2 is the later weighing and comes first in the list, whatever the order of the register,
    // where it was seeded second.
    EXPECT_LT(curve.body.find("PES-2"), curve.body.find("PES-1"));
    EXPECT_TRUE(contains(curve.body, "<strong>262,5 kg</strong>"));
    EXPECT_TRUE(contains(curve.body, "3/5"));

    auto ask = f.send("GET", "/pesees/supprimer/confirmer?id=2");
    // The question writes the weight with a decimal point, while the list above uses a comma for
    // the same 262.5.
    EXPECT_TRUE(contains(ask.body, "Supprimer la pesée PES-2 du 31/01/2025 (262.5 kg) ?"));
    f.store().failNthWrite(1);
    auto failed = f.send("POST", "/pesees/supprimer", {{"id", "2"}});
    EXPECT_TRUE(contains(failed.body, "Erreur : impossible de sauvegarder."));
    EXPECT_EQ(f.stored().size(), 2u);
    // The same request is sent again with nothing reset: one write was set to fail, and this one
    // comes after it. It succeeds because the failed attempt left weighing 2 in the register.
    auto done = f.send("POST", "/pesees/supprimer", {{"id", "2"}});
    EXPECT_TRUE(contains(done.body, "Pesée supprimée."));
    ASSERT_EQ(f.stored().size(), 1u);
    EXPECT_EQ(test::cardValue(f.screen(), "Pesées"), "1");
}

// Saves and deletions bring the kept growth and rows up to date: the screen reads as one drawn from scratch.
TEST(WeighingsScreen, KeptValuesFollowSavesAndDeletions)
{
    WeighingsApp f({animal("a1"), animal("a2"), animal("a3"), animal("a4", "Ovin", "Présent", "t2")},
                   {weighing("1", "a1", "2025-01-01", 250), weighing("2", "a2", "2025-02-01", 100),
                    weighing("3", "a3", "2024-10-01", 90)});
    // Drawing once fills the kept values before anything changes. Without it, the later draw could
    // build them fresh and would not show whether the saves had updated them.
    f.screen();
    f.weigh("a3", "2025-03-10", "95");
    // The steps mix the ways a value can go stale: one animal, a whole herd, a first weighing for
    // a4, and a deletion. Removing weighing 2 takes away a2's oldest record, leaving 110 kg, to
    // which 99.5 is then added: two weighings, as its sheet must say.
    f.send("POST", "/pesees/troupeau/enregistrer", herdEntry({{"a1", "240"}, {"a2", "110"}}, "2025-03-01"));
    f.weigh("a4", "2025-02-20", "31");
    f.send("POST", "/pesees/supprimer", {{"id", "2"}});
    f.weigh("a2", "2025-03-12", "99,5");
    std::string kept = f.screen();
    f.send("GET", "/module?id=animaux");
    std::string animals = f.send("POST", "/animaux/filtre?reinitialiser=1").body;
    std::string sheet = f.send("GET", "/animaux/fiche?id=a2").body;
    // Drops the kept values, so the requests that follow rebuild them from the store. The three
    // pages to compare had to be taken before this call.
    f.app->state().registers.forget();
    EXPECT_EQ(f.send("POST", "/animaux/filtre?reinitialiser=1").body, animals);
    EXPECT_EQ(f.send("GET", "/animaux/fiche?id=a2").body, sheet);
    EXPECT_TRUE(animals.find("99,5 kg") != std::string::npos) << "the animals list reads the kept growth";
    EXPECT_TRUE(sheet.find("Croissance (2 pesée(s))") != std::string::npos);
    f.send("GET", "/module?id=pesees");
    EXPECT_EQ(f.screen(), kept);
    // 3 seeded + 1 for a3 + 2 from the herd + 1 for a4 - 1 deleted + 1 for a2 = 7.
    EXPECT_EQ(test::cardValue(kept, "Pesées"), "7");
}

TEST(WeighingsScreen, HostileTextsAreEscaped)
{
    const char* hostile = "<img src=x onerror=alert(1)>";
    json::array animals{animal("a1", "Bovin", "Présent", "t1", hostile)};
    json::array weighings{weighing("1", "a1", "2025-01-01", 250), weighing("2", "a1", "2025-02-01", 240)};
    // The text enters by two ways: the animal's name and a weighing's observations. The second
    // weight is lower than the first, so the weight-loss line is drawn as well.
    weighings[0].as_object()["observations"] = hostile;
    WeighingsApp f(animals, weighings);
    for (const std::string& body :
         {f.screen(), f.send("GET", "/pesees/courbe?id=a1").body, f.send("GET", "/pesees/troupeau").body,
          f.send("GET", "/pesees/peser?id=a1").body, f.send("GET", "/pesees/animaux?q=img").body}) {
        // Two checks, because the absence of a raw tag alone would also hold for a page that does
        // not show the text; the escaped form proves it was drawn.
        EXPECT_FALSE(contains(body, "<img")) << body;
        EXPECT_TRUE(contains(body, "&lt;img")) << body;
    }
}

} // namespace
} // namespace ornaki

// ---- Rapid entry ----------------------------------------------------------------------------------------

namespace ornaki {
namespace {

TEST(WeighingsRapidEntry, NumberThenWeightSavesAndCounts)
{
    json::object tagged = animal("a1");
    tagged["numeroElectronique"] = "250268500000001";
    // One animal for each outcome: a1 can be weighed, a2 already has a weighing today, and "sorti"
    // has been sold.
    WeighingsApp f({tagged, animal("a2"), animal("sorti", "Bovin", "Vendu")}, {weighing("1", "a2", "2025-03-14", 300)});
    std::string opened = f.send("GET", "/pesees/rapide").body;
    EXPECT_TRUE(contains(opened, "name=\"numero\"")) << "the number box comes first";
    EXPECT_TRUE(contains(opened, "Aucune pesée saisie depuis l’ouverture."));
    // What the page carries from one animal to the next: date, method and running count. The
    // lambdas below hold it by reference, so a later change to it reaches their next call.
    FormFields session{{"date", "2025-03-14"}, {"methode", "Balance"}, {"compte", "0"}};
    auto find = [&](const char* numero, const char* compte = "0") {
        FormFields fields = session;
        fields.erase("compte");
        fields.emplace("compte", compte);
        fields.emplace("numero", numero);
        return f.send("POST", "/pesees/rapide/chercher", fields).body;
    };
    // Found by the electronic number in any accepted form, the identifier (any case) or the code.
    for (const char* numero : {"250268500000001", "250 268500000001", "250.268500000001", "ne-a1", "ANI-a1"}) {
        std::string found = find(numero);
        EXPECT_TRUE(contains(found, "name=\"poids\"")) << numero;
        EXPECT_TRUE(contains(found, "value=\"a1\"")) << numero;
        // The order in the page matters: once the animal is found, the weight is the next thing
        // typed.
        EXPECT_LT(found.find("name=\"poids\""), found.find("name=\"date\"")) << "the weight box comes first";
    }
    std::string unknown = find("250268500999999");
    EXPECT_TRUE(contains(unknown, "Numéro inconnu : « 250268500999999 »."));
    EXPECT_TRUE(contains(unknown, "value=\"250268500999999\"")) << "the number stays in its box";
    // A known animal that has left gets its own message with its status, so that it is not taken
    // for a mistyped number.
    EXPECT_TRUE(contains(find("NE-sorti"), "n’est plus présent (Vendu)"));

    auto save = [&](const char* animalId, const char* poids, const char* compte) {
        FormFields fields = session;
        fields.erase("compte");
        fields.emplace("compte", compte);
        fields.emplace("animalId", animalId);
        fields.emplace("poids", poids);
        return f.send("POST", "/pesees/rapide/enregistrer", fields).body;
    };
    // The count comes from the form and not from the register: 4 is sent, and 5 comes back after
    // this single save. The code follows PES-1, hence PES-0002.
    std::string saved = save("a1", "352,5", "4");
    EXPECT_TRUE(contains(saved, "PES-0002 · NE-a1 : 352,5 kg enregistré."));
    EXPECT_TRUE(contains(saved, "5 pesée(s) saisie(s) depuis l’ouverture."));
    EXPECT_TRUE(contains(saved, "name=\"numero\""));
    EXPECT_EQ(f.stored().size(), 2u);
    EXPECT_EQ(textOf(f.stored().front().as_object(), "animalId"), "a1");
    // The single form's checks: a second weighing that day, a weight out of bounds, no weight.
    EXPECT_TRUE(contains(save("a2", "310", "5"), "une pesée existe déjà à cette date."));
    EXPECT_TRUE(contains(save("a2", "0", "5"), "poids invalide"));
    // An empty box is asked for by name, where a typed 0 is called invalid. The count comes back
    // as the 5 that was sent.
    std::string blank = save("a2", "", "5");
    EXPECT_TRUE(contains(blank, "Saisissez le poids de NE-a2."));
    EXPECT_TRUE(contains(blank, "5 pesée(s) saisie(s)")) << "a refusal counts nothing";
    EXPECT_TRUE(contains(save("sorti", "300", "5"), "n’est plus présent"));
    EXPECT_EQ(f.stored().size(), 2u);
    // A refused write stores nothing and keeps the weight typed.
    session.erase("date");
    // a1 was weighed on 2025-03-14 a few lines above. Another day gets the entry past the date
    // check, so that it reaches the write set to fail.
    session.emplace("date", "2025-03-13");
    f.store().failNthWrite(1);
    std::string failed = save("a1", "353", "5");
    EXPECT_TRUE(contains(failed, "Erreur : impossible de sauvegarder."));
    EXPECT_TRUE(contains(failed, "value=\"353\""));
    EXPECT_EQ(f.stored().size(), 2u);
    // Closing draws the screen again with the weighing made.
    std::string closed = f.send("POST", "/pesees/rapide/terminer").body;
    // 352.5 kg is a1's last weight, since the 353 typed next was never stored.
    EXPECT_TRUE(contains(closed, "352,5 kg"));
}

} // namespace
} // namespace ornaki

// ---- Rapid entry of interventions ---------------------------------------------------------------------------

namespace ornaki {
namespace {

TEST(HealthRapidEntry, ACampaignTypedOnceThenAnimalByAnimal)
{
    json::object tagged = animal("a1");
    tagged["numeroElectronique"] = "250268500000001";
    // The same fixture serves here, with no weighings, for its animals and its store. The health
    // module is opened next, before its rapid entry.
    WeighingsApp f({tagged, animal("a2")});
    f.app->handle(f.get("/module?id=sante"));
    std::string opened = f.send("GET", "/sante/rapide").body;
    EXPECT_TRUE(contains(opened, "name=\"numero\""));
    // The fields sent with each request. The optional ones are sent empty, as a page does, so the
    // save must accept a blank withdrawal period and a blank reminder date.
    FormFields campaign{{"type", "Vaccination"}, {"date", "2025-03-14"},  {"motif", "PPCB"},
                        {"produit", "Pastovax"}, {"dose", "2 ml"},       {"voie", "Injectable sous-cutanée"},
                        {"veterinaire", ""},     {"delaiAttenteJours", ""}, {"prochainRappel", ""},
                        {"compte", "0"}};
    FormFields find = campaign;
    find.emplace("numero", "250.268500000001");
    std::string found = f.send("POST", "/sante/rapide/chercher", find).body;
    // Unlike the weighing entry, where the weight comes first, the focus is set on the reason,
    // while the product typed for the campaign is still in its box.
    EXPECT_TRUE(contains(found, "id=\"f-motif\" data-focus=\"1\"")) << "the cursor goes to the intervention";
    EXPECT_TRUE(contains(found, "value=\"Pastovax\"")) << "the campaign is kept";
    FormFields save = campaign;
    save.emplace("animalId", "a1");
    std::string saved = f.send("POST", "/sante/rapide/enregistrer", save).body;
    EXPECT_TRUE(contains(saved, "Intervention SAN-0001 enregistrée · NE-a1."));
    // The count sent was 0, and the save adds this intervention to it.
    EXPECT_TRUE(contains(saved, "1 intervention(s) saisie(s) depuis l’ouverture."));
    EXPECT_TRUE(contains(saved, "name=\"numero\""));
    json::array cares = *loadCollection(f.store(), StorageKey::sante);
    ASSERT_EQ(cares.size(), 1u);
    // The entry form sends no target. The save sets it to a single animal from the id it was
    // given.
    EXPECT_EQ(textOf(cares[0].as_object(), "cible"), "Animal");
    EXPECT_EQ(textOf(cares[0].as_object(), "animalId"), "a1");
    EXPECT_EQ(textOf(cares[0].as_object(), "produit"), "Pastovax");
    // The form's own checks: a date in the future is refused and nothing is written.
    save.erase("date");
    save.emplace("date", "2025-03-20");
    std::string refused = f.send("POST", "/sante/rapide/enregistrer", save).body;
    EXPECT_TRUE(contains(refused, "role=\"alert\"")) << "the form's refusal is shown";
    EXPECT_TRUE(contains(refused, "id=\"f-motif\" data-focus=\"1\"")) << "the entry stays on the animal";
    // Still the one intervention of the first save. The lookup that follows sends the number
    // alone, and an unknown number is answered even without the campaign's fields.
    EXPECT_EQ(loadCollection(f.store(), StorageKey::sante)->size(), 1u);
    EXPECT_TRUE(contains(f.send("POST", "/sante/rapide/chercher", {{"numero", "NE-zz"}}).body,
                         "Numéro inconnu : « NE-zz »."));
}

} // namespace
} // namespace ornaki
