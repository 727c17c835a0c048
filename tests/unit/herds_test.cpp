// Tests of herds and lots: herd codes, head counts and composition, the screen as a user reads it, the herd
// form's checks and the one record it writes, assignment of animals, the deletion guard and a store that
// refuses writes.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "livestock/herds_rules.hpp"

#include <gtest/gtest.h>

#include <map>

namespace ornaki {
namespace {

using test::cardValue;

// A complete herd with its members in the order in which the form writes them. The fixed times of
// 2024 make a later change of updatedAt visible, and the default farm e1 is one that HerdsApp
// creates.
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

// Code and identifiant derive from the id, so the tests can look for animal a2 on a page as
// "NE-a2". The updatedAt text "old" is no real time: a record that still holds it has not been
// rewritten.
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

// Returns a copy of the first row with this id. An absent row gives an empty object, so a
// comparison with an expected record fails instead of crashing.
json::object byId(const json::array& rows, std::string_view id)
{
    for (const auto& row : rows)
        if (textField(row.as_object(), "id") == id)
            return row.as_object();
    return {};
}

bool has(const std::string& body, const std::string& text)
{
    return body.find(text) != std::string::npos;
}

// The answer empties the dialog container.
bool closesDialog(const std::string& body)
{
    // The closing tag must follow the opening one directly. An answer that puts a dialog, such as
    // a form with its error, into the container does not match.
    return has(body, "id=\"dialog-root\" hx-swap-oob=\"innerHTML\"></div>");
}

// A whole application holding two farms and the given registers, with the herds screen shown.
struct HerdsApp : test::AppFixture
{
    // The registers are saved before the first request, so the start page and the herds screen are
    // built from them. These writes happen before a test can call countWrites and are not counted.
    explicit HerdsApp(json::array herds = {}, json::array animals = {})
    {
        Store& store = app->state().store;
        saveCollection(store, StorageKey::elevages,
                       json::array{json::object{{"id", "e1"}, {"code", "ELV-0001"}, {"nom", "Ferme de Kollo"}},
                                   json::object{{"id", "e2"}, {"code", "ELV-0002"}, {"nom", "Campement Dosso"}}});
        saveCollection(store, StorageKey::troupeaux, std::move(herds));
        saveCollection(store, StorageKey::animaux, std::move(animals));
        app->handle(get("/demarrage"));
        app->handle(get("/module?id=troupeaux"));
    }
    Store& store() { return app->state().store; }
    // The result is dereferenced unchecked, so ask for registers that the store holds.
    json::array stored(std::string_view key) { return *loadCollection(store(), key); }
    // Shows the list by resetting the filters, which also discards any filter a test had set. To
    // look at a filtered list, use the body that the filter request itself returned.
    std::string screen() { return send("POST", "/troupeaux/filtre?reinitialiser=1").body; }
    std::string open(const std::string& path) { return app->handle(get(path)).body; }
    std::string post(const std::string& path, std::map<std::string, std::string> form = {})
    {
        FormFields fields;
        for (auto& [name, value] : form)
            fields.emplace(name, value);
        return send("POST", path, std::move(fields)).body;
    }
    // A form that passes the checks. Species, farm, type and aim differ from the defaults of
    // herdRecord, so a saved value can be told from a stored one. An empty id asks for a new herd.
    // The form carries no paturageId, which lets the edit test see that the stored one survives.
    std::map<std::string, std::string> form(const char* nom, const char* id = "")
    {
        return {
            {"id", id},          {"nom", nom},           {"type", "Lot"},         {"espece", "Ovin"},
            {"elevageId", "e2"}, {"objectif", "Laine"},  {"responsable", "Issa"}, {"dateConstitution", "2025-03-01"},
            {"statut", "Actif"}, {"observations", "RAS"}};
    }
    // Counts the writes of the operations run from now on.
    int* countWrites()
    {
        writes = 0;
        // The callback keeps a pointer to this fixture and the caller gets a pointer to its
        // counter, so the fixture must stay in place while either is in use.
        store().onWrite([this](int) { ++writes; });
        return &writes;
    }
    int writes = 0;
};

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
        EXPECT_EQ(herds::nextHerdCode(herds), c.expected) << c.name;
    }
}

