// Quality controls: the form's check, which stored checks are read and the counters, then the screen as a
// user goes through it: saving, editing, deleting in the row, a store that refuses writes, hostile text.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "organisation/quality_rules.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// Searches the whole rendered page, so a match says that the text occurs somewhere, not in which
// element. Pieces must be written as the page encodes them, for example with an escaped
// apostrophe.
bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

// An empty string is the answer for an accepted check. The draft starts from blankCheck with the
// case's date and only the product is then set, so the result turns on these two fields.
TEST(QualityRules, TheDateAndTheProductAreRequired)
{
    struct Case
    {
        const char* name;
        const char* date;
        const char* produitLot;
        bool refused;
    };
    // Three spaces count as no product, so a test for an empty string on the raw text would let
    // the second case through.
    const Case cases[] = {
        {"complete", "2025-03-14", "Lait cru – Lot 2026-001", false},
        {"a product/lot of spaces", "2025-03-14", "   ", true},
        {"no date", "", "Fromage", true},
    };
    for (const auto& c : cases) {
        json::object draft = quality::blankCheck(c.date);
        draft["produitLot"] = c.produitLot;
        EXPECT_EQ(quality::checkRefusal(draft),
                  c.refused ? "Renseignez la date et le produit / lot avant d'enregistrer." : "")
            << c.name;
    }
}

// Rows d, e and f each break one rule, so relaxing any of the three would raise the total above 3.
// The total covers the rows read, not the rows stored: 1 + 1 + 1 out of six.
TEST(QualityRules, CountersReadOnlyChecksWithAKnownResult)
{
    auto rows = json::parse(R"([
        {"id":"a","date":"2025-03-01","produitLot":"Lait","resultat":"Conforme","observations":""},
        {"id":"b","date":"2025-03-01","produitLot":"Lait","resultat":"Non conforme","observations":""},
        {"id":"c","date":"2025-03-01","produitLot":"Lait","resultat":"À vérifier","observations":""},
        {"id":"d","date":"2025-03-01","produitLot":"Lait","resultat":"non conforme","observations":""},
        {"id":"e","date":"2025-03-01","produitLot":"Lait","resultat":"Conforme"},
        {"id":"f","date":"2025-03-01","produitLot":3,"resultat":"Conforme","observations":""}])")
                    .as_array();
    quality::QualityCounts counts = quality::qualityCounts(rows);
    EXPECT_EQ(counts.total, 3u) << "lower-case result, missing observations and a number for a text are not read";
    EXPECT_EQ(counts.conformes, 1u);
    EXPECT_EQ(counts.nonConformes, 1u);
    EXPECT_EQ(counts.aVerifier, 1u);
}

// Each test builds its own instance as a local variable, so it starts with an empty register and
// an application that no other test has touched.
struct QualityScreen : test::AppFixture
{
    // The module is visited once on construction, so a test that posts straight away still acts on
    // a screen that has been opened.
    QualityScreen() { open(); }
    std::string open() { return send("GET", "/module?id=qualite-tracabilite").body; }
    std::string post(const std::string& path, FormFields form = {}) { return send("POST", path, std::move(form)).body; }
    std::string get(const std::string& path) { return send("GET", path).body; }
    // Asks the registers again on each call, so an assertion made after a post sees the rows as
    // they are then and not as they were before it.
    Rows checks() { return app->state().registers.rows(StorageKey::qualite); }
    // Ids are given when a check is saved, so a test has to read them back. The index is not
    // checked: the row must exist.
    std::string idAt(std::size_t i) { return textOf((*checks())[i].as_object(), "id"); }
};

// The date differs from the default of 2025-03-14, so a posted date can be told from one filled in
// by the form. The spaces around the observations are there for the trimming test.
FormFields check(std::string produitLot, std::string resultat = "Conforme")
{
    return {{"date", "2025-03-10"},
            {"produitLot", std::move(produitLot)},
            {"resultat", std::move(resultat)},
            {"observations", "  RAS  "}};
}

