// Breeders from a spreadsheet and back. A row with the code of a stored breeder updates it ("Mis à jour"),
// any other row adds one; each goes through the breeder form's own reading and checks. Confirming writes
// every accepted row in one operation; "Exporter" writes the same layout.
#include "breeders.hpp"
#include "breeders_rules.hpp"
#include "breeders_screens.hpp"

#include "core/csv.hpp"
#include "core/import_kit.hpp"
#include "core/ui.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace ornaki::breeders {

namespace {

constexpr std::string_view DIALOG = "import-eleveurs";

const std::vector<importing::Column>& importColumns()
{
    static const std::vector<importing::Column> columns = {
        {"code", "Code", {"Code éleveur", "N° éleveur"}},
        {"prenom", "Prénom", {"Prenoms", "Prénoms"}},
        {"nom", "Nom", {"Nom de famille"}},
        {"sexe", "Sexe", {"Genre"}},
        {"categorieAge", "Tranche d’âge", {"Catégorie d’âge", "Age", "Âge"}},
        {"telephone", "Téléphone", {"Tél", "Tel", "Contact", "N° de téléphone"}},
        {"region", "Région", {}},
        {"commune", "Commune", {}},
        {"village", "Village / campement", {"Village", "Campement", "Localité"}},
        {"especePrincipale", "Espèce principale", {"Espèce"}},
        {"statut", "Statut", {}},
    };
    return columns;
}

enum class Outcome { Added, Updated, Refused };

struct RowResult
{
    Outcome outcome = Outcome::Added;
    std::string reason;
    const json::object* stored = nullptr;
    json::object draft;
};

struct ImportRun
{
    CsvTable table;
    std::vector<std::string> mapping;
    std::vector<RowResult> rows;
    importing::Counts counts;
    std::string error;
};

// A cell naming one of a choice's options loosely (case, accents, spacing) as the option's value.
std::string optionOf(const kit::Field& field, std::string_view cell)
{
    std::string key = headerKey(cell);
    for (const auto& option : field.choices)
        if (!key.empty() && (headerKey(option.value) == key || headerKey(option.label) == key))
            return option.value;
    return std::string(cell); // outside the list: the form's own refusal names it
}

ImportRun runImport(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    ImportRun run;
    run.table = importing::postedTable(request);
    if (!run.table.error.empty()) {
        run.error = run.table.error;
        return run;
    }
    run.mapping = importing::columnMapping(request, run.table.headers, importColumns());
    Registers& registers = state.registers;
    kit::View view = kit::viewOf(state, screen);
    const kit::FormScreen& form = *screen.form;
    const kit::Fields fields = form.fields(view);
    const json::object blank = form.blank(view);
    std::unordered_map<std::string, const json::object*> byCode;
    for (const auto& row : *registers.rows(StorageKey::eleveurs))
        byCode.emplace(lowerFr(trimmed(textField(row.as_object(), "code"))), &row.as_object());
    std::unordered_map<std::string, std::size_t> fileCodes;
    run.rows.resize(run.table.rows.size());
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        RowResult& row = run.rows[i];
        std::unordered_map<std::string, std::string> cells;
        for (std::size_t c = 0; c < run.mapping.size(); ++c)
            if (!run.mapping[c].empty())
                cells[run.mapping[c]] = importing::unguardedCell(trimmed(run.table.rows[i][c]));
        if (auto code = cells.find("code"); code != cells.end() && !code->second.empty()) {
            std::string key = lowerFr(code->second);
            auto [at, fresh] = fileCodes.emplace(key, i);
            if (!fresh) {
                row.reason = "Code en double dans le fichier (ligne " + std::to_string(run.table.lines[at->second]) + ").";
                continue;
            }
            auto stored = byCode.find(key);
            if (stored == byCode.end()) {
                row.reason = "Code inconnu : " + importing::inQuotes(code->second) +
                             ". Laissez le code vide pour ajouter un éleveur.";
                continue;
            }
            row.stored = stored->second;
        }
        // The form's post: the stored breeder (or the blank form) under the row's cells.
        const json::object& values = row.stored ? *row.stored : blank;
        FormFields posted;
        for (const auto& field : fields) {
            auto cell = cells.find(field.name);
            if (cell != cells.end() && (!cell->second.empty() || field.kind != kit::FieldKind::Choice))
                posted.emplace(field.name,
                               field.kind == kit::FieldKind::Choice ? optionOf(field, cell->second) : cell->second);
            else if (const json::value* value = values.if_contains(field.name); value && value->is_string())
                posted.emplace(field.name, std::string(value->get_string()));
        }
        row.draft = kit::readForm(fields, posted, row.stored);
        row.reason = kit::missingRefusal(fields, posted);
        if (row.reason.empty() && form.refusal)
            row.reason = form.refusal(view, row.draft, row.stored);
        if (row.reason.empty())
            row.reason = kit::unknownChoiceRefusal(fields, posted, row.stored);
    }
    for (auto& row : run.rows) {
        row.outcome = !row.reason.empty() ? Outcome::Refused : row.stored ? Outcome::Updated : Outcome::Added;
        ++(row.outcome == Outcome::Added     ? run.counts.added
           : row.outcome == Outcome::Updated ? run.counts.updated
                                             : run.counts.refused);
    }
    return run;
}

