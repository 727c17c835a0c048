// Breeders and farms: the cards and search rules, the two screens as a user reads them, saving through
// the forms, the guarded deletions and a store that refuses writes.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "livestock/breeders.hpp"
#include "livestock/breeders_rules.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// An application whose registers are seeded in the store and read again as at start-up.
struct Screens : test::AppFixture
{
    // Writes the JSON text straight into the store, past the forms and their checks, so a test can
    // hold rows that no form would produce. The tests call restart() before they expect a screen
    // to show them. ASSERT_TRUE returns from this method alone: after a failed write the test
    // itself still goes on.
    void seed(std::string_view key, const std::string& text) { ASSERT_TRUE(app->state().store.set(key, text)); }
    // The same Application object carries on and the response is dropped. Tests that need a real
    // closing and reopening reset `app` and build another on the same folder.
    void restart() { app->handle(get("/demarrage")); }
    std::string open(const std::string& module) { return app->handle(get("/module?id=" + module)).body; }
    // The map keeps one value per name and sends the fields sorted by name. The path may carry a
    // query of its own, as in "/eleveurs/filtre?reinitialiser=1" with no form at all. Values are
    // given already decoded, so a test about percent-encoded bytes has to build its request by
    // hand.
    std::string post(const std::string& path, std::map<std::string, std::string> form = {})
    {
        return send("POST", path, FormFields(form.begin(), form.end())).body;
    }
    // Goes to the store at each call, so what comes back is what a save has left there and not
    // what the screen last drew.
    Rows stored(std::string_view key) { return loadCollection(app->state().store, key); }
    // The exact text kept under the key, for comparing before and after a refusal. A key with no
    // value reads as "", so the comparison also works for a register that was not written yet.
    std::string raw(std::string_view key) { return app->state().store.get(key).value_or(""); }
};

// The order and the gaps matter to the tests below. b2 comes first, so the farm form preselects
// it; it has no telephone, so its row shows a dash. The highest code is ELV-0002, so the next
// breeder gets ELV-0003. One record is Actif and the other Inactif, which lets the status filter
// tell them apart.
constexpr const char* TWO_BREEDERS =
    R"([{"id":"b2","code":"ELV-0002","prenom":"Moussa","nom":"Garba","sexe":"Homme","village":"Koura",)"
    R"("commune":"Dakoro","region":"Maradi","especePrincipale":"Ovins","statut":"Actif"},)"
    R"({"id":"b1","code":"ELV-0001","prenom":"Awa","nom":"Issa","sexe":"Femme","telephone":"90 11 22 33",)"
    R"("region":"Tahoua","especePrincipale":"Bovins","statut":"Inactif"}])";

// A form that passes the checks as long as both names are filled. It has no "id", which makes the
// post a creation; a test adds form["id"] to turn it into an edit.
std::map<std::string, std::string> breederForm(std::string prenom, std::string nom)
{
    return {{"prenom", std::move(prenom)},   {"nom", std::move(nom)}, {"sexe", "Femme"},  {"categorieAge", "Jeune"},
            {"telephone", "96 00 00 01"},    {"region", "Tillabéri"}, {"commune", "Say"}, {"village", "Tamou"},
            {"especePrincipale", "Caprins"}, {"statut", "Actif"}};
}

// The surface is passed as the text a browser would post, so that "", "12.75" and "-0.5" can all
// be tried. As with breederForm, the missing "id" means creation.
std::map<std::string, std::string> farmForm(std::string nom, std::string eleveurId, std::string superficie)
{
    return {{"nom", std::move(nom)},
            {"eleveurId", std::move(eleveurId)},
            {"type", "Familial"},
            {"systeme", "Transhumant"},
            {"superficie", std::move(superficie)},
            {"orientation", "Lait"},
            {"region", "Maradi"},
            {"departement", "Dakoro"},
            {"commune", "Dakoro"},
            {"village", ""},
            {"statut", "Actif"}};
}

std::size_t occurrences(const std::string& text, std::string_view piece)
{
    std::size_t count = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa". The links counted below cannot overlap, so there it is a plain
    // count.
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// ---- Rules -----------------------------------------------------------------------------------------------

TEST(BreedersRules, CardsCountTheWholeRegisterAndTrimmedRegions)
{
    // Row d has no "sexe" at all and a region made of spaces, so missing and blank fields go
    // through the count as well as filled ones.
    auto rows = json::parse(R"([
        {"id":"a","statut":"Actif","sexe":"Femme","region":"Tahoua"},
        {"id":"b","statut":"Actif","sexe":"Homme","region":"Tahoua "},
        {"id":"c","statut":"Inactif","sexe":"Femme","region":"tahoua"},
        {"id":"d","statut":"Inactif","region":"   "}])")
                    .as_array();
    breeders::BreederCards cards = breeders::breederCards(rows);
    EXPECT_EQ(cards.total, 4u);
    // Rows a and b. The count of women takes a and c, whatever their status, so the two cards are
    // independent of each other.
    EXPECT_EQ(cards.actifs, 2u);
    EXPECT_EQ(cards.femmes, 2u);
    EXPECT_EQ(cards.regions, 2u) << "Tahoua and 'Tahoua ' are one region, tahoua another, blank none";
}

