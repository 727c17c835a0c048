// Breeders and farms from a spreadsheet and back. A row with the code of a stored record updates it ("Mis à
// jour"), any other row adds one; each goes through the record's form's own reading and checks (a farm's
// breeder named by its code or its name, from the breeders as stored). Confirming writes every accepted row in
// one operation; "Exporter" writes the same layout.
#include "breeders.hpp"
#include "breeders_rules.hpp"
#include "breeders_screens.hpp"

#include "core/csv.hpp"
#include "core/import_kit.hpp"
#include "core/register_codes.hpp"
#include "core/ui.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace ornaki::breeders {

namespace {

// What differs between the two registers.
struct Register
{
    std::string_view module; // "eleveurs": the routes under "/eleveurs/import"
    // The storage key is used to read and write the register, and it is also what runImport and
    // previewTable compare to tell farms from breeders.
    std::string_view key;
    std::string_view prefix; // of the codes
    std::string_view title;
    std::string_view intro;
    std::string_view madeNoun; // "éleveur(s) ajouté(s)"
    // A column's field must equal the name of the form field it fills, because runImport looks
    // cells up by that name. The order here is also the column order of the export.
    std::vector<importing::Column> columns;
    std::vector<std::string_view> previewHeaders; // "Ligne", the record's name, the place, "Résultat"
};

// The description is a function-local static: it is built on the first call and stays at one
// address until the program ends. The route handlers keep a pointer to it, so it must not become a
// temporary or a returned copy.
const Register& breederRegister()
{
    static const Register about{
        "eleveurs",
        StorageKey::eleveurs,
        "ELV",
        "Importer des éleveurs",
        "Choisissez un fichier CSV : une ligne par éleveur (Prénom, Nom, Sexe, Téléphone, Région, Commune…). Une "
        "ligne portant le code d’un éleveur enregistré le met à jour ; rien n’est enregistré avant votre "
        "confirmation.",
        "éleveur(s) ajouté(s)",
        {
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
        },
        {"Ligne", "Éleveur", "Commune", "Résultat"}};
    return about;
}

// Same lifetime rule as breederRegister. The "eleveurId" column is the one whose cells are not
// stored as typed: the sheet carries a breeder's code or name, runImport replaces it with the
// breeder's id, and exportRecords turns the id back into a code.
const Register& farmRegister()
{
    static const Register about{
        "elevages",
        StorageKey::elevages,
        "ELG",
        "Importer des élevages",
        "Choisissez un fichier CSV : une ligne par élevage (Nom, Éleveur par son code ou son nom, Type, Surface…). "
        "Une ligne portant le code d’un élevage enregistré le met à jour ; rien n’est enregistré avant votre "
        "confirmation.",
        "élevage(s) ajouté(s)",
        {
            {"code", "Code", {"Code élevage"}},
            {"nom", "Nom de l’élevage", {"Nom", "Élevage", "Ferme", "Campement"}},
            {"eleveurId", "Éleveur", {"Éleveur responsable", "Code éleveur", "Propriétaire"}},
            {"type", "Type", {}},
            {"systeme", "Système d’élevage", {"Système"}},
            {"superficie", "Surface pastorale (ha)", {"Surface", "Superficie", "Surface (ha)", "Superficie (ha)"}},
            {"orientation", "Orientation principale", {"Orientation"}},
            {"region", "Région", {}},
            {"departement", "Département", {}},
            {"commune", "Commune", {}},
            {"village", "Village / campement", {"Village", "Campement", "Localité"}},
            {"statut", "Statut", {}},
        },
        {"Ligne", "Élevage", "Commune", "Résultat"}};
    return about;
}

// One dialog name per register, such as "import-eleveurs", shared by the opening, preview,
// confirmation and refused-rows replies so that they all address the same dialog.
std::string dialogName(const Register& about)
{
    return "import-" + std::string(about.module);
}

using importing::Outcome;

// What runImport decided for one line of the sheet. An empty reason means the row is accepted, and
// the outcome is derived from the reason and stored only after every row has been examined.
struct RowResult
{
    Outcome outcome = Outcome::Added;
    std::string reason;
    // Points at the record inside the register, not at a copy, and stays null for a row that adds
    // one. It must be used before the register's rows change.
    const json::object* stored = nullptr;
    // Stays empty when the row is refused over its code or its breeder, since those checks come
    // before the form is read.
    json::object draft;
};

// One complete evaluation of a posted sheet. rows[i], table.rows[i] and table.lines[i] describe
// the same line, so the three must keep the same order and length. When error is set, mapping and
// rows are empty and the counts are zero.
struct ImportRun
{
    CsvSheet table;
    // One entry per sheet column: the field it fills, or an empty string for a column that is
    // ignored.
    std::vector<std::string> mapping;
    std::vector<RowResult> rows;
    importing::Counts counts;
    std::string error;
};

// A cell naming one of a choice's options loosely (case, accents, spacing) as the option's value.
std::string optionOf(const kit::Field& field, std::string_view cell)
{
    // The key is tested for emptiness inside the loop so that a blank cell never matches an option
    // whose own value or label reduces to an empty key. The result is the option's value even when
    // the cell matched its label.
    std::string key = headerKey(cell);
    for (const auto& option : field.choices)
        if (!key.empty() && (headerKey(option.value) == key || headerKey(option.label) == key))
            return option.value;
    return std::string(cell); // outside the list: the form's own refusal names it
}

// Breeders by code and by full name ("Prénom Nom" and "Nom Prénom"), compared as headers are.
std::unordered_map<std::string, std::string> breederIds(Registers& registers)
{
    std::unordered_map<std::string, std::string> ids;
    for (const auto& row : *registers.rows(StorageKey::eleveurs)) {
        const json::object& breeder = row.as_object();
        std::string prenom = textOf(breeder, "prenom"), nom = textOf(breeder, "nom");
        // The two parts are joined without a space, which works because headerKey disregards
        // spacing on both sides of the comparison. emplace keeps the id already present when two
        // breeders share a name.
        ids.emplace(headerKey(prenom + nom), textOf(breeder, "id"));
        ids.emplace(headerKey(nom + prenom), textOf(breeder, "id"));
    }
    // Codes come in a second pass and are assigned with [], so a code takes precedence over any
    // name that reduces to the same key.
    for (const auto& row : *registers.rows(StorageKey::eleveurs))
        ids[headerKey(textField(row.as_object(), "code"))] = textOf(row.as_object(), "id");
    // A breeder lacking a code, or both names, leaves an entry under the empty key, which must not
    // be matched by a cell that reduces to nothing.
    ids.erase("");
    return ids;
}

// Evaluates the posted sheet without writing anything. Preview, confirmation and the refused-rows
// download each call it on their own request, so they share the same rules and nothing has to be
// remembered between them. Each row passes through its code, its breeder, then the form; the first
// failure gives the reason.
ImportRun runImport(AppState& state, const Register& about, const kit::ListScreen& screen, const Request& request)
{
    ImportRun run;
    run.table = importing::postedTable(request);
    if (!run.table.error.empty()) {
        run.error = run.table.error;
        return run;
    }
    run.mapping = importing::columnMapping(request, run.table.headers, about.columns);
    Registers& registers = state.registers;
    // The lookup is filled for farms alone. Breeders have no "eleveurId" column, so the empty map
    // is enough for them.
    const auto breeders =
        about.key == StorageKey::elevages ? breederIds(registers) : std::unordered_map<std::string, std::string>();
    // The view, the fields and the blank values are computed once, before the loop. Rows are
    // therefore judged against the registers as stored, and a row cannot rely on a record added
    // earlier in the same sheet.
    kit::View view = kit::viewOf(state, screen);
    const kit::FormScreen& form = *screen.form;
    const kit::Fields fields = form.fields(view);
    const json::object blank = form.blank(view);
    // Stored codes are trimmed and lowered, as are the sheet's, so "elv" and "ELV" prefixes meet.
    // The values point into the register's own rows.
    std::unordered_map<std::string, const json::object*> byCode;
    for (const auto& row : *registers.rows(about.key))
        byCode.emplace(lowerFr(trimmed(textField(row.as_object(), "code"))), &row.as_object());
    // Maps a lowered code to the index of the first row that used it, which gives the line number
    // quoted in the duplicate message.
    std::unordered_map<std::string, std::size_t> fileCodes;
    run.rows.resize(run.table.rows.size());
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        RowResult& row = run.rows[i];
        std::unordered_map<std::string, std::string> cells;
        for (std::size_t c = 0; c < run.mapping.size(); ++c)
            if (!run.mapping[c].empty())
                cells[run.mapping[c]] = importing::unguardedCell(trimmed(run.table.rows[i][c]));
        // A missing code column and an empty code cell mean the same thing: the row adds a record,
        // and row.stored stays null.
        if (auto code = cells.find("code"); code != cells.end() && !code->second.empty()) {
            std::string key = lowerFr(code->second);
            // The code is noted before it is looked up in the register. If two rows carry the same
            // unknown code, the first is refused as unknown and the second as a duplicate. With a
            // known code, the first row goes on and later ones are refused.
            auto [at, fresh] = fileCodes.emplace(key, i);
            if (!fresh) {
                row.reason =
                    "Code en double dans le fichier (ligne " + std::to_string(run.table.lines[at->second]) + ").";
                continue;
            }
            auto stored = byCode.find(key);
            if (stored == byCode.end()) {
                row.reason = "Code inconnu : " + importing::inQuotes(code->second) +
                             ". Laissez le code vide pour ajouter une fiche.";
                continue;
            }
            row.stored = stored->second;
        }
        // The cell is replaced by the breeder's id before the form is filled, because the form
        // field holds ids. An empty cell is not an unknown breeder: it goes on to the form's own
        // rules.
        if (auto breeder = cells.find("eleveurId"); breeder != cells.end() && !breeder->second.empty()) {
            auto id = breeders.find(headerKey(breeder->second));
            if (id == breeders.end()) {
                row.reason = "Éleveur inconnu : " + importing::inQuotes(breeder->second) + ".";
                continue;
            }
            breeder->second = id->second;
        }
        // The form's post: the stored record (or the blank form) under the row's cells.
        const json::object& values = row.stored ? *row.stored : blank;
        FormFields posted;
        // Three cases per field. A filled cell is posted, through optionOf for a choice. An empty
        // cell of a non-choice field is posted as empty, so on an update it clears the stored
        // value. An empty choice cell, or a field with no column, falls back to the stored or
        // blank value, provided that is a string or a number.
        for (const auto& field : fields) {
            auto cell = cells.find(field.name);
            if (cell != cells.end() && (!cell->second.empty() || field.kind != kit::FieldKind::Choice))
                posted.emplace(field.name,
                               field.kind == kit::FieldKind::Choice ? optionOf(field, cell->second) : cell->second);
            else if (const json::value* value = values.if_contains(field.name);
                     value && (value->is_string() || value->is_number()))
                posted.emplace(field.name, jsString(*value));
        }
        // The draft is read before the checks, so a row refused by the form still shows its name
        // and place in the preview.
        row.draft = kit::readForm(fields, posted, row.stored);
        row.reason = kit::missingRefusal(fields, posted);
        // Each check runs only while the reason is empty, so the user sees the first problem and
        // not the last. A form may have no refusal function, hence the test before calling it.
        if (row.reason.empty() && form.refusal)
            row.reason = form.refusal(view, row.draft, row.stored);
        if (row.reason.empty())
            row.reason = kit::unknownChoiceRefusal(fields, posted, row.stored);
    }
    // A separate pass, because the loop above leaves refused rows early with continue. Here each
    // row gets exactly one outcome, so added, updated and refused add up to the number of rows.
    for (auto& row : run.rows) {
        row.outcome = !row.reason.empty() ? Outcome::Refused : row.stored ? Outcome::Updated : Outcome::Added;
        // The conditional expression yields the counter itself, not its value, so the increment
        // applies to the one chosen.
        ++(row.outcome == Outcome::Added     ? run.counts.added
           : row.outcome == Outcome::Updated ? run.counts.updated
                                             : run.counts.refused);
    }
    return run;
}

