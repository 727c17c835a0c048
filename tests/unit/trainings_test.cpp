// Trainings: the form's checks and which stored courses are read, then the screen as a user goes through
// it: saving, editing, deleting with its confirmation box, a store that refuses writes, hostile text.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "organisation/trainings_rules.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// Checks the rules for training sessions on their own, then drives a whole application through
// requests and compares the returned page with the rows stored behind it. The screen tests each
// build a TrainingsScreen by hand, so they start on a fresh folder with the module already opened.
// From there they post forms made by course() and look at the outcome from two sides: the page
// text with has(), the register with courses().
bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

// courseRefusal answers with the message to show, and an empty text means the draft is accepted.
// Only the first failing check is reported, so a draft with neither texts nor dates gets the
// message on required fields.
TEST(TrainingsRules, FormChecksInOrder)
{
    struct Case
    {
        const char* name;
        const char* theme;
        const char* dateDebut;
        const char* dateFin;
        const char* expected;
    };
    const char* required = "Veuillez renseigner tous les champs obligatoires.";
    const char* dates = "Les dates de formation sont invalides.";
    // The end date may equal the start date but not precede it: 14 to 14 March passes, 14 to 13
    // March is refused. The last row has a smaller day and month at its end, so it passes only if
    // the year is compared first.
    const Case cases[] = {
        {"a course ending the day it starts", "Hygiène de la traite", "2025-03-14", "2025-03-14", ""},
        {"a course ending the day before", "Hygiène de la traite", "2025-03-14", "2025-03-13", dates},
        {"a theme of spaces", "   ", "2025-03-14", "2025-03-15", required},
        {"required texts come before dates", "", "", "", required},
        {"no start date", "Santé animale", "", "2025-03-15", dates},
        {"no end date", "Santé animale", "2025-03-14", "", dates},
        {"across a year", "Santé animale", "2024-12-30", "2025-01-02", ""},
    };
    for (const auto& c : cases) {
        // A new draft for each case keeps one case's values out of the next. The trainer and the
        // place are always filled in, which leaves the theme and the dates as the only possible
        // reasons for a refusal.
        json::object draft = trainings::blankCourse();
        draft["theme"] = c.theme;
        draft["formateur"] = "Dr Issa";
        draft["lieu"] = "Dakoro";
        draft["dateDebut"] = c.dateDebut;
        draft["dateFin"] = c.dateFin;
        EXPECT_EQ(trainings::courseRefusal(draft), c.expected) << c.name;
    }
}

