// The frame: start-up, the layout a user reads, module switching, toasts and the structure settings.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/frame.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

using test::AppFixture;

// Searches the page's raw bytes without decoding, so an expected text must be spelled as the HTML
// is written, with apostrophes as character references.
bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// A key that was never written reads back as an empty optional, which is not equal to "[]". The
// closing loop therefore tells an existing empty register from an absent one.
TEST(Frame, EmptyStoreStartsOnTheDashboardWithTheDefaultStructure)
{
    AppFixture f;
    auto page = f.app->handle(f.get("/demarrage")).body;
    EXPECT_TRUE(contains(page, "Bonjour, Administrateur"));
    EXPECT_TRUE(contains(page, "Coopérative d&#39;éleveurs pilote · votre espace ORNAKI Bovara est prêt."));
    EXPECT_TRUE(contains(page, "aria-current=\"page\""));
    EXPECT_TRUE(contains(page, "v1.0.5"));
    EXPECT_EQ(f.app->state().currentModule, "dashboard");
    EXPECT_FALSE(contains(page, "alerte(s) à suivre")) << "no alert engine yet: no badge";
    // The frame-held registers exist after the first start, even empty.
    for (auto key : {StorageKey::production, StorageKey::stocks, StorageKey::mouvements, StorageKey::finances,
                     StorageKey::eleveurs, StorageKey::elevages})
        EXPECT_EQ(f.app->state().store.get(key), "[]") << key;
}

TEST(Frame, StartUpKeepsEveryElementOfFrameRegistersAndNeverWritesAnUnreadableOne)
{
    AppFixture f;
    // Both documents are seeded before the first request, because start-up is what reads them. The
    // array mixes a record, an object without id and a bare number, so writing back only the
    // usable record would change the stored text.
    f.app->state().store.set(StorageKey::eleveurs, R"([{"id":"a","nom":"Issa"},{"nom":"sans id"},7])");
    f.app->state().store.set(StorageKey::elevages, "pas du JSON");
    f.app->handle(f.get("/demarrage"));
    // Compared as text, not as parsed values, so even a rewrite with the same content in another
    // layout would fail.
    EXPECT_EQ(f.app->state().store.get(StorageKey::eleveurs), R"([{"id":"a","nom":"Issa"},{"nom":"sans id"},7])")
        << "the elements that are not records are hidden, never dropped";
    EXPECT_EQ(f.app->state().store.get(StorageKey::elevages), "pas du JSON") << "writing it back would lose it";
}

TEST(Frame, EveryModuleHasAScreenAndUnknownIdsFallBackToTheDashboard)
{
    AppFixture f;
    for (const auto& module : MODULES()) {
        auto body = f.app->handle(f.get("/module?id=" + std::string(module.id))).body;
        EXPECT_TRUE(contains(body, "id=\"screen\"")) << module.id;
        // The state is checked as well as the page, since an id that fell back to the dashboard
        // could still draw a screen.
        EXPECT_EQ(f.app->state().currentModule, module.id);
    }
    // The app is reused, so the module current before this request is the last one of the loop,
    // not the start-up value.
    f.app->handle(f.get("/module?id=inconnu"));
    EXPECT_EQ(f.app->state().currentModule, "dashboard");
}

TEST(Frame, ModuleSwitchRereadsRegistersWrittenElsewhere)
{
    AppFixture f;
    // Reading first makes the registers hold the empty list before the store changes behind them.
    // Without it, the last check could pass on a first load alone.
    EXPECT_TRUE(f.app->state().registers.rows(StorageKey::animaux)->empty());
    f.app->state().store.set(StorageKey::animaux, R"([{"id":"x","statut":"Présent"}])");
    f.app->handle(f.get("/module?id=parametres"));
    EXPECT_EQ(f.app->state().registers.rows(StorageKey::animaux)->size(), 1u);
}

TEST(Frame, ToastLifetimeDependsOnLength)
{
    // Both sides of the limit: 70 characters still get the short time, 71 get the long one.
    EXPECT_EQ(toastDurationMs(std::string(70, 'a')), 2600);
    EXPECT_EQ(toastDurationMs(std::string(71, 'a')), 4500);
    EXPECT_EQ(toastDurationMs("Élevage supprimé"), 2600);
    // Length counts UTF-16 units: 70 accented letters are still 70 characters.
    std::string accented;
    // "é" takes two bytes in UTF-8, so the string is 140 bytes long and a count of bytes would
    // give 4500.
    for (int i = 0; i < 70; ++i)
        accented += "é";
    EXPECT_EQ(toastDurationMs(accented), 2600);
}

