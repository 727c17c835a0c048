// Tests of the imports from a spreadsheet: the reading of a CSV file (encodings, separators, cells, bounds and
// files that cannot be taken), header keys and dates; then the animals' import through the application — its
// preview with the form's own refusals, parents named by rows of the same file, the confirmation in one
// operation under a refused write and a process killed after each write, the refused rows and the export.
#include "core/base64.hpp"
#include "core/csv_read.hpp"
#include "core/helpers.hpp"
#include "livestock/animals.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// Answers are whole pages and messages carry variable figures, so the tests look for a fragment.
// An empty part is found in any text and would prove nothing.
bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// ---- Reading the file ------------------------------------------------------------------------------------

TEST(CsvRead, EncodingsAndSeparatorsDetected)
{
    struct Case
    {
        // Printed with each failed check, since the cases share one loop and the line number alone
        // would not tell which sample failed.
        const char* name;
        std::string bytes;
        const char* encoding;
        char separator;
        const char* header1; // the second header
        const char* cell;    // the first row's second cell
    };
    // Several literals are cut in two after a hexadecimal escape, because such an escape takes in
    // all the hex digits that follow: "\xE8ce" would be read as one oversized character, while
    // "\xE8" "ce" is the byte E8 and then "ce". The two euro samples differ only by their bytes:
    // 80 and 9C are € and œ in Windows-1252, A4 and BD are the same characters in ISO-8859-15. The
    // UTF-16 sample gives its length, 2 bytes of mark and 10 units of 2 bytes, because a plain
    // literal would stop at its first zero byte.
    const Case cases[] = {
        {"French spreadsheet in UTF-8 with a mark, CR LF", "\xEF\xBB\xBFIdentifiant;Espèce\r\nA1;Bovin\r\n", "UTF-8", ';',
         "Espèce", "Bovin"},
        {"Windows-1252 with é", "Identifiant;Esp\xE8" "ce\r\nA1;B\xE9" "b\xE9\r\n", "Windows-1252", ';', "Espèce",
         "Bébé"},
        {"Windows-1252 with its own € and œ", "Identifiant;Prix\r\nA1;5 \x80 \x9C" "uf\r\n", "Windows-1252", ';',
         "Prix", "5 € œuf"},
        {"ISO-8859-15 with € and œ", "Identifiant;Prix\nA1;5 \xA4 \xBD" "uf\n", "ISO-8859-15", ';', "Prix", "5 € œuf"},
        {"commas, a quoted cell holding one", "Identifiant,Nom\nA1,\"Dupont, Jean\"\nA2,Awa\n", "UTF-8", ',', "Nom",
         "Dupont, Jean"},
        {"tabs", "Identifiant\tNom\nA1\tAwa\n", "UTF-8", '\t', "Nom", "Awa"},
        {"semicolons with decimal commas in the cells", "Identifiant;Poids (kg)\nA1;352,5\nA2;400,25\n", "UTF-8", ';',
         "Poids (kg)", "352,5"},
        {"a quoted cell with a doubled quote and a line break", "Identifiant;Nom\nA1;\"Le \"\"grand\"\"\nblanc\"\n",
         "UTF-8", ';', "Nom", "Le \"grand\"\nblanc"},
        {"UTF-16 with its mark", std::string("\xFF\xFEI\0d\0;\0N\0\xE9\0\n\0A\0;\0B\0\n\0", 22), "UTF-16", ';', "Né",
         "B"},
        {"a formula stays text", "Identifiant;Nom\n=cmd|' /C calc'!A0;x\n", "UTF-8", ';', "Nom", "x"},
    };
    for (const auto& c : cases) {
        CsvSheet table = readCsvTable(c.bytes);
        // The fatal form is used wherever later lines index the table: after an error or with a
        // missing header, headers[1] and rows[0] would be read out of bounds. It leaves the whole
        // test, so the remaining cases are not run.
        ASSERT_EQ(table.error, "") << c.name;
        EXPECT_EQ(table.encoding, c.encoding) << c.name;
        EXPECT_EQ(table.separator, c.separator) << c.name;
        ASSERT_EQ(table.headers.size(), 2u) << c.name;
        EXPECT_EQ(table.headers[1], c.header1) << c.name;
        ASSERT_FALSE(table.rows.empty()) << c.name;
        EXPECT_EQ(table.rows[0][1], c.cell) << c.name;
    }
    // The loop compares only the second cell, so the formula itself, in the first cell, is checked
    // apart. Reading must leave it untouched; the guard against formulas belongs to the export.
    EXPECT_EQ(readCsvTable("Identifiant;Nom\n=cmd|' /C calc'!A0;x\n").rows[0][0], "=cmd|' /C calc'!A0");
    CsvSheet lines = readCsvTable("A;B\n\n1;\"x\ny\"\n;\n2;z\n");
    EXPECT_EQ(lines.rows.size(), 2u) << "blank lines are skipped";
    EXPECT_EQ(lines.lines, (std::vector<std::size_t>{3, 6})) << "rows keep their line in the file";
}

