// The dashboard: its figures on small registers, the screen a user reads and the rows that open modules.
#include "test_support.hpp"

#include "core/helpers.hpp"
#include "core/http.hpp"
#include "dashboard/dashboard.hpp"
#include "dashboard/dashboard_indicators.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

using test::AppFixture;
using test::cardValue;

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

json::array rowsOf(std::string_view text)
{
    return json::parse(text).as_array();
}

// The pointers lead into the caller's array, which must outlive the result and must not grow
// meanwhile. Callers here pass named local arrays, not temporaries.
std::vector<const json::object*> pointers(const json::array& rows)
{
    std::vector<const json::object*> out;
    for (const auto& row : rows)
        out.push_back(&row.as_object());
    return out;
}

// The note under a card (the text after its value).
std::string cardNote(const std::string& body, std::string_view label)
{
    // The label is searched with its enclosing span, so the same words elsewhere on the screen, in
    // a title or a menu, do not match.
    auto at = body.find("<span class=\"card-label\">" + std::string(label) + "</span>");
    // A missing card gives an empty note, so a comparison with an expected text fails with a
    // readable message.
    if (at == std::string::npos)
        return {};
    // The search starts at the label, so the note found is the first one after it; the card asked
    // for is expected to have one.
    auto open = body.find("<small class=\"card-note\">", at);
    auto close = body.find("</small>", open);
    open += std::string_view("<small class=\"card-note\">").size();
    return body.substr(open, close - open);
}

TEST(DashboardIndicators, StockThresholdAndQuantitiesByUnit)
{
    struct Case
    {
        const char* article;
        bool atThreshold;
    };
    // Equality already counts as at the threshold (10 for 10), and numbers typed as text are read.
    // A threshold of 0 or an unreadable one gives no alert, even for an empty stock.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"quantite":10,"seuilAlerte":10})", true},
             {R"({"quantite":"4","seuilAlerte":"5"})", true},
             {R"({"quantite":11,"seuilAlerte":10})", false},
             {R"({"quantite":0,"seuilAlerte":0})", false},
             {R"({"quantite":0,"seuilAlerte":"beaucoup"})", false},
         })
        EXPECT_EQ(stockAtThreshold(json::parse(c.article).as_object()), c.atThreshold) << c.article;

    EXPECT_EQ(quantitiesByUnit({}), "0");
    // "2,5" has a decimal comma and is read as 0 here, so kg is 0 + 1234.5 while litres is 10 + 2
    // = 12. The kg group still takes its place from that unreadable row. Thousands in the output
    // are separated by a narrow no-break space.
    json::array production = rowsOf(R"([{"quantite":10,"unite":"litres"},{"quantite":"2,5","unite":"kg"},
        {"quantite":1234.5,"unite":"kg"},{"quantite":"2","unite":"litres"}])");
    EXPECT_EQ(quantitiesByUnit(pointers(production)), "12 litres · 1\u202f234,5 kg")
        << "units in order of first appearance; an unreadable quantity counts 0";
}

TEST(DashboardIndicators, SpeciesByDecreasingCountWithTiesInOrderOfAppearance)
{
    // The two sold animals must leave no trace: without the filter Bovin would count 3 and Camelin
    // would be a fourth species. Ovin and Zébu nain have one animal each, which puts the tie rule
    // to the test.
    json::array animals = rowsOf(R"([
        {"id":"1","statut":"Présent","espece":"Ovin","sexe":"Femelle"},
        {"id":"2","statut":"Présent","espece":"Zébu nain","sexe":"Mâle"},
        {"id":"3","statut":"Présent","espece":"Bovin","sexe":"Femelle"},
        {"id":"4","statut":"Présent","espece":"Bovin","sexe":"Mâle"},
        {"id":"5","statut":"Vendu","espece":"Bovin","sexe":"Femelle"},
        {"id":"6","statut":"Vendu","espece":"Camelin"}])");
    AnimalFigures figures = animalFigures(animals);
    ASSERT_EQ(figures.species.size(), 3u);
    EXPECT_EQ(figures.species[0].espece, "Bovin");
    EXPECT_EQ(figures.species[0].count, 2u);
    EXPECT_EQ(figures.species[0].females, 1u);
    EXPECT_EQ(figures.species[0].males, 1u);
    // Two cattle at 0.8 units each.
    EXPECT_DOUBLE_EQ(figures.species[0].livestockUnits, 1.6);
    EXPECT_EQ(figures.species[1].espece, "Ovin") << "equal counts keep their first appearance";
    EXPECT_EQ(figures.species[2].espece, "Zébu nain");
    EXPECT_DOUBLE_EQ(figures.species[2].livestockUnits, 0.1) << "outside the species list: units of Autre";
    EXPECT_EQ(figures.present, 4u);
    EXPECT_EQ(figures.presentFemales, 2u);
    // Ovin 0.15, the species outside the list 0.1 and Bovin 1.6 give 1.85. The comparison allows a
    // few units in the last place, so the order of the additions does not matter.
    EXPECT_DOUBLE_EQ(figures.livestockUnits, 0.15 + 0.1 + 1.6);
}