// One register feeds two calculations: the counts per herd for the screen and the composition of a
// single herd for its dialog. Both must leave out the sold animal a5, which would otherwise add a
// female and a young animal.
TEST(HerdsRules, HeadCountsAndCompositionCountOnlyPresentAnimals)
{
    json::array animals{animal("a1", "t1", "Bovin", "Femelle", "Présent", "2025-03-14"), // born today
                        animal("a2", "t1", "Bovin", "Mâle", "Présent", ""),              // no birth date
                        animal("a3", "t1", "Bovin", "Femelle", "Présent", "2024-03-15"), // 364 days
                        animal("a4", "t1", "Bovin", "Femelle", "Présent", "2024-03-14"), // 365 days
                        animal("a5", "t1", "Bovin", "Femelle", "Vendu", "2025-01-01"),
                        animal("a6", "", "Ovin", "Mâle")};
    auto counts = herds::herdHeadCounts(animals);
    EXPECT_EQ(counts["t1"].presents, 4u);
    EXPECT_EQ(counts["t1"].femelles, 3u);
    // Four present cattle at 0.8 units each make 3.2. The total is a sum of inexact doubles, hence
    // the tolerance.
    EXPECT_NEAR(counts["t1"].ubt, 3.2, 1e-9);
    // Animals without a herd are gathered under the empty id.
    EXPECT_EQ(counts[""].presents, 1u);

    herds::HerdComposition composition = herds::herdComposition(animals, "t1", "2025-03-14");
    EXPECT_EQ(composition.animaux.size(), 4u);
    EXPECT_EQ(composition.femelles, 3u);
    EXPECT_EQ(composition.jeunes, 2u) << "born today and 364 days are young; no date and 365 days are not";
}

TEST(HerdsRules, ScreenKeepsOnlyHerdsWithATextName)
{
    // One name is a number and one is missing. Neither is text, so both herds are dropped and not
    // shown with a blank name.
    json::array stored{herdRecord("t1", "TRP-0001", "A"), json::object{{"id", "t2"}, {"nom", 5}},
                       json::object{{"id", "t3"}}};
    json::array kept = herds::keptHerds(stored);
    // Stops the test here if the list is empty, since the next line reads its first element.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(textField(kept[0].as_object(), "id"), "t1");
}

// ---- Screen -----------------------------------------------------------------------------------------------

TEST(HerdsScreen, CardsAndRowsShowLiveHeadCounts)
{
    // The first herd has a pasture to resolve by name. The second points to farm "zz", which does
    // not exist, and must still be listed.
    json::object grazing = herdRecord("t1", "TRP-0001", "Laitières", "Bovin");
    grazing["paturageId"] = "p1";
    json::object unnamed = herdRecord("t3", "TRP-0003", "");
    unnamed["nom"] = 7; // not listed, and its animals count as unassigned
    HerdsApp f({grazing, herdRecord("t2", "TRP-0002", "Moutons", "Ovin", "Dissous", "zz"), unnamed},
               {animal("a1", "t1"), animal("a2", "t1", "Bovin", "Mâle"), animal("a3", "t1", "Bovin", "Femelle", "Mort"),
                animal("a4", "gone"), animal("a5", ""), animal("a6", "t3")});
    // Saved after the application has started: the screen must read the register at the time of
    // the request to show the pasture's name.
    saveCollection(f.store(), StorageKey::paturages, json::array{json::object{{"id", "p1"}, {"nom", "Mare de Tarka"}}});
    std::string body = f.screen();
    // The labels are matched as they stand in the page, so the ampersand is in its escaped form.
    EXPECT_EQ(cardValue(body, "Troupeaux &amp; lots"), "2");
    // a1 and a2 count. a3 is dead, and the other three belong to no listed herd. Two cattle at 0.8
    // give the 1,6 UBT below.
    EXPECT_EQ(cardValue(body, "Effectif"), "2");
    EXPECT_EQ(cardValue(body, "Charge"), "1,6 UBT");
    EXPECT_EQ(cardValue(body, "Non affectés"), "3") << "a stale herd id, no herd and an unlisted herd";
    for (const char* text :
         {"1 actif(s)", "animaux présents affectés", "unités bétail tropical", "animaux sans troupeau",
          "2</strong> tête(s)", "1 F · 1 M", "Mare de Tarka", "Ferme de Kollo", "🐑", "Troupeau · Ovin",
          "Rechercher par code, nom, espèce, objectif, berger...", "passez-le en « Dissous »."})
        EXPECT_TRUE(has(body, text)) << text;
    EXPECT_FALSE(has(body, "TRP-0003"));
}

