// CSV tables for spreadsheets: every cell quoted, ";" between cells, CR LF between lines, a byte-order
// mark first, and texts that a spreadsheet would take for a formula guarded by an apostrophe.
#pragma once

#include "json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

class Reply;

using CsvRow = std::vector<json::value>; // texts or numbers; null prints as an empty cell

// The whole text, header line first, no line break after the last line.
std::string csvText(const std::vector<std::string>& headers, const std::vector<CsvRow>& rows);

// Writes the table through the host's `save_report_csv` (or a browser download outside the host) and
// tells the outcome in the page's message box: "CSV enregistré : {path}" or
// "Impossible d'enregistrer le CSV : {error}". `fileName` is one of the report names ("…-elevage.csv").
void exportCsv(Reply& reply, std::string_view fileName, const std::vector<std::string>& headers,
               const std::vector<CsvRow>& rows);

} // namespace ornaki
