// CSV tables: formula-looking texts guarded, quotes doubled, the byte-order mark and CR LF, and the
// text read back by a spreadsheet-grade reader (Python's csv module with ";").
#include "core/csv.hpp"
#include "core/frame.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace ornaki {
namespace {

// Isolates one written cell by building a table with no headers and a single one-cell row. No
// separator follows the last line, so what is left after the prefix is exactly the quoted cell.
std::string cellOf(const json::value& value)
{
    std::string text = csvText({}, {{value}});
    return text.substr(5); // after the BOM and the empty header line's CR LF
}

TEST(Csv, EachCellIsQuotedAndGuardedAsASpreadsheetNeeds)
{
    // The value is kept as JSON rather than text because its type decides the guard: the text "-2"
    // gets an apostrophe, the number -3 does not.
    struct Case
    {
        const char* name;
        json::value value;
        const char* written;
    };
    // Guarding and doubling combine: the text ="x" gains a leading apostrophe, then its two quotes
    // become four, then the outer quotes close around the whole. A hex escape such as \x01 ends at
    // the first character that is not a hex digit, here the equals sign.
    const Case cases[] = {
        {"a formula with an equals sign", json::value("=SUM(A1:A3)"), "\"'=SUM(A1:A3)\""},
        {"plus, minus and at signs", json::value("+1"), "\"'+1\""},
        {"minus", json::value("-2"), "\"'-2\""},
        {"at", json::value("@cmd"), "\"'@cmd\""},
        {"the apostrophe goes before a leading space", json::value(" -3"), "\"' -3\""},
        {"and before tabs and control characters", json::value("\t\x01=1"), "\"'\t\x01=1\""},
        {"and before a no-break space", json::value("\xC2\xA0=1"), "\"'\xC2\xA0=1\""},
        {"a sign later in the text is harmless", json::value("A-1"), "\"A-1\""},
        {"a negative number stays a number", json::value(-3), "\"-3\""},
        {"decimal point, no grouping", json::value(1234567.5), "\"1234567.5\""},
        {"a quote inside is doubled", json::value("Sac \"50 kg\""), "\"Sac \"\"50 kg\"\"\""},
        {"a formula with quotes", json::value("=\"x\""), "\"'=\"\"x\"\"\""},
        {"missing value", json::value(nullptr), "\"\""},
        {"empty text", json::value(""), "\"\""},
        {"line breaks and ; stay inside the quotes", json::value("a;b\r\nc"), "\"a;b\r\nc\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cellOf(c.value), c.written) << c.name;
}

TEST(Csv, TextStartsWithTheMarkAndSeparatesLinesWithCrLf)
{
    EXPECT_EQ(csvText({"Code", "Nom"}, {}), "\xEF\xBB\xBF\"Code\";\"Nom\"") << "an empty register: the header only";
    // The second row has one cell for two columns and is written as it stands, without padding.
    // Neither table ends with a CR LF.
    EXPECT_EQ(
        csvText({"Code", "Poids (kg)"}, {{json::value("PES-0001"), json::value(12.5)}, {json::value("PES-0002")}}),
        "\xEF\xBB\xBF\"Code\";\"Poids (kg)\"\r\n\"PES-0001\";\"12.5\"\r\n\"PES-0002\"");
}

TEST(Csv, ReadsBackThroughPythonsCsvModule)
{
    test::TempDir dir;
    const std::vector<std::string> headers = {"Code", "Libellé", "Montant"};
    const std::vector<CsvRow> rows = {
        {json::value("FIN-0001"), json::value("Vente « lait » ; 2 bidons"), json::value(-1500)},
        {json::value("FIN-0002"), json::value("=HYPERLINK(\"http://x\")"), json::value(0.25)},
        {json::value("FIN-0003"), json::value("deux\nlignes \"citées\""), json::value(nullptr)},
    };
    const auto file = dir.path() / "t.csv";
    // Binary mode keeps CR LF from being translated on platforms that rewrite line ends. The
    // temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before Python opens it.
    std::ofstream(file, std::ios::binary) << csvText(headers, rows);
    const auto out = dir.path() / "out.txt";
    // The script sits inside shell double quotes, so its Python strings use single quotes. The
    // mark is checked on the raw bytes first, since utf-8-sig then strips it; newline='' hands
    // line breaks to the csv module unchanged.
    std::string command = "python3 -c \"import csv,sys,json\n"
                          "raw=open(sys.argv[1],'rb').read()\n"
                          "assert raw.startswith(b'\\xef\\xbb\\xbf')\n"
                          "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),delimiter=';'))\n"
                          "open(sys.argv[2],'w').write(json.dumps(rows))\" " +
                          file.string() + " " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    std::string read((std::istreambuf_iterator<char>(in)), {});
    auto parsed = json::parse(read).as_array();
    // The header and three rows. The line break inside the quoted "deux\nlignes" must not split
    // its row into a fifth.
    ASSERT_EQ(parsed.size(), 4u);
    EXPECT_EQ(parsed[0], json::parse(R"(["Code","Libellé","Montant"])"));
    EXPECT_EQ(parsed[1], json::parse(R"(["FIN-0001","Vente « lait » ; 2 bidons","-1500"])"));
    // The raw string needs the delimiter j because its text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(parsed[2], json::parse(R"j(["FIN-0002","'=HYPERLINK(\"http://x\")","0.25"])j"));
    EXPECT_EQ(parsed[3], json::parse(R"(["FIN-0003","deux\nlignes \"citées\"",""])"));
}

// The answer a browser gets outside the host: a download offered once, and the message.
TEST(Csv, OutsideTheHostTheTableIsOfferedAsADownloadOnce)
{
    test::AppFixture fixture;
    Reply reply(fixture.app->state());
    exportCsv(reply, "eleveurs-elevage.csv", {"Code"}, {{json::value("ELV-0001")}});
    std::string body = reply.done().body;
    EXPECT_NE(body.find("CSV enregistré : Téléchargements du navigateur / eleveurs-elevage.csv"), std::string::npos);
    auto at = body.find("/fichier?jeton=");
    ASSERT_NE(at, std::string::npos);
    // The token differs from one export to another, so the address is cut out of the body, from
    // the path up to the quote that closes the attribute. The second request below must reuse this
    // same address to show that the first one consumed it.
    std::string url = body.substr(at, body.find('"', at) - at);
    Response first = fixture.send("GET", url);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.contentType, "text/csv;charset=utf-8");
    EXPECT_EQ(first.body, "\xEF\xBB\xBF\"Code\"\r\n\"ELV-0001\"");
    EXPECT_EQ(fixture.send("GET", url).status, 404) << "fetched once";
}

} // namespace
} // namespace ornaki
