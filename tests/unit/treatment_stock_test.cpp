// Treatments drawing the veterinary stock: the movement written with the intervention and its expense (each
// write refused in turn, the process killed after each write), corrected by an edit, given back by a deletion
// or a change of article, drawn when a planned treatment is done; the refusals that write nothing; the line
// the form shows; the way back from the stock history; a purchase feeding the same article.
#include "alerts/alerts_rules.hpp"
#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "health/treatment_stock.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ornaki {
namespace {

// Sends treatments through the whole application and checks that four registers stay in step:
// interventions, expenses, stock articles and stock movements. seed() fills the registers a
// treatment reads, treatmentForm() gives a valid form whose fields a test can override, and
// TreatmentApp joins both to an application and reads the results back. Most figures follow from
// one default: 2 ml for each of 3 present animals, so 0.006 litres out of 1. The last tests repeat
// the operation with a write refused or the process killed, and look for a state between all and
// nothing.
bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// The code is built from the id, so "ive" shows as STK-ive in the form. The alert threshold is 0;
// the test on alerts sets its own.
json::object article(const char* id, const char* produit, const char* categorie, const char* unite, double quantite)
{
    return json::object{{"id", id},
                        {"code", std::string("STK-") + id},
                        {"produit", produit},
                        {"categorie", categorie},
                        {"quantite", quantite},
                        {"unite", unite},
                        {"emplacement", "Pharmacie vétérinaire"},
                        {"seuilAlerte", 0},
                        {"observations", ""},
                        {"createdAt", "2025-01-01T08:00:00.000Z"}};
}

// The registers a treatment reads: a herd of three present animals (and one sold), two veterinary articles
// and a feed.
void seed(Store& store)
{
    // The ids tie the rows together: the herd points to farm e1, and the animals to herd h1 and
    // farm e1.
    saveCollection(store, StorageKey::elevages, json::array{json::object{{"id", "e1"}, {"code", "ELG-0001"}}});
    saveCollection(store, StorageKey::troupeaux,
                   json::array{json::object{{"id", "h1"},
                                            {"code", "TRP-0001"},
                                            {"nom", "Troupeau du fleuve"},
                                            {"espece", "Bovin"},
                                            {"elevageId", "e1"},
                                            {"statut", "Actif"}}});
    // Four animals belong to the herd but a4 is sold, so a herd treatment counts 3. Changing a
    // status here changes nearly every quantity expected below.
    json::array animals;
    for (const char* id : {"a1", "a2", "a3", "a4"})
        animals.push_back(json::object{{"id", id},
                                       {"code", std::string("ANI-") + id},
                                       {"identifiant", std::string("NE-") + id},
                                       {"espece", "Bovin"},
                                       {"sexe", "Femelle"},
                                       {"troupeauId", "h1"},
                                       {"elevageId", "e1"},
                                       {"statut", std::string(id) == "a4" ? "Vendu" : "Présent"}});
    saveCollection(store, StorageKey::animaux, std::move(animals));
    // The first article is counted in litres while the default dose is in ml, so an ordinary save
    // already goes through a conversion. The hay is there to be refused, as its category is not
    // veterinary.
    saveCollection(store, StorageKey::stocks,
                   json::array{article("ive", "Ivermectine 1 %", "Vétérinaire", "litres", 1),
                               article("ppr", "Vaccin PPR", "Vétérinaire", "doses", 10),
                               article("foin", "Foin", "Aliment", "bottes", 50)});
}

// Builds the form for a treatment already done on the herd, with its expense box ticked. The
// quantity drawn comes from doseParAnimal and uniteDose; the "dose" field is a free text and stays
// "2 ml / animal" even in tests that change the amount.
FormFields treatmentForm(std::initializer_list<std::pair<const std::string, std::string>> more = {})
{
    std::map<std::string, std::string> fields{{"id", ""},
                                              {"type", "Traitement"},
                                              {"statut", "Réalisé"},
                                              {"date", "2025-03-14"},
                                              {"cible", "Troupeau"},
                                              {"animalId", ""},
                                              {"troupeauId", "h1"},
                                              {"motif", "Gale"},
                                              {"produit", "Ivermectine"},
                                              {"dose", "2 ml / animal"},
                                              {"voie", "Injectable sous-cutanée"},
                                              {"veterinaire", ""},
                                              {"cout", "6000"},
                                              {"delaiAttenteJours", "0"},
                                              {"prochainRappel", ""},
                                              {"stockId", "ive"},
                                              {"doseParAnimal", "2"},
                                              {"uniteDose", "ml"},
                                              {"depense", "on"},
                                              {"observations", ""}};
    // Merging in a map first lets an override replace the default of the same name, so the form
    // ends up with one value per field.
    for (const auto& [key, value] : more)
        fields[key] = value;
    // A browser sends nothing for an unticked box, so an empty "depense" is left out instead of
    // being sent as an empty value.
    FormFields form;
    for (const auto& [key, value] : fields)
        if (!(key == "depense" && value.empty()))
            form.emplace(key, value);
    return form;
}

// A test declares its own instance, and every request it sends works on the same registers, so the
// quantities in a test add up from one save to the next.
struct TreatmentApp : test::AppFixture
{
    TreatmentApp()
    {
        // The application is already open on the folder, and the registers are filled before the
        // first request so that the screens have something to read.
        seed(store());
        app->handle(get("/demarrage"));
        app->handle(get("/module?id=sante"));
    }
    Store& store() { return app->state().store; }
    // Returns a copy, so a list read before a request can be compared with the one read after it.
    json::array stored(std::string_view key) { return *loadCollection(store(), key); }
    // The article must be in the register: the result of the lookup is used without a check.
    double left(const char* id)
    {
        return jsNumberField(*app->state().registers.recordById(StorageKey::stocks, id), "quantite");
    }
    // The form's id is empty unless overridden, so calling this twice creates two interventions.
    Response save(std::initializer_list<std::pair<const std::string, std::string>> more = {})
    {
        return send("POST", "/sante/enregistrer", treatmentForm(more));
    }
    // New interventions are stored at the front, so this is the id of the latest one saved. A test
    // that needs an older intervention must keep its id before saving again.
    std::string firstId() { return textOf(stored(StorageKey::sante)[0].as_object(), "id"); }
    // Every movement matches its article's chain, and each article stands at its last movement's balance.
    void expectBalanced(const char* where)
    {
        json::array movements = stored(StorageKey::mouvements);
        for (const auto& row : stored(StorageKey::stocks)) {
            const json::object& item = row.as_object();
            // The first movement found for an article is its latest, and its balance must equal
            // the quantity in stock. Stopping there keeps older balances out of the comparison; an
            // article without movements is passed over.
            for (const auto& m : movements) // newest first
                if (textField(m.as_object(), "stockId") == textField(item, "id")) {
                    EXPECT_NEAR(jsNumberField(m.as_object(), "apres"), jsNumberField(item, "quantite"), 1e-9)
                        << where << " " << textOf(item, "produit");
                    break;
                }
        }
    }
};

// The factor multiplies a quantity in the dose's unit to give one in the article's unit: 6 ml ×
// 0.001 = 0.006 litres. Volume and mass do not convert into each other, and a count such as doses
// converts only to itself.
TEST(TreatmentStock, DoseUnitsConvertWithinOneMeasure)
{
    struct Case
    {
        const char* dose;
        const char* article;
        double factor; // 0: refused
    };
    const Case cases[] = {{"ml", "litres", 0.001}, {"litres", "litres", 1}, {"g", "kg", 0.001},
                          {"g", "tonnes", 1e-6},   {"kg", "tonnes", 0.001}, {"doses", "doses", 1},
                          {"ml", "kg", 0},         {"doses", "unités", 0},  {"", "litres", 0}};
    for (const auto& c : cases) {
        // The result is empty when the units do not fit. In the other branch an empty result is
        // read as -1, so it fails the comparison with a message instead of being dereferenced.
        auto factor = treatment::doseFactor(c.dose, c.article);
        if (c.factor == 0)
            EXPECT_FALSE(factor) << c.dose << " → " << c.article;
        else
            EXPECT_DOUBLE_EQ(factor.value_or(-1), c.factor) << c.dose << " → " << c.article;
    }
}

// A herd treatment takes dose × present animals out of the article in the intervention's operation; edits
// correct it, a change of article gives back and draws, a deletion gives back.
TEST(TreatmentStock, DrawnCorrectedAndGivenBack)
{
    TreatmentApp f;
    auto saved = f.save();
    // Amounts are shown with a decimal comma, while the stored numbers checked below are plain
    // doubles.
    EXPECT_TRUE(contains(saved.body, "Intervention SAN-0001 enregistrée et dépense ajoutée dans Finances. Sortie de "
                                     "stock : 0,006 litres."))
        << saved.body;
    std::string id = f.firstId();
    json::object care = f.stored(StorageKey::sante)[0].as_object();
    // 2 ml × 3 animals × 0.001 = 0.006 litres. The intervention records the amount in the
    // article's unit, not in the dose's.
    EXPECT_DOUBLE_EQ(jsNumberField(care, "quantiteStock"), 0.006);
    EXPECT_DOUBLE_EQ(f.left("ive"), 0.994);
    json::array movements = f.stored(StorageKey::mouvements);
    ASSERT_EQ(movements.size(), 1u);
    const json::object& out = movements[0].as_object();
    EXPECT_EQ(textOf(out, "type"), "Sortie");
    EXPECT_EQ(textOf(out, "interventionId"), id);
    // The link goes both ways: the movement carries the intervention's id, and the intervention
    // carries the movement's.
    EXPECT_EQ(textOf(out, "id"), textOf(care, "mouvementId"));
    EXPECT_EQ(textOf(out, "motif"), "Santé SAN-0001 · Traitement");
    EXPECT_EQ(f.stored(StorageKey::finances).size(), 1u);

    // The two quantities are what each article must hold after the step, and lastType is the type
    // of the newest movement at that point. Steps build on each other, so their order cannot
    // change without new figures.
    struct Step
    {
        const char* name;
        std::initializer_list<std::pair<const std::string, std::string>> fields;
        double ive, ppr;
        const char* lastType;
    };
    // For the first article: 4 ml × 3 = 0.012 litres leaves 0.988, then 4 ml for one animal leaves
    // 0.996, so 0.008 comes back. The change of article returns that 0.004 and takes 1 dose × 3
    // from the vaccine, 10 to 7.
    const Step steps[] = {
        {"a doubled dose takes the difference", {{"doseParAnimal", "4"}}, 0.988, 10, "Sortie"},
        {"one animal instead of the herd gives back the rest",
         {{"doseParAnimal", "4"}, {"cible", "Animal"}, {"animalId", "a1"}},
         0.996,
         10,
         "Entrée"},
        {"unchanged writes no movement",
         {{"doseParAnimal", "4"}, {"cible", "Animal"}, {"animalId", "a1"}},
         0.996,
         10,
         "Entrée"},
        {"another article: given back to the first, drawn from the second",
         {{"stockId", "ppr"}, {"doseParAnimal", "1"}, {"uniteDose", "doses"}},
         1,
         7,
         "Entrée"},
        {"no article any more gives everything back", {{"stockId", ""}}, 1, 10, "Entrée"},
    };
    std::size_t count = 1;
    for (const auto& step : steps) {
        std::size_t before = f.stored(StorageKey::mouvements).size();
        std::initializer_list<std::pair<const std::string, std::string>> fields = step.fields;
        // Each form starts from the defaults again, not from the step before. That is why the
        // change of article applies to the whole herd although the previous step had a single
        // animal.
        FormFields form = treatmentForm(fields);
        // The default form already holds an empty id, which has to go before the real one is
        // added.
        form.erase("id");
        form.emplace("id", id);
        auto reply = f.send("POST", "/sante/enregistrer", form);
        EXPECT_TRUE(contains(reply.body, "Intervention modifiée.")) << step.name << reply.body;
        EXPECT_NEAR(f.left("ive"), step.ive, 1e-9) << step.name;
        EXPECT_NEAR(f.left("ppr"), step.ppr, 1e-9) << step.name;
        json::array now = f.stored(StorageKey::mouvements);
        EXPECT_GE(now.size(), before) << step.name;
        // New movements come first, so the rows this step added are the first now.size() - before
        // ones. Writing the condition as a sum avoids an unsigned subtraction.
        for (std::size_t i = 0; i + before < now.size(); ++i)
            EXPECT_EQ(textOf(now[i].as_object(), "interventionId"), id) << step.name;
        // When a step writes no movement, the newest row is still the one from the step before,
        // hence the same type in the unchanged case.
        EXPECT_EQ(textOf(now[0].as_object(), "type"), step.lastType) << step.name;
        count = now.size();
        f.expectBalanced(step.name);
    }
    // 1 for the first save, then 1, 1, 0, 2 and 1 for the five steps.
    EXPECT_EQ(count, 6u) << "draw, correction, return, draw and return, return";
    // The expense box stays ticked in every edited form, so the count would grow if an edit
    // handled it as a new save does.
    EXPECT_EQ(f.stored(StorageKey::finances).size(), 1u) << "an edit never adds an expense";
}

TEST(TreatmentStock, DeletionGivesTheQuantityBack)
{
    TreatmentApp f;
    // With a cost of 0 there is no expense, and the intervention can be deleted. The amount is 100
    // ml × 3 = 0.3 litres, leaving 0.7.
    f.save({{"cout", "0"}, {"doseParAnimal", "100"}});
    EXPECT_NEAR(f.left("ive"), 0.7, 1e-9);
    std::string id = f.firstId();
    auto deleted = f.send("POST", "/sante/supprimer", {{"id", id}});
    EXPECT_TRUE(contains(deleted.body, "Intervention supprimée.")) << deleted.body;
    EXPECT_TRUE(f.stored(StorageKey::sante).empty());
    EXPECT_NEAR(f.left("ive"), 1, 1e-9);
    json::array movements = f.stored(StorageKey::mouvements);
    // The draw stays in the history and the return is added as a second movement.
    ASSERT_EQ(movements.size(), 2u);
    EXPECT_EQ(textOf(movements[0].as_object(), "motif"), "Santé SAN-0001 · intervention supprimée");
    EXPECT_EQ(textOf(movements[0].as_object(), "interventionId"), id);
    // An accounted treatment is still not deleted, and nothing comes back.
    f.save();
    // This save kept the default cost of 6000, so its expense blocks the deletion, and the 0.006
    // litres stay out.
    auto refused = f.send("POST", "/sante/supprimer", {{"id", f.firstId()}});
    EXPECT_TRUE(contains(refused.body, "suppression refusée pour préserver la traçabilité"));
    EXPECT_NEAR(f.left("ive"), 0.994, 1e-9);
    // A deletion refused by the store gives nothing back either.
    f.save({{"cout", "0"}, {"doseParAnimal", "0,5"}, {"uniteDose", "litres"}, {"cible", "Animal"}, {"animalId", "a2"}});
    // Half a litre for one animal: 0.994 - 0.5 = 0.494.
    EXPECT_NEAR(f.left("ive"), 0.494, 1e-9);
    std::string third = f.firstId();
    // Refuses the first write, then the second, and so on, until n passes the number of writes a
    // deletion makes and it succeeds. The bound on n stops the loop if the deletion never goes
    // through.
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 10);
        f.store().failNthWrite(n);
        f.send("POST", "/sante/supprimer", {{"id", third}});
        // Disarms the refusal, so that one not reached by this request cannot hit a later write.
        f.store().failNthWrite(0);
        bool gone = !f.app->state().registers.recordById(StorageKey::sante, third);
        EXPECT_NEAR(f.left("ive"), gone ? 0.994 : 0.494, 1e-9) << "write " << n;
        // Four movements come before: a draw and a return for the first intervention, one draw for
        // the second and one for the third. The return makes five.
        EXPECT_EQ(f.stored(StorageKey::mouvements).size(), gone ? 5u : 4u) << "write " << n;
        if (gone)
            break;
    }
}

