// Equipment and maintenance: the codes, the counters and the overdue-maintenance alert, then the screen as a
// user goes through it: registering and editing equipment, filtering, logging maintenance, and a store that
// refuses writes. Both registers are read as stored, without ids.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "organisation/equipment_rules.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// The search is byte for byte, so accents, case and HTML entities must be spelled as the page or
// the store has them. An empty piece is found in any text.
bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

// The objects of a JSON array text, kept alive with it.
struct Parsed
{
    json::array array;
    // These pointers lead into the elements of array, so they are good only while this Parsed
    // lives. A copy would still point into the array it was copied from.
    equipment::Objects objects;
    explicit Parsed(std::string_view text) : array(json::parse(text).as_array())
    {
        // Items that are not objects are skipped, so the rules under test receive records only.
        for (const auto& item : array)
            if (item.is_object())
                objects.push_back(&item.get_object());
    }
};

TEST(EquipmentRules, NextCodes)
{
    struct Case
    {
        const char* name;
        const char* rows;
        std::string_view prefix;
        const char* next;
    };
    // The next code comes from the largest number, not from the number of rows: 1, 7 and 3 give 8
    // although there are three rows. Numbers are padded to four digits but not cut to them, so
    // 9999 is followed by 10000.
    const Case cases[] = {
        {"empty register", "[]", equipment::EQUIPMENT_PREFIX, "EQP-0001"},
        {"one more than the largest", R"([{"code":"EQP-0001"},{"code":"EQP-0007"},{"code":"EQP-0003"}])",
         equipment::EQUIPMENT_PREFIX, "EQP-0008"},
        {"a code that is not a number is ignored", R"([{"code":"EQP-X"}])", equipment::EQUIPMENT_PREFIX, "EQP-0001"},
        {"digits after another prefix do not count", R"([{"code":"AUTRE-12"},{"code":"EQP-0002"}])",
         equipment::EQUIPMENT_PREFIX, "EQP-0003"},
        {"no code, or not a text", R"([{"nom":"Abreuvoir"},{"code":5},{"code":"EQP-0004"}])",
         equipment::EQUIPMENT_PREFIX, "EQP-0005"},
        {"past four digits", R"([{"code":"EQP-9999"}])", equipment::EQUIPMENT_PREFIX, "EQP-10000"},
        {"maintenance codes", R"([{"code":"MNT-0041"},{"code":"MNT-?"}])", equipment::MAINTENANCE_PREFIX, "MNT-0042"},
    };
    for (const auto& c : cases) {
        // The parsed rows need a name of their own here, because nextSequentialCode works on
        // pointers into them.
        Parsed rows(c.rows);
        EXPECT_EQ(equipment::nextSequentialCode(rows.objects, c.prefix), c.next) << c.name;
    }
}

TEST(EquipmentRules, CountersOverTheStatesAndTheOpenMaintenance)
{
    // The fifth equipment has no state and the fourth is out of service. Both count in the total
    // but in none of the three state counters checked below, which is why 1 + 1 + 1 does not reach
    // 5.
    Parsed equipment(R"([{"code":"EQP-0001","etat":"Disponible"},{"code":"EQP-0002","etat":"En service"},
        {"code":"EQP-0003","etat":"En panne"},{"code":"EQP-0004","etat":"Hors service"},{"code":"EQP-0005"}])");
    // Of the four entries only "Terminée" is closed. The empty object has no status and still
    // counts as open, giving 4 - 1 = 3.
    Parsed log(R"([{"statut":"Prévue"},{"statut":"En cours"},{"statut":"Terminée"},{}])");
    equipment::Counts c = equipment::counts(equipment.objects, log.objects);
    EXPECT_EQ(c.total, 5u) << "no test on the elements";
    EXPECT_EQ(c.disponibles, 1u);
    EXPECT_EQ(c.enService, 1u);
    EXPECT_EQ(c.enPanne, 1u);
    EXPECT_EQ(c.maintenancesOuvertes, 3u) << "every entry not finished, one without status included";
}

