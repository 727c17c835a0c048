// Tests of herds and lots: herd codes, head counts and composition, the herd form's checks, assignment
// of animals, deletion guards, the screen's texts and the refusals of a store that will not write.
#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "livestock/herds.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

json::object herdRecord(const char* id, const char* code, const char* nom, const char* espece = "Bovin",
                        const char* statut = "Actif", const char* farm = "e1")
{
    return json::object{{"id", id},
                        {"code", code},
                        {"nom", nom},
                        {"type", "Troupeau"},
                        {"espece", espece},
                        {"elevageId", farm},
                        {"paturageId", ""},
                        {"objectif", "Lait"},
                        {"responsable", ""},
                        {"dateConstitution", "2024-01-01"},
                        {"statut", statut},
                        {"observations", ""},
                        {"createdAt", "2024-01-01T00:00:00.000Z"},
                        {"updatedAt", "2024-01-01T00:00:00.000Z"}};
}

json::object animal(const char* id, const char* herd, const char* espece = "Bovin", const char* sexe = "Femelle",
                    const char* statut = "Présent", const char* naissance = "", const char* farm = "e1")
{
    return json::object{{"id", id},
                        {"code", std::string("ANI-") + id},
                        {"identifiant", std::string("NE-") + id},
                        {"nom", ""},
                        {"espece", espece},
                        {"race", ""},
                        {"sexe", sexe},
                        {"dateNaissance", naissance},
                        {"troupeauId", herd},
                        {"elevageId", farm},
                        {"dateEntree", "2024-02-01"},
                        {"statut", statut},
                        {"updatedAt", "old"}};
}

json::object field(const json::array& rows, std::string_view id)
{
    for (const auto& row : rows)
        if (textField(row.as_object(), "id") == id)
            return row.as_object();
    return {};
}

// A whole application holding two farms and the given registers, with the herds screen shown.
struct HerdsApp : test::AppFixture
{
    explicit HerdsApp(json::array herds = {}, json::array animals = {})
    {
        Store& store = app->state().store;
        saveCollection(store, StorageKey::elevages,
                       json::array{json::object{{"id", "e1"}, {"code", "ELV-0001"}, {"nom", "Ferme de Kollo"}},
                                   json::object{{"id", "e2"}, {"code", "ELV-0002"}, {"nom", "Campement Dosso"}}});
        saveCollection(store, StorageKey::troupeaux, herds);
        saveCollection(store, StorageKey::animaux, animals);
        app->handle(get("/demarrage"));
        app->handle(get("/module?id=troupeaux"));
    }
    Store& store() { return app->state().store; }
    json::array stored(std::string_view key) { return *loadCollection(store(), key); }
    std::string screen() { return send("POST", "/troupeaux/reinitialiser").body; }
    std::map<std::string, std::string> form(const char* nom, const char* editId = "")
    {
        return {
            {"editId", editId},  {"nom", nom},           {"type", "Lot"},         {"espece", "Ovin"},
            {"elevageId", "e2"}, {"objectif", "Laine"},  {"responsable", "Issa"}, {"dateConstitution", "2025-03-01"},
            {"statut", "Actif"}, {"observations", "RAS"}};
    }
};

FormFields asFields(const std::map<std::string, std::string>& form)
{
    return FormFields(form.begin(), form.end());
}

bool has(const std::string& body, const std::string& text)
{
    return body.find(text) != std::string::npos;
}

// ---- Rules ------------------------------------------------------------------------------------------------

TEST(HerdsRules, NextHerdCodeReadsTheNumberAfterThePrefix)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> codes;
        const char* expected;
    };
    const Case cases[] = {
        {"empty register", {}, "TRP-0001"},
        {"largest wins, any case", {"TRP-0002", "trp-0010", "TRP-0003"}, "TRP-0011"},
        {"digits after the prefix, not at the end", {"TRP-12A"}, "TRP-0013"},
        {"prefix inside the code", {"OLD-TRP-0041"}, "TRP-0042"},
        {"other prefixes count as 0", {"ANI-0099", "12"}, "TRP-0001"},
        {"past four digits", {"TRP-9999"}, "TRP-10000"},
    };
    for (const auto& c : cases) {
        json::array herds;
        for (const char* code : c.codes)
            herds.push_back(json::object{{"id", code}, {"code", code}});
        EXPECT_EQ(nextHerdCode(herds), c.expected) << c.name;
    }
}