TEST(HerdsScreen, FiltersSearchTextAndStatusAndResetOnModuleSwitch)
{
    json::object herder = herdRecord("t2", "TRP-0002", "Moutons", "Ovin", "Dissous");
    herder["responsable"] = "Moussa Élhadji";
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières"), herder});
    struct Case
    {
        const char* search;
        const char* statut;
        bool first, second;
    };
    // The search text is trimmed and compared without regard to case. The two filters combine:
    // both herds belong to the farm at Kollo, and the status then picks the first. An unknown
    // status hides nothing, as "Tous" does.
    const Case cases[] = {
        {"  ÉLHADJI ", "Tous", false, true},
        {"kollo", "Actif", true, false}, // the farm's name is searched
        {"", "Dissous", false, true},
        {"", "n’importe quoi", true, true},
    };
    for (const auto& c : cases) {
        std::string body = f.post("/troupeaux/filtre", {{"recherche", c.search}, {"filtreStatut", c.statut}});
        EXPECT_EQ(has(body, "TRP-0001"), c.first) << c.search << " / " << c.statut;
        EXPECT_EQ(has(body, "TRP-0002"), c.second) << c.search << " / " << c.statut;
    }
    std::string body = f.post("/troupeaux/filtre", {{"recherche", "absent"}, {"filtreStatut", "Tous"}});
    EXPECT_TRUE(has(body, "Aucun troupeau"));
    EXPECT_TRUE(has(body, "Ajoutez votre premier troupeau ou lot, ou modifiez les filtres de recherche."));

    // Sets a filter that hides TRP-0002, then leaves for another module and comes back. Seeing
    // both herds again proves the reset.
    f.post("/troupeaux/filtre", {{"recherche", "kollo"}, {"filtreStatut", "Actif"}});
    f.open("/module?id=eleveurs");
    body = f.open("/module?id=troupeaux");
    EXPECT_TRUE(has(body, "TRP-0001") && has(body, "TRP-0002")) << "the screen opens on its default filters";
    // The search box must be empty too. A reset list under the old search text would mislead the
    // user.
    EXPECT_FALSE(has(body, "value=\"kollo\""));
}

TEST(HerdsScreen, CompositionDialogCountsPresentAnimals)
{
    // Two of the three animals are present. The sold one was born in 2025 and would count as a
    // second young animal if the status were not checked.
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières"), herdRecord("t2", "TRP-0002", "Vide")},
               {animal("a1", "t1", "Bovin", "Femelle", "Présent", "2025-03-14"),
                animal("a2", "t1", "Bovin", "Mâle", "Présent", "2020-01-01"),
                animal("a3", "t1", "Bovin", "Femelle", "Vendu", "2025-01-01")});
    std::string body = f.open("/troupeaux/composition?id=t1");
    EXPECT_EQ(cardValue(body, "Effectif"), "2");
    EXPECT_EQ(cardValue(body, "Femelles"), "1");
    EXPECT_EQ(cardValue(body, "Mâles"), "1");
    EXPECT_EQ(cardValue(body, "Jeunes"), "1");
    // The ages are taken at the fixture's date, 14 March 2025: a1 was born that day and shows "0
    // j", a2 was born on 1 January 2020 and shows "5 ans 2 mois". 01/02/2024 is the entry date
    // that animal() gives.
    for (const char* text : {"COMPOSITION", "TRP-0001 · Laitières", "moins d’un an", "<strong>NE-a2</strong>",
                             "5 ans 2 mois", "0 j", "01/02/2024", ">Fermer<"})
        EXPECT_TRUE(has(body, text)) << text;
    EXPECT_FALSE(has(body, "NE-a3"));
    // An existing herd without animals and an id that does not exist get different messages.
    EXPECT_TRUE(has(f.open("/troupeaux/composition?id=t2"), "Aucun animal présent dans ce troupeau."));
    EXPECT_TRUE(has(f.open("/troupeaux/composition?id=t9"), "Cette fiche n’existe plus."));
}

// The same stored name is shown in the list, in the deletion dialog and in the form, and each must
// escape it.
TEST(HerdsScreen, HostileTextIsEscaped)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "<script>alert('x')</script> & \"co\"")});
    std::string body = f.screen();
    // The needle includes the start of the stored text, so a script tag of the page itself would
    // not fail the test.
    EXPECT_FALSE(has(body, "<script>alert"));
    EXPECT_TRUE(has(body, "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;co&quot;"));
    body = f.open("/troupeaux/supprimer/confirmer?id=t1");
    EXPECT_TRUE(has(body, "Le troupeau &lt;script&gt;"));
    EXPECT_FALSE(has(f.open("/troupeaux/formulaire?id=t1"), "<script>alert"));
}

TEST(HerdsScreen, LongListsArriveByPages)
{
    json::array herds;
    // Codes run from TRP-1000 to TRP-1129. With 100 rows to a page the first ends at TRP-1099 and
    // the second holds the remaining 30.
    for (int i = 0; i < 130; ++i) {
        std::string id = "t" + std::to_string(i);
        herds.push_back(herdRecord(id.c_str(), ("TRP-" + std::to_string(1000 + i)).c_str(), "H"));
    }
    HerdsApp f(herds);
    std::string first = f.screen();
    EXPECT_TRUE(has(first, "TRP-1099"));
    EXPECT_FALSE(has(first, "TRP-1100"));
    // The offset counts rows from 0, so 100 asks for the 101st herd, TRP-1100.
    EXPECT_TRUE(has(first, "/troupeaux/lignes?depuis=100"));
    std::string next = f.open("/troupeaux/lignes?depuis=100");
    EXPECT_TRUE(has(next, "TRP-1100"));
    EXPECT_TRUE(has(next, "TRP-1129"));
    EXPECT_FALSE(has(next, "TRP-1099"));
    // The last page carries no link to a further one, which ends the loading.
    EXPECT_FALSE(has(next, "depuis="));
}

