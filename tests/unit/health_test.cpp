// Tests of the health register: reminders and supersession, the form's checks in their order, withdrawal
// boundaries as the animals screen shows them, the intervention saved with its expense all or nothing at
// every failing write, edit and deletion guards, "Marquer réalisée", "Enregistrer le rappel", the screen's
// cards, calendar, banner and order (also after saves that patch the derived values), and escaping.
#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "core/references.hpp"
#include "health/health.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// Matches raw bytes, so the typographic apostrophe ’ in the expected texts must be the same
// character as in the page; a straight one would not match.
bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// Builds a complete record whose defaults trigger nothing: a vaccination of a1, already done, with
// no cost, withdrawal, reminder or expense. A test then names only the fields it is about. The
// code is derived from the id, so "SAN-late" on a page points back to the record "late".
json::object care(const char* id, const char* date,
                  std::initializer_list<std::pair<const char*, json::value>> more = {})
{
    json::object record{{"id", id},
                        {"code", std::string("SAN-") + id},
                        {"date", date},
                        {"type", "Vaccination"},
                        {"cible", "Animal"},
                        {"animalId", "a1"},
                        {"troupeauId", ""},
                        {"motif", ""},
                        {"produit", ""},
                        {"dose", ""},
                        {"voie", "Orale"},
                        {"veterinaire", ""},
                        {"cout", 0},
                        {"delaiAttenteJours", 0},
                        {"prochainRappel", ""},
                        {"statut", "Réalisé"},
                        {"observations", ""},
                        {"nbAnimaux", 1},
                        {"financeId", ""},
                        {"createdAt", "2025-01-01T08:00:00.000Z"}};
    // Applied after the defaults, so a key given here replaces the default value, and a key given
    // twice keeps its last value.
    for (const auto& [key, value] : more)
        record[key] = value;
    return record;
}

// The name is left empty, so the screens show the animal by its identifiant, such as "NE-a1". The
// elevageId has to match the elevage that HealthApp saves.
json::object animal(const char* id, const char* herd, const char* statut = "Présent")
{
    return json::object{{"id", id},
                        {"code", std::string("ANI-") + id},
                        {"identifiant", std::string("NE-") + id},
                        {"nom", ""},
                        {"espece", "Bovin"},
                        {"sexe", "Femelle"},
                        {"troupeauId", herd},
                        {"elevageId", "e1"},
                        {"statut", statut}};
}

// The status defaults to active, which is what makes a herd selectable in the form; a dissolved
// one stays in the register but is not offered.
json::object herd(const char* id, const char* nom, const char* statut = "Actif")
{
    return json::object{{"id", id},          {"code", std::string("TRP-") + id},
                        {"nom", nom},        {"espece", "Bovin"},
                        {"elevageId", "e1"}, {"statut", statut}};
}

// ---- Rules ------------------------------------------------------------------------------------------------