Html previewTable(const ImportRun& run)
{
    std::string rows;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        const RowResult& row = run.rows[i];
        Html outcome = row.outcome == Outcome::Added     ? ui::pill("Ajouté", "ok")
                       : row.outcome == Outcome::Updated ? ui::pill("Mis à jour", "info")
                                                         : el("span", {{"class", "import-refusal"}}, row.reason);
        Attrs attrs;
        if (row.outcome == Outcome::Refused)
            attrs.add("class", "import-refused");
        rows += el("tr", attrs,
                   el("td", {}, std::to_string(run.table.lines[i])) +
                       el("td", {}, textOf(row.draft, "prenom") + " " + textOf(row.draft, "nom")) +
                       el("td", {}, textOf(row.draft, "commune")) + el("td", {}, outcome))
                    .release();
    }
    // XSS-safety: every row above is built by el(), which escapes each cell's text.
    return ui::table({"Ligne", "Éleveur", "Commune", "Résultat"}, Html::unchecked(std::move(rows)));
}

Html importDialog(const ImportRun* run)
{
    importing::Dialog about{"IMPORT DEPUIS UN TABLEUR", "Importer des éleveurs", "/eleveurs/import",
                            "Choisissez un fichier CSV : une ligne par éleveur (Prénom, Nom, Sexe, Téléphone, "
                            "Région, Commune…). Une ligne portant le code d’un éleveur enregistré le met à jour ; "
                            "rien n’est enregistré avant votre confirmation."};
    if (!run)
        return importing::dialog(about, importColumns(), nullptr, {}, {}, {}, {});
    return importing::dialog(about, importColumns(), &run->table, run->mapping, run->error, run->counts,
                             run->error.empty() ? previewTable(*run) : Html());
}

Response confirm(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    ImportRun run = runImport(state, screen, request);
    if (!run.error.empty() || run.counts.added + run.counts.updated == 0)
        return Reply(state).dialog(DIALOG, importDialog(&run)).done();
    Registers& registers = state.registers;
    double first = trailingCodeNumber(nextCodeAllDigits(*registers.everyElement(StorageKey::eleveurs), "ELV"));
    std::string now = nowIsoUtc(state.clock);
    MultiKeyWrite op = registers.operation();
    RecordEdit& edit = op.records(StorageKey::eleveurs);
    for (const auto& row : run.rows)
        if (row.outcome == Outcome::Updated)
            edit.put(editedRecord(*row.stored, row.draft));
    double made = 0;
    for (const auto& row : run.rows)
        if (row.outcome == Outcome::Added)
            edit.prepend(newRecord(newUuid(), codeAfter("ELV", first - 1 + made++), row.draft, now));
    if (!kit::commit(op))
        return Reply(state)
            .dialog(DIALOG, importDialog(&run))
            .refusal("Import impossible : rien n’a été enregistré (espace de stockage plein ou disque indisponible).")
            .done();
    Reply reply(state);
    reply.closeDialog();
    kit::redraw(reply, screen);
    auto number = [](std::size_t n) { return formatNumberFr(static_cast<double>(n), 0); };
    std::string message = "Import terminé : " + number(run.counts.added) + " éleveur(s) ajouté(s), " +
                          number(run.counts.updated) + " mis à jour";
    if (run.counts.refused > 0)
        message += ", " + number(run.counts.refused) + " ligne(s) refusée(s) non importée(s)";
    return kit::message(reply, screen, message + ".", true).done();
}

Response downloadRefused(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    ImportRun run = runImport(state, screen, request);
    Reply reply(state);
    if (!run.error.empty() || run.counts.refused == 0)
        return reply.dialog(DIALOG, importDialog(&run)).done();
    std::vector<std::string> headers = run.table.headers;
    headers.push_back("Motif du refus");
    std::vector<CsvRow> rows;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        if (run.rows[i].outcome != Outcome::Refused)
            continue;
        CsvRow row;
        for (std::size_t c = 0; c + 1 < headers.size(); ++c)
            row.emplace_back(c < run.table.rows[i].size() ? run.table.rows[i][c] : std::string());
        row.emplace_back(run.rows[i].reason);
        rows.push_back(std::move(row));
    }
    exportCsv(reply, "eleveurs-refus-import.csv", headers, rows);
    return reply.done();
}

Response exportBreeders(AppState& state, const Request&)
{
    std::vector<std::string> headers;
    for (const auto& column : importColumns())
        headers.emplace_back(column.label);
    std::vector<CsvRow> rows;
    for (const auto& value : *state.registers.rows(StorageKey::eleveurs)) {
        CsvRow row;
        for (const auto& column : importColumns())
            row.emplace_back(textOf(value.as_object(), column.field));
        rows.push_back(std::move(row));
    }
    Reply reply(state);
    exportCsv(reply, "eleveurs-export.csv", headers, rows);
    return reply.done();
}

} // namespace

Html breederImportButtons()
{
    return ui::actionButton("Importer", "get", "/eleveurs/import", "ghost") +
           ui::actionButton("Exporter", "get", "/eleveurs/export", "ghost");
}

void registerBreederImport(Router& router)
{
    auto screen = std::make_shared<const kit::ListScreen>(breedersScreen());
    router.get("/eleveurs/import",
               [](AppState& state, const Request&) { return Reply(state).dialog(DIALOG, importDialog(nullptr)).done(); });
    router.post("/eleveurs/import/apercu", [screen](AppState& state, const Request& request) {
        ImportRun run = runImport(state, *screen, request);
        return Reply(state).dialog(DIALOG, importDialog(&run)).done();
    });
    router.post("/eleveurs/import/confirmer",
                [screen](AppState& state, const Request& request) { return confirm(state, *screen, request); });
    router.post("/eleveurs/import/refusees", [screen](AppState& state, const Request& request) {
        return downloadRefused(state, *screen, request);
    });
    router.get("/eleveurs/export", exportBreeders);
}

} // namespace ornaki::breeders
