// PDF report layout and serialisation. Texts are held as WinAnsi bytes (one byte per character, the
// Latin-1 range) from sanitising to drawing, and measured with the fonts' own widths.
#include "core/pdf_report.hpp"

#include "core/base64.hpp"
#include "core/file_offers.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"

#include <hpdf.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

namespace ornaki {

namespace {

// ---- Page geometry (points, origin at the bottom left) ----------------------------------------------
constexpr double PAGE_WIDTH = 841.89;
constexpr double PAGE_HEIGHT = 595.28;
constexpr double MARGIN = 34;
constexpr double CONTENT_WIDTH = PAGE_WIDTH - 2 * MARGIN; // 773.89
constexpr double COLUMN_GAP = 3;
constexpr double BODY_TOP = PAGE_HEIGHT - 100;      // 495.28
constexpr double SUMMARY_FLOOR = 66;                // a band never comes lower
constexpr double ROW_FLOOR = 52;                    // nor a table row
constexpr double ROW_LIMIT = PAGE_HEIGHT - 155;     // 440.28: a taller row fits no page
constexpr double TITLE_WIDTH = CONTENT_WIDTH - 145; // title and subtitle
constexpr double TITLE_X = MARGIN + 137;

struct Rgb
{
    double r, g, b;
};
constexpr Rgb BRAND{0.03, 0.45, 0.26};
constexpr Rgb DARK{0.07, 0.15, 0.11};
constexpr Rgb MUTED{0.38, 0.46, 0.41};
constexpr Rgb LIGHT{0.93, 0.97, 0.94};
constexpr Rgb RULE{0.83, 0.89, 0.85};
constexpr Rgb WHITE{1, 1, 1};

// ---- Sanitising to WinAnsi ----------------------------------------------------------------------------

char32_t nextCodePoint(std::string_view text, std::size_t& i)
{
    // Reads one UTF-8 character at `i` and moves `i` past it; the caller guarantees `i <
    // text.size()`. Malformed input moves `i` by one byte, so a loop over the text comes to its
    // end whatever the bytes are.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    // The high bits of the lead byte give the length: 110xxxxx is 2, 1110xxxx 3, 11110xxx 4. A
    // stray continuation byte matches none of them and gets 0.
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Just the lead byte is given up, since what follows may start a character of its own:
            // C3 followed by "A" reads as U+FFFD, then "A".
            ++i;
            return 0xFFFD;
        }
    // The mask keeps the payload bits of the lead byte. For "é", C3 A9: C3 & 1F is 3, then 3 << 6
    // | 0x29 gives E9.
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += length;
    return cp;
}

// One WinAnsi byte per character kept; line breaks stay as CR and LF.
std::string toWinAnsi(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = nextCodePoint(text, i);
        switch (c) {
        case 0x00A0:
        case 0x202F:
            out += ' ';
            continue;
        case 0x2018:
        case 0x2019:
            out += '\'';
            continue;
        case 0x201C:
        case 0x201D:
            out += '"';
            continue;
        case 0x2013:
        case 0x2014:
            out += '-';
            continue;
        case 0x2026:
            out += "...";
            continue;
        case 0x20AC:
            out += "EUR";
            continue;
        case 0x0153:
            out += "oe";
            continue;
        case 0x0152:
            out += "OE";
            continue;
        default:
            break;
        }
        // The code point doubles as the byte here, which holds where WinAnsi and Latin-1 agree.
        // 0x80 to 0x9F are left out because WinAnsi has other characters there; tabs, other
        // controls and U+FFFD also end as "?".
        if (c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF))
            out += static_cast<char>(c);
        else
            out += '?';
    }
    return out;
}