TEST(EquipmentRules, OverdueMaintenanceWithAFixedDay)
{
    // Two entries qualify, MNT-0001 and MNT-0006: both are planned and dated before the given day.
    // The others each miss one condition: 0002 falls on the day itself, 0003 has no date although
    // an empty text would sort before any day, and 0004 and 0005 are old but running or finished.
    Parsed log(R"([
        {"code":"MNT-0001","date":"2025-03-13","description":"Vidange","statut":"Prévue"},
        {"code":"MNT-0002","date":"2025-03-14","description":"Due today","statut":"Prévue"},
        {"code":"MNT-0003","date":"","description":"No date","statut":"Prévue"},
        {"code":"MNT-0004","date":"2025-01-02","description":"Running","statut":"En cours"},
        {"code":"MNT-0005","date":"2025-01-02","description":"Done","statut":"Terminée"},
        {"code":"MNT-0006","date":"2024-12-31","description":"Joints","statut":"Prévue"}])");
    // The day is an argument, so the result does not depend on the clock of the machine running
    // the test.
    auto alert = equipment::overdueMaintenanceAlert(log.objects, "2025-03-14");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->id, "maintenance");
    EXPECT_EQ(alert->priorite, "Information");
    EXPECT_EQ(alert->domaine, "Équipements");
    EXPECT_EQ(alert->titre, "2 maintenance(s) prévue(s) dépassée(s)");
    // Entries are told in the order of the log, not by date: MNT-0001 of March 2025 comes before
    // MNT-0006 of December 2024.
    EXPECT_EQ(alert->detail, "MNT-0001 · Vidange · MNT-0006 · Joints");
    EXPECT_EQ(alert->module, "equipements");
    // The oldest planned date in the log is 2024-12-31 itself. The comparison is strict, so
    // nothing is overdue, and no alert is returned rather than one that counts zero.
    EXPECT_FALSE(equipment::overdueMaintenanceAlert(log.objects, "2024-12-31")) << "nothing earlier than that day";
}

TEST(EquipmentRules, AMaintenanceNeedsAKnownEquipmentADateAndADescription)
{
    // EQP-0001 is the only known equipment, so EQP-0002 in the cases below is well formed but
    // unknown.
    Parsed equipment(R"([{"code":"EQP-0001","nom":"Trayeuse"}])");
    struct Case
    {
        const char* name;
        const char* code;
        const char* date;
        const char* description;
        bool made;
    };
    const Case cases[] = {
        {"complete", "EQP-0001", "2025-03-01", " Vidange ", true},
        {"unknown equipment", "EQP-0002", "2025-03-01", "Vidange", false},
        {"no equipment", "", "2025-03-01", "Vidange", false},
        {"no date", "EQP-0001", "", "Vidange", false},
        {"blank description", "EQP-0001", "2025-03-01", "   ", false},
    };
    for (const auto& c : cases) {
        // Status and description are neighbouring text arguments, so swapping them would still
        // compile. The full text compared below would show it.
        auto entry =
            equipment::maintenanceRecord(equipment.objects, c.code, c.date, "Terminée", c.description, "MNT-0001");
        // A refused case returns no value, so the presence is checked before the entry is
        // dereferenced.
        EXPECT_EQ(entry.has_value(), c.made) << c.name;
        if (entry) {
            // Comparing the whole text fixes the order of the keys as well as the values: the
            // description is written before the status, and " Vidange " is stored without its
            // blanks.
            EXPECT_EQ(toJsonText(*entry), R"({"code":"MNT-0001","equipementCode":"EQP-0001","date":"2025-03-01",)"
                                          R"("description":"Vidange","statut":"Terminée"})");
        }
    }
}

// Tests create this fixture as a local variable, so each one works with its own instance. The
// helpers return the answer's body or the stored text, which lets a test compare what the user
// sees with what was saved.
struct EquipmentScreen : test::AppFixture
{
    // The module page is requested once before any form is posted, so the tests start from an
    // opened screen.
    EquipmentScreen() { open(); }
    std::string open() { return send("GET", "/module?id=equipements").body; }
    std::string post(const std::string& path, FormFields form = {}) { return send("POST", path, std::move(form)).body; }
    std::string get(const std::string& path) { return send("GET", path).body; }
    // A key that was never written reads as an empty text. Comparing with "" therefore checks that
    // nothing was stored.
    std::string stored(std::string_view key) { return app->state().store.get(key).value_or(""); }
};