TEST(HealthRules, ReminderWindow)
{
    struct Case
    {
        const char* name;
        const char* rappel;
        ReminderState expected;
    };
    // Today is 14 March 2025. The window includes both ends: the 14th itself and 14 + 15 = the
    // 29th are near. The 13th is already overdue and the 30th is one day too far.
    const Case cases[] = {
        {"no reminder", "", ReminderState::None},
        {"yesterday is overdue", "2025-03-13", ReminderState::Overdue},
        {"today is near", "2025-03-14", ReminderState::Near},
        {"in exactly 15 days is near", "2025-03-29", ReminderState::Near},
        {"in 16 days is not shown yet", "2025-03-30", ReminderState::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reminderState(c.rappel, "2025-03-14"), c.expected) << c.name;
}

TEST(HealthRules, Supersession)
{
    // The reminder of 20 March is six days after the 14 March used below, so it is due unless
    // something supersedes it.
    json::object first = care("v1", "2025-01-10", {{"prochainRappel", "2025-03-20"}, {"motif", "Pasteurellose"}});
    struct Case
    {
        const char* name;
        json::object other;
        bool superseded;
    };
    // A superseding record has another id, the same type and the same target, is realised and has
    // a strictly later date. The refused cases each break one of these conditions. The herd case
    // gives the herd the id "a1" on purpose: comparing ids without the kind of target would
    // wrongly match the animal a1.
    const Case cases[] = {
        {"later vaccination of the same animal, whatever the disease",
         care("v2", "2025-02-01", {{"motif", "Charbon bactéridien"}}), true},
        {"same day does not supersede", care("v2", "2025-01-10"), false},
        {"earlier does not supersede", care("v2", "2025-01-01"), false},
        {"a planned one does not supersede", care("v2", "2025-02-01", {{"statut", "Planifié"}}), false},
        {"another type does not supersede", care("v2", "2025-02-01", {{"type", "Traitement"}}), false},
        {"another animal does not supersede", care("v2", "2025-02-01", {{"animalId", "a2"}}), false},
        {"a herd treatment does not supersede an animal's",
         care("v2", "2025-02-01", {{"cible", "Troupeau"}, {"animalId", ""}, {"troupeauId", "a1"}}), false},
        {"the record itself does not count", care("v1", "2025-02-01"), false},
    };
    for (const auto& c : cases) {
        // The list holds the record itself along with the other one, as a real register does, so
        // the function has to skip its own id.
        json::array all{first, c.other};
        EXPECT_EQ(isSuperseded(first, all), c.superseded) << c.name;
        // The other record has no reminder of its own, so the count depends on the first alone: 0
        // when it is superseded, 1 when it is not. This ties the calendar's list to the same rule.
        EXPECT_EQ(dueReminders(all, "2025-03-14").size(), c.superseded ? 0u : 1u) << c.name;
    }
}

TEST(HealthRules, ChecksStopAtTheFirstFailure)
{
    // Passes all the checks, with cost and withdrawal at 0: the message says "positifs", but zero
    // is accepted.
    json::object valid{
        {"date", "2025-03-14"}, {"statut", "Réalisé"}, {"cible", "Animal"},      {"animalId", "a1"},
        {"troupeauId", ""},     {"cout", 0},           {"delaiAttenteJours", 0}, {"prochainRappel", "2025-04-14"}};
    // Works on a copy of the valid draft, so a case differs from it only in the fields it names
    // and leaves nothing behind for the next one.
    auto with = [&](std::initializer_list<std::pair<const char*, json::value>> fields) {
        json::object draft = valid;
        for (const auto& [key, value] : fields)
            draft[key] = value;
        return draft;
    };
    // Stands for a number that could not be read. NaN compares false with everything, so a check
    // written only as "less than 0" would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        json::object draft;
        TargetLinks links;
        std::string expected;
    };
    // The two links say whether the animal and the herd were found, in that order, and only the
    // one matching cible counts: the herd case fails although its animal link is true. The second
    // case breaks the date, the cost and the target at once, and must report the date alone.
    const Case cases[] = {
        {"valid", valid, {true, false}, ""},
        {"no date, before everything else", with({{"date", ""}, {"cout", -1}}), {false, false}, "Date obligatoire."},
        {"a realised intervention tomorrow",
         with({{"date", "2025-03-15"}, {"prochainRappel", ""}}),
         {true, false},
         "Une intervention réalisée ne peut pas être datée dans le futur : choisissez « Planifié »."},
        {"a planned one tomorrow is fine", with({{"date", "2025-03-15"}, {"statut", "Planifié"}}), {true, false}, ""},
        {"animal not in the register", valid, {false, true}, "Choisissez l’animal soigné."},
        {"herd not in the register", with({{"cible", "Troupeau"}}), {true, false}, "Choisissez le troupeau concerné."},
        {"negative cost", with({{"cout", -5}}), {true, false}, "Coût et délai d’attente doivent être positifs."},
        {"unreadable withdrawal",
         with({{"delaiAttenteJours", nan}}),
         {true, false},
         "Coût et délai d’attente doivent être positifs."},
        {"reminder on the same day",
         with({{"prochainRappel", "2025-03-14"}}),
         {true, false},
         "Le rappel doit être postérieur à l’intervention."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(interventionRefusal(c.draft, c.links, "2025-03-14"), c.expected) << c.name;
}

TEST(HealthRules, ExpenseAndReminderValues)
{
    // A cost with half a franc, to show the rounding: 2500.5 becomes a whole 2501 in the expense.
    // The vet is left empty, which the expense's observations spell out as "non précisé".
    json::object withMotif = care("x", "2025-03-10", {{"type", "Traitement"}, {"motif", "Gale"}, {"cout", 2500.5}});
    json::object expense = expenseFields(withMotif, "SAN-0007");
    EXPECT_EQ(textOf(expense, "libelle"), "Traitement SAN-0007 · Gale");
    EXPECT_EQ(jsNumberField(expense, "montant"), 2501);
    EXPECT_EQ(textOf(expense, "observations"), "Écriture créée par le module Santé (vétérinaire non précisé)");
    EXPECT_EQ(textOf(expense, "origine"), "Santé SAN-0007");
    EXPECT_EQ(textOf(expense, "categorie"), "Santé vétérinaire");
    // With an empty motif the label ends at the code, without a dangling separator.
    EXPECT_EQ(textOf(expenseFields(care("x", "2025-03-10"), "SAN-0001"), "libelle"), "Vaccination SAN-0001");

    // A reminder already due is recorded today as done; one to come is planned on its date.
    json::object overdue = reminderValues(care("r", "2025-01-01", {{"prochainRappel", "2025-03-01"}}), "2025-03-14");
    // The reminder was for 1 March, before today, so the date proposed is the 14th and not the
    // missed day.
    EXPECT_EQ(textOf(overdue, "date"), "2025-03-14");
    EXPECT_EQ(textOf(overdue, "statut"), "Réalisé");
    json::object coming = reminderValues(care("r", "2025-01-01", {{"prochainRappel", "2025-03-20"}}), "2025-03-14");
    EXPECT_EQ(textOf(coming, "date"), "2025-03-20");
    EXPECT_EQ(textOf(coming, "statut"), "Planifié");
    // The target is carried over from the original, since a reminder concerns the same animal.
    EXPECT_EQ(textOf(coming, "animalId"), "a1");
}

// ---- Through the application ------------------------------------------------------------------------------

struct HealthApp : test::AppFixture
{
    // Seeds the store, then starts the app and opens the health screen. The given day serves as
    // today, so date limits can be tested without the real clock.
    explicit HealthApp(json::array cares = {}, const char* today = "2025-03-14") : test::AppFixture(today)
    {
        saveCollection(store(), StorageKey::elevages, json::array{json::object{{"id", "e1"}, {"code", "ELG-0001"}}});
        saveCollection(store(), StorageKey::troupeaux,
                       json::array{herd("h1", "Troupeau du fleuve"), herd("h2", "Lot dissous", "Dissous")});
        // h1 holds a1 and a2, both present, and a3, which is sold, so its headcount is 2. a4 is
        // present but in the dissolved herd h2.
        saveCollection(
            store(), StorageKey::animaux,
            json::array{animal("a1", "h1"), animal("a2", "h1"), animal("a3", "h1", "Vendu"), animal("a4", "h2")});
        saveCollection(store(), StorageKey::sante, std::move(cares));
        // Start-up must come after the seeding, because it reads the registers from the store; the
        // health screen is then opened on that data.
        app->handle(get("/demarrage"));
        app->handle(get("/module?id=sante"));
    }
    Store& store() { return app->state().store; }
    // Reads the store again instead of the registers held in memory, so a test sees what was
    // really written. The key must hold a readable collection, because the result is dereferenced
    // at once. It returns a copy by value.
    json::array stored(std::string_view key) { return *loadCollection(store(), key); }
    // Resets the filters as it draws, so a filter left from an earlier request cannot hide a row
    // the test looks for.
    std::string screen() { return send("POST", "/sante/filtre?reinitialiser=1").body; }
    // Posts the whole form as the dialog would: a realised herd vaccination dated 14 March, with
    // its expense ticked. Entries in the argument replace these values. An empty id means a new
    // intervention.
    Response save(std::map<std::string, std::string> more)
    {
        // The motif has stray spaces and the cost is typed as "15 000", so an ordinary save also
        // covers trimming and the reading of grouped digits.
        std::map<std::string, std::string> fields{{"id", ""},
                                                  {"type", "Vaccination"},
                                                  {"statut", "Réalisé"},
                                                  {"date", "2025-03-14"},
                                                  {"cible", "Troupeau"},
                                                  {"animalId", ""},
                                                  {"troupeauId", "h1"},
                                                  {"motif", "  Pasteurellose "},
                                                  {"produit", "Pastovax"},
                                                  {"dose", "2 ml"},
                                                  {"voie", "Injectable sous-cutanée"},
                                                  {"veterinaire", ""},
                                                  {"cout", "15 000"},
                                                  {"delaiAttenteJours", "0"},
                                                  {"prochainRappel", ""},
                                                  {"depense", "on"},
                                                  {"depenseAffichee", "1"}, // the page shows the box
                                                  {"observations", ""}};
        for (auto& [key, value] : more)
            fields[key] = value;
        FormFields form;
        // A browser sends nothing at all for an unticked box. An empty value for these two fields
        // therefore removes them from the request, while other empty fields are still sent as
        // empty text.
        for (auto& [key, value] : fields)
            if (!((key == "depense" || key == "depenseAffichee") && value.empty()))
                form.emplace(key, value);
        return send("POST", "/sante/enregistrer", form);
    }
};

TEST(HealthSave, HerdInterventionWithItsExpense)
{
    HealthApp f;
    auto reply = f.save({});
    EXPECT_TRUE(contains(reply.body, "Intervention SAN-0001 enregistrée et dépense ajoutée dans Finances."));
    json::array cares = f.stored(StorageKey::sante);
    json::array expenses = f.stored(StorageKey::finances);
    ASSERT_EQ(cares.size(), 1u);
    ASSERT_EQ(expenses.size(), 1u);
    const json::object& saved = cares[0].as_object();
    const json::object& expense = expenses[0].as_object();
    EXPECT_EQ(textOf(saved, "motif"), "Pasteurellose");
    EXPECT_EQ(textOf(saved, "nbAnimaux"), "2") << "present animals of the herd, the sold one left out";
    // The two records point at each other: the intervention by the expense's id, the expense by
    // the intervention's code in its origine.
    EXPECT_EQ(textOf(saved, "financeId"), textOf(expense, "id"));
    EXPECT_EQ(textOf(expense, "code"), "FIN-0001");
    EXPECT_EQ(textOf(expense, "libelle"), "Vaccination SAN-0001 · Pasteurellose");
    // The "15 000" typed in the form has become a plain number.
    EXPECT_EQ(textOf(expense, "montant"), "15000");
    EXPECT_EQ(textOf(expense, "dateOperation"), "2025-03-14");
    EXPECT_EQ(textOf(expense, "origine"), "Santé SAN-0001");
    // Exactly one record refers to the expense: the intervention just saved. The link count is
    // therefore aware of the financeId field.
    EXPECT_EQ(totalLinks(countLinks(f.app->state().registers, StorageKey::finances, textOf(expense, "id"))), 1u);
}

// A planned form switched to "Réalisé" and saved before the redraw that shows the expense box: the box was
// never on the page, so the save takes it as the redraw would have shown it, ticked.
TEST(HealthSave, RealisedBeforeTheRedrawStillRecordsTheExpense)
{
    HealthApp f;
    // Leaves out both fields. This differs from an unticked box, where depenseAffichee is still
    // sent and only depense is missing; the next test expects no expense in that case.
    auto reply = f.save({{"depense", ""}, {"depenseAffichee", ""}});
    EXPECT_TRUE(contains(reply.body, "Intervention SAN-0001 enregistrée et dépense ajoutée dans Finances."));
    EXPECT_EQ(f.stored(StorageKey::finances).size(), 1u);
}

TEST(HealthSave, WhenNoExpenseIsCreated)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> fields;
        const char* message;
    };
    // The cases change only what they name. The planned one still sends a cost of 15 000 with the
    // box ticked, so its status alone is what prevents the expense.
    const Case cases[] = {
        {"a cost of 0 with the box ticked", {{"cout", "0"}}, "Intervention SAN-0001 enregistrée."},
        {"the box unticked", {{"depense", ""}}, "Intervention SAN-0001 enregistrée."},
        {"a planned intervention",
         {{"statut", "Planifié"}, {"date", "2025-03-20"}},
         "Intervention SAN-0001 enregistrée."},
    };
    for (const auto& c : cases) {
        // A new app for each case, so the code starts again at SAN-0001 and the finances are
        // empty.
        HealthApp f;
        auto reply = f.save(c.fields);
        EXPECT_TRUE(contains(reply.body, c.message)) << c.name;
        EXPECT_EQ(f.stored(StorageKey::finances).size(), 0u) << c.name;
        EXPECT_EQ(textOf(f.stored(StorageKey::sante)[0].as_object(), "financeId"), "") << c.name;
    }
}