TEST(Dashboard, SpeciesUnitsAreCountTimesCoefficient)
{
    AppFixture f;
    json::array animals;
    // Fifteen is chosen because 15 × 0.15 falls on a rounding half: 2.25 is shown as 2,3, while a
    // sum drifting just below it would show 2,2. The rows carry no sex, so both sex counts stay at
    // 0.
    for (int i = 0; i < 15; ++i)
        animals.push_back(json::object{{"id", "o" + std::to_string(i)}, {"statut", "Présent"}, {"espece", "Ovin"}});
    ASSERT_TRUE(saveCollection(f.app->state().store, StorageKey::animaux, animals));
    std::string body = f.send("GET", "/module?id=dashboard").body;
    EXPECT_EQ(cardNote(body, "Ovin"), "0 F · 0 M · 2,3 UBT") << "15 × 0.15 = 2.25, not fifteen additions (2.2499…)";
    EXPECT_EQ(cardNote(body, "Cheptel présent"), "2,3 UBT · 0 troupeau(x)") << "the total agrees with its species";
}

TEST(DashboardIndicators, MovementsLatestFirstEntriesBeforeExitsCutToFive)
{
    // These rows hold seven dated movements: the exits of a, d and f and the entries of a, b, c
    // and f. The entries of a (2024) and f (2023) are the oldest and fall off the end. Rows b and
    // a share 2025-03-10, which tests that an entry is listed before an exit of the same day.
    json::array animals = rowsOf(R"([
        {"id":"a","identifiant":"NE-1","statut":"Vendu","espece":"Bovin","dateEntree":"2024-01-01","dateSortie":"2025-03-10","motifSortie":""},
        {"id":"b","identifiant":"NE-2","statut":"Présent","espece":"Ovin","race":"Balami","origine":"Achat","dateEntree":"2025-03-10"},
        {"id":"c","identifiant":"NE-3","statut":"Présent","espece":"Caprin","origine":"Né sur place","dateEntree":"2025-03-12"},
        {"id":"d","identifiant":"NE-4","statut":"Mort","espece":"Bovin","dateSortie":"2025-03-11","motifSortie":"Maladie"},
        {"id":"e","identifiant":"NE-5","statut":"Présent","espece":"Bovin","dateSortie":"2025-03-13"},
        {"id":"f","identifiant":"NE-6","statut":"Perdu","espece":"Asin","dateEntree":"2023-05-05","dateSortie":"2025-02-01"}])");
    std::vector<HerdMovement> movements = latestMovements(animals);
    struct Expected
    {
        const char* icon;
        const char* text;
        const char* detail;
        const char* date;
    };
    // The origin picks the icon and wording of an entry, and the status words an exit. The detail
    // of an exit is its reason, or the species when the reason is empty, as for NE-1; an entry
    // without a breed shows the species alone, as for NE-3.
    const Expected expected[] = {
        {"🐣", "Naissance · NE-3", "Caprin", "2025-03-12"},
        {"✝", "Mort · NE-4", "Maladie", "2025-03-11"},
        {"➕", "Entrée (achat) · NE-2", "Ovin · Balami", "2025-03-10"},
        {"🛒", "Vendu · NE-1", "Bovin", "2025-03-10"},
        {"➖", "Perdu · NE-6", "Asin", "2025-02-01"},
    };
    // The sizes must agree before the loop, which indexes the expected rows by the position of the
    // movement.
    ASSERT_EQ(movements.size(), std::size(expected)) << "a present animal's exit date gives no exit; cut to five";
    for (std::size_t i = 0; i < movements.size(); ++i) {
        EXPECT_EQ(movements[i].icon, expected[i].icon) << i;
        EXPECT_EQ(movements[i].text, expected[i].text) << i;
        EXPECT_EQ(movements[i].detail, expected[i].detail) << i;
        EXPECT_EQ(movements[i].date, expected[i].date) << i;
    }
}