TEST(TreatmentStock, RefusalsWriteNothing)
{
    using Fields = std::initializer_list<std::pair<const std::string, std::string>>;
    struct Case
    {
        const char* name;
        Fields fields;
        const char* message;
    };
    // Every row changes as little as it can from a valid form. The short stock asks for 500 ml × 3
    // = 1.5 litres out of 1, and the hay is dosed in its own unit so that only its category can be
    // the cause.
    const Case cases[] = {
        {"stock short",
         {{"doseParAnimal", "500"}},
         "Stock insuffisant : « Ivermectine 1 % » n’a plus que 1 litres pour 1,5 litres à sortir."},
        {"units differ",
         {{"uniteDose", "doses"}},
         "Unités différentes : la dose est en doses et l’article « Ivermectine 1 % » est suivi en litres."},
        {"dose 0", {{"doseParAnimal", "0"}}, "Dose par animal invalide"},
        {"dose negative", {{"doseParAnimal", "-2"}}, "Dose par animal invalide"},
        {"dose unreadable", {{"doseParAnimal", "deux"}}, "Dose par animal invalide"},
        {"dose missing", {{"doseParAnimal", ""}}, "Dose par animal invalide"},
        {"a feed is no veterinary article",
         {{"stockId", "foin"}, {"uniteDose", "bottes"}},
         "Choisissez un article de stock vétérinaire."},
        {"an article not in the register", {{"stockId", "perdu"}}, "Choisissez un article de stock vétérinaire."},
        {"planned, the dose is still checked",
         {{"statut", "Planifié"}, {"doseParAnimal", "0"}},
         "Dose par animal invalide"},
    };
    // One application serves all the cases, which works because a refusal writes nothing: every
    // case finds the same empty registers and the full litre.
    TreatmentApp f;
    f.send("GET", "/sante/formulaire");
    for (const auto& c : cases) {
        auto reply = f.save(c.fields);
        EXPECT_TRUE(contains(reply.body, c.message)) << c.name << "\n" << reply.body;
        // The dialog must stay open after a refusal so that the user can correct the form.
        EXPECT_EQ(f.app->state().openDialog, "intervention") << c.name;
        EXPECT_TRUE(f.stored(StorageKey::sante).empty()) << c.name;
        EXPECT_TRUE(f.stored(StorageKey::mouvements).empty()) << c.name;
        EXPECT_TRUE(f.stored(StorageKey::finances).empty()) << c.name;
        EXPECT_DOUBLE_EQ(f.left("ive"), 1) << c.name;
    }
    // Exactly the stock left is taken; an edit beyond it is refused and changes nothing.
    EXPECT_TRUE(contains(
        f.save(
             {{"doseParAnimal", "1"}, {"uniteDose", "litres"}, {"cible", "Animal"}, {"animalId", "a1"}, {"cout", "0"}})
            .body,
        "Sortie de stock : 1 litres."));
    EXPECT_DOUBLE_EQ(f.left("ive"), 0);
    // The same intervention moves from one animal to the herd, so it needs 1 litre × 3 = 3. The
    // register stands at 0, yet the message says 1 litre is left: what this intervention already
    // took counts as available to it.
    FormFields edit = treatmentForm({{"doseParAnimal", "1"}, {"uniteDose", "litres"}, {"cout", "0"}});
    edit.erase("id");
    edit.emplace("id", f.firstId());
    auto refused = f.send("POST", "/sante/enregistrer", edit);
    EXPECT_TRUE(contains(refused.body, "Stock insuffisant : « Ivermectine 1 % » n’a plus que 1 litres pour 3 litres"))
        << refused.body;
    EXPECT_EQ(f.stored(StorageKey::mouvements).size(), 1u);
    // The stored intervention still has its single animal, so the refused edit did not get through
    // in part.
    EXPECT_EQ(textOf(f.stored(StorageKey::sante)[0].as_object(), "nbAnimaux"), "1");
}