// Each write of the operation refused in turn: neither record exists without the other, and the dialog
// keeps what was typed; then the same save goes through once.
TEST(HealthSave, InterventionAndExpenseAllOrNothing)
{
    HealthApp f;
    // The number of writes in a save need not be known: n grows until the refused write lies
    // beyond the last one, and the save then succeeds. If the save made three writes, rounds 1 to
    // 3 would fail and round 4 would pass.
    for (int n = 1;; ++n) {
        // Stops the loop if the save never succeeds, which would otherwise run forever.
        ASSERT_LT(n, 20);
        f.send("GET", "/sante/formulaire");
        ASSERT_EQ(f.app->state().openDialog, "intervention");
        f.store().failNthWrite(n);
        auto reply = f.save({});
        bool stored = !f.stored(StorageKey::sante).empty();
        // The core of the test: in the store, both records exist or neither does, whichever write
        // was refused.
        EXPECT_EQ(stored, !f.stored(StorageKey::finances).empty()) << "write " << n;
        // The registers in memory must agree with the store, or the screen would show an
        // intervention that was not saved.
        EXPECT_EQ(f.app->state().registers.rows(StorageKey::sante)->empty(), !stored) << "write " << n;
        if (stored) {
            // The refusal armed for this round was never reached, so it is turned off before it
            // can hit a later write.
            f.store().failNthWrite(0);
            EXPECT_TRUE(contains(reply.body, "dépense ajoutée dans Finances")) << "write " << n;
            // Success at n = 1 would mean that no write was ever refused, and the rounds above
            // would have proved nothing.
            EXPECT_GT(n, 1) << "the operation writes at least one record";
            break;
        }
        EXPECT_TRUE(contains(reply.body, "Écriture financière impossible : intervention non enregistrée."))
            << "write " << n;
        EXPECT_EQ(f.app->state().openDialog, "intervention") << "write " << n;
        // A redrawn form would replace what the user typed; the reply therefore leaves the one on
        // the page alone.
        EXPECT_FALSE(contains(reply.body, "dialog-root")) << "write " << n << ": the form is not redrawn";
    }
    // One of each, so the refused rounds left no remains and the final save ran once.
    EXPECT_EQ(f.stored(StorageKey::sante).size(), 1u);
    EXPECT_EQ(f.stored(StorageKey::finances).size(), 1u);
}