// Reads each byte as the code point of the same value, E9 becoming C3 A9. This suits the output of
// `toWinAnsi`, which has no byte from 0x80 to 0x9F.
std::string winAnsiToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        auto c = static_cast<unsigned char>(b);
        if (c < 0x80) {
            out += b;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string cellText(const json::value& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return std::string(value.get_string().data(), value.get_string().size());
    return jsString(value);
}

// ---- Font metrics -------------------------------------------------------------------------------------

// Glyph widths in thousandths of the font size, per WinAnsi byte, read once from the PDF writer's own
// copy of the standard fonts' metrics.
struct Metrics
{
    // First index 0 for Helvetica, 1 for bold, in the order of `names` below and as `widthsOf`
    // picks them. Byte 0 keeps a width of 0.
    std::array<std::array<double, 256>, 2> widths{};

    Metrics()
    {
        // A document made just to reach the fonts: the widths are copied out before it is freed.
        // It has no error handler, so a font that can't be had shows as null and its widths are 0.
        HPDF_Doc doc = HPDF_New(nullptr, nullptr);
        const char* names[2] = {"Helvetica", "Helvetica-Bold"};
        for (int f = 0; f < 2; ++f) {
            HPDF_Font font = HPDF_GetFont(doc, names[f], "WinAnsiEncoding");
            for (int b = 1; b < 256; ++b) {
                HPDF_BYTE byte = static_cast<HPDF_BYTE>(b);
                widths[f][b] = font ? HPDF_Font_TextWidth(font, &byte, 1).width : 0;
            }
        }
        HPDF_Free(doc);
    }
};

const Metrics& metrics()
{
    static const Metrics loaded; // constant data of the fonts, the same for the whole process
    return loaded;
}

const std::array<double, 256>& widthsOf(PdfFont font)
{
    return metrics().widths[font == PdfFont::HelveticaBold ? 1 : 0];
}

// The sum is in thousandths of the font size, without kerning; multiplied by size / 1000 it gives
// points. The cast keeps bytes such as E9 from becoming a negative index where `char` is signed.
double unitsOf(std::string_view bytes, const std::array<double, 256>& widths)
{
    double units = 0;
    for (char b : bytes)
        units += widths[static_cast<unsigned char>(b)];
    return units;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\r';
}

// Wrapping on WinAnsi bytes; `width` in points.
std::vector<std::string> wrapBytes(std::string_view text, PdfFont font, double width, double size)
{
    const auto& widths = widthsOf(font);
    const double limit = width * 1000 / size; // in glyph units
    const double space = widths[' '];
    std::vector<std::string> lines;
    std::size_t start = 0;
    // One turn per paragraph, each adding at least one line, so empty text gives one empty line
    // and a final LF a last empty one. The `front()` taken on the wrapped subtitle depends on it.
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view paragraph = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (paragraph.ends_with('\r'))
            paragraph.remove_suffix(1);
        std::string line;
        double lineUnits = 0;
        std::size_t i = 0;
        while (i < paragraph.size()) {
            while (i < paragraph.size() && isBlank(paragraph[i]))
                ++i;
            std::size_t wordStart = i;
            while (i < paragraph.size() && !isBlank(paragraph[i]))
                ++i;
            std::string_view word = paragraph.substr(wordStart, i - wordStart);
            if (word.empty())
                break;
            double wordUnits = unitsOf(word, widths);
            // With a limit of 1000, a line of 600 and a word of 300 make 1178 in Helvetica, whose
            // space is 278, so the word goes to the next line.
            double joined = line.empty() ? wordUnits : lineUnits + space + wordUnits;
            if (joined <= limit) {
                if (!line.empty())
                    line += ' ';
                line += word;
                lineUnits = joined;
                continue;
            }
            // The word gets a fresh line, whether it is merely too long for the room left or wider
            // than a whole line; the loop below then places it byte by byte and cuts it only in
            // the second case.
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
                lineUnits = 0;
            }
            for (char c : word) {
                double w = widths[static_cast<unsigned char>(c)];
                // A glyph wider than the limit still goes on a line by itself; without the second
                // test an empty line would precede it.
                if (lineUnits + w > limit && !line.empty()) {
                    lines.push_back(std::move(line));
                    line.clear();
                    lineUnits = 0;
                }
                line += c;
                lineUnits += w;
            }
        }
        lines.push_back(std::move(line));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// ---- Drawing ------------------------------------------------------------------------------------------

struct WriterError
{
    HPDF_STATUS code = HPDF_OK;
    HPDF_STATUS detail = 0;
};

// Called by the PDF library when something fails. It keeps the first code and returns, so drawing
// goes on until `failed()` is next looked at; later errors are often mere consequences of the
// first.
void onWriterError(HPDF_STATUS code, HPDF_STATUS detail, void* data)
{
    auto* error = static_cast<WriterError*>(data);
    if (error->code == HPDF_OK)
        *error = WriterError{code, detail};
}

struct DocDeleter
{
    void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

// Used once: the constructor opens the document and wraps the texts that pages repeat, then
// `write` lays out summary and table downwards from `y_`, the top edge of the free space, and goes
// back over the pages for the footers. Library failures collect in `error_`, a row too tall in
// `rowError_`. The object must not move, since the library keeps the address of `error_`.
class ReportWriter
{
public:
    // No headers still count as one column, so the width division holds. Eight headers or more
    // take size 8: with eight, each column gets (773.89 - 21) / 8, about 94.1 points.
    ReportWriter(const ReportTable& report, std::string footerStamp)
        : report_(report), columns_(std::max<std::size_t>(report.headers.size(), 1)),
          size_(report.headers.size() >= 8 ? 8 : 9),
          columnWidth_((CONTENT_WIDTH - COLUMN_GAP * (columns_ - 1)) / columns_), footerStamp_(std::move(footerStamp))
    {
        doc_.reset(HPDF_New(onWriterError, &error_));
        if (!doc_) {
            error_.code = HPDF_FAILD_TO_ALLOC_MEM;
            return;
        }
        HPDF_SetCompressionMode(doc_.get(), HPDF_COMP_ALL);
        regular_ = HPDF_GetFont(doc_.get(), "Helvetica", "WinAnsiEncoding");
        bold_ = HPDF_GetFont(doc_.get(), "Helvetica-Bold", "WinAnsiEncoding");
        titleLines_ = wrapBytes(toWinAnsi(report.title), PdfFont::HelveticaBold, TITLE_WIDTH, 16);
        subtitleLine_ = wrapBytes(toWinAnsi(report.subtitle), PdfFont::Helvetica, TITLE_WIDTH, 9).front();
        for (const auto& header : report.headers)
            headerCells_.push_back(wrapBytes(toWinAnsi(header), PdfFont::HelveticaBold, columnWidth_ - 10, size_));
        // Lines are size + 3 apart with 12 points of padding: at size 9, three lines need 3 × 12 +
        // 12 = 48, while one needs 24 and gets the minimum of 27. The 10 taken off the width above
        // are 5 points on each side.
        headerHeight_ = std::max(27.0, mostLines(headerCells_) * (size_ + 3) + 12);
    }

    bool failed() const { return error_.code != HPDF_OK; }
    std::string errorText() const
    {
        char text[96];
        std::snprintf(text, sizeof text, "erreur du générateur PDF 0x%04X (%u)", static_cast<unsigned>(error_.code),
                      static_cast<unsigned>(error_.detail));
        return text;
    }

    // The whole document, or the refusal's text.
    PdfBuild write(const PdfProgress& progress)
    {
        if (failed())
            return {{}, errorText()};
        std::string title = toWinAnsi(report_.title);
        HPDF_SetInfoAttr(doc_.get(), HPDF_INFO_TITLE, title.c_str());
        HPDF_SetInfoAttr(doc_.get(), HPDF_INFO_AUTHOR, "ORNAKI Bovara");
        HPDF_SetInfoAttr(doc_.get(), HPDF_INFO_SUBJECT, toWinAnsi("Rapport d'élevage généré hors connexion").c_str());

        // The page comes first, as drawing needs `page_` and `y_`; the footers come last, as they
        // print the page count.
        newPage();
        drawSummary();
        drawTable(progress);
        if (!rowError_.empty())
            return {{}, rowError_};
        drawFooters();
        if (failed())
            return {{}, errorText()};
        // Braced initialisers are evaluated left to right, so `failed()` is read after `serialise`
        // and sees an error raised while saving.
        return {serialise(), failed() ? errorText() : std::string()};
    }

private:
    static double mostLines(const std::vector<std::vector<std::string>>& cells)
    {
        std::size_t most = 1;
        for (const auto& lines : cells)
            most = std::max(most, lines.size());
        return static_cast<double>(most);
    }

    void fill(Rgb c) { HPDF_Page_SetRGBFill(page_, c.r, c.g, c.b); }
    void stroke(Rgb c) { HPDF_Page_SetRGBStroke(page_, c.r, c.g, c.b); }
    // `top` is the upper edge, whereas the library takes the lower left corner. The fill colour
    // stays set afterwards, so text drawn next sets its own.
    void band(double top, double height, Rgb c)
    {
        fill(c);
        HPDF_Page_Rectangle(page_, MARGIN, top - height, CONTENT_WIDTH, height);
        HPDF_Page_Fill(page_);
    }
    void text(HPDF_Font font, double size, Rgb c, double x, double y, const std::string& bytes)
    {
        if (bytes.empty())
            return;
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, font, static_cast<HPDF_REAL>(size));
        fill(c);
        HPDF_Page_TextOut(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), bytes.c_str());
        HPDF_Page_EndText(page_);
    }
    // The lines of each cell of a row whose top is at `top`, in one text object.
    void cells(HPDF_Font font, Rgb c, double top, const std::vector<std::vector<std::string>>& lines)
    {
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, font, static_cast<HPDF_REAL>(size_));
        fill(c);
        for (std::size_t column = 0; column < lines.size() && column < columns_; ++column) {
            double x = MARGIN + column * (columnWidth_ + COLUMN_GAP) + 5;
            double y = top - 12;
            for (const auto& line : lines[column]) {
                if (!line.empty())
                    HPDF_Page_TextOut(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), line.c_str());
                y -= size_ + 3;
            }
        }
        HPDF_Page_EndText(page_);
    }

    void newPage()
    {
        page_ = HPDF_AddPage(doc_.get());
        if (page_ == nullptr)
            return;
        pages_.push_back(page_);
        HPDF_Page_SetWidth(page_, static_cast<HPDF_REAL>(PAGE_WIDTH));
        HPDF_Page_SetHeight(page_, static_cast<HPDF_REAL>(PAGE_HEIGHT));
        band(PAGE_HEIGHT - 76, 3, BRAND); // bottom at 79 below the page top
        text(bold_, 20, BRAND, MARGIN, PAGE_HEIGHT - 44, "ORNAKI");
        text(bold_, 8, MUTED, MARGIN, PAGE_HEIGHT - 60, "BOVARA");
        // Two title lines at most, with baselines 38 and 56 below the page top; a third at 74
        // would run into the subtitle at 69.
        for (std::size_t i = 0; i < titleLines_.size() && i < 2; ++i)
            text(bold_, 16, DARK, TITLE_X, PAGE_HEIGHT - 38 - 18.0 * i, titleLines_[i]);
        text(regular_, 9, MUTED, TITLE_X, PAGE_HEIGHT - 69, subtitleLine_);
        y_ = BODY_TOP;
    }

    void drawSummary()
    {
        for (const auto& summary : report_.summary) {
            auto lines = wrapBytes(toWinAnsi(summary), PdfFont::HelveticaBold, CONTENT_WIDTH - 18, 9);
            // A band is kept whole: two lines make 2 × 12 + 8 = 32 points, and when those would
            // pass the floor it moves to a new page.
            double height = lines.size() * 12.0 + 8;
            if (y_ - height < SUMMARY_FLOOR)
                newPage();
            band(y_, height, LIGHT);
            for (std::size_t i = 0; i < lines.size(); ++i)
                text(bold_, 9, DARK, MARGIN + 9, y_ - 13 - 12.0 * i, lines[i]);
            y_ -= height + 5;
        }
        y_ -= 8;
    }

    void drawTableHeader()
    {
        band(y_, headerHeight_, BRAND);
        cells(bold_, WHITE, y_, headerCells_);
        y_ -= headerHeight_;
    }

    std::vector<std::vector<std::string>> wrapRow(const std::vector<json::value>& row) const
    {
        // The result has one entry per column: a short row is filled up with empty cells and
        // surplus values are ignored.
        std::vector<std::vector<std::string>> lines(columns_);
        for (std::size_t column = 0; column < columns_; ++column) {
            std::string cell = column < row.size() ? cellText(row[column]) : std::string();
            lines[column] = wrapBytes(toWinAnsi(cell), PdfFont::Helvetica, columnWidth_ - 10, size_);
        }
        return lines;
    }

    void drawTable(const PdfProgress& progress)
    {
        const std::vector<std::vector<json::value>> emptyTable{{json::value("Aucune donnée enregistrée")}};
        const auto& rows = report_.rows.empty() ? emptyTable : report_.rows;
        // Wrapped ahead because the page choice below needs its height; the loop then takes it
        // over for index 0 instead of wrapping it again.
        auto first = wrapRow(rows.front());
        // A table header alone at the foot of a page would be followed by a page break at once.
        if (y_ - headerHeight_ - std::max(25.0, mostLines(first) * (size_ + 3) + 12) < ROW_FLOOR)
            newPage();
        drawTableHeader();
        for (std::size_t index = 0; index < rows.size(); ++index) {
            auto lines = index == 0 ? std::move(first) : wrapRow(rows[index]);
            double height = std::max(25.0, mostLines(lines) * (size_ + 3) + 12);
            // Refused because rows are not split over pages. The text left in `rowError_` makes
            // `write` return the message without bytes.
            if (height > ROW_LIMIT) {
                rowError_ = "Error: " + std::string(PDF_ROW_TOO_TALL);
                return;
            }
            if (y_ - height < ROW_FLOOR) {
                newPage();
                drawTableHeader();
            }
            // The shade follows the row's index, so the alternation carries on over page breaks.
            // The band goes first: text or rule drawn before it would be covered.
            band(y_, height, index % 2 == 0 ? WHITE : LIGHT);
            stroke(RULE);
            HPDF_Page_SetLineWidth(page_, 0.5);
            HPDF_Page_MoveTo(page_, MARGIN, static_cast<HPDF_REAL>(y_ - height));
            HPDF_Page_LineTo(page_, static_cast<HPDF_REAL>(MARGIN + CONTENT_WIDTH),
                             static_cast<HPDF_REAL>(y_ - height));
            HPDF_Page_Stroke(page_);
            cells(regular_, DARK, y_, lines);
            y_ -= height;
            // For 1200 rows this reports 500, 1000 and 1200; the placeholder row of an empty
            // report is not counted.
            if (progress && !report_.rows.empty() && ((index + 1) % 500 == 0 || index + 1 == rows.size()))
                progress(index + 1, report_.rows.size());
            if (failed())
                return;
        }
    }

    void drawFooters()
    {
        const std::string left =
            toWinAnsi("ORNAKI Bovara v" + std::string(PRODUCT_VERSION) + " - Rapport hors connexion - " + footerStamp_);
        const std::string count = std::to_string(pages_.size());
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            // Pages stay open to drawing until the document is saved, so the helpers, which draw
            // on `page_`, can be sent back to earlier ones.
            page_ = pages_[i];
            stroke(RULE);
            HPDF_Page_SetLineWidth(page_, 0.7f);
            HPDF_Page_MoveTo(page_, MARGIN, 38);
            HPDF_Page_LineTo(page_, static_cast<HPDF_REAL>(PAGE_WIDTH - MARGIN), 38);
            HPDF_Page_Stroke(page_);
            text(regular_, 8, MUTED, MARGIN, 23, left);
            text(regular_, 8, MUTED, PAGE_WIDTH - MARGIN - 30, 23, std::to_string(i + 1) + " / " + count);
        }
    }

    std::string serialise()
    {
        if (HPDF_SaveToStream(doc_.get()) != HPDF_OK)
            return {};
        // The stream lives in the document's memory. `size` goes in as the room available and
        // comes back as the bytes read, to which the string is then cut.
        std::string bytes(HPDF_GetStreamSize(doc_.get()), '\0');
        HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
        HPDF_ReadFromStream(doc_.get(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
        bytes.resize(size);
        return bytes;
    }

    const ReportTable& report_;
    // Members are initialised in this order, and `columnWidth_` is computed from `columns_`, so
    // that one stays ahead of it.
    const std::size_t columns_;
    const double size_;
    const double columnWidth_;
    const std::string footerStamp_;
    // Declared before `doc_` and so destroyed after it: the library can still reach it while the
    // document is freed.
    WriterError error_;
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocDeleter> doc_;
    HPDF_Font regular_ = nullptr;
    HPDF_Font bold_ = nullptr;
    std::vector<std::string> titleLines_;
    std::string subtitleLine_;
    std::vector<std::vector<std::string>> headerCells_;
    double headerHeight_ = 27;
    std::vector<HPDF_Page> pages_;
    HPDF_Page page_ = nullptr;
    double y_ = BODY_TOP;
    std::string rowError_;
};

// DD/MM/YYYY HH:MM:SS in local time.
std::string footerStamp(std::chrono::system_clock::time_point at)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

} // namespace