// Shows one line per sheet row, numbered from table.lines so the user can find it in the
// spreadsheet. Rows refused before the form was read have a blank name and place, leaving the line
// number and reason to identify them.
Html previewTable(const Register& about, const ImportRun& run)
{
    std::string rows;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        const RowResult& row = run.rows[i];
        Html outcome = importing::outcomeCell(row.outcome, row.reason);
        Attrs attrs;
        if (row.outcome == Outcome::Refused)
            attrs.add("class", "import-refused");
        rows +=
            el("tr", attrs,
               el("td", {}, std::to_string(run.table.lines[i])) +
                   el("td", {},
                      about.key == StorageKey::eleveurs ? textOf(row.draft, "prenom") + " " + textOf(row.draft, "nom")
                                                        : textOf(row.draft, "nom")) +
                   el("td", {}, textOf(row.draft, "commune")) + el("td", {}, outcome))
                .release();
    }
    // XSS-safety: every row above is built by el(), which escapes each cell's text.
    return ui::table(about.previewHeaders, Html::unchecked(std::move(rows)));
}

// Serves the dialog's three states: run is null on first opening, run with an error shows the
// message without a table, and any other run shows its counts and preview.
Html importDialog(const Register& about, const ImportRun* run)
{
    std::string url = "/" + std::string(about.module) + "/import";
    importing::Dialog dialog{"IMPORT DEPUIS UN TABLEUR", about.title, url, about.intro};
    if (!run)
        return importing::dialog(dialog, about.columns, nullptr, {}, {}, {}, {});
    return importing::dialog(dialog, about.columns, &run->table, run->mapping, run->error, run->counts,
                             run->error.empty() ? previewTable(about, *run) : Html());
}