TEST(HealthSave, RefusalsKeepTheForm)
{
    HealthApp f;
    // Opens the dialog first, so that finding it still open after a refusal means something.
    f.send("GET", "/sante/formulaire");
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> fields;
        const char* message;
    };
    // "0,4" is read with a decimal comma as 0.4, which passes the check on the cost. As an expense
    // it rounds to 0, so the whole save is refused. In the last case the form still sends the herd
    // h1, which must not make up for the missing animal.
    const Case cases[] = {
        {"a dissolved herd is still a herd of the register, an unknown one is not",
         {{"troupeauId", "inconnu"}},
         "Choisissez le troupeau concerné."},
        {"unreadable cost", {{"cout", "beaucoup"}}, "Coût et délai d’attente doivent être positifs."},
        {"a cost that rounds to no franc",
         {{"cout", "0,4"}},
         "Écriture financière impossible : intervention non enregistrée."},
        {"the animal target keeps only the animal",
         {{"cible", "Animal"}, {"animalId", ""}},
         "Choisissez l’animal soigné."},
    };
    // All the cases share one app: none of them may store anything, so the two empty registers
    // after the loop cover them together.
    for (const auto& c : cases) {
        auto reply = f.save(c.fields);
        EXPECT_TRUE(contains(reply.body, c.message)) << c.name;
        EXPECT_EQ(f.app->state().openDialog, "intervention") << c.name;
    }
    EXPECT_TRUE(f.stored(StorageKey::sante).empty());
    EXPECT_TRUE(f.stored(StorageKey::finances).empty());
}