TEST(TrainingsRules, OnlyCoursesWithTextFieldsAndAKnownStatusAreRead)
{
    struct Case
    {
        const char* name;
        const char* record;
        bool retained;
    };
    // Empty dates are accepted in the complete record: reading asks for a text in each field, not
    // for a valid date. The status must match one of the known ones exactly, capital letter and
    // accent included.
    const Case cases[] = {
        {"complete",
         R"({"id":"a","theme":"T","formateur":"F","lieu":"L","dateDebut":"","dateFin":"","statut":"En cours"})", true},
        {"status outside the three",
         R"({"id":"a","theme":"T","formateur":"F","lieu":"L","dateDebut":"","dateFin":"","statut":"Annulée"})", false},
        {"status in another case",
         R"({"id":"a","theme":"T","formateur":"F","lieu":"L","dateDebut":"","dateFin":"","statut":"terminée"})", false},
        {"a number for a text",
         R"({"id":"a","theme":7,"formateur":"F","lieu":"L","dateDebut":"","dateFin":"","statut":"Planifiée"})", false},
        {"a missing field", R"({"id":"a","theme":"T","formateur":"F","lieu":"L","dateDebut":"","statut":"Planifiée"})",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trainings::isRetainedCourse(json::parse(c.record).as_object()), c.retained) << c.name;
}

// Used with TEST and not TEST_F, so a test declares its own instance. Requests sent through one
// instance share the application's state, including which course the form is editing.
struct TrainingsScreen : test::AppFixture
{
    // The base fixture is constructed first, so the application exists by the time this request is
    // sent.
    TrainingsScreen() { open(); }
    std::string open() { return send("GET", "/module?id=formations").body; }
    std::string post(const std::string& path, FormFields form = {}) { return send("POST", path, std::move(form)).body; }
    // Asks the registers again at each call, so a row stored by the request just before is seen.
    Rows courses() { return app->state().registers.rows(StorageKey::formations); }
    std::string idAt(std::size_t i) { return textOf((*courses())[i].as_object(), "id"); }
};

// The trainer's name carries spaces on both sides so that a test can see them trimmed. There is no
// id, which makes a save create a course; a test adds one to edit instead.
FormFields course(std::string theme, std::string start = "2025-04-01", std::string end = "2025-04-03")
{
    return {{"theme", std::move(theme)},     {"formateur", "  Dr Issa Maïga "}, {"lieu", "Dakoro"},
            {"dateDebut", std::move(start)}, {"dateFin", std::move(end)},       {"statut", "En cours"}};
}

TEST(TrainingsScreen, SavingEditingAndTheRegisterAsRead)
{
    TrainingsScreen f;
    std::string empty = f.open();
    EXPECT_TRUE(has(empty, "Nouvelle session de formation"));
    EXPECT_TRUE(has(empty, "Sessions enregistrées (0)"));
    EXPECT_TRUE(has(empty, "Aucune session de formation enregistrée."));

    // The start falls two days after the end. The answer must leave the form's markup out, since
    // sending it would replace what the user typed.
    std::string refused = f.post("/formations/enregistrer", course("Alimentation", "2025-04-03", "2025-04-01"));
    EXPECT_TRUE(has(refused, "Les dates de formation sont invalides."));
    EXPECT_FALSE(has(refused, R"(id="formations-formulaire")")) << "the form keeps what was typed";
    EXPECT_TRUE(f.courses()->empty());

    // The order of these two saves matters: the checks below expect this course at index 0 and the
    // next one at index 1.
    f.post("/formations/enregistrer", course("Santé animale"));
    std::string saved = f.post("/formations/enregistrer", course("Hygiène de la traite"));
    EXPECT_TRUE(has(saved, "Session enregistrée avec succès."));
    EXPECT_TRUE(has(saved, "Sessions enregistrées (2)"));
    EXPECT_TRUE(has(saved, "01/04/2025"));
    EXPECT_TRUE(has(saved, R"(<span class="pill" style="color:#956000;background:#fff2d9">En cours</span>)"));
    ASSERT_EQ(f.courses()->size(), 2u);
    const json::object& last = (*f.courses())[1].as_object();
    EXPECT_EQ(textOf(last, "theme"), "Hygiène de la traite") << "new courses go at the end";
    EXPECT_EQ(textOf(last, "formateur"), "Dr Issa Maïga") << "trimmed";
    EXPECT_FALSE(last.contains("code"));
    EXPECT_FALSE(last.contains("createdAt"));

    std::string id = f.idAt(0);
    std::string opened = f.send("GET", "/formations/formulaire?id=" + id).body;
    EXPECT_TRUE(has(opened, "Modifier la session de formation"));
    EXPECT_TRUE(has(opened, ">Annuler<"));
    FormFields edit = course("Santé animale (2e session)", "2025-05-02", "2025-05-02");
    // The id turns the same request into an edit. The row must keep its index and its id while its
    // dates change.
    edit.emplace("id", id);
    EXPECT_TRUE(has(f.post("/formations/enregistrer", edit), "Session modifiée avec succès."));
    EXPECT_EQ(f.idAt(0), id) << "edited in place";
    EXPECT_EQ(textOf((*f.courses())[0].as_object(), "dateFin"), "2025-05-02");
}

TEST(TrainingsScreen, ACourseWithAnUnknownStatusIsNotShownButStaysStored)
{
    TrainingsScreen f;
    // Written straight to the store because the row stands for data the form did not produce. Its
    // status is outside the known ones, so the screen skips it.
    ASSERT_TRUE(f.app->state().store.set(
        StorageKey::formations,
        R"([{"id":"old","theme":"Annulée ancienne","formateur":"F","lieu":"L","dateDebut":"2024-01-01",)"
        R"("dateFin":"2024-01-02","statut":"Annulée"}])"));
    std::string screen = f.open();
    EXPECT_FALSE(has(screen, "Annulée ancienne"));
    EXPECT_TRUE(has(screen, "Aucune session de formation enregistrée."));
    f.post("/formations/enregistrer", course("Gestion des pâturages"));
    // Two rows means the save added to the full stored list. Saving only the courses the screen
    // reads would leave one row and drop the old one.
    ASSERT_EQ(f.courses()->size(), 2u) << "what the screen does not read is not lost by a save";
    EXPECT_TRUE(has(toJsonText(*f.courses()), R"("theme":"Annulée ancienne")"));
    EXPECT_TRUE(has(toJsonText(*f.courses()), R"("theme":"Gestion des pâturages")"));
}

TEST(TrainingsScreen, DeletingIsConfirmedAndEmptiesTheFormOfThatCourse)
{
    TrainingsScreen f;
    f.post("/formations/enregistrer", course("Santé animale"));
    f.post("/formations/enregistrer", course("Hygiène"));
    std::string first = f.idAt(0), second = f.idAt(1);

    // This request only asks for the box; the deletion itself is a POST to another path.
    std::string box = f.send("GET", "/formations/supprimer/confirmer?id=" + first).body;
    EXPECT_TRUE(has(box, "Confirmer la suppression"));
    EXPECT_TRUE(has(box, "Supprimer définitivement la formation « Santé animale » ?"));

    // Opening the first course makes it the one being edited. Deleting the second must then leave
    // the form out of the answer, while deleting the first must send an empty form, as its course
    // no longer exists.
    f.send("GET", "/formations/formulaire?id=" + first);
    std::string other = f.post("/formations/supprimer", {{"id", second}});
    EXPECT_TRUE(has(other, "Session supprimée avec succès."));
    EXPECT_FALSE(has(other, R"(id="formations-formulaire")")) << "another course: the edit goes on";

    std::string same = f.post("/formations/supprimer", {{"id", first}});
    EXPECT_TRUE(has(same, "Nouvelle session de formation")) << "the form is emptied";
    EXPECT_TRUE(has(same, "Aucune session de formation enregistrée."));
    EXPECT_TRUE(f.courses()->empty());
}

TEST(TrainingsScreen, RefusedWritesKeepTheFormAndTheRegister)
{
    TrainingsScreen f;
    f.post("/formations/enregistrer", course("Santé animale"));
    std::string id = f.idAt(0);

    // Refuses the next write. It is armed again before the deletion, so the save and the deletion
    // each meet their own failure.
    f.app->state().store.failNthWrite(1);
    std::string save = f.post("/formations/enregistrer", course("Alimentation"));
    EXPECT_TRUE(has(save, "Erreur : impossible d&#39;enregistrer la session."));
    EXPECT_FALSE(has(save, R"(id="formations-formulaire")")) << "what was typed stays";
    EXPECT_EQ(f.courses()->size(), 1u);

    f.app->state().store.failNthWrite(1);
    EXPECT_TRUE(has(f.post("/formations/supprimer", {{"id", id}}), "Erreur : impossible de supprimer la session."));
    EXPECT_EQ(f.courses()->size(), 1u);
}

TEST(TrainingsScreen, HostileTextIsEscapedAndLongTextsAreCut)
{
    TrainingsScreen f;
    // The tag takes 28 characters and the filler 200, which is over the limit. The tag comes first
    // so that the cut falls in the filler and the whole tag still reaches the page.
    f.post("/formations/enregistrer", course("<img src=x onerror=alert(1)>" + std::string(200, 'a')));
    std::string screen = f.open();
    EXPECT_FALSE(has(screen, "<img src=x"));
    EXPECT_TRUE(has(screen, "&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_EQ(utf16Length(textOf((*f.courses())[0].as_object(), "theme")), trainings::THEME_MAX);
    // The confirmation box quotes the theme as well, so it needs its own check for escaping.
    std::string box = f.send("GET", "/formations/supprimer/confirmer?id=" + f.idAt(0)).body;
    EXPECT_FALSE(has(box, "<img src=x"));
}

} // namespace
} // namespace ornaki