// ---- Form ------------------------------------------------------------------------------------------------

TEST(HerdsForm, NewFormTakesDefaultsAndHerderSuggestions)
{
    HerdsApp f;
    // Staff records are identified by codes of their own: they need no `id`.
    f.store().set(StorageKey::personnel,
                  R"([{"code":"EMP-1","nom":"Issa Garba"},{"nom":7},{"code":"EMP-2"},{"nom":"Issa Garba"}])");
    std::string body = f.open("/troupeaux/formulaire");
    // A new form takes today's date from the fixture's clock and the first farm in the register.
    for (const char* text : {"Nouveau troupeau", "TROUPEAUX &amp; LOTS", "value=\"2025-03-14\"",
                             "name=\"elevageId\" value=\"e1\"", "value=\"ELV-0001 · Ferme de Kollo\"",
                             "<option value=\"Mixte\" selected>", "<option value=\"Issa Garba\">", ">Enregistrer<"})
        EXPECT_TRUE(has(body, text)) << text;
    // The first and last occurrence coincide when the text appears once. They would also be equal
    // if it were absent, but the loop above has already checked that it is there.
    EXPECT_EQ(body.find("<option value=\"Issa Garba\">"), body.rfind("<option value=\"Issa Garba\">")) << "once";
    // A register that is an object and not a list must not break the form. It then opens without
    // suggestions.
    f.store().set(StorageKey::personnel, R"({"nom":"pas une liste"})");
    EXPECT_FALSE(has(f.open("/troupeaux/formulaire"), "<datalist"));
}

TEST(HerdsForm, WithoutFarmsTheSaveIsDisabled)
{
    // Uses the plain fixture because the constructor of HerdsApp saves two farms.
    test::AppFixture f;
    std::string body = f.app->handle(f.get("/troupeaux/formulaire")).body;
    EXPECT_TRUE(has(body, "Créez d’abord un élevage dans le module Élevages."));
    EXPECT_TRUE(has(body, "class=\"btn btn-primary\" disabled>Enregistrer<"));
}

TEST(HerdsForm, SaveChecksStopAtTheFirstFailureAndWriteNothing)
{
    // In herd t1 one animal is present and one is dead. The dead one is of the other species and
    // must count neither against the species change nor in the number quoted when dissolution is
    // refused.
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières"), herdRecord("t2", "TRP-0002", "Vide"),
                herdRecord("t3", "TRP-0003", "Orphelin", "Ovin", "Actif", "zz")},
               {animal("a1", "t1"), animal("a2", "t1", "Ovin", "Mâle", "Mort")});
    struct Case
    {
        const char* name;
        // Fields laid over a valid form, so that each case fails for the reason it names.
        std::map<std::string, std::string> changes;
        const char* expected;
    };
    // The dissolution case sets the species back to Bovin. With the form's Ovin it would also be a
    // species change, and the answer could be the message about species. The farm is checked
    // against the register even when it is the stored one: t3 keeps "zz" unchanged and is still
    // refused.
    const Case cases[] = {
        {"blank name", {{"nom", "   "}}, "Nom et élevage sont obligatoires."},
        {"no farm", {{"elevageId", ""}}, "Nom et élevage sont obligatoires."},
        {"farm that does not exist", {{"elevageId", "e9"}}, "Nom et élevage sont obligatoires."},
        {"stored farm deleted since, posted back unchanged",
         {{"id", "t3"}, {"elevageId", "zz"}},
         "Nom et élevage sont obligatoires."},
        {"edited herd deleted meanwhile", {{"id", "t9"}}, "Troupeau introuvable : modification refusée."},
        {"species change with a present animal of the old species",
         {{"id", "t1"}, {"espece", "Ovin"}},
         "Des animaux d’une autre espèce sont affectés : espèce non modifiable."},
        {"dissolving a herd with a present animal",
         {{"id", "t1"}, {"espece", "Bovin"}, {"statut", "Dissous"}},
         "Dissolution refusée : 1 animal(aux) présent(s). Réaffectez-les d’abord."},
    };
    // The whole stored text is compared after each case, so even a rewritten time or a reordered
    // record would be noticed.
    auto before = f.store().get(StorageKey::troupeaux);
    for (const auto& c : cases) {
        auto form = f.form("Nouveau nom");
        for (const auto& [name, value] : c.changes)
            form[name] = value;
        std::string body = f.post("/troupeaux/enregistrer", form);
        EXPECT_TRUE(has(body, std::string("⚠ ") + c.expected)) << c.name;
        EXPECT_FALSE(closesDialog(body)) << c.name << ": form stays open";
        EXPECT_EQ(f.store().get(StorageKey::troupeaux), before) << c.name;
    }
    // The missing farm is shown by its id and marked as no longer valid, so the user can see why
    // the save is refused.
    EXPECT_TRUE(has(f.open("/troupeaux/formulaire?id=t3"), "zz (n’est plus valide)"));
}