TEST(HealthEdit, AnInterventionWithAnExpenseKeepsCostAndStatus)
{
    HealthApp f;
    // Creates the accounted intervention that the edits below work on: cost 15 000, status
    // "Réalisé", herd h1.
    f.save({});
    std::string id = textOf(f.stored(StorageKey::sante)[0].as_object(), "id");
    auto changedCost = f.save({{"id", id}, {"cout", "20000"}});
    EXPECT_TRUE(
        contains(changedCost.body, "Coût déjà comptabilisé dans Finances : montant et statut non modifiables."));
    auto changedStatus = f.save({{"id", id}, {"statut", "Planifié"}});
    EXPECT_TRUE(
        contains(changedStatus.body, "Coût déjà comptabilisé dans Finances : montant et statut non modifiables."));
    // Accepted because the cost and status sent are the stored ones. The form still carries
    // troupeauId h1, but the target is now an animal, so the herd must be cleared and the
    // headcount go from 2 to 1.
    auto edited = f.save({{"id", id}, {"produit", "Pastovax forte"}, {"cible", "Animal"}, {"animalId", "a1"}});
    EXPECT_TRUE(contains(edited.body, "Intervention modifiée."));
    // Taken as a copy, because stored returns a temporary; a reference into it would dangle after
    // this line.
    const json::object saved = f.stored(StorageKey::sante)[0].as_object();
    EXPECT_EQ(textOf(saved, "produit"), "Pastovax forte");
    EXPECT_EQ(textOf(saved, "troupeauId"), "");
    EXPECT_EQ(textOf(saved, "nbAnimaux"), "1");
    // The form never sends financeId, so the edit has to carry it over from the stored record.
    // Losing it would unlock the cost and the deletion.
    EXPECT_FALSE(textOf(saved, "financeId").empty());
    EXPECT_EQ(f.stored(StorageKey::finances).size(), 1u) << "an edit never adds an expense";
    // The form shows the cost but does not let it change.
    auto form = f.send("GET", "/sante/formulaire?id=" + id).body;
    EXPECT_TRUE(contains(form, "Modifier l’intervention"));
    EXPECT_TRUE(contains(form, "disabled"));
}

TEST(HealthDelete, AccountedInterventionsStay)
{
    // No expense "f1" exists in the finances: a filled financeId is enough to block the deletion.
    HealthApp f({care("plain", "2025-03-01", {{"type", "Soin"}}), care("paid", "2025-03-02", {{"financeId", "f1"}})});
    auto refused = f.send("GET", "/sante/supprimer/confirmer?id=paid");
    EXPECT_TRUE(contains(
        refused.body, "Intervention comptabilisée dans Finances : suppression refusée pour préserver la traçabilité."));
    // Posted directly, without the confirmation, so the action has to check for itself and not
    // rely on the dialog.
    EXPECT_TRUE(contains(f.send("POST", "/sante/supprimer", {{"id", "paid"}}).body, "suppression refusée"));
    auto asked = f.send("GET", "/sante/supprimer/confirmer?id=plain");
    EXPECT_TRUE(contains(asked.body, "Supprimer SAN-plain ?"));
    EXPECT_TRUE(contains(asked.body, "L’intervention Soin du 01/03/2025 sera supprimée de cet ordinateur."));
    EXPECT_TRUE(contains(f.send("POST", "/sante/supprimer", {{"id", "plain"}}).body, "Intervention supprimée."));
    // Only the accounted intervention is left.
    EXPECT_EQ(f.stored(StorageKey::sante).size(), 1u);
}