TEST(DashboardIndicators, ImpactAndEconomyCountNumbersThatAreMissingOrTextAsZero)
{
    json::array breeders = rowsOf(R"([{"id":"1","sexe":"Femme","categorieAge":"Jeune"},{"id":"2","sexe":"Homme"}])");
    // The suspended farm is not active but its 7.5 hectares still count in the surface, while the
    // active farm's "12,5" adds 0. Farms 1 and 3 are the two active ones.
    json::array farms = rowsOf(R"([{"id":"1","statut":"Actif","superficie":"12,5"},
        {"id":"2","statut":"Suspendu","superficie":"7.5"},{"id":"3","statut":"Actif"}])");
    json::array herds = rowsOf(R"([{"id":"1","statut":"Actif"},{"id":"2","statut":"Inactif"}])");
    // The value is 10 × 300 = 3000 plus two rows worth nothing: one quantity is a word, and the
    // price 1e400 does not fit in a double. Counted as infinite, it would swallow the whole total.
    json::array production = rowsOf(R"([{"quantite":10,"prixUnitaire":"300"},{"quantite":"x","prixUnitaire":500},
        {"quantite":2,"prixUnitaire":1e400}])");
    ImpactIndicators impact = impactIndicators(breeders, farms, AnimalFigures{}, herds, pointers(production));
    EXPECT_EQ(impact.femaleBreeders, 1u);
    EXPECT_EQ(impact.youngBreeders, 1u);
    EXPECT_EQ(impact.activeFarms, 2u);
    EXPECT_DOUBLE_EQ(impact.declaredSurface, 7.5) << "a decimal comma is not a number";
    EXPECT_EQ(impact.activeHerds, 1u);
    EXPECT_DOUBLE_EQ(impact.productionValue, 3000);

    // A row whose type is neither Recette nor Dépense enters neither sum nor the balance, so the
    // 99 disappears. The unreadable amount counts 0, leaving 150000 - 40000 = 110000.
    json::array finances = rowsOf(R"([{"id":"1","type":"Recette","montant":"150000"},
        {"id":"2","type":"Dépense","montant":40000},{"id":"3","type":"Recette","montant":"n/a"},
        {"id":"4","type":"Autre","montant":99}])");
    // Products and alerts are counted separately. Lait appears twice but is one product, and the
    // empty name and the number 7 are no product, which leaves Lait and Foin. The unnamed row at 0
    // for a threshold of 1 still raises an alert, alongside the first Lait row.
    json::array stocks = rowsOf(R"([{"produit":"Lait","quantite":2,"seuilAlerte":5},{"produit":"Lait","quantite":9},
        {"produit":"","quantite":0,"seuilAlerte":1},{"produit":7,"quantite":1},{"produit":"Foin","quantite":3}])");
    EconomicIndicators economy = economicIndicators(finances, pointers(stocks));
    EXPECT_DOUBLE_EQ(economy.receipts, 150000);
    EXPECT_DOUBLE_EQ(economy.expenses, 40000);
    EXPECT_DOUBLE_EQ(economy.balance, 110000);
    EXPECT_EQ(economy.stockedProducts, 2u) << "distinct non-empty text products";
    EXPECT_EQ(economy.thresholdAlerts, 2u);
}

