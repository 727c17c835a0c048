// PDF reports: text mapping and wrapping as pure functions, then the produced file read back with the
// system's PDF tools (page count and size, fonts not embedded, where headers, bands and footers land).
#include "core/pdf_report.hpp"

#include "core/base64.hpp"
#include "core/frame.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>

namespace ornaki {
namespace {

TEST(PdfText, SanitisingKeepsLatin1AndMapsOrMasksTheRest)
{
    struct Case
    {
        const char* name;
        const char* in;
        const char* out;
    };
    // A masked character gives one question mark however many bytes it takes: the emoji has four
    // bytes in UTF-8 and still becomes a single "?". Ill-formed input is masked byte by byte, so
    // "\xff\xc3" gives two. Line breaks must pass unchanged because the wrapping splits paragraphs
    // on them, while a tab is masked like other control characters.
    const Case cases[] = {
        {"typographic signs", "Œuf – 5 € …", "OEuf - 5 EUR ..."},
        {"quotes and apostrophes", "l’“eau” ‘x’ — œil", "l'\"eau\" 'x' - oeil"},
        {"no-break spaces", "1\u202F500\u00A0FCFA", "1 500 FCFA"},
        {"French letters, guillemets and degree stay", "« Éleveur à Niamey » 38 °C ÿ", "« Éleveur à Niamey » 38 °C ÿ"},
        {"an emoji", "Vache 🐄", "Vache ?"},
        {"a CJK character", "牛", "?"},
        {"tabs and control characters", "a\tb\x01", "a?b?"},
        {"C1 controls and the soft range below ¡", "\u0085\u009F", "??"},
        {"line breaks are kept", "a\r\nb\nc", "a\r\nb\nc"},
        {"markup is plain text", "<b>&amp;</b>", "<b>&amp;</b>"},
        {"ill-formed bytes", "\xff\xc3", "??"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizePdfText(std::string_view(c.in)), c.out) << c.name;
    // Table cells arrive as JSON values: a number prints without trailing zeros and null prints as
    // nothing.
    EXPECT_EQ(sanitizePdfText(json::value(12.5)), "12.5");
    EXPECT_EQ(sanitizePdfText(json::value(nullptr)), "");
}

TEST(PdfText, WrappingFollowsTheFontsWidths)
{
    using Lines = std::vector<std::string>;
    // Helvetica at 10: "W" 9.44, "a" and "b" 5.56, space 2.78, "c" 5.00, "d" 5.56; "ab cd" is 24.46 wide.
    struct Case
    {
        const char* name;
        const char* text;
        double width;
        Lines lines;
    };
    // The limits sit on either side of the measured width: 24.46 fits in 24.5 but not in 24.4. For
    // the broken word, three "W" take 28.32 of 30 and a fourth would make 37.76. The tail "W" then
    // shares its line with "ab", as 9.44 + 2.78 + 11.12 = 23.34. A width of 1 holds no character
    // at all, so the wrapping must still place one per line to make progress.
    const Case cases[] = {
        {"an empty text gives one empty line", "", 100, {""}},
        {"runs of spaces count as one, edges vanish", "  ab   cd  ", 100, {"ab cd"}},
        {"a line as wide as the limit fits", "ab cd", 24.5, {"ab cd"}},
        {"a word that does not fit goes to the next line", "ab cd", 24.4, {"ab", "cd"}},
        {"a word wider than a line is broken by character", "WWWWWWW", 30, {"WWW", "WWW", "W"}},
        {"the next word joins the broken word's tail", "WWWW ab", 30, {"WWW", "W ab"}},
        {"a line break makes two lines", "ab\ncd", 100, {"ab", "cd"}},
        {"CR LF too, and an empty paragraph stays", "ab\r\n\r\ncd", 100, {"ab", "", "cd"}},
        {"even a too narrow width places one character per line", "ab", 1, {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapText(c.text, PdfFont::Helvetica, c.width, 10), c.lines) << c.name;
    EXPECT_NEAR(pdfTextWidth("ab cd", PdfFont::Helvetica, 10), 24.46, 1e-9);
    EXPECT_GT(pdfTextWidth("ab cd", PdfFont::HelveticaBold, 10), 24.46);
}

// The title is matched with its case: "rapport du cheptel" in lower case is not recognised and
// falls back to the general report's name.
TEST(PdfText, FileNamesFollowTheTitle)
{
    EXPECT_EQ(reportPdfFileName("Rapport du cheptel"), "animaux-elevage.pdf");
    EXPECT_EQ(reportPdfFileName("Rapport des pesées"), "pesees-elevage.pdf");
    EXPECT_EQ(reportPdfFileName("Rapport général ORNAKI Bovara"), "rapport-general-elevage.pdf");
    EXPECT_EQ(reportPdfFileName("rapport du cheptel"), "rapport-general-elevage.pdf");
}

// ---- The file read back ------------------------------------------------------------------------------

struct Word
{
    std::string text;
    double x, top, height;
};
using Page = std::vector<Word>;

// Returns what the command prints on its standard output. A pipe that cannot be opened gives an
// empty text, and the exit status is not looked at, so a failing tool shows up as missing output
// in the checks that follow.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The ampersand comes last so that text is decoded once: "&amp;lt;" must become "&lt;", not "<".
// The search resumes one character after each replacement for the same reason, so "&amp;amp;" ends
// as "&amp;".
std::string unescape(std::string text)
{
    for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string_view(from).size(), to);
    return text;
}

class PdfFile : public ::testing::Test
{
protected:
    // Writes the report's file and reads its words back, page by page (y from the page top).
    std::vector<Page> produce(const ReportTable& report)
    {
        PdfBuild built = buildReportPdf(report, stamp);
        // This is a non-fatal check because the fatal ones need a function returning void. On an
        // error the test goes on and fails again on the pages.
        EXPECT_EQ(built.error, "");
        // Kept in a member so that a test can run other tools on the same file. A second report in
        // the same test overwrites it.
        file = dir.path() / "r.pdf";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool opens it.
        std::ofstream(file, std::ios::binary) << built.bytes;
        std::string xml = run("pdftotext -bbox " + file.string() + " - 2>/dev/null");
        std::vector<Page> pages;
        // Captures left, top and bottom, then the text. The text may stop at the first "<" because
        // the tool escapes that sign inside words. The "re" delimiter is needed since the pattern
        // itself contains a bracket followed by a quote, which would end a plain raw string.
        static const std::regex word(
            R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]*)</word>)re");
        std::size_t at = 0;
        while ((at = xml.find("<page ", at)) != std::string::npos) {
            auto end = xml.find("</page>", at);
            std::string body = xml.substr(at, end - at);
            Page page;
            for (std::sregex_iterator it(body.begin(), body.end(), word), stop; it != stop; ++it)
                page.push_back({unescape((*it)[4]), std::stod((*it)[1]), std::stod((*it)[2]),
                                std::stod((*it)[3]) - std::stod((*it)[2])});
            pages.push_back(std::move(page));
            // Moves on to the end of this page. If the closing tag were missing this would be
            // npos, and the next search would end the loop.
            at = end;
        }
        return pages;
    }
    // Gives the first word with exactly this text, or null. The pointer refers into the page, so
    // the caller must keep the pages alive while using it.
    static const Word* find(const Page& page, std::string_view text)
    {
        for (const auto& w : page)
            if (w.text == text)
                return &w;
        return nullptr;
    }
    static std::size_t count(const Page& page, std::string_view text)
    {
        return std::count_if(page.begin(), page.end(), [&](const Word& w) { return w.text == text; });
    }
    // Builds a report with the headers Col0, Col1 and so on. The first cell of a row is a text
    // (PES-1 for the first row) and the others are numbers: row 2, column 3 holds 2 * 10 + 3 = 23,
    // counting from 0. Zero rows gives a table with headers alone, and the last list holds the
    // summary lines.
    static ReportTable table(std::size_t columns, std::size_t rows)
    {
        ReportTable report{"Rapport des pesées", "Coopérative de Niamey", {}, {}, {"Pesées : 3", "Structure : test"}};
        for (std::size_t c = 0; c < columns; ++c)
            report.headers.push_back("Col" + std::to_string(c));
        for (std::size_t r = 0; r < rows; ++r) {
            std::vector<json::value> row{json::value("PES-" + std::to_string(r + 1))};
            for (std::size_t c = 1; c < columns; ++c)
                row.push_back(json::value(static_cast<double>(r * 10 + c)));
            report.rows.push_back(std::move(row));
        }
        return report;
    }

    test::TempDir dir;
    std::filesystem::path file;
    // A fixed instant, so the footer's date can be worked out by the test instead of depending on
    // when it runs.
    std::chrono::system_clock::time_point stamp = std::chrono::system_clock::from_time_t(1765000000);
};

TEST_F(PdfFile, PagesRepeatTheirHeadersAndNumberTheirFooters)
{
    auto pages = produce(table(7, 40));
    // The rows need 40 × 25 = 1000 points, more than two pages hold (886) and less than three
    // (1329).
    ASSERT_EQ(pages.size(), 3u) << "40 rows of 25 over pages of 443 points";
    std::string info = run("pdfinfo " + file.string());
    // The page size is A4 in landscape. These lines are regular expressions because the tool pads
    // its labels with a varying number of spaces.
    for (const char* line :
         {R"(Pages:\s+3\n)", R"(Page size:\s+841.89 x 595.28 pts)", R"(Title:\s+Rapport des pesées\n)",
          R"(Author:\s+ORNAKI Bovara\n)", R"(Subject:\s+Rapport d'élevage généré hors connexion\n)"})
        EXPECT_TRUE(std::regex_search(info, std::regex(line))) << line << "\n" << info;
    std::string fonts = run("pdffonts " + file.string());
    // The "no" right after the encoding is the tool's column for embedded fonts.
    EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(Helvetica\s+Type 1\s+WinAnsi\s+no)"))) << fonts;
    EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(Helvetica-Bold\s+Type 1\s+WinAnsi\s+no)"))) << fonts;
    EXPECT_FALSE(std::regex_search(fonts, std::regex(R"(\syes\s)"))) << "no font embedded\n" << fonts;

    std::vector<std::string> footers;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const Page& page = pages[p];
        // Each lookup is asserted before its result is used, as a missing word gives a null
        // pointer.
        const Word* brand = find(page, "ORNAKI");
        ASSERT_TRUE(brand) << "page " << p + 1;
        EXPECT_NEAR(brand->x, 34, 0.5);
        const Word* title = find(page, "Rapport");
        ASSERT_TRUE(title);
        EXPECT_NEAR(title->x, 171, 0.5);
        ASSERT_TRUE(find(page, "Col0")) << "the table header on page " << p + 1;
        EXPECT_NEAR(find(page, "Col0")->x, 39, 0.5);
        // The capital letter matters: the report's title contains "pesées" in lower case and is
        // not counted, so the match can come only from the summary line "Pesées : 3".
        EXPECT_EQ(count(page, "Pesées"), p == 0 ? 1u : 0u) << "summary bands on the first page only";
        // The footer: the words under its rule, the page number from x = 777.89.
        std::string footer;
        for (const auto& w : page)
            if (w.top > 595.28 - 38)
                footer += (footer.empty() ? "" : " ") + w.text;
        footers.push_back(footer);
        const Word* number = nullptr;
        // The first match is taken because on the last page the number appears twice, as in "3 /
        // 3", and the page number stands before the total.
        for (const auto& w : page)
            if (w.top > 595.28 - 38 && w.text == std::to_string(p + 1) && number == nullptr)
                number = &w;
        ASSERT_TRUE(number) << footer;
        EXPECT_NEAR(number->x, 777.89, 0.5);
    }
    // Every footer carries the same date and time: the instant the export started.
    std::time_t seconds = std::chrono::system_clock::to_time_t(stamp);
    // The expected date is written in the machine's local time zone, as in the report, so the
    // comparison does not depend on where the test runs.
    std::tm local{};
    localtime_r(&seconds, &local);
    char when[32];
    std::strftime(when, sizeof when, "%d/%m/%Y %H:%M:%S", &local);
    const std::string left = "ORNAKI Bovara v1.0.5 - Rapport hors connexion - " + std::string(when);
    // The total is present from the first footer on, so the page count must be known before that
    // footer is complete.
    EXPECT_EQ(footers, (std::vector<std::string>{left + " 1 / 3", left + " 2 / 3", left + " 3 / 3"}));
}

TEST_F(PdfFile, EightColumnsUseTheSmallerSizeAndAnEmptyTableSaysSo)
{
    auto seven = produce(table(7, 0));
    ASSERT_EQ(seven.size(), 1u);
    ASSERT_TRUE(find(seven[0], "Aucune"));
    ASSERT_TRUE(find(seven[0], "enregistrée"));
    double height9 = find(seven[0], "Col0")->height;
    auto eight = produce(table(8, 1));
    double height8 = find(eight[0], "Col0")->height;
    // The box of a word grows with its font, so the ratio of heights shows the sizes: 8 points for
    // eight columns against 9 for seven, about 0.889.
    EXPECT_NEAR(height8 / height9, 8.0 / 9.0, 0.02);
    EXPECT_FALSE(find(eight[0], "Aucune"));
}

TEST_F(PdfFile, CellsWrapInsideTheirColumnAndHostileTextsPrintLiterally)
{
    ReportTable report = table(2, 0);
    // These rows replace the empty list, so the headers remain those of a two-column table. The
    // second row pairs a long unbroken text with a null cell.
    report.rows = {{json::value("ligne un\nligne deux"), json::value("<script>alert(1)</script> 🐄 &amp;")},
                   {json::value(std::string(200, 'M')), json::value(nullptr)}};
    auto pages = produce(report);
    ASSERT_EQ(pages.size(), 1u);
    const Word* one = find(pages[0], "un");
    const Word* two = find(pages[0], "deux");
    ASSERT_TRUE(one && two);
    EXPECT_NEAR(two->top - one->top, 12, 0.5) << "the second line of the same cell, 9 + 3 below";
    // The tag has no space, so it comes back as one word if it was printed as plain text.
    EXPECT_TRUE(find(pages[0], "<script>alert(1)</script>"));
    EXPECT_TRUE(find(pages[0], "?"));
    // The report's own "&amp;" is escaped once more by the tool and decoded once by the reader, so
    // finding it here means the PDF shows those five characters.
    EXPECT_TRUE(find(pages[0], "&amp;"));
    // 200 "M" broken into lines that stay inside the first column (34 + 385.445 - 5).
    std::size_t pieces = 0;
    for (const auto& w : pages[0])
        if (w.text.find("MMM") == 0) {
            ++pieces;
            EXPECT_LE(w.x + pdfTextWidth(w.text, PdfFont::Helvetica, 9), 34 + 385.445 - 5 + 0.01);
        }
    // In Helvetica at 9 an "M" is 7.497 points wide, so about 50 fit between the cell's margins
    // and 200 need several lines.
    EXPECT_GT(pieces, 1u);
}

TEST_F(PdfFile, ARowTallerThanAPageStopsTheExport)
{
    // The row set below has one cell although the table has seven headers, so a row shorter than
    // the header line is accepted.
    ReportTable report = table(7, 0);
    std::string lines;
    for (int i = 0; i < 35; ++i)
        lines += "x\n";
    report.rows = {{json::value(lines)}}; // 36 lines: 36 × 12 + 12 = 444 points
    PdfBuild built = buildReportPdf(report, stamp);
    EXPECT_EQ(built.error, "Error: Une ligne du rapport est trop longue pour une page PDF.");
    EXPECT_TRUE(built.bytes.empty());
    // Dropping the first "x" and its line break leaves 34 of them plus the empty line after the
    // last break, which makes 35 lines and 35 × 12 + 12 = 432 points, within the 443 of a page.
    report.rows = {{json::value(lines.substr(2))}}; // 35 lines: 432 points fit
    EXPECT_EQ(buildReportPdf(report, stamp).error, "");
}

TEST_F(PdfFile, ProgressIsToldAsRowsAreLaidOut)
{
    std::vector<std::size_t> told;
    buildReportPdf(table(3, 1200), stamp, [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, 1200u);
        told.push_back(done);
    });
    // Progress is told after each 500 rows and once more at the end, so 1200 rows give three calls
    // and the last one equals the total.
    EXPECT_EQ(told, (std::vector<std::size_t>{500, 1000, 1200}));
}

