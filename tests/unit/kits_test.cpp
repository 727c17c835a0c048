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

namespace ornaki {
namespace {

using kit::Field;
using kit::FieldKind;

bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

TEST(FormKit, CleansEachKindOfField)
{
    Field choice{.name = "c", .label = "C", .kind = FieldKind::Choice, .choices = {{"a", "A"}, {"b", "B"}}};
    Field choiceWithFallback = choice;
    choiceWithFallback.fallback = "b";
    Field number{.name = "n", .label = "N", .kind = FieldKind::Number};
    Field multi{.name = "m", .label = "M", .kind = FieldKind::MultiChoice, .choices = {{"x", "X"}, {"y", "Y"}}};
    struct Case
    {
        const char* name;
        Field field;
        std::vector<std::string> posted;
        const char* expected; // the cleaned value as JSON
    };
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
    for (const auto& c : cases)
        EXPECT_EQ(toJsonText(kit::cleanField(c.field, c.posted)), c.expected) << c.name;
}

TEST(FormKit, AStoredChoiceNoLongerOfferedIsShownAndKeptWhenUnchanged)
{
    kit::Fields fields{{.name = "espece", .label = "Espèce", .kind = FieldKind::Choice, .choices = {{"Bovin", "Bovin"}}}};
    json::object stored{{"espece", "Yak"}};
    std::string html = kit::fieldControls(fields, stored).str();
    EXPECT_TRUE(has(html, "Yak (n’est plus valide)"));
    EXPECT_TRUE(has(html, R"(value="Yak" selected)"));
    EXPECT_EQ(textOf(kit::readForm(fields, {{"espece", "Yak"}}, &stored), "espece"), "Yak");
    EXPECT_EQ(textOf(kit::readForm(fields, {{"espece", "Yak"}}), "espece"), "Bovin") << "a new record has no such right";
    EXPECT_EQ(textOf(kit::readForm(fields, {{"espece", "Ovin"}}, &stored), "espece"), "Bovin");
}

// A small register described with the kit's variants: the form above the register, deletion confirmed in
// the row, messages on the status line.
kit::ListScreen lotsScreen()
{
    kit::ListScreen screen;
    screen.module = "transformation";
    screen.key = StorageKey::transformation;
    screen.title = "Lots";
    screen.formPlacement = kit::FormPlacement::AboveList;
    screen.confirmation = kit::Confirmation::InRow;
    screen.messages = kit::Messages::StatusLine;
    screen.search = kit::Search{"recherche", "Rechercher", {}, [](const json::object& r, const kit::View&) {
                                    return textOf(r, "reference");
                                }};
    screen.filters = {{"statut", "Statut", {{"Tous", "Tous"}, {"Terminée", "Terminée"}}, "Tous", {},
                       [](const json::object& r, std::string_view v, const kit::View&) {
                           return v == "Tous" || textField(r, "statut") == v;
                       }}};
    screen.columns = {kit::textColumn("Référence", "reference", true)};
    screen.actions = {{"Modifier", "formulaire"}, {"Supprimer", "supprimer/confirmer", "get", "danger"}};
    kit::FormScreen form;
    form.titleNew = "Nouveau lot";
    form.titleEdit = "Modifier un lot";
    form.fields = [](const kit::View&) {
        return kit::Fields{{.name = "reference", .label = "Référence", .required = true},
                           {.name = "statut",
                            .label = "Statut",
                            .kind = FieldKind::Choice,
                            .choices = {{"Planifiée", "Planifiée"}, {"Terminée", "Terminée"}}}};
    };
    form.blank = [](const kit::View&) { return json::object{{"reference", ""}, {"statut", "Planifiée"}}; };
    form.refusal = [](const kit::View&, const json::object& draft, const json::object*) {
        return trimmed(textField(draft, "reference")).empty() ? std::string("Renseignez la référence.")
                                                              : std::string();
    };
    form.save = [](const kit::View&, const json::object& draft, const json::object* stored, MultiKeyWrite& op) {
        json::object record = draft;
        record["id"] = stored ? textOf(*stored, "id") : newUuid();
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

struct LotsFixture : test::AppFixture
{
    LotsFixture()
    {
        kit::registerListScreen(app->router(), lotsScreen());
        send("GET", "/module?id=transformation");
    }
    std::string post(const std::string& path, FormFields form = {}) { return send("POST", path, std::move(form)).body; }
    std::string getBody(const std::string& path) { return send("GET", path).body; }
    Rows lots() { return app->state().registers.rows(StorageKey::transformation); }
};

TEST(ListKit, GeneratedRoutesAnswerUnderOneScheme)
{
    LotsFixture f;
    std::string screen = f.send("GET", "/module?id=transformation").body;
    EXPECT_TRUE(has(screen, "Nouveau lot")) << "the form is drawn above the register";
    EXPECT_TRUE(has(screen, R"(id="transformation-message")"));

    std::string saved = f.post("/transformation/enregistrer", {{"reference", "TR-1"}, {"statut", "Terminée"}});
    EXPECT_TRUE(has(saved, "Lot enregistré avec succès.")) << "on the status line, not a toast";
    EXPECT_FALSE(has(saved, "toast-root"));
    ASSERT_EQ(f.lots()->size(), 1u);
    std::string id = textOf((*f.lots())[0].as_object(), "id");

    EXPECT_TRUE(has(f.getBody("/transformation/formulaire?id=" + id), "Modifier un lot"));
    EXPECT_TRUE(has(f.post("/transformation/filtre", {{"recherche", "zz"}, {"statut", "Tous"}}), "Aucun résultat"));
    EXPECT_TRUE(has(f.post("/transformation/filtre", {{"recherche", "tr-"}, {"statut", "Terminée"}}), "TR-1"));
    EXPECT_TRUE(has(f.post("/transformation/filtre?reinitialiser=1"), "TR-1"));
    EXPECT_TRUE(has(f.getBody("/transformation/lignes?depuis=0"), "TR-1"));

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
    std::string refused = f.post("/transformation/enregistrer", {{"reference", "   "}, {"statut", "Terminée"}});
    EXPECT_TRUE(has(refused, "Renseignez la référence."));
    EXPECT_FALSE(has(refused, R"(id="transformation-formulaire")")) << "the form is not redrawn: typing stays";

    f.app->state().store.failNthWrite(1);
    std::string failed = f.post("/transformation/enregistrer", {{"reference", "TR-2"}, {"statut", "Terminée"}});
    EXPECT_TRUE(has(failed, "Impossible d'enregistrer localement. Vérifiez l'espace disponible."));
    EXPECT_FALSE(has(failed, R"(id="transformation-formulaire")"));
    EXPECT_TRUE(f.lots()->empty());
}

TEST(ListKit, HostileTextIsShownEscaped)
{
    LotsFixture f;
    f.post("/transformation/enregistrer", {{"reference", "<script>alert(1)</script>"}, {"statut", "Planifiée"}});
    std::string screen = f.send("GET", "/module?id=transformation").body;
    EXPECT_FALSE(has(screen, "<script>alert(1)"));
    EXPECT_TRUE(has(screen, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    std::string id = textOf((*f.lots())[0].as_object(), "id");
    EXPECT_FALSE(has(f.getBody("/transformation/formulaire?id=" + id), "<script>alert(1)"));
}

TEST(References, GuardsCountRecordsOnceWhateverTheirLinks)
{
    test::StoreFixture f;
    f.store.set(StorageKey::animaux,
                R"([{"id":"m"},{"id":"a","mereId":"m","pereId":"m"},{"id":"b","mereId":"m","elevageId":"F"}])");
    f.store.set(StorageKey::reproduction, R"([{"id":"r","femelleId":"m","petitsIds":["a","m"]}])");
    f.store.set(StorageKey::ventes, R"([{"animalIds":["m"]},{"id":"v","animalIds":["x"]}])");
    Registers registers(f.store);
    auto links = countLinks(registers, StorageKey::animaux, "m");
    EXPECT_EQ(linksFrom(links, StorageKey::animaux), 2u) << "mother and father of one animal count once";
    EXPECT_EQ(linksFrom(links, StorageKey::reproduction), 1u);
    EXPECT_EQ(linksFrom(links, StorageKey::ventes), 1u) << "sales are read as stored, with or without an id";
    EXPECT_EQ(totalLinks(links), 4u);
    EXPECT_EQ(linksFrom(countLinks(registers, StorageKey::elevages, "F"), StorageKey::animaux), 1u);
    EXPECT_EQ(totalLinks(countLinks(registers, StorageKey::animaux, "")), 0u);
}

} // namespace
} // namespace ornaki