// The category carries blanks on both sides on purpose: every save made with this form also
// exercises trimming, and the stored value is expected to be "Traite".
FormFields item(std::string nom, std::string etat = "Disponible", std::string affectation = "")
{
    return {{"nom", std::move(nom)},
            {"categorie", "  Traite "},
            {"etat", std::move(etat)},
            {"affectation", std::move(affectation)}};
}

// The date is fixed so the stored text can be compared in full.
FormFields maintenance(std::string code, std::string statut, std::string description = "Vidange")
{
    return {{"equipementCode", std::move(code)},
            {"date", "2025-03-20"},
            {"statut", std::move(statut)},
            {"description", std::move(description)}};
}

TEST(EquipmentScreenTest, RegisteringAndEditingEquipment)
{
    EquipmentScreen f;
    std::string empty = f.open();
    EXPECT_TRUE(has(empty, "Enregistrer un équipement"));
    EXPECT_TRUE(has(empty, "Aucun équipement ne correspond aux critères."));
    EXPECT_TRUE(has(empty, "Aucune maintenance enregistrée."));
    EXPECT_EQ(test::cardValue(empty, "Équipements enregistrés"), "0");

    // A name made only of blanks counts as missing. The store is checked too, since an error
    // message alone would not prove that nothing was written.
    std::string refused = f.post("/equipements/enregistrer", item("   "));
    EXPECT_TRUE(has(refused, "message-error"));
    EXPECT_EQ(f.stored(StorageKey::equipements), "");

    // Codes follow the order of the saves: this one becomes EQP-0001 and the next EQP-0002, the
    // code edited further down.
    f.post("/equipements/enregistrer", item(" Trayeuse mobile ", "En service", "Élevage de Dakoro"));
    std::string saved = f.post("/equipements/enregistrer", item("Abreuvoir", "En panne"));
    EXPECT_TRUE(has(saved, "Équipement enregistré."));
    EXPECT_TRUE(has(saved, "Registre du matériel (2)"));
    EXPECT_EQ(test::cardValue(saved, "En panne"), "1");
    EXPECT_TRUE(has(saved, R"(<option value="En panne" selected>)")) << "the chosen state stays selected";
    EXPECT_EQ(f.stored(StorageKey::equipements),
              R"([{"code":"EQP-0001","nom":"Trayeuse mobile","categorie":"Traite","etat":"En service",)"
              R"("affectation":"Élevage de Dakoro"},{"code":"EQP-0002","nom":"Abreuvoir","categorie":"Traite",)"
              R"("etat":"En panne","affectation":""}])")
        << "appended, trimmed, no id";

    // The code serves as the id in requests. The apostrophe is expected as an HTML entity because
    // the title is escaped in the page.
    std::string opened = f.get("/equipements/formulaire?id=EQP-0002");
    EXPECT_TRUE(has(opened, "Modifier l&#39;équipement EQP-0002"));
    EXPECT_TRUE(has(opened, "Enregistrer les modifications"));
    EXPECT_TRUE(has(opened, "Annuler la modification"));
    FormFields edit = item("Abreuvoir réparé", "Disponible");
    // The id field is what turns the same post from a new registration into an edit of that
    // equipment.
    edit.emplace("id", "EQP-0002");
    std::string modified = f.post("/equipements/enregistrer", edit);
    EXPECT_TRUE(has(modified, "Équipement modifié."));
    EXPECT_TRUE(has(modified, "Enregistrer un équipement")) << "editing ends";
    // Only the edited Abreuvoir is available now; the Trayeuse is still in service.
    EXPECT_EQ(test::cardValue(modified, "Disponibles"), "1");
    EXPECT_TRUE(has(f.stored(StorageKey::equipements), R"({"code":"EQP-0002","nom":"Abreuvoir réparé")"));
    // Asking for the form without an id brings back the registering form.
    EXPECT_TRUE(has(f.get("/equipements/formulaire"), "Enregistrer un équipement")) << "cancelling the edit";
}