// The annual cards as the screen writes them, on a fixed day in 2025.
TEST(Dashboard, AnnualComparisonCards)
{
    // In animals, a null pointer stands for the herd with deaths that the loop builds; the other
    // cases pass an empty array.
    struct Case
    {
        const char* name;
        const char* production;
        const char* animals;
        const char* previousMilk;
        const char* previousNote;
        const char* mortalityNote;
    };
    // Nine objects without the surrounding brackets, so that the loop can append the two dead
    // animals before closing the array.
    const char* nine = R"({"statut":"Présent"},{"statut":"Présent"},{"statut":"Présent"},{"statut":"Présent"},
        {"statut":"Présent"},{"statut":"Présent"},{"statut":"Présent"},{"statut":"Présent"},{"statut":"Présent"})";
    // The change is measured against the previous year: (150 - 120) / 120 is +25 %, 1 / 400 is
    // 0.25 % and rounds to 0.3, and -9 / 400 is -2.25 % and rounds to -2.3. In the unit case 2024
    // has only kilograms, and the litres belong to 2023, so neither year compared has milk in
    // litres. These notes use a decimal point, unlike the comma of the livestock units.
    const Case cases[] = {
        {"growth", R"([{"produit":"Lait","unite":"litres","quantite":120,"dateProduction":"2024-06-01"},
            {"produit":"Lait","unite":"litres","quantite":150,"dateProduction":"2025-01-02"}])",
         "[]", "120 L", "évolution +25.0 %", "aucune donnée"},
        {"fall", R"([{"produit":"Lait","unite":"litres","quantite":"150","dateProduction":"2024-06-01"},
            {"produit":"Lait","unite":"litres","quantite":120,"dateProduction":"2025-01-02"}])",
         "[]", "150 L", "évolution -20.0 %", "aucune donnée"},
        {"exact half", R"([{"produit":"Lait","unite":"litres","quantite":400,"dateProduction":"2024-06-01"},
            {"produit":"Lait","unite":"litres","quantite":401,"dateProduction":"2025-01-02"}])",
         "[]", "400 L", "évolution +0.3 %", "aucune donnée"},
        {"negative exact half goes away from zero",
         R"([{"produit":"Lait","unite":"litres","quantite":400,"dateProduction":"2024-06-01"},
            {"produit":"Lait","unite":"litres","quantite":391,"dateProduction":"2025-01-02"}])",
         "[]", "400 L", "évolution -2.3 %", "aucune donnée"},
        {"other unit left out", R"([{"produit":"Lait","unite":"kg","quantite":120,"dateProduction":"2024-06-01"},
            {"produit":"Lait","unite":"litres","quantite":120,"dateProduction":"2023-06-01"}])",
         "[]", "0 L", "Ajoutez des données sur deux années", "aucune donnée"},
        {"one death, nine present", "[]", nullptr, "0 L", "Ajoutez des données sur deux années", "10.0 % du cheptel"},
    };
    for (const Case& c : cases) {
        // A new application for each case starts from an empty store. The fixed day makes 2025 the
        // current year, on which the card labels and the choice of rows depend.
        AppFixture f("2025-03-14");
        Store& store = f.app->state().store;
        // One death in 2025 against nine present gives 1 / (9 + 1) = 10 %. The 2024 death must
        // stay out of both figures: counted, it would change the rate.
        std::string animals = c.animals ? std::string(c.animals)
                                        : std::string("[") + nine +
                                              R"(,{"statut":"Mort","dateSortie":"2025-02-01"},
                                                 {"statut":"Mort","dateSortie":"2024-02-01"}])";
        json::array animalRows = rowsOf(animals);
        int n = 0;
        // The case texts leave out ids to stay short, so each row receives a distinct one, a1, a2
        // and so on, before the collection is saved.
        for (auto& row : animalRows)
            row.as_object()["id"] = "a" + std::to_string(++n);
        ASSERT_TRUE(saveCollection(store, StorageKey::animaux, animalRows));
        store.set(StorageKey::production, c.production);
        std::string body = f.send("GET", "/module?id=dashboard").body;
        EXPECT_EQ(cardValue(body, "Lait 2024"), c.previousMilk) << c.name;
        EXPECT_EQ(cardNote(body, "Lait 2024"), c.previousNote) << c.name;
        EXPECT_EQ(cardNote(body, "Mortalités 2025"), c.mortalityNote) << c.name;
    }
}