TEST(HealthCalendar, RemindersPlannedAndMarkedRealised)
{
    HealthApp f(
        {care("in15", "2025-01-01", {{"prochainRappel", "2025-03-29"}, {"motif", "Pasteurellose"}}),
         care("in16", "2025-01-01",
              {{"type", "Traitement"}, {"prochainRappel", "2025-03-30"}, {"produit", "Produit-seize"}}),
         care("late", "2025-01-01", {{"type", "Déparasitage"}, {"prochainRappel", "2025-03-01"}, {"animalId", "a2"}}),
         care("next", "2025-03-21",
              {{"statut", "Planifié"},
               {"cible", "Troupeau"},
               {"animalId", ""},
               {"troupeauId", "h1"},
               {"nbAnimaux", 0}})});
    auto page = f.screen();
    EXPECT_TRUE(contains(page, "Calendrier sanitaire"));
    EXPECT_TRUE(contains(page, "Rappel vaccination · Pasteurellose"));
    EXPECT_FALSE(contains(page, "Rappel traitement")) << "16 days ahead is not shown yet";
    EXPECT_TRUE(contains(page, "En retard"));
    EXPECT_TRUE(contains(page, "Planifiée"));
    // Counts "in15" and "late": "in16" is outside the window, and "next" is a planned
    // intervention, not a reminder.
    EXPECT_EQ(test::cardValue(page, "Rappels"), "2");
    EXPECT_TRUE(contains(page, "1 en retard · 15 jours à venir"));
    // Only the three realised interventions count here; the planned one does not.
    EXPECT_EQ(test::cardValue(page, "Interventions"), "3");

    // Recording the overdue reminder: done today, then the old one leaves the calendar.
    auto form = f.send("GET", "/sante/rappel?id=late").body;
    EXPECT_TRUE(contains(form, "Nouvelle intervention"));
    // The form proposes today, not the missed 1 March, because the reminder is already overdue.
    EXPECT_TRUE(contains(form, "value=\"2025-03-14\""));
    // Same type and same animal as "late", with a later date, so it supersedes that reminder. The
    // cost of 0 keeps the finances empty for the last check of this test.
    f.save({{"type", "Déparasitage"}, {"cible", "Animal"}, {"animalId", "a2"}, {"cout", "0"}});
    page = f.screen();
    EXPECT_FALSE(contains(page, "En retard"));
    // Only "in15" remains: it concerns another type and another animal, so the new record does not
    // touch it.
    EXPECT_EQ(test::cardValue(page, "Rappels"), "1");

    // Marking realised the planned one dated next week records it today with the herd's present animals.
    auto marked = f.send("POST", "/sante/realisee?id=next");
    EXPECT_TRUE(
        contains(marked.body, "SAN-next marquée comme réalisée. Le coût éventuel peut être saisi dans Finances."));
    const json::object* next = f.app->state().registers.recordById(StorageKey::sante, "next");
    ASSERT_TRUE(next);
    // It was planned for the 21st; being done today, it takes today's date and not the planned
    // one.
    EXPECT_EQ(textOf(*next, "date"), "2025-03-14");
    EXPECT_EQ(textOf(*next, "statut"), "Réalisé");
    // The stored headcount was 0 while planned. It is counted at the moment of marking: a1 and a2,
    // without the sold a3.
    EXPECT_EQ(textOf(*next, "nbAnimaux"), "2");
    EXPECT_TRUE(f.stored(StorageKey::finances).empty());
}

TEST(HealthCalendar, EqualDatesKeepTheRegisterOrder)
{
    // Ids sort the other way round from the register, as random ids would half the time.
    HealthApp f({care("zz-planned", "2025-03-20", {{"statut", "Planifié"}, {"motif", "Planifiée premier"}}),
                 care("aa-planned", "2025-03-20", {{"statut", "Planifié"}, {"motif", "Planifiée second"}}),
                 care("zz-due", "2025-01-01", {{"prochainRappel", "2025-03-20"}, {"motif", "Rappel premier"}}),
                 care("aa-due", "2025-01-01",
                      {{"prochainRappel", "2025-03-20"}, {"animalId", "a2"}, {"motif", "Rappel second"}})});
    std::string page = f.screen();
    // Cuts the page at the calendar's heading, because the same motifs may appear elsewhere on the
    // screen in another order.
    auto calendar = page.substr(page.find("Calendrier sanitaire"));
    // These two checks must come before the comparisons: a text that is not found gives npos, the
    // largest position, and "less than" would then pass for the wrong reason.
    ASSERT_NE(calendar.find("Rappel second"), std::string::npos);
    ASSERT_NE(calendar.find("Planifiée second"), std::string::npos);
    // Sorting ties by id would put the "aa" records first and reverse both pairs.
    EXPECT_LT(calendar.find("Rappel premier"), calendar.find("Rappel second"));
    EXPECT_LT(calendar.find("Planifiée premier"), calendar.find("Planifiée second"));
}