TEST(BreedersRules, NamesByIdAndTheirAbsence)
{
    auto breeders = json::parse(R"([{"id":"b1","prenom":"Awa","nom":"Issa"}])").as_array();
    auto farms = json::parse(R"([{"id":"f1","nom":"Campement de Dakoro"}])").as_array();
    EXPECT_EQ(breederName(breeders, "b1"), "Awa Issa");
    // An id that no row carries gives a text to show instead of an error or an empty cell. The
    // empty id of a farm without a breeder, or of a record without a farm, ends in the same text.
    EXPECT_EQ(breederName(breeders, "b9"), "Non rattaché");
    EXPECT_EQ(farmName(farms, "f1"), "Campement de Dakoro");
    EXPECT_EQ(farmName(farms, ""), "Non rattaché");
}

TEST(BreedersRules, PlacesAndInitials)
{
    // Empty parts are dropped together with their separator, so there is no "Koura, , Maradi".
    // When all three are empty the result is the dash, not an empty string.
    EXPECT_EQ(breeders::placeText({"Koura", "", "Maradi"}), "Koura, Maradi");
    EXPECT_EQ(breeders::placeText({"", "", ""}), "—");
    EXPECT_EQ(breeders::initials("Élise", "Ousmane"), "ÉO") << "a whole accented letter, not half of it";
    // With no first name the single initial of the family name is left, with no blank in front of
    // it.
    EXPECT_EQ(breeders::initials("", "Issa"), "I");
}

TEST(FarmsRules, SurfaceCardIgnoresWhatIsNotANumber)
{
    // Four shapes of surface: a number, a text that is no number, a number typed as text, and no
    // field at all. The breeder link varies in the same way: set, empty, then absent twice.
    auto farms = json::parse(R"([
        {"id":"a","superficie":12.5,"statut":"Actif","eleveurId":"b1"},
        {"id":"b","superficie":"abc","statut":"Inactif","eleveurId":""},
        {"id":"c","superficie":"2","statut":"Actif"},
        {"id":"d"}])")
                     .as_array();
    breeders::FarmCards cards = breeders::farmCards(farms);
    EXPECT_EQ(cards.total, 4u);
    EXPECT_EQ(cards.actifs, 2u);
    // Only farm a has a breeder id that is not empty. farmCards receives no breeders' register, so
    // it cannot tell whether b1 exists.
    EXPECT_EQ(cards.rattaches, 1u);
    // 12.5 from a plus 2 from the text "2" of c. "abc" and the missing field add nothing, and they
    // do not turn the whole sum into NaN.
    EXPECT_DOUBLE_EQ(cards.surface, 14.5);
}

// ---- Breeders' screen --------------------------------------------------------------------------------------

TEST(BreedersScreen, ShowsCardsRowsAndEmptyStates)
{
    Screens f;
    // Nothing has been seeded yet, so this is the screen of a first use. The rows are added to the
    // same application afterwards, which shows both states in one test.
    std::string empty = f.open("eleveurs");
    EXPECT_NE(empty.find("Votre registre est vide"), std::string::npos);
    EXPECT_NE(empty.find("Enregistrez votre premier éleveur pour commencer."), std::string::npos);
    EXPECT_NE(empty.find(">Ajouter un éleveur<"), std::string::npos);

    f.seed(StorageKey::eleveurs, TWO_BREEDERS);
    f.restart();
    std::string screen = f.open("eleveurs");
    // The texts come from both records: the place joined from village, commune and region is
    // Moussa's, the telephone is Awa's. ">MG<" includes the tag ends, so that the initials are
    // matched as a whole element and not inside another word.
    for (const char* text : {"REGISTRE MÉTIER",
                             "Gérez les éleveurs, leurs coordonnées et les principales espèces "
                             "qu’ils élèvent.",
                             "+ Ajouter un éleveur", "fiches enregistrées",
                             "Rechercher par nom, code, téléphone, "
                             "commune…",
                             "Moussa Garba", "Koura, Dakoro, Maradi", "90 11 22 33", ">MG<", "pill pill-ok"})
        EXPECT_NE(screen.find(text), std::string::npos) << text;
    EXPECT_NE(screen.find(">—<"), std::string::npos) << "no telephone shows a dash";

    // No field of the two breeders contains "zzz", so the register is not empty but the result is.
    // The message therefore differs from the one for an empty register checked above.
    std::string none = f.post("/eleveurs/filtre", {{"recherche", "zzz"}, {"filtreStatut", "Tous"}});
    EXPECT_NE(none.find("Aucun résultat"), std::string::npos);
    EXPECT_NE(none.find("Modifiez les critères de recherche."), std::string::npos);
    EXPECT_NE(none.find("hx-swap-oob=\"outerHTML\""), std::string::npos) << "only the results are swapped";
}