TEST(HerdsForm, CreationWritesOneRecordFirstWithTheNextCode)
{
    HerdsApp f({herdRecord("t1", "TRP-0007", "Laitières")});
    // Counting starts after the fixture is set up, so the one write expected below is that of the
    // save.
    int* writes = f.countWrites();
    std::string body = f.post("/troupeaux/enregistrer", f.form("  Moutons de case  "));
    EXPECT_TRUE(has(body, "✓ Troupeau enregistré."));
    EXPECT_TRUE(closesDialog(body));
    EXPECT_EQ(*writes, 1) << "one record written, not the register";
    json::array herds = f.stored(StorageKey::troupeaux);
    // The new herd is put in front of the old one, so index 0 is the record just created. The size
    // must be certain before it is read.
    ASSERT_EQ(herds.size(), 2u);
    const json::object& herd = herds[0].as_object();
    std::vector<std::string> keys;
    for (const auto& member : herd)
        keys.emplace_back(member.key());
    // Order matters in this comparison, and it is the order herdRecord uses. paturageId is written
    // although the form has no such field.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "code", "nom", "type", "espece", "elevageId", "paturageId",
                                              "objectif", "responsable", "dateConstitution", "statut", "observations",
                                              "createdAt", "updatedAt"}));
    // The largest number in the register is 7, so the next is 8, although there is one herd.
    EXPECT_EQ(textField(herd, "code"), "TRP-0008");
    EXPECT_EQ(textField(herd, "nom"), "Moutons de case");
    EXPECT_EQ(textField(herd, "espece"), "Ovin");
    EXPECT_EQ(textField(herd, "elevageId"), "e2");
    EXPECT_EQ(textField(herd, "createdAt"), textField(herd, "updatedAt"));
    // 36 characters is the length of a UUID in text form.
    EXPECT_EQ(textField(herd, "id").size(), 36u);
    EXPECT_TRUE(has(f.screen(), "Moutons de case")) << "the list follows";
}

TEST(HerdsForm, EditMergesOverTheStoredRecord)
{
    json::object grazing = herdRecord("t1", "TRP-0001", "Vide");
    // Neither the pasture nor the extra member is a field of the form. Both must come through the
    // edit, which fails if the record is rebuilt from the posted fields.
    grazing["paturageId"] = "p1";
    grazing["extra"] = "gardé";
    // The herd's one animal is sold, so the change from Bovin to Ovin is allowed.
    HerdsApp f({grazing, herdRecord("t2", "TRP-0002", "Autre")}, {animal("a1", "t1", "Ovin", "Mâle", "Vendu")});
    EXPECT_TRUE(has(f.open("/troupeaux/formulaire?id=t1"), "Enregistrer les modifications"));
    int* writes = f.countWrites();
    std::string body = f.post("/troupeaux/enregistrer", f.form(" Béliers ", "t1"));
    EXPECT_TRUE(has(body, "✓ Troupeau modifié.")) << "an empty herd may change species";
    EXPECT_EQ(*writes, 1);
    // The object is copied because the array returned by stored() is gone at the end of this
    // statement. A reference into it would dangle.
    json::object herd = f.stored(StorageKey::troupeaux)[0].as_object();
    EXPECT_EQ(textField(herd, "nom"), "Béliers");
    EXPECT_EQ(textField(herd, "espece"), "Ovin");
    EXPECT_EQ(textField(herd, "code"), "TRP-0001");
    EXPECT_EQ(textField(herd, "paturageId"), "p1");
    EXPECT_EQ(textField(herd, "extra"), "gardé");
    EXPECT_EQ(textField(herd, "createdAt"), "2024-01-01T00:00:00.000Z");
    // The clock is fixed, so the time of the save can be compared exactly, while createdAt and the
    // code keep their stored values.
    EXPECT_EQ(textField(herd, "updatedAt"), nowIsoUtc(f.clock));
    EXPECT_EQ(f.stored(StorageKey::troupeaux)[1].as_object(), herdRecord("t2", "TRP-0002", "Autre"));
}