TEST(CsvRead, FilesThatCannotBeTakenSaySoInFrench)
{
    std::string many = "Identifiant;Nom\n";
    // The bound is inclusive, so this makes 50,001 data rows, from A0 to A50000, and the header is
    // not among them.
    for (int i = 0; i <= 50'000; ++i)
        many += "A" + std::to_string(i) + ";x\n";
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", "Le fichier est vide."},
        {"blank", " \r\n\r\n", "Le fichier est vide."},
        {"a workbook", std::string("PK\x03\x04\x14\0\0\0", 8), "Ce fichier est un classeur (.xlsx ou .ods)"},
        {"binary", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "n’est pas un fichier texte"},
        {"one column", "Identifiant\nA1\nA2\n", "Une seule colonne a été lue"},
        {"headers only", "Identifiant;Nom\r\n", "Le fichier n’a que sa ligne d’en-tête"},
        {"mixed encodings", "Identifiant;Nom\nA1;Bébé\nA2;B\xE9" "b\xE9\n", "mélange plusieurs encodages"},
        {"too many rows", many, "lignes : découpez-le en plusieurs fichiers."},
        {"a huge cell", "Identifiant;Nom\nA1;" + std::string(10 * 1024 * 1024, 'x') + "\n",
         "Ligne 2 : une cellule dépasse 10"},
    };
    for (const auto& c : cases) {
        CsvSheet table = readCsvTable(c.bytes);
        // Only a part of each message is compared, which leaves the figures in it free.
        EXPECT_TRUE(contains(table.error, c.message)) << c.name << ": " << table.error;
        EXPECT_TRUE(table.rows.empty()) << c.name;
    }
}

