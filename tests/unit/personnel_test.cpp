// Staff and attendance: the employee and attendance checks, the whole-register writes that keep what the
// screen cannot read, then the screen as a user goes through it, a store that refuses writes, and the
// readers elsewhere (herders suggested in the herds' form, the deletion guards' link count).
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/references.hpp"
#include "organisation/personnel_rules.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

// Gives the rule functions the object elements in their order and skips everything else. The
// pointers refer into the array, so it must outlive them.
std::vector<const json::object*> objectsOf(const json::array& rows)
{
    std::vector<const json::object*> out;
    for (const auto& row : rows)
        if (row.is_object())
            out.push_back(&row.get_object());
    return out;
}

// The employee check tests for these in this order: missing fields, then dates, then the duplicate
// number.
constexpr const char* MISSING = "Renseignez le matricule, le nom complet et la fonction.";
constexpr const char* DATES = "La date de fin doit être postérieure ou égale à la date de début.";
constexpr const char* DUPLICATE = "Ce matricule existe déjà. Utilisez le matricule officiel de cet autre employé.";

TEST(PersonnelRules, EmployeeChecksStopAtTheFirstRefusal)
{
    // The stored " MAT-1 " has spaces around it so that the duplicate check has to trim what it
    // compares. The entry without a number must not count as a match, and the 3 is dropped by
    // objectsOf.
    json::array staff = json::parse(R"([{"matricule":" MAT-1 ","nom":"Issa"},{"matricule":"ÉLV-7","nom":"Awa"},
                                         {"nom":"sans matricule"}, 3])")
                            .as_array();
    struct Case
    {
        const char* name;
        const char* matricule;
        const char* nom;
        const char* debut;
        const char* fin;
        // The number of the employee being edited, or empty for a new one.
        const char* editing;
        const char* refusal;
    };
    // A start date may stand alone, but an end date needs a start on the same day or earlier. For
    // the duplicate, both numbers are trimmed and lowered before they are compared whole: "mat-1"
    // equals " MAT-1 " and "élv-7" equals "ÉLV-7", while "MAT-10" is a different number. While
    // editing, the number typed is neither required nor compared, because the employee keeps the
    // one on file.
    const Case cases[] = {
        {"complete", "MAT-2", "Moussa", "", "", "", ""},
        {"name of spaces", "MAT-2", "   ", "", "", "", MISSING},
        {"no number", " ", "Moussa", "", "", "", MISSING},
        {"number kept while editing", "", "Moussa", "", "", "MAT-9", ""},
        {"missing fields come before dates", "", "", "", "2025-01-01", "", MISSING},
        {"end without start", "MAT-2", "Moussa", "", "2025-01-01", "", DATES},
        {"end before start", "MAT-2", "Moussa", "2025-02-01", "2025-01-31", "", DATES},
        {"end on the start day", "MAT-2", "Moussa", "2025-02-01", "2025-02-01", "", ""},
        {"start alone", "MAT-2", "Moussa", "2025-02-01", "", "", ""},
        {"same number in lower case", "mat-1", "Moussa", "", "", "", DUPLICATE},
        {"French lower case of an accented number", "élv-7", "Moussa", "", "", "", DUPLICATE},
        {"dates come before the duplicate", "mat-1", "Moussa", "", "2025-01-01", "", DATES},
        {"a longer number is another", "MAT-10", "Moussa", "", "", "", ""},
        {"editing is never a duplicate", "", "Issa", "", "", " MAT-1 ", ""},
    };
    for (const auto& c : cases) {
        // The job is filled in throughout, so the refusal for missing fields comes from the number
        // or the name here.
        json::object draft{{"matricule", c.matricule},
                           {"nom", c.nom},
                           {"fonction", "Berger"},
                           {"dateDebut", c.debut},
                           {"dateFin", c.fin}};
        EXPECT_EQ(personnel::employeeRefusal(draft, c.editing, objectsOf(staff)), c.refusal) << c.name;
    }
}