TEST(HerdsRules, HeadCountsAndCompositionCountOnlyPresentAnimals)
{
    json::array animals{animal("a1", "t1", "Bovin", "Femelle", "Présent", "2025-03-14"), // born today
                        animal("a2", "t1", "Bovin", "Mâle", "Présent", ""),              // no birth date
                        animal("a3", "t1", "Bovin", "Femelle", "Présent", "2024-03-15"), // 364 days
                        animal("a4", "t1", "Bovin", "Femelle", "Présent", "2024-03-14"), // 365 days
                        animal("a5", "t1", "Bovin", "Femelle", "Vendu", "2025-01-01"),
                        animal("a6", "", "Ovin", "Mâle")};
    auto counts = herdHeadCounts(animals);
    EXPECT_EQ(counts["t1"].presents, 4u);
    EXPECT_EQ(counts["t1"].femelles, 3u);
    EXPECT_NEAR(counts["t1"].ubt, 3.2, 1e-9);
    EXPECT_EQ(counts[""].presents, 1u);

    HerdComposition composition = herdComposition(animals, "t1", "2025-03-14");
    EXPECT_EQ(composition.animaux.size(), 4u);
    EXPECT_EQ(composition.femelles, 3u);
    EXPECT_EQ(composition.jeunes, 2u) << "born today and 364 days are young; no date and 365 days are not";
}

TEST(HerdsRules, ScreenKeepsOnlyHerdsWithATextName)
{
    json::array stored{herdRecord("t1", "TRP-0001", "A"), json::object{{"id", "t2"}, {"nom", 5}},
                       json::object{{"id", "t3"}}};
    json::array kept = keptHerds(stored);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(textField(kept[0].as_object(), "id"), "t1");
}

// ---- Screen -----------------------------------------------------------------------------------------------

TEST(HerdsScreen, CardsAndRowsShowLiveHeadCounts)
{
    json::object grazing = herdRecord("t1", "TRP-0001", "Laitières", "Bovin");
    grazing["paturageId"] = "p1";
    HerdsApp f({grazing, herdRecord("t2", "TRP-0002", "Moutons", "Ovin", "Dissous", "zz")},
               {animal("a1", "t1"), animal("a2", "t1", "Bovin", "Mâle"), animal("a3", "t1", "Bovin", "Femelle", "Mort"),
                animal("a4", "gone"), animal("a5", "")});
    saveCollection(f.store(), StorageKey::paturages, json::array{json::object{{"id", "p1"}, {"nom", "Mare de Tarka"}}});
    std::string body = f.screen();
    for (const char* text :
         {"Troupeaux &amp; lots", "1 actif(s)", "animaux présents affectés", "1,6 UBT", "unités bétail tropical",
          "animaux sans troupeau", "2</strong> tête(s)", "1 F · 1 M", "Mare de Tarka", "Ferme de Kollo", "🐑",
          "Troupeau · Ovin", "Rechercher par code, nom, espèce, objectif, berger...", "passez-le en « Dissous »."})
        EXPECT_TRUE(has(body, text)) << text;
    // "Non affectés": the stale herd id and the empty one.
    EXPECT_TRUE(has(body, "Non affectés</span><strong class=\"card-value\">2<"));
    EXPECT_TRUE(has(body, "Effectif</span><strong class=\"card-value\">2<"));
}

TEST(HerdsScreen, FiltersSearchTextAndStatus)
{
    json::object herder = herdRecord("t2", "TRP-0002", "Moutons", "Ovin", "Dissous");
    herder["responsable"] = "Moussa Élhadji";
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières"), herder});
    std::string body = f.send("POST", "/troupeaux/filtrer", {{"q", "  ÉLHADJI "}, {"filtreStatut", "Tous"}}).body;
    EXPECT_TRUE(has(body, "TRP-0002"));
    EXPECT_FALSE(has(body, "TRP-0001"));
    body = f.send("POST", "/troupeaux/filtrer", {{"q", "kollo"}, {"filtreStatut", "Actif"}}).body;
    EXPECT_TRUE(has(body, "TRP-0001")) << "the farm's name is searched";
    EXPECT_FALSE(has(body, "TRP-0002"));
    body = f.send("POST", "/troupeaux/filtrer", {{"q", "absent"}, {"filtreStatut", "Tous"}}).body;
    EXPECT_TRUE(has(body, "Aucun troupeau"));
    EXPECT_TRUE(has(body, "Ajoutez votre premier troupeau ou lot, ou modifiez les filtres de recherche."));
}