// ---- Lifecycle, assignment and deletion -------------------------------------------------------------------

TEST(HerdsLifecycle, DissolutionWaitsForTheExitButDeletionCountsEveryLink)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières")}, {animal("a1", "t1")});
    auto dissolve = f.form("Laitières", "t1");
    // Keeps the stored species, so the refusal below comes from the dissolution check and not from
    // the one on species.
    dissolve["espece"] = "Bovin";
    dissolve["statut"] = "Dissous";
    EXPECT_TRUE(has(f.post("/troupeaux/enregistrer", dissolve), "Dissolution refusée : 1 animal(aux) présent(s)."));

    // Replaces the register so that the same animal is now sold. The same form, posted again, is
    // then accepted.
    saveCollection(f.store(), StorageKey::animaux, json::array{animal("a1", "t1", "Bovin", "Femelle", "Vendu")});
    EXPECT_TRUE(has(f.post("/troupeaux/enregistrer", dissolve), "✓ Troupeau modifié."));

    // Two rotations against one of each other link, so a count put in the wrong place in the
    // message would show.
    json::array linked{json::object{{"id", "r1"}, {"troupeauId", "t1"}},
                       json::object{{"id", "r2"}, {"troupeauId", "t1"}}};
    saveCollection(f.store(), StorageKey::rotations, linked);
    saveCollection(f.store(), StorageKey::sante, json::array{json::object{{"id", "s1"}, {"troupeauId", "t1"}}});
    saveCollection(f.store(), StorageKey::distributions, json::array{json::object{{"id", "d1"}, {"troupeauId", "t1"}}});
    std::string body = f.post("/troupeaux/supprimer", {{"id", "t1"}});
    EXPECT_TRUE(has(body, "⚠ Suppression refusée : 1 animal(aux), 2 rotation(s), 1 soin(s) et 1 ration(s) liés. "
                          "Passez le troupeau en « Dissous »."));
    EXPECT_EQ(f.stored(StorageKey::troupeaux).size(), 1u);
}

TEST(HerdsLifecycle, UnlinkedHerdIsDeleted)
{
    // The only animal belongs to the other herd and must not hold back the deletion of t1.
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières"), herdRecord("t2", "TRP-0002", "Autre")},
               {animal("a1", "t2")});
    std::string dialog = f.open("/troupeaux/supprimer/confirmer?id=t1");
    EXPECT_TRUE(has(dialog, "Supprimer TRP-0001 ?"));
    EXPECT_TRUE(has(dialog, "Le troupeau Laitières sera supprimé de cet ordinateur."));
    EXPECT_TRUE(has(dialog, "class=\"btn btn-danger\">Supprimer<"));
    std::string body = f.post("/troupeaux/supprimer", {{"id", "t1"}});
    EXPECT_TRUE(has(body, "✓ Troupeau supprimé."));
    EXPECT_TRUE(closesDialog(body));
    json::array herds = f.stored(StorageKey::troupeaux);
    ASSERT_EQ(herds.size(), 1u);
    // The remaining id proves that the right herd was removed, which the size alone would not.
    EXPECT_EQ(textField(herds[0].as_object(), "id"), "t2");
}

TEST(HerdsAssignment, DialogOffersPresentAnimalsOfTheSpeciesOutsideTheHerd)
{
    // For herd t1, a1 is already a member, a4 is of another species and a5 is dead. That leaves
    // a2, which moves from another herd, and a3, which has none: the 2 in the heading.
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières"), herdRecord("t2", "TRP-0002", "Autre"),
                herdRecord("t3", "TRP-0003", "Ancien", "Bovin", "Dissous")},
               {animal("a1", "t1"), animal("a2", "t2", "Bovin", "Mâle", "Présent", "2024-01-14"), animal("a3", ""),
                animal("a4", "", "Ovin"), animal("a5", "", "Bovin", "Femelle", "Mort")});
    std::string body = f.open("/troupeaux/affecter?id=t1");
    EXPECT_TRUE(has(body, "Affecter des animaux à TRP-0001"));
    EXPECT_TRUE(has(body, "Animaux présents de l’espèce Bovin hors de ce troupeau : 2"));
    // From 14 January 2024 to 14 March 2025 is 425 days. Fourteen calendar months have passed, but
    // the label divides days by an average month and gives 13.
    EXPECT_TRUE(has(body, "NE-a2 · Mâle · 13 mois · actuellement : TRP-0002"));
    EXPECT_TRUE(has(body, "NE-a3 · Femelle · — · actuellement : sans troupeau"));
    EXPECT_FALSE(has(body, "NE-a1 ·"));
    EXPECT_TRUE(has(body, "disabled>Affecter 0 animal(aux)"));
    // Each checkbox is named "a:" followed by the animal's id. The count request works from the
    // ticked names alone and returns the button, enabled once something is ticked.
    body = f.post("/troupeaux/affecter/compte", {{"a:a2", "1"}, {"a:a3", "1"}});
    EXPECT_TRUE(has(body, ">Affecter 2 animal(aux)"));
    EXPECT_FALSE(has(body, "disabled"));
    // The button of a dissolved herd is disabled, yet the address can still be requested, so the
    // request itself must refuse by emptying the dialog.
    EXPECT_TRUE(closesDialog(f.open("/troupeaux/affecter?id=t3"))) << "a dissolved herd opens no assignment";
    EXPECT_TRUE(has(f.screen(), "hx-get=\"/troupeaux/affecter?id=t3\" hx-swap=\"none\" disabled>Affecter<"));

    HerdsApp none({herdRecord("t1", "TRP-0001", "Vide", "Camelin")});
    EXPECT_TRUE(has(none.open("/troupeaux/affecter?id=t1"),
                    "Aucun animal disponible. Créez des fiches dans le module Animaux."));
}

