// Deliveries: the form's check, which stored deliveries are read and the cells, then the screen as a user
// goes through it: saving, editing, deleting in the row, and a store that refuses writes.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "organisation/logistics_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace ornaki {
namespace {

// Exercises deliveries at two levels: the rules directly on JSON records, then the screen through
// requests sent to an application built by the test fixture. Each screen test creates its own
// LogisticsScreen, posts forms, and checks both the returned HTML and the stored records, since a
// page can look right while the store is wrong. Within a test the steps build on each other: later
// counters, positions and ids depend on the earlier saves, so their order matters.
bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

TEST(LogisticsRules, RequiredFields)
{
    struct Case
    {
        const char* name;
        const char* date;
        const char* reference;
        const char* produit;
        const char* destination;
        // Whether the draft must be refused. The same message covers every missing field, and an
        // accepted draft gives empty text.
        bool refused;
    };
    // Blank text counts as missing, as the cases with only spaces in the destination or the
    // reference show. The first case leaves the origin unset and still passes.
    const Case cases[] = {
        {"complete, no origin", "2025-03-14", "BL-1", "25 moutons", "Tchadoua", false},
        {"no destination", "2025-03-14", "BL-1", "25 moutons", "  ", true},
        {"blank reference", "2025-03-14", " ", "25 moutons", "Tchadoua", true},
        {"no product", "2025-03-14", "BL-1", "", "Tchadoua", true},
        {"no date", "", "BL-1", "25 moutons", "Tchadoua", true},
    };
    for (const auto& c : cases) {
        // Starting from blankDelivery leaves the fields that a case does not set at their
        // defaults, so a refusal comes from the four required ones.
        json::object draft = logistics::blankDelivery(c.date);
        draft["reference"] = c.reference;
        draft["produit"] = c.produit;
        draft["destination"] = c.destination;
        EXPECT_EQ(logistics::deliveryRefusal(draft),
                  c.refused ? "Veuillez renseigner la date, la référence, le produit et la destination." : "")
            << c.name;
    }
}

TEST(LogisticsRules, ReadDeliveriesCountersAndCells)
{
    // Only a and b can be read. Row c has its status in lower case, d has a number as quantity,
    // and e has no quantity at all.
    auto rows = json::parse(R"([
        {"id":"a","date":"2025-03-01","reference":"BL-1","produit":"Lait","quantite":"400 l","origine":"Dakoro",
         "destination":"Niamey","transporteur":"","statut":"Planifiée","observations":""},
        {"id":"b","date":"2025-03-01","reference":"BL-2","produit":"Moutons","quantite":"","origine":"",
         "destination":"Tchadoua","transporteur":"","statut":"Livrée","observations":""},
        {"id":"c","date":"2025-03-01","reference":"BL-3","produit":"Lait","quantite":"","origine":"",
         "destination":"Niamey","transporteur":"","statut":"livrée","observations":""},
        {"id":"d","date":"2025-03-01","reference":"BL-4","produit":"Lait","quantite":3,"origine":"",
         "destination":"Niamey","transporteur":"","statut":"En cours","observations":""},
        {"id":"e","date":"2025-03-01","reference":"BL-5","produit":"Lait","origine":"",
         "destination":"Niamey","transporteur":"","statut":"En cours","observations":""}])")
                    .as_array();
    logistics::Counts counts = logistics::counts(rows);
    EXPECT_EQ(counts.total, 2u) << "unknown status, a number for a text and a missing field are not read";
    EXPECT_EQ(counts.planifiees, 1u);
    EXPECT_EQ(counts.livrees, 1u);
    // Rows d and e both say "En cours", so a zero here shows that rows which cannot be read are
    // left out of the status counters as well as the total.
    EXPECT_EQ(counts.enCours, 0u);
    // The separator and the quantity appear only when there is a quantity, while a missing origin
    // is shown as a dash in the route.
    EXPECT_EQ(logistics::productCell(rows[0].as_object()), "Lait · 400 l");
    EXPECT_EQ(logistics::productCell(rows[1].as_object()), "Moutons");
    EXPECT_EQ(logistics::routeCell(rows[0].as_object()), "Dakoro → Niamey");
    EXPECT_EQ(logistics::routeCell(rows[1].as_object()), "— → Tchadoua");
}

// Drives the screen as a browser would and also reads the stored register, so that a test can
// compare the two. The constructor opens the screen before the test's first request.
struct LogisticsScreen : test::AppFixture
{
    LogisticsScreen() { open(); }
    std::string open() { return send("GET", "/module?id=logistique").body; }
    std::string post(const std::string& path, FormFields form = {}) { return send("POST", path, std::move(form)).body; }
    std::string get(const std::string& path) { return send("GET", path).body; }
    Rows deliveries() { return app->state().registers.rows(StorageKey::logistique); }
    // Ids are read back from the store because the tests do not choose them. The index must be
    // below the number of stored deliveries.
    std::string idAt(std::size_t i) { return textOf((*deliveries())[i].as_object(), "id"); }
};

