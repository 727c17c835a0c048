// Purchases: the refusals of each nature (nothing written, the form kept), a stock entry into a new or an
// existing article, animals with their identifiers, consecutive codes and destination, the expense each
// purchase makes, refused writes and processes killed after each write, the panel and hostile texts.
#include "test_support.hpp"

#include "commerce/purchases.hpp"
#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "core/html.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

bool has(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// The name is built from the code, as in "Ferme ELV-0001" for f1, so the two can't drift apart in
// the seeds.
json::object farm(const char* id, const char* code)
{
    return json::object{{"id", id}, {"code", code}, {"nom", std::string("Ferme ") + code}};
}

// The status defaults to active, so a test has to ask for a herd that purchases must refuse. The
// id doubles as the name.
json::object herd(const char* id, const char* espece, const char* elevageId, const char* statut = "Actif")
{
    return json::object{{"id", id},         {"code", std::string("TRP-") + id}, {"nom", id},
                        {"espece", espece}, {"elevageId", elevageId},           {"statut", statut}};
}

json::object stockArticle(const char* id, const char* code, const char* categorie, double quantite)
{
    return json::object{{"id", id},
                        {"code", code},
                        {"produit", std::string("Article ") + code},
                        {"categorie", categorie},
                        {"quantite", quantite},
                        {"unite", "kg"},
                        {"seuilAlerte", 0}};
}

// The status is "Vendu": an animal that has left the farm still holds its code and identifier, so
// later purchases must number past the one and avoid the other.
json::object existingAnimal(const char* id, const char* code, const char* identifiant)
{
    return json::object{{"id", id},         {"code", code},      {"identifiant", identifiant},
                        {"espece", "Ovin"}, {"sexe", "Femelle"}, {"statut", "Vendu"}};
}

// Fields shared by the natures, with values that need cleaning on the way in: the supplier has
// outer spaces to trim and 150000.4 must be stored as 150000. The date is the day the fixture's
// application takes as today, the latest one accepted. What a nature requires beyond this, such as
// a label or a quantity, is left for the caller to add, so basics("Matériel") alone is refused.
FormFields basics(const char* nature)
{
    return {{"nature", nature},
            {"fournisseur", " Marché de Tchadoua "},
            {"date", "2025-03-14"},
            {"montant", "150000.4"},
            {"modePaiement", "Mobile Money"}};
}

// Returns a changed copy, since the form is taken by value and the caller's stays as it was. Names
// not yet in the form are added, so the same call can override a default or complete a form.
FormFields with(FormFields form, std::initializer_list<std::pair<const std::string, std::string>> more)
{
    for (const auto& [name, value] : more) {
        // Erasing first makes this a replacement: emplace alone would not overwrite a value
        // already stored under the name.
        form.erase(name);
        form.emplace(name, value);
    }
    return form;
}

// The default prefix collides with the animal seeded in SetUp, because head 1 would be named
// ACH-2025-1. Tests that expect another outcome must pass a free prefix such as NEUF.
FormFields animalsForm(const char* count, const char* prefix = "ACH-2025")
{
    return with(basics("Animaux"), {{"nombreTetes", count},
                                    {"espece", "Ovin"},
                                    {"race", " Peul "},
                                    {"sexe", "Femelle"},
                                    {"prefixe", prefix},
                                    {"elevageId", "f1"}});
}

// Reads and seeds go through the store of the running application, the same one the posted
// requests write to, so a test sees what a purchase stored without restarting anything.
struct Purchases : ::testing::Test, test::AppFixture
{
    Store& store() { return app->state().store; }
    // A failed assertion here returns from seed, not from the test that called it, so the test
    // continues with the failure recorded.
    void seed(std::string_view key, json::array rows) { ASSERT_TRUE(saveCollection(store(), key, std::move(rows))); }
    Rows rows(std::string_view key) { return loadCollection(store(), key); }
    // at(0) throws on an empty list, so a purchase that stored nothing fails the test here. New
    // rows go to the front: with two articles already seeded, the one a purchase creates is the
    // one read.
    const json::object& first(std::string_view key) { return rows(key)->at(0).as_object(); }
    // A key not yet written reads as empty text, which lets snapshots include collections that
    // don't exist yet.
    std::string raw(std::string_view key) { return store().get(key).value_or(""); }
    // Joins the stored text of the five collections a purchase can write, so one string comparison
    // proves that none of them changed. The separator keeps text from passing unnoticed from the
    // end of one collection to the start of the next.
    std::string everything()
    {
        std::string all;
        for (auto key : {StorageKey::stocks, StorageKey::mouvements, StorageKey::animaux, StorageKey::finances,
                         StorageKey::achats})
            all += raw(key) + "|";
        return all;
    }
    // Posts the purchase and returns the page alone. Success and refusal are told apart by the
    // text shown, so tests look for "enregistré" or for a refusal message.
    std::string buy(const FormFields& form) { return send("POST", "/ventes-achats/achat", form).body; }
    void SetUp() override
    {
        // The seeds are chosen so that one rule fails at a time. h-caprin is on farm f1 but of
        // another species, h-ferme matches farm and species but is archived, and h-f2 is a valid
        // sheep herd on the farm that animalsForm does not name.
        seed(StorageKey::elevages, {farm("f1", "ELV-0001"), farm("f2", "ELV-0002")});
        seed(StorageKey::troupeaux,
             {herd("h-caprin", "Caprin", "f1"), herd("h-f2", "Ovin", "f2"), herd("h-ferme", "Ovin", "f1", "Archivé")});
        // The highest code is 9 with two articles stored, so the next code must be STK-0010.
        // Counting rows would give STK-0003.
        seed(StorageKey::stocks,
             {stockArticle("s-feed", "STK-0004", "Aliment", 10), stockArticle("s-vet", "STK-0009", "Vétérinaire", 3)});
        seed(StorageKey::animaux, {existingAnimal("old", "ANI-0007", "ACH-2025-1")});
    }
};

TEST_F(Purchases, EachRefusalWritesNothingAndKeepsTheForm)
{
    struct Case
    {
        const char* name;
        FormFields form;
        std::string_view message;
    };
    // Each form is valid but for the point its name gives, so the message proves which rule
    // refused it. Animal forms use the free prefix NEUF, otherwise the taken ACH-2025-1 could be
    // the reason. "0,4" and "1,5" also check the decimal comma: the first rounds to an amount of
    // 0, the second is not a whole number of heads.
    const Case cases[] = {
        {"dated tomorrow", with(basics("Matériel"), {{"date", "2025-03-15"}, {"libelle", "Seau"}}), PURCHASE_INVALID},
        {"supplier blank once trimmed", with(basics("Matériel"), {{"fournisseur", "  "}, {"libelle", "Seau"}}),
         PURCHASE_INVALID},
        {"amount 0", with(basics("Matériel"), {{"montant", "0"}, {"libelle", "Seau"}}), PURCHASE_INVALID},
        {"amount rounding to 0", with(basics("Matériel"), {{"montant", "0,4"}, {"libelle", "Seau"}}), PURCHASE_INVALID},
        {"feed without quantity", with(basics("Aliments"), {{"stockId", "s-feed"}, {"quantite", "0"}}),
         PURCHASE_QUANTITY},
        {"veterinary, no article, no name",
         with(basics("Produits vétérinaires"), {{"stockId", ""}, {"quantite", "2"}, {"nouveauProduit", " "}}),
         PURCHASE_NO_ARTICLE},
        {"feed into a veterinary article is no article",
         with(basics("Aliments"), {{"stockId", "s-vet"}, {"quantite", "2"}}), PURCHASE_NO_ARTICLE},
        {"201 heads", animalsForm("201", "NEUF"), PURCHASE_HEADS},
        {"a head and a half", animalsForm("1,5", "NEUF"), PURCHASE_HEADS},
        {"no farm", with(animalsForm("2", "NEUF"), {{"elevageId", ""}}), PURCHASE_NO_FARM},
        {"herd of another species", with(animalsForm("2", "NEUF"), {{"troupeauId", "h-caprin"}}), PURCHASE_HERD},
        {"herd no longer active", with(animalsForm("2", "NEUF"), {{"troupeauId", "h-ferme"}}), PURCHASE_HERD},
        {"born after the purchase", with(animalsForm("2", "NEUF"), {{"dateNaissance", "2025-03-15"}}), PURCHASE_BIRTH},
        {"empty prefix", animalsForm("2", "  "), PURCHASE_PREFIX_TAKEN},
        {"identifier taken, other case", animalsForm("3", "ach-2025"), PURCHASE_PREFIX_TAKEN},
        {"equipment without label", basics("Matériel"), PURCHASE_NO_LABEL},
    };
    // Taken once for the whole table: a write leaked by one case shows at that case, and at those
    // after it.
    std::string before = everything();
    for (const auto& c : cases) {
        std::string body = buy(c.form);
        // The page shows messages escaped, so the expected text must be escaped too before it is
        // searched for.
        EXPECT_TRUE(has(body, escapeHtml(c.message))) << c.name << ": " << body;
        EXPECT_FALSE(has(body, "enregistré")) << c.name;
        EXPECT_EQ(everything(), before) << c.name;
    }
}

// With no article chosen, the typed name creates one. Its quantity of 0 is then raised by an
// ordinary stock entry, so the movement explains the whole stock: 0 before, 12.5 after.
TEST_F(Purchases, FeedIntoANewArticleIsCreatedAtZeroThenEntered)
{
    std::string body = buy(with(
        basics("Aliments"),
        {{"stockId", ""}, {"quantite", "12,5"}, {"nouveauProduit", " Tourteau de coton "}, {"nouvelleUnite", "sacs"}}));
    EXPECT_TRUE(has(body, "Achat ACH-0001 enregistré · dépense FIN-0001 · entrée en stock")) << body;
    const json::object& article = first(StorageKey::stocks);
    EXPECT_EQ(textOf(article, "code"), "STK-0010");
    EXPECT_EQ(textOf(article, "produit"), "Tourteau de coton");
    EXPECT_EQ(textOf(article, "categorie"), "Aliment");
    EXPECT_EQ(textOf(article, "emplacement"), "Hangar à fourrage");
    EXPECT_EQ(textOf(article, "observations"), "Créé par l'achat ACH-0001");
    EXPECT_EQ(jsNumberField(article, "quantite"), 12.5);
    // One movement and no more: creating the article at zero must not log an entry of its own.
    ASSERT_EQ(rows(StorageKey::mouvements)->size(), 1u);
    const json::object& move = first(StorageKey::mouvements);
    EXPECT_EQ(textOf(move, "type"), "Entrée");
    EXPECT_EQ(jsNumberField(move, "avant"), 0);
    EXPECT_EQ(jsNumberField(move, "apres"), 12.5);
    EXPECT_EQ(textOf(move, "motif"), "Achat ACH-0001 · Marché de Tchadoua");
    const json::object& purchase = first(StorageKey::achats);
    // With no label typed, the purchase builds one from the article, the quantity and the unit.
    // "12,5" was typed, but the stored label has a decimal point.
    EXPECT_EQ(textOf(purchase, "libelle"), "Tourteau de coton (12.5 sacs)");
    // The purchase keeps the ids of the rows it made, not their codes, and these links must match
    // the rows really stored.
    EXPECT_EQ(textOf(purchase, "stockId"), textOf(article, "id"));
    EXPECT_EQ(textOf(purchase, "movementId"), textOf(move, "id"));
    EXPECT_EQ(jsNumberField(purchase, "montant"), 150000);
    const json::object& expense = first(StorageKey::finances);
    EXPECT_EQ(textOf(purchase, "financeId"), textOf(expense, "id"));
    EXPECT_EQ(textOf(expense, "type"), "Dépense");
    EXPECT_EQ(textOf(expense, "categorie"), "Alimentation");
    EXPECT_EQ(textOf(expense, "libelle"), "Achat ACH-0001 · Tourteau de coton (12.5 sacs) · Marché de Tchadoua");
    EXPECT_EQ(textOf(expense, "origine"), "Achat ACH-0001");
    EXPECT_EQ(textOf(expense, "modePaiement"), "Mobile Money");
}

// The chosen article goes from 3 to 3 + 4 = 7 and no third article appears. A typed label is kept
// as it is, in place of the one built from the article.
TEST_F(Purchases, VeterinaryProductsEnterTheChosenArticle)
{
    std::string body = buy(
        with(basics("Produits vétérinaires"), {{"stockId", "s-vet"}, {"quantite", "4"}, {"libelle", "Vaccin PPR"}}));
    ASSERT_TRUE(has(body, "entrée en stock")) << body;
    const json::object* article = app->state().registers.recordById(StorageKey::stocks, "s-vet");
    ASSERT_NE(article, nullptr);
    EXPECT_EQ(jsNumberField(*article, "quantite"), 7);
    EXPECT_EQ(rows(StorageKey::stocks)->size(), 2u);
    EXPECT_EQ(jsNumberField(first(StorageKey::mouvements), "avant"), 3);
    EXPECT_EQ(textOf(first(StorageKey::achats), "libelle"), "Vaccin PPR");
    EXPECT_EQ(textOf(first(StorageKey::finances), "categorie"), "Santé vétérinaire");
}

TEST_F(Purchases, AnimalsTakeConsecutiveCodesTheirIdentifiersAndTheHerdsFarm)
{
    // The form names farm f1 while the herd belongs to f2, so the two disagree on purpose.
    std::string body = buy(with(animalsForm("3", " LOT-A "), {{"troupeauId", "h-f2"}}));
    ASSERT_TRUE(has(body, "Achat ACH-0001 enregistré · dépense FIN-0001 · 3 fiche(s) animal créée(s)")) << body;
    Rows animals = rows(StorageKey::animaux);
    // The animal seeded in SetUp plus the three bought.
    ASSERT_EQ(animals->size(), 4u);
    const json::object& purchase = first(StorageKey::achats);
    const json::array& ids = purchase.at("animalIds").as_array();
    ASSERT_EQ(ids.size(), 3u);
    const char* codes[] = {"ANI-0008", "ANI-0009", "ANI-0010"};
    for (int k = 0; k < 3; ++k) {
        // Animals are looked up by the ids the purchase recorded, in their recorded order, so this
        // also proves that head k + 1 has both the matching identifier and the matching code.
        // Codes go on from the seeded ANI-0007.
        const json::object* animal = app->state().registers.recordById(StorageKey::animaux, ids[k].as_string());
        ASSERT_NE(animal, nullptr);
        EXPECT_EQ(textOf(*animal, "identifiant"), "LOT-A-" + std::to_string(k + 1));
        EXPECT_EQ(textOf(*animal, "code"), codes[k]);
        EXPECT_EQ(textOf(*animal, "elevageId"), "f2") << "the herd's farm wins over the form's";
        EXPECT_EQ(textOf(*animal, "troupeauId"), "h-f2");
        EXPECT_EQ(textOf(*animal, "origine"), "Acheté");
        EXPECT_EQ(textOf(*animal, "statut"), "Présent");
        EXPECT_EQ(textOf(*animal, "race"), "Peul");
        EXPECT_EQ(textOf(*animal, "dateEntree"), "2025-03-14");
        EXPECT_EQ(textOf(*animal, "observations"), "Acheté à Marché de Tchadoua (ACH-0001)");
    }
    EXPECT_EQ(textOf(purchase, "libelle"), "3 ovin(s) Peul");
    EXPECT_EQ(textOf(purchase, "unite"), "tête(s)");
    EXPECT_EQ(textOf(first(StorageKey::finances), "categorie"), "Achat d'animaux");
    // The same prefix again is refused: LOT-A-1 now exists.
    EXPECT_TRUE(has(buy(animalsForm("1", "lot-a")), escapeHtml(PURCHASE_PREFIX_TAKEN)));
    // 200 heads is the most accepted.
    EXPECT_TRUE(has(buy(animalsForm("200", "GRAND")), "200 fiche(s) animal créée(s)"));
    // 4 animals before, plus 200. The refused head with the taken prefix added nothing.
    EXPECT_EQ(rows(StorageKey::animaux)->size(), 204u);
}

TEST_F(Purchases, TheExpenseCodeCountsEveryDigitOfTheStoredCodes)
{
    // FIN-12A3 reads 123 with all its digits, 3 by its trailing ones; FIN-0050 reads 50 both ways.
    seed(StorageKey::finances, {json::object{{"id", "o1"}, {"code", "FIN-12A3"}, {"type", "Recette"}, {"montant", 5}},
                                json::object{{"id", "o2"}, {"code", "FIN-0050"}, {"type", "Recette"}, {"montant", 5}}});
    // The highest number is 123, so the expense becomes FIN-0124. Reading trailing digits alone
    // would leave 50 as the highest and give FIN-0051.
    std::string body = buy(with(basics("Matériel"), {{"libelle", "Abreuvoir"}}));
    EXPECT_TRUE(has(body, "Achat ACH-0001 enregistré · dépense FIN-0124")) << body;
    EXPECT_EQ(textOf(first(StorageKey::finances), "code"), "FIN-0124");
}

TEST_F(Purchases, ABoughtAnimalsDeletionNamesItsPurchase)
{
    buy(animalsForm("1", "LOT-B"));
    // Copied into a string of its own, because the id is used in two later requests, after the
    // stored rows have been read and seeded again.
    std::string id(first(StorageKey::achats).at("animalIds").as_array().at(0).as_string());
    send("GET", "/module?id=animaux");
    std::string body = send("GET", "/animaux/supprimer/confirmer?id=" + id).body;
    EXPECT_TRUE(has(body, "Suppression refusée : animal entré par l’achat ACH-0001. Déclarez plutôt une sortie."))
        << body;
    // The purchase alone is enough to refuse the deletion. The list of linked records must not
    // appear when there are none.
    EXPECT_FALSE(has(body, "santé, pesées"));
    // With a weighing too, the usual list is kept and the purchase is named after it.
    seed(StorageKey::pesees, {json::object{{"id", "w1"}, {"animalId", id}, {"date", "2025-03-14"}, {"poids", 30}}});
    body = send("GET", "/animaux/supprimer/confirmer?id=" + id).body;
    EXPECT_TRUE(has(body, "Suppression refusée : 1 enregistrement(s) liés (santé, pesées, reproduction, descendance, "
                          "ventes) et l’achat ACH-0001. Déclarez plutôt une sortie."))
        << body;
}

// A purchase that brings in neither stock nor animals writes its expense and itself, nothing else.
// Its quantity is stored as 0 and its unit as empty text.
TEST_F(Purchases, EquipmentMakesOnlyItsExpenseAndThePurchase)
{
    std::string before = raw(StorageKey::stocks) + raw(StorageKey::animaux);
    std::string body = buy(with(basics("Matériel"), {{"libelle", "Abreuvoir galvanisé"}}));
    ASSERT_TRUE(has(body, "Achat ACH-0001 enregistré · dépense FIN-0001")) << body;
    EXPECT_FALSE(has(body, "entrée en stock"));
    EXPECT_EQ(raw(StorageKey::stocks) + raw(StorageKey::animaux), before);
    EXPECT_TRUE(rows(StorageKey::mouvements)->empty());
    EXPECT_EQ(textOf(first(StorageKey::finances), "categorie"), "Matériel");
    const json::object& purchase = first(StorageKey::achats);
    EXPECT_EQ(jsNumberField(purchase, "quantite"), 0);
    EXPECT_EQ(textOf(purchase, "unite"), "");
    // The next purchase takes the next code.
    EXPECT_TRUE(has(buy(with(basics("Autre"), {{"libelle", "Transport"}})), "Achat ACH-0002 enregistré"));
}

// Makes the first, second, then third write of the same purchase fail. Writes made before the
// failing one must be undone too, which the comparison with the first snapshot checks. Leftover
// animals would also change the next turn's answer, since NEUF-1 would then be taken.
TEST_F(Purchases, ARefusedWriteChangesNothingAndKeepsTheDialog)
{
    std::string before = everything();
    for (int n = 1; n <= 3; ++n) {
        store().failNthWrite(n);
        std::string body = buy(animalsForm("2", "NEUF"));
        // Zero disarms the failure, so that it can't carry over into anything that follows.
        store().failNthWrite(0);
        EXPECT_TRUE(has(body, PURCHASE_FAILED)) << n << body;
        EXPECT_EQ(everything(), before) << n;
    }
}

TEST_F(Purchases, ThePanelListsWhatEachPurchaseMadeAndShowsTextsLiterally)
{
    // Mixes a tag with an apostrophe, so the text would break the page if it were inserted
    // unescaped, in an element as well as in an attribute.
    const std::string hostile = "<img src=x onerror=alert(1)> l'éleveur";
    ASSERT_TRUE(has(buy(with(basics("Aliments"), {{"stockId", "s-feed"}, {"quantite", "2"}, {"fournisseur", hostile}})),
                    "enregistré"));
    ASSERT_TRUE(has(buy(animalsForm("2", "NEUF")), "enregistré"));
    std::string screen = send("GET", "/module?id=ventes-achats").body;
    EXPECT_TRUE(has(screen, "Achats (2)"));
    // A stock purchase is listed with the code of its article, an animal purchase with the number
    // of heads, both after the code of their expense.
    EXPECT_TRUE(has(screen, "FIN-0001 · STK-0004"));
    EXPECT_TRUE(has(screen, "FIN-0002 · 2 animal(aux)"));
    EXPECT_TRUE(has(screen, "14/03/2025"));
    // Both checks are needed: the raw tag would also be absent if the supplier were not shown at
    // all, and the escaped form proves that it is.
    EXPECT_FALSE(has(screen, "<img src=x"));
    EXPECT_TRUE(has(screen, "&lt;img src=x onerror=alert(1)&gt;"));
    // A refused save redraws nothing: the dialog keeps the hostile text typed, escaped.
    std::string redraw = send("POST", "/ventes-achats/achat/formulaire",
                              with(basics("Matériel"), {{"fournisseur", hostile}, {"natureAffichee", "Matériel"}}))
                             .body;
    EXPECT_FALSE(has(redraw, "<img src=x"));
    EXPECT_TRUE(has(redraw, "&lt;img src=x"));
}

// The dialog is redrawn from the posted fields. natureAffichee and especeAffichee carry what was
// on screen before, and a difference from nature or espece means that choices tied to the old
// value no longer fit.
TEST_F(Purchases, TheDialogFollowsTheNatureAndTheSpecies)
{
    std::string opened = send("GET", "/ventes-achats/achat").body;
    EXPECT_TRUE(has(opened, "Nouvel achat"));
    EXPECT_TRUE(has(opened, "value=\"2025-03-14\""));
    EXPECT_TRUE(has(opened, "name=\"stockId\" value=\"s-feed\"")) << "the article is a lookup box";
    EXPECT_TRUE(has(opened, "et une entrée dans Stocks."));
    // The nature changes from feed to veterinary products while s-feed is still selected. That
    // article has the wrong category, so the dialog moves to s-vet.
    std::string vet =
        send("POST", "/ventes-achats/achat/formulaire",
             with(basics("Produits vétérinaires"), {{"natureAffichee", "Aliments"}, {"stockId", "s-feed"}}))
            .body;
    EXPECT_TRUE(has(vet, "name=\"stockId\" value=\"s-vet\""));
    // The species goes from Ovin to Caprin with the sheep herd h-f2 still chosen. Farm, count and
    // prefix stay, and the preview of identifiers comes from those last two: 4 heads with LOT
    // gives LOT-1 to LOT-4.
    std::string animals = send("POST", "/ventes-achats/achat/formulaire",
                               with(animalsForm("4", "LOT"), {{"natureAffichee", "Animaux"},
                                                              {"espece", "Caprin"},
                                                              {"especeAffichee", "Ovin"},
                                                              {"troupeauId", "h-f2"}}))
                              .body;
    EXPECT_TRUE(has(animals, "data-lookup-url=\"/troupeaux/choix?espece=Caprin\""));
    EXPECT_TRUE(has(animals, "name=\"troupeauId\" value=\"\"")) << "a herd of the other species is dropped";
    std::string herds = send("GET", "/troupeaux/choix?espece=Caprin&q=").body;
    EXPECT_TRUE(has(herds, "data-value=\"h-caprin\""));
    EXPECT_FALSE(has(herds, "h-f2"));
    EXPECT_TRUE(has(animals, "Identifiants créés : LOT-1 à LOT-4, modifiables ensuite dans Animaux"));
    EXPECT_TRUE(has(animals, "fiches des animaux (origine « Acheté »)."));
}

// ---- Killed processes -------------------------------------------------------------------------------------

TEST(PurchasesCrash, APurchaseKilledAfterAnyWriteIsAllOrNothing)
{
    struct Case
    {
        const char* name;
        FormFields form;
    };
    const Case cases[] = {
        {"animals", animalsForm("3", "NEUF")},
        {"feed into a new article",
         with(basics("Aliments"), {{"stockId", ""}, {"quantite", "5"}, {"nouveauProduit", "Son de blé"}})},
    };
    for (const auto& c : cases) {
        int killed = 0;
        // Goes past the number of writes a purchase makes, so the later runs are not killed and
        // show that the request completes.
        for (int killedAt = 1; killedAt <= 8; ++killedAt) {
            // A fresh folder for each run, otherwise rows from a completed purchase would be
            // counted in the next one.
            test::TempDir dir;
            {
                Store store(dir.path() / "stockage-local.sqlite3");
                saveCollection(store, StorageKey::elevages, json::array{farm("f1", "ELV-0001")});
            }
            test::ChildEnd end = test::requestKilledAtWrite(
                dir.path(), killedAt, test::post("/ventes-achats/achat", c.form), "Achat ACH-0001 enregistré");
            // Opened directly, without starting the application, so the stored file must already
            // be all or nothing by itself.
            Store store(dir.path() / "stockage-local.sqlite3");
            std::size_t purchases = loadCollection(store, StorageKey::achats)->size();
            std::size_t expenses = loadCollection(store, StorageKey::finances)->size();
            std::size_t made = loadCollection(store, StorageKey::animaux)->size() +
                               loadCollection(store, StorageKey::stocks)->size() +
                               loadCollection(store, StorageKey::mouvements)->size();
            bool none = purchases == 0 && expenses == 0 && made == 0;
            // The animals case makes 3 rows, one per head. The feed case makes 2, the new article
            // and its stock movement.
            bool all = purchases == 1 && expenses == 1 && (made == 3 || made == 2);
            EXPECT_TRUE(none || all) << c.name << " killed after write " << killedAt;
            if (end != test::ChildEnd::Killed) {
                EXPECT_TRUE(all) << c.name << ": completes when not killed";
            }
            killed += end == test::ChildEnd::Killed ? 1 : 0;
        }
        // Guards the test itself: if the kill stopped working, every run would complete and the
        // checks above would pass without testing anything.
        EXPECT_GE(killed, 2) << c.name;
    }
}

} // namespace
} // namespace ornaki