TEST(Dashboard, EmptyStoreShowsZerosAndEveryEmptyState)
{
    AppFixture f;
    std::string body = f.app->handle(f.get("/demarrage")).body;
    EXPECT_TRUE(contains(body, "Pilotez votre cheptel et vos pâturages")) << "the start screen is the dashboard";
    // Some of these values carry a unit, such as the milk in litres, so only their beginning is
    // compared. The year in the labels also requires the fixture's default day to be in 2025.
    for (auto label : {"Éleveurs", "Élevages", "Cheptel présent", "Femelles reproductrices", "Production enregistrée",
                       "Lait 2025", "Lait 2024", "Naissances 2025", "Mortalités 2025"})
        EXPECT_TRUE(cardValue(body, label).starts_with("0")) << label << ": " << cardValue(body, label);
    for (auto label : {"Valeur estimée", "Recettes", "Dépenses", "Solde"})
        EXPECT_EQ(cardValue(body, label), "0 FCFA") << label;
    EXPECT_EQ(cardNote(body, "Production enregistrée"), "0");
    EXPECT_EQ(cardNote(body, "Cheptel présent"), "0 UBT · 0 troupeau(x)");
    EXPECT_EQ(cardNote(body, "Lait 2024"), "Ajoutez des données sur deux années");
    EXPECT_EQ(cardNote(body, "Mortalités 2025"), "aucune donnée");
    // With no animals the species section is left out altogether, whereas the alert and recent-row
    // panels stay and show a message.
    EXPECT_FALSE(contains(body, "Effectifs par espèce"));
    EXPECT_TRUE(contains(body, "0 à suivre"));
    EXPECT_TRUE(contains(body, "Aucune alerte urgente"));
    EXPECT_FALSE(contains(body, "Voir toutes les alertes"));
    EXPECT_TRUE(contains(body, "Aucun animal enregistré"));
    EXPECT_TRUE(contains(body, "Aucun éleveur enregistré"));
}

TEST(Dashboard, StoredTextIsShownLiterallyAndOnlyTheFourLatestBreeders)
{
    AppFixture f;
    Store& store = f.app->state().store;
    // The rows go from the newest code to the oldest, so the fifth is the one to be cut. An empty
    // commune is treated like a missing one: the first row falls back to its region, and the
    // fourth, with neither, gets the placeholder.
    store.set(StorageKey::eleveurs, R"([
        {"id":"b1","code":"ELV-0005","prenom":"<img src=x onerror=alert(1)>","nom":"Issa","commune":"","region":"Tahoua","statut":"Actif"},
        {"id":"b2","code":"ELV-0004","prenom":"Ébo","nom":"Maïga","statut":"Suspendu"},
        {"id":"b3","code":"ELV-0003","prenom":"A","nom":"B","commune":"Dakoro"},
        {"id":"b4","code":"ELV-0002","prenom":"C","nom":"D"},
        {"id":"b5","code":"ELV-0001","prenom":"Cinquième","nom":"E"}])");
    // Markup is placed in the species, and a quote and an ampersand in the identifier, so both
    // element text and special characters are tried. The missing origin leaves empty parentheses
    // in the entry's wording.
    store.set(
        StorageKey::animaux,
        R"([{"id":"a1","statut":"Présent","espece":"<b>Zébu</b>","identifiant":"\"&<x>","dateEntree":"2025-01-01"}])");
    store.set(StorageKey::elevages, R"([{"id":"e1","statut":"Actif","superficie":1234.5678}])");
    std::string body = f.send("GET", "/module?id=dashboard").body;
    // The surface is rounded to three decimals, 1234.5678 becoming 1234,568, with a narrow
    // no-break space between the thousands.
    EXPECT_EQ(cardNote(body, "Élevages"), "1 actif(s) · 1\u202f234,568 ha");
    // Absence of the raw markup would also hold if the row were not drawn at all, so the escaped
    // form is checked further down as well.
    EXPECT_FALSE(contains(body, "<img src=x"));
    EXPECT_FALSE(contains(body, "<b>Zébu</b>"));
    EXPECT_TRUE(contains(body, "&lt;img src=x onerror=alert(1)&gt; Issa"));
    EXPECT_TRUE(contains(body, "ELV-0005 · Tahoua")) << "the region when there is no commune";
    // É takes two bytes in UTF-8; taking the first byte of each name would cut it in half and
    // produce invalid text.
    EXPECT_TRUE(contains(body, "ÉM")) << "initials keep a whole accented letter";
    EXPECT_TRUE(contains(body, "ELV-0002 · Localisation non renseignée"));
    EXPECT_FALSE(contains(body, "Cinquième"));
    EXPECT_TRUE(contains(body, "&lt;b&gt;Zébu&lt;/b&gt;"));
    EXPECT_TRUE(contains(body, "0,1 UBT")) << "a species outside the list counts as Autre";
    EXPECT_TRUE(contains(body, "Entrée () · &quot;&amp;&lt;x&gt;"));
}

