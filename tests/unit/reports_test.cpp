// The reports screen: each report's rows on a small set of registers (links to nothing, sums, the
// general report's two forms), empty registers, the screen's counters, and the exports through the routes,
// with hostile texts, in the browser and through the host.
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/store.hpp"
#include "reports/reports.hpp"
#include "reports/reports_tables.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace ornaki {
namespace {

namespace K = StorageKey;

// The ampersand entity must come last: decoded first, an escaped "&amp;lt;" would turn into "&lt;"
// and then wrongly into "<". Each replacement is one character long and the search resumes just
// after it, so a decoded character is never read again as the start of another entity.
std::string unescape(std::string text)
{
    for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string_view(from).size(), to);
    return text;
}

// Returns the first message in the page, decoded, or an empty string when there is none. The
// pattern can stop at the first quote because quotes inside the attribute are escaped.
std::string messageOf(const std::string& body)
{
    static const std::regex message(R"re(data-message="([^"]*)")re");
    std::smatch found;
    return std::regex_search(body, found, message) ? unescape(found[1]) : std::string();
}

// Cells as a reader sees them: texts as they are, numbers as `String(number)` writes them.
std::vector<std::string> texts(const std::vector<json::value>& row)
{
    // A null cell becomes an empty text. A number and a text with the same digits come out alike,
    // so a test that cares about the type has to look at the cell itself.
    std::vector<std::string> out;
    for (const auto& cell : row)
        out.push_back(cell.is_null() ? std::string() : jsString(cell));
    return out;
}

// Replaces the whole collection under the key, so a second call for the same key drops the earlier
// rows. A failed ASSERT leaves this function only; the calling test goes on.
void put(Store& store, std::string_view key, std::string_view rows)
{
    ASSERT_TRUE(saveCollection(store, key, json::parse(rows).as_array())) << key;
}

// A small cooperative: links that resolve and links to nothing, one of each kind of record.
void fillRegisters(Store& store)
{
    put(store, K::eleveurs, R"([{"id":"b1","code":"ELV-0001","prenom":"Awa","nom":"Issa","telephone":"+227 90",
        "region":"Tillabéri","commune":"Say","village":"Kirtachi","especePrincipale":"Bovin","statut":"Actif"}])");
    // The first farm has an empty commune and must fall back on its region. The second names a
    // breeder that does not exist and holds its area as text, which still has to count in the sum:
    // 12.5 + 3 = 15.5.
    put(store, K::elevages, R"([
        {"id":"f1","code":"ELG-0001","nom":"Ferme A","eleveurId":"b1","type":"Familial","systeme":"Sédentaire",
         "commune":"","region":"Dosso","superficie":12.5,"orientation":"Lait"},
        {"id":"f2","code":"ELG-0002","nom":"Ferme B","eleveurId":"gone","type":"Coopératif","systeme":"Transhumant",
         "commune":"Say","superficie":"3","orientation":"Viande"}])");
    put(store, K::troupeaux, R"([{"id":"h1","code":"TRP-0001","nom":"Grand troupeau","statut":"Actif"}])");
    // Three of the four animals are present: two on the first farm and one on the second, where
    // the sold one is left out. The second animal points at a father and a herd that do not exist,
    // beside a mother that does.
    put(store, K::animaux, R"([
        {"id":"a1","code":"ANI-0001","identifiant":"NE-1","espece":"Ovin","sexe":"Femelle","statut":"Présent",
         "elevageId":"f1","troupeauId":"h1","dateNaissance":"2023-01-02"},
        {"id":"a2","code":"ANI-0002","identifiant":"NE-2","espece":"Bovin","race":"Azawak","sexe":"Mâle",
         "statut":"Présent","elevageId":"f1","mereId":"a1","pereId":"lost","troupeauId":"nowhere"},
        {"id":"a3","code":"ANI-0003","identifiant":"NE-3","espece":"Ovin","sexe":"Mâle","statut":"Vendu",
         "elevageId":"f2"},
        {"id":"a4","code":"ANI-0004","identifiant":"NE-4","espece":"Ovin","sexe":"Femelle","statut":"Présent",
         "elevageId":"f2"}])");
    // One cost is a number and the other a text; one intervention targets an animal and the other
    // a herd with a head count.
    put(store, K::sante, R"([
        {"id":"s1","code":"SAN-0001","date":"2025-01-05","type":"Vaccination","cible":"Animal","animalId":"a1",
         "motif":"PPR","produit":"Vaccin","veterinaire":"Dr Ali","prochainRappel":"2026-01-05","cout":2500},
        {"id":"s2","code":"SAN-0002","date":"2025-02-01","type":"Déparasitage","cible":"Troupeau","troupeauId":"h1",
         "nbAnimaux":12,"cout":"1000"}])");
    // The second mating has neither a male nor birth counts, so its report row falls back on the
    // method and shows a bare "/".
    put(store, K::reproduction, R"([
        {"id":"r1","code":"REP-0001","femelleId":"a1","maleId":"a2","methode":"Saillie naturelle",
         "dateSaillie":"2024-09-01","diagnostic":"Positif","dateMiseBasPrevue":"2025-01-28","issue":"Mise bas",
         "nbVivants":1,"nbNes":2},
        {"id":"r2","code":"REP-0002","femelleId":"a4","maleId":"","methode":"Insémination artificielle"}])");
    put(store, K::pesees, R"([{"id":"p1","code":"PES-0001","animalId":"a2","date":"2025-03-01","poids":312.5,
        "methode":"Bascule","noteEtat":3}])");
    put(store, K::production, R"([
        {"id":"q1","code":"PRD-0001","produit":"Lait","eleveurId":"b1","elevageId":"f1","dateProduction":"2025-03-01",
         "quantite":10,"unite":"litres","prixUnitaire":350},
        {"id":"q2","code":"PRD-0002","produit":"Fromage","eleveurId":"x","elevageId":"y","dateProduction":"2025-03-02",
         "quantite":2,"unite":"kg","prixUnitaire":2500}])");
    // Only the first article is in alert: 5 is under its threshold of 10, while 50 is well over 5.
    put(store, K::stocks, R"([
        {"id":"k1","code":"STK-0001","produit":"Son","categorie":"Aliment","quantite":5,"unite":"sacs",
         "emplacement":"Magasin","seuilAlerte":10},
        {"id":"k2","code":"STK-0002","produit":"Sel","categorie":"Aliment","quantite":50,"unite":"kg","seuilAlerte":5}])");
    put(store, K::ventes, R"([
        {"id":"v1","code":"VTE-0001","date":"2025-03-03","client":"Boucherie","produit":"Bélier","quantite":1,
         "unite":"tête","total":90000},
        {"id":"v2","code":"VTE-0002","date":"2025-03-04","client":"Laiterie","produit":"Lait","quantite":20,
         "unite":"litres","total":7000}])");
    // The first sale is paid in three parts, one of them stored as text: 30000 + 20000 + 10000 =
    // 60000. The fourth payment names an unknown sale and must not show up in either row.
    put(store, K::encaissements, R"([
        {"id":"e1","venteId":"v1","montant":30000},{"id":"e2","venteId":"v1","montant":"20000"},
        {"id":"e3","venteId":"v1","montant":10000},{"id":"e4","venteId":"other","montant":500}])");
    put(store, K::achats, R"([{"id":"c1","code":"ACH-0001","date":"2025-03-05","fournisseur":"Agro","nature":"Stock",
        "libelle":"Son de blé","montant":15000,"financeCode":"FIN-0002"}])");
    // One receipt and one expense give the balance used throughout the tests: 1234567 - 15000 =
    // 1219567.
    put(store, K::finances, R"([
        {"id":"o1","code":"FIN-0001","dateOperation":"2025-03-03","type":"Recette","libelle":"Vente","categorie":"Ventes",
         "montant":1234567,"modePaiement":"Espèces"},
        {"id":"o2","code":"FIN-0002","dateOperation":"2025-03-05","type":"Dépense","libelle":"Achat",
         "categorie":"Aliments","montant":15000,"modePaiement":"Mobile money"}])");
}