TEST(BreedersScreen, SearchAndStatusFilter)
{
    Screens f;
    f.seed(StorageKey::eleveurs, TWO_BREEDERS);
    f.restart();
    f.open("eleveurs");
    // The two flags say which of the breeders must still be listed after the filter, so each case
    // checks a presence and an absence.
    struct Case
    {
        const char* name;
        const char* search;
        const char* status;
        bool moussa, awa;
    };
    // "  KOURA " is trimmed and compared without case, and so meets the village "Koura". "11 22"
    // matches inside "90 11 22 33", the inner space included. Search and status must both hold:
    // "koura" is Moussa, who is Actif, so with "Inactif" nobody is left. A status outside the
    // known ones counts as no status filter.
    const Case cases[] = {
        {"upper-case search finds a village", "  KOURA ", "Tous", true, false},
        {"telephone is searched", "11 22", "Tous", false, true},
        {"species group is searched", "bovins", "Tous", false, true},
        {"status alone", "", "Inactif", false, true},
        {"status and search together", "koura", "Inactif", false, false},
        {"unknown status lists all", "", "Supprimé", true, true},
    };
    // All cases share one application, so each post must replace the search and status of the post
    // before it and not add to them.
    for (const auto& c : cases) {
        std::string body = f.post("/eleveurs/filtre", {{"recherche", c.search}, {"filtreStatut", c.status}});
        EXPECT_EQ(body.find("Moussa Garba") != std::string::npos, c.moussa) << c.name;
        EXPECT_EQ(body.find("Awa Issa") != std::string::npos, c.awa) << c.name;
    }
    // The reset is asked through the query and sends no search fields, yet both breeders must be
    // listed.
    std::string reset = f.post("/eleveurs/filtre?reinitialiser=1");
    EXPECT_NE(reset.find("Moussa Garba"), std::string::npos);
    EXPECT_NE(reset.find("Awa Issa"), std::string::npos);
}

TEST(BreedersScreen, LongListsShowAPageAtATime)
{
    Screens f;
    std::string rows = "[";
    // Ids run from b0 to b149 and codes from ELV-1000 to ELV-1149. The comma is written before
    // each row but the first, which keeps the array valid JSON.
    for (int i = 0; i < 150; ++i)
        rows += std::string(i ? "," : "") + R"({"id":"b)" + std::to_string(i) + R"(","code":"ELV-)" +
                std::to_string(1000 + i) + R"(","prenom":"P","nom":"N","statut":"Actif"})";
    f.seed(StorageKey::eleveurs, rows + "]");
    f.restart();
    std::string first = f.open("eleveurs");
    // The card counts the whole register, although the page below it holds 100 rows.
    EXPECT_EQ(test::cardValue(first, "Total"), "150");
    // Each row drawn has one edit link with "?id=", so counting the links counts the rows. The
    // link that opens an empty form has no id and is not counted.
    EXPECT_EQ(occurrences(first, "/eleveurs/formulaire?id="), 100u);
    EXPECT_NE(first.find("/eleveurs/lignes?depuis=100"), std::string::npos);
    // The offset is the number of rows already shown: 150 − 100 leaves 50. Being the last page, it
    // must not carry another "more-rows" element, or the list would go on asking.
    std::string second = f.app->handle(f.get("/eleveurs/lignes?depuis=100")).body;
    EXPECT_EQ(occurrences(second, "/eleveurs/formulaire?id="), 50u);
    EXPECT_EQ(second.find("more-rows"), std::string::npos);
}

TEST(BreedersScreen, HostileTextIsShownEscaped)
{
    Screens f;
    // In the raw string \" is a JSON escape, so the stored id is x"><b, which would end an
    // attribute and its tag if written as it is. The first name and the village hold whole tags,
    // and the family name holds an apostrophe, an ampersand and quotes.
    f.seed(StorageKey::eleveurs,
           R"([{"id":"x\"><b","code":"ELV-0001","prenom":"<script>alert(1)</script>","nom":"O'Hara & \"Fils\"",)"
           R"("village":"<img src=x>","statut":"Actif"}])");
    f.restart();
    std::string screen = f.open("eleveurs");
    EXPECT_EQ(screen.find("<script>alert"), std::string::npos);
    EXPECT_EQ(screen.find("<img src=x>"), std::string::npos);
    // One name covers the five characters that matter in HTML: <, >, ', & and ". The absence
    // checks above would also pass if the text were dropped; this one proves that it is shown.
    EXPECT_NE(screen.find("&lt;script&gt;alert(1)&lt;/script&gt; O&#39;Hara &amp; &quot;Fils&quot;"),
              std::string::npos);
    // %22%3E%3Cb decodes to "><b, so the record is found only if the query is decoded before the
    // id is compared.
    std::string dialog = f.app->handle(f.get("/eleveurs/supprimer/confirmer?id=x%22%3E%3Cb")).body;
    EXPECT_NE(dialog.find("La fiche de <strong>&lt;script&gt;"), std::string::npos);
    // The id is written back inside a value attribute of the dialog, where a bare quote would cut
    // it short and the deletion would post another id.
    EXPECT_NE(dialog.find("value=\"x&quot;&gt;&lt;b\""), std::string::npos);
}

// ---- Breeder form ------------------------------------------------------------------------------------------