TEST(HealthScreen, PlannedFormAndEmptyStates)
{
    HealthApp f;
    auto page = f.screen();
    EXPECT_TRUE(contains(page, "Aucune intervention enregistrée"));
    EXPECT_TRUE(contains(page, "+ Planifier"));
    auto planned = f.send("GET", "/sante/planifier").body;
    EXPECT_TRUE(contains(planned, "Planifier une intervention"));
    // A planned intervention creates no expense, so its form does not offer the box.
    EXPECT_FALSE(contains(planned, "Enregistrer le coût en dépense dans Finances"));
    EXPECT_TRUE(contains(planned, "Troupeau du fleuve"));
    EXPECT_FALSE(contains(planned, "Lot dissous")) << "only active herds are offered";
    auto realised = f.send("GET", "/sante/formulaire").body;
    EXPECT_TRUE(contains(realised, "Enregistrer le coût en dépense dans Finances"));
    // Choosing the animal target redraws the form with a lookup box over the present animals.
    auto animals = f.send("POST", "/sante/formulaire/redessiner",
                          {{"id", ""}, {"statut", "Réalisé"}, {"cible", "Animal"}, {"date", "2025-03-14"}})
                       .body;
    EXPECT_TRUE(contains(animals, "Choisir un animal"));
    EXPECT_TRUE(contains(animals, "data-lookup-url=\"/sante/animaux\""));
    // The query is in lower case while the identifiers start with "NE-", so the search ignores
    // case. All four identifiers match the text, so a3 is left out because it is sold and not
    // because of the query.
    auto matches = f.send("GET", "/sante/animaux?q=ne-a").body;
    EXPECT_TRUE(contains(matches, "NE-a1 · Bovin"));
    EXPECT_FALSE(contains(matches, "NE-a3")) << "a sold animal is not offered";
    // The one chosen is shown by its label; an id of no animal shows nothing and is refused at the save.
    auto chosen = f.send("POST", "/sante/formulaire/redessiner",
                         {{"id", ""}, {"statut", "Réalisé"}, {"cible", "Animal"}, {"animalId", "a3"}})
                      .body;
    // a3 is sold, so the search would not offer it, yet the redraw keeps it: an id already chosen
    // only has to exist in the register.
    EXPECT_TRUE(contains(chosen, "value=\"a3\""));
    auto forged = f.send("POST", "/sante/formulaire/redessiner",
                         {{"id", ""}, {"statut", "Réalisé"}, {"cible", "Animal"}, {"animalId", "inconnu"}})
                      .body;
    // An id that matches no record is not echoed back into the form at all.
    EXPECT_FALSE(contains(forged, "inconnu"));
    auto refused = f.send("POST", "/sante/enregistrer",
                          {{"id", ""},
                           {"type", "Traitement"},
                           {"statut", "Réalisé"},
                           {"date", "2025-03-14"},
                           {"cible", "Animal"},
                           {"animalId", "inconnu"},
                           {"cout", "0"},
                           {"delaiAttenteJours", "0"}})
                       .body;
    EXPECT_TRUE(contains(refused, "Choisissez l’animal soigné."));
}