TEST(Frame, ASuccessReadsWithItsCheckMarkAndARefusalWithItsOwn)
{
    AppFixture f;
    // The reply is built straight on the state, with no request, so only the toast's own rendering
    // is under test.
    auto done = Reply(f.app->state()).toast("Élevage supprimé").done().body;
    EXPECT_TRUE(contains(done, "✓ Élevage supprimé"));
    EXPECT_TRUE(contains(done, "data-duration=\"2600\""));
    EXPECT_FALSE(contains(done, "toast-error"));
    EXPECT_FALSE(contains(done, "role=\"alert\""));

    auto refused = Reply(f.app->state()).refusal("Suppression refusée").done().body;
    EXPECT_TRUE(contains(refused, "⚠ Suppression refusée"));
    EXPECT_FALSE(contains(refused, "✓"));
    EXPECT_TRUE(contains(refused, R"(class="toast toast-error" role="alert")")) << "announced at once";
}

TEST(Structure, SettingsShowDefaultsAndNonRenseigne)
{
    AppFixture f;
    auto body = f.app->handle(f.get("/module?id=parametres")).body;
    EXPECT_TRUE(contains(body, "Coopérative d&#39;éleveurs pilote"));
    EXPECT_TRUE(contains(body, "Non renseigné"));
    EXPECT_TRUE(contains(body, "01 · ORGANISATION"));
    EXPECT_TRUE(
        contains(body, "Configuration prévue pour une prochaine étape. Aucun réglage existant n&#39;est modifié."));
}

TEST(Structure, LiveTypingChangesMemoryOnlyUntilSaved)
{
    AppFixture f;
    // The name carries characters that HTML reserves, so the live preview has to escape them. The
    // empty responsable makes the greeting fall back to "Administrateur".
    auto body = f.send("POST", "/structure/saisie", {{"nom", "<b>Tahoua & Co</b>"}, {"responsable", ""}}).body;
    EXPECT_TRUE(contains(body, "&lt;b&gt;Tahoua &amp; Co&lt;/b&gt;"));
    EXPECT_TRUE(contains(body, "Bonjour, Administrateur"));
    EXPECT_FALSE(f.app->state().store.get(StorageKey::structure)) << "typing writes nothing";

    body = f.send("POST", "/structure/enregistrer",
                  {{"nom", "Groupement"},
                   {"type", "ONG"},
                   {"region", "Tahoua"},
                   {"commune", "Abalak"},
                   {"responsable", "Aïssa"}})
               .body;
    EXPECT_TRUE(contains(body, "✓ Configuration de la structure enregistrée"));
    EXPECT_TRUE(contains(body, "Bonjour, Aïssa"));
    // The exact text also fixes the order of the fields: nom, type, region, commune, responsable.
    EXPECT_EQ(f.app->state().store.get(StorageKey::structure),
              R"({"nom":"Groupement","type":"ONG","region":"Tahoua","commune":"Abalak","responsable":"Aïssa"})");
}

TEST(Structure, RefusedWriteKeepsTheDialogAndSaysSo)
{
    AppFixture f;
    // The save's first write is refused, so the reply must not claim success and the key must stay
    // absent.
    f.app->state().store.failNthWrite(1);
    auto body = f.send("POST", "/structure/enregistrer", {{"nom", "Groupement"}}).body;
    EXPECT_FALSE(contains(body, "Configuration de la structure enregistrée"));
    EXPECT_TRUE(contains(body, "impossible d&#39;enregistrer"));
    EXPECT_FALSE(f.app->state().store.get(StorageKey::structure));
}

TEST(Structure, UnreadableDocumentGivesTheDefaultAndPartialOnesStayPartial)
{
    AppFixture f;
    f.app->state().store.set(StorageKey::structure, "{pas du JSON");
    f.app->handle(f.get("/demarrage"));
    // Read from the state, not from the page, so the apostrophe is not escaped here.
    EXPECT_EQ(textOf(f.app->state().structure, "nom"), "Coopérative d'éleveurs pilote");
    // This document is readable, so it replaces the default whole: the missing type reads as an
    // empty text and is not filled in from the default.
    f.app->state().store.set(StorageKey::structure, R"({"nom":"Seul le nom"})");
    auto page = f.app->handle(f.get("/demarrage")).body;
    EXPECT_TRUE(contains(page, "Bonjour, Administrateur"));
    EXPECT_EQ(textOf(f.app->state().structure, "type"), "");
}

TEST(Structure, DialogShowsAStoredTypeOutsideTheListAsItStands)
{
    AppFixture f;
    // The first document has no type, so the selected option has an empty value and the label "Non
    // renseigné". The second gives "Association" as both value and label.
    for (const char* stored : {R"({"nom":"Seul le nom"})", R"({"nom":"G","type":"Association"})"}) {
        f.app->state().store.set(StorageKey::structure, stored);
        f.app->handle(f.get("/demarrage"));
        auto dialog = f.app->handle(f.get("/structure/dialogue")).body;
        std::string type = textOf(f.app->state().structure, "type");
        std::string label = type.empty() ? "Non renseigné" : type;
        EXPECT_TRUE(contains(dialog, "<option value=\"" + type + "\" selected>" + label + "</option>")) << stored;
        // Guards against the dialog preselecting a listed type in place of the stored one, which a
        // later save would then write.
        EXPECT_FALSE(contains(dialog, "value=\"Coopérative\" selected")) << stored;
    }
}

} // namespace
} // namespace ornaki
