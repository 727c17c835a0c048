// The staff and equipment screens write the one record a save touches (one row) when the store holds their
// registers as records, and the maintenance form picks its equipment in a lookup box.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "core/http.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Without an "id" field the post creates an employee. A test that edits one adds "id" itself and
// may leave the matricule empty.
FormFields employee(const char* matricule, const char* nom)
{
    return {{"matricule", matricule}, {"nom", nom},        {"fonction", "Berger"}, {"affectation", ""},
            {"telephone", ""},        {"statut", "Actif"}, {"typeContrat", "CDD"}, {"dateDebut", "2025-01-01"},
            {"dateFin", ""}};
}

// The code is not part of the form: the first item saved becomes EQP-0001 and the next EQP-0002,
// which the tests rely on.
FormFields equipmentItem(const char* nom)
{
    return {{"nom", nom}, {"categorie", "Traite"}, {"etat", "Disponible"}, {"affectation", ""}};
}

// Starts from two employees, one attendance entry, two pieces of equipment and one maintenance
// entry. The order matters, because the attendance entry names MAT-1 and the maintenance entry
// names EQP-0001, so both must be saved before they are chosen.
struct Screens : test::AppFixture
{
    Screens()
    {
        send("GET", "/module?id=ressources-humaines");
        send("POST", "/ressources-humaines/enregistrer", employee("MAT-1", "Issa Garba"));
        send("POST", "/ressources-humaines/enregistrer", employee("MAT-2", "Awa Souley"));
        send("POST", "/ressources-humaines-presences/enregistrer",
             {{"employe", "MAT-1"}, {"date", "2025-03-10"}, {"presence", "Présent"}, {"observation", ""}});
        send("GET", "/module?id=equipements");
        send("POST", "/equipements/enregistrer", equipmentItem("Trayeuse"));
        // The markup in this name lets the lookup test check that names are escaped.
        send("POST", "/equipements/enregistrer", equipmentItem("Abreuvoir <b>n°2</b>"));
        send(
            "POST", "/equipements-maintenance/enregistrer",
            {{"equipementCode", "EQP-0001"}, {"date", "2025-03-20"}, {"statut", "Prévue"}, {"description", "Vidange"}});
    }
    Store& store() { return app->state().store; }
    std::string stored(std::string_view key) { return store().get(key).value_or(""); }
};

