// Reading a table chosen by the user for an import: the bytes of a CSV file as spreadsheet programs write it
// (French ones: ";" between cells, decimal comma, CR LF, often a byte-order mark or Windows-1252), its
// encoding and separator worked out, cut into cells; and the readings the imports share: header names
// compared without accents, case or spacing, and dates in the forms spreadsheets give them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

inline constexpr std::size_t CSV_IMPORT_MAX_BYTES = 16 * 1024 * 1024; // the page does not read a larger file
inline constexpr std::size_t CSV_IMPORT_MAX_ROWS = 50'000;
inline constexpr std::size_t CSV_IMPORT_MAX_CELL = 10'000; // bytes of one cell

struct CsvSheet
{
    std::string encoding; // "UTF-8", "UTF-16", "Windows-1252" or "ISO-8859-15"
    char separator = ';'; // ';', ',' or '\t'
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows; // each as long as `headers` (missing cells empty)
    std::vector<std::size_t> lines;             // the file's line where each row starts (1 = the headers)
    std::string error;                          // a French message when the file cannot be taken; then nothing else
};

// The bytes of a file decoded to UTF-8: a UTF-8 byte-order mark is dropped; UTF-16 with its mark is converted;
// text that is not UTF-8 is read as Windows-1252 (ISO-8859-15 when only that one's letters explain it), with
// ICU. nullopt with `error` set for a file that is not text or mixes UTF-8 with another encoding.
std::optional<std::string> decodeTextFile(std::string_view bytes, std::string& encoding, std::string& error);

// The separator of a decoded text: the one among ";", tab and "," that cuts the first lines into the same
// number of cells, more than one; ';' when none does.
char detectSeparator(std::string_view text);

// The whole reading: decoding, separator, cells (quotes doubled inside quoted cells, line breaks kept in
// them), blank lines skipped. Bounded: at most CSV_IMPORT_MAX_ROWS rows and CSV_IMPORT_MAX_CELL bytes a cell.
CsvSheet readCsvTable(std::string_view bytes);

// A header as compared: accents removed, lower case, only letters and digits kept ("N° boucle" → "nboucle").
std::string headerKey(std::string_view header);

// A date written as DD/MM/YYYY (or with "-" or "."; day and month may have one digit), YYYY-MM-DD or a
// spreadsheet's serial day number (1 = 1900-01-01, as spreadsheets count it), as YYYY-MM-DD; "" for a blank
// cell, nullopt for one that reads as no date.
std::optional<std::string> importDate(std::string_view cell);

} // namespace ornaki