TEST(Dashboard, RowsAndButtonsOpenTheirModule)
{
    AppFixture f;
    Store& store = f.app->state().store;
    // The id holds a space and an ampersand on purpose. Left unencoded in the link, the ampersand
    // would end the parameter and the server would look for "b 1".
    store.set(StorageKey::eleveurs,
              R"([{"id":"b 1&2","code":"ELV-0001","prenom":"Awa","nom":"Issa","statut":"Actif"}])");
    store.set(StorageKey::animaux, R"([{"id":"a1","statut":"Vendu","dateSortie":"2025-01-01","identifiant":"NE-1"}])");
    std::string body = f.send("GET", "/module?id=dashboard").body;
    EXPECT_TRUE(contains(body, "hx-get=\"/dashboard/eleveur?id=b%201%262\""));
    EXPECT_TRUE(contains(body, "hx-get=\"/module?id=animaux\""));

    f.send("GET", "/dashboard/eleveur?id=" + urlEncode("b 1&2"));
    EXPECT_EQ(f.app->state().currentModule, "eleveurs");
    EXPECT_FALSE(f.app->state().openDialog.empty()) << "the breeder's form is open";

    f.send("GET", "/dashboard/nouvel-elevage");
    EXPECT_EQ(f.app->state().currentModule, "elevages");
    EXPECT_FALSE(f.app->state().openDialog.empty());

    // Going back to the dashboard resets the current module, so finding eleveurs afterwards shows
    // that the last request moved there. The register is emptied first to try the button with no
    // breeder stored.
    store.set(StorageKey::eleveurs, "[]");
    f.send("GET", "/module?id=dashboard");
    std::string answer = f.send("GET", "/dashboard/nouvel-eleveur").body;
    EXPECT_EQ(f.app->state().currentModule, "eleveurs");
    EXPECT_TRUE(contains(answer, "id=\"dialog-root\""));
}

TEST(Dashboard, FiguresFollowEveryChangeOfTheAnimals)
{
    AppFixture f;
    Store& store = f.app->state().store;
    store.set(StorageKey::animaux, R"([{"id":"a1","statut":"Présent","espece":"Bovin","sexe":"Femelle"}])");
    // This first drawing matters: it gives the application a chance to keep figures, which the
    // commit below must then make obsolete.
    EXPECT_EQ(cardValue(f.send("GET", "/module?id=dashboard").body, "Cheptel présent"), "1");
    // Both changes go through the registers in one operation. The put carries the id of a1 and
    // replaces that whole record, so its species and sex are gone; the sheep a2 becomes the one
    // present animal, and no female is left.
    MultiKeyWrite op = f.app->state().registers.operation();
    op.records(StorageKey::animaux)
        .prepend(json::parse(R"({"id":"a2","statut":"Présent","espece":"Ovin"})").as_object());
    op.records(StorageKey::animaux)
        .put(json::parse(R"({"id":"a1","statut":"Mort","dateSortie":"2025-03-01"})").as_object());
    ASSERT_TRUE(op.commit());
    std::string body = f.send("GET", "/module?id=dashboard").body;
    EXPECT_EQ(cardValue(body, "Cheptel présent"), "1");
    EXPECT_EQ(cardValue(body, "Femelles reproductrices"), "0");
    EXPECT_EQ(cardValue(body, "Mortalités 2025"), "1");
    EXPECT_TRUE(contains(body, "Mort · "));
}