std::string sanitizePdfText(std::string_view text)
{
    return winAnsiToUtf8(toWinAnsi(text));
}

std::string sanitizePdfText(const json::value& value)
{
    return sanitizePdfText(cellText(value));
}

double pdfTextWidth(std::string_view sanitised, PdfFont font, double size)
{
    // The text goes back to one byte per character first; mapping sanitised text a second time
    // changes nothing.
    return unitsOf(toWinAnsi(sanitised), widthsOf(font)) * size / 1000;
}

std::vector<std::string> wrapText(std::string_view text, PdfFont font, double width, double size)
{
    // Cut while each character is one byte, so no UTF-8 sequence can be split, and turned back to
    // UTF-8 line by line.
    std::vector<std::string> lines = wrapBytes(toWinAnsi(text), font, width, size);
    for (auto& line : lines)
        line = winAnsiToUtf8(line);
    return lines;
}

std::string reportPdfFileName(std::string_view title)
{
    static constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
        {"Rapport général ORNAKI Bovara", "rapport-general-elevage.pdf"},
        {"Rapport des éleveurs", "eleveurs-elevage.pdf"},
        {"Rapport des élevages", "elevages-elevage.pdf"},
        {"Rapport du cheptel", "animaux-elevage.pdf"},
        {"Rapport sanitaire", "sante-elevage.pdf"},
        {"Rapport de reproduction", "reproduction-elevage.pdf"},
        {"Rapport des pesées", "pesees-elevage.pdf"},
        {"Rapport de production", "production-elevage.pdf"},
        {"Rapport des stocks", "stocks-elevage.pdf"},
        {"Rapport financier", "finances-elevage.pdf"},
        {"Rapport des ventes", "ventes-elevage.pdf"},
        {"Rapport des achats", "achats-elevage.pdf"},
    };
    // The match is exact, accents and capitals included, so rewording a report's title sends it to
    // the general file name.
    for (const auto& [known, file] : NAMES)
        if (known == title)
            return std::string(file);
    return "rapport-general-elevage.pdf";
}

