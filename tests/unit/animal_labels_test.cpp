// Tag sheets: the PDF read back (pages, each label's texts), a page rendered and its QR codes decoded back to
// the identifiers, hostile identifiers printed literally, and the two ways in: the animals screen with its
// filters as they are and a herd's present animals.
#include "core/pdf_labels.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace ornaki {
namespace {

// Gathers whatever the command prints on its standard output. The exit status given by pclose is
// dropped, so a tool that is absent or fails yields an empty or short text, and the caller's
// expectation on that text is what reports it.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    // The buffer has no closing zero, so append takes the count that fread gave. A full buffer
    // goes round again, and a count of 0 means the end of the output or an error.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// Writes to one fixed name in the test's directory, so a second call replaces the first PDF. Read
// a sheet back before building the next one.
std::filesystem::path written(const test::TempDir& dir, const std::string& bytes)
{
    auto file = dir.path() / "etiquettes.pdf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before an
    // outside tool opens the file. Binary mode keeps the PDF's bytes as built.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

// Reads the "Pages:" line of pdfinfo. The result is 0 when the tool printed no such line, which
// cannot equal the count expected for a list with labels in it.
std::size_t pageCount(const std::filesystem::path& file)
{
    std::istringstream info(run("pdfinfo " + file.string() + " 2>/dev/null"));
    std::string line;
    while (std::getline(info, line))
        if (line.starts_with("Pages:"))
            return std::stoul(line.substr(6));
    return 0;
}

// The text of one label: pdftotext over the label's own rectangle on its page (points of a 72 dpi page).
std::string labelText(const std::filesystem::path& file, const LabelSheet& sheet, std::size_t index)
{
    const double mm = 72 / 25.4;
    std::size_t perPage = static_cast<std::size_t>(sheet.columns * sheet.rows);
    // The index counts from 0 over the whole run of labels while pdftotext counts pages from 1.
    // With 24 labels a page, index 49 is page 49 / 24 + 1 = 3, place 49 % 24 = 1.
    std::size_t page = index / perPage + 1, at = index % perPage;
    // Labels fill a row from left to right before the next row starts, so the remainder gives the
    // column and the quotient the row.
    int column = static_cast<int>(at % sheet.columns), row = static_cast<int>(at / sheet.columns);
    int x = static_cast<int>((sheet.left + column * (sheet.width + sheet.gapX)) * mm);
    int y = static_cast<int>((sheet.top + row * (sheet.height + sheet.gapY)) * mm);
    // At 72 dpi a pixel is a point, so the crop takes the values computed above. It starts one
    // point inside the label and is two points smaller each way, which keeps a neighbour's text
    // out. The lone dash sends the text to standard output.
    return run("pdftotext -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -x " +
               std::to_string(x + 1) + " -y " + std::to_string(y + 1) + " -W " +
               std::to_string(static_cast<int>(sheet.width * mm) - 2) + " -H " +
               std::to_string(static_cast<int>(sheet.height * mm) - 2) + " " + file.string() + " - 2>/dev/null");
}

// Makes labels that differ in a predictable way. Odd numbers have an electronic number and even
// ones have none; multiples of three are males; the day stays within 1 to 9, so the leading "0"
// gives two digits. The first label, i = 1, is NE-1001, 250268500100001, Femelle, 02/02/2023.
std::vector<AnimalLabel> herdOf(std::size_t count)
{
    std::vector<AnimalLabel> labels;
    for (std::size_t i = 1; i <= count; ++i)
        labels.push_back({"NE-" + std::to_string(1000 + i), i % 2 ? "250268500" + std::to_string(100000 + i) : "",
                          "Bovin", i % 3 ? "Femelle" : "Mâle", "0" + std::to_string(1 + i % 9) + "/02/2023",
                          "Élevage de Dakoro"});
    return labels;
}

TEST(AnimalLabels, EachLabelReadsBackOnItsPlace)
{
    test::TempDir dir;
    std::vector<AnimalLabel> labels = herdOf(50);
    for (const LabelSheet& sheet : LABEL_SHEETS) {
        PdfBuild built = buildLabelsPdf(labels, sheet);
        ASSERT_TRUE(built.error.empty()) << built.error;
        auto file = written(dir, built.bytes);
        std::size_t perPage = static_cast<std::size_t>(sheet.columns * sheet.rows);
        // Division rounded up, for a last page that is partly filled: 50 labels at 24 a page give
        // (50 + 23) / 24 = 3.
        EXPECT_EQ(pageCount(file), (labels.size() + perPage - 1) / perPage) << sheet.key;
        // First place, last place of the first page, and last label of the run: an error in the
        // margins, in the step between labels or in the page break shows at one of them. A sheet
        // must hold at most 50 labels for the second index to stay within the list.
        for (std::size_t i : {std::size_t{0}, perPage - 1, labels.size() - 1}) {
            std::string text = labelText(file, sheet, i);
            const AnimalLabel& label = labels[i];
            EXPECT_TRUE(contains(text, label.identifier)) << sheet.key << " label " << i << ":\n" << text;
            // An empty number would be found in any text, so the check is skipped where it would
            // prove nothing, as for the last label, number 50.
            if (!label.electronic.empty()) {
                EXPECT_TRUE(contains(text, label.electronic)) << sheet.key << " label " << i << ":\n" << text;
            }
            EXPECT_TRUE(contains(text, "Bovin · " + label.sex)) << sheet.key << " label " << i << ":\n" << text;
            EXPECT_TRUE(contains(text, "Né(e) le " + label.birth)) << sheet.key << " label " << i << ":\n" << text;
            EXPECT_TRUE(contains(text, "Élevage de Dakoro")) << sheet.key << " label " << i << ":\n" << text;
        }
    }
}

// Labels of the first page rendered as a printer would, one by one, and the QR code of each decoded back to
// its identifier (a hostile one included).
TEST(AnimalLabels, QrCodesDecodeBackToTheIdentifiers)
{
    test::TempDir dir;
    // Exactly one page of the 3x8 sheet, which is why the rendering below can stay on page 1 and
    // index 23 is the last place.
    std::vector<AnimalLabel> labels = herdOf(24);
    // Quotes, a backslash, parentheses and an accented letter must survive both the PDF's own
    // syntax and the encoding of the QR code.
    labels[5].identifier = "TG-2025/07 <b>\"(é)\\";
    const LabelSheet& sheet = labelSheet("3x8");
    PdfBuild built = buildLabelsPdf(labels, sheet);
    auto file = written(dir, built.bytes);
    const double dots = 150 / 25.4; // pixels per millimetre at 150 dpi
    for (std::size_t i : {0, 1, 2, 5, 13, 23}) {
        int column = static_cast<int>(i % 3), row = static_cast<int>(i / 3);
        auto image = dir.path() / ("etiquette-" + std::to_string(i));
        // One label is cut out per image, since several codes in view would be printed as several
        // lines. Unlike labelText, this steps by the label's width and height alone and starts at
        // the page's left edge, so it does not count a left margin or gaps.
        std::string crop = " -x " + std::to_string(static_cast<int>(column * sheet.width * dots)) + " -y " +
                           std::to_string(static_cast<int>((sheet.top + row * sheet.height) * dots)) + " -W " +
                           std::to_string(static_cast<int>(sheet.width * dots)) + " -H " +
                           std::to_string(static_cast<int>(sheet.height * dots));
        // With -singlefile, pdftoppm adds ".png" to the name it is given and no page number. That
        // is why the path has no extension here and gets one in the next command.
        ASSERT_EQ(std::system(("pdftoppm -r 150 -gray -png -f 1 -l 1 -singlefile" + crop + " " + file.string() + " " +
                               image.string())
                                  .c_str()),
                  0);
        // Every kind of code is switched off, then QR alone switched on, so that printed lines
        // cannot be taken for a bar code. The raw mode prints the content without the name of the
        // code's type.
        std::string decoded =
            run("zbarimg --quiet --raw -Sdisable -Sqrcode.enable " + image.string() + ".png 2>/dev/null");
        EXPECT_EQ(decoded, labels[i].identifier + "\n") << "label " << i;
    }
}

TEST(AnimalLabels, HostileIdentifiersPrintLiterally)
{
    test::TempDir dir;
    // These imitate the syntax around them: the second would end a PDF text string and its text
    // block if its parentheses and backslash were written unescaped.
    const std::vector<std::string> hostile = {"<script>alert(1)</script>", "A(1)\\B) Tj ET", "%PDF-1.4 endobj",
                                              "ÉTÉ-ô&amp;", "ID\twith\ttabs"};
    std::vector<AnimalLabel> labels;
    for (const auto& id : hostile)
        labels.push_back({id, "", "Ovin", "Mâle", "", ""});
    const LabelSheet& sheet = labelSheet("2x4"); // wide labels: the identifiers are not cut
    PdfBuild built = buildLabelsPdf(labels, sheet);
    ASSERT_TRUE(built.error.empty());
    auto file = written(dir, built.bytes);
    // Four labels are read back as text. The fifth, with tabs, has to pass through the build
    // without an error, and its text is not compared.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(contains(labelText(file, sheet, i), hostile[i])) << hostile[i] << "\n" << labelText(file, sheet, i);
    EXPECT_EQ(labelSheet("inconnu").key, "3x8") << "an unknown format takes the default sheet";
}

// An application with one farm, one herd and three animals: one present and one sold in the herd,
// and a sheep outside it. The registers are saved before the start request, so the application
// opens on them.
struct LabelsApp : test::AppFixture
{
    LabelsApp()
    {
        Store& store = app->state().store;
        saveCollection(store, StorageKey::elevages,
                       json::array{json::object{{"id", "e1"}, {"code", "ELG-0001"}, {"nom", "Ferme du Fleuve"}}});
        saveCollection(store, StorageKey::troupeaux,
                       json::array{json::object{{"id", "h1"},
                                                {"code", "TRP-0001"},
                                                {"nom", "Laitières"},
                                                {"espece", "Bovin"},
                                                {"elevageId", "e1"},
                                                {"statut", "Actif"}}});
        json::array animals;
        auto add = [&](const char* id, const char* identifiant, const char* espece, const char* herd,
                       const char* statut, json::value electronic) {
            json::object animal{{"id", id},
                                {"code", std::string("ANI-") + id},
                                {"identifiant", identifiant},
                                {"nom", ""},
                                {"espece", espece},
                                {"race", ""},
                                {"sexe", "Femelle"},
                                {"dateNaissance", "2022-05-01"},
                                {"troupeauId", herd},
                                {"elevageId", "e1"},
                                {"statut", statut}};
            // A null leaves the field out of the record, so the three animals cover a number
            // stored as text, no field at all, and a JSON number.
            if (!electronic.is_null())
                animal["numeroElectronique"] = electronic;
            animals.push_back(animal);
        };
        add("a1", "BV-001", "Bovin", "h1", "Présent", "250268500123456");
        add("a2", "BV-002", "Bovin", "h1", "Vendu", nullptr);
        add("a3", "OV-001", "Ovin", "", "Présent", 250268500999999.0); // not a text: not printed
        saveCollection(store, StorageKey::animaux, std::move(animals));
        app->handle(get("/demarrage"));
    }
    // Follows the download link in a reply as the browser would, then reads the text of the PDF it
    // receives. Without a link it returns the reply itself, so a failed check shows what the
    // server said. An "is absent" check could pass on that text, so pair it with one for something
    // present.
    std::string pdfText(const std::string& body)
    {
        auto at = body.find("/fichier?jeton=");
        if (at == std::string::npos)
            return "no file offered: " + body;
        // The link runs up to the quote that closes its attribute.
        Response file = send("GET", body.substr(at, body.find('"', at) - at));
        auto path = dir.path() / "offert.pdf";
        std::ofstream(path, std::ios::binary) << file.body;
        return run("pdftotext " + path.string() + " - 2>/dev/null");
    }
};

TEST(AnimalLabels, FromTheAnimalsScreenWithItsFiltersAndFromAHerd)
{
    LabelsApp f;
    f.send("GET", "/module?id=animaux");
    // Opening the module puts the filters back to their defaults, so they are set after it. "Tous"
    // is needed for the sold BV-002 to be listed.
    EXPECT_TRUE(contains(f.send("POST", "/animaux/filtre", {{"recherche", "BV-"}, {"statut", "Tous"}}).body, "BV-002"));
    auto dialog = f.send("GET", "/animaux/etiquettes").body;
    EXPECT_TRUE(contains(dialog, "Imprimer les étiquettes"));
    EXPECT_TRUE(contains(dialog, "2 étiquette(s) pour les animaux affichés (filtres en cours)")) << dialog;
    // The request names the sheet format and no filter: the animals come from the filters the
    // application remembers.
    auto printed = f.send("POST", "/animaux/etiquettes", {{"planche", "2x7"}}).body;
    EXPECT_TRUE(contains(printed, "PDF enregistré : Téléchargements du navigateur / etiquettes-elevage.pdf"));
    std::string text = f.pdfText(printed);
    EXPECT_TRUE(contains(text, "BV-001") && contains(text, "BV-002")) << text;
    EXPECT_TRUE(contains(text, "250268500123456"));
    EXPECT_TRUE(contains(text, "Ferme du Fleuve"));
    EXPECT_TRUE(contains(text, "Né(e) le 01/05/2022"));
    EXPECT_FALSE(contains(text, "OV-001")) << "the search leaves the sheep out";

    // The screen's filter still lets BV-002 through, yet the herd counts one label: this way in
    // goes by the herd and by presence.
    auto herd = f.send("GET", "/troupeaux/etiquettes?id=h1").body;
    EXPECT_TRUE(contains(herd, "1 étiquette(s) pour les animaux présents de TRP-0001 · Laitières")) << herd;
    text = f.pdfText(f.send("POST", "/troupeaux/etiquettes", {{"id", "h1"}, {"planche", "3x8"}}).body);
    EXPECT_TRUE(contains(text, "BV-001"));
    EXPECT_FALSE(contains(text, "BV-002")) << "a sold animal is no longer in the herd";

    f.send("POST", "/animaux/filtre", {{"recherche", "OV-"}, {"statut", "Tous"}});
    text = f.pdfText(f.send("POST", "/animaux/etiquettes", {{"planche", "3x8"}}).body);
    EXPECT_TRUE(contains(text, "OV-001"));
    EXPECT_FALSE(contains(text, "250268500999999")) << "an electronic number that is not a text is not printed";

    // A search that matches nothing must give a message instead of an empty PDF.
    f.send("POST", "/animaux/filtre", {{"recherche", "aucun animal ainsi"}, {"statut", "Tous"}});
    EXPECT_TRUE(
        contains(f.send("POST", "/animaux/etiquettes", {{"planche", "3x8"}}).body, "Aucun animal à étiqueter."));
    EXPECT_TRUE(contains(f.send("GET", "/troupeaux/etiquettes?id=perdu").body, "Cette fiche n’existe plus."));
}

} // namespace
} // namespace ornaki