TEST(TreatmentStock, PlannedDrawsWhenDone)
{
    TreatmentApp f;
    // The date lies six days after the fixed day, and the planned save leaves the stock alone.
    auto planned = f.save({{"statut", "Planifié"}, {"date", "2025-03-20"}, {"doseParAnimal", "200"}});
    EXPECT_TRUE(contains(planned.body, "Intervention SAN-0001 enregistrée.")) << planned.body;
    EXPECT_TRUE(f.stored(StorageKey::mouvements).empty()) << "nothing is used before it is done";
    std::string id = f.firstId();
    // 200 ml × 3 = 0.6 litres: marked done, it is drawn; the stock then covers no second one.
    EXPECT_TRUE(contains(f.send("POST", "/sante/realisee?id=" + id).body, "marquée comme réalisée"));
    EXPECT_NEAR(f.left("ive"), 0.4, 1e-9);
    // Planning needs 0.6 litres when 0.4 is left, and is accepted all the same. The shortage is
    // found only when the treatment is marked as done.
    f.save({{"statut", "Planifié"}, {"date", "2025-03-20"}, {"doseParAnimal", "200"}});
    auto refused = f.send("POST", "/sante/realisee?id=" + f.firstId());
    EXPECT_TRUE(contains(refused.body, "Stock insuffisant")) << refused.body;
    EXPECT_EQ(textOf(f.stored(StorageKey::sante)[0].as_object(), "statut"), "Planifié");
    EXPECT_NEAR(f.left("ive"), 0.4, 1e-9);
}