TEST(HerdsScreen, CompositionDialogCountsPresentAnimals)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières"), herdRecord("t2", "TRP-0002", "Vide")},
               {animal("a1", "t1", "Bovin", "Femelle", "Présent", "2025-03-14"),
                animal("a2", "t1", "Bovin", "Mâle", "Présent", "2020-01-01"),
                animal("a3", "t1", "Bovin", "Femelle", "Vendu", "2025-01-01")});
    std::string body = f.app->handle(f.get("/troupeaux/composition?id=t1")).body;
    for (const char* text :
         {"COMPOSITION", "TRP-0001 · Laitières", "Effectif</span><strong class=\"card-value\">2<",
          "Femelles</span><strong class=\"card-value\">1<", "Mâles</span><strong class=\"card-value\">1<",
          "Jeunes</span><strong class=\"card-value\">1<", "moins d’un an", "<strong>NE-a2</strong>", "5 ans 2 mois",
          "0 j", "01/02/2024", ">Fermer<"})
        EXPECT_TRUE(has(body, text)) << text;
    EXPECT_FALSE(has(body, "NE-a3"));
    EXPECT_TRUE(
        has(f.app->handle(f.get("/troupeaux/composition?id=t2")).body, "Aucun animal présent dans ce troupeau."));
}

TEST(HerdsScreen, HostileTextIsEscaped)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "<script>alert('x')</script> & \"co\"")});
    std::string body = f.screen();
    EXPECT_FALSE(has(body, "<script>alert"));
    EXPECT_TRUE(has(body, "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;co&quot;"));
    body = f.app->handle(f.get("/troupeaux/supprimer?id=t1")).body;
    EXPECT_TRUE(has(body, "Le troupeau &lt;script&gt;"));
}

TEST(HerdsScreen, LongListsArriveByPages)
{
    json::array herds;
    for (int i = 0; i < 130; ++i) {
        std::string id = "t" + std::to_string(i);
        herds.push_back(herdRecord(id.c_str(), ("TRP-" + std::to_string(1000 + i)).c_str(), "H"));
    }
    HerdsApp f(herds);
    std::string first = f.screen();
    EXPECT_TRUE(has(first, "TRP-1099"));
    EXPECT_FALSE(has(first, "TRP-1100"));
    EXPECT_TRUE(has(first, "/troupeaux/lignes?page=1"));
    std::string next = f.app->handle(f.get("/troupeaux/lignes?page=1")).body;
    EXPECT_TRUE(has(next, "TRP-1129"));
    EXPECT_FALSE(has(next, "page=2"));
}

// ---- Form ------------------------------------------------------------------------------------------------

TEST(HerdsForm, NewFormTakesDefaultsAndHerderSuggestions)
{
    HerdsApp f;
    // Staff records are identified by codes of their own: they need no `id`.
    f.store().set(StorageKey::personnel, R"([{"code":"EMP-1","nom":"Issa Garba"},{"nom":7},{"code":"EMP-2"}])");
    std::string body = f.app->handle(f.get("/troupeaux/nouveau")).body;
    for (const char* text :
         {"Nouveau troupeau", "TROUPEAUX &amp; LOTS", "value=\"2025-03-14\"",
          "<option value=\"e1\" selected>ELV-0001 · Ferme de Kollo", "<option value=\"Mixte\" selected>",
          "datalist id=\"ornaki-elevage-bergers\"", "<option value=\"Issa Garba\">", ">Enregistrer<"})
        EXPECT_TRUE(has(body, text)) << text;
    f.store().set(StorageKey::personnel, R"({"nom":"pas une liste"})");
    body = f.app->handle(f.get("/troupeaux/nouveau")).body;
    EXPECT_TRUE(has(body, "<datalist id=\"ornaki-elevage-bergers\"></datalist>"));
}

TEST(HerdsForm, WithoutFarmsTheSaveIsDisabled)
{
    test::AppFixture f;
    std::string body = f.app->handle(f.get("/troupeaux/nouveau")).body;
    EXPECT_TRUE(has(body, "Créez d’abord un élevage dans le module Élevages."));
    EXPECT_TRUE(has(body, "class=\"btn btn-primary\" disabled>Enregistrer<"));
}

