// What every import from a spreadsheet shares: the table the page posts (the file's bytes in Base64, its
// size in `taille`), the columns matched to a register's fields by their headers (or as the user chose them
// in the dialog's selects, `col0`, `col1`…), and the dialog around a screen's preview.
#pragma once

#include "csv_read.hpp"
#include "html.hpp"
#include "http.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace ornaki::importing {

// One field a column may fill, its header in an export, and the other headers a spreadsheet may give it.
struct Column
{
    std::string_view field;
    std::string_view label;
    std::vector<std::string_view> aliases;
};

// The posted table; `error` set for a file too large, unreadable or that is no table.
CsvSheet postedTable(const Request& request);

// The field each file column fills ("" for none): as posted, else matched by header; each field once.
std::vector<std::string> columnMapping(const Request& request, const std::vector<std::string>& headers,
                                       const std::vector<Column>& columns);

// A cell as it was before an export guarded it against formulas (the apostrophe before = + - @ taken off).
std::string unguardedCell(std::string cell);

// "« text »".
std::string inQuotes(std::string_view text);

// What becomes of a row of the file.
enum class Outcome { Added, Updated, Refused };

// A row's result in the preview: "Ajouté", "Mis à jour", or the refusal's text.
Html outcomeCell(Outcome outcome, std::string_view reason);

// The "Importer" and "Exporter" buttons of a register whose routes are `base` + "/import" and "/export".
Html importButtons(const std::string& base);

// The counts of a preview.
struct Counts
{
    std::size_t added = 0, updated = 0, refused = 0;
};

// The dialog: an introduction, the file chooser, what was read and its mapping (when a table was read), the
// error or the counts and the preview, and the buttons (download of the refused rows, confirmation).
struct Dialog
{
    std::string_view kicker;
    std::string_view title;
    std::string_view url; // the import's routes: url + "/apercu", "/confirmer", "/refusees"
    std::string_view intro;
};
Html dialog(const Dialog& about, const std::vector<Column>& columns, const CsvSheet* table,
            const std::vector<std::string>& mapping, std::string_view error, const Counts& counts, const Html& preview);

} // namespace ornaki::importing