TEST(PersonnelRules, OneAttendanceEntryPerEmployeeAndDay)
{
    // The stored keys differ from the form's: "matricule" and "statut" are posted as "employe" and
    // "presence", and the check has to match one with the other.
    json::array log =
        json::parse(R"([{"code":"a","matricule":"MAT-1","date":"2025-03-10","statut":"Absent"}])").as_array();
    struct Case
    {
        const char* name;
        const char* matricule;
        const char* date;
        const char* statut;
        const char* refusal;
    };
    // Employee and date together identify an entry. The status plays no part, so the same day is
    // refused with another status too. Unlike the employee check, the number is compared exactly:
    // "mat-1" is not "MAT-1" here, since the form posts a number chosen from the register.
    const Case cases[] = {
        {"no employee", "", "2025-03-10", "Présent", "Sélectionnez un employé et une date."},
        {"no date", "MAT-1", "", "Présent", "Sélectionnez un employé et une date."},
        {"same day, another status", "MAT-1", "2025-03-10", "Présent",
         "Une présence existe déjà pour cet employé à cette date."},
        {"same day, same status", "MAT-1", "2025-03-10", "Absent",
         "Une présence existe déjà pour cet employé à cette date."},
        {"next day", "MAT-1", "2025-03-11", "Présent", ""},
        {"another employee that day", "MAT-2", "2025-03-10", "Présent", ""},
        {"the number as stored, not lowered", "mat-1", "2025-03-10", "Présent", ""},
    };
    for (const auto& c : cases) {
        json::object draft{{"employe", c.matricule}, {"date", c.date}, {"presence", c.statut}};
        EXPECT_EQ(personnel::presenceRefusal(draft, objectsOf(log)), c.refusal) << c.name;
    }
}

// Removal returns the remaining array, or nothing when the code is absent or carried by several
// entries, so that a delete cannot take out the wrong one.
TEST(PersonnelRules, AnEntryIsRemovedOnlyWhenItsCodeIsUnique)
{
    json::array log =
        json::parse(R"([{"code":"a"},{"code":"b"},"x",{"code":"c"},{"code":"d"},{"code":"d"}])").as_array();
    auto kept = personnel::withoutPresence(log, "b");
    ASSERT_TRUE(kept);
    // The elements left keep their order, including the text "x", which is no entry, and the two
    // that share a code.
    EXPECT_EQ(toJsonText(*kept), R"([{"code":"a"},"x",{"code":"c"},{"code":"d"},{"code":"d"}])");
    EXPECT_FALSE(personnel::withoutPresence(log, "z")) << "gone already";
    EXPECT_FALSE(personnel::withoutPresence(log, "d")) << "two entries carry it";
}

// ---- The screen ------------------------------------------------------------------------------------------

struct StaffScreen : test::AppFixture
{
    StaffScreen() { open(); }
    std::string open() { return send("GET", "/module?id=ressources-humaines").body; }
    std::string post(const std::string& path, FormFields form = {}) { return send("POST", path, std::move(form)).body; }
    std::string get(const std::string& path) { return send("GET", path).body; }
    std::string stored(std::string_view key) { return app->state().store.get(key).value_or(""); }
    // Called again after each post, because a save or a deletion changes the entries it lists.
    std::vector<const json::object*> log() { return app->state().registers.raw(StorageKey::presences).objects; }
};

// The spaces around the telephone number are there on purpose: the stored text is expected without
// them.
FormFields employee(std::string matricule, std::string nom, std::string statut = "Actif")
{
    return {{"matricule", std::move(matricule)},
            {"nom", std::move(nom)},
            {"fonction", "Berger"},
            {"affectation", ""},
            {"telephone", " 90 00 00 01 "},
            {"statut", std::move(statut)},
            {"typeContrat", "CDD"},
            {"dateDebut", "2025-01-01"},
            {"dateFin", ""}};
}