TEST(EquipmentScreenTest, WhatTheScreenDoesNotShowIsKeptBySaves)
{
    EquipmentScreen f;
    // The register is written directly because the form could not produce it: it holds a key the
    // screen does not know, "serie", and two elements that are not objects.
    ASSERT_TRUE(f.app->state().store.set(
        StorageKey::equipements, R"([{"code":"EQP-0004","nom":"Couloir","categorie":"Contention","etat":"Disponible",)"
                                 R"("affectation":"","serie":"A-7"},7,"texte"])"));
    FormFields edit = item("Couloir de contention");
    edit.emplace("id", "EQP-0004");
    f.post("/equipements/enregistrer", edit);
    // The new code is 4 + 1 = 5, as the number and the text in the register are passed over when
    // looking for the largest code.
    f.post("/equipements/enregistrer", item("Balance"));
    // The edit changes the record in place: the four form fields are replaced, so "Contention"
    // becomes "Traite", while "serie" stays. The two foreign elements keep their positions and the
    // new record goes after them.
    EXPECT_EQ(f.stored(StorageKey::equipements),
              R"([{"code":"EQP-0004","nom":"Couloir de contention","categorie":"Traite","etat":"Disponible",)"
              R"("affectation":"","serie":"A-7"},7,"texte",{"code":"EQP-0005","nom":"Balance","categorie":"Traite",)"
              R"("etat":"Disponible","affectation":""}])");
}

TEST(EquipmentScreenTest, SearchAndStateFilter)
{
    EquipmentScreen f;
    // Saved in this order, the three get EQP-0001 to EQP-0003, so the search for "eqp-0002" must
    // find the Abreuvoir.
    f.post("/equipements/enregistrer", item("Trayeuse", "En service"));
    f.post("/equipements/enregistrer", item("Abreuvoir", "Hors service", "Troupeau nord"));
    f.post("/equipements/enregistrer", item("Balance", "Hors service"));
    struct Case
    {
        const char* recherche;
        const char* etat;
        std::vector<const char*> shown;
    };
    // The search ignores case and looks at the code and the assignment: "TROUPEAU" finds the
    // equipment assigned to "Troupeau nord". With an empty search, only the state narrows the
    // list.
    const Case cases[] = {
        {"eqp-0002", "Tous les états", {"Abreuvoir"}},
        {"TROUPEAU", "Tous les états", {"Abreuvoir"}},
        {"", "Hors service", {"Abreuvoir", "Balance"}},
        {"nord", "Tous les états", {"Abreuvoir"}},
        {"nord ", "Tous les états", {}}, // a trailing space is searched as typed
        {"", "En panne", {}},
    };
    for (const auto& c : cases) {
        std::string answer = f.post("/equipements/filtre", {{"recherche", c.recherche}, {"etat", c.etat}});
        // The count catches rows that should not be there; the loop below only proves that the
        // expected names are present.
        EXPECT_TRUE(has(answer, std::to_string(c.shown.size()) + " résultat(s)")) << c.recherche << c.etat;
        // The angle brackets tie the name to the full text of an element, so a longer text
        // containing it does not match.
        for (const char* name : c.shown)
            EXPECT_TRUE(has(answer, std::string(">") + name + "<")) << c.recherche << c.etat << name;
        if (c.shown.empty()) {
            EXPECT_TRUE(has(answer, "Aucun équipement ne correspond aux critères."));
        }
    }
    std::string filtered = f.post("/equipements/filtre", {{"recherche", ""}, {"etat", "Hors service"}});
    EXPECT_TRUE(has(filtered, R"(class="pill pill-neutral">Hors service)")) << "a grey label";
}