// The pages hold 200 animals here, against 100 for the herds list. The heading gives the full 250
// although the first page holds fewer rows, so the user knows there is more to load.
TEST(HerdsAssignment, LongCandidateListsArriveByPages)
{
    json::array animals;
    for (int i = 0; i < 250; ++i)
        animals.push_back(animal(("b" + std::to_string(i)).c_str(), ""));
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières")}, animals);
    std::string first = f.open("/troupeaux/affecter?id=t1");
    EXPECT_TRUE(has(first, "hors de ce troupeau : 250"));
    // The closing quote is part of the text searched for, so one id cannot match as the beginning
    // of a longer one.
    EXPECT_TRUE(has(first, "name=\"a:b199\""));
    EXPECT_FALSE(has(first, "name=\"a:b200\""));
    // The link is HTML and has its ampersand escaped. The request below uses the plain character,
    // as a browser would send it.
    EXPECT_TRUE(has(first, "/troupeaux/affecter/suite?id=t1&amp;depuis=200"));
    std::string next = f.open("/troupeaux/affecter/suite?id=t1&depuis=200");
    EXPECT_TRUE(has(next, "name=\"a:b200\""));
    EXPECT_TRUE(has(next, "name=\"a:b249\""));
    EXPECT_FALSE(has(next, "name=\"a:b199\""));
    EXPECT_FALSE(has(next, "suite?"));
}

TEST(HerdsAssignment, ReportsAndWritesOnlyTheAnimalsMoved)
{
    // a1 stands at farm e2 and the herd at e1, so the move must change the farm as well. The other
    // three are there to be refused: sold, of another species, or already in the herd.
    HerdsApp f({herdRecord("t1", "TRP-0001", "Kollo", "Bovin", "Actif", "e1")},
               {animal("a1", "", "Bovin", "Femelle", "Présent", "", "e2"),
                animal("a2", "", "Bovin", "Femelle", "Vendu", "", "e2"), animal("a3", "", "Ovin"), animal("a4", "t1")});
    // A copy of the stored text, for an exact comparison after the refused requests.
    std::string before = *f.store().get(StorageKey::animaux);
    int* writes = f.countWrites();
    EXPECT_TRUE(has(f.post("/troupeaux/affecter/confirmer", {{"herdId", "t1"}}), "⚠ Sélectionnez au moins un animal."));

    // Sold meanwhile, another species, already in the herd, gone: none moves, nothing is written.
    std::string body = f.post("/troupeaux/affecter/confirmer",
                              {{"herdId", "t1"}, {"a:a2", "1"}, {"a:a3", "1"}, {"a:a4", "1"}, {"a:zz", "1"}});
    EXPECT_TRUE(has(body, "⚠ Aucun animal affecté : les animaux cochés ne sont plus disponibles."));
    // The one left is a1, the only animal that is present, of the right species and outside the
    // herd.
    EXPECT_TRUE(has(body, "hors de ce troupeau : 1")) << "the dialog shows who remains";
    EXPECT_EQ(*writes, 0);
    EXPECT_EQ(*f.store().get(StorageKey::animaux), before);

    // A mixed selection is not refused as a whole: a1 moves, the other three are passed over, and
    // the message counts the one that moved.
    body = f.post("/troupeaux/affecter/confirmer",
                  {{"herdId", "t1"}, {"a:a1", "1"}, {"a:a2", "1"}, {"a:a3", "1"}, {"a:a4", "1"}});
    EXPECT_TRUE(has(body, "✓ 1 animal(aux) affecté(s) à TRP-0001."));
    EXPECT_TRUE(closesDialog(body));
    EXPECT_EQ(*writes, 1) << "only the moved animal's record";
    json::array animals = f.stored(StorageKey::animaux);
    EXPECT_EQ(textField(byId(animals, "a1"), "troupeauId"), "t1");
    EXPECT_EQ(textField(byId(animals, "a1"), "elevageId"), "e1") << "moves to the herd's farm";
    EXPECT_EQ(textField(byId(animals, "a1"), "updatedAt"), nowIsoUtc(f.clock));
    // Rebuilt with the arguments used at the start, so equality covers every member, including the
    // "old" updatedAt that a needless rewrite would replace.
    EXPECT_EQ(byId(animals, "a2"), animal("a2", "", "Bovin", "Femelle", "Vendu", "", "e2"));
    EXPECT_EQ(byId(animals, "a3"), animal("a3", "", "Ovin"));
    EXPECT_EQ(byId(animals, "a4"), animal("a4", "t1"));
    // The animal just moved and a4, which was there from the start.
    EXPECT_EQ(cardValue(f.screen(), "Effectif"), "2");
}