// The observation is padded with spaces for the same reason and is stored as "retard".
FormFields presence(std::string matricule, std::string date, std::string statut = "Présent")
{
    return {{"employe", std::move(matricule)},
            {"date", std::move(date)},
            {"presence", std::move(statut)},
            {"observation", "  retard  "}};
}

// A staff register the store holds whole (an element that is no employee): a save writes it back through the
// register layer with the edited employee's other fields and every other element kept.
TEST(StaffScreen, ARegisterHeldWholeKeepsWhatTheScreenCannotRead)
{
    StaffScreen f;
    // The 7 is what makes the store keep this register whole instead of as records, which the next
    // check confirms before anything is saved.
    ASSERT_TRUE(f.app->state().store.set(
        StorageKey::personnel, R"([{"matricule":"MAT-1","nom":"Issa","note":"gardée"},7,{"matricule":"MAT-2","nom":"Awa"}])"));
    ASSERT_FALSE(f.app->state().store.holdsRecords(StorageKey::personnel));
    f.open();
    // The posted number "AUTRE" differs from the id on purpose. The id says which employee is
    // edited and the posted number is ignored.
    FormFields edited = employee("AUTRE", " Issa Garba ", "En congé");
    edited.emplace("id", "MAT-1");
    std::string saved = f.post("/ressources-humaines/enregistrer", edited);
    EXPECT_FALSE(has(saved, "message-error")) << saved;
    // Fields already stored keep their place, the unknown "note" included, and those the form adds
    // follow them. The 7 and the other employee stay where they were.
    EXPECT_EQ(f.stored(StorageKey::personnel),
              R"([{"matricule":"MAT-1","nom":"Issa Garba","note":"gardée","fonction":"Berger","affectation":"",)"
              R"("telephone":"90 00 00 01","statut":"En congé","typeContrat":"CDD","dateDebut":"2025-01-01",)"
              R"("dateFin":""},7,{"matricule":"MAT-2","nom":"Awa"}])")
        << "the number never changes";

    // There is no id this time, so the employee is appended after the existing elements, with the
    // spaces around the number removed.
    f.post("/ressources-humaines/enregistrer", employee("  MAT-3 ", "Ali"));
    std::string after = f.stored(StorageKey::personnel);
    EXPECT_TRUE(has(after, R"(,7,{"matricule":"MAT-2","nom":"Awa"},{"matricule":"MAT-3","nom":"Ali")")) << after;

    // Over an unreadable register the save is refused and the text stays.
    ASSERT_TRUE(f.app->state().store.set(StorageKey::personnel, "[{"));
    f.open();
    // Writing over a text that cannot be parsed would lose whatever it held, so the save must be
    // refused even though the form itself is valid.
    std::string refused = f.post("/ressources-humaines/enregistrer", employee("MAT-4", "Zara"));
    EXPECT_TRUE(has(refused, "message-error"));
    EXPECT_EQ(f.stored(StorageKey::personnel), "[{");
}