// Sets one posted field (the form holds each name once).
void set(FormFields& form, const std::string& name, std::string value)
{
    // The erase has to come first: emplace does not replace an existing entry.
    form.erase(name);
    form.emplace(name, std::move(value));
}

FormFields delivery(std::string reference, std::string statut = "Planifiée")
{
    // The spaces around the values are deliberate: the tests expect trimmed text in the store. The
    // origin is empty and the carrier only blanks, which covers both ways of leaving an optional
    // field out.
    return {{"date", "2025-03-10"},   {"reference", "  " + reference + " "},
            {"produit", " Moutons "}, {"quantite", " 25 têtes "},
            {"origine", ""},          {"destination", " Marché de Tchadoua "},
            {"transporteur", "  "},   {"statut", std::move(statut)},
            {"observations", " RAS "}};
}

TEST(LogisticsScreenTest, SavingEditingAndTheCounters)
{
    LogisticsScreen f;
    std::string empty = f.open();
    EXPECT_TRUE(has(empty, "Aucune livraison enregistrée pour le moment."));
    EXPECT_TRUE(has(empty, R"(value="2025-03-14")")) << "the date defaults to today";
    EXPECT_TRUE(has(empty, "Registre des livraisons (0)"));

    FormFields incomplete = delivery("BL-1");
    set(incomplete, "destination", " ");
    std::string refused = f.post("/logistique/enregistrer", incomplete);
    EXPECT_TRUE(has(refused, "Veuillez renseigner la date, la référence, le produit et la destination."));
    EXPECT_TRUE(has(refused, "message-error"));
    // The answer must not contain the form element, because a fresh form would replace the user's
    // input.
    EXPECT_FALSE(has(refused, R"(id="logistique-formulaire")")) << "the form keeps what was typed";

    f.post("/logistique/enregistrer", delivery("BL-1"));
    std::string saved = f.post("/logistique/enregistrer", delivery("BL-2", "Livrée"));
    EXPECT_TRUE(has(saved, "Livraison enregistrée avec succès."));
    EXPECT_TRUE(has(saved, R"(style="color:#177447")")) << "the screen's own green";
    EXPECT_TRUE(has(saved, "message-ok"));
    // Two, not three: the refused post before these saves stored nothing.
    EXPECT_EQ(test::cardValue(saved, "Total livraisons"), "2");
    EXPECT_EQ(test::cardValue(saved, "Planifiées"), "1");
    EXPECT_EQ(test::cardValue(saved, "Livrées"), "1");
    EXPECT_TRUE(has(saved, "Registre des livraisons (2)"));
    EXPECT_TRUE(has(saved, "— → Marché de Tchadoua"));
    EXPECT_TRUE(has(saved, "Moutons · 25 têtes"));
    EXPECT_TRUE(has(saved, "color:#17663b;background:#e4f5ea"));
    // The second save is found at index 1, so new deliveries go to the end of the list.
    json::object second = (*f.deliveries())[1].as_object();
    EXPECT_EQ(textOf(second, "reference"), "BL-2") << "appended and trimmed";
    EXPECT_EQ(textOf(second, "transporteur"), "");
    EXPECT_EQ(textOf(second, "observations"), "RAS");

    std::string id = f.idAt(0);
    std::string opened = f.get("/logistique/formulaire?id=" + id);
    EXPECT_TRUE(has(opened, "Modifier une livraison"));
    EXPECT_TRUE(has(opened, "Modification en cours : enregistrez ou annulez vos changements."));
    FormFields edit = delivery("BL-1", "En cours");
    // The id is what turns the post into an edit: without it the same fields would be saved as a
    // new delivery, as above.
    edit.emplace("id", id);
    std::string modified = f.post("/logistique/enregistrer", edit);
    EXPECT_TRUE(has(modified, "Livraison modifiée avec succès."));
    EXPECT_EQ(test::cardValue(modified, "En cours"), "1");
    // An edit that removed and appended the record would leave BL-2 at index 0.
    EXPECT_EQ(f.idAt(0), id) << "in place";
}

TEST(LogisticsScreenTest, SearchAndStatusFilter)
{
    LogisticsScreen f;
    f.post("/logistique/enregistrer", delivery("BL-1"));
    f.post("/logistique/enregistrer", delivery("BL-2", "Livrée"));
    FormFields milk = delivery("BL-3");
    set(milk, "produit", "Lait cru");
    set(milk, "destination", "Niamey");
    f.post("/logistique/enregistrer", milk);
    struct Case
    {
        const char* recherche;
        const char* statut;
        std::vector<const char*> shown;
    };
    // The search ignores case and also looks at the destination. Both criteria must hold: BL-3
    // goes to Niamey but is planned, so searching "niamey" among delivered ones finds nothing.
    const Case cases[] = {
        {"bl-2", "Tous les statuts", {"BL-2"}},
        {"TCHADOUA", "Tous les statuts", {"BL-1", "BL-2"}},
        {"", "Planifiée", {"BL-1", "BL-3"}},
        {"niamey", "Livrée", {}},
    };
    for (const auto& c : cases) {
        std::string answer = f.post("/logistique/filtre", {{"recherche", c.recherche}, {"statut", c.statut}});
        std::size_t rows = 0;
        for (const char* ref : {"BL-1", "BL-2", "BL-3"}) {
            // The lambda compares through string_view because the list holds const char*, whose ==
            // would compare addresses.
            bool expected = std::find_if(c.shown.begin(), c.shown.end(),
                                         [&](const char* s) { return std::string_view(s) == ref; }) != c.shown.end();
            rows += expected;
            // Looking for the reference inside its strong element ties the match to a displayed
            // row rather than to the same text elsewhere in the page, such as the search field.
            EXPECT_EQ(has(answer, std::string("<strong>") + ref + "</strong>"), expected) << c.recherche << ref;
        }
        if (rows == 0) {
            EXPECT_TRUE(has(answer, "Aucune livraison ne correspond aux critères."));
        }
    }
}

TEST(LogisticsScreenTest, AnUnknownStatusIsNotShownButStaysStored)
{
    LogisticsScreen f;
    // Writes the register directly, since the case needs a status outside the known ones to be
    // already stored.
    ASSERT_TRUE(f.app->state().store.set(
        StorageKey::logistique,
        R"([{"id":"x","date":"2025-01-02","reference":"BL-OLD","produit":"Lait","quantite":"","origine":"",)"
        R"("destination":"Niamey","transporteur":"","statut":"Perdue","observations":""}])"));
    EXPECT_FALSE(has(f.open(), "BL-OLD"));
    f.post("/logistique/enregistrer", delivery("BL-1"));
    // The hidden record must survive the save. Writing back only the deliveries that can be read
    // would leave one record and lose BL-OLD.
    ASSERT_EQ(f.deliveries()->size(), 2u) << "a save writes its own record only";
    EXPECT_TRUE(has(toJsonText(*f.deliveries()), "BL-OLD"));
}

TEST(LogisticsScreenTest, DeletingInTheRow)
{
    LogisticsScreen f;
    f.post("/logistique/enregistrer", delivery("BL-1"));
    f.post("/logistique/enregistrer", delivery("BL-2"));
    // Both ids are taken before any deletion, because positions shift once a record is gone.
    std::string first = f.idAt(0), second = f.idAt(1);
    EXPECT_TRUE(has(f.get("/logistique/supprimer/confirmer?id=" + second), "Confirmer la suppression ?"));

    // Opens the first delivery for editing. The deletions below depend on this: one removes
    // another delivery, the last one removes the delivery being edited.
    f.get("/logistique/formulaire?id=" + first);
    // Makes the next store write fail, and only that one: the same deletion succeeds when it is
    // sent again below.
    f.app->state().store.failNthWrite(1);
    std::string failed = f.post("/logistique/supprimer", {{"id", second}});
    // The page escapes the apostrophe, so the expected text contains its escaped form.
    EXPECT_TRUE(has(failed, "La suppression n&#39;a pas pu être enregistrée."));
    EXPECT_EQ(f.deliveries()->size(), 2u);

    std::string other = f.post("/logistique/supprimer", {{"id", second}});
    EXPECT_TRUE(has(other, "Livraison supprimée."));
    EXPECT_TRUE(has(other, R"(class="message message-error" style="color:#a14d1c")"))
        << "only a message reporting a success is green; the others in the screen's orange";
    EXPECT_FALSE(has(other, R"(id="logistique-formulaire")")) << "the edit of another delivery goes on";

    std::string same = f.post("/logistique/supprimer", {{"id", first}});
    EXPECT_TRUE(has(same, "Nouvelle livraison")) << "the form is reset";
    EXPECT_TRUE(f.deliveries()->empty());
}

TEST(LogisticsScreenTest, ARefusedSaveKeepsWhatWasTyped)
{
    LogisticsScreen f;
    // Set after the screen is opened, so that the write that fails is the one made by the save.
    f.app->state().store.failNthWrite(1);
    std::string failed = f.post("/logistique/enregistrer", delivery("BL-1"));
    EXPECT_TRUE(has(failed, "Échec de l&#39;enregistrement. Vérifiez l&#39;espace de stockage disponible."));
    EXPECT_TRUE(has(failed, "message-error"));
    EXPECT_FALSE(has(failed, R"(id="logistique-formulaire")"));
    // After a failed write the register must not show the delivery either, or the user would see a
    // record that was never stored.
    EXPECT_TRUE(f.deliveries()->empty());
}

} // namespace
} // namespace ornaki