// A function that returns a value cannot use ASSERT, so an unknown name is reported without
// stopping here. Callers must pass a name that findReport knows.
const ReportKind& kind(std::string_view name)
{
    const ReportKind* found = findReport(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

// Runs each case through both the PDF table and the CSV, so a change to one of them that the other
// does not follow is caught.
TEST(ReportTables, EachReportListsItsRecordsWithLinksResolvedOrMarked)
{
    test::StoreFixture fixture;
    fillRegisters(fixture.store);
    Registers registers(fixture.store);

    struct Case
    {
        const char* name;
        const char* report;
        std::size_t row;
        std::vector<std::string> cells;
    };
    // The row is the position in the finished table, which here follows the order of the records
    // in the register. A link to nothing reads "Non rattaché" for a breeder or farm, but a dash
    // for an animal's parent or herd.
    const Case cases[] = {
        {"a breeder: first name and name",
         "eleveurs-elevage",
         0,
         {"ELV-0001", "Awa Issa", "+227 90", "Tillabéri", "Say", "Kirtachi", "Bovin", "Actif"}},
        {"a farm without commune is placed by its region; its present animals counted",
         "elevages-elevage",
         0,
         {"ELG-0001", "Ferme A", "Awa Issa", "Familial · Sédentaire", "Dosso", "12.5", "Lait", "2"}},
        {"a farm whose breeder is gone; a sold animal does not count",
         "elevages-elevage",
         1,
         {"ELG-0002", "Ferme B", "Non rattaché", "Coopératif · Transhumant", "Say", "3", "Viande", "1"}},
        {"an animal: breed after the species, a missing father and herd read —",
         "animaux-elevage",
         1,
         {"ANI-0002", "NE-2", "Bovin · Azawak", "Mâle", "", "NE-1", "—", "—", "Présent"}},
        {"an intervention on one animal",
         "sante-elevage",
         0,
         {"SAN-0001", "2025-01-05", "Vaccination", "NE-1", "PPR", "Vaccin", "Dr Ali", "2026-01-05", "2500"}},
        {"an intervention on a herd names it with its head count",
         "sante-elevage",
         1,
         {"SAN-0002", "2025-02-01", "Déparasitage", "Grand troupeau (12)", "", "", "", "", "1000"}},
        {"a mating with a known male",
         "reproduction-elevage",
         0,
         {"REP-0001", "NE-1", "NE-2", "2024-09-01", "Positif", "2025-01-28", "Mise bas", "1/2"}},
        {"without a male, the method",
         "reproduction-elevage",
         1,
         {"REP-0002", "NE-4", "Insémination artificielle", "", "", "", "", "/"}},
        {"a weighing", "pesees-elevage", 0, {"PES-0001", "NE-2", "2025-03-01", "312.5", "Bascule", "3"}},
        {"production whose breeder and farm are unknown; the price in French format",
         "production-elevage",
         1,
         {"PRD-0002", "Fromage", "Non rattaché", "Non rattaché", "2025-03-02", "2", "kg", "2\u202f500 FCFA"}},
        {"a stock article", "stocks-elevage", 0, {"STK-0001", "Son", "Aliment", "5", "sacs", "Magasin", "10"}},
        {"a sale with three payments shows their sum",
         "ventes-elevage",
         0,
         {"VTE-0001", "2025-03-03", "Boucherie", "Bélier", "1 tête", "90000", "60000"}},
        {"a sale without payment shows 0",
         "ventes-elevage",
         1,
         {"VTE-0002", "2025-03-04", "Laiterie", "Lait", "20 litres", "7000", "0"}},
        {"a purchase",
         "achats-elevage",
         0,
         {"ACH-0001", "2025-03-05", "Agro", "Stock", "Son de blé", "15000", "FIN-0002"}},
        {"a finance operation, its amount in French format",
         "finances-elevage",
         0,
         {"FIN-0001", "2025-03-03", "Recette", "Vente", "Ventes", "1\u202f234\u202f567 FCFA", "Espèces"}},
    };
    for (const Case& c : cases) {
        ReportTable table = buildReport(kind(c.report), registers, "Coopérative", "2025-03-14");
        // Guards the indexing on the next line: a table that is too short ends the test instead of
        // reading past its rows.
        ASSERT_LT(c.row, table.rows.size()) << c.name;
        EXPECT_EQ(texts(table.rows[c.row]), c.cells) << c.name;
        // A column added to the rows but not to the headers, or the reverse, would shift the
        // exported file.
        EXPECT_EQ(table.headers.size(), c.cells.size()) << c.name;
        EXPECT_EQ(table.subtitle, "Coopérative");
        CsvTable csv = buildReportCsv(kind(c.report), registers, "2025-03-14");
        EXPECT_EQ(csv.headers, table.headers) << c.name << ": the CSV has the PDF's headers and rows";
        EXPECT_EQ(texts(csv.rows[c.row]), c.cells) << c.name;
    }
    // Numbers stay numbers (a spreadsheet sums them), stored texts stay texts.
    ReportTable sales = buildReport(kind("ventes-elevage"), registers, "", "2025-03-14");
    // Columns 5 and 6 are the sale's total and the sum of its payments. The comparison above goes
    // through texts() and would not notice if they became strings.
    EXPECT_TRUE(sales.rows[0][5].is_number());
    EXPECT_TRUE(sales.rows[0][6].is_number());

    struct Summary
    {
        const char* report;
        std::vector<std::string> lines;
    };
    // The estimated value is 10 × 350 + 2 × 2500 = 8500. Quantities are added per unit, so litres
    // and kilograms stay apart. The species count takes the animals that are present, hence two
    // Ovin although three are recorded.
    const Summary summaries[] = {
        {"eleveurs-elevage", {"Total : 1"}},
        {"elevages-elevage", {"Total : 2", "Surface : 15,5 ha"}},
        {"animaux-elevage", {"Présents : 3", "Par espèce : Ovin : 2 · Bovin : 1"}},
        {"sante-elevage", {"Interventions : 2"}},
        {"reproduction-elevage", {"Événements : 2"}},
        {"pesees-elevage", {"Pesées : 1"}},
        {"production-elevage", {"Quantités : 10 litres · 2 kg", "Valeur estimée : 8\u202f500 FCFA"}},
        {"stocks-elevage", {"Lignes : 2", "Alertes : 1"}},
        {"ventes-elevage", {"Ventes : 2"}},
        {"achats-elevage", {"Achats : 1"}},
        {"finances-elevage",
         {"Recettes : 1\u202f234\u202f567 FCFA", "Dépenses : 15\u202f000 FCFA", "Solde : 1\u202f219\u202f567 FCFA"}},
    };
    for (const Summary& s : summaries)
        EXPECT_EQ(buildReport(kind(s.report), registers, "", "2025-03-14").summary, s.lines) << s.report;
}

TEST(ReportTables, TheGeneralReportsPdfAndCsvListDifferentLines)
{
    test::StoreFixture fixture;
    fillRegisters(fixture.store);
    // Takes the place of the animals from fillRegisters. The first is a birth on the farm in 2025;
    // of the two deaths, only the one dated 2025 belongs to the year of the report.
    put(fixture.store, K::animaux, R"([
        {"id":"a1","espece":"Caprin","statut":"Présent","origine":"Né sur place","dateNaissance":"2025-01-02"},
        {"id":"a2","espece":"Bovin","statut":"Présent"},{"id":"a3","espece":"Bovin","statut":"Présent"},
        {"id":"a4","espece":"Ovin","statut":"Mort","dateSortie":"2025-02-02"},
        {"id":"a5","espece":"Ovin","statut":"Mort","dateSortie":"2024-02-02"}])");
    Registers registers(fixture.store);
    const ReportKind& general = kind("rapport-general-elevage");

    // The name contains angle brackets to show that the table keeps it as typed; nothing is
    // escaped for HTML at this stage.
    ReportTable pdf = buildReport(general, registers, "Coopérative <Say>", "2025-03-14");
    EXPECT_EQ(pdf.title, "Rapport général ORNAKI Bovara");
    EXPECT_EQ(pdf.headers, (std::vector<std::string>{"Indicateur", "Valeur"}));
    // The year in the births and deaths lines comes from the date passed in. Species appear in the
    // order in which they are first met, not by size: Caprin with 1 comes before Bovin with 2.
    const std::vector<std::vector<std::string>> pdfRows = {
        {"Éleveurs", "1"},
        {"Élevages", "2"},
        {"Surface pastorale déclarée", "15,5 ha"},
        {"Cheptel présent", "3"},
        {"Répartition par espèce", "Caprin : 1 · Bovin : 2"},
        {"Naissances 2025", "1"},
        {"Mortalités 2025", "1"},
        {"Interventions sanitaires", "2"},
        {"Production enregistrée", "10 litres · 2 kg"},
        {"Valeur estimée de la production", "8\u202f500 FCFA"},
        {"Produits en stock", "2"},
        {"Recettes", "1\u202f234\u202f567 FCFA"},
        {"Dépenses", "15\u202f000 FCFA"},
        {"Solde", "1\u202f219\u202f567 FCFA"},
    };
    ASSERT_EQ(pdf.rows.size(), pdfRows.size());
    for (std::size_t i = 0; i < pdfRows.size(); ++i)
        EXPECT_EQ(texts(pdf.rows[i]), pdfRows[i]) << i;
    EXPECT_EQ(pdf.summary, (std::vector<std::string>{"Structure : Coopérative <Say>"}));

    CsvTable csv = buildReportCsv(general, registers, "2025-03-14");
    // Here the unit moves into the label and the value stays a bare number, 15.5 instead of "15,5
    // ha", so that a spreadsheet can calculate with it.
    const std::vector<std::vector<std::string>> csvRows = {
        {"Éleveurs", "1"},
        {"Élevages", "2"},
        {"Surface (ha)", "15.5"},
        {"Cheptel présent", "3"},
        {"Répartition par espèce", "Caprin : 1 · Bovin : 2"},
        {"Naissances 2025", "1"},
        {"Mortalités 2025", "1"},
        {"Valeur production (FCFA)", "8500"},
        {"Recettes (FCFA)", "1234567"},
        {"Dépenses (FCFA)", "15000"},
        {"Solde (FCFA)", "1219567"},
    };
    // Eleven lines against fourteen in the PDF. The test stops on a mismatch because the loop
    // indexes both lists together.
    ASSERT_EQ(csv.rows.size(), csvRows.size()) << "no line for interventions, production or stocked products";
    for (std::size_t i = 0; i < csvRows.size(); ++i) {
        EXPECT_EQ(texts(csv.rows[i]), csvRows[i]) << i;
        if (i != 4) {
            EXPECT_TRUE(csv.rows[i][1].is_number()) << i;
        }
    }
}

// Goes through reportKinds(), so a report added later is checked for headers and for emptiness
// without a change here.
TEST(ReportTables, EmptyRegistersGiveHeadersOnlyAndZeroSummaries)
{
    test::StoreFixture fixture;
    Registers registers(fixture.store);
    for (const ReportKind& report : reportKinds()) {
        ReportTable table = buildReport(report, registers, "", "2025-03-14");
        EXPECT_FALSE(table.headers.empty()) << report.name;
        // The general report has fixed lines even without data, so the checks for an empty table
        // do not apply to it. Its breakdown then reads "aucun" instead of being blank.
        if (report.name == "rapport-general-elevage") {
            EXPECT_EQ(texts(table.rows[4]), (std::vector<std::string>{"Répartition par espèce", "aucun"}));
            continue;
        }
        EXPECT_TRUE(table.rows.empty()) << report.name;
        EXPECT_TRUE(buildReportCsv(report, registers, "2025-03-14").rows.empty()) << report.name;
    }
    EXPECT_EQ(buildReport(kind("animaux-elevage"), registers, "", "2025-03-14").summary,
              (std::vector<std::string>{"Présents : 0", "Par espèce : aucun"}));
    // A known name behind a path prefix is still an unknown report: no part of the name is
    // stripped before the lookup.
    EXPECT_EQ(findReport("../animaux-elevage"), nullptr);
}

// ---- The screen and its routes -------------------------------------------------------------------------

struct ReportsScreen : ::testing::Test
{
    // Held as a member because the class itself derives from the gtest base that TEST_F needs.
    test::AppFixture fixture;
    // The application's own store, by reference, so rows put there are the ones the routes read.
    Store& store() { return fixture.app->state().store; }

    // Exports one report in the browser and fetches the offered file.
    Response exported(std::string_view format, std::string_view report, std::string* message = nullptr)
    {
        Response answer = fixture.send("POST", "/rapports/" + std::string(format) + "?rapport=" + std::string(report));
        // Read before looking for the link, so that a refusal, which offers no file, still hands
        // its message to the caller.
        if (message)
            *message = messageOf(answer.body);
        // The address runs from here to the quote that closes its attribute. When there is no
        // link, the empty Response tells the caller that nothing was offered.
        auto at = answer.body.find("/fichier?jeton=");
        if (at == std::string::npos)
            return {};
        return fixture.send("GET", answer.body.substr(at, answer.body.find('"', at) - at));
    }
};

// The cards count records or present animals, not quantities: Cheptel is 3 out of 4 animals, and
// Production is the 2 entries, whatever their litres and kilograms.
TEST_F(ReportsScreen, CountersAndCardsSumUpTheRegisters)
{
    fillRegisters(store());
    std::string body = fixture.send("GET", "/module?id=rapports").body;
    EXPECT_EQ(test::cardValue(body, "Cheptel"), "3");
    EXPECT_EQ(test::cardValue(body, "Production"), "2");
    EXPECT_EQ(test::cardValue(body, "Stocks"), "2");
    // The card holds the bare amount, while the finance report's description below gives the same
    // balance with its currency.
    EXPECT_EQ(test::cardValue(body, "Solde"), "1\u202f219\u202f567");
    // These pieces are compared with the raw page, so the ampersand of the title is written in its
    // escaped form.
    for (const char* text :
         {"Rapports &amp; exports", "Exporter le rapport général", "Rapport général",
          "Synthèse des principaux indicateurs de l’élevage.", "1 fiche(s) enregistrée(s).", "2 élevage(s), 15,5 ha.",
          "3 animal(aux) présent(s) sur 4 fiche(s).", "2 intervention(s) sanitaire(s).",
          "2 événement(s) de reproduction.", "1 pesée(s) enregistrée(s).", "2 relevé(s) de production.",
          "2 ligne(s), 1 alerte(s).", "2 vente(s).", "1 achat(s).", "Solde : 1\u202f219\u202f567 FCFA.",
          "CSV : enregistre une copie pour tableur, sans modifier les registres."})
        EXPECT_NE(body.find(text), std::string::npos) << text;
    EXPECT_NE(body.find("hx-post=\"/rapports/csv?rapport=achats-elevage\""), std::string::npos);
}

TEST_F(ReportsScreen, HostileTextsAreGuardedInTheCsvAndPrintedLiterallyInThePdf)
{
    // The raw string needs its own delimiter because the formula contains a closing parenthesis
    // followed by a quote, which would end a plain one. The status is a real number, to be
    // compared with the phone text that also reads as minus three.
    put(store(), K::eleveurs, R"J([{"id":"b1","code":"=HYPERLINK(\"http://x\")","prenom":"<script>alert(1)</script>",
        "nom":"\"Dupont\"","telephone":" -3","region":"@SUM(A1)","statut":-3}])J");
    std::string message;
    Response csv = exported("csv", "eleveurs-elevage", &message);
    EXPECT_EQ(message, "CSV enregistré : Téléchargements du navigateur / eleveurs-elevage.csv");
    // The file opens with a UTF-8 byte order mark, separates with semicolons and doubles inner
    // quotes. Texts starting with = or @, or with a minus after a space, get a leading apostrophe
    // so that a spreadsheet does not run them as formulas. The number -3 stays as it is, and the
    // script tag is plain text in a CSV.
    EXPECT_EQ(csv.body, "\xEF\xBB\xBF\"Code\";\"Nom\";\"Téléphone\";\"Région\";\"Commune\";\"Village\";"
                        "\"Espèce principale\";\"Statut\"\r\n"
                        "\"'=HYPERLINK(\"\"http://x\"\")\";\"<script>alert(1)</script> \"\"Dupont\"\"\";\"' -3\";"
                        "\"'@SUM(A1)\";\"\";\"\";\"\";\"-3\"");

    // Set directly in the state, as the PDF prints the structure's name under its title. Tags must
    // come out as the characters typed.
    fixture.app->state().structure["nom"] = "Coop <b>&</b>";
    Response pdf = exported("pdf", "eleveurs-elevage", &message);
    EXPECT_EQ(message, "PDF enregistré : Téléchargements du navigateur / eleveurs-elevage.pdf");
    ASSERT_TRUE(pdf.body.starts_with("%PDF-"));
    test::TempDir dir;
    // The stream is a temporary that closes at the end of this statement, so the file is fully
    // written before the tool opens it.
    std::ofstream(dir.path() / "r.pdf", std::ios::binary) << pdf.body;
    std::string command =
        "pdftotext -layout " + (dir.path() / "r.pdf").string() + " " + (dir.path() / "r.txt").string();
    // Needs pdftotext on the machine; without it the test stops here instead of searching an
    // output that was never made.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir.path() / "r.txt");
    std::string words((std::istreambuf_iterator<char>(in)), {});
    // Only the opening tag is searched for, since a longer text could be split over several lines
    // by the width of its column.
    for (const char* text : {"Rapport des éleveurs", "Coop <b>&</b>", "<script>", "Total : 1"})
        EXPECT_NE(words.find(text), std::string::npos) << text;
}

