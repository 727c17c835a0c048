// The shared pieces of the imports from a spreadsheet.
#include "import_kit.hpp"
#include "progress.hpp"

#include "base64.hpp"
#include "helpers.hpp"
#include "ui.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace ornaki::importing {

// Carries a posted spreadsheet from the request to the import dialog. postedTable rebuilds the
// table from the Base64 body, columnMapping gives one field name per header, and dialog draws the
// mapping, the outcome and the buttons around a preview its caller has built. The selects drawn by
// mappingTable carry the names col0, col1 and so on that columnMapping looks for in a request, so
// the two must change together.
CsvSheet postedTable(const Request& request)
{
    CsvSheet table;
    // An absent or non-numeric size reads as 0. The check comes before the decoding, so a file
    // announced as too large costs no Base64 work.
    std::size_t declared = std::strtoull(request.param("taille").c_str(), nullptr, 10);
    if (declared > CSV_IMPORT_MAX_BYTES) {
        table.error = "Le fichier dépasse 16 Mo : découpez-le en plusieurs fichiers.";
        return table;
    }
    // The reading, then the rows' checks and their writing, all within this request.
    progress::report(request.path.ends_with("/confirmer") ? "Import des lignes du tableur…" : "Analyse du tableur…");
    std::string bytes;
    std::string decodeError;
    if (!base64Decode(request.body, bytes, decodeError)) {
        table.error = "Le fichier n’a pas pu être lu. Rien n’a été modifié.";
        return table;
    }
    return readCsvTable(bytes);
}

std::vector<std::string> columnMapping(const Request& request, const std::vector<std::string>& headers,
                                       const std::vector<Column>& columns)
{
    auto known = [&](std::string_view field) {
        return std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return c.field == field; });
    };
    std::vector<std::string> mapping;
    // The mere presence of col0, even with an empty value, marks a mapping that was posted, and
    // header matching is then skipped. A choice to ignore every column is therefore kept.
    if (request.has("col0")) {
        for (std::size_t i = 0; i < headers.size(); ++i) {
            std::string field = request.param("col" + std::to_string(i));
            // An unknown field, or one already taken by an earlier column, becomes empty. The
            // entry is still pushed, because positions in the mapping must match those of the
            // headers.
            if (!known(field) || std::find(mapping.begin(), mapping.end(), field) != mapping.end())
                field.clear();
            mapping.push_back(std::move(field));
        }
        return mapping;
    }
    // emplace keeps the first entry for a key, so when two columns share a header text, the one
    // listed earlier in columns wins.
    std::unordered_map<std::string, std::string_view> byKey;
    for (const auto& column : columns) {
        byKey.emplace(headerKey(column.label), column.field);
        byKey.emplace(headerKey(column.field), column.field);
        for (std::string_view alias : column.aliases)
            byKey.emplace(headerKey(alias), column.field);
    }
    for (const auto& header : headers) {
        auto it = byKey.find(headerKey(header));
        std::string field = it == byKey.end() ? std::string() : std::string(it->second);
        // When two headers match one field, say its label and an alias, the first gets the field
        // and the second an empty string.
        if (std::find(mapping.begin(), mapping.end(), field) != mapping.end())
            field.clear();
        mapping.push_back(std::move(field));
    }
    return mapping;
}

std::string unguardedCell(std::string cell)
{
    // The apostrophe goes only when one of the four signs follows: '-5 becomes -5, while 'abc and
    // a lone apostrophe stay as they are. The size test guards the read of cell[1].
    if (cell.size() >= 2 && cell[0] == '\'' && std::string_view("=+-@").find(cell[1]) != std::string_view::npos)
        cell.erase(0, 1);
    return cell;
}

std::string inQuotes(std::string_view text)
{
    return "« " + std::string(text) + " »";
}

Html outcomeCell(Outcome outcome, std::string_view reason)
{
    if (outcome == Outcome::Added)
        return ui::pill("Ajouté", "ok");
    if (outcome == Outcome::Updated)
        return ui::pill("Mis à jour", "info");
    return el("span", {{"class", "import-refusal"}}, std::string(reason));
}

Html importButtons(const std::string& base)
{
    return ui::actionButton("Importer", "get", base + "/import", "ghost") +
           ui::actionButton("Exporter", "get", base + "/export", "ghost");
}