// Evaluates the sheet again instead of reusing the preview, so a record added or deleted in the
// meantime is taken into account. Up to the commit, nothing is stored.
Response confirm(AppState& state, const Register& about, const kit::ListScreen& screen, const Request& request)
{
    ImportRun run = runImport(state, about, screen, request);
    // With no acceptable row there is nothing to write, and the dialog comes back with the
    // reasons.
    if (!run.error.empty() || run.counts.added + run.counts.updated == 0)
        return Reply(state).dialog(dialogName(about), importDialog(about, &run)).done();
    Registers& registers = state.registers;
    // The next free number is read once, before the additions, and the loop below counts on from
    // it.
    double first = trailingCodeNumber(nextCodeAllDigits(registers, about.key, about.prefix));
    std::string now = nowIsoUtc(state.clock);
    // Updates and additions go into the same operation, so a single commit settles them together.
    MultiKeyWrite op = registers.operation();
    RecordEdit& edit = op.records(about.key);
    for (const auto& row : run.rows)
        if (row.outcome == Outcome::Updated)
            edit.put(editedRecord(*row.stored, row.draft));
    double made = 0;
    // codeAfter takes the number that precedes the wanted one, hence the -1. If the next free
    // number is 12, the first added row passes 11 and the second 12, giving codes 12 and 13.
    // Refused and updated rows use no number. Additions are prepended because the register keeps
    // its newest record first, which newFarmValues relies on.
    for (const auto& row : run.rows)
        if (row.outcome == Outcome::Added)
            edit.prepend(newRecord(newUuid(), codeAfter(about.prefix, first - 1 + made++), row.draft, now));
    // On failure the dialog is sent again with the same run, so the user can retry without
    // starting over.
    if (!kit::commit(op))
        return Reply(state)
            .dialog(dialogName(about), importDialog(about, &run))
            .refusal("Import impossible : rien n’a été enregistré (espace de stockage plein ou disque indisponible).")
            .done();
    Reply reply(state);
    reply.closeDialog();
    kit::redraw(reply, screen);
    auto number = [](std::size_t n) { return formatNumberFr(static_cast<double>(n), 0); };
    std::string message = "Import terminé : " + number(run.counts.added) + " " + std::string(about.madeNoun) + ", " +
                          number(run.counts.updated) + " mis à jour";
    if (run.counts.refused > 0)
        message += ", " + number(run.counts.refused) + " ligne(s) refusée(s) non importée(s)";
    return kit::message(reply, screen, message + ".", true).done();
}