TEST(StaffScreen, EmployeesAreSavedEditedAndFiltered)
{
    StaffScreen f;
    std::string empty = f.open();
    for (const char* text :
         {"GESTION ADMINISTRATIVE", "Nouvelle fiche du personnel", "Registre du personnel",
          "Aucun employé enregistré pour le moment.", "Suivi des présences", "Historique des présences",
          "Aucune présence enregistrée.", "Rechercher un employé (nom, matricule)"})
        EXPECT_TRUE(has(empty, text)) << text;

    // The number is typed with spaces and has to be stored without them, as the whole text
    // compared further down shows.
    std::string saved = f.post("/ressources-humaines/enregistrer", employee(" MAT-1 ", "Issa Garba"));
    EXPECT_EQ(test::cardValue(saved, "Effectif total"), "1");
    EXPECT_TRUE(has(f.get("/ressources-humaines-presences/employes?q="), ">Issa Garba — MAT-1</li>"))
        << "offered for attendance";
    f.post("/ressources-humaines/enregistrer", employee("MAT-2", "Awa Souley", "En congé"));
    EXPECT_EQ(
        f.stored(StorageKey::personnel),
        R"([{"matricule":"MAT-1","nom":"Issa Garba","fonction":"Berger","affectation":"","telephone":"90 00 00 01",)"
        R"("statut":"Actif","typeContrat":"CDD","dateDebut":"2025-01-01","dateFin":""},)"
        R"({"matricule":"MAT-2","nom":"Awa Souley","fonction":"Berger","affectation":"","telephone":"90 00 00 01",)"
        R"("statut":"En congé","typeContrat":"CDD","dateDebut":"2025-01-01","dateFin":""}])");

    // Differs from the stored number by case alone, so the screen must apply the same comparison
    // as the rule tested above.
    std::string duplicate = f.post("/ressources-humaines/enregistrer", employee("mat-1", "Autre"));
    EXPECT_TRUE(has(duplicate, "Ce matricule existe déjà.")) << duplicate;

    std::string form = f.get("/ressources-humaines/formulaire?id=MAT-1");
    EXPECT_TRUE(has(form, "Modifier la fiche du personnel"));
    EXPECT_TRUE(has(form, "Conservé pour protéger l&#39;historique des présences"));
    // The number is shown but cannot be changed. A browser does not submit a disabled field, so
    // the edit below is posted with an empty number and the id alone names the employee.
    EXPECT_TRUE(has(form, R"(value="MAT-1" placeholder="Ex. MAT-2026-045" disabled)"));
    FormFields edit = employee("", "Issa Garba Moussa", "Inactif");
    edit.emplace("id", "MAT-1");
    std::string edited = f.post("/ressources-humaines/enregistrer", edit);
    EXPECT_TRUE(has(edited, "Nouvelle fiche du personnel")) << "the form is emptied";
    // MAT-1 has just become "Inactif" and MAT-2 is on leave, which leaves no active employee and
    // one on leave.
    EXPECT_EQ(test::cardValue(edited, "Employés actifs"), "0");
    EXPECT_EQ(test::cardValue(edited, "En congé"), "1");
    EXPECT_TRUE(has(f.stored(StorageKey::personnel), R"({"matricule":"MAT-1","nom":"Issa Garba Moussa")"));

    // The two filters are posted together. Here the search is empty and the status alone decides.
    // Next, "Tous" lifts the status filter and "moussa" in lower case finds "Moussa".
    std::string byStatus = f.post("/ressources-humaines/filtre", {{"recherche", ""}, {"filtreStatut", "En congé"}});
    EXPECT_TRUE(has(byStatus, "Awa Souley"));
    EXPECT_FALSE(has(byStatus, "Issa Garba Moussa"));
    std::string bySearch = f.post("/ressources-humaines/filtre", {{"recherche", "moussa"}, {"filtreStatut", "Tous"}});
    EXPECT_TRUE(has(bySearch, "Issa Garba Moussa"));
    EXPECT_FALSE(has(bySearch, "Awa Souley"));
}