TEST(CsvRead, HeaderKeysAndDates)
{
    // Two headers match when their keys are equal. The key drops case, accents, spaces and signs
    // such as ° or parentheses, but keeps the letters of a unit: "Poids (kg)" gives "poidskg", not
    // "poids".
    EXPECT_EQ(headerKey("N° boucle"), "nboucle");
    EXPECT_EQ(headerKey("  Date de  NAISSANCE "), headerKey("date de naissance"));
    EXPECT_EQ(headerKey("ÉLEVAGE"), "elevage");
    EXPECT_EQ(headerKey("Mère"), headerKey("mere"));
    EXPECT_EQ(headerKey("Poids (kg)"), "poidskg");
    struct Case
    {
        const char* cell;
        // Two results without a date must stay apart: an empty string means the cell was blank,
        // which a row may be allowed, while nullopt means something was written that is not a
        // date, which is a refusal.
        std::optional<std::string> date;
    };
    // Day comes before month, so 4/3/2024 is 4 March. 45365 is a spreadsheet's day count: 45292 is
    // 1 January 2024, and 73 days later is 14 March. A bare "2024" must not be taken for such a
    // count, which would give a day in 1905. Days that the calendar lacks, such as 31/02, and
    // years of two digits are refused instead of being adjusted.
    const Case cases[] = {
        {"14/03/2024", "2024-03-14"},  {"4/3/2024", "2024-03-04"},   {"14-03-2024", "2024-03-14"},
        {"14.03.2024", "2024-03-14"},  {"2024-03-14", "2024-03-14"}, {"2024-03-14T00:00:00", "2024-03-14"},
        {"14/03/2024 00:00", "2024-03-14"}, {"45365", "2024-03-14"}, {"45365,0", "2024-03-14"},
        {"", ""},                      {"  ", ""},                   {"31/02/2024", std::nullopt},
        {"2024-02-30", std::nullopt},  {"14/03/24", std::nullopt},   {"mars 2024", std::nullopt},
        {"2024", std::nullopt},        {"=TODAY()", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(importDate(c.cell), c.date) << c.cell;
}

// ---- The animals' import -------------------------------------------------------------------------------

json::object animal(const char* id, const char* identifiant, const char* sexe = "Femelle", const char* birth = "")
{
    // The id also ends the code ("2" gives ANI-0002), so ids of one digit keep the codes four
    // digits long. Later tests rely on these values: the entry date shows that an update keeps
    // what the file lacks, and farm e1 shows that a herd can move an animal.
    return json::object{{"id", id},
                        {"code", std::string("ANI-000") + id},
                        {"identifiant", identifiant},
                        {"nom", ""},
                        {"espece", "Bovin"},
                        {"race", ""},
                        {"sexe", sexe},
                        {"dateNaissance", birth},
                        {"naissanceEstimee", false},
                        {"mereId", ""},
                        {"pereId", ""},
                        {"troupeauId", ""},
                        {"elevageId", "e1"},
                        {"origine", "Né sur place"},
                        {"dateEntree", "2024-02-01"},
                        {"statut", "Présent"},
                        {"dateSortie", ""},
                        {"motifSortie", ""},
                        {"signes", ""},
                        {"observations", ""},
                        {"createdAt", "2024-02-01T08:00:00.000Z"},
                        {"updatedAt", "2024-02-01T08:00:00.000Z"}};
}

json::object with2(json::object record)
{
    record["numeroElectronique"] = "250268500000002";
    return record;
}

// The codes end at ELG-0002, so farms added by an import are numbered from ELG-0003.
const json::array FARMS{json::object{{"id", "e1"}, {"code", "ELG-0001"}, {"nom", "Ferme de Kollo"}},
                        json::object{{"id", "e2"}, {"code", "ELG-0002"}, {"nom", "Campement Dosso"}}};
// The herd belongs to e2 while the stored animals are in e1. This gap is what makes the farm
// change visible when a row puts NE-001 in the herd.
const json::array HERDS{json::object{{"id", "t1"},
                                     {"code", "TRP-0001"},
                                     {"nom", "Laitières"},
                                     {"espece", "Bovin"},
                                     {"statut", "Actif"},
                                     {"elevageId", "e2"}}};

// Every row's outcome is known: new ones, an update, and each kind of refusal.
const std::string FILE_TEXT =
    "\xEF\xBB\xBF"
    "N° boucle;Numéro électronique;Espèce;Sexe;Date de naissance;Mère;Élevage;Troupeau;Colonne inconnue\r\n"
    "NE-100;250 268500000100;bovin;F;12/01/2023;NE-101;ELG-0001;;x\r\n"     // line 2: mother further down
    "NE-101;;Bovin;F;2019-05-01;;Ferme de Kollo;;x\r\n"                     // line 3: the mother
    "ne-001;;Bovin;F;;;ELG-0001;TRP-0001;x\r\n"                             // line 4: update of NE-001
    "NE-102;;Bovin;M;01/01/2024;;ELG-0009;;x\r\n"                           // line 5: unknown farm
    "NE-100;;Bovin;F;;;ELG-0001;;x\r\n"                                     // line 6: duplicate
    "NE-103;;Bovin;F;32/01/2024;;ELG-0001;;x\r\n"                           // line 7: unreadable date
    "NE-104;250.268500000100;Bovin;F;;;ELG-0001;;x\r\n"                     // line 8: electronic duplicate
    "NE-108;250268500000002;Bovin;F;;;ELG-0001;;x\r\n"                      // line 9: electronic number of NE-002
    "NE-105;;Bovin;F;01/01/2030;;ELG-0001;;x\r\n"                           // line 10: born in the future
    "NE-106;;Bovin;F;01/01/2024;NE-102;ELG-0001;;x\r\n"                     // line 11: mother refused (and male)
    "NE-107;;Bovin;F;01/01/2024;NE-002;ELG-0001;;x\r\n"                     // line 12: mother is a male
    "=cmd|' /C calc'!A0;;Bovin;M;;;ELG-0001;;x\r\n"                         // line 13: a formula, kept as text
    "<img src=x onerror=alert(1)>;;Chameau;F;;;ELG-0001;;x\r\n";            // line 14: unknown species

// Starts each import test from the same store: two farms, one herd, the female NE-001 and the male
// NE-002, who carries an electronic number. Every test builds its own, so the codes and counts it
// expects do not depend on the other tests.
struct ImportApp : test::AppFixture
{
    ImportApp()
    {
        saveCollection(store(), StorageKey::elevages, FARMS);
        saveCollection(store(), StorageKey::troupeaux, HERDS);
        saveCollection(store(), StorageKey::animaux,
                       json::array{animal("1", "NE-001"), with2(animal("2", "NE-002", "Mâle", "2018-01-01"))});
        app->handle(get("/demarrage"));
        app->handle(get("/module?id=animaux"));
    }
    // A reference to the running application's own store, so a test can compare its raw text or
    // make a write fail under the very next request.
    Store& store() { return app->state().store; }
    // Loads the collection anew at each call, so the result shows what was stored and does not
    // follow later imports. The collection must exist, since the result is dereferenced unchecked.
    json::array animals() { return *loadCollection(store(), StorageKey::animaux); }
    // The match is exact, case included: after the import "ne-001" is found and "NE-001" would not
    // be. The pointer leads into the array passed in, so that array must be kept in a variable for
    // as long as the pointer is used. Returns null when no row matches.
    const json::object* byIdentifier(const json::array& rows, std::string_view identifiant)
    {
        for (const auto& row : rows)
            if (textField(row.as_object(), "identifiant") == identifiant)
                return &row.as_object();
        return nullptr;
    }
};

// Builds the request as the import expects it: the text in base64 as the body, and its size before
// encoding in "taille". For "A;B" the size is 3 and the body has 4 characters. The other entries
// of the query carry the column mapping when there is one. The path is that of the animals; tests
// of other imports replace it afterwards.
Request importRequest(std::string_view action, const std::string& text, std::map<std::string, std::string> query = {})
{
    Request request = test::post("/animaux/import/" + std::string(action), {}, std::move(query));
    request.query["taille"] = std::to_string(text.size());
    request.body = base64Encode(text);
    return request;
}

TEST(AnimalsImport, PreviewShowsEveryRowWithTheFormsRefusals)
{
    ImportApp f;
    // The stored text itself is kept, not the parsed records, so that even a rewrite with equal
    // records in another order would be noticed.
    std::string before = *f.store().get(StorageKey::animaux);
    std::string preview = f.app->handle(importRequest("apercu", FILE_TEXT)).body;
    EXPECT_TRUE(contains(preview, "Fichier lu : UTF-8, séparateur « ; », 13 ligne(s)."));
    EXPECT_TRUE(contains(preview, "3 ajout(s) · 1 mise(s) à jour · 9 ligne(s) refusée(s)")) << preview.substr(0, 3000);
    for (const char* refusal : {
             "Élevage inconnu : « ELG-0009 ».",
             "Identifiant en double dans le fichier (ligne 2).",
             "Date de naissance illisible : « 32/01/2024 » (JJ/MM/AAAA attendu).",
             "Numéro électronique en double dans le fichier (ligne 2).",
             "La date de naissance ne peut pas être dans le futur.",
             "Ce numéro électronique est déjà attribué à un autre animal.", // the form's own check
             "La mère doit être une femelle de la même espèce.",
             "Espèce inconnue : « Chameau ».",
             "<td>&lt;img src=x onerror=alert(1)&gt;</td>",
         })
        EXPECT_TRUE(contains(preview, refusal)) << refusal;
    EXPECT_FALSE(contains(preview, "<img src=x")) << "nothing from the file is shown unescaped";
    // The mapping is shown with its selects, the unknown column ignored.
    EXPECT_TRUE(contains(preview, "<option value=\"identifiant\" selected>Identifiant</option>"));
    EXPECT_TRUE(contains(preview, "<option value=\"\" selected>(ignorer cette colonne)</option>"));
    EXPECT_EQ(*f.store().get(StorageKey::animaux), before) << "a preview writes nothing";

    // The mapping changed by the user: the birth column ignored, the future birth passes.
    std::map<std::string, std::string> mapping{{"col0", "identifiant"}, {"col1", "numeroElectronique"},
                                               {"col2", "espece"},      {"col3", "sexe"},
                                               {"col4", ""},            {"col5", "mere"},
                                               {"col6", "elevage"},     {"col7", "troupeau"},
                                               {"col8", ""}};
    // Keys are "col" and the column's position from zero, and an empty value ignores the column.
    // Without the birth dates, NE-103 (unreadable) and NE-105 (future) have nothing left to
    // refuse, so additions go from 3 to 5 and refusals from 9 to 7.
    std::string remapped = f.app->handle(importRequest("apercu", FILE_TEXT, mapping)).body;
    EXPECT_TRUE(contains(remapped, "5 ajout(s) · 1 mise(s) à jour · 7 ligne(s) refusée(s)"));
    // The identifier is what a row is matched or created by, so a mapping without it must stop the
    // import as a whole, not refuse the rows one by one.
    mapping["col0"] = "";
    EXPECT_TRUE(contains(f.app->handle(importRequest("apercu", FILE_TEXT, mapping)).body,
                         "Aucune colonne n’est associée à « Identifiant »"));
}

TEST(AnimalsImport, ConfirmWritesEveryAcceptedRowInOneOperation)
{
    ImportApp f;
    // No preview comes first: the confirmation receives the complete file again and checks it
    // itself, so it does not depend on a result kept from an earlier request.
    std::string done = f.app->handle(importRequest("confirmer", FILE_TEXT)).body;
    EXPECT_TRUE(contains(done, "Import terminé : 3 animal(aux) ajouté(s), 1 mis à jour, 9 ligne(s) refusée(s)"));
    // Kept in a variable because the four pointers below lead into it.
    json::array rows = f.animals();
    // Two animals were stored and three are added; the updated one is counted among the first two.
    EXPECT_EQ(rows.size(), 5u);
    const json::object* calf = f.byIdentifier(rows, "NE-100");
    const json::object* mother = f.byIdentifier(rows, "NE-101");
    const json::object* formula = f.byIdentifier(rows, "=cmd|' /C calc'!A0");
    const json::object* updated = f.byIdentifier(rows, "ne-001"); // as the file writes it
    ASSERT_TRUE(calf && mother && formula && updated);
    EXPECT_EQ(textOf(*calf, "mereId"), textOf(*mother, "id")) << "a mother named by a row further down";
    // The file writes this number with a space, which must go, or the same number typed two ways
    // would not be seen as a duplicate.
    EXPECT_EQ(textOf(*calf, "numeroElectronique"), "250268500000100");
    EXPECT_EQ(textOf(*calf, "dateNaissance"), "2023-01-12");
    EXPECT_EQ(textOf(*calf, "statut"), "Présent");
    EXPECT_EQ(textOf(*mother, "dateNaissance"), "2019-05-01");
    EXPECT_EQ(textOf(*updated, "troupeauId"), "t1");
    // The row names ELG-0001, which is e1, but also the herd t1, which is in e2: the herd wins.
    EXPECT_EQ(textOf(*updated, "elevageId"), "e2") << "the farm follows the herd's, as in the form";
    EXPECT_EQ(textOf(*updated, "code"), "ANI-0001");
    EXPECT_EQ(textOf(*updated, "dateEntree"), "2024-02-01") << "what the file leaves out is kept";
    std::vector<std::string> codes;
    for (const auto* made : {calf, mother, formula})
        codes.push_back(textOf(*made, "code"));
    EXPECT_EQ(codes, (std::vector<std::string>{"ANI-0003", "ANI-0004", "ANI-0005"}));
    EXPECT_EQ(textOf(rows.front().as_object(), "code"), "ANI-0005") << "the newest first";
}

TEST(AnimalsImport, AllOrNothingUnderARefusedWriteAndAKilledProcess)
{
    {
        ImportApp f;
        std::string before = *f.store().get(StorageKey::animaux);
        // Each of the three positions must really be reached: if the import made fewer writes, the
        // failure would never come and the answer would announce a success. The store is unchanged
        // after each round, so the next one starts from the same state.
        for (int n = 1; n <= 3; ++n) {
            f.store().failNthWrite(n);
            std::string answer = f.app->handle(importRequest("confirmer", FILE_TEXT)).body;
            EXPECT_TRUE(contains(answer, "Import impossible : rien n’a été enregistré")) << n;
            EXPECT_EQ(*f.store().get(StorageKey::animaux), before) << n;
        }
        f.store().failNthWrite(0);
    }
    // Declared outside the block because the directory must outlive the application that fills it:
    // the child processes and the later applications all work in it.
    test::TempDir dir;
    {
        FixedClock clock = fixedClockAt("2025-03-14");
        // The application holds a pointer to the clock, so the clock is declared first and
        // destroyed last.
        Application app(AppConfig{dir.path(), &clock, nullptr});
        saveCollection(app.state().store, StorageKey::elevages, FARMS);
        saveCollection(app.state().store, StorageKey::troupeaux, HERDS);
        saveCollection(app.state().store, StorageKey::animaux,
                       json::array{animal("1", "NE-001"), with2(animal("2", "NE-002", "Mâle", "2018-01-01"))});
    }
    int killed = 0;
    // Moves the kill one write further at each turn, until the import finishes before the kill is
    // reached. The directory is not refilled between turns: this works because a killed import
    // must leave the two original animals, the state the next turn needs.
    for (int killedAt = 1; killedAt <= 8; ++killedAt) {
        test::ChildEnd end = test::requestKilledAtWrite(dir.path(), killedAt, importRequest("confirmer", FILE_TEXT),
                                                        "Import terminé");
        FixedClock clock = fixedClockAt("2025-03-14");
        // Opened anew on the directory, so what is counted is what a restart would find and not
        // what the dead process had in memory.
        Application app(AppConfig{dir.path(), &clock, nullptr});
        json::array rows = *loadCollection(app.state().store, StorageKey::animaux);
        // Two rows mean that nothing was imported, five that everything was. Three or four would
        // be a partial import, which neither flag accepts.
        bool none = rows.size() == 2;
        bool all = rows.size() == 5;
        EXPECT_TRUE(none || all) << "killed after write " << killedAt << ": " << rows.size();
        if (end != test::ChildEnd::Killed) {
            EXPECT_TRUE(all) << "completes when not killed";
            break;
        }
        ++killed;
        EXPECT_TRUE(none) << "killed after write " << killedAt;
    }
    // Guards the loop itself: if the first child already ended normally, no kill would have been
    // tested and the checks above would still pass.
    EXPECT_GE(killed, 1);
}

TEST(AnimalsImport, RefusedRowsAndTheExportComeOutGuarded)
{
    ImportApp f;
    // The answer only holds a link to the file. This cuts the link out, from its path up to the
    // closing quote of the attribute, and requests it. Without a link it returns an empty text, on
    // which a check that something is absent would pass, so each use needs at least one check that
    // something is present.
    auto fetched = [&](const std::string& answer) {
        auto at = answer.find("/fichier?jeton=");
        if (at == std::string::npos)
            return std::string();
        return f.send("GET", answer.substr(at, answer.find('"', at) - at)).body;
    };
    std::string refused = fetched(f.app->handle(importRequest("refusees", FILE_TEXT)).body);
    EXPECT_TRUE(contains(refused, "\"N° boucle\";"));
    // The reason is added as a last column, after all those of the original file.
    EXPECT_TRUE(contains(refused, ";\"Motif du refus\"\r\n"));
    // The cells come back as they were typed, with the date unconverted and the ignored column
    // kept, so the user can correct the row and send it again.
    EXPECT_TRUE(contains(refused, "\"NE-102\";\"\";\"Bovin\";\"M\";\"01/01/2024\";\"\";\"ELG-0009\";\"\";\"x\";"
                                  "\"Élevage inconnu : « ELG-0009 ».\""));
    EXPECT_FALSE(contains(refused, "\"NE-100\";\"250 268500000100\"")) << "accepted rows stay out";

    f.app->handle(importRequest("confirmer", FILE_TEXT));
    std::string exported = fetched(f.send("GET", "/animaux/export").body);
    EXPECT_TRUE(contains(exported, "\"Identifiant\";\"N° électronique\";\"Nom\";\"Espèce\""));
    EXPECT_TRUE(contains(exported, "\"'=cmd|' /C calc'!A0\"")) << "a formula is neutralised";
    // Links are written in a form that the import reads: the mother by her identifier, the farm by
    // its code and the birth date with the day first, instead of the internal ids and the stored
    // 2023-01-12.
    EXPECT_TRUE(contains(exported, "\"NE-100\";\"250268500000100\";\"\";\"Bovin\";\"\";\"Femelle\";\"12/01/2023\";"
                                   "\"NE-101\";\"\";\"ELG-0001\""));
    // The export comes back as updates, every row accepted.
    std::string again = exported;
    // All five animals must be recognised. This includes the formula, whose added apostrophe must
    // not turn it into a new identifier, or it would count as an addition.
    std::string preview = f.app->handle(importRequest("apercu", again)).body;
    EXPECT_TRUE(contains(preview, "0 ajout(s) · 5 mise(s) à jour · 0 ligne(s) refusée(s)")) << preview.substr(0, 2000);
}

// ---- The weighings' import ------------------------------------------------------------------------------

TEST(WeighingsImport, RowsCheckedAsTheSingleFormAndWrittenTogether)
{
    ImportApp f;
    json::array animals = f.animals();
    json::object gone = animal("3", "NE-003");
    // The helper always writes "Présent", so the status is replaced to get an animal that exists
    // but may no longer be weighed.
    gone["statut"] = "Mort";
    animals.emplace_back(gone);
    saveCollection(f.store(), StorageKey::animaux, animals);
    saveCollection(f.store(), StorageKey::pesees,
                   json::array{json::object{{"id", "p1"}, {"code", "PES-0001"}, {"animalId", "1"},
                                            {"date", "2025-03-01"}, {"poids", 300}, {"methode", "Balance"},
                                            {"noteEtat", 3}, {"observations", ""}, {"createdAt", ""}}});
    const std::string text = "Animal;Date;Poids (kg);Méthode;NEC\r\n"
                             "250 268500000002;10/03/2025;412,5;balance;3,5\r\n" // line 2: by electronic number
                             "NE-001;12/03/2025;305;;\r\n"                      // line 3: by identifier
                             "ANI-0001;12/03/2025;306;;\r\n"                    // line 4: same animal, same day
                             "NE-001;01/03/2025;301;;\r\n"                      // line 5: already weighed that day
                             "NE-003;12/03/2025;250;;\r\n"                      // line 6: dead
                             "NE-002;12/03/2025;0;;\r\n"                        // line 7: no weight
                             "NE-002;15/03/2025;400;;\r\n"                      // line 8: tomorrow
                             "NE-002;11/03/2025;400;Pifomètre;\r\n"             // line 9: unknown method
                             "NE-002;11/03/2025;400;;7\r\n";                    // line 10: score out of bounds
    // The helper fixes the animals' path, so only the path is replaced; size and body stay valid
    // because the text is the same.
    auto request = [&](std::string_view action) {
        Request r = importRequest(action, text);
        r.path = "/pesees/import/" + std::string(action);
        return r;
    };
    f.app->handle(f.get("/module?id=pesees"));
    std::string preview = f.app->handle(request("apercu")).body;
    EXPECT_TRUE(contains(preview, "2 ajout(s) · 0 mise(s) à jour · 7 ligne(s) refusée(s)")) << preview.substr(0, 2000);
    for (const char* refusal : {"NE-001 : une pesée existe déjà à cette date.", "Aucun animal présent ne porte « NE-003 ».",
                                "NE-002 : poids invalide (0 à 2 000 kg).",
                                "La date de pesée ne peut pas être dans le futur.",
                                "Choix inconnu pour « Méthode » : « Pifomètre ».",
                                "La note d’état corporel va de 1 (très maigre) à 5 (très gras)."})
        EXPECT_TRUE(contains(preview, refusal)) << refusal;
    std::string before = *f.store().get(StorageKey::pesees);
    f.store().failNthWrite(1);
    EXPECT_TRUE(contains(f.app->handle(request("confirmer")).body, "Import impossible : rien n’a été enregistré"));
    EXPECT_EQ(*f.store().get(StorageKey::pesees), before);
    // Disarms the failure before the same request is sent again: after a refused write, the import
    // must still succeed in full.
    f.store().failNthWrite(0);
    EXPECT_TRUE(contains(f.app->handle(request("confirmer")).body,
                         "Import terminé : 2 pesée(s) ajoutée(s), 7 ligne(s) refusée(s) non importée(s)."));
    json::array weighings = *loadCollection(f.store(), StorageKey::pesees);
    ASSERT_EQ(weighings.size(), 3u);
    EXPECT_EQ(textOf(weighings[1].as_object(), "animalId"), "2");
    // "412,5" in the file becomes the number 412.5: the decimal comma is accepted and the value is
    // stored as a number, not as text.
    EXPECT_EQ(jsNumberField(weighings[1].as_object(), "poids"), 412.5);
    EXPECT_EQ(jsNumberField(weighings[1].as_object(), "noteEtat"), 3.5);
    EXPECT_EQ(textOf(weighings[0].as_object(), "code"), "PES-0003");
}

// ---- The breeders' import ------------------------------------------------------------------------------

TEST(BreedersImport, CodesUpdateOtherRowsAddAndTheFormRefuses)
{
    ImportApp f;
    // The telephone is filled in on purpose, so that the empty cell of the update has something to
    // clear.
    saveCollection(f.store(), StorageKey::eleveurs,
                   json::array{json::object{{"id", "b1"}, {"code", "ELV-0001"}, {"prenom", "Aïssa"}, {"nom", "Maïga"},
                                            {"sexe", "Femme"}, {"telephone", "90 00 00 01"}, {"statut", "Actif"},
                                            {"createdAt", "2025-01-01T00:00:00.000Z"}}});
    const std::string text = "Code,Prénom,Nom,Sexe,Téléphone,Statut\n"
                             "elv-0001,Aïssa,Maïga Issa,femme,,\n" // line 2: update, by its code in lower case
                             ",Moussa,Diallo,Homme,96 11 22 33,inactif\n" // line 3: new
                             ",Awa,,Femme,,\n"                             // line 4: no name
                             ",Ali,Bako,Autre,,\n"                         // line 5: a sex outside the list
                             "ELV-0099,Ali,Bako,Homme,,\n";                // line 6: unknown code
    auto request = [&](std::string_view action) {
        Request r = importRequest(action, text);
        r.path = "/eleveurs/import/" + std::string(action);
        return r;
    };
    std::string preview = f.app->handle(request("apercu")).body;
    // A code decides what a row is: with a known one it updates, with none it adds, and with an
    // unknown one it is refused instead of creating a breeder under that code.
    EXPECT_TRUE(contains(preview, "1 ajout(s) · 1 mise(s) à jour · 3 ligne(s) refusée(s)")) << preview.substr(0, 1500);
    for (const char* refusal : {"Le prénom et le nom sont obligatoires.", "Choix inconnu pour « Sexe »",
                                "Code inconnu : « ELV-0099 »."})
        EXPECT_TRUE(contains(preview, refusal)) << refusal;
    EXPECT_TRUE(contains(f.app->handle(request("confirmer")).body,
                         "Import terminé : 1 éleveur(s) ajouté(s), 1 mis à jour, 3 ligne(s) refusée(s)"));
    json::array breeders = *loadCollection(f.store(), StorageKey::eleveurs);
    ASSERT_EQ(breeders.size(), 2u);
    EXPECT_EQ(textOf(breeders[0].as_object(), "code"), "ELV-0002");
    // The file says "inactif": the choice is matched without regard to case and stored as the list
    // spells it.
    EXPECT_EQ(textOf(breeders[0].as_object(), "statut"), "Inactif");
    // The updated breeder keeps its place, behind the new one put in front.
    EXPECT_EQ(textOf(breeders[1].as_object(), "nom"), "Maïga Issa");
    // An empty cell and an absent column differ: here the column is present, so its blank replaces
    // "90 00 00 01", whereas the animals' entry date, which has no column in their file, was kept.
    EXPECT_EQ(textOf(breeders[1].as_object(), "telephone"), "") << "an empty cell empties a text field, as the form";
}

TEST(FarmsImport, BreedersNamedByCodeOrNameAndTheFarmFormsChecks)
{
    ImportApp f;
    saveCollection(f.store(), StorageKey::eleveurs,
                   json::array{json::object{{"id", "b1"}, {"code", "ELV-0001"}, {"prenom", "Aïssa"}, {"nom", "Maïga"},
                                            {"statut", "Actif"}}});
    const std::string text = "Nom;Éleveur;Surface (ha);Type\n"
                             "Campement de Tahoua;ELV-0001;12,5;coopératif\n" // by the breeder's code
                             "Ferme Dosso;aissa maiga;3;\n"                  // by the name, without accents
                             "Ferme Zinder;Moussa Diallo;4;\n";              // unknown breeder
    Request request = importRequest("confirmer", text);
    request.path = "/elevages/import/confirmer";
    EXPECT_TRUE(contains(f.app->handle(request).body,
                         "Import terminé : 2 élevage(s) ajouté(s), 0 mis à jour, 1 ligne(s) refusée(s)"));
    json::array farms = *loadCollection(f.store(), StorageKey::elevages);
    // The two farms of the fixture and the two accepted rows; the farm of the unknown breeder is
    // left out, and no breeder is created for it.
    ASSERT_EQ(farms.size(), 4u);
    EXPECT_EQ(textOf(farms[0].as_object(), "nom"), "Ferme Dosso");
    // "aissa maiga" must lead to Aïssa Maïga: first name then name, compared without accents or
    // case.
    EXPECT_EQ(textOf(farms[0].as_object(), "eleveurId"), "b1");
    // The second accepted row: ELG-0003 went to Campement de Tahoua, at index 1.
    EXPECT_EQ(textOf(farms[0].as_object(), "code"), "ELG-0004");
    EXPECT_EQ(jsNumberField(farms[1].as_object(), "superficie"), 12.5);
    EXPECT_EQ(textOf(farms[1].as_object(), "type"), "Coopératif");
    // The preview comes after the confirmation, when two of the farms are already stored, so only
    // the refusal is checked and not the counts.
    request.path = "/elevages/import/apercu";
    EXPECT_TRUE(contains(f.app->handle(request).body, "Éleveur inconnu : « Moussa Diallo »."));
}

} // namespace
} // namespace ornaki