TEST(HerdsForm, SaveChecksStopAtTheFirstFailureAndWriteNothing)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières"), herdRecord("t2", "TRP-0002", "Vide")},
               {animal("a1", "t1"), animal("a2", "t1", "Ovin", "Mâle", "Mort")});
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> changes;
        const char* expected;
    };
    const Case cases[] = {
        {"blank name", {{"nom", "   "}}, "Nom et élevage sont obligatoires."},
        {"no farm", {{"elevageId", ""}}, "Nom et élevage sont obligatoires."},
        {"farm that does not exist", {{"elevageId", "e9"}}, "Nom et élevage sont obligatoires."},
        {"edited herd deleted meanwhile", {{"editId", "t9"}}, "Troupeau introuvable : modification refusée."},
        {"species change with a present animal of the old species",
         {{"editId", "t1"}, {"espece", "Ovin"}},
         "Des animaux d’une autre espèce sont affectés : espèce non modifiable."},
        {"dissolving a herd with a present animal",
         {{"editId", "t1"}, {"espece", "Bovin"}, {"statut", "Dissous"}},
         "Dissolution refusée : 1 animal(aux) présent(s). Réaffectez-les d’abord."},
    };
    auto before = f.store().get(StorageKey::troupeaux);
    for (const auto& c : cases) {
        auto form = f.form("Nouveau nom");
        for (const auto& [name, value] : c.changes)
            form[name] = value;
        std::string body = f.send("POST", "/troupeaux/enregistrer", asFields(form)).body;
        EXPECT_TRUE(has(body, std::string("✓ ") + c.expected)) << c.name;
        EXPECT_FALSE(has(body, "dialog-root\" hx-swap-oob=\"innerHTML\"></div>")) << c.name << ": form stays open";
        EXPECT_EQ(f.store().get(StorageKey::troupeaux), before) << c.name;
    }
}

TEST(HerdsForm, CreationStoresTheFormFirstWithTheNextCode)
{
    HerdsApp f({herdRecord("t1", "TRP-0007", "Laitières")});
    std::string body = f.send("POST", "/troupeaux/enregistrer", asFields(f.form("  Moutons de case  "))).body;
    EXPECT_TRUE(has(body, "✓ Troupeau enregistré."));
    json::array herds = f.stored(StorageKey::troupeaux);
    ASSERT_EQ(herds.size(), 2u);
    const json::object& herd = herds[0].as_object();
    std::vector<std::string> keys;
    for (const auto& member : herd)
        keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "code", "nom", "type", "espece", "elevageId", "paturageId",
                                              "objectif", "responsable", "dateConstitution", "statut", "observations",
                                              "createdAt", "updatedAt"}));
    EXPECT_EQ(textField(herd, "code"), "TRP-0008");
    EXPECT_EQ(textField(herd, "nom"), "Moutons de case");
    EXPECT_EQ(textField(herd, "espece"), "Ovin");
    EXPECT_EQ(textField(herd, "elevageId"), "e2");
    EXPECT_EQ(textField(herd, "createdAt"), textField(herd, "updatedAt"));
    EXPECT_EQ(textField(herd, "id").size(), 36u);
    EXPECT_EQ(f.app->state().troupeaux->size(), 2u) << "the frame's copy follows";
}

TEST(HerdsForm, EditMergesOverTheStoredRecord)
{
    json::object grazing = herdRecord("t1", "TRP-0001", "Vide");
    grazing["paturageId"] = "p1";
    grazing["extra"] = "gardé";
    HerdsApp f({grazing}, {animal("a1", "t1", "Ovin", "Mâle", "Vendu")});
    std::string body = f.send("POST", "/troupeaux/enregistrer", asFields(f.form(" Béliers ", "t1"))).body;
    EXPECT_TRUE(has(body, "✓ Troupeau modifié.")) << "an empty herd may change species";
    json::object herd = f.stored(StorageKey::troupeaux)[0].as_object();
    EXPECT_EQ(textField(herd, "nom"), "Béliers");
    EXPECT_EQ(textField(herd, "espece"), "Ovin");
    EXPECT_EQ(textField(herd, "code"), "TRP-0001");
    EXPECT_EQ(textField(herd, "paturageId"), "p1");
    EXPECT_EQ(textField(herd, "extra"), "gardé");
    EXPECT_EQ(textField(herd, "createdAt"), "2024-01-01T00:00:00.000Z");
    EXPECT_NE(textField(herd, "updatedAt"), "2024-01-01T00:00:00.000Z");
    EXPECT_TRUE(has(f.app->handle(f.get("/troupeaux/modifier?id=t1")).body, "Enregistrer les modifications"));
}

// ---- Lifecycle, assignment and deletion -------------------------------------------------------------------