TEST(BreedersForm, NewFormTakesTheStructurePlaceAndCreatesAtTheFront)
{
    Screens f;
    f.seed(StorageKey::eleveurs, TWO_BREEDERS);
    f.restart();
    // Set on the state in memory, after the restart, without going through the store. The new form
    // must take these as its first values for region and commune.
    f.app->state().structure["region"] = "Zinder";
    f.app->state().structure["commune"] = "Mirriah";
    std::string dialog = f.app->handle(f.get("/eleveurs/formulaire")).body;
    for (const char* text :
         {"MODULE ÉLEVEURS", "Nouvel éleveur", "Créer l’éleveur", "value=\"Zinder\"", "value=\"Mirriah\"",
          "Tranche d’âge", "Non renseignée", "Ex. 90 00 00 00", "Mixte (plusieurs espèces)"})
        EXPECT_NE(dialog.find(text), std::string::npos) << text;

    f.open("eleveurs");
    std::string body = f.post("/eleveurs/enregistrer", breederForm("Aïcha", "Mahamadou"));
    EXPECT_NE(body.find("✓ Éleveur enregistré"), std::string::npos);
    // The new record is expected at index 0, with the two seeded ones behind it.
    const json::array& rows = *f.stored(StorageKey::eleveurs);
    ASSERT_EQ(rows.size(), 3u);
    const json::object& created = rows[0].as_object();
    // ELV-0001 and ELV-0002 are taken, so the next number is 3, padded to four digits.
    EXPECT_EQ(textOf(created, "code"), "ELV-0003");
    EXPECT_EQ(textOf(created, "prenom"), "Aïcha");
    EXPECT_EQ(textOf(created, "categorieAge"), "Jeune");
    // The application runs on the fixture's clock, so the time of creation can be compared
    // exactly.
    EXPECT_EQ(textOf(created, "createdAt"), nowIsoUtc(f.clock));
    // 36 characters is the length of a UUID written as text: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(textOf(created, "id").size(), 36u);
    EXPECT_EQ(f.stored(StorageKey::eleveurs)->size(), 3u);
    EXPECT_NE(body.find("Aïcha Mahamadou"), std::string::npos) << "the screen is redrawn";
}

TEST(BreedersForm, EditKeepsIdentityAndOtherFields)
{
    Screens f;
    // "note" is a field the form does not know, and the code is not the one a first record would
    // get. Both would be lost or changed if the save rebuilt the record from the form alone.
    f.seed(StorageKey::eleveurs, R"([{"id":"b1","code":"ELV-0007","prenom":"Awa","nom":"Issa",)"
                                 R"("createdAt":"2024-01-01T00:00:00.000Z","note":"gardée"}])");
    f.restart();
    std::string dialog = f.app->handle(f.get("/eleveurs/formulaire?id=b1")).body;
    EXPECT_NE(dialog.find("Modifier l’éleveur"), std::string::npos);
    EXPECT_NE(dialog.find("Enregistrer les modifications"), std::string::npos);
    EXPECT_NE(dialog.find("value=\"Awa\""), std::string::npos);

    auto form = breederForm("Awa", "Souley");
    // The id alone makes this save an edit of b1; without it the same fields would add a second
    // record.
    form["id"] = "b1";
    EXPECT_NE(f.post("/eleveurs/enregistrer", form).find("✓ Éleveur modifié"), std::string::npos);
    const json::object& edited = f.stored(StorageKey::eleveurs)->at(0).as_object();
    // The family name comes from the form. The code, the creation date and the note are not
    // posted, so the three checks that follow hold only if the save merges the form into the
    // stored record.
    EXPECT_EQ(textOf(edited, "nom"), "Souley");
    EXPECT_EQ(textOf(edited, "code"), "ELV-0007");
    EXPECT_EQ(textOf(edited, "createdAt"), "2024-01-01T00:00:00.000Z");
    EXPECT_EQ(textOf(edited, "note"), "gardée");
}

TEST(BreedersForm, RefusalsKeepTheDialogAndWriteNothing)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> form;
        const char* message;
    };
    // Both names are valid here, so the refusal can only come from the id, which is in no
    // register.
    auto unknown = breederForm("Awa", "Issa");
    unknown["id"] = "absent";
    const Case cases[] = {
        {"first name missing", breederForm("", "Issa"), "Le prénom et le nom sont obligatoires."},
        {"name missing", breederForm("Awa", ""), "Le prénom et le nom sont obligatoires."},
        {"edit of a record gone", unknown, "Cette fiche n’existe plus."},
    };
    for (const auto& c : cases) {
        // A new application for each case, so a record written by mistake in one case cannot hide
        // in the next.
        Screens f;
        std::string before = f.raw(StorageKey::eleveurs);
        f.app->handle(f.get("/eleveurs/formulaire"));
        std::string body = f.post("/eleveurs/enregistrer", c.form);
        EXPECT_NE(body.find(std::string("⚠ ") + c.message), std::string::npos) << c.name;
        // A response that names "dialog-root" would replace or empty the dialog. Its absence is
        // what leaves the user's typing in place.
        EXPECT_EQ(body.find("dialog-root"), std::string::npos) << c.name << ": the dialog stays as typed";
        EXPECT_EQ(f.raw(StorageKey::eleveurs), before) << c.name;
    }
}