TEST(StaffScreen, AttendanceIsRecordedOncePerDayAndDeletedInTheRow)
{
    StaffScreen f;
    f.post("/ressources-humaines/enregistrer", employee("MAT-1", "Issa Garba"));
    std::string first = f.post("/ressources-humaines-presences/enregistrer", presence("MAT-1", "2025-03-10"));
    EXPECT_EQ(test::cardValue(first, "Présences enregistrées"), "1");
    EXPECT_TRUE(has(first, R"(name="employe" value="MAT-1")")) << "the employee stays chosen";
    EXPECT_TRUE(has(first, R"(value="Issa Garba — MAT-1")")) << "shown by name in its lookup box";
    EXPECT_TRUE(has(f.get("/ressources-humaines-presences/employes?q=garba"), R"(data-value="MAT-1")"));
    // An employee missing from the register is refused as an unknown choice, with a different
    // message from the one the attendance rule gives for an empty field.
    EXPECT_TRUE(has(f.post("/ressources-humaines-presences/enregistrer", presence("MAT-9", "2025-03-10")),
                    "Choix inconnu pour « Employé »."));
    EXPECT_TRUE(has(first, R"(value="2025-03-10")")) << "so does the date";
    std::string twice = f.post("/ressources-humaines-presences/enregistrer", presence("MAT-1", "2025-03-10", "Absent"));
    EXPECT_TRUE(has(twice, "Une présence existe déjà pour cet employé à cette date."));
    f.post("/ressources-humaines-presences/enregistrer", presence("MAT-1", "2025-03-11", "Congé"));
    f.post("/ressources-humaines-presences/enregistrer", presence("MAT-1", "2025-03-12", "Absent"));
    // Five entries were posted. The unknown employee and the second entry for 10 March were
    // refused, which leaves three.
    ASSERT_EQ(f.log().size(), 3u);
    EXPECT_EQ(textOf(*f.log()[0], "observation"), "retard");

    // An entry whose employee left the register.
    std::string staff = f.stored(StorageKey::personnel);
    // Emptying the staff register leaves the attendance entries without a matching employee, and
    // the history must still list them. The register is put back right after, so that the steps
    // below run with the employee present.
    f.app->state().store.set(StorageKey::personnel, "[]");
    EXPECT_TRUE(has(f.open(), "Employé non retrouvé"));
    f.app->state().store.set(StorageKey::personnel, staff);

    // The middle entry is the one deleted, so the checks on both neighbours show that their order
    // is kept.
    std::string middle = textOf(*f.log()[1], "code");
    // This request only asks for confirmation. The entry is still there until the post that
    // follows.
    std::string ask = f.get("/ressources-humaines-presences/supprimer/confirmer?id=" + middle);
    EXPECT_TRUE(has(ask, ">Confirmer la suppression<"));
    EXPECT_TRUE(has(ask, ">Annuler<"));

    // Makes the next write fail, and that one alone: the same deletion succeeds when it is posted
    // again.
    f.app->state().store.failNthWrite(1);
    std::string failed = f.post("/ressources-humaines-presences/supprimer", {{"id", middle}});
    EXPECT_TRUE(has(failed, "Impossible de supprimer la présence."));
    // After a failed write the register in memory must still agree with the store, so the entry is
    // still listed.
    EXPECT_EQ(f.log().size(), 3u);

    std::string deleted = f.post("/ressources-humaines-presences/supprimer", {{"id", middle}});
    EXPECT_EQ(test::cardValue(deleted, "Présences enregistrées"), "2");
    ASSERT_EQ(f.log().size(), 2u);
    EXPECT_EQ(textOf(*f.log()[0], "date"), "2025-03-10") << "the others keep their order";
    EXPECT_EQ(textOf(*f.log()[1], "date"), "2025-03-12");
    // Posting a deletion twice, as a double click would, must leave the other entries alone.
    std::string again = f.post("/ressources-humaines-presences/supprimer", {{"id", middle}});
    EXPECT_EQ(f.log().size(), 2u) << "gone already: nothing changes";
}

TEST(StaffScreen, ARefusedWriteKeepsTheFormAsTyped)
{
    StaffScreen f;
    f.app->state().store.failNthWrite(1);
    std::string failed = f.post("/ressources-humaines/enregistrer", employee("MAT-1", "Issa"));
    EXPECT_TRUE(has(failed, "Enregistrement impossible. Vérifiez l&#39;espace de stockage disponible."));
    EXPECT_TRUE(has(failed, "message-error"));
    // The answer leaves the form out, so the page keeps the one on screen with what the user
    // typed. Sending it again would replace those entries.
    EXPECT_FALSE(has(failed, R"(id="ressources-humaines-formulaire")")) << "the form is not redrawn";
    // The key does not exist at all, so the refused save left no partial register behind.
    EXPECT_FALSE(f.app->state().store.get(StorageKey::personnel));

    // The failure applied to one write, so this save goes through. It is needed because attendance
    // can be entered only for a registered employee.
    f.post("/ressources-humaines/enregistrer", employee("MAT-1", "Issa"));
    // The failure has to be set again, this time for the attendance write.
    f.app->state().store.failNthWrite(1);
    std::string log = f.post("/ressources-humaines-presences/enregistrer", presence("MAT-1", "2025-03-10"));
    EXPECT_TRUE(has(log, "Impossible d&#39;enregistrer la présence."));
    EXPECT_FALSE(has(log, R"(id="ressources-humaines-presences-formulaire")"));
    EXPECT_TRUE(f.log().empty());
}