// The steps build on each other. Five new checks are posted and two of them refused, which is why
// the counters end at 3 before the edit.
TEST(QualityScreen, SavingEditingAndTheCounters)
{
    QualityScreen f;
    std::string empty = f.open();
    EXPECT_TRUE(has(empty, "Aucun contrôle qualité enregistré pour le moment."));
    EXPECT_TRUE(has(empty, R"(value="2025-03-14")")) << "the date defaults to today";
    EXPECT_TRUE(has(empty, "Saisissez les informations du produit ou du lot à contrôler."));
    EXPECT_EQ(test::cardValue(empty, "Total contrôles"), "0");

    std::string refused = f.post("/qualite-tracabilite/enregistrer", check("   "));
    EXPECT_TRUE(has(refused, "Renseignez la date et le produit / lot avant d&#39;enregistrer."));
    EXPECT_TRUE(has(refused, "message-error"));
    // The reply to a refused save must not contain the form: a fresh one would replace the fields
    // the user has just filled in.
    EXPECT_FALSE(has(refused, R"(id="qualite-tracabilite-formulaire")"));

    f.post("/qualite-tracabilite/enregistrer", check("Lait cru – Lot 1"));
    f.post("/qualite-tracabilite/enregistrer", check("Viande – Lot 2", "Non conforme"));
    // A value outside the list is refused, whereas a field that is missing altogether, as in the
    // next post, is accepted with the default.
    std::string unknown = f.post("/qualite-tracabilite/enregistrer", check("Fromage", "?"));
    EXPECT_TRUE(has(unknown, "Choix inconnu pour « Résultat du contrôle »."));
    EXPECT_TRUE(has(unknown, "message-error"));
    FormFields absent = check("Fromage");
    absent.erase("resultat");
    std::string saved = f.post("/qualite-tracabilite/enregistrer", absent);
    EXPECT_TRUE(has(saved, "Contrôle qualité enregistré avec succès."));
    EXPECT_TRUE(has(saved, "message-ok"));
    EXPECT_EQ(test::cardValue(saved, "Total contrôles"), "3");
    EXPECT_EQ(test::cardValue(saved, "Conformes"), "1");
    EXPECT_EQ(test::cardValue(saved, "Non conformes"), "1");
    EXPECT_EQ(test::cardValue(saved, "À vérifier"), "1") << "a result left out takes the default";
    // The date is posted as 2025-03-10 and shown with the day first.
    EXPECT_TRUE(has(saved, "10/03/2025"));
    // Stops the test here if a row is missing, because the next lines index the third one.
    ASSERT_EQ(f.checks()->size(), 3u);
    EXPECT_EQ(textOf((*f.checks())[2].as_object(), "produitLot"), "Fromage") << "appended";
    EXPECT_EQ(textOf((*f.checks())[2].as_object(), "observations"), "RAS") << "trimmed";

    std::string id = f.idAt(0);
    std::string opened = f.get("/qualite-tracabilite/formulaire?id=" + id);
    EXPECT_TRUE(has(opened, "Modifier un contrôle qualité"));
    EXPECT_TRUE(has(opened, "Modification en cours : ajustez les champs, puis enregistrez."));
    EXPECT_TRUE(has(opened, "Les changements seront appliqués au contrôle sélectionné."));
    EXPECT_TRUE(has(opened, "Annuler la modification"));
    FormFields edit = check("Lait cru – Lot 1", "Non conforme");
    // The id sent along with the fields turns the same route from a creation into an edit.
    edit.emplace("id", id);
    std::string modified = f.post("/qualite-tracabilite/enregistrer", edit);
    EXPECT_TRUE(has(modified, "Contrôle qualité modifié avec succès."));
    // The first check goes from Conforme to Non conforme and joins the second one, so the counter
    // moves from 1 to 2 with no row added.
    EXPECT_EQ(test::cardValue(modified, "Non conformes"), "2");
    EXPECT_EQ(f.idAt(0), id) << "in place";

    // Without an id the route gives back a blank form, which is how an edit is abandoned.
    std::string cancelled = f.get("/qualite-tracabilite/formulaire");
    EXPECT_TRUE(has(cancelled, "Nouveau contrôle qualité"));
    EXPECT_FALSE(has(cancelled, "Modification en cours")) << "the message is cleared";
}

TEST(QualityScreen, ALowerCaseResultIsNotReadButStaysStored)
{
    QualityScreen f;
    // Goes straight to the store, past the form and its checks, to get a row that the screen will
    // not read.
    ASSERT_TRUE(f.app->state().store.set(
        StorageKey::qualite,
        R"([{"id":"q","date":"2025-01-02","produitLot":"Ancien lot","resultat":"non conforme","observations":""}])"));
    std::string screen = f.open();
    EXPECT_FALSE(has(screen, "Ancien lot"));
    EXPECT_EQ(test::cardValue(screen, "Total contrôles"), "0");
    // A save has to build on all the stored rows, not on those the screen can read: one unread row
    // and one new row make 2.
    f.post("/qualite-tracabilite/enregistrer", check("Lait"));
    ASSERT_EQ(f.checks()->size(), 2u) << "what the screen does not read is not lost by a save";
    EXPECT_TRUE(has(toJsonText(*f.checks()), R"("produitLot":"Ancien lot")"));
    EXPECT_TRUE(has(toJsonText(*f.checks()), R"("produitLot":"Lait")"));
    EXPECT_FALSE(has(f.open(), "Ancien lot"));
}