TEST(BreedersForm, IllFormedBytesPostedAreSavedAsReplacementAndSurviveARestart)
{
    // "%C3" alone is the first byte of "é" with nothing after it; "%ED%A0%80" encodes a surrogate.
    std::string posted = "prenom=Am%C3&nom=Sal%ED%A0%80i";
    // Adds the rest of a valid form, encoded, after the two names written by hand. The names are
    // skipped so that neither is sent twice.
    for (const auto& [name, value] : breederForm("", ""))
        if (name != "prenom" && name != "nom")
            posted += "&" + name + "=" + urlEncode(value);
    Screens f;
    f.restart();
    f.open("eleveurs");
    // The request is built by hand and parsed by parseFormFields, because the bytes have to pass
    // through the form decoder; post() would hand over values already decoded.
    Request request = f.get("/eleveurs/enregistrer");
    request.method = "POST";
    request.form = parseFormFields(posted);
    EXPECT_NE(f.app->handle(request).body.find("✓ Éleveur enregistré"), std::string::npos);

    // The application is closed and opened again on the same folder: the register must still read.
    f.app.reset();
    // make_unique runs before the assignment. Without the reset just above, the second application
    // would open the folder while the first still had it.
    f.app = std::make_unique<Application>(AppConfig{f.dir.path(), &f.clock});
    f.restart();
    EXPECT_TRUE(parseJson(f.raw(StorageKey::eleveurs)).ok);
    Rows rows = f.stored(StorageKey::eleveurs);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(textOf(rows->at(0).as_object(), "prenom"), "Am\uFFFD");
    // The first name ends with one stray byte and gets one replacement character. Here each of the
    // three bytes ED, A0 and 80 is replaced separately, hence three of them before the "i".
    EXPECT_EQ(textOf(rows->at(0).as_object(), "nom"), "Sal\uFFFD\uFFFD\uFFFDi");
    EXPECT_NE(f.open("eleveurs").find("Am\uFFFD Sal"), std::string::npos);
}

TEST(BreedersForm, StoredLoneSurrogateIsKeptThroughScreensSearchAndSaves)
{
    // A register written by JSON.stringify may hold a lone surrogate escape; it is no request input, so
    // nothing replaces it: the record shows, is searched, and is written back with the same escape.
    Screens f;
    f.seed(StorageKey::eleveurs, R"([{"id":"b1","code":"ELV-0001","prenom":"Awa\ud800","nom":"Issa"}])");
    f.restart();
    EXPECT_NE(f.open("eleveurs").find("ELV-0001"), std::string::npos);
    EXPECT_NE(f.post("/eleveurs/filtre", {{"recherche", "awa"}, {"filtreStatut", "Tous"}}).find("ELV-0001"),
              std::string::npos);
    // Saving another breeder writes the whole register again, the old record included. That is how
    // the untouched record gets a chance to be altered.
    EXPECT_NE(f.post("/eleveurs/enregistrer", breederForm("Aïcha", "Mahamadou")).find("✓ Éleveur enregistré"),
              std::string::npos);
    EXPECT_NE(f.raw(StorageKey::eleveurs).find(R"("prenom":"Awa\ud800","nom":"Issa")"), std::string::npos);

    f.app.reset();
    f.app = std::make_unique<Application>(AppConfig{f.dir.path(), &f.clock});
    f.restart();
    ASSERT_EQ(f.stored(StorageKey::eleveurs)->size(), 2u);
    // Once parsed, the escape is held as the three bytes ED A0 80. The same bytes are replaced
    // when they arrive in a form, as the test above shows. The record is at index 1 because the
    // new breeder went in front.
    EXPECT_EQ(textOf(f.stored(StorageKey::eleveurs)->at(1).as_object(), "prenom"), "Awa\xED\xA0\x80");
}

TEST(BreedersForm, RefusedWriteShowsTheFailureAndChangesNothing)
{
    Screens f;
    f.seed(StorageKey::eleveurs, TWO_BREEDERS);
    f.restart();
    std::string before = f.raw(StorageKey::eleveurs);
    // The rows as loadCollection gives them, kept beside the raw text, so that both ways of
    // reading the register are compared after the failure.
    std::string inMemory = toJsonText(*f.stored(StorageKey::eleveurs));
    // Makes the next write fail, once. It is armed again before the deletion below, since the save
    // has used it up.
    f.app->state().store.failNthWrite(1);
    std::string body = f.post("/eleveurs/enregistrer", breederForm("Aïcha", "Mahamadou"));
    EXPECT_NE(body.find("Erreur : impossible de sauvegarder."), std::string::npos);
    // As with a refused form, the dialog is left alone, so the user can try again without typing
    // everything anew.
    EXPECT_EQ(body.find("dialog-root"), std::string::npos);
    EXPECT_EQ(f.raw(StorageKey::eleveurs), before);
    EXPECT_EQ(toJsonText(*f.stored(StorageKey::eleveurs)), inMemory);

    f.app->state().store.failNthWrite(1);
    body = f.post("/eleveurs/supprimer", {{"id", "b1"}});
    EXPECT_NE(body.find("Erreur : impossible de sauvegarder."), std::string::npos);
    EXPECT_EQ(f.stored(StorageKey::eleveurs)->size(), 2u);
    EXPECT_EQ(f.raw(StorageKey::eleveurs), before);
}