TEST(TreatmentStock, TheFormShowsWhatIsLeftAndWhatItCovers)
{
    TreatmentApp f;
    // The number of treatments covered is rounded down: 1 / 0.006 is about 166.7, shown as 166.
    auto form = f.send("POST", "/sante/formulaire/redessiner", treatmentForm()).body;
    EXPECT_TRUE(contains(form, "Stock restant : 1 litres · couvre encore 166 traitement(s) comme celui-ci (0,006 "
                               "litres pour 3 tête(s))."))
        << form;
    EXPECT_TRUE(contains(form, "STK-ive · Ivermectine 1 % (1 litres)"));
    EXPECT_FALSE(contains(form, "STK-foin")) << "only veterinary articles are offered";
    // Choosing an article counted in doses brings its unit.
    auto doses = f.send("POST", "/sante/formulaire/redessiner", treatmentForm({{"stockId", "ppr"}})).body;
    // The request still carries "ml" as the dose unit, so the selected option shows that the
    // article's own unit took its place.
    EXPECT_TRUE(contains(doses, "<option value=\"doses\" selected>")) << doses;
    // 2 doses × 3 animals = 6, and 10 doses cover that once.
    EXPECT_TRUE(contains(doses, "Stock restant : 10 doses · couvre encore 1 traitement(s)"));
}