// The withdrawal of a herd treatment reaches the animals now in the herd: on the health screen's banner and
// card, and on the animals list, up to and including its last day.
TEST(HealthWithdrawal, BoundariesOnBothScreens)
{
    struct Case
    {
        const char* name;
        const char* today;
        bool running;
    };
    // Treated on 1 March with 7 days of withdrawal: 1 + 7 = the 8th, which is still blocked. The
    // animals are free from the 9th.
    const Case cases[] = {
        {"day of treatment", "2024-03-01", true},
        {"seven-day withdrawal ends on the 8th", "2024-03-08", true},
        {"free on the 9th", "2024-03-09", false},
    };
    for (const auto& c : cases) {
        // "w" targets the herd and names no animal, so its withdrawal has to be worked out from
        // who is in h1. "p" is only planned; if it counted, it would block a4 until 31 March (1 +
        // 30), the date looked for further down.
        HealthApp f({care("w", "2024-03-01",
                          {{"cible", "Troupeau"}, {"animalId", ""}, {"troupeauId", "h1"}, {"delaiAttenteJours", 7}}),
                     care("p", "2024-03-01", {{"statut", "Planifié"}, {"animalId", "a4"}, {"delaiAttenteJours", 30}})},
                    c.today);
        auto page = f.screen();
        // The card counts animals, not interventions: one herd treatment blocks a1 and a2. The
        // sold a3 is left out.
        EXPECT_EQ(test::cardValue(page, "Délai d’attente"), c.running ? "2" : "0") << c.name;
        // Comparing with the flag checks both directions: the banner must be there while the
        // withdrawal runs and gone once it is over.
        EXPECT_EQ(
            contains(page,
                     "⚠️ Délai d’attente en cours : NE-a1 (→ 08/03/2024) · NE-a2 (→ 08/03/2024). Lait et "
                     "viande de ces animaux ne doivent pas être vendus."),
            c.running)
            << c.name;
        // The intervention's own row keeps showing its end date, even after that date has passed.
        EXPECT_TRUE(contains(page, "7 j → 08/03/2024")) << c.name;
        f.send("GET", "/module?id=animaux");
        auto animals = f.send("POST", "/animaux/filtre?reinitialiser=1").body;
        EXPECT_EQ(contains(animals, "Attente → 08/03/2024"), c.running) << c.name;
        EXPECT_FALSE(contains(animals, "Attente → 31/03/2024")) << c.name << ": a planned one blocks nothing";
        // a2 is not named in the treatment, so its sheet must find the withdrawal through its
        // herd.
        auto sheet = f.send("GET", "/animaux/fiche?id=a2").body;
        EXPECT_EQ(contains(sheet, "Délai d’attente sanitaire en cours jusqu’au 08/03/2024"), c.running) << c.name;
    }
}

// The screen drawn from values patched by each save is the screen drawn from scratch.
TEST(HealthScreen, PatchedValuesMatchARebuild)
{
    HealthApp f({care("old", "2024-12-01", {{"prochainRappel", "2025-03-20"}}),
                 care("mid", "2025-02-01", {{"type", "Soin"}, {"cout", 300}}),
                 care("plan", "2025-04-01", {{"statut", "Planifié"}})});
    // The order matters: the patched screen is drawn first, then forget drops the values held in
    // memory, so the second drawing is rebuilt from the store. That rebuild is also what the next
    // step patches.
    auto same = [&](const char* step) {
        std::string patched = f.screen();
        f.app->state().registers.forget();
        EXPECT_EQ(patched, f.screen()) << step;
    };
    // Drawn once before the first save, so the derived values exist and there is something to
    // patch.
    f.screen();
    // 15 January falls between "old" (1 December) and "mid" (1 February), so the new row has to be
    // inserted inside the list and not at either end.
    f.save({{"date", "2025-01-15"}, {"cout", "1000"}, {"cible", "Animal"}, {"animalId", "a1"}});
    same("a new intervention between two dates");
    // Relies on a new intervention being stored at the front of the register, ahead of the seeded
    // ones.
    std::string added = textOf(f.stored(StorageKey::sante)[0].as_object(), "id");
    // The cost has to be sent again as 1000: this intervention has its expense, so the helper's
    // default of 15 000 would be refused as a change of amount.
    f.save({{"id", added}, {"date", "2025-03-10"}, {"cout", "1000"}, {"cible", "Animal"}, {"animalId", "a1"}});
    same("its date moved, superseding the old reminder");
    f.send("POST", "/sante/realisee?id=plan");
    same("a planned one marked realised");
    // "mid" has a cost but no financeId, so its deletion is allowed.
    f.send("POST", "/sante/supprimer", {{"id", "mid"}});
    same("one deleted");
    auto page = f.screen();
    // The expected order follows the final dates: "plan" was marked realised today, 14 March;
    // SAN-0001 was moved to 10 March; "old" is from 1 December. "plan" left its date of 1 April
    // when it was marked.
    auto first = page.find("SAN-0001"), second = page.find("SAN-plan"), third = page.find("SAN-old");
    EXPECT_TRUE(second < first && first < third) << "latest date first";
}

TEST(HealthScreen, HostileTextIsEscaped)
{
    HealthApp f;
    // The motif tries the text of an element. The vet's name starts with a quote and a closing
    // bracket, so it would also break out of an attribute value.
    f.save({{"motif", "<script>alert(1)</script>"}, {"veterinaire", "\"><img src=x onerror=alert(2)>"}});
    auto page = f.screen();
    EXPECT_FALSE(contains(page, "<script>alert(1)"));
    EXPECT_FALSE(contains(page, "<img src=x"));
    // The text must still be shown in its escaped form; without this check, a screen that simply
    // dropped the motif would pass.
    EXPECT_TRUE(contains(page, "&lt;script&gt;alert(1)&lt;/script&gt;"));
}

} // namespace
} // namespace ornaki
