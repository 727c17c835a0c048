// PDF reports: a title block, optional summary bands and one table over as many landscape A4 pages as
// needed, each page with its header, the table's header repeated, and a footer "page / pages". Text is
// drawn in the standard Helvetica fonts (not embedded, WinAnsi), so every text is first mapped onto what
// those fonts can encode. The finished file goes to the host's `save_report_pdf`, or to a browser
// download outside the host.
#pragma once

#include "core/json.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

class Reply;

struct ReportTable
{
    std::string title;    // also the document's title and the key of its file name
    std::string subtitle; // one line under the title (the structure's name)
    std::vector<std::string> headers;
    std::vector<std::vector<json::value>> rows; // texts or numbers; null or missing prints empty
    std::vector<std::string> summary;           // shaded bands above the table
};

// Told every few hundred rows while a report is laid out: rows done, rows in all.
using PdfProgress = std::function<void(std::size_t done, std::size_t total)>;

enum class PdfFont {
    Helvetica,
    HelveticaBold,
};

// The text as the standard fonts can print it (UTF-8 in and out): no-break spaces become spaces, curly
// quotes straight ones, dashes "-", "…" three full stops, "€" "EUR", "œ"/"Œ" "oe"/"OE"; anything else
// outside printable ASCII and U+00A1–U+00FF becomes "?", line breaks excepted.
std::string sanitizePdfText(std::string_view text);
// A cell: texts as above, numbers as `String(number)` writes them, null as "".
std::string sanitizePdfText(const json::value& value);

// Width in points of a sanitised text in one of the fonts.
double pdfTextWidth(std::string_view sanitised, PdfFont font, double size);

// The sanitised text cut into lines no wider than `width`: paragraphs at line breaks, words at runs of
// white space, a word wider than a line broken character by character. Never empty.
std::vector<std::string> wrapText(std::string_view text, PdfFont font, double width, double size);

// "animaux-elevage.pdf" for "Rapport du cheptel"…; "rapport-general-elevage.pdf" for any other title.
std::string reportPdfFileName(std::string_view title);

struct PdfBuild
{
    std::string bytes; // the whole file
    std::string error; // empty on success
};

// Lays the report out and serialises it. `startedAt` is written in every footer (local time).
PdfBuild buildReportPdf(const ReportTable& report, std::chrono::system_clock::time_point startedAt,
                        const PdfProgress& progress = {});

// The text as WinAnsi bytes, one per character, as the PDF writer draws it with the standard fonts (the
// mapping of `sanitizePdfText`), and the width in points of such bytes.
std::string pdfWinAnsi(std::string_view text);
double pdfWinAnsiWidth(std::string_view bytes, PdfFont font, double size);

// Saves a built PDF under a file name the host knows (window: the host's `save_report_pdf`, which opens it;
// browser: a download) and tells the outcome in the page's message box, as `exportReportPdf` does.
void exportPdfFile(Reply& reply, std::string_view fileName, PdfBuild built);

// Builds and saves the report, then tells the outcome in the page's message box: "PDF enregistré et
// ouvert : {path}", "PDF enregistré : {path}" or "Impossible d'exporter le PDF : {error}".
void exportReportPdf(Reply& reply, const ReportTable& report, const PdfProgress& progress = {});

inline constexpr std::string_view PDF_ROW_TOO_TALL = "Une ligne du rapport est trop longue pour une page PDF.";

} // namespace ornaki