TEST(TreatmentStock, TheStockHistoryLeadsBackToTheIntervention)
{
    TreatmentApp f;
    f.save();
    std::string id = f.firstId();
    f.send("GET", "/module?id=stocks");
    auto page = f.send("POST", "/stocks/filtre?reinitialiser=1").body;
    EXPECT_TRUE(contains(page, "/stocks/intervention?id=" + id)) << page;
    // Following the link changes the current module as well as opening the dialog, so both are
    // checked in the state.
    auto opened = f.send("GET", "/stocks/intervention?id=" + id);
    EXPECT_EQ(f.app->state().currentModule, "sante");
    EXPECT_EQ(f.app->state().openDialog, "intervention");
    EXPECT_TRUE(contains(opened.body, "Modifier l’intervention"));
    // An id that matches no intervention gets a message instead of a dialog to edit.
    auto gone = f.send("GET", "/stocks/intervention?id=perdu");
    EXPECT_TRUE(contains(gone.body, "Intervention introuvable"));
}

// The alerts' stock rule reads the article as the treatment left it; a purchase feeds the same article back.
TEST(TreatmentStock, APurchaseFeedsTheSameArticle)
{
    TreatmentApp f;
    // Works out the alerts again at each call and gives the detail of the one for this article, or
    // an empty text when it raises none.
    auto stockAlert = [&] {
        for (const auto& alert : currentAlerts(f.app->state().registers, "2025-03-14"))
            if (alert.id == "stock-ive")
                return alert.detail;
        return std::string();
    };
    // Works on a copy; the register changes only when the operation is committed. The threshold of
    // 0.995 lies between the 1 litre before the treatment and the 0.994 after it, so one default
    // treatment is enough to raise the alert.
    json::object withThreshold = *f.app->state().registers.recordById(StorageKey::stocks, "ive");
    withThreshold["seuilAlerte"] = 0.995;
    MultiKeyWrite op = f.app->state().registers.operation();
    op.records(StorageKey::stocks).put(withThreshold);
    ASSERT_TRUE(op.commit());
    EXPECT_EQ(stockAlert(), "");
    f.save({{"cout", "0"}});
    EXPECT_EQ(stockAlert(), "Ivermectine 1 % : 0,994 litres (seuil 0,995)");
    auto bought = f.send("POST", "/ventes-achats/achat",
                         {{"nature", "Produits vétérinaires"},
                          {"fournisseur", "Pharmacie vétérinaire"},
                          {"date", "2025-03-14"},
                          {"montant", "20000"},
                          {"modePaiement", "Espèces"},
                          {"stockId", "ive"},
                          {"quantite", "2"}});
    EXPECT_TRUE(contains(bought.body, "entrée en stock")) << bought.body;
    // The 2 litres bought are added to the 0.994 left, which brings the article back above its
    // threshold.
    EXPECT_NEAR(f.left("ive"), 2.994, 1e-9);
    f.expectBalanced("after the purchase");
    EXPECT_EQ(stockAlert(), "");
}