namespace {

std::string number(std::size_t n)
{
    return formatNumberFr(static_cast<double>(n), 0);
}

std::string separatorName(char separator)
{
    return separator == '\t' ? "tabulation" : separator == ',' ? "« , »" : "« ; »";
}

Html mappingTable(const CsvSheet& table, const std::vector<std::string>& mapping, const std::vector<Column>& columns)
{
    // The empty value of this first choice is the one the mapping holds for a column that fills no
    // field.
    std::vector<ui::Option> choices{{"", "(ignorer cette colonne)"}};
    for (const auto& column : columns)
        choices.push_back({std::string(column.field), std::string(column.label)});
    Html rows;
    for (std::size_t c = 0; c < table.headers.size(); ++c) {
        std::string name = "col" + std::to_string(c);
        Attrs select;
        select.add("id", "f-" + name).add("name", name).add("data-import-col", std::to_string(c));
        select.add("aria-label", "Champ de la colonne « " + table.headers[c] + " »");
        // The first row is indexed by header position, so it must hold a cell for each header; a
        // table without rows shows an empty sample.
        std::string sample = table.rows.empty() ? std::string() : table.rows.front()[c];
        rows += el("tr", {},
                   el("td", {}, el("strong", {}, table.headers[c])) + el("td", {}, sample) +
                       el("td", {}, el("select", select, ui::optionList(choices, mapping[c]))));
    }
    return ui::table({"Colonne du fichier", "1re ligne", "Champ de la fiche"}, rows);
}

} // namespace

// With a null table the dialog holds just the introduction, the file chooser and the cancel
// button; the error, counts and preview are then ignored.
Html dialog(const Dialog& about, const std::vector<Column>& columns, const CsvSheet* table,
            const std::vector<std::string>& mapping, std::string_view error, const Counts& counts, const Html& preview)
{
    Attrs input;
    input.add("type", "file")
        .add("id", "f-fichier-import")
        .add("accept", ".csv,.txt,text/csv,text/plain")
        .add("data-import-file", "1");
    Html body = el("p", {{"class", "dialog-text"}}, about.intro) +
                ui::field("Fichier CSV (séparateur « ; », « , » ou tabulation, en-têtes en première ligne)",
                          voidEl("input", input), true) +
                el("p", {{"class", "note import-progress"}, {"aria-live", "polite"}}, "");
    bool confirmable = false;
    bool refusals = false;
    if (table) {
        // mappingTable indexes the mapping by column number, so it is called only when there is
        // exactly one entry per header.
        if (!table->headers.empty() && table->error.empty() && mapping.size() == table->headers.size())
            body += el("p", {{"class", "note"}},
                       "Fichier lu : " + table->encoding + ", séparateur " + separatorName(table->separator) + ", " +
                           number(table->rows.size()) + " ligne(s).") +
                    mappingTable(*table, mapping, columns);
        if (!error.empty()) {
            body += ui::messageLine(error);
        } else {
            std::string summary = number(counts.added) + " ajout(s) · " + number(counts.updated) +
                                  " mise(s) à jour · " + number(counts.refused) + " ligne(s) refusée(s)";
            body += el("p", {{"class", "import-summary"}, {"role", "status"}}, el("strong", {}, summary)) +
                    el("div", {{"class", "import-preview"}}, preview);
            // Refused rows do not block the others: 3 added and 2 refused show both buttons, while
            // 2 refused alone show only the download. With an error both flags stay false and
            // neither button appears.
            confirmable = counts.added + counts.updated > 0;
            refusals = counts.refused > 0;
        }
    }
    Html actions = ui::cancelButton();
    if (refusals)
        actions += el("button", {{"type", "button"}, {"class", "btn btn-ghost"}, {"data-import-action", "refusees"}},
                      "Télécharger les lignes refusées");
    if (confirmable)
        actions += el("button", {{"type", "button"}, {"class", "btn btn-primary"}, {"data-import-action", "confirmer"}},
                      "Confirmer l’import");
    Html box = el("div", {{"class", "import-box"}, {"data-import-url", about.url}},
                  body + el("div", {{"class", "dialog-actions"}}, actions));
    return ui::dialog(about.kicker, about.title, box, {});
}

} // namespace ornaki::importing