TEST(EquipmentScreenTest, LoggingMaintenance)
{
    EquipmentScreen f;
    // A maintenance entry must name a known equipment, so one is registered first.
    f.post("/equipements/enregistrer", item("Trayeuse"));
    std::string done = f.post("/equipements-maintenance/enregistrer", maintenance("EQP-0001", "Terminée"));
    EXPECT_TRUE(has(done, "Maintenance enregistrée."));
    EXPECT_EQ(test::cardValue(done, "Maintenances non terminées"), "0") << "a finished entry is not counted";
    std::string planned = f.post("/equipements-maintenance/enregistrer", maintenance("EQP-0001", "Prévue", " Joints  "));
    // Two entries are logged by now but only the planned one is open, so the card shows 1 while
    // the history title shows 2.
    EXPECT_EQ(test::cardValue(planned, "Maintenances non terminées"), "1");
    EXPECT_TRUE(has(planned, "Historique des maintenances (2)"));
    EXPECT_TRUE(has(planned, R"(name="equipementCode" value="EQP-0001")")) << "the equipment stays selected";
    EXPECT_TRUE(has(planned, R"(value="EQP-0001 — Trayeuse")"));
    EXPECT_TRUE(has(planned, R"(value="2025-03-20")")) << "the date stays";
    // Maintenance codes run in their own series, starting at MNT-0001 whatever the equipment codes
    // are. The blanks around "Joints" are gone.
    EXPECT_EQ(f.stored(StorageKey::maintenances),
              R"([{"code":"MNT-0001","equipementCode":"EQP-0001","date":"2025-03-20","description":"Vidange",)"
              R"("statut":"Terminée"},{"code":"MNT-0002","equipementCode":"EQP-0001","date":"2025-03-20",)"
              R"("description":"Joints","statut":"Prévue"}])");

    EXPECT_TRUE(has(planned, R"(name="description" rows="3" required)")) << "the browser asks for it";
    // What the browser cannot check is refused with why, never silently ignored.
    struct Case
    {
        const char* name;
        FormFields form;
        const char* refusal;
    };
    const Case cases[] = {
        {"no equipment chosen (a lookup box)", maintenance("", "Prévue"), "Choisissez un équipement."},
        {"unknown equipment", maintenance("EQP-0009", "Prévue"), "Équipement inconnu."},
        {"blank description", maintenance("EQP-0001", "Prévue", "   "), "Décrivez la maintenance."},
        {"unknown status", maintenance("EQP-0001", "Reportée"), "Choix inconnu pour « Statut »."},
    };
    for (const auto& c : cases) {
        std::string refused = f.post("/equipements-maintenance/enregistrer", c.form);
        EXPECT_TRUE(has(refused, c.refusal)) << c.name;
        EXPECT_TRUE(has(refused, "message-error")) << c.name;
    }
    // The four refused posts must have added nothing: the second entry is still there and no third
    // code was given out.
    EXPECT_TRUE(has(f.stored(StorageKey::maintenances), "MNT-0002\""));
    EXPECT_FALSE(has(f.stored(StorageKey::maintenances), "MNT-0003"));

    // An entry of an equipment no longer in the inventory shows its code.
    ASSERT_TRUE(f.app->state().store.set(
        StorageKey::maintenances,
        R"([{"code":"MNT-0007","equipementCode":"EQP-0404","date":"2025-01-01","description":"Pompe","statut":"En cours"}])"));
    // The log was just replaced behind the screen's back, so the page is requested again to show
    // it.
    std::string screen = f.open();
    EXPECT_TRUE(has(screen, "<td>EQP-0404</td>"));
    EXPECT_TRUE(has(screen, R"(class="pill pill-info">En cours)"));
}

TEST(EquipmentScreenTest, ARefusedWriteKeepsWhatWasTyped)
{
    EquipmentScreen f;
    f.post("/equipements/enregistrer", item("Trayeuse"));
    // The register is read before the failure is set, to compare it afterwards byte for byte.
    std::string before = f.stored(StorageKey::equipements);

    // Set after the first save, so that one succeeds and the next post meets the failing write.
    f.app->state().store.failNthWrite(1);
    std::string failed = f.post("/equipements/enregistrer", item("Abreuvoir"));
    EXPECT_TRUE(has(failed, "Erreur d&#39;enregistrement."));
    EXPECT_TRUE(has(failed, "message-error"));
    // With no form in the answer, there is nothing to replace the one on the user's page, and the
    // typed values stay.
    EXPECT_FALSE(has(failed, R"(id="equipements-formulaire")")) << "the form is not redrawn";
    EXPECT_EQ(f.stored(StorageKey::equipements), before);

    f.app->state().store.failNthWrite(1);
    std::string refused = f.post("/equipements-maintenance/enregistrer", maintenance("EQP-0001", "Prévue"));
    EXPECT_TRUE(has(refused, "Erreur d&#39;enregistrement de la maintenance."));
    EXPECT_FALSE(has(refused, R"(id="equipements-maintenance-formulaire")")) << "the maintenance form is not redrawn";
    // No maintenance was ever saved in this test, so the key is still missing and reads as an
    // empty text.
    EXPECT_EQ(f.stored(StorageKey::maintenances), "");
}

} // namespace
} // namespace ornaki