// Returns the refused rows as a CSV with the sheet's own columns plus the reason, ready to be
// corrected and imported again. If nothing was refused, the dialog is shown instead of an empty
// file.
Response downloadRefused(AppState& state, const Register& about, const kit::ListScreen& screen, const Request& request)
{
    ImportRun run = runImport(state, about, screen, request);
    Reply reply(state);
    if (!run.error.empty() || run.counts.refused == 0)
        return reply.dialog(dialogName(about), importDialog(about, &run)).done();
    std::vector<std::string> headers = run.table.headers;
    headers.push_back("Motif du refus");
    std::vector<CsvRow> rows;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        if (run.rows[i].outcome != Outcome::Refused)
            continue;
        CsvRow row;
        // The bound leaves out the last header, which is the reason's. Short rows are padded so
        // the reason stays in its column: with 4 sheet columns and a row of 2 cells, two empty
        // cells are added before it.
        for (std::size_t c = 0; c + 1 < headers.size(); ++c)
            row.emplace_back(c < run.table.rows[i].size() ? run.table.rows[i][c] : std::string());
        row.emplace_back(run.rows[i].reason);
        rows.push_back(std::move(row));
    }
    exportCsv(reply, std::string(about.module) + "-refus-import.csv", headers, rows);
    return reply.done();
}

