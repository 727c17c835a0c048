// Tag sheets: A4 pages of adhesive labels, one animal each, with its identifier in large type and as a QR
// code (drawn as vector squares), its electronic number when it has one, species, sex, birth date and farm.
// The grid follows the sheet chosen among common formats; texts use the standard fonts of the other PDFs.
#pragma once

#include "core/pdf_report.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

class Reply;

struct AnimalLabel
{
    std::string identifier;
    std::string electronic; // the electronic number, "" when the animal has none
    std::string species, sex;
    std::string birth; // DD/MM/YYYY or ""
    std::string farm;
};

// A sheet of labels, in millimetres from the top left corner of an A4 portrait page.
struct LabelSheet
{
    std::string_view key;
    std::string_view name;
    int columns, rows;
    double width, height; // one label
    double left, top;     // the first label's corner
    double gapX, gapY;    // between labels
};
inline constexpr std::array<LabelSheet, 5> LABEL_SHEETS = {{
    {"3x8", "3 × 8 — 70 × 37 mm (24 par page)", 3, 8, 70, 37, 0, 0.5, 0, 0},
    {"3x7", "3 × 7 — 70 × 42,3 mm (21 par page)", 3, 7, 70, 42.3, 0, 0.35, 0, 0},
    {"2x7", "2 × 7 — 99,1 × 38,1 mm (14 par page)", 2, 7, 99.1, 38.1, 4.65, 15.15, 2.5, 0},
    {"2x4", "2 × 4 — 99,1 × 67,7 mm (8 par page)", 2, 4, 99.1, 67.7, 4.65, 13.1, 2.5, 0},
    {"4x10", "4 × 10 — 48,5 × 25,4 mm (40 par page)", 4, 10, 48.5, 25.4, 8, 21.5, 0, 0},
}};
// The sheet of that key; the first (3 × 8) for any other.
const LabelSheet& labelSheet(std::string_view key);

inline constexpr std::string_view LABELS_FILE_NAME = "etiquettes-elevage.pdf";

// The whole document: as many pages as the labels need, filled row by row.
PdfBuild buildLabelsPdf(const std::vector<AnimalLabel>& labels, const LabelSheet& sheet);

// Builds the sheets and hands them over as the reports are (window: saved and opened; browser: download).
void exportLabelsPdf(Reply& reply, const std::vector<AnimalLabel>& labels, const LabelSheet& sheet);

} // namespace ornaki