TEST(StaffScreen, WhatTheScreenCannotReadIsKeptByItsWrites)
{
    StaffScreen f;
    // The null is no employee, and the "id" field is one the staff form does not store. Both have
    // to survive the saves below.
    f.app->state().store.set(StorageKey::personnel, R"([null,{"matricule":"MAT-1","nom":"Issa","id":"x"}])");
    f.app->state().store.set(StorageKey::presences, R"([{"code":"a","matricule":"MAT-1","date":"2025-03-01"},5])");
    std::string screen = f.open();
    // The null is left out of the count, although it stays in the register.
    EXPECT_EQ(test::cardValue(screen, "Effectif total"), "1");
    f.post("/ressources-humaines/enregistrer", employee("MAT-2", "Awa"));
    f.post("/ressources-humaines-presences/enregistrer", presence("MAT-2", "2025-03-01"));
    // The expected texts end with a comma, which shows that the new element was added after the
    // old ones and that these were kept unchanged. The attendance entry without a status is not
    // completed either.
    EXPECT_TRUE(has(f.stored(StorageKey::personnel), R"([null,{"matricule":"MAT-1","nom":"Issa","id":"x"},)"));
    EXPECT_TRUE(has(f.stored(StorageKey::presences), R"([{"code":"a","matricule":"MAT-1","date":"2025-03-01"},5,)"));
}

TEST(StaffScreen, ReadersElsewhereSeeTheRegister)
{
    StaffScreen f;
    f.post("/ressources-humaines/enregistrer", employee("MAT-1", "Issa Garba"));
    f.post("/ressources-humaines-presences/enregistrer", presence("MAT-1", "2025-03-10"));
    f.post("/ressources-humaines-presences/enregistrer", presence("MAT-1", "2025-03-11"));
    EXPECT_TRUE(has(f.get("/troupeaux/formulaire"), R"(<option value="Issa Garba">)")) << "suggested as herder";
    // Attendance entries refer to an employee by number, so both entries of MAT-1 count as links.
    // The deletion guards rely on this count.
    auto links = countLinks(f.app->state().registers, StorageKey::personnel, "MAT-1");
    EXPECT_EQ(linksFrom(links, StorageKey::presences), 2u);
}

TEST(StaffScreen, HostileTextIsEscaped)
{
    StaffScreen f;
    // The number carries markup as well as the name, because the screen prints both, and the
    // attendance entry below has to accept such a number as a choice.
    f.post("/ressources-humaines/enregistrer", employee("<b>M</b>", "<script>alert(1)</script>"));
    f.post("/ressources-humaines-presences/enregistrer", presence("<b>M</b>", "2025-03-10"));
    std::string screen = f.open();
    EXPECT_FALSE(has(screen, "<script>alert(1)"));
    EXPECT_FALSE(has(screen, "<b>M</b>"));
    // The search "m" matches through the number, as the name contains no such letter. The lookup's
    // list is a separate answer from the screen, so its escaping is checked on its own.
    EXPECT_TRUE(has(f.get("/ressources-humaines-presences/employes?q=m"), " — &lt;b&gt;M&lt;/b&gt;</li>"))
        << "in the attendance lookup too";
    // The escaped name must be present: without this check, a screen that left the employee out
    // would pass the two checks for missing markup.
    EXPECT_TRUE(has(screen, "&lt;script&gt;alert(1)&lt;/script&gt;"));
}

} // namespace
} // namespace ornaki
