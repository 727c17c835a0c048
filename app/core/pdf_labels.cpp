// Tag sheets laid out with the PDF writer, QR codes from libqrencode drawn as filled squares.
#include "core/pdf_labels.hpp"

#include "core/helpers.hpp"

#include <hpdf.h>
#include <qrencode.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace ornaki {

namespace {

// An A4 page in points, the PDF unit of 1/72 inch: 210 mm × 72 / 25.4 = 595.28. Sheet measures are
// in millimetres and go through `POINTS_PER_MM` before drawing.
constexpr double PAGE_WIDTH = 595.28;
constexpr double PAGE_HEIGHT = 841.89;
constexpr double POINTS_PER_MM = 72 / 25.4;
constexpr double PAD = 2.5 * POINTS_PER_MM;
constexpr int QUIET_MODULES = 2; // white modules around the code, inside the label's own margin
constexpr double SEAM = 0.06;    // of a module

// Keeps the first error only, since later ones are often its consequences. It returns normally, so
// the library call that failed returns as well and the writer has to test `failed()` itself.
void onError(HPDF_STATUS code, HPDF_STATUS detail, void* data)
{
    auto* error = static_cast<std::pair<HPDF_STATUS, HPDF_STATUS>*>(data);
    if (error->first == HPDF_OK)
        *error = {code, detail};
}

struct QrDeleter
{
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// The bytes cut to `width` points, ending with "..." when cut.
std::string fitted(const std::string& bytes, PdfFont font, double size, double width)
{
    if (pdfWinAnsiWidth(bytes, font, size) <= width)
        return bytes;
    // Callers pass WinAnsi text, one byte per character, so dropping a byte never splits a
    // character; UTF-8 input could be cut in the middle of one. If nothing fits, the result is
    // "..." alone, even when that is wider than `width`.
    std::string cut = bytes;
    while (!cut.empty() && pdfWinAnsiWidth(cut + "...", font, size) > width)
        cut.pop_back();
    return cut + "...";
}

struct InputDeleter
{
    void operator()(QRinput* input) const { QRinput_free(input); }
};

// The identifier's bytes as one 8-bit segment; beyond ASCII they are declared UTF-8 (ECI 26), so readers do not
// take them for another character set.
QRcode* encode(const std::string& identifier)
{
    // Version 0 lets the library pick the smallest code that holds the data, so the module count
    // varies with the identifier's length.
    std::unique_ptr<QRinput, InputDeleter> input(QRinput_new2(0, QR_ECLEVEL_M));
    if (!input)
        return nullptr;
    bool ascii = std::all_of(identifier.begin(), identifier.end(), [](char c) { return (c & 0x80) == 0; });
    // The character set declaration has to come before the data it describes.
    if (!ascii && QRinput_appendECIheader(input.get(), 26) != 0)
        return nullptr;
    if (QRinput_append(input.get(), QR_MODE_8, static_cast<int>(identifier.size()),
                       reinterpret_cast<const unsigned char*>(identifier.data())) != 0)
        return nullptr;
    // The caller owns the returned code and frees it with `QRcode_free`. A null result means the
    // identifier could not be encoded; the input is released here in either case.
    return QRcode_encodeInput(input.get());
}

// Builds one document: the constructor opens it and loads the fonts, and `write` lays out the
// labels and returns the bytes. Library errors collect in `error_`, which `write` tests between
// steps, so a failure ends the work with a message instead of an exception.
class LabelWriter
{
public:
    explicit LabelWriter(const LabelSheet& sheet) : sheet_(sheet)
    {
        doc_.reset(HPDF_New(onError, &error_));
        if (!doc_) {
            // No document exists to work on, so the error is set by hand; it makes `write` return
            // before touching the null document.
            error_.first = HPDF_FAILD_TO_ALLOC_MEM;
            return;
        }
        HPDF_SetCompressionMode(doc_.get(), HPDF_COMP_ALL);
        regular_ = HPDF_GetFont(doc_.get(), "Helvetica", "WinAnsiEncoding");
        bold_ = HPDF_GetFont(doc_.get(), "Helvetica-Bold", "WinAnsiEncoding");
    }