TEST(OrganisationRecords, EachSaveWritesOneRow)
{
    Screens f;
    // The test stops here unless the four registers are held as records, the form in which a save
    // is expected to touch one row.
    for (auto key : {StorageKey::personnel, StorageKey::presences, StorageKey::equipements, StorageKey::maintenances})
        ASSERT_TRUE(f.store().holdsRecords(key)) << key;
    // Copied before the cases run, because one of them deletes this entry and the last check needs
    // its code afterwards.
    std::string firstEntry = textOf(*f.app->state().registers.raw(StorageKey::presences).objects.front(), "code");

    struct Case
    {
        const char* name;
        const char* module;
        const char* path;
        FormFields form;
        std::string_view key;
        const char* expected; // a part of the register's text afterwards
    };
    FormFields editedEmployee = employee("", "Issa Garba Moussa");
    editedEmployee.emplace("id", "MAT-1");
    FormFields editedEquipment = equipmentItem("Trayeuse mobile");
    editedEquipment.emplace("id", "EQP-0001");
    // The cases share one fixture and run in this order. The attendance case adds a second entry,
    // so after the deletion the register still starts with an object, and the new equipment gets
    // EQP-0003 because two items exist. An expected text that starts with "[" also pins the
    // position: the edited row must still be the first.
    const Case cases[] = {
        {"new employee", "ressources-humaines", "/ressources-humaines/enregistrer", employee("MAT-3", "Ali"),
         StorageKey::personnel, R"({"matricule":"MAT-3","nom":"Ali")"},
        {"edited employee", "ressources-humaines", "/ressources-humaines/enregistrer", editedEmployee,
         StorageKey::personnel, R"([{"matricule":"MAT-1","nom":"Issa Garba Moussa")"},
        {"attendance",
         "ressources-humaines",
         "/ressources-humaines-presences/enregistrer",
         {{"employe", "MAT-2"}, {"date", "2025-03-11"}, {"presence", "Absent"}, {"observation", ""}},
         StorageKey::presences,
         R"("matricule":"MAT-2","date":"2025-03-11","statut":"Absent")"},
        {"attendance deleted",
         "ressources-humaines",
         "/ressources-humaines-presences/supprimer",
         {{"id", firstEntry}},
         StorageKey::presences,
         R"([{"code":)"},
        {"new equipment", "equipements", "/equipements/enregistrer", equipmentItem("Balance"), StorageKey::equipements,
         R"({"code":"EQP-0003","nom":"Balance")"},
        {"edited equipment", "equipements", "/equipements/enregistrer", editedEquipment, StorageKey::equipements,
         R"([{"code":"EQP-0001","nom":"Trayeuse mobile")"},
        {"maintenance",
         "equipements",
         "/equipements-maintenance/enregistrer",
         {{"equipementCode", "EQP-0002"}, {"date", "2025-03-21"}, {"statut", "En cours"}, {"description", "Joints"}},
         StorageKey::maintenances,
         R"({"code":"MNT-0002","equipementCode":"EQP-0002")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.send("GET", std::string("/module?id=") + c.module);
        int writes = 0;
        // The callback keeps the last number it was given. Starting from 0 makes a save that
        // writes nothing fail the check for 1.
        f.store().onWrite([&](int n) { writes = n; });
        Response answer = f.send("POST", c.path, c.form);
        // The callback refers to a local of this loop pass, so it must be removed before that
        // variable goes out of scope.
        f.store().onWrite(nullptr);
        EXPECT_FALSE(has(answer.body, "message-error")) << answer.body;
        EXPECT_EQ(writes, 1);
        EXPECT_TRUE(f.store().holdsRecords(c.key));
        EXPECT_TRUE(has(f.stored(c.key), c.expected)) << f.stored(c.key);
    }
    // The deletion case's expected text would match whichever entry is left, so this checks that
    // the right one has gone.
    EXPECT_FALSE(has(f.stored(StorageKey::presences), firstEntry));
}

TEST(OrganisationRecords, TheMaintenanceFormPicksItsEquipmentInALookupBox)
{
    Screens f;
    std::string screen = f.send("GET", "/module?id=equipements").body;
    EXPECT_TRUE(has(screen, R"(data-lookup-url="/equipements/choix")"));
    EXPECT_TRUE(has(screen, R"(placeholder="Choisir un équipement")"));
    EXPECT_FALSE(has(screen, "<option value=\"EQP-0001\"")) << "no list of every equipment";
    std::string saved =
        f.send(
             "POST", "/equipements-maintenance/enregistrer",
             {{"equipementCode", "EQP-0002"}, {"date", "2025-03-21"}, {"statut", "Prévue"}, {"description", "Joints"}})
            .body;
    EXPECT_TRUE(has(saved, R"(name="equipementCode" value="EQP-0002")")) << "the choice stays for the next entry";
    EXPECT_TRUE(has(saved, R"(value="EQP-0002 — Abreuvoir &lt;b&gt;n°2&lt;/b&gt;")"));

    struct Case
    {
        const char* typed;
        std::vector<const char*> shown, hidden;
    };
    // An empty search lists both items. The typed text is matched without its outer spaces and
    // without regard to case, against the name ("  TRAY " finds Trayeuse) as well as the code
    // ("eqp-0002" finds EQP-0002).
    const Case cases[] = {
        {"", {"EQP-0001 — Trayeuse", "EQP-0002 — Abreuvoir &lt;b&gt;n°2&lt;/b&gt;"}, {}},
        {"  TRAY ", {"EQP-0001 — Trayeuse"}, {"EQP-0002"}},
        {"eqp-0002", {"data-value=\"EQP-0002\""}, {"EQP-0001"}},
        {"inconnu", {}, {"EQP-0001", "EQP-0002"}},
    };
    for (const auto& c : cases) {
        // Encoding carries the spaces of "  TRAY " through the query string, so the trimming is
        // left to the route.
        std::string answer = f.send("GET", std::string("/equipements/choix?q=") + urlEncode(c.typed)).body;
        for (const char* part : c.shown)
            EXPECT_TRUE(has(answer, part)) << c.typed << " " << answer;
        for (const char* part : c.hidden)
            EXPECT_FALSE(has(answer, part)) << c.typed << " " << answer;
    }

    // A code no longer in the inventory is posted: nothing is written, the box shows no equipment.
    std::string before = f.stored(StorageKey::maintenances);
    f.send("POST", "/equipements-maintenance/enregistrer",
           {{"equipementCode", "EQP-0404"}, {"date", "2025-03-21"}, {"statut", "Prévue"}, {"description", "Pompe"}});
    EXPECT_EQ(f.stored(StorageKey::maintenances), before);
}

} // namespace
} // namespace ornaki
