// Weighings from a spreadsheet and back. Each row names a present animal (electronic number, identifier or
// code), a date and a weight; it goes through the single form's checks (against the register and the rows of
// the file before it: one weighing an animal a day) and is previewed as "Ajouté" or its refusal. Confirming
// writes every accepted row in one operation; "Exporter" writes the same layout.
#include "weighings.hpp"

#include "core/csv.hpp"
#include "core/import_kit.hpp"
#include "core/ui.hpp"
#include "livestock/animals.hpp"

#include <algorithm>
#include <memory>
#include <set>

namespace ornaki {

namespace {

// Shared by the opening, the preview and a confirmation that writes nothing, so each reply names
// the same dialog.
constexpr std::string_view DIALOG = "import-pesees";

// The first member of each entry is the key runImport asks for, the second the heading
// exportWeighings writes. The export fills its cells by position, so a column added or moved here
// must be added or moved there too.
const std::vector<importing::Column>& importColumns()
{
    static const std::vector<importing::Column> columns = {
        {"animal",
         "Animal",
         {"Identifiant", "N° boucle", "Boucle", "N° électronique", "Numéro électronique", "Code animal", "Code"}},
        {"date", "Date de pesée", {"Date", "Date pesée", "Pesé le"}},
        {"poids", "Poids (kg)", {"Poids", "Poids vif", "Poids vif (kg)", "kg"}},
        {"methode", "Méthode", {"Méthode de pesée"}},
        {"noteEtat", "Note d’état", {"Note d’état corporel", "Note d'état corporel", "NEC", "État corporel"}},
        {"observations", "Observations", {"Remarques", "Notes", "Commentaire"}},
    };
    return columns;
}

// An empty `reason` means the row is accepted; `fields` and `animalLabel` are filled only then, so
// test `reason` before reading them.
struct RowResult
{
    // Holds the first refusal met: later checks run only while it is empty, so their order decides
    // what the user reads.
    std::string reason;
    WeighingFields fields;
    std::string animalLabel;
};

// `rows[i]` is the verdict on `table.rows[i]`, whose line number in the file is `table.lines[i]`;
// the three are read with one index.
struct ImportRun
{
    CsvSheet table;
    // One entry per column of the file, holding the key of the field it feeds.
    std::vector<std::string> mapping;
    std::vector<RowResult> rows;
    importing::Counts counts;
    // A problem with the whole file, set before any row is judged; `rows` is then empty.
    std::string error;
};

// Judges the posted table without writing anything. The preview, the confirmation and the list of
// refusals each call it again on their own request, so a row accepted in the preview can be
// refused on confirming if the register has changed meanwhile.
ImportRun runImport(AppState& state, const Request& request)
{
    ImportRun run;
    run.table = importing::postedTable(request);
    if (!run.table.error.empty()) {
        run.error = run.table.error;
        return run;
    }
    run.mapping = importing::columnMapping(request, run.table.headers, importColumns());
    // Only these two columns are required. Without the others a row takes today's date, the first
    // weighing method, a condition score of 3 and no observations. The table and mapping stay in
    // `run`, so the dialog can still offer the choice of columns.
    for (std::string_view needed : {"animal", "poids"})
        if (std::find(run.mapping.begin(), run.mapping.end(), needed) == run.mapping.end()) {
            run.error = std::string("Aucune colonne n’est associée à « ") +
                        (needed == "animal" ? "Animal" : "Poids (kg)") + " » : choisissez-la ci-dessous.";
            return run;
        }
    Registers& registers = state.registers;
    const std::string today = todayIso(state.clock);
    const GrowthIndex& index = growthIndex(registers);
    std::set<std::pair<std::string, std::string>> fileDays; // (animal, date) of the accepted rows before
    // Returns nullopt when no column feeds the field, and a string, perhaps empty, when one does;
    // the date below depends on that difference. If two columns carry the same key, the leftmost
    // is read.
    auto cellOf = [&](std::size_t row, std::string_view field) -> std::optional<std::string> {
        for (std::size_t c = 0; c < run.mapping.size(); ++c)
            if (run.mapping[c] == field)
                return importing::unguardedCell(trimmed(run.table.rows[row][c]));
        return std::nullopt;
    };
    run.rows.resize(run.table.rows.size());
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        RowResult& row = run.rows[i];
        std::string number = cellOf(i, "animal").value_or("");
        // `true` limits the search to present animals. A number carried by several counts as no
        // match, so the weighing is not given to one of them by chance.
        NumberMatch match = animalByNumber(registers, number, true);
        const json::object* animal = match.several ? nullptr : match.animal;
        // Today's date stands only when no date column is mapped. Once one is, the cell's own
        // reading replaces it, and an unreadable cell refuses the row.
        std::string date = todayIso(state.clock);
        if (auto cell = cellOf(i, "date")) {
            std::optional<std::string> read = importDate(*cell);
            date = read.value_or("");
            if (!read)
                row.reason = "Date de pesée illisible : " + importing::inQuotes(*cell) + " (JJ/MM/AAAA attendu).";
        }
        std::string typedWeight = cellOf(i, "poids").value_or("");
        double poids = kit::readFrenchNumber(typedWeight);
        std::string methode(WEIGHING_METHODS.front());
        if (auto cell = cellOf(i, "methode"); cell && !cell->empty()) {
            // Both sides go through headerKey, so they are compared by key and not letter by
            // letter; the record then gets the spelling of WEIGHING_METHODS, not the cell's.
            auto it = std::find_if(WEIGHING_METHODS.begin(), WEIGHING_METHODS.end(),
                                   [&](std::string_view m) { return headerKey(m) == headerKey(*cell); });
            if (it == WEIGHING_METHODS.end() && row.reason.empty())
                row.reason = "Choix inconnu pour « Méthode » : " + importing::inQuotes(*cell) + ".";
            else if (it != WEIGHING_METHODS.end())
                methode = std::string(*it);
        }
        double noteEtat = 3;
        if (auto cell = cellOf(i, "noteEtat"); cell && !cell->empty())
            noteEtat = kit::readFrenchNumber(*cell);
        // Comes after the date and method checks: a row with an unreadable date and an unknown
        // animal is refused for its date. Past this test an empty `reason` guarantees that
        // `animal` is not null, which the lines below rely on.
        if (row.reason.empty() && !animal)
            row.reason = match.several ? "Plusieurs animaux présents portent " + importing::inQuotes(number) +
                                             " : indiquez leur numéro électronique ou leur code."
                                       : "Aucun animal présent ne porte " + importing::inQuotes(number) + ".";
        // Tested on the text, before the weight checks, so an empty cell gets its own message
        // naming the animal.
        if (row.reason.empty() && typedWeight.empty())
            row.reason = animalLabel(animal) + " : poids manquant.";
        if (row.reason.empty()) {
            std::string id(textField(*animal, "id"));
            bool weighed = weighedOn(index, id, date) || fileDays.count({id, date}) > 0;
            row.reason = weighingRefusal(animal, date, poids, weighed, today);
            if (row.reason.empty())
                row.reason = conditionScoreRefusal(noteEtat);
        }
        // A refused row leaves before reaching `fileDays`, so it does not take the animal's day: a
        // correct row further down can still be accepted.
        if (!row.reason.empty())
            continue;
        row.animalLabel = animalLabel(animal);
        row.fields = WeighingFields{.animalId = std::string(textField(*animal, "id")),
                                    .date = date,
                                    .poids = poids,
                                    .methode = methode,
                                    .noteEtat = noteEtat,
                                    .observations = cellOf(i, "observations").value_or("")};
        fileDays.insert({row.fields.animalId, date});
    }
    for (const auto& row : run.rows)
        ++(row.reason.empty() ? run.counts.added : run.counts.refused);
    return run;
}

// Refused rows show only their line number and reason, since their fields were never filled.
Html previewTable(const ImportRun& run)
{
    std::string rows;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        const RowResult& row = run.rows[i];
        bool ok = row.reason.empty();
        Attrs attrs;
        if (!ok)
            attrs.add("class", "import-refused");
        rows +=
            el("tr", attrs,
               el("td", {}, std::to_string(run.table.lines[i])) + el("td", {}, ok ? row.animalLabel : std::string()) +
                   el("td", {}, ok ? formatDateFr(row.fields.date) : std::string()) +
                   el("td", {}, ok ? formatNumberFr(storedWeight(row.fields.poids), 1) + " kg" : std::string()) +
                   el("td", {},
                      importing::outcomeCell(ok ? importing::Outcome::Added : importing::Outcome::Refused, row.reason)))
                .release();
    }
    // XSS-safety: every row above is built by el(), which escapes each cell's text.
    return ui::table({"Ligne", "Animal", "Date", "Poids", "Résultat"}, Html::unchecked(std::move(rows)));
}