    PdfBuild write(const std::vector<AnimalLabel>& labels)
    {
        if (failed())
            return {{}, errorText()};
        HPDF_SetInfoAttr(doc_.get(), HPDF_INFO_TITLE, pdfWinAnsi("Étiquettes des animaux").c_str());
        HPDF_SetInfoAttr(doc_.get(), HPDF_INFO_AUTHOR, "ORNAKI Bovara");
        // Columns and rows must both be at least 1, because the loop divides by them and by their
        // product.
        const std::size_t perPage = static_cast<std::size_t>(sheet_.columns * sheet_.rows);
        for (std::size_t i = 0; i < labels.size() && !failed(); ++i) {
            // With 3 columns and 8 rows a page takes 24 labels, so the 25th (i = 24) opens a
            // second page.
            if (i % perPage == 0) {
                page_ = HPDF_AddPage(doc_.get());
                if (!page_)
                    break;
                HPDF_Page_SetWidth(page_, static_cast<HPDF_REAL>(PAGE_WIDTH));
                HPDF_Page_SetHeight(page_, static_cast<HPDF_REAL>(PAGE_HEIGHT));
            }
            std::size_t at = i % perPage;
            // Labels fill a row from left to right before moving down: with 3 columns, place 7 is
            // column 1 of row 2, both counted from 0.
            int column = static_cast<int>(at % sheet_.columns), row = static_cast<int>(at / sheet_.columns);
            double x = (sheet_.left + column * (sheet_.width + sheet_.gapX)) * POINTS_PER_MM;
            // PDF heights grow upward from the bottom of the page while the sheet is measured from
            // its top, hence the subtraction.
            double top = PAGE_HEIGHT - (sheet_.top + row * (sheet_.height + sheet_.gapY)) * POINTS_PER_MM;
            drawLabel(labels[i], x, top);
        }
        if (failed())
            return {{}, errorText()};
        if (HPDF_SaveToStream(doc_.get()) != HPDF_OK)
            return {{}, errorText()};
        std::string bytes(HPDF_GetStreamSize(doc_.get()), '\0');
        HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
        // `size` goes in as the room available and comes back as the bytes read, to which the
        // string is then trimmed.
        HPDF_ReadFromStream(doc_.get(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
        bytes.resize(size);
        return {std::move(bytes), failed() ? errorText() : std::string()};
    }

private:
    bool failed() const { return error_.first != HPDF_OK; }
    std::string errorText() const
    {
        char text[96];
        std::snprintf(text, sizeof text, "erreur du générateur PDF 0x%04X (%u)", static_cast<unsigned>(error_.first),
                      static_cast<unsigned>(error_.second));
        return text;
    }

    void text(HPDF_Font font, double size, double x, double y, const std::string& bytes)
    {
        if (bytes.empty())
            return;
        HPDF_Page_SetFontAndSize(page_, font, static_cast<HPDF_REAL>(size));
        HPDF_Page_TextOut(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), bytes.c_str());
    }

    // The identifier's QR code in a square of `side` points whose top left corner is (x, top): each run of dark
    // modules of a row is one rectangle, all filled at once.
    void drawQr(const std::string& identifier, double x, double top, double side)
    {
        if (identifier.empty())
            return;
        std::unique_ptr<QRcode, QrDeleter> code(encode(identifier));
        if (!code)
            return; // too long for any version: the label keeps its text
        const int width = code->width;
        // The quiet modules count on both sides: a code 21 modules wide divides the square by 25.
        const double module = side / (width + 2 * QUIET_MODULES);
        // The colour has to be set before the first rectangle, since PDF allows no colour change
        // while a path is being built.
        HPDF_Page_SetRGBFill(page_, 0, 0, 0);
        for (int row = 0; row < width; ++row) {
            const unsigned char* line = code->data + static_cast<std::size_t>(row) * width;
            for (int column = 0; column < width;) {
                // The lowest bit of each libqrencode module says whether it is dark; the other
                // bits carry unrelated information and must be masked off.
                if (!(line[column] & 1)) {
                    ++column;
                    continue;
                }
                int start = column;
                while (column < width && (line[column] & 1))
                    ++column;
                // Each row reaches a little into the next, so no light seam shows between rows once rendered.
                HPDF_Page_Rectangle(page_, static_cast<HPDF_REAL>(x + (QUIET_MODULES + start) * module),
                                    static_cast<HPDF_REAL>(top - (QUIET_MODULES + row + 1 + SEAM) * module),
                                    static_cast<HPDF_REAL>((column - start) * module),
                                    static_cast<HPDF_REAL>((1 + SEAM) * module));
            }
        }
        // This fill uses the nonzero winding rule, so the strips where rows overlap stay dark; an
        // even-odd fill would turn them white.
        HPDF_Page_Fill(page_);
    }

    void drawLabel(const AnimalLabel& label, double x, double top)
    {
        const double width = sheet_.width * POINTS_PER_MM, height = sheet_.height * POINTS_PER_MM;
        // On a label of 70 × 37 mm the height allows 37 − 5 = 32 mm and the width 70 × 0.42 = 29.4
        // mm, so the code gets 29.4 mm and the text keeps the rest.
        const double side = std::min(height - 2 * PAD, width * 0.42);
        std::string identifier = pdfWinAnsi(label.identifier);
        // The code encodes the original UTF-8 identifier, not its WinAnsi form. It is drawn before
        // the text block opens, because PDF does not allow paths inside one.
        drawQr(label.identifier, x + PAD * 0.6, top - (height - side) / 2, side);

        const double textX = x + PAD * 0.6 + side + PAD * 0.6;
        const double textWidth = x + width - PAD - textX;
        const double floor = top - height + PAD;
        // The identifier as large as the label allows, shrunk to fit its width down to 6 points.
        double size = std::min(18.0, height * 0.26);
        // Steps down by half points and stops at 6 or just under; an identifier still too wide
        // then is cut by `fitted`.
        while (size > 6 && pdfWinAnsiWidth(identifier, PdfFont::HelveticaBold, size) > textWidth)
            size -= 0.5;
        const double small = std::clamp(height * 0.095, 5.5, 8.0);
        // The identifier must stay first, since the drawing loop gives index 0 the bold font and
        // the large size. The order is also the priority: when height runs out, the last lines are
        // the ones left out.
        std::vector<std::pair<std::string, bool>> lines; // text, bold
        lines.push_back({fitted(identifier, PdfFont::HelveticaBold, size, textWidth), true});
        if (!label.electronic.empty()) {
            // The number alone on a narrow label.
            std::string named = pdfWinAnsi("N° élec. " + label.electronic);
            lines.push_back(
                {pdfWinAnsiWidth(named, PdfFont::Helvetica, small) <= textWidth ? named : pdfWinAnsi(label.electronic),
                 false});
        }
        std::string kind = label.species;
        if (!label.sex.empty())
            kind += (kind.empty() ? "" : " · ") + label.sex;
        if (!kind.empty())
            lines.push_back({pdfWinAnsi(kind), false});
        if (!label.birth.empty())
            lines.push_back({pdfWinAnsi("Né(e) le " + label.birth), false});
        if (!label.farm.empty())
            lines.push_back({pdfWinAnsi(label.farm), false});

        HPDF_Page_BeginText(page_);
        HPDF_Page_SetRGBFill(page_, 0.07, 0.15, 0.11);
        // Text is placed by its baseline, so the first one sits below the top padding by 0.8 of
        // the size, leaving room for the letters' height.
        double y = top - PAD - size * 0.8;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            bool first = i == 0;
            double lineSize = first ? size : small;
            if (!first)
                y -= small * 1.3;
            // Later lines would be lower still, so the loop ends, but the text block is closed all
            // the same.
            if (y < floor)
                break;
            const std::string& line = lines[i].first;
            text(first ? bold_ : regular_, lineSize, textX, y,
                 first ? line : fitted(line, PdfFont::Helvetica, lineSize, textWidth));
            // Adds space under the larger identifier, on top of the usual line step.
            if (first)
                y -= size * 0.35;
        }
        HPDF_Page_EndText(page_);
    }