PdfBuild buildReportPdf(const ReportTable& report, std::chrono::system_clock::time_point startedAt,
                        const PdfProgress& progress)
{
    ReportWriter writer(report, footerStamp(startedAt));
    return writer.write(progress);
}

std::string pdfWinAnsi(std::string_view text)
{
    return toWinAnsi(text);
}

double pdfWinAnsiWidth(std::string_view bytes, PdfFont font, double size)
{
    return unitsOf(bytes, widthsOf(font)) * size / 1000;
}

void exportReportPdf(Reply& reply, const ReportTable& report, const PdfProgress& progress)
{
    // Layout failures travel in the `error` of the build, so `exportPdfFile` shows them in the
    // same message box as those of the saving.
    exportPdfFile(reply, reportPdfFileName(report.title), buildReportPdf(report, reply.state().clock.now(), progress));
}

void exportPdfFile(Reply& reply, std::string_view name, PdfBuild built)
{
    AppState& state = reply.state();
    if (!built.error.empty()) {
        reply.alertBox("Impossible d'exporter le PDF : " + built.error);
        return;
    }
    std::string fileName(name);
    if (!state.hostPresent()) {
        // The bytes are moved into the offer, so nothing below may read `built.bytes` on this
        // path.
        offerFile(reply, OfferMode::Download, fileName, "application/pdf", std::move(built.bytes),
                  std::chrono::seconds(30));
        reply.alertBox("PDF enregistré : " + browserDownloadPath(fileName));
        return;
    }
    json::object arguments{{"filename", fileName}, {"contentB64", base64Encode(built.bytes)}};
    HostResult result = state.host->call("save_report_pdf", arguments);
    if (const auto* error = std::get_if<HostError>(&result)) {
        reply.alertBox("Impossible d'exporter le PDF : " + error->message);
        return;
    }
    const json::value& answer = std::get<json::value>(result);
    // The answer's shape is not taken for granted: without an object the path is empty, and an
    // `opened` that is missing or not a boolean counts as not opened.
    const json::object* saved = answer.if_object();
    std::string path = saved ? textOf(*saved, "path") : std::string();
    const json::value* opened = saved ? saved->if_contains("opened") : nullptr;
    bool wasOpened = opened != nullptr && opened->is_bool() && opened->as_bool();
    reply.alertBox((wasOpened ? "PDF enregistré et ouvert : " : "PDF enregistré : ") + path);
}

} // namespace ornaki