// Each write of the treatment refused in turn: the intervention, its expense and its movement are stored
// together or not at all, and the article keeps its quantity.
TEST(TreatmentStock, AllOrNothingAtEachRefusedWrite)
{
    TreatmentApp f;
    // Moves the refusal one write further at each turn and stops at the first save that goes
    // through. Earlier turns must leave no trace, since the counts below expect at most one
    // intervention.
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 20);
        f.send("GET", "/sante/formulaire");
        f.store().failNthWrite(n);
        auto reply = f.save();
        f.store().failNthWrite(0);
        // The number of interventions, 0 or 1, decides what the other registers must hold, so the
        // same checks serve refused and completed saves.
        std::size_t cares = f.stored(StorageKey::sante).size();
        EXPECT_EQ(f.stored(StorageKey::finances).size(), cares) << "write " << n;
        EXPECT_EQ(f.stored(StorageKey::mouvements).size(), cares) << "write " << n;
        EXPECT_DOUBLE_EQ(f.left("ive"), cares ? 0.994 : 1) << "write " << n;
        if (cares) {
            // A first success at 4 or later means that writes 1, 2 and 3 were each refused once. A
            // smaller n would mean that part of the operation went through without being tested.
            EXPECT_GT(n, 3) << "the operation writes the intervention, its expense, the article and its movement";
            break;
        }
        EXPECT_TRUE(contains(reply.body, "Écriture financière impossible : intervention non enregistrée."))
            << "write " << n;
    }
}