// A null `run` gives the dialog as first opened, with no file yet. With an error, the headings and
// mapping are still passed but the preview is left empty.
Html importDialog(const ImportRun* run)
{
    importing::Dialog about{"IMPORT DEPUIS UN TABLEUR", "Importer des pesées", "/pesees/import",
                            "Choisissez un fichier CSV : une ligne par pesée, avec l’animal (N° électronique, "
                            "identifiant ou code), la date et le poids ; rien n’est enregistré avant votre "
                            "confirmation."};
    if (!run)
        return importing::dialog(about, importColumns(), nullptr, {}, {}, {}, {});
    return importing::dialog(about, importColumns(), &run->table, run->mapping, run->error, run->counts,
                             run->error.empty() ? previewTable(*run) : Html());
}

Response confirm(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    ImportRun run = runImport(state, request);
    // With no accepted row there is nothing to write, so the preview comes back with its reasons.
    if (!run.error.empty() || run.counts.added == 0)
        return Reply(state).dialog(DIALOG, importDialog(&run)).done();
    Registers& registers = state.registers;
    // Read once, because the new records are not in the register until the commit and cannot move
    // the next code forward. If the next number is 42, codeAfter receives 41, then 42, then 43,
    // one step per accepted row.
    double first = trailingCodeNumber(nextCode(registers, StorageKey::pesees, "PES"));
    std::string now = nowIsoUtc(state.clock);
    MultiKeyWrite op = registers.operation();
    RecordEdit& edit = op.records(StorageKey::pesees);
    double made = 0;
    // Each record goes in at the front, so the last accepted row of the file ends up first in the
    // register.
    for (const auto& row : run.rows)
        if (row.reason.empty())
            edit.prepend(newWeighingRecord(row.fields, newUuid(), codeAfter("PES", first - 1 + made++), now));
    // All the rows belong to one operation; on failure the dialog stays with the same preview, so
    // the user can confirm again.
    if (!kit::commit(op))
        return Reply(state)
            .dialog(DIALOG, importDialog(&run))
            .refusal("Import impossible : rien n’a été enregistré (espace de stockage plein ou disque indisponible).")
            .done();
    Reply reply(state);
    reply.closeDialog();
    kit::redraw(reply, screen);
    std::string message =
        "Import terminé : " + formatNumberFr(static_cast<double>(run.counts.added), 0) + " pesée(s) ajoutée(s)";
    if (run.counts.refused > 0)
        message +=
            ", " + formatNumberFr(static_cast<double>(run.counts.refused), 0) + " ligne(s) refusée(s) non importée(s)";
    return kit::message(reply, screen, message + ".", true).done();
}