// ---- Saving ------------------------------------------------------------------------------------------

struct FakeHost : HostBridge
{
    HostResult call(std::string_view command, const json::object& arguments) override
    {
        calls.emplace_back(command, arguments);
        return answer;
    }
    std::vector<std::pair<std::string, json::object>> calls;
    HostResult answer;
};

// Returns the first message in the page as the user would read it, or an empty text when there is
// none. Stopping at the next quote is enough because a quote inside the message is written as an
// entity.
std::string messageOf(const std::string& body)
{
    static const std::regex message(R"re(data-message="([^"]*)")re");
    std::smatch found;
    return std::regex_search(body, found, message) ? unescape(found[1]) : std::string();
}

TEST(PdfExport, TheHostSavesTheFileAndItsAnswerIsTold)
{
    test::TempDir dir;
    FixedClock clock = fixedClockAt("2025-03-14");
    FakeHost host;
    // The application gets pointers to the clock and the host, so both are declared before it and
    // outlive it.
    Application app(AppConfig{dir.path(), &clock, &host});
    ReportTable report{"Rapport du cheptel", "Coopérative", {"Code"}, {{json::value("ANI-0001")}}, {}};

    struct Case
    {
        const char* name;
        HostResult answer;
        const char* message;
    };
    const Case cases[] = {
        {"opened", json::value(json::object{{"path", "/home/a/Téléchargements/x.pdf"}, {"opened", true}}),
         "PDF enregistré et ouvert : /home/a/Téléchargements/x.pdf"},
        {"saved, not opened", json::value(json::object{{"path", "/p/x.pdf"}, {"opened", false}}),
         "PDF enregistré : /p/x.pdf"},
        {"refused by the host", HostError{"Dossier Téléchargements introuvable"},
         "Impossible d'exporter le PDF : Dossier Téléchargements introuvable"},
    };
    for (const auto& c : cases) {
        host.answer = c.answer;
        // A fresh reply for each case, so the message read back belongs to this export alone.
        Reply reply(app.state());
        exportReportPdf(reply, report);
        EXPECT_EQ(messageOf(reply.done().body), c.message) << c.name;
    }
    // The refused case counts too: the host was asked and answered with an error.
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0].first, "save_report_pdf");
    EXPECT_EQ(host.calls[0].second.at("filename"), "animaux-elevage.pdf");
    std::string bytes, error;
    // The file travels as base64 text inside the JSON arguments, so it is decoded before its
    // signature is checked.
    ASSERT_TRUE(base64Decode(host.calls[0].second.at("contentB64").as_string().c_str(), bytes, error));
    EXPECT_TRUE(bytes.starts_with("%PDF-"));

    // Eighty line breaks make 81 empty lines, 81 × 12 + 12 = 984 points, more than a page holds.
    // The build fails before the host is called, which is why the number of calls stays at three.
    report.rows = {{json::value(std::string(40 * 2, '\n'))}};
    Reply tooTall(app.state());
    exportReportPdf(tooTall, report);
    EXPECT_EQ(messageOf(tooTall.done().body),
              "Impossible d'exporter le PDF : Error: Une ligne du rapport est trop longue pour une page PDF.");
    EXPECT_EQ(host.calls.size(), 3u) << "nothing is sent after a failure";
}

// With no host to save the file, the reply carries a link with a token, and the file is fetched
// from that link by a second request.
TEST(PdfExport, OutsideTheHostTheFileIsADownload)
{
    test::AppFixture fixture;
    Reply reply(fixture.app->state());
    exportReportPdf(reply, ReportTable{"Rapport financier", "", {"Code"}, {}, {}});
    std::string body = reply.done().body;
    EXPECT_EQ(messageOf(body), "PDF enregistré : Téléchargements du navigateur / finances-elevage.pdf");
    auto at = body.find("/fichier?jeton=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(body.find("data-offer-name=\"finances-elevage.pdf\""), std::string::npos);
    // The address runs from the route's name to the closing quote of its attribute. Fetching it as
    // it stands in the page checks that the token offered really leads to the file.
    Response file = fixture.send("GET", body.substr(at, body.find('"', at) - at));
    EXPECT_EQ(file.contentType, "application/pdf");
    EXPECT_TRUE(file.body.starts_with("%PDF-"));
}

} // namespace
} // namespace ornaki