TEST(QualityScreen, DeletingInTheRowAndTheCheckBeingEdited)
{
    QualityScreen f;
    f.post("/qualite-tracabilite/enregistrer", check("Lait"));
    f.post("/qualite-tracabilite/enregistrer", check("Viande"));
    // Both ids are taken now, because positions shift once a row is deleted.
    std::string first = f.idAt(0), second = f.idAt(1);

    // This request only asks the question in the row; the check is removed by the later post.
    std::string ask = f.get("/qualite-tracabilite/supprimer/confirmer?id=" + second);
    EXPECT_TRUE(has(ask, "Confirmer la suppression ?"));
    EXPECT_TRUE(has(ask, ">Confirmer<"));
    EXPECT_TRUE(has(f.get("/qualite-tracabilite/formulaire?id=" + first), R"(id="qualite-tracabilite-registre")"))
        << "editing abandons the pending deletion";

    // The failure is armed for a single write, so the same deletion sent again below succeeds
    // without any reset.
    f.app->state().store.failNthWrite(1);
    std::string failed = f.post("/qualite-tracabilite/supprimer", {{"id", second}});
    EXPECT_TRUE(has(failed, "Suppression impossible. Les données existantes ont été conservées."));
    EXPECT_EQ(f.checks()->size(), 2u);

    std::string other = f.post("/qualite-tracabilite/supprimer", {{"id", second}});
    EXPECT_TRUE(has(other, "Contrôle qualité supprimé avec succès."));
    EXPECT_EQ(test::cardValue(other, "Total contrôles"), "1");
    // The first check is still open for editing. Sending the form back here would wipe changes
    // being typed that have nothing to do with the deleted row.
    EXPECT_FALSE(has(other, R"(id="qualite-tracabilite-formulaire")")) << "the edit of another check goes on";

    // This time the deleted check is the one in the form, so the form must come back blank instead
    // of pointing at an id that is gone.
    std::string same = f.post("/qualite-tracabilite/supprimer", {{"id", first}});
    EXPECT_TRUE(has(same, "Nouveau contrôle qualité")) << "the form is reset";
    EXPECT_TRUE(f.checks()->empty());
}

TEST(QualityScreen, ARefusedSaveKeepsWhatWasTyped)
{
    QualityScreen f;
    // The posted check is valid, so the refusal can only come from the write.
    f.app->state().store.failNthWrite(1);
    std::string failed = f.post("/qualite-tracabilite/enregistrer", check("Lait"));
    EXPECT_TRUE(has(failed, "Enregistrement impossible. Vérifiez l&#39;espace de stockage disponible."));
    EXPECT_TRUE(has(failed, "message-error"));
    EXPECT_FALSE(has(failed, R"(id="qualite-tracabilite-formulaire")"));
    EXPECT_TRUE(f.checks()->empty());
}

TEST(QualityScreen, HostileTextIsEscaped)
{
    QualityScreen f;
    FormFields hostile = check("<script>alert(1)</script>");
    // emplace does not overwrite an existing key, so the value set by check() has to go first.
    hostile.erase("observations");
    // The quote and bracket would close an attribute, while the product's tag aims at element
    // text, so both places are covered.
    hostile.emplace("observations", "\"><b onmouseover=alert(2)>");
    f.post("/qualite-tracabilite/enregistrer", hostile);
    std::string screen = f.open();
    EXPECT_FALSE(has(screen, "<script>alert(1)"));
    EXPECT_FALSE(has(screen, "<b onmouseover"));
    // Proves that the row is displayed; without this, the two absences above would also hold for
    // an empty list.
    EXPECT_TRUE(has(screen, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    // The edit form puts the same texts back into its fields, a second place where they must be
    // escaped.
    std::string form = f.get("/qualite-tracabilite/formulaire?id=" + f.idAt(0));
    EXPECT_FALSE(has(form, "<script>alert(1)"));
    EXPECT_FALSE(has(form, "<b onmouseover"));
}

} // namespace
} // namespace ornaki