TEST(HerdsLifecycle, DissolutionWaitsForTheExitButDeletionStillRefused)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières")}, {animal("a1", "t1")});
    auto dissolve = f.form("Laitières", "t1");
    dissolve["espece"] = "Bovin";
    dissolve["statut"] = "Dissous";
    EXPECT_TRUE(has(f.send("POST", "/troupeaux/enregistrer", asFields(dissolve)).body,
                    "Dissolution refusée : 1 animal(aux) présent(s)."));

    saveCollection(f.store(), StorageKey::animaux, json::array{animal("a1", "t1", "Bovin", "Femelle", "Vendu")});
    EXPECT_TRUE(has(f.send("POST", "/troupeaux/enregistrer", asFields(dissolve)).body, "✓ Troupeau modifié."));

    saveCollection(f.store(), StorageKey::rotations, json::array{json::object{{"id", "r1"}, {"troupeauId", "t1"}}});
    std::string body = f.send("POST", "/troupeaux/supprimer/confirmer", {{"id", "t1"}}).body;
    EXPECT_TRUE(has(body, "✓ Suppression refusée : 1 animal(aux), 1 rotation(s), 0 soin(s) et 0 ration(s) liés. "
                          "Passez le troupeau en « Dissous »."));
    EXPECT_EQ(f.stored(StorageKey::troupeaux).size(), 1u);
}

TEST(HerdsLifecycle, UnlinkedHerdIsDeleted)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières"), herdRecord("t2", "TRP-0002", "Autre")},
               {animal("a1", "t2")});
    std::string dialog = f.app->handle(f.get("/troupeaux/supprimer?id=t1")).body;
    EXPECT_TRUE(has(dialog, "Supprimer TRP-0001 ?"));
    EXPECT_TRUE(has(dialog, "Le troupeau Laitières sera supprimé de cet ordinateur."));
    EXPECT_TRUE(has(f.send("POST", "/troupeaux/supprimer/confirmer", {{"id", "t1"}}).body, "✓ Troupeau supprimé."));
    json::array herds = f.stored(StorageKey::troupeaux);
    ASSERT_EQ(herds.size(), 1u);
    EXPECT_EQ(textField(herds[0].as_object(), "id"), "t2");
}

TEST(HerdsAssignment, DialogOffersPresentAnimalsOfTheSpeciesOutsideTheHerd)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières"), herdRecord("t2", "TRP-0002", "Autre")},
               {animal("a1", "t1"), animal("a2", "t2", "Bovin", "Mâle", "Présent", "2024-01-14"), animal("a3", ""),
                animal("a4", "", "Ovin"), animal("a5", "", "Bovin", "Femelle", "Mort")});
    std::string body = f.app->handle(f.get("/troupeaux/affecter?id=t1")).body;
    EXPECT_TRUE(has(body, "Affecter des animaux à TRP-0001"));
    EXPECT_TRUE(has(body, "Animaux présents de l’espèce Bovin hors de ce troupeau : 2"));
    EXPECT_TRUE(has(body, "NE-a2 · Mâle · 13 mois · actuellement : TRP-0002"));
    EXPECT_TRUE(has(body, "NE-a3 · Femelle · — · actuellement : sans troupeau"));
    EXPECT_FALSE(has(body, "NE-a1 ·"));
    EXPECT_TRUE(has(body, "disabled>Affecter 0 animal(aux)"));
    body = f.send("POST", "/troupeaux/affecter/compte", {{"a:a2", "1"}, {"a:a3", "1"}}).body;
    EXPECT_TRUE(has(body, ">Affecter 2 animal(aux)"));
    EXPECT_FALSE(has(body, "disabled"));

    HerdsApp none({herdRecord("t1", "TRP-0001", "Vide", "Camelin")});
    EXPECT_TRUE(has(none.app->handle(none.get("/troupeaux/affecter?id=t1")).body,
                    "Aucun animal disponible. Créez des fiches dans le module Animaux."));
}

TEST(HerdsAssignment, LongCandidateListsArriveByPages)
{
    json::array animals;
    for (int i = 0; i < 250; ++i)
        animals.push_back(animal(("b" + std::to_string(i)).c_str(), ""));
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières")}, animals);
    std::string first = f.app->handle(f.get("/troupeaux/affecter?id=t1")).body;
    EXPECT_TRUE(has(first, "hors de ce troupeau : 250"));
    EXPECT_TRUE(has(first, "name=\"a:b199\""));
    EXPECT_FALSE(has(first, "name=\"a:b200\""));
    EXPECT_TRUE(has(first, "/troupeaux/affecter/suite?id=t1&amp;page=1"));
    std::string next = f.app->handle(f.get("/troupeaux/affecter/suite?id=t1&page=1")).body;
    EXPECT_TRUE(has(next, "name=\"a:b249\""));
    EXPECT_FALSE(has(next, "name=\"a:b199\""));
    EXPECT_FALSE(has(next, "suite?"));
}