// ---- Breeder deletion --------------------------------------------------------------------------------------

TEST(BreedersDeletion, RefusedWhileFarmsAreAttached)
{
    Screens f;
    f.seed(StorageKey::eleveurs, TWO_BREEDERS);
    // Both farms point to b2, so b1 stays free of farms and the message must count 2.
    f.seed(StorageKey::elevages, R"([{"id":"f1","nom":"A","eleveurId":"b2"},{"id":"f2","nom":"B","eleveurId":"b2"}])");
    f.restart();
    // The confirmation is offered even though farms are attached. The farms are counted when the
    // deletion itself is posted.
    std::string dialog = f.app->handle(f.get("/eleveurs/supprimer/confirmer?id=b2")).body;
    for (const char* text : {"CONFIRMATION", "Supprimer cet éleveur ?",
                             "La fiche de <strong>Moussa Garba</strong> sera "
                             "supprimée de cet ordinateur.",
                             "Supprimer définitivement", "alertdialog"})
        EXPECT_NE(dialog.find(text), std::string::npos) << text;

    std::string refused = f.post("/eleveurs/supprimer", {{"id", "b2"}});
    EXPECT_NE(refused.find("⚠ Suppression refusée : 2 élevage(s) rattaché(s) à cet éleveur"), std::string::npos);
    // An empty dialog-root swapped in out of band empties the dialog. This differs from a refused
    // form, where nothing is typed again and the dialog stays open.
    EXPECT_NE(refused.find("id=\"dialog-root\" hx-swap-oob=\"innerHTML\"></div>"), std::string::npos)
        << "the dialog closes";
    EXPECT_EQ(f.stored(StorageKey::eleveurs)->size(), 2u);

    // The farms are removed through their own screen and not by seeding, so the breeder's deletion
    // must notice what another screen has changed.
    EXPECT_NE(f.post("/elevages/supprimer", {{"id", "f1"}}).find("✓ Élevage supprimé"), std::string::npos);
    EXPECT_NE(f.post("/elevages/supprimer", {{"id", "f2"}}).find("✓ Élevage supprimé"), std::string::npos);
    EXPECT_NE(f.post("/eleveurs/supprimer", {{"id", "b2"}}).find("✓ Éleveur supprimé"), std::string::npos);
    const json::array& left = *f.stored(StorageKey::eleveurs);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(textOf(left[0].as_object(), "id"), "b1");
}

// ---- Farms' screen ------------------------------------------------------------------------------------------

TEST(FarmsScreen, EmptyStatesDependOnBreeders)
{
    Screens f;
    // With no breeder there is nobody to attach a farm to, so the empty state leads to the
    // breeders' screen instead of offering the farm form.
    std::string noBreeder = f.open("elevages");
    EXPECT_NE(noBreeder.find("Aucun élevage enregistré"), std::string::npos);
    EXPECT_NE(noBreeder.find("Créez d’abord un éleveur, puis son élevage."), std::string::npos);
    EXPECT_NE(noBreeder.find("hx-get=\"/module?id=eleveurs\" hx-swap=\"none\">Ouvrir Éleveurs"), std::string::npos);
    std::string form = f.app->handle(f.get("/elevages/formulaire")).body;
    EXPECT_NE(form.find("Créez au moins un éleveur avant d’enregistrer un élevage."), std::string::npos);
    // The form still opens, but its button is disabled, which keeps the user from filling in a
    // farm that the save would refuse.
    EXPECT_NE(form.find("disabled>Créer l’élevage"), std::string::npos);

    f.seed(StorageKey::eleveurs, TWO_BREEDERS);
    f.restart();
    std::string withBreeders = f.open("elevages");
    EXPECT_NE(withBreeders.find("Ajoutez le premier élevage et rattachez-le à un éleveur."), std::string::npos);
    EXPECT_NE(withBreeders.find(">Ajouter un élevage<"), std::string::npos);
}

