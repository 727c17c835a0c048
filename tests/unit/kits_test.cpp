// The list and form kits: cleaning of posted values, the routes a description generates, and the
// variants later screens use (a form above the register, a deletion confirmed in its row, a status line),
// through a small register screen described here.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "core/list_kit.hpp"
#include "core/references.hpp"
#include "core/router.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace ornaki {
namespace {

using kit::Field;
using kit::FieldKind;

// The search is literal: a piece must be spelled as the page holds it, with the same attribute
// order and with entities such as &lt; for escaped characters.
bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

TEST(FormKit, CleansEachKindOfField)
{
    // Without a fallback the first choice listed, here "a", stands in for a value outside the
    // list; the copy below differs by its fallback alone.
    Field choice{.name = "c", .label = "C", .kind = FieldKind::Choice, .choices = {{"a", "A"}, {"b", "B"}}};
    Field choiceWithFallback = choice;
    choiceWithFallback.fallback = "b";
    Field number{.name = "n", .label = "N", .kind = FieldKind::Number};
    Field multi{.name = "m", .label = "M", .kind = FieldKind::MultiChoice, .choices = {{"x", "X"}, {"y", "Y"}}};
    struct Case
    {
        const char* name;
        Field field;
        // The values posted under the field's name: none when the browser sent nothing, as for an
        // unticked box, and several for a multiple choice.
        std::vector<std::string> posted;
        const char* expected; // the cleaned value as JSON
    };
    // The multiple choice posts y, zz, x, y: zz is not offered and is dropped, the second y is a
    // repeat, and the result keeps the posted order y, x rather than the list's order x, y.
    // Numbers are read more freely here than by jsNumber, which refuses "1,5": the comma becomes a
    // decimal point and spaces between digits are dropped. Text keeps its outer spaces unless the
    // field asks for trimming.
    const Case cases[] = {
        {"text as typed", {.name = "t", .label = "T"}, {"  Issa  "}, R"("  Issa  ")"},
        {"trimmed text", {.name = "t", .label = "T", .trim = true}, {"  Issa  "}, R"("Issa")"},
        {"text not posted", {.name = "t", .label = "T"}, {}, R"("")"},
        {"choice offered", choice, {"b"}, R"("b")"},
        {"choice outside the list takes the first", choice, {"z"}, R"("a")"},
        {"choice outside the list takes its fallback", choiceWithFallback, {"z"}, R"("b")"},
        {"date", {.name = "d", .label = "D", .kind = FieldKind::Date}, {"2025-03-14"}, R"("2025-03-14")"},
        {"not a date", {.name = "d", .label = "D", .kind = FieldKind::Date}, {"14/03/2025"}, R"("")"},
        {"decimal comma", number, {"12,5"}, "12.5"},
        {"spaces between thousands", number, {"1 250,75"}, "1250.75"},
        {"blank number", number, {""}, "0"},
        {"unreadable number takes its fallback", number, {"abc"}, "0"},
        {"negative zero is zero", number, {"-0"}, "0"},
        {"ticked box", {.name = "k", .label = "K", .kind = FieldKind::Check}, {"1"}, "true"},
        {"box not ticked", {.name = "k", .label = "K", .kind = FieldKind::Check}, {}, "false"},
        {"multiple choice keeps offered values once, in order", multi, {"y", "zz", "x", "y"}, R"(["y","x"])"},
        {"no multiple choice", multi, {}, "[]"},
    };
    // JSON text shows the type along with the value: 12.5 without quotes is a number, "" a string,
    // and false a boolean rather than the word.
    for (const auto& c : cases)
        EXPECT_EQ(toJsonText(kit::cleanField(c.field, c.posted)), c.expected) << c.name;
}

TEST(FormKit, AStoredChoiceNoLongerOfferedIsShownAndKeptWhenUnchanged)
{
    // The list offers Bovin alone, so both Yak and Ovin below lie outside it.
    kit::Fields fields{
        {.name = "espece", .label = "Espèce", .kind = FieldKind::Choice, .choices = {{"Bovin", "Bovin"}}}};
    json::object stored{{"espece", "Yak"}};
    // A select that lacked the stored value would show Bovin and change the record at the next
    // save; the extra option, marked and selected, prevents that.
    std::string html = kit::fieldControls(fields, stored).str();
    EXPECT_TRUE(has(html, "Yak (n’est plus valide)"));
    EXPECT_TRUE(has(html, R"(value="Yak" selected)"));
    // The stored record passed as third argument is what lets Yak through. The next call posts the
    // same value without it and gets the first choice.
    EXPECT_EQ(textOf(kit::readForm(fields, {{"espece", "Yak"}}, &stored), "espece"), "Yak");
    EXPECT_EQ(textOf(kit::readForm(fields, {{"espece", "Yak"}}), "espece"), "Bovin")
        << "a new record has no such right";
    // The exception covers the stored value alone: Ovin is another value outside the list, so it
    // falls to the first choice, not back to Yak.
    EXPECT_EQ(textOf(kit::readForm(fields, {{"espece", "Ovin"}}, &stored), "espece"), "Bovin");
}

TEST(FormKit, RefusesWhatTheBrowserCannotCheck)
{
    // A browser does not apply its required check to a hidden input, and it accepts a text area
    // holding nothing but spaces, so the server has to refuse both. A field without its own
    // unknown text is named by its label, less the trailing star: "Espèce *" is quoted as « Espèce
    // ». A lookup has no list to compare with; its lookupLabel answers empty text for an id it
    // does not know.
    kit::Fields fields{
        {.name = "animalId", .label = "Animal", .kind = FieldKind::Hidden, .required = true, .missing = "Choisissez."},
        {.name = "note", .label = "Note *", .kind = FieldKind::TextArea, .required = true, .missing = "Décrivez."},
        {.name = "jour", .label = "Jour", .kind = FieldKind::Date, .required = true, .missing = "Datez."},
        {.name = "espece", .label = "Espèce *", .kind = FieldKind::Choice, .choices = {{"Bovin", "Bovin"}}},
        {.name = "elevage",
         .label = "Élevage",
         .kind = FieldKind::Choice,
         .choices = {{"", "Aucun"}},
         .unknown = "Élevage inconnu."},
        {.name = "sexe", .label = "Sexe", .kind = FieldKind::Choice, .choices = {{"F", "F"}}, .fallback = "F"},
        {.name = "ferme",
         .label = "Ferme",
         .kind = FieldKind::Lookup,
         .lookupLabel = [](std::string_view id) { return id == "f1" ? std::string("ELG-0001 · Dakoro") : ""; }},
        {.name = "eleveur",
         .label = "Éleveur",
         .kind = FieldKind::Lookup,
         .required = true,
         .missing = "Choisissez l’éleveur.",
         .unknown = "Éleveur inconnu.",
         .lookupLabel = [](std::string_view id) { return id == "b1" ? std::string("ELV-0001") : ""; }},
    };
    // Every required field is filled in. The choice elevage, the choice sexe and the lookup ferme
    // are left out, which must cause no refusal.
    FormFields complete{
        {"animalId", "a1"}, {"note", "x"}, {"jour", "2025-03-14"}, {"espece", "Bovin"}, {"eleveur", "b1"}};
    struct Case
    {
        const char* name;
        const char* field;
        const char* posted; // null: left out of the post
        const char* missing;
        const char* unknown;
    };
    // Each row expects at most one of the two refusals. An unreadable date counts as missing, not
    // as unknown. An emptied required lookup is missing, while one holding zz is unknown. The
    // posted M for sexe passes because that field declares a fallback, whereas Yak for espece,
    // which has none, is refused.
    const Case cases[] = {
        {"complete", "animalId", "a1", "", ""},
        {"lookup box left empty", "animalId", "", "Choisissez.", ""},
        {"required text of spaces", "note", " \n ", "Décrivez.", ""},
        {"a date that is no date", "jour", "14/03/2025", "Datez.", ""},
        {"choice outside the list, named by its label", "espece", "Yak", "", "Choix inconnu pour « Espèce »."},
        {"choice outside the list with its own text", "elevage", "zz", "", "Élevage inconnu."},
        {"choice left out takes its default", "espece", nullptr, "", ""},
        {"choice with a declared fallback takes it", "sexe", "M", "", ""},
        {"lookup on a known record", "ferme", "f1", "", ""},
        {"lookup emptied (not required)", "ferme", "", "", ""},
        {"lookup on a record it does not know, named by its label", "ferme", "zz", "", "Choix inconnu pour « Ferme »."},
        {"required lookup emptied", "eleveur", "", "Choisissez l’éleveur.", ""},
        {"required lookup on a record it does not know", "eleveur", "zz", "", "Éleveur inconnu."},
    };
    for (const auto& c : cases) {
        FormFields posted = complete;
        // The old value is erased first because emplace does not replace an entry already there.
        // With a null posted value the field then stays out of the post altogether.
        posted.erase(c.field);
        if (c.posted)
            posted.emplace(c.field, c.posted);
        // Both checks run on the same post, so a row also proves that the check it does not aim at
        // stays silent.
        EXPECT_EQ(kit::missingRefusal(fields, posted), c.missing) << c.name;
        EXPECT_EQ(kit::unknownChoiceRefusal(fields, posted), c.unknown) << c.name;
    }
    // This is the Yak refused in the table above; the stored record is the one thing that changes
    // the answer.
    json::object stored{{"espece", "Yak"}};
    FormFields unchanged = complete;
    unchanged.erase("espece");
    unchanged.emplace("espece", "Yak");
    EXPECT_EQ(kit::unknownChoiceRefusal(fields, unchanged, &stored), "") << "a stored value posted back is kept";
    // What the server checks is also announced to the browser where it can help: the text area
    // carries the required attribute.
    EXPECT_TRUE(has(kit::fieldControls(fields, {}).str(), R"(name="note" rows="3" required)"));
    // A lookup keeps a stored record no longer known when posted back unchanged, shows it marked, and shows a
    // known one by its label in a required box.
    json::object storedFarm{{"ferme", "gone"}};
    FormFields farmKept = complete;
    farmKept.emplace("ferme", "gone");
    EXPECT_EQ(kit::unknownChoiceRefusal(fields, farmKept, &storedFarm), "");
    EXPECT_EQ(textOf(kit::readForm(fields, farmKept, &storedFarm), "ferme"), "gone");
    // One drawing covers both kinds of lookup value: ferme holds an id its lookupLabel does not
    // know, eleveur one that it does.
    std::string html = kit::fieldControls(fields, {{"ferme", "gone"}, {"eleveur", "b1"}}).str();
    EXPECT_TRUE(has(html, "gone (n’est plus valide)"));
    EXPECT_TRUE(has(html, R"(value="ELV-0001")"));
    EXPECT_TRUE(has(html, R"(data-lookup-empty="" required)"));
    // A lookup must not be drawn as a select, which would need the whole list of records in the
    // page.
    EXPECT_FALSE(has(html, "<select name=\"ferme\""));
}

TEST(FormKit, AComputedFieldIsShownFromTheValuesAndNeverRead)
{
    // The result has angle brackets around it, so the check below can tell whether computed text
    // is escaped when drawn: for a = x it is <x>, and the page must hold &lt;x&gt;.
    Field total{.name = "total", .label = "Total", .kind = FieldKind::Computed, .compute = [](const json::object& v) {
                    return "<" + textOf(v, "a") + ">";
                }};
    kit::Fields fields{{.name = "a", .label = "A"}, total};
    std::string html = kit::fieldControls(fields, {{"a", "x"}}).str();
    EXPECT_TRUE(has(html, R"(<output id="f-total")"));
    EXPECT_TRUE(has(html, "&lt;x&gt;"));
    // The post carries a value under the computed field's name, as a forged request could;
    // readForm has to leave that name out of the draft.
    json::object draft = kit::readForm(fields, {{"a", "y"}, {"total", "forged"}});
    EXPECT_FALSE(draft.contains("total")) << "a computed value is never taken from a post";
}

// A small register described with the kit's variants: the form above the register, deletion confirmed in
// the row, messages on the status line, a computed field and a count over the results.
kit::ListScreen lotsScreen()
{
    // Returned by value, so a fixture can alter its own copy before registering it without
    // touching the other tests.
    kit::ListScreen screen;
    // The module name is the stem of the generated names: the routes begin with /transformation/,
    // the element ids with transformation-, and the screen is opened by /module?id=transformation.
    screen.module = "transformation";
    screen.key = StorageKey::transformation;
    screen.title = "Lots";
    screen.formPlacement = kit::FormPlacement::AboveList;
    screen.confirmation = kit::Confirmation::InRow;
    screen.messages = kit::Messages::StatusLine;
    // The function gives the text a record is searched in, here its reference alone; a status
    // typed in the search box finds nothing.
    screen.search = kit::Search{
        "recherche", "Rechercher", {}, [](const json::object& r, const kit::View&) { return textOf(r, "reference"); }};
    screen.filters = {{"statut",
                       "Statut",
                       {{"Tous", "Tous"}, {"Terminée", "Terminée"}},
                       "Tous",
                       {},
                       [](const json::object& r, std::string_view v, const kit::View&) {
                           // No record has the status Tous, so that choice has to be let through
                           // before the comparison, or the unfiltered register would be empty.
                           return v == "Tous" || textField(r, "statut") == v;
                       }}};
    screen.columns = {kit::textColumn("Référence", "reference", true)};
    // The count received is that of the rows left by the search and the filters, not the size of
    // the register.
    screen.resultsHeader = [](const kit::View&, std::size_t shown) { return Html(std::to_string(shown) + " lot(s)"); };
    // The second text of each action is its path under the module. Supprimer leads to the
    // confirmation by GET, so pressing it removes nothing yet; the removal is a separate POST.
    screen.actions = {{"Modifier", "formulaire"}, {"Supprimer", "supprimer/confirmer", "get", "danger"}};
    kit::FormScreen form;
    form.titleNew = "Nouveau lot";
    form.titleEdit = "Modifier un lot";
    form.fields = [](const kit::View&) {
        // The computed field depends on the reference alone, and since it is computed it never
        // reaches the draft given to save.
        return kit::Fields{{.name = "reference", .label = "Référence", .required = true},
                           {.name = "statut",
                            .label = "Statut",
                            .kind = FieldKind::Choice,
                            .choices = {{"Planifiée", "Planifiée"}, {"Terminée", "Terminée"}}},
                           {.name = "longueur",
                            .label = "Longueur",
                            .kind = FieldKind::Computed,
                            .compute = [](const json::object& v) {
                                return std::to_string(textOf(v, "reference").size()) + " caractère(s)";
                            }}};
    };
    // Starting values of a new record. They hold no id, which save gives at the moment of writing.
    form.blank = [](const kit::View&) { return json::object{{"reference", ""}, {"statut", "Planifiée"}}; };
    form.refusal = [](const kit::View&, const json::object& draft, const json::object*) {
        // Empty text means no refusal. The reference is trimmed for the test alone, so three
        // spaces are refused while the draft keeps what was typed.
        return trimmed(textField(draft, "reference")).empty() ? std::string("Renseignez la référence.") : std::string();
    };
    // Adds its edit to op and does not commit it. The message returned is thus the one for
    // success; when the write fails, saveFailed is shown instead.
    form.save = [](const kit::View&, const json::object& draft, const json::object* stored, MultiKeyWrite& op) {
        // The draft holds the form's fields and no id, so one must be set here: the stored id on
        // an edit, so that put reaches the same record, or a new one for a new record.
        json::object record = draft;
        record["id"] = stored ? textOf(*stored, "id") : newUuid();
        // A non-null stored record means an edit, which put writes in place. A new record goes to
        // the front, so row 0 of the register is the latest one saved; tests below count on that
        // order.
        if (stored)
            op.records(StorageKey::transformation).put(std::move(record));
        else
            op.records(StorageKey::transformation).prepend(std::move(record));
        return kit::Saved{stored ? "Lot modifié avec succès." : "Lot enregistré avec succès."};
    };
    form.saveFailed = "Impossible d'enregistrer localement. Vérifiez l'espace disponible.";
    screen.form = form;
    kit::Deletion deletion;
    deletion.done = "Lot supprimé.";
    screen.deletion = deletion;
    return screen;
}

// The application with the lots screen registered and opened. The base class is built first, so
// app is ready when this constructor uses it.
struct LotsFixture : test::AppFixture
{
    explicit LotsFixture(std::function<void(kit::ListScreen&)> variant = {})
    {
        // The order matters: the variant changes the screen before it is moved into the router,
        // since a later change to this local object would not reach the registered screen.
        kit::ListScreen screen = lotsScreen();
        if (variant)
            variant(screen);
        kit::registerListScreen(app->router(), std::move(screen));
        send("GET", "/module?id=transformation");
    }
    std::string post(const std::string& path, FormFields form = {}) { return send("POST", path, std::move(form)).body; }
    std::string getBody(const std::string& path) { return send("GET", path).body; }
    // Asks the registers again at each call, so a check made after a request sees what that
    // request wrote.
    Rows lots() { return app->state().registers.rows(StorageKey::transformation); }
};

TEST(ListKit, GeneratedRoutesAnswerUnderOneScheme)
{
    LotsFixture f;
    std::string screen = f.send("GET", "/module?id=transformation").body;
    EXPECT_TRUE(has(screen, "Nouveau lot")) << "the form is drawn above the register";
    EXPECT_TRUE(has(screen, R"(id="transformation-message")"));

    // No id is posted, so this creates a record. The following requests all work on it, down to
    // its deletion.
    std::string saved = f.post("/transformation/enregistrer", {{"reference", "TR-1"}, {"statut", "Terminée"}});
    EXPECT_TRUE(has(saved, "Lot enregistré avec succès.")) << "on the status line, not a toast";
    EXPECT_FALSE(has(saved, "toast-root"));
    // The next line reads row 0, so the test must stop here if the register is empty.
    ASSERT_EQ(f.lots()->size(), 1u);
    // The id was made by newUuid during the save and cannot be known in advance, so it is read
    // back from the register.
    std::string id = textOf((*f.lots())[0].as_object(), "id");

    EXPECT_TRUE(has(f.getBody("/transformation/formulaire?id=" + id), "Modifier un lot"));
    EXPECT_TRUE(has(f.post("/transformation/filtre", {{"recherche", "zz"}, {"statut", "Tous"}}), "Aucun résultat"));
    // The search ignores case: "tr-" finds TR-1. The status filter applies together with it, and
    // the record passes both.
    EXPECT_TRUE(has(f.post("/transformation/filtre", {{"recherche", "tr-"}, {"statut", "Terminée"}}), "TR-1"));
    // The reset carries no form fields; the record shows again whatever was filtered before.
    EXPECT_TRUE(has(f.post("/transformation/filtre?reinitialiser=1"), "TR-1"));
    EXPECT_TRUE(has(f.getBody("/transformation/lignes?depuis=0"), "TR-1"));

    // Asking changes nothing in the register. The answer holds the question in place of the row's
    // actions, and the next request, with annuler=1, brings the Supprimer button back.
    std::string ask = f.getBody("/transformation/supprimer/confirmer?id=" + id);
    EXPECT_TRUE(has(ask, "Confirmer la suppression ?")) << "asked inside the row";
    EXPECT_FALSE(has(ask, "dialog-root"));
    EXPECT_TRUE(has(f.getBody("/transformation/supprimer/confirmer?id=" + id + "&annuler=1"), "Supprimer"));
    EXPECT_TRUE(has(f.post("/transformation/supprimer", {{"id", id}}), "Lot supprimé."));
    EXPECT_TRUE(f.lots()->empty());
}

TEST(ListKit, RefusalsAndFailedWritesKeepTheFormAsTyped)
{
    LotsFixture f;
    // Spaces satisfy a browser's required attribute, so this post can really arrive; the screen's
    // own refusal stops it before any write.
    std::string refused = f.post("/transformation/enregistrer", {{"reference", "   "}, {"statut", "Terminée"}});
    EXPECT_TRUE(has(refused, "Renseignez la référence."));
    EXPECT_FALSE(has(refused, R"(id="transformation-formulaire")")) << "the form is not redrawn: typing stays";

    // The refused post above wrote nothing. The counter set here makes the next write to the store
    // fail, which is the one the following save attempts.
    f.app->state().store.failNthWrite(1);
    std::string failed = f.post("/transformation/enregistrer", {{"reference", "TR-2"}, {"statut", "Terminée"}});
    // The message set on the form has plain apostrophes; the page has them escaped as &#39;, so
    // the expected text must be written that way.
    EXPECT_TRUE(has(failed, "Impossible d&#39;enregistrer localement. Vérifiez l&#39;espace disponible."));
    EXPECT_FALSE(has(failed, R"(id="transformation-formulaire")"));
    // A failed write must leave no trace in memory either: the registers still show no record.
    EXPECT_TRUE(f.lots()->empty());
}

TEST(ListKit, ComputedFieldsAndCountsFollowTheFormAndTheFilters)
{
    LotsFixture f;
    // This route recomputes from the values typed and saves nothing, as the empty register below
    // confirms. TR-12 is five characters long, hence the expected text.
    std::string computed = f.post("/transformation/calcul", {{"reference", "TR-12"}, {"statut", "Terminée"}});
    EXPECT_TRUE(has(computed, "5 caractère(s)"));
    EXPECT_TRUE(has(computed, R"(id="transformation-message")")) << "a change clears the message line";
    EXPECT_TRUE(f.lots()->empty());

    f.post("/transformation/enregistrer", {{"reference", "TR-1"}, {"statut", "Terminée"}});
    f.post("/transformation/enregistrer", {{"reference", "TR-2"}, {"statut", "Planifiée"}});
    // Two records are stored and one of them is Terminée, so the header must go from 2 to 1 when
    // the filter changes while the register stays the same.
    EXPECT_TRUE(has(f.post("/transformation/filtre", {{"recherche", ""}, {"statut", "Tous"}}), "2 lot(s)"));
    EXPECT_TRUE(has(f.post("/transformation/filtre", {{"recherche", ""}, {"statut", "Terminée"}}), "1 lot(s)"));
}

TEST(ListKit, AFormAboveTheRegisterOutlivesTheDeletionOfAnotherRecord)
{
    LotsFixture f;
    f.post("/transformation/enregistrer", {{"reference", "TR-A"}, {"statut", "Terminée"}});
    f.post("/transformation/enregistrer", {{"reference", "TR-B"}, {"statut", "Terminée"}});
    // New records go to the front, so TR-B, saved last, is row 0 and TR-A is row 1.
    std::string b = textOf((*f.lots())[0].as_object(), "id"), a = textOf((*f.lots())[1].as_object(), "id");
    // Opens TR-B for editing. The deletions below post nothing but the id to delete, so the
    // application itself has to remember which record the form is on.
    f.getBody("/transformation/formulaire?id=" + b);
    std::string other = f.post("/transformation/supprimer", {{"id", a}});
    EXPECT_TRUE(has(other, "Lot supprimé."));
    EXPECT_TRUE(has(other, "1 lot(s)"));
    EXPECT_FALSE(has(other, R"(id="transformation-formulaire")")) << "the form being typed is left alone";
    // The form can no longer save to a record that is gone, so it goes back to the blank form for
    // a new one.
    std::string same = f.post("/transformation/supprimer", {{"id", b}});
    EXPECT_TRUE(has(same, R"(id="transformation-formulaire")")) << "the deleted record's form is reset";
    EXPECT_TRUE(has(same, "Nouveau lot"));
}

TEST(ListKit, RefusalsCanBeShownInsideTheForm)
{
    // The variant runs before registration and can follow form as a pointer because lotsScreen has
    // set it.
    LotsFixture f([](kit::ListScreen& screen) {
        screen.form->refusalsInForm = true;
        screen.form->saveFailed = "Stockage refusé.";
    });
    std::string refused = f.post("/transformation/enregistrer", {{"reference", " "}, {"statut", "Terminée"}});
    // With refusalsInForm the message has an element of its own inside the form, with an id
    // distinct from that of the screen's status line; the form itself is still not redrawn.
    EXPECT_TRUE(has(refused, R"(id="transformation-formulaire-message")"));
    EXPECT_TRUE(has(refused, "Renseignez la référence."));
    EXPECT_FALSE(has(refused, R"(id="transformation-message")")) << "not on the screen's line";
    // From here the other kind of failure is tried: the input is valid and the store refuses. The
    // option moves refusals alone, so this message keeps its place on the status line.
    f.app->state().store.failNthWrite(1);
    std::string failed = f.post("/transformation/enregistrer", {{"reference", "TR-1"}, {"statut", "Terminée"}});
    EXPECT_TRUE(has(failed, R"(id="transformation-message")")) << "a failed write stays the screen's message";
    EXPECT_TRUE(has(failed, "Stockage refusé."));
}

TEST(ListKit, HostileTextIsShownEscaped)
{
    LotsFixture f;
    // Nothing is refused at saving: the reference is accepted as typed, and the escaping is the
    // drawing's task.
    f.post("/transformation/enregistrer", {{"reference", "<script>alert(1)</script>"}, {"statut", "Planifiée"}});
    std::string screen = f.send("GET", "/module?id=transformation").body;
    EXPECT_FALSE(has(screen, "<script>alert(1)"));
    // Escaped exactly once. A value escaped at saving and again at drawing would show &amp;lt;
    // here and fail the test.
    EXPECT_TRUE(has(screen, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    std::string id = textOf((*f.lots())[0].as_object(), "id");
    // The edit form puts the same text into a control, another place in the page that needs its
    // own escaping.
    EXPECT_FALSE(has(f.getBody("/transformation/formulaire?id=" + id), "<script>alert(1)"));
}

TEST(ListKit, AFailingHandlerAnswersWithAMessageAndKeepsTheScreen)
{
    LotsFixture f;
    // The return type is spelled out because a lambda that does nothing but throw would otherwise
    // be deduced to return void. The exception's text holds angle brackets, so the answer also has
    // to escape it.
    f.app->router().post("/transformation/panne",
                         [](AppState&, const Request&) -> Response { throw std::runtime_error("<disque> absent"); });
    Response response = f.send("POST", "/transformation/panne");
    EXPECT_EQ(response.status, 200) << "htmx swaps nothing on an error status";
    EXPECT_TRUE(has(response.body, "Erreur inattendue : &lt;disque&gt; absent"));
    EXPECT_FALSE(has(response.body, R"(id="screen")")) << "the screen stays as it is";
}

TEST(FormKit, LongTextIsCutAsTheBrowserLimitCounts)
{
    // Trimming and a limit of 4 together, so the order of the two steps can be seen in the result.
    Field limited{.name = "t", .label = "T", .trim = true, .maxLength = 4};
    struct Case
    {
        const char* name;
        std::string posted;
        const char* expected;
    };
    // The limit counts UTF-16 units, as a browser's maxlength does, not bytes: éèàù is four units
    // though eight bytes in UTF-8. In the row with the emoji, abc takes three units and the emoji
    // two, five in all, so the emoji is dropped whole. Two spaces and abcdef are cut to two spaces
    // and ab, then trimmed to ab; trimming first would have given abcd.
    const Case cases[] = {
        {"within the limit", "abcd", "abcd"},
        {"cut at the limit", "abcdef", "abcd"},
        {"accented letters count one", "éèàùô", "éèàù"},
        {"a character beyond U+FFFF counts two and is not split", "abc\U0001F404", "abc"},
        {"cut before trimming, as typed", "  abcdef", "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(kit::readForm({limited}, {{"t", c.posted}}), "t"), c.expected) << c.name;
    // The page announces the same limit, so typing normally stops where the server would cut.
    EXPECT_TRUE(has(kit::fieldControl(limited, {}).str(), R"(maxlength="4")"));
}

// The lots screen over a register read through its own validity test: a record without a status of the
// list is neither shown nor counted, and stays stored through every write.
struct RetainedLotsFixture : test::AppFixture
{
    RetainedLotsFixture()
    {
        kit::ListScreen screen = lotsScreen();
        // Decides which stored records the screen knows. The two statuses are those the form
        // offers, so a record saved through the form is retained.
        screen.retained = [](const json::object& r) {
            return textField(r, "statut") == "Planifiée" || textField(r, "statut") == "Terminée";
        };
        screen.form->editingMessage = "Modification en cours.";
        kit::registerListScreen(app->router(), screen);
        // Written straight to the store, since the form offers no way to enter the status Annulée.
        // The record x lies between the other two, so a write that lost or moved it would show in
        // the order of the ids.
        app->state().store.set(StorageKey::transformation, R"([{"id":"a","reference":"TR-A","statut":"Planifiée"},)"
                                                           R"({"id":"x","reference":"TR-X","statut":"Annulée"},)"
                                                           R"({"id":"b","reference":"TR-B","statut":"Terminée"}])");
        send("GET", "/module?id=transformation");
    }
    std::string post(const std::string& path, FormFields form = {}) { return send("POST", path, std::move(form)).body; }
    // Reads the register itself and not the screen, so records that are not retained appear too:
    // "axb" means that x is still stored and in its place.
    std::string ids()
    {
        std::string out;
        for (const auto& row : *app->state().registers.rows(StorageKey::transformation))
            out += textOf(row.as_object(), "id");
        return out;
    }
};

TEST(ListKit, RecordsNotRetainedAreNotListedButStayStored)
{
    RetainedLotsFixture f;
    std::string screen = f.send("GET", "/module?id=transformation").body;
    EXPECT_TRUE(has(screen, "TR-A"));
    EXPECT_FALSE(has(screen, "TR-X"));
    // A record that is not retained cannot be opened by its address either; it is answered like
    // one that does not exist.
    EXPECT_TRUE(has(f.send("GET", "/transformation/formulaire?id=x").body, "Cette fiche n’existe plus."));

    f.app->state().store.failNthWrite(1);
    // Had this write gone through, the new record's id would stand in front of the other three.
    f.post("/transformation/enregistrer", {{"reference", "TR-C"}, {"statut", "Planifiée"}});
    EXPECT_EQ(f.ids(), "axb") << "a refused write drops nothing";

    // The posted id makes this an edit of a. The order stays the same because put replaces the
    // record where it stands.
    f.post("/transformation/enregistrer", {{"id", "a"}, {"reference", "TR-A2"}, {"statut", "Planifiée"}});
    EXPECT_EQ(f.ids(), "axb") << "the edit writes its own record only";

    // Replaces the whole register under the open screen, and a now has a status outside the list.
    // Deleting b must not take the chance to drop a as well.
    f.app->state().store.set(
        StorageKey::transformation,
        R"([{"id":"a","reference":"TR-A","statut":"?"},{"id":"b","reference":"TR-B","statut":"Terminée"}])");
    f.post("/transformation/supprimer", {{"id", "b"}});
    EXPECT_EQ(f.ids(), "a") << "a deletion removes its own record only";
}

TEST(ListKit, AFormAboveTheRegisterKeepsWhatIsTypedUnlessItsRecordIsDeleted)
{
    RetainedLotsFixture f;
    // Remembers a as the record being edited; the three requests that follow depend on it.
    std::string opened = f.send("GET", "/transformation/formulaire?id=a").body;
    EXPECT_TRUE(has(opened, "Modification en cours.")) << "the editing message on the status line";
    EXPECT_TRUE(has(opened, R"(id="transformation-formulaire" class="panel" data-saisie="transformation" hx-swap-oob="outerHTML" data-reveal="1")"))
        << "opened from a row, the form is brought into view";
    EXPECT_TRUE(has(opened, R"(id="transformation-registre")")) << "a deletion pending in a row is abandoned";

    // Here b is deleted while a is being edited: the register has to be redrawn without b, and the
    // form must not be part of the answer, or it would overwrite what the user is typing.
    std::string other = f.post("/transformation/supprimer", {{"id", "b"}});
    EXPECT_TRUE(has(other, "Lot supprimé."));
    EXPECT_TRUE(has(other, R"(id="transformation-registre")")) << "the register is redrawn";
    EXPECT_FALSE(has(other, R"(id="transformation-formulaire")")) << "the form being typed is left alone";
    EXPECT_FALSE(has(other, "TR-B"));

    std::string reset = f.post("/transformation/filtre?reinitialiser=1");
    EXPECT_FALSE(has(reset, R"(id="transformation-formulaire")")) << "resetting the filters leaves it too";

    // This time the record deleted is the one in the form, so the answer does hold the form, blank
    // again.
    std::string edited = f.post("/transformation/supprimer", {{"id", "a"}});
    EXPECT_TRUE(has(edited, "Nouveau lot")) << "deleting the record being edited empties the form";
    EXPECT_FALSE(has(edited, "Modifier un lot"));
    EXPECT_FALSE(has(edited, "data-reveal")) << "a redraw the user did not ask for does not move the page";
}

// Values derived from a register are brought up to date by each record edit instead of being rebuilt:
// after every kind of edit they must equal what a fresh build gives.
TEST(Registers, PatchedValuesEqualARebuildAfterEachKindOfEdit)
{
    test::StoreFixture f;
    f.store.set(StorageKey::animaux, R"([{"id":"a","code":"ANI-0007"},{"id":"b","code":"ANI-0003"}])");
    Registers registers(f.store);
    // Counts the full builds of the derived value, which is how the test tells a patch from a
    // rebuild, since both must give the same result.
    int builds = 0;
    // Reads the codes through the derived value. The first function builds it from the rows; the
    // second brings it up to date after a record edit. Both use the same project, so a patched
    // entry cannot differ in form from a built one.
    auto codes = [&] {
        auto project = [](const json::object& record) { return std::string(textField(record, "code")); };
        return registers.derived<std::vector<std::string>>(
            "test:codes", {StorageKey::animaux},
            [&] {
                ++builds;
                std::vector<std::string> out;
                for (const auto& row : *registers.rows(StorageKey::animaux))
                    out.push_back(project(row.as_object()));
                return out;
            },
            [&](std::vector<std::string>& out, std::string_view, const Registers::Changes& changes,
                const json::array& rows) { return patchAligned(out, changes, rows, project); });
    };
    // The reference to compare with: it walks the current rows on each call and bypasses the
    // derived value.
    auto fresh = [&] {
        std::vector<std::string> out;
        for (const auto& row : *registers.rows(StorageKey::animaux))
            out.push_back(std::string(textField(row.as_object(), "code")));
        return out;
    };
    // Builds the value once before the steps. Without it the first step would need a build and be
    // counted as not patched.
    codes();
    struct Step
    {
        const char* name;
        std::function<void(RecordEdit&)> edit;
        bool patched;
    };
    // The steps build on one another. From a, b: put changes b, prepend gives c, a, b, append
    // gives c, a, b, d, and remove leaves c, b, d. The last one removes d and changes c in a
    // single write, which is expected to cost a rebuild; it leaves the codes X and ANI-0012.
    const Step steps[] = {
        {"put",
         [](RecordEdit& e) {
             e.put({{"id", "b"}, {"code", "ANI-0012"}});
         },
         true},
        {"prepend",
         [](RecordEdit& e) {
             e.prepend({{"id", "c"}, {"code", "ANI-0002"}});
         },
         true},
        {"append",
         [](RecordEdit& e) {
             e.append({{"id", "d"}, {"code", "ANI-0020"}});
         },
         true},
        {"remove", [](RecordEdit& e) { e.remove("a"); }, true},
        {"two steps",
         [](RecordEdit& e) {
             e.remove("d").put({{"id", "c"}, {"code", "X"}});
         },
         false},
    };
    for (const auto& step : steps) {
        int before = builds;
        // A new write for each step, so each commit carries that step's edit alone.
        MultiKeyWrite op(f.store);
        step.edit(op.records(StorageKey::animaux));
        ASSERT_TRUE(op.commit()) << step.name;
        EXPECT_EQ(codes(), fresh()) << step.name;
        // A patched step adds no build and the other one exactly one, since codes was called once
        // since the count was noted.
        EXPECT_EQ(builds - before, step.patched ? 0 : 1) << step.name;
        // The next code found through the registers must match the one worked out from the rows
        // directly, so a patched value behind it cannot lag.
        EXPECT_EQ(nextCode(registers, StorageKey::animaux, "ANI"),
                  nextCode(*registers.rows(StorageKey::animaux), "ANI"))
            << step.name;
        for (const auto& row : *registers.rows(StorageKey::animaux)) {
            std::string_view id = textField(row.as_object(), "id");
            // Addresses are compared, not contents: the index must point into the current rows. An
            // entry left on an earlier copy could hold equal fields and still be wrong.
            EXPECT_EQ(recordById(recordsById(registers, StorageKey::animaux), id), &row.as_object()) << step.name;
        }
    }
    EXPECT_EQ(recordById(recordsById(registers, StorageKey::animaux), "a"), nullptr) << "removed";

    // A refused edit leaves the value as it was.
    f.store.failNthWrite(1);
    MultiKeyWrite refused(f.store);
    // Had this been accepted, the next code would be ANI-0100. The highest one stored remains
    // ANI-0012, hence the ANI-0013 expected below.
    refused.records(StorageKey::animaux).put({{"id", "b"}, {"code", "ANI-0099"}});
    EXPECT_FALSE(refused.commit());
    EXPECT_EQ(codes(), fresh());
    EXPECT_EQ(nextCode(registers, StorageKey::animaux, "ANI"), "ANI-0013");
    // A whole write is no record edit: rebuilt.
    int before = builds;
    // A set replaces the text of the whole register, with no list of changed records to patch
    // from.
    f.store.set(StorageKey::animaux, R"([{"id":"z","code":"Z-1"}])");
    EXPECT_EQ(codes(), std::vector<std::string>{"Z-1"});
    EXPECT_EQ(builds - before, 1);
}

TEST(References, GuardsCountRecordsOnceWhateverTheirLinks)
{
    test::StoreFixture f;
    // The record a names m as both mother and father, and b names it as mother: three links but
    // two records. The record b also belongs to the breeding site F, used further down.
    f.store.set(StorageKey::animaux,
                R"([{"id":"m"},{"id":"a","mereId":"m","pereId":"m"},{"id":"b","mereId":"m","elevageId":"F"}])");
    // One breeding record names m twice, as the female and among the young, and must count once.
    f.store.set(StorageKey::reproduction, R"([{"id":"r","femelleId":"m","petitsIds":["a","m"]}])");
    // The first sale has no id and still counts; the second concerns another animal and does not.
    f.store.set(StorageKey::ventes, R"([{"animalIds":["m"]},{"id":"v","animalIds":["x"]}])");
    Registers registers(f.store);
    auto links = countLinks(registers, StorageKey::animaux, "m");
    EXPECT_EQ(linksFrom(links, StorageKey::animaux), 2u) << "mother and father of one animal count once";
    EXPECT_EQ(linksFrom(links, StorageKey::reproduction), 1u);
    EXPECT_EQ(linksFrom(links, StorageKey::ventes), 1u) << "sales are read as stored, with or without an id";
    // Two animals, one breeding record and one sale make four.
    EXPECT_EQ(totalLinks(links), 4u);
    EXPECT_EQ(linksFrom(countLinks(registers, StorageKey::elevages, "F"), StorageKey::animaux), 1u);
    // An empty id must match nothing, although textField gives empty text for a link a record
    // lacks; otherwise records without a link would count as linked.
    EXPECT_EQ(totalLinks(countLinks(registers, StorageKey::animaux, "")), 0u);
}

// The routes of a screen's own that save a form refuse, as the kit's save does, a choice posted outside its
// list with the field's message, instead of taking the first choice; nothing is written.
TEST(OwnSaveRoutes, RefuseAChoiceOutsideItsList)
{
    test::AppFixture f;
    Store& store = f.app->state().store;
    // The seeded records make the posts plausible apart from the one wrong choice. The setup is
    // asserted, since a refusal seen without it would prove little.
    ASSERT_TRUE(store.set(StorageKey::stocks, R"([{"id":"s1","code":"STK-0001","produit":"Maïs","categorie":"Aliment",)"
                                              R"("quantite":100,"unite":"kg","seuilAlerte":0}])"));
    ASSERT_TRUE(store.set(StorageKey::reproduction,
                          R"([{"id":"r1","code":"REP-0001","femelleId":"a1","issue":"En attente"}])"));
    struct Case
    {
        const char* name;
        const char* path;
        FormFields form;
        const char* refusal;
    };
    // Each form has one value outside its list. For the births, the first row has a wrong outcome
    // with a valid sex and the second the reverse, and the number in sexe-1 comes back in the
    // label « Sexe du petit n° 1 ». The test stores neither the herd h1 nor the sale v1, so the
    // choice must be refused without depending on them.
    const Case cases[] = {
        {"stock movement", "/stocks/mouvement",
         {{"id", "s1"}, {"type", "Don"}, {"quantite", "5"}, {"motif", "Réception"}},
         "Choix inconnu pour « Opération »."},
        {"herd weighing", "/pesees/troupeau/enregistrer",
         {{"troupeauId", "h1"}, {"date", "2025-03-10"}, {"methode", "Pesée à vue"}},
         "Choix inconnu pour « Méthode »."},
        {"birth outcome", "/reproduction/mise-bas/enregistrer",
         {{"id", "r1"}, {"date", "2025-03-10"}, {"issue", "Jumeaux"}, {"identifiant-1", "P-1"}, {"sexe-1", "Mâle"}},
         "Choix inconnu pour « Issue »."},
        {"young's sex", "/reproduction/mise-bas/enregistrer",
         {{"id", "r1"}, {"date", "2025-03-10"}, {"issue", "Mise bas normale"}, {"identifiant-1", "P-1"},
          {"sexe-1", "Castré"}},
         "Choix inconnu pour « Sexe du petit n° 1 »."},
        {"sale payment", "/ventes-achats/vente",
         {{"nature", "Produit"}, {"client", "Awa"}, {"stockId", "s1"}, {"quantite", "1"}, {"prixUnitaire", "100"},
          {"paiement", "Troc"}},
         "Choix inconnu pour « Mode de paiement prévu »."},
        {"receipt", "/ventes-achats/encaisser",
         {{"venteId", "v1"}, {"montant", "100"}, {"date", "2025-03-10"}, {"mode", "Troc"}},
         "Choix inconnu pour « Mode de paiement »."},
    };
    for (const auto& c : cases) {
        // Noted anew for each row, after the setup's own writes, so the comparison covers this one
        // request.
        std::uint64_t commits = store.commits();
        std::string answer = f.send("POST", c.path, c.form).body;
        // The whole answer is printed on a failure, since another refusal may have come first.
        EXPECT_TRUE(has(answer, c.refusal)) << c.name << "\n" << answer;
        EXPECT_EQ(store.commits(), commits) << c.name << ": nothing written";
    }
}

} // namespace
} // namespace ornaki
