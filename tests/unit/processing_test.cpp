// Processing lots: the yield and the checks on quantities as typed, the reader, and the screen as a user
// meets it (saving, editing, in-row deletion, the live yield, a store that refuses writes, hostile text).
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "inventory/processing_rules.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// Tests processing lots at two levels. The first tests call the rule functions directly with small
// tables: quantity texts to a yield text, a draft to its first refusal, stored rows to retained
// lots and counts. The later ones send requests through an application fixture, search the
// returned HTML for French text and element ids, then read the register to see what was really
// stored. An element id missing from an answer means that part of the page is left as the user has
// it.
bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

// REQUIRED and INPUT are compared with what lotRefusal returns and are also searched in pages,
// which works because they hold no apostrophe or other character that the page escapes.
constexpr const char* REQUIRED = "Renseignez la date, la référence, la matière première et le produit fini.";
constexpr const char* INPUT = "La quantité entrante doit être un nombre positif ou nul.";
constexpr const char* OUTPUT = "La quantité sortante doit être un nombre positif ou nul.";
// Searched in pages only, so its apostrophes are written as the page carries them.
constexpr const char* STORAGE = "Impossible d&#39;enregistrer localement. Vérifiez l&#39;espace disponible.";

TEST(ProcessingRules, YieldReadsQuantitiesAsTyped)
{
    struct Case
    {
        const char* name;
        const char* input;
        const char* output;
        const char* yield;
    };
    // The yield is output / input × 100: 250,5 over 1 000 gives 25,05 %. A dash stands for a yield
    // that cannot be worked out, including a zero input, which would mean dividing by zero. An
    // empty output counts as 0, while an empty input gives no yield. In 1,5,0 the first comma
    // becomes the decimal point and the second leaves a text that is no number.
    const Case cases[] = {
        {"plain numbers", "100", "25", "25 %"},
        {"space between thousands and decimal comma", "1 000", "250,5", "25,05 %"},
        {"no-break spaces between thousands", "1\u202F000", "1\u00A0000", "100 %"},
        {"at most two decimals", "3", "1", "33,33 %"},
        {"large yields are grouped", "1", "123,4", "12\u202F340 %"},
        {"empty input", "", "25", "—"},
        {"zero input", "0", "25", "—"},
        {"negative input", "-5", "1", "—"},
        {"input that is no number", "abc", "1", "—"},
        {"negative output", "100", "-1", "—"},
        {"empty output reads zero", "100", "", "0 %"},
        {"only the first comma is a decimal point", "1,5,0", "1", "—"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processing::yieldText(c.input, c.output), c.yield) << c.name;
}

TEST(ProcessingRules, ChecksStopAtTheFirstRefusal)
{
    // Builds a draft whose material and finished product are valid, so a case can be refused only
    // through the reference, the quantities or the date it passes.
    auto lot = [](const char* reference, const char* input, const char* output, const char* date = "2025-03-14") {
        return json::object{{"date", date},
                            {"reference", reference},
                            {"matiere", "Lait cru"},
                            {"produitFini", "Wagashi"},
                            {"quantiteEntree", input},
                            {"quantiteSortie", output}};
    };
    struct Case
    {
        const char* name;
        json::object draft;
        std::string refusal;
    };
    // An empty refusal means the lot is accepted. Where a draft has two faults, the expected text
    // fixes the order: required fields, then input, then output, so x and y together give the
    // input message.
    const Case cases[] = {
        {"complete lot", lot("TR-2026-001", "100", "25"), ""},
        {"empty quantities are accepted", lot("TR-1", "", ""), ""},
        {"quantity of spaces reads zero", lot("TR-1", "  ", "0"), ""},
        {"spaces and decimal comma", lot("TR-1", "1 000", "250,5"), ""},
        {"reference made of spaces", lot("   ", "100", "25"), REQUIRED},
        {"no date", lot("TR-1", "100", "25", ""), REQUIRED},
        {"negative input", lot("TR-1", "-5", "25"), INPUT},
        {"input that is no number", lot("TR-1", "abc", "25"), INPUT},
        {"required fields come before quantities", lot(" ", "abc", "25"), REQUIRED},
        {"negative output", lot("TR-1", "100", "-0,5"), OUTPUT},
        {"input checked before output", lot("TR-1", "x", "y"), INPUT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processing::lotRefusal(c.draft), c.refusal) << c.name;
}

TEST(ProcessingRules, ReaderKeepsOnlyWholeLotsAndCountersSkipCancelled)
{
    // Row d lacks produitFini and row e has a number as its reference, so a, b, c and f remain.
    // Row f is then the one running lot, though d and e carry the same status.
    auto rows = json::parse(R"([
        {"id":"a","reference":"R","matiere":"M","produitFini":"P","statut":"Planifiée"},
        {"id":"b","reference":"R","matiere":"M","produitFini":"P","statut":"Annulée"},
        {"id":"c","reference":"R","matiere":"M","produitFini":"P","statut":"Terminée"},
        {"id":"d","reference":"R","matiere":"M","statut":"En cours"},
        {"id":"e","reference":7,"matiere":"M","produitFini":"P","statut":"En cours"},
        {"id":"f","reference":"R","matiere":"M","produitFini":"P","statut":"En cours"}])")
                    .as_array();
    json::array lots = processing::retainedLots(rows);
    // The counts below rest on these four lots, so a wrong size ends the test here.
    ASSERT_EQ(lots.size(), 4u) << "a lot without a finished product or with a numeric reference is dropped";
    auto counts = processing::lotCounts(lots);
    EXPECT_EQ(counts.total, 4u);
    EXPECT_EQ(counts.planned, 1u);
    EXPECT_EQ(counts.running, 1u);
    EXPECT_EQ(counts.finished, 1u) << "the cancelled lot counts in the total only";
}

// ---- The screen ----------------------------------------------------------------------------------------

struct Lots : test::AppFixture
{
    Lots() { open(); }
    std::string open() { return send("GET", "/module?id=transformation").body; }
    std::string post(const std::string& path, FormFields form = {}) { return send("POST", path, std::move(form)).body; }
    std::string get(const std::string& path) { return send("GET", path).body; }
    // Posts a complete form. An empty id creates a lot and an existing one edits that lot; the
    // default quantities give a yield of 25 %.
    std::string save(const std::string& reference, const std::string& input = "100", const std::string& output = "25",
                     const std::string& id = "")
    {
        return post("/transformation/enregistrer", {{"id", id},
                                                    {"date", "2025-03-10"},
                                                    {"reference", reference},
                                                    {"matiere", "Lait cru"},
                                                    {"produitFini", "Fromage wagashi"},
                                                    {"quantiteEntree", input},
                                                    {"quantiteSortie", output},
                                                    {"unite", "litres"},
                                                    {"statut", "En cours"},
                                                    {"atelier", "Mini-laiterie"},
                                                    {"responsable", "Chef d'atelier"},
                                                    {"observations", ""}});
    }
    Rows lots() { return app->state().registers.rows(StorageKey::transformation); }
    // The register is newest first, so 0 is the last lot saved. The index must lie within the
    // list.
    std::string idAt(std::size_t i) { return textOf((*lots())[i].as_object(), "id"); }
};

TEST(ProcessingScreen, SavesEditsAndListsLotsNewestFirst)
{
    Lots f;
    std::string empty = f.open();
    EXPECT_TRUE(has(empty, "Aucun lot de transformation enregistré pour le moment."));
    EXPECT_TRUE(has(empty, "Registre des transformations (0)"));
    EXPECT_TRUE(has(empty, R"(value="2025-03-14")")) << "the form starts on today";

    EXPECT_TRUE(has(f.save("TR-2026-001", "1 000", "250,5"), "Lot de transformation enregistré avec succès."));
    // Same reference as the first lot, this time with the default 100 and 25.
    std::string second = f.save("TR-2026-001");
    EXPECT_TRUE(has(second, "Lot de transformation enregistré avec succès.")) << "references need not be unique";
    EXPECT_TRUE(has(second, "Registre des transformations (2)"));
    EXPECT_EQ(test::cardValue(second, "En cours"), "2");
    EXPECT_EQ(test::cardValue(second, "Planifiés"), "0");
    // This text and the yield below come from the first lot, 250,5 out of 1 000.
    EXPECT_TRUE(has(second, "1 000 / 250,5 litres")) << "quantities shown as typed";
    EXPECT_TRUE(has(second, "25,05 %"));
    EXPECT_TRUE(has(second, "10/03/2025"));
    ASSERT_EQ(f.lots()->size(), 2u);
    const json::object& stored = (*f.lots())[1].as_object();
    EXPECT_EQ(textOf(stored, "quantiteEntree"), "1 000") << "quantities stay texts";
    EXPECT_FALSE(stored.contains("rendement")) << "the yield is worked out, never stored";
    EXPECT_FALSE(stored.contains("code"));

    std::string first = f.idAt(1);
    EXPECT_TRUE(has(f.get("/transformation/formulaire?id=" + first), "Modifier un lot"));
    // Passing the id turns the save into an edit. The empty output makes the yield 0 / 100, which
    // is the 0 % looked for at the end.
    std::string edited = f.save("TR-2026-001 bis", "100", "", first);
    EXPECT_TRUE(has(edited, "Lot modifié avec succès."));
    EXPECT_TRUE(has(edited, "Nouveau lot de transformation")) << "the form returns to its defaults";
    EXPECT_EQ(f.idAt(1), first) << "an edited lot keeps its place";
    EXPECT_EQ(textOf((*f.lots())[1].as_object(), "reference"), "TR-2026-001 bis");
    EXPECT_TRUE(has(edited, "0 %"));
}

TEST(ProcessingScreen, YieldFollowsTheFormAsTyped)
{
    Lots f;
    std::string answer = f.post("/transformation/calcul", {{"quantiteEntree", "1 000"}, {"quantiteSortie", "250,5"}});
    EXPECT_TRUE(has(answer, R"(id="f-rendement")"));
    EXPECT_TRUE(has(answer, "25,05 %"));
    EXPECT_TRUE(has(answer, R"(id="transformation-message")")) << "a change clears the message";
    // Without an input quantity there is no yield, so the answer shows the dash instead of an
    // error.
    EXPECT_TRUE(has(f.post("/transformation/calcul", {{"quantiteEntree", ""}, {"quantiteSortie", "3"}}), "—"));
    EXPECT_TRUE(f.lots()->empty()) << "nothing is saved while typing";
}

TEST(ProcessingScreen, RefusalsAndFailedWritesKeepTheFormAndTheList)
{
    Lots f;
    f.save("TR-1");
    std::string refused = f.save("TR-2", "-5");
    EXPECT_TRUE(has(refused, "La quantité entrante doit être un nombre positif ou nul."));
    EXPECT_FALSE(has(refused, R"(id="transformation-formulaire")")) << "the form is not redrawn: typing stays";
    EXPECT_TRUE(has(f.save("   "), REQUIRED));

    // The next draft is valid, so its refusal comes from the store and not from the checks.
    f.app->state().store.failNthWrite(1);
    std::string failed = f.save("TR-3");
    EXPECT_TRUE(has(failed, STORAGE));
    EXPECT_FALSE(has(failed, R"(id="transformation-formulaire")"));
    ASSERT_EQ(f.lots()->size(), 1u);

    std::string id = f.idAt(0);
    f.get("/transformation/supprimer/confirmer?id=" + id);
    // Armed again for the deletion, which must leave the lot in place when its write is refused.
    f.app->state().store.failNthWrite(1);
    EXPECT_TRUE(has(f.post("/transformation/supprimer", {{"id", id}}), STORAGE));
    EXPECT_EQ(f.lots()->size(), 1u);
}

TEST(ProcessingScreen, DeletingResetsTheFormOnlyWhenItShowsThatLot)
{
    Lots f;
    f.save("TR-A");
    f.save("TR-B");
    // TR-B was saved last, so it sits at 0 and TR-A at 1.
    std::string a = f.idAt(1), b = f.idAt(0);

    std::string ask = f.get("/transformation/supprimer/confirmer?id=" + a);
    EXPECT_TRUE(has(ask, "Confirmer la suppression ?"));
    EXPECT_TRUE(has(ask, "Confirmer"));

    std::string edit = f.get("/transformation/formulaire?id=" + b); // TR-B open in the form
    EXPECT_TRUE(has(edit, R"(id="transformation-resultats")")) << "the rows, and a pending deletion, are redrawn";
    // The confirmation for TR-A was asked before TR-B was opened in the form; posting the id of
    // TR-A still deletes it.
    std::string other = f.post("/transformation/supprimer", {{"id", a}});
    EXPECT_TRUE(has(other, "Lot supprimé."));
    EXPECT_FALSE(has(other, R"(id="transformation-formulaire")")) << "the lot being edited stays in the form";
    EXPECT_TRUE(has(other, "Registre des transformations (1)"));
    EXPECT_EQ(test::cardValue(other, "Total lots"), "1");

    std::string same = f.post("/transformation/supprimer", {{"id", b}});
    EXPECT_TRUE(has(same, "Lot supprimé."));
    EXPECT_TRUE(has(same, "Nouveau lot de transformation")) << "the form of the deleted lot is reset";
    EXPECT_TRUE(f.lots()->empty());
}

TEST(ProcessingScreen, EntriesThatAreNotLotsAreHiddenButStayStored)
{
    Lots f;
    // Written straight to the store, past the checks of the form: x has no finished product, which
    // a save would refuse.
    ASSERT_TRUE(f.app->state().store.set(
        StorageKey::transformation,
        R"([{"id":"x","reference":"VIEUX","matiere":"M","statut":"Planifiée"},)"
        R"({"id":"k","reference":"TR-9","matiere":"Peaux","produitFini":"Cuir","statut":"Terminée"}])"));
    std::string screen = f.open();
    EXPECT_FALSE(has(screen, "VIEUX"));
    EXPECT_TRUE(has(screen, "Registre des transformations (1)"));
    f.save("TR-10");
    // The new lot goes in front of the two stored entries, x included. A save that wrote back the
    // filtered list would leave 2 here.
    ASSERT_EQ(f.lots()->size(), 3u) << "what the screen does not list is not lost by a save";
    EXPECT_EQ(textOf((*f.lots())[0].as_object(), "reference"), "TR-10");
    EXPECT_EQ(textOf((*f.lots())[1].as_object(), "id"), "x");
    EXPECT_EQ(textOf((*f.lots())[2].as_object(), "id"), "k");
    EXPECT_TRUE(has(f.open(), "Registre des transformations (2)"));
    EXPECT_FALSE(has(f.open(), "VIEUX"));
}

TEST(ProcessingScreen, HostileTextIsShownEscaped)
{
    Lots f;
    f.save("<script>alert(1)</script>");
    f.save("<img src=x onerror=alert(2)>");
    // Taken after both saves, so the two markup texts are in the list.
    std::string screen = f.open();
    // Markup in a quantity is refused as no number, before anything is stored.
    EXPECT_TRUE(has(f.save("TR-3", "<b>1</b>"), INPUT));
    EXPECT_FALSE(has(screen, "<script>alert(1)"));
    EXPECT_FALSE(has(screen, "<img src=x"));
    EXPECT_TRUE(has(screen, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    // The newest lot is the img one. The form carries its reference in a field, another place than
    // the list, and the text has to be escaped there too.
    EXPECT_FALSE(has(f.get("/transformation/formulaire?id=" + f.idAt(0)), "<img src=x"));
}

} // namespace
} // namespace ornaki