// Headers are the import columns' labels and cells follow the same order, which is what lets an
// exported file be imported again.
Response exportRecords(AppState& state, const Register& about)
{
    std::vector<std::string> headers;
    for (const auto& column : about.columns)
        headers.emplace_back(column.label);
    const RecordsById& breeders = recordsById(state.registers, StorageKey::eleveurs);
    std::vector<CsvRow> rows;
    for (const auto& value : *state.registers.rows(about.key)) {
        CsvRow row;
        for (const auto& column : about.columns) {
            if (column.field == "eleveurId") {
                // A farm whose breeder is no longer found gets an empty cell, not a raw id.
                const json::object* breeder = recordById(breeders, textField(value.as_object(), "eleveurId"));
                row.emplace_back(breeder ? textOf(*breeder, "code") : std::string());
            } else if (const json::value* cell = value.as_object().if_contains(column.field);
                       cell && cell->is_number()) {
                row.emplace_back(formatNumberFr(jsNumberField(value.as_object(), column.field), 2));
            } else {
                row.emplace_back(textOf(value.as_object(), column.field));
            }
        }
        rows.push_back(std::move(row));
    }
    Reply reply(state);
    exportCsv(reply, std::string(about.module) + "-export.csv", headers, rows);
    return reply.done();
}

// Adds the import and export routes of one register. The description is captured by pointer, so it
// must outlive the router, as the two static ones do.
void registerImport(Router& router, const Register& about, kit::ListScreen listScreen)
{
    // The three POST handlers share one screen, and the shared pointer keeps it alive as long as
    // any of them exists.
    auto screen = std::make_shared<const kit::ListScreen>(std::move(listScreen));
    std::string base = "/" + std::string(about.module);
    const Register* a = &about;
    router.get(base + "/import", [a](AppState& state, const Request&) {
        return Reply(state).dialog(dialogName(*a), importDialog(*a, nullptr)).done();
    });
    router.post(base + "/import/apercu", [a, screen](AppState& state, const Request& request) {
        ImportRun run = runImport(state, *a, *screen, request);
        return Reply(state).dialog(dialogName(*a), importDialog(*a, &run)).done();
    });
    router.post(base + "/import/confirmer",
                [a, screen](AppState& state, const Request& request) { return confirm(state, *a, *screen, request); });
    router.post(base + "/import/refusees", [a, screen](AppState& state, const Request& request) {
        return downloadRefused(state, *a, *screen, request);
    });
    router.get(base + "/export", [a](AppState& state, const Request&) { return exportRecords(state, *a); });
}

} // namespace

// The module must be the one given in the Register, since registerImport builds its routes from
// the same "/module" base.
Html importButtons(std::string_view module)
{
    std::string base = "/" + std::string(module);
    return importing::importButtons(base);
}

// Each description must be paired with the screen of the same register: runImport takes the
// columns from one and the form's fields and checks from the other.
void registerBreederImports(Router& router)
{
    registerImport(router, breederRegister(), breedersScreen());
    registerImport(router, farmRegister(), farmsScreen());
}

} // namespace ornaki::breeders