TEST(HerdsAssignment, ConfirmationMovesStillPresentAnimalsToTheHerdAndItsFarm)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Kollo", "Bovin", "Actif", "e1")},
               {animal("a1", "", "Bovin", "Femelle", "Présent", "", "e2"),
                animal("a2", "", "Bovin", "Femelle", "Vendu", "", "e2"), animal("a3", "", "Ovin")});
    EXPECT_TRUE(has(f.send("POST", "/troupeaux/affecter/confirmer", {{"herdId", "t1"}}).body,
                    "✓ Sélectionnez au moins un animal."));
    std::string body =
        f.send("POST", "/troupeaux/affecter/confirmer", {{"herdId", "t1"}, {"a:a1", "1"}, {"a:a2", "1"}, {"a:a3", "1"}})
            .body;
    EXPECT_TRUE(has(body, "✓ 3 animal(aux) affecté(s) à TRP-0001."));
    json::array animals = f.stored(StorageKey::animaux);
    EXPECT_EQ(textField(field(animals, "a1"), "troupeauId"), "t1");
    EXPECT_EQ(textField(field(animals, "a1"), "elevageId"), "e1") << "moves to the herd's farm";
    EXPECT_EQ(textField(field(animals, "a1"), "updatedAt"), nowIsoUtc(f.clock));
    EXPECT_EQ(field(animals, "a2"), animal("a2", "", "Bovin", "Femelle", "Vendu", "", "e2")) << "sold meanwhile";
    EXPECT_EQ(textField(field(animals, "a3"), "troupeauId"), "") << "another species";
    EXPECT_EQ(f.app->state().animaux->size(), 3u);
    EXPECT_EQ(textField(field(*f.app->state().animaux, "a1"), "troupeauId"), "t1");
}

TEST(HerdsAssignment, DissolvedHerdReceivesNothing)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Ancien", "Bovin", "Dissous")}, {animal("a1", "")});
    std::string body = f.send("POST", "/troupeaux/affecter/confirmer", {{"herdId", "t1"}, {"a:a1", "1"}}).body;
    EXPECT_TRUE(has(body, "✓ Sélectionnez au moins un animal."));
    EXPECT_EQ(textField(f.stored(StorageKey::animaux)[0].as_object(), "troupeauId"), "");
}

// ---- A store that refuses writes ----------------------------------------------------------------------------

TEST(HerdsStoreFailure, RefusedWritesShowTheirTextAndChangeNothing)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières")}, {animal("a1", "")});
    auto herdsBefore = f.store().get(StorageKey::troupeaux);
    auto animalsBefore = f.store().get(StorageKey::animaux);
    auto frameHerds = f.app->state().troupeaux;

    f.store().failNthWrite(1);
    std::string body = f.send("POST", "/troupeaux/enregistrer", asFields(f.form("Nouveau"))).body;
    EXPECT_TRUE(has(body, "✓ Erreur : impossible de sauvegarder."));
    EXPECT_FALSE(has(body, "Troupeau enregistré."));

    f.store().failNthWrite(1);
    body = f.send("POST", "/troupeaux/supprimer/confirmer", {{"id", "t1"}}).body;
    EXPECT_TRUE(has(body, "✓ Erreur : impossible de sauvegarder."));

    f.store().failNthWrite(1);
    body = f.send("POST", "/troupeaux/affecter/confirmer", {{"herdId", "t1"}, {"a:a1", "1"}}).body;
    EXPECT_TRUE(has(body, "✓ Erreur : affectation non enregistrée."));
    EXPECT_FALSE(has(body, "dialog-root\" hx-swap-oob=\"innerHTML\"></div>")) << "the dialog stays";

    EXPECT_EQ(f.store().get(StorageKey::troupeaux), herdsBefore);
    EXPECT_EQ(f.store().get(StorageKey::animaux), animalsBefore);
    EXPECT_EQ(f.app->state().troupeaux, frameHerds);
}

} // namespace
} // namespace ornaki