TEST_F(ReportsScreen, AnUnknownReportIsRefusedAndNothingIsOffered)
{
    for (const char* format : {"pdf", "csv"}) {
        std::string message;
        // Both formats get a name that ends like a real report, and each must refuse it with a
        // message and no download link.
        Response file = exported(format, "../animaux-elevage", &message);
        EXPECT_TRUE(file.body.empty()) << format;
        EXPECT_NE(message.find("rapport inconnu"), std::string::npos) << format;
        EXPECT_TRUE(message.starts_with("Impossible d")) << format;
    }
}

// Stands in for the desktop side: it records each call and returns whatever the test last put in
// answer, which stays in force until it is changed.
struct FakeHost : HostBridge
{
    HostResult call(std::string_view command, const json::object& arguments) override
    {
        calls.emplace_back(command, arguments);
        return answer;
    }
    // Holds copies of the arguments in call order, so they can still be examined after the request
    // has ended.
    std::vector<std::pair<std::string, json::object>> calls;
    HostResult answer;
};

// The three exports cover the three kinds of answer a host gives here: a path, an error, and an
// object that also says the file was opened.
TEST(ReportsInTheWindow, TheHostSavesEachReportUnderItsNameAndItsAnswerIsTold)
{
    test::TempDir dir;
    // The application receives pointers to the clock and the host, so both are declared before it
    // and outlive it.
    FixedClock clock = fixedClockAt("2025-03-14");
    FakeHost host;
    Application app(AppConfig{dir.path(), &clock, &host});
    fillRegisters(app.state().store);
    // Splits the address at the question mark, since the request takes the path and the decoded
    // query separately; each address given must contain one.
    auto send = [&](std::string path) {
        Request request;
        request.method = "POST";
        request.path = path.substr(0, path.find('?'));
        request.query = parseUrlEncoded(path.substr(path.find('?') + 1));
        // Marks the request as coming from the window, where the file goes to the host instead of
        // being offered as a download.
        request.hostPresent = true;
        return messageOf(app.handle(request).body);
    };
    // The host may save under another name than the one requested, here with "-1" added, and the
    // message must show the path it returned.
    host.answer = json::value("/home/a/Downloads/ventes-elevage-1.csv");
    EXPECT_EQ(send("/rapports/csv?rapport=ventes-elevage"), "CSV enregistré : /home/a/Downloads/ventes-elevage-1.csv");
    // The host's own text is placed after the fixed sentence, so the user sees the reason for the
    // failure.
    host.answer = HostError{"Dossier Telechargements introuvable"};
    EXPECT_EQ(send("/rapports/csv?rapport=achats-elevage"),
              "Impossible d'enregistrer le CSV : Dossier Telechargements introuvable");
    // An object instead of a plain string carries the opened flag, which changes the wording to
    // "enregistré et ouvert".
    host.answer = json::value(json::object{{"path", "/home/a/Downloads/x.pdf"}, {"opened", true}});
    EXPECT_EQ(send("/rapports/pdf?rapport=rapport-general-elevage"),
              "PDF enregistré et ouvert : /home/a/Downloads/x.pdf");

    // The failed export counts too, since the host was called before it answered with an error.
    ASSERT_EQ(host.calls.size(), 3u);
    // The requested names come from the report alone, without the suffix that the host added to
    // the first one.
    const std::pair<const char*, const char*> expected[] = {
        {"save_report_csv", "ventes-elevage.csv"},
        {"save_report_csv", "achats-elevage.csv"},
        {"save_report_pdf", "rapport-general-elevage.pdf"},
    };
    for (std::size_t i = 0; i < host.calls.size(); ++i) {
        EXPECT_EQ(host.calls[i].first, expected[i].first);
        EXPECT_EQ(host.calls[i].second.at("filename"), expected[i].second);
    }
    // The content handed to the host is the finished CSV: the three payments of the first sale
    // appear as their sum, ungrouped and in quotes.
    EXPECT_NE(std::string(host.calls[0].second.at("content").as_string()).find("\"60000\""), std::string::npos);
}

} // namespace
} // namespace ornaki