// Gives back the refused rows with their cells as posted, under the file's own headings, plus a
// last column for the reason.
Response downloadRefused(AppState& state, const Request& request)
{
    ImportRun run = runImport(state, request);
    Reply reply(state);
    if (!run.error.empty() || run.counts.refused == 0)
        return reply.dialog(DIALOG, importDialog(&run)).done();
    std::vector<std::string> headers = run.table.headers;
    headers.push_back("Motif du refus");
    std::vector<CsvRow> rows;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        if (run.rows[i].reason.empty())
            continue;
        CsvRow row;
        // `c + 1` leaves out the added heading. With three columns in the file, `headers` has four
        // and c runs from 0 to 2; a row of two cells gets an empty third, so the reason still
        // falls in the fourth.
        for (std::size_t c = 0; c + 1 < headers.size(); ++c)
            row.emplace_back(c < run.table.rows[i].size() ? run.table.rows[i][c] : std::string());
        row.emplace_back(run.rows[i].reason);
        rows.push_back(std::move(row));
    }
    exportCsv(reply, "pesees-refus-import.csv", headers, rows);
    return reply.done();
}

Response exportWeighings(AppState& state, const Request&)
{
    Registers& registers = state.registers;
    std::vector<std::string> headers;
    for (const auto& column : importColumns())
        headers.emplace_back(column.label);
    std::vector<CsvRow> rows;
    for (const auto& value : *registers.rows(StorageKey::pesees)) {
        const json::object& weighing = value.as_object();
        // A weighing whose animal is no longer in the register is still exported, with an empty
        // animal cell.
        const json::object* animal = registers.recordById(StorageKey::animaux, textField(weighing, "animalId"));
        // A stored date that is not ISO is written as it stands instead of being formatted.
        std::string_view date = textField(weighing, "date");
        rows.push_back({json::value(animal ? textOf(*animal, "identifiant") : std::string()),
                        json::value(isIsoDate(date) ? formatDateFr(date) : std::string(date)),
                        json::value(formatNumberFr(weightOf(weighing), 1)), json::value(textOf(weighing, "methode")),
                        json::value(formatNumberFr(conditionScoreOf(weighing), 1)),
                        json::value(textOf(weighing, "observations"))});
    }
    Reply reply(state);
    exportCsv(reply, "pesees-export.csv", headers, rows);
    return reply.done();
}

} // namespace

Html weighingImportButtons()
{
    return importing::importButtons("/pesees");
}

// The confirmation handler keeps its own copy of the shared pointer, so the screen it redraws
// lives as long as the route.
void registerWeighingImport(Router& router, std::shared_ptr<const kit::ListScreen> screen)
{
    router.get("/pesees/import", [](AppState& state, const Request&) {
        return Reply(state).dialog(DIALOG, importDialog(nullptr)).done();
    });
    router.post("/pesees/import/apercu", [](AppState& state, const Request& request) {
        ImportRun run = runImport(state, request);
        return Reply(state).dialog(DIALOG, importDialog(&run)).done();
    });
    router.post("/pesees/import/confirmer",
                [screen](AppState& state, const Request& request) { return confirm(state, *screen, request); });
    router.post("/pesees/import/refusees", downloadRefused);
    router.get("/pesees/export", exportWeighings);
}

} // namespace ornaki