TEST(Dashboard, PriorityAlertsPanel)
{
    // The values are, in order, the level, the area, the title, the detail and the module to open.
    // The information comes first on purpose: it must take none of the five rows, so those go to
    // the urgent alert, the stock threshold, A3, A4 and A5.
    std::vector<DashboardAlert> alerts = {
        {"Information", "Sauvegarde", "Info", "rien", "parametres"},
        {"Urgent", "Santé", "Rappel <vaccin>", "NE-1", "sante"},
        {"Attention", "Stocks", "Seuil", "Foin", "inconnu"},
        {"Attention", "Cheptel", "A3", "d", "animaux"},
        {"Attention", "Cheptel", "A4", "d", "animaux"},
        {"Attention", "Cheptel", "A5", "d", "animaux"},
        {"Attention", "Cheptel", "A6", "d", "animaux"},
    };
    std::string panel = priorityAlertsPanel(alerts).str();
    EXPECT_TRUE(contains(panel, "6 à suivre")) << "informative alerts are not counted";
    EXPECT_FALSE(contains(panel, ">Info<"));
    EXPECT_TRUE(contains(panel, "Rappel &lt;vaccin&gt;"));
    EXPECT_TRUE(contains(panel, "Santé · NE-1"));
    EXPECT_TRUE(contains(panel, "pill pill-urgent\">Urgent<"));
    EXPECT_TRUE(contains(panel, "⚠️"));
    EXPECT_TRUE(contains(panel, "hx-get=\"/module?id=sante\""));
    EXPECT_TRUE(contains(panel, "hx-get=\"/module?id=alertes\"")) << "an unknown module opens the alerts";
    EXPECT_TRUE(contains(panel, "A5"));
    EXPECT_FALSE(contains(panel, "A6")) << "five rows at most";
    // This count includes the informative alert, unlike the heading: seven in all against six to
    // follow.
    EXPECT_TRUE(contains(panel, "Voir toutes les alertes (7)"));

    // With nothing but information the panel shows its empty message, yet still offers the link to
    // the full list.
    std::string onlyInformation = priorityAlertsPanel({alerts.front()}).str();
    EXPECT_TRUE(contains(onlyInformation, "Aucune alerte urgente"));
    EXPECT_TRUE(contains(onlyInformation, "Voir toutes les alertes (1)"));
}

// The window's start screen is drawn ahead while the page engine starts: neither it nor the page's first
// one waits for the alerts, which two follow-up requests bring (the panel, the badge).
TEST(Dashboard, StartDrawnAheadLeavesTheAlertsToFollowUpRequests)
{
    AppFixture f;
    // A quantity equal to its threshold is enough for an alert, so its text serves as a marker:
    // absent from the first screen, present once the follow-up request or a later start has
    // computed it.
    f.app->state().store.set(
        StorageKey::stocks,
        R"([{"id":"k1","produit":"Son de blé","categorie":"Aliment","quantite":50,"unite":"kg","seuilAlerte":50}])");
    // The order of requests is part of the test. A start and the drawing ahead come before the
    // page is asked for, then the two follow-ups, then another start; moving the last start
    // earlier would test a different state.
    f.app->handle(f.get("/demarrage"));
    f.app->warmFirstScreen();
    // The window's page, asked at "/", comes with that screen in it; the page's file alone asks for it.
    std::string first = f.app->handle(f.get("/")).body;
    EXPECT_TRUE(contains(first, "<title>ORNAKI Bovara</title>"));
    EXPECT_FALSE(contains(first, "hx-get=\"/demarrage\""));
    EXPECT_TRUE(contains(f.app->handle(f.get("/index.html")).body, "hx-get=\"/demarrage\""));
    EXPECT_TRUE(contains(first, "hx-trigger=\"apres-peinture\"")) << "asked once the screen is painted";
    EXPECT_TRUE(contains(first, "Calcul des alertes…"));
    EXPECT_TRUE(contains(first, "hx-get=\"/dashboard/alertes\""));
    EXPECT_TRUE(contains(first, "hx-get=\"/navigation\""));
    EXPECT_FALSE(contains(first, "Son de blé : 50 kg"));
    EXPECT_FALSE(contains(first, "alerte(s) à suivre"));

    // The panel comes back marked for an out-of-band swap under its own id, so it replaces the
    // waiting panel wherever that stands in the page.
    std::string panel = f.send("GET", "/dashboard/alertes").body;
    EXPECT_TRUE(contains(panel, "id=\"tableau-alertes\""));
    EXPECT_TRUE(contains(panel, "hx-swap-oob=\"outerHTML\""));
    EXPECT_TRUE(contains(panel, "Son de blé : 50 kg"));
    std::string navigation = f.send("GET", "/navigation").body;
    EXPECT_TRUE(contains(navigation, "nav-item"));
    // The navigation answer must not contain the request that fetched it, or the page would keep
    // asking for it again.
    EXPECT_FALSE(contains(navigation, "hx-get=\"/navigation\"")) << "counted this time";

    // Any later start draws them at once.
    std::string again = f.app->handle(f.get("/demarrage")).body;
    EXPECT_FALSE(contains(again, "Calcul des alertes…"));
    EXPECT_TRUE(contains(again, "Son de blé : 50 kg"));
    EXPECT_FALSE(contains(again, "hx-get=\"/navigation\""));
}

} // namespace
} // namespace ornaki