    // Held by reference: the sheet must outlive the writer.
    const LabelSheet& sheet_;
    // Declared before `doc_` so that it is destroyed after it: the document holds this address for
    // its error handler until it is freed.
    std::pair<HPDF_STATUS, HPDF_STATUS> error_{HPDF_OK, 0};
    struct DocDeleter
    {
        void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
    };
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocDeleter> doc_;
    // Fonts and pages belong to the document and go with it, so they are never freed separately.
    HPDF_Font regular_ = nullptr, bold_ = nullptr;
    HPDF_Page page_ = nullptr;
};

} // namespace

const LabelSheet& labelSheet(std::string_view key)
{
    for (const auto& sheet : LABEL_SHEETS)
        if (sheet.key == key)
            return sheet;
    // An unknown key falls back to the first sheet, so callers always get a usable layout; the
    // list must not be empty.
    return LABEL_SHEETS.front();
}

PdfBuild buildLabelsPdf(const std::vector<AnimalLabel>& labels, const LabelSheet& sheet)
{
    // A new writer for each build, so no error or open page carries over from an earlier one.
    LabelWriter writer(sheet);
    return writer.write(labels);
}

void exportLabelsPdf(Reply& reply, const std::vector<AnimalLabel>& labels, const LabelSheet& sheet)
{
    exportPdfFile(reply, LABELS_FILE_NAME, buildLabelsPdf(labels, sheet));
}

} // namespace ornaki