TEST(FarmsScreen, RowsShowBreederPlaceSurfaceAndPresentHeads)
{
    Screens f;
    f.seed(StorageKey::eleveurs, TWO_BREEDERS);
    // f1 is complete. f2 collects the awkward values: a breeder id found in no record, a surface
    // that is not a number, and no place. They must give the fallback texts, not drop the row.
    f.seed(StorageKey::elevages,
           R"([{"id":"f1","code":"ELG-0001","nom":"Campement de Dakoro","eleveurId":"b2","type":"Familial",)"
           R"("systeme":"Nomade","superficie":1250.5,"orientation":"Lait","commune":"Dakoro","region":"Maradi",)"
           R"("statut":"Actif"},)"
           R"({"id":"f2","code":"ELG-0002","nom":"Ferme orpheline","eleveurId":"gone","superficie":"x",)"
           R"("statut":"Inactif"}])");
    // Heads are counted per farm among animals with the status Présent. a3 is sold, so f1 shows 2;
    // no animal names f2, so it shows 0.
    f.seed(StorageKey::animaux, R"([{"id":"a1","elevageId":"f1","statut":"Présent"},)"
                                R"({"id":"a2","elevageId":"f1","statut":"Présent"},)"
                                R"({"id":"a3","elevageId":"f1","statut":"Vendu"}])");
    f.restart();
    std::string screen = f.open("elevages");
    // The narrow no-break space that separates thousands in the French format: 1250.5 is shown as
    // 1, this space, then 250,5.
    const std::string nnbsp = "\u202F";
    const std::vector<std::string> texts = {"Rattachez les fermes, campements et unités d’élevage aux éleveurs",
                                            "1" + nnbsp + "250,5 ha",
                                            "surface pastorale déclarée",
                                            "Moussa Garba",
                                            "Non rattaché",
                                            "Dakoro, Maradi",
                                            "Localisation à préciser",
                                            "2 tête(s)",
                                            "0 tête(s)",
                                            "NaN ha"}; // a stored surface that is not a number, as formatted
    for (const auto& text : texts)
        EXPECT_NE(screen.find(text), std::string::npos) << text;

    // "garba" is in none of f1's own fields. The match goes through eleveurId b2 to Moussa Garba;
    // f2 has no known breeder and cannot match.
    std::string found = f.post("/elevages/filtre", {{"recherche", "garba"}, {"filtreStatut", "Tous"}});
    EXPECT_NE(found.find("Campement de Dakoro"), std::string::npos) << "search covers the breeder's name";
    EXPECT_EQ(found.find("Ferme orpheline"), std::string::npos);
}

// ---- Farm form ------------------------------------------------------------------------------------------------

TEST(FarmsForm, NewFormPreselectsTheFirstBreederAndSavesTheSurfaceAsANumber)
{
    Screens f;
    f.seed(StorageKey::eleveurs, TWO_BREEDERS);
    f.restart();
    std::string dialog = f.app->handle(f.get("/elevages/formulaire")).body;
    // The breeder is a lookup box (a cooperative may hold thousands): the first one chosen, shown by its label.
    EXPECT_NE(dialog.find("name=\"eleveurId\" value=\"b2\""), std::string::npos);
    EXPECT_NE(dialog.find("value=\"ELV-0002 · Moussa Garba\""), std::string::npos);
    EXPECT_EQ(dialog.find("Moussa Garba</option>"), std::string::npos) << "no breeder listed in a select";
    std::string matches = f.app->handle(f.get("/eleveurs/choix?q=garba")).body;
    EXPECT_NE(matches.find("data-value=\"b2\""), std::string::npos);
    EXPECT_EQ(matches.find("data-value=\"b1\""), std::string::npos);
    EXPECT_NE(dialog.find("Ex. Campement de Dakoro"), std::string::npos);
    EXPECT_NE(dialog.find("step=\"0.01\""), std::string::npos);

    // Saved first, so it ends at index 1 once the next farm has been put in front of it.
    EXPECT_NE(f.post("/elevages/enregistrer", farmForm("Ferme vide", "b1", "")).find("✓ Élevage enregistré"),
              std::string::npos);
    EXPECT_NE(f.post("/elevages/enregistrer", farmForm("Ferme 2", "b1", "12.75")).find("✓ Élevage enregistré"),
              std::string::npos);
    const json::array& farms = *f.stored(StorageKey::elevages);
    ASSERT_EQ(farms.size(), 2u);
    EXPECT_EQ(textOf(farms[0].as_object(), "code"), "ELG-0002");
    EXPECT_TRUE(farms[0].as_object().at("superficie").is_number());
    // Read in the raw text, since the parsed value could not show how it was written. No quote
    // comes before 12.75 and a comma follows at once, so it is a JSON number with no digits added.
    EXPECT_NE(f.raw(StorageKey::elevages).find("\"superficie\":12.75,"), std::string::npos);
    EXPECT_EQ(jsNumber(farms[1].as_object().at("superficie")), 0) << "an empty surface stores 0";
    EXPECT_EQ(textOf(farms[1].as_object(), "eleveurId"), "b1");

    // Changes the name, the breeder and the surface of the older farm. It must stay at index 1 and
    // keep ELG-0001, as a breeder does when edited.
    auto edit = farmForm("Ferme renommée", "b2", "3");
    edit["id"] = textOf(farms[1].as_object(), "id");
    EXPECT_NE(f.post("/elevages/enregistrer", edit).find("✓ Élevage modifié"), std::string::npos);
    EXPECT_EQ(textOf(f.stored(StorageKey::elevages)->at(1).as_object(), "nom"), "Ferme renommée");
    EXPECT_EQ(textOf(f.stored(StorageKey::elevages)->at(1).as_object(), "code"), "ELG-0001");
}