// The process killed after each write of a herd treatment: reopened, the store holds all of it or none.
TEST(TreatmentStock, AllOrNothingWhenKilledAfterAnyWrite)
{
    int killed = 0;
    for (int killedAt = 1; killedAt <= 12; ++killedAt) {
        // A new folder for each kill point, so that what one run left behind cannot pass for the
        // result of the next.
        test::TempDir dir;
        {
            // The inner block closes this store before the child process opens the same file.
            Store store(dir.path() / "stockage-local.sqlite3");
            seed(store);
        }
        // Writes are counted once the child's application is open, so those made while opening it
        // do not count. When killedAt is beyond the last write, the child answers normally and the
        // expected text is looked for in its page.
        test::ChildEnd end = test::requestKilledAtWrite(
            dir.path(), killedAt, test::post("/sante/enregistrer", treatmentForm()), "Sortie de stock : 0,006 litres.");
        Store store(dir.path() / "stockage-local.sqlite3");
        std::size_t cares = loadCollection(store, StorageKey::sante)->size();
        std::size_t expenses = loadCollection(store, StorageKey::finances)->size();
        std::size_t movements = loadCollection(store, StorageKey::mouvements)->size();
        double left = jsNumberField(*store.recordById(StorageKey::stocks, "ive"), "quantite");
        // An untouched quantity is still exactly 1, whereas a drawn one is the result of a
        // subtraction and needs a tolerance.
        bool none = cares == 0 && expenses == 0 && movements == 0 && left == 1;
        bool all = cares == 1 && expenses == 1 && movements == 1 && std::abs(left - 0.994) < 1e-9;
        EXPECT_TRUE(none || all) << "killed after write " << killedAt;
        // A child that was not killed must have stored everything. This also catches one that
        // ended without the expected answer.
        if (end != test::ChildEnd::Killed) {
            EXPECT_TRUE(all) << "completes when not killed (write " << killedAt << ")";
        }
        killed += end == test::ChildEnd::Killed ? 1 : 0;
    }
    // Without this, the test would pass even if no child had been killed, since a completed
    // operation also counts as all.
    EXPECT_GE(killed, 2);
}

TEST(TreatmentStock, HostileArticleNamesShowLiterally)
{
    TreatmentApp f;
    // Replaces the whole stock register, so this article is the only one left to choose.
    saveCollection(f.store(), StorageKey::stocks,
                   json::array{article("x", "<img src=x onerror=alert(1)>", "Vétérinaire", "doses", 5)});
    f.app->handle(f.get("/module?id=sante"));
    auto form = f.send("POST", "/sante/formulaire/redessiner",
                       treatmentForm({{"stockId", "x"}, {"uniteDose", "doses"}, {"doseParAnimal", "9"}}))
                    .body;
    EXPECT_FALSE(contains(form, "<img src=x")) << form;
    EXPECT_TRUE(contains(form, "&lt;img src=x onerror=alert(1)&gt;"));
    // 9 doses × 3 animals = 27 against 5 in stock. The shortage is wanted here because its message
    // quotes the product's name, a second place where it must be escaped.
    auto refused = f.save({{"stockId", "x"}, {"uniteDose", "doses"}, {"doseParAnimal", "9"}});
    EXPECT_FALSE(contains(refused.body, "<img src=x"));
    EXPECT_TRUE(contains(refused.body, "Stock insuffisant"));
}

} // namespace
} // namespace ornaki