// A confirmation posted directly, without opening the dialog, must be stopped too. Although a1 is
// ticked and would otherwise qualify, the answer is the one given for an empty selection and the
// animal stays without a herd.
TEST(HerdsAssignment, DissolvedHerdReceivesNothing)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Ancien", "Bovin", "Dissous")}, {animal("a1", "")});
    std::string body = f.post("/troupeaux/affecter/confirmer", {{"herdId", "t1"}, {"a:a1", "1"}});
    EXPECT_TRUE(has(body, "⚠ Sélectionnez au moins un animal."));
    EXPECT_EQ(textField(f.stored(StorageKey::animaux)[0].as_object(), "troupeauId"), "");
}

// ---- A store that refuses writes ----------------------------------------------------------------------------

TEST(HerdsStoreFailure, RefusedWritesKeepTheDialogAndChangeNothing)
{
    HerdsApp f({herdRecord("t1", "TRP-0001", "Laitières")}, {animal("a1", "")});
    auto herdsBefore = f.store().get(StorageKey::troupeaux);
    auto animalsBefore = f.store().get(StorageKey::animaux);
    struct Case
    {
        const char* name;
        // Opening comes first because the test compares the dialog held in the application state
        // before and after the refused request.
        std::string open; // the dialog shown first
        std::string post;
        std::map<std::string, std::string> form;
        const char* expected;
    };
    const Case cases[] = {
        {"new herd", "/troupeaux/formulaire", "/troupeaux/enregistrer", f.form("Nouveau"),
         "⚠ Erreur : impossible de sauvegarder."},
        {"edited herd", "/troupeaux/formulaire?id=t1", "/troupeaux/enregistrer", f.form("Renommé", "t1"),
         "⚠ Erreur : impossible de sauvegarder."},
        {"deletion",
         "/troupeaux/supprimer/confirmer?id=t1",
         "/troupeaux/supprimer",
         {{"id", "t1"}},
         "⚠ Erreur : impossible de sauvegarder."},
        {"assignment",
         "/troupeaux/affecter?id=t1",
         "/troupeaux/affecter/confirmer",
         {{"herdId", "t1"}, {"a:a1", "1"}},
         "⚠ Erreur : affectation non enregistrée."},
    };
    for (const auto& c : cases) {
        f.open(c.open);
        std::string dialog = f.app->state().openDialog;
        // Without an open dialog the comparison below would match empty with empty and prove
        // nothing.
        ASSERT_FALSE(dialog.empty()) << c.name;
        // Set after the dialog is open and just before the post, so the first write refused is
        // that of the operation under test. It is set again for each case.
        f.store().failNthWrite(1);
        std::string body = f.post(c.post, c.form);
        EXPECT_TRUE(has(body, c.expected)) << c.name;
        EXPECT_FALSE(closesDialog(body)) << c.name << ": the dialog stays";
        // The answer keeping its form is not enough: the state on the server must still hold the
        // same dialog.
        EXPECT_EQ(f.app->state().openDialog, dialog) << c.name;
        EXPECT_EQ(f.store().get(StorageKey::troupeaux), herdsBefore) << c.name;
        EXPECT_EQ(f.store().get(StorageKey::animaux), animalsBefore) << c.name;
    }
    // The screen must agree with the store after the failures: the herd keeps its name although
    // "Renommé" was posted, and a1 still counts as unassigned.
    EXPECT_TRUE(has(f.screen(), "Laitières"));
    EXPECT_EQ(cardValue(f.screen(), "Non affectés"), "1");
}

} // namespace
} // namespace ornaki