TEST(FarmsForm, RefusalsNameTheFirstFailedCheck)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> form;
        const char* message;
    };
    // Each form has a single fault and is otherwise valid, so the message points to one check. b9
    // is refused like an empty choice: the id is looked up in the breeders' register, not just
    // tested for being filled. "-0.5" is a proper number and fails on its sign.
    const Case cases[] = {
        {"name missing", farmForm("", "b1", "1"), "Le nom de l’élevage est obligatoire."},
        {"no breeder chosen", farmForm("Ferme", "", "1"), "Sélectionnez l’éleveur responsable."},
        {"breeder not in the register", farmForm("Ferme", "b9", "1"), "Sélectionnez l’éleveur responsable."},
        {"negative surface", farmForm("Ferme", "b1", "-0.5"), "La surface pastorale ne peut pas être négative."},
    };
    for (const auto& c : cases) {
        Screens f;
        f.seed(StorageKey::eleveurs, TWO_BREEDERS);
        f.restart();
        std::string before = f.raw(StorageKey::elevages);
        std::string body = f.post("/elevages/enregistrer", c.form);
        EXPECT_NE(body.find(std::string("⚠ ") + c.message), std::string::npos) << c.name;
        EXPECT_EQ(f.raw(StorageKey::elevages), before) << c.name;
    }
}

// ---- Farm deletion ---------------------------------------------------------------------------------------------

TEST(FarmsDeletion, RefusedWhileAnythingRefersToTheFarm)
{
    struct Case
    {
        const char* name;
        std::string_view key;
        const char* rows;
        const char* message;
    };
    // A sold animal still blocks the deletion, although the farm's head count ignores it: its
    // record would be left naming a farm that is gone. Of the two pastures only p1 names f1, so
    // the message says 1. All three counts are shown, zeros included.
    const Case cases[] = {
        {"one sold animal", StorageKey::animaux, R"([{"id":"a1","elevageId":"f1","statut":"Vendu"}])",
         "Suppression refusée : 1 animal(aux), 0 troupeau(x) et 0 pâturage(s) rattachés"},
        {"two herds", StorageKey::troupeaux, R"([{"id":"t1","elevageId":"f1"},{"id":"t2","elevageId":"f1"}])",
         "Suppression refusée : 0 animal(aux), 2 troupeau(x) et 0 pâturage(s) rattachés"},
        {"one pasture", StorageKey::paturages, R"([{"id":"p1","elevageId":"f1"},{"id":"p2","elevageId":"f9"}])",
         "Suppression refusée : 0 animal(aux), 0 troupeau(x) et 1 pâturage(s) rattachés"},
    };
    for (const auto& c : cases) {
        Screens f;
        f.seed(StorageKey::eleveurs, TWO_BREEDERS);
        f.seed(StorageKey::elevages, R"([{"id":"f1","nom":"Campement","eleveurId":"b2"}])");
        f.restart();
        f.seed(c.key, c.rows); // written by another screen after start-up: read fresh
        std::string body = f.post("/elevages/supprimer", {{"id", "f1"}});
        EXPECT_NE(body.find(std::string("⚠ ") + c.message), std::string::npos) << c.name;
        EXPECT_EQ(f.stored(StorageKey::elevages)->size(), 1u) << c.name;
    }
}

TEST(FarmsDeletion, DialogNamesTheFarmAndDeletionKeepsTheBreeder)
{
    Screens f;
    f.seed(StorageKey::eleveurs, TWO_BREEDERS);
    f.seed(StorageKey::elevages, R"([{"id":"f1","nom":"Campement","eleveurId":"b2"}])");
    f.restart();
    std::string dialog = f.app->handle(f.get("/elevages/supprimer/confirmer?id=f1")).body;
    EXPECT_NE(dialog.find("Supprimer cet élevage ?"), std::string::npos);
    EXPECT_NE(dialog.find("L’élevage <strong>Campement</strong> sera supprimé de cet ordinateur. L’éleveur rattaché "
                          "restera conservé."),
              std::string::npos);
    // One write fails, then the same request is sent again and succeeds. The failed attempt must
    // therefore leave the farm in place and still deletable.
    f.app->state().store.failNthWrite(1);
    EXPECT_NE(f.post("/elevages/supprimer", {{"id", "f1"}}).find("Erreur : impossible de sauvegarder."),
              std::string::npos);
    EXPECT_EQ(f.stored(StorageKey::elevages)->size(), 1u);
    EXPECT_NE(f.post("/elevages/supprimer", {{"id", "f1"}}).find("✓ Élevage supprimé"), std::string::npos);
    EXPECT_TRUE(f.stored(StorageKey::elevages)->empty());
    // Deleting the farm must not reach the breeders' register, as the dialog has just promised.
    EXPECT_EQ(f.stored(StorageKey::eleveurs)->size(), 2u);
}

TEST(FarmsLinks, EntryPointsOpenTheForms)
{
    Screens f;
    f.seed(StorageKey::eleveurs, TWO_BREEDERS);
    f.restart();
    // Called directly on the state, without a request to a route, and must give the same form as
    // the farms' screen does.
    std::string newFarm = openNewFarmForm(f.app->state()).body;
    EXPECT_NE(newFarm.find("Nouvel élevage"), std::string::npos);
    std::string edit = openBreederEditForm(f.app->state(), "b1").body;
    EXPECT_NE(edit.find("Modifier l’éleveur"), std::string::npos);
    // The telephone comes from b1's stored record, so the form is filled from the register and not
    // just titled as an edit.
    EXPECT_NE(edit.find("value=\"90 11 22 33\""), std::string::npos);
}

} // namespace
} // namespace ornaki
