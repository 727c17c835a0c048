// Animals from a spreadsheet and back: "Importer" reads a CSV file chosen in the page, matches its columns
// to the animal's fields by their French headers (the user may change each one), and previews every row
// with what it would do — "Ajouté", "Mis à jour" (an animal with that identifier exists) or the refusal of
// the animal form's own checks, run on the row as the form would post it. Confirming writes every accepted
// row in one operation; the refused rows can be downloaded with their reason. "Exporter" writes the same
// layout, so a file can be corrected in a spreadsheet and come back.
#include "animals.hpp"

#include "core/csv.hpp"
#include "core/import_kit.hpp"
#include "core/ui.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

namespace ornaki {

namespace {

using Screen = std::shared_ptr<const kit::ListScreen>;

constexpr std::string_view DIALOG = "import-animaux";
// The largest `size_t`, which no row index reaches. Zero could not mean "no row", being the index
// of the first one.
constexpr std::size_t NO_ROW = static_cast<std::size_t>(-1);

// Each entry gives the field's key, its header and the other headers accepted for it. The keys are
// what `runImport` asks for and what `exportAnimals` reads, and their order is the order of the
// exported columns. "mere", "pere", "elevage" and "troupeau" are not fields of the record: both
// directions translate them to and from ids.
const std::vector<importing::Column>& importColumns()
{
    static const std::vector<importing::Column> columns = {
        {"identifiant", "Identifiant", {"N° boucle", "Numéro de boucle", "Boucle", "N° identification", "Marque"}},
        {"numeroElectronique",
         "N° électronique",
         {"Numéro électronique", "Identifiant électronique", "Puce", "RFID", "ISO 11784", "N° RFID"}},
        {"nom", "Nom", {"Surnom", "Nom ou surnom"}},
        {"espece", "Espèce", {"Espece animale"}},
        {"race", "Race", {}},
        {"sexe", "Sexe", {}},
        {"dateNaissance", "Date de naissance", {"Naissance", "Né le", "Née le", "Date naissance"}},
        {"mere", "Mère", {"Identifiant mère", "N° mère", "Boucle mère"}},
        {"pere", "Père", {"Identifiant père", "N° père", "Boucle père"}},
        {"elevage", "Élevage", {"Code élevage", "Ferme", "Exploitation"}},
        {"troupeau", "Troupeau", {"Lot", "Troupeau / lot", "Code troupeau"}},
        {"origine", "Origine", {}},
        {"dateEntree", "Date d’entrée", {"Entrée", "Date entrée", "Entré le"}},
        {"signes", "Signes particuliers", {"Robe", "Robe / signes particuliers", "Signes"}},
        {"observations", "Observations", {"Remarques", "Notes", "Commentaire"}},
    };
    return columns;
}

using importing::Outcome;

// A non-empty `reason` is what marks a row as refused while the import is worked out; `outcome` is
// set from it only at the very end and is not to be read earlier.
struct RowResult
{
    Outcome outcome = Outcome::Added;
    std::string reason;
    const json::object* stored = nullptr; // the animal updated
    json::object draft;                   // as the form would read it, with the id it will have
    std::size_t mother = NO_ROW;          // the file's row that is the mother, when it is a new animal
    std::size_t father = NO_ROW;
};

// The whole result of reading one posted file. `rows` runs parallel to `table.rows` and
// `table.lines`, the same index naming the same row in all three.
struct ImportRun
{
    CsvSheet table;
    std::vector<std::string> mapping;
    std::deque<RowResult> rows; // a deque: drafts are pointed at as parents
    importing::Counts counts;
    std::string error; // the file cannot be taken (then no rows)
};

// A choice written loosely ("bovin", "BOVINS", "Equin") as the list's own spelling; "" when none.
template <class List> std::string choiceOf(const List& list, std::string_view cell)
{
    std::string key = headerKey(cell);
    for (std::string_view choice : list) {
        // Both sides are reduced by `headerKey`, then one final "s" is allowed: a choice whose key
        // is "bovin" accepts "bovins". Other plural forms are not recognised.
        std::string wanted = headerKey(choice);
        if (key == wanted || key == wanted + "s")
            return std::string(choice);
    }
    return {};
}

// Gives the stored spelling from the usual short and long forms. An empty cell and an unknown word
// both give "", so the caller looks at the cell to tell them apart.
std::string sexOf(std::string_view cell)
{
    std::string key = headerKey(cell);
    if (key == "f" || key == "femelle" || key == "fem")
        return "Femelle";
    if (key == "m" || key == "male" || key == "masculin")
        return "Mâle";
    return {};
}

// Farms and herds named by code or name (compared as headers are).
std::unordered_map<std::string, std::string> idsByCodeAndName(Registers& registers, std::string_view key)
{
    std::unordered_map<std::string, std::string> ids;
    for (const auto& row : *registers.rows(key)) {
        const json::object& record = row.as_object();
        // `emplace` keeps the first record when two share a name, whereas the assignment for codes
        // below replaces what is there. If one herd is named "Nord" and another has the code
        // "Nord", the text leads to the second.
        ids.emplace(headerKey(textField(record, "nom")), textOf(record, "id"));
    }
    for (const auto& row : *registers.rows(key)) {
        const json::object& record = row.as_object();
        ids[headerKey(textField(record, "code"))] = textOf(record, "id"); // a code wins over a name
    }
    // Records without a name or a code would sit under the empty key; without this, an empty cell
    // would find one of them.
    ids.erase("");
    return ids;
}

// Works out what the import would do and writes nothing. Preview, confirmation and the download of
// refused rows each call it on their own request, so they apply the same rules to the register as
// it then is. The first reason given to a row stays, and later steps pass over that row. New ids
// are drawn on each call, so those of a preview are not the ones written.
ImportRun runImport(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    ImportRun run;
    run.table = importing::postedTable(request);
    if (!run.table.error.empty()) {
        run.error = run.table.error;
        return run;
    }
    run.mapping = importing::columnMapping(request, run.table.headers, importColumns());
    // The identifier is the one column that cannot be left out, as it decides between adding and
    // updating. The table and the mapping stay in `run`, so the dialog can offer the columns for
    // correction.
    if (std::find(run.mapping.begin(), run.mapping.end(), "identifiant") == run.mapping.end()) {
        run.error = "Aucune colonne n’est associée à « Identifiant » : choisissez-la ci-dessous.";
        return run;
    }
    Registers& registers = state.registers;
    kit::View view = kit::viewOf(state, screen);
    const kit::FormScreen& form = *screen.form;
    const kit::Fields fields = form.fields(view);
    const json::object blank = form.blank(view);
    const std::string today = todayIso(state.clock);
    const auto farms = idsByCodeAndName(registers, StorageKey::elevages);
    const auto herds = idsByCodeAndName(registers, StorageKey::troupeaux);
    const std::size_t count = run.table.rows.size();

    // No value means that no column is matched to the field; an empty string means that the column
    // exists and the cell is empty. The steps below rely on the difference: a missing column
    // leaves the stored value alone, while an empty cell clears some fields.
    auto cellOf = [&](std::size_t row, std::string_view field) -> std::optional<std::string> {
        for (std::size_t c = 0; c < run.mapping.size(); ++c)
            if (run.mapping[c] == field)
                return importing::unguardedCell(trimmed(run.table.rows[row][c]));
        return std::nullopt;
    };
    auto lineOf = [&](std::size_t row) { return std::to_string(run.table.lines[row]); };

    // The file's identifiers first, so a row may name a parent written further down.
    std::unordered_map<std::string, std::size_t> fileRows;
    run.rows.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = identifierKey(cellOf(i, "identifiant").value_or(""));
        if (key.empty())
            continue;
        auto [at, fresh] = fileRows.emplace(key, i);
        if (!fresh)
            run.rows[i].reason = "Identifiant en double dans le fichier (ligne " + lineOf(at->second) + ").";
    }

    // Each row as the form would post it: the stored animal's values (or the blank form's), the row's cells
    // over them.
    std::vector<FormFields> posted(count);
    std::unordered_map<std::string, std::size_t> fileElectronic;
    for (std::size_t i = 0; i < count; ++i) {
        RowResult& row = run.rows[i];
        if (!row.reason.empty())
            continue;
        std::string identifiant = cellOf(i, "identifiant").value_or("");
        NumberMatch holder = animalByNumber(registers, identifiant, false);
        // `animalByNumber` also matches electronic numbers and codes, so the identifiers are
        // compared again. Without this, a row whose identifier equals another animal's code would
        // overwrite that animal instead of adding one.
        if (holder.animal && identifierKey(textField(*holder.animal, "identifiant")) == identifierKey(identifiant)) {
            if (holder.several) {
                row.reason = "Plusieurs animaux portent déjà cet identifiant : modifiez-les un à un.";
                continue;
            }
            row.stored = holder.animal;
        }
        // Starting from the stored record is what lets a file with few columns update an animal:
        // fields without a column are posted with their present values.
        json::object values = row.stored ? *row.stored : blank;
        FormFields& post = posted[i];
        // The old value is erased first because `emplace` does not replace one; each name must be
        // posted once.
        auto put = [&](std::string_view name, std::string value) {
            post.erase(std::string(name));
            post.emplace(std::string(name), std::move(value));
        };
        for (const auto& field : fields) {
            const json::value* value = values.if_contains(field.name);
            if (!value)
                continue;
            // Written as a form posts them: a ticked box as "1", an unticked one as empty text,
            // numbers as text. Values of other kinds, such as null, are not posted.
            if (value->is_bool())
                put(field.name, value->get_bool() ? "1" : "");
            else if (value->is_string() || value->is_number())
                put(field.name, jsString(*value));
        }
        // Holds the first problem met in the cells. The later cells are still read after it, but
        // do not replace the message.
        std::string refusal;
        // These go in as written, so an empty cell clears the stored value.
        for (std::string_view field : {"identifiant", "numeroElectronique", "nom", "race", "signes", "observations"})
            if (auto cell = cellOf(i, field))
                put(field, *cell);
        // An empty cell is passed over here: the stored species stays, or the blank form's for a
        // new animal.
        if (auto cell = cellOf(i, "espece"); cell && !cell->empty()) {
            std::string espece = choiceOf(SPECIES, *cell);
            if (espece.empty())
                refusal = "Espèce inconnue : " + importing::inQuotes(*cell) + ".";
            put("espece", espece);
        }
        // An empty cell leaves an existing animal's sex alone but refuses a new animal, rather
        // than giving it whatever the blank form holds.
        if (auto cell = cellOf(i, "sexe"); cell && (!cell->empty() || !row.stored)) {
            std::string sexe = sexOf(*cell);
            if (sexe.empty() && refusal.empty())
                refusal = cell->empty() ? "Sexe non renseigné (F ou M)."
                                        : "Sexe inconnu : " + importing::inQuotes(*cell) + " (F ou M).";
            put("sexe", sexe);
        }
        // Dates are converted from the spreadsheet's writing to the form's. One that cannot be
        // read is posted as empty, and the refusal quotes the cell as it was.
        for (auto [field, label] : {std::pair<std::string_view, std::string_view>{"dateNaissance", "Date de naissance"},
                                    {"dateEntree", "Date d’entrée"}}) {
            auto cell = cellOf(i, field);
            if (!cell)
                continue;
            std::optional<std::string> date = importDate(*cell);
            if (!date && refusal.empty())
                refusal = std::string(label) + " illisible : " + importing::inQuotes(*cell) + " (JJ/MM/AAAA attendu).";
            put(field, date.value_or(""));
        }
        if (auto cell = cellOf(i, "origine"); cell && !cell->empty()) {
            std::string origine = choiceOf(ANIMAL_ORIGINS, *cell);
            put("origine", origine.empty() ? *cell : origine); // outside the list: the form's own refusal
        }
        if (auto cell = cellOf(i, "elevage"); cell && !cell->empty()) {
            auto it = farms.find(headerKey(*cell));
            if (it == farms.end() && refusal.empty())
                refusal = "Élevage inconnu : " + importing::inQuotes(*cell) + ".";
            put("elevageId", it == farms.end() ? std::string() : it->second);
        }
        // Unlike the farm, an empty cell counts here: it finds nothing in `herds`, posts an empty
        // id and so takes the animal out of its herd.
        if (auto cell = cellOf(i, "troupeau")) {
            auto it = herds.find(headerKey(*cell));
            if (!cell->empty() && it == herds.end() && refusal.empty())
                refusal = "Troupeau inconnu : " + importing::inQuotes(*cell) + ".";
            put("troupeauId", it == herds.end() ? std::string() : it->second);
        }
        // An empty cell removes the parent; a missing column keeps the one already recorded.
        for (auto [field, idField, unknown] :
             {std::tuple<std::string_view, std::string_view, std::string_view>{"mere", "mereId", "Mère inconnue : "},
              {"pere", "pereId", "Père inconnu : "}}) {
            auto cell = cellOf(i, field);
            if (!cell)
                continue;
            std::string parentId;
            if (!cell->empty()) {
                auto inFile = fileRows.find(identifierKey(*cell));
                NumberMatch parent = animalByNumber(registers, *cell, false);
                // One clear match in the register comes first. The file's row is used when the
                // register knows no such animal or several, which lets a mother and her young
                // arrive in the same file. With neither, the parent is unknown and the row is
                // refused.
                if (inFile != fileRows.end() && (!parent.animal || parent.several)) {
                    (field == "mere" ? row.mother : row.father) = inFile->second;
                    // Only a temporary mark: the parent's row may be further down and have no id
                    // yet. The draft receives the true id once all the rows are read, while the
                    // posted fields keep the mark.
                    parentId = "ligne:" + std::to_string(inFile->second);
                } else if (parent.animal && !parent.several) {
                    parentId = textOf(*parent.animal, "id");
                } else if (refusal.empty()) {
                    refusal = std::string(unknown) + importing::inQuotes(*cell) + ".";
                }
            }
            put(idField, parentId);
        }
        row.draft = kit::readForm(fields, post, row.stored);
        // The id is given before the row is accepted, because other rows may have to name this one
        // as their parent.
        row.draft["id"] = row.stored ? textOf(*row.stored, "id") : newUuid();
        // The canonical form is compared, so one number written in two ways still counts as a
        // duplicate. The number is noted even when the row is already refused by one of its cells,
        // and a later row with it is then refused too.
        if (std::optional<std::string> puce = canonicalElectronicNumber(textField(row.draft, "numeroElectronique"))) {
            auto [at, fresh] = fileElectronic.emplace(*puce, i);
            if (!fresh && refusal.empty())
                refusal = "Numéro électronique en double dans le fichier (ligne " + lineOf(at->second) + ").";
        }
        row.reason = refusal;
    }
    // The rows of the file named as parents now have their ids.
    for (auto& row : run.rows)
        for (auto [index, idField] :
             {std::pair<std::size_t, const char*>{row.mother, "mereId"}, {row.father, "pereId"}})
            if (index != NO_ROW)
                row.draft[idField] = textOf(run.rows[index].draft, "id");

    // The form's checks, in the form's order, with the file's parents given as links.
    for (std::size_t i = 0; i < count; ++i) {
        RowResult& row = run.rows[i];
        if (!row.reason.empty())
            continue;
        std::string refusal = kit::missingRefusal(fields, posted[i]);
        if (refusal.empty()) {
            // The lookup covers the registers, where a parent that exists only in the file cannot
            // be found. Its draft is therefore put in as the link, and the checks see the parent's
            // values as they would be stored.
            AnimalLinks links = animalLinks(registers, row.draft, row.stored);
            if (row.mother != NO_ROW)
                links.mother = &run.rows[row.mother].draft;
            if (row.father != NO_ROW)
                links.father = &run.rows[row.father].draft;
            refusal = animalFormRefusal(registers, today, row.draft, row.stored, links);
        }
        if (refusal.empty())
            refusal = kit::unknownChoiceRefusal(fields, posted[i], row.stored);
        row.reason = refusal;
    }
    // A row whose parent in the file is refused would name an animal that is not written: refused too.
    for (bool changed = true; changed;) {
        // One pass is not enough when parents come after their young. If row 1 names row 2 as
        // mother, row 2 names row 3 and row 3 is refused, the first pass refuses row 2, the second
        // row 1, and the third changes nothing. The loop ends because a refusal is never taken
        // back.
        changed = false;
        for (auto& row : run.rows) {
            if (!row.reason.empty())
                continue;
            for (auto [index, who] :
                 {std::pair<std::size_t, const char*>{row.mother, "La mère"}, {row.father, "Le père"}})
                if (index != NO_ROW && !run.rows[index].reason.empty() && row.reason.empty()) {
                    row.reason = std::string(who) + " (ligne " + lineOf(index) + ") est refusé" +
                                 (std::string_view(who) == "La mère" ? "e" : "") + " dans ce fichier.";
                    changed = true;
                }
        }
    }
    for (auto& row : run.rows) {
        // Each row falls under one outcome and one counter, so the three counts add up to the
        // number of rows.
        row.outcome = !row.reason.empty() ? Outcome::Refused : row.stored ? Outcome::Updated : Outcome::Added;
        ++(row.outcome == Outcome::Added     ? run.counts.added
           : row.outcome == Outcome::Updated ? run.counts.updated
                                             : run.counts.refused);
    }
    return run;
}

// ---- The dialog ---------------------------------------------------------------------------------------------

std::string number(std::size_t n)
{
    return formatNumberFr(static_cast<double>(n), 0);
}

Html previewTable(const ImportRun& run)
{
    // Shows the cell as it stands in the file, not as the draft reads it, so that a refused value
    // can be recognised.
    auto cellOf = [&](std::size_t row, std::string_view field) {
        for (std::size_t c = 0; c < run.mapping.size(); ++c)
            if (run.mapping[c] == field)
                return run.table.rows[row][c];
        return std::string();
    };
    std::string rows;
    // A rough size for each row's markup, so the string seldom has to grow on a long file.
    rows.reserve(run.rows.size() * 220);
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        const RowResult& row = run.rows[i];
        Html outcome = importing::outcomeCell(row.outcome, row.reason);
        Attrs attrs;
        if (row.outcome == Outcome::Refused)
            attrs.add("class", "import-refused");
        rows += el("tr", attrs,
                   el("td", {}, std::to_string(run.table.lines[i])) + el("td", {}, cellOf(i, "identifiant")) +
                       el("td", {}, cellOf(i, "espece")) + el("td", {}, cellOf(i, "sexe")) +
                       el("td", {}, cellOf(i, "dateNaissance")) + el("td", {}, outcome))
                    .release();
    }
    // XSS-safety: every row above is built by el(), which escapes each cell's text.
    return ui::table({"Ligne", "Identifiant", "Espèce", "Sexe", "Naissance", "Résultat"},
                     Html::unchecked(std::move(rows)), "import-lignes");
}

Html importDialog(const ImportRun* run)
{
    importing::Dialog about{"IMPORT DEPUIS UN TABLEUR", "Importer des animaux", "/animaux/import",
                            "Choisissez un fichier CSV enregistré depuis un tableur. Les colonnes sont reconnues par "
                            "leurs en-têtes (Identifiant, N° électronique, Espèce, Sexe, Date de naissance, Mère, "
                            "Père, Élevage, Troupeau…) ; rien n’est enregistré avant votre confirmation."};
    // A null `run` is the first opening, before any file is chosen. With an error the table and
    // mapping are still passed on, but no rows are previewed.
    if (!run)
        return importing::dialog(about, importColumns(), nullptr, {}, {}, {}, {});
    return importing::dialog(about, importColumns(), &run->table, run->mapping, run->error, run->counts,
                             run->error.empty() ? previewTable(*run) : Html());
}

Response openImport(AppState& state, const Request&)
{
    return Reply(state).dialog(DIALOG, importDialog(nullptr)).done();
}

Response preview(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    ImportRun run = runImport(state, screen, request);
    return Reply(state).dialog(DIALOG, importDialog(&run)).done();
}

Response confirm(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    // The file is worked out again from this request instead of relying on the preview, so animals
    // saved in between are taken into account.
    ImportRun run = runImport(state, screen, request);
    // With nothing to write, the dialog comes back with the error or the refused rows, and no
    // operation is started.
    if (!run.error.empty() || run.counts.added + run.counts.updated == 0)
        return Reply(state).dialog(DIALOG, importDialog(&run)).done();
    Registers& registers = state.registers;
    const RecordsById& herds = recordsById(registers, StorageKey::troupeaux);
    std::string now = nowIsoUtc(state.clock);
    // The next free code is read once and the others are counted from it. If its number is 42,
    // `codeAfter` receives 41 for the first new animal, 42 for the second, and so on in the file's
    // order.
    double first = trailingCodeNumber(nextCode(registers, StorageKey::animaux, "ANI"));
    // One operation carries all the changes, so a failed commit leaves no half-imported file.
    MultiKeyWrite op = registers.operation();
    RecordEdit& edit = op.records(StorageKey::animaux);
    for (const auto& row : run.rows)
        if (row.outcome == Outcome::Updated)
            edit.put(editedAnimal(*row.stored,
                                  animalStoredFields(row.draft, recordById(herds, textField(row.draft, "troupeauId"))),
                                  now));
    // The new animals last, in one run of records put first (the newest, the file's last row, on top).
    double made = 0;
    for (const auto& row : run.rows)
        if (row.outcome == Outcome::Added) {
            json::object fields = animalStoredFields(row.draft, recordById(herds, textField(row.draft, "troupeauId")));
            // The id must be the draft's own: young from the same file already hold it as `mereId`
            // or `pereId`.
            edit.prepend(newAnimalRecord(fields, textOf(row.draft, "id"), codeAfter("ANI", first - 1 + made), now));
            ++made;
        }
    // On failure the same preview is shown again with the refusal, so the user can see what was
    // not saved.
    if (!kit::commit(op)) {
        Reply reply(state);
        return reply.dialog(DIALOG, importDialog(&run))
            .refusal("Import impossible : rien n’a été enregistré (espace de stockage plein ou disque indisponible).")
            .done();
    }
    Reply reply(state);
    reply.closeDialog();
    kit::redraw(reply, screen);
    std::string message = "Import terminé : " + number(run.counts.added) + " animal(aux) ajouté(s), " +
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
        // The row is brought to the file's own number of headers before the reason is added, so
        // the reason stays under its header. With 5 headers and a row of 3 cells, two empty cells
        // come before it. The bound leaves out the header added above.
        for (std::size_t c = 0; c < headers.size() - 1; ++c)
            row.emplace_back(c < run.table.rows[i].size() ? run.table.rows[i][c] : std::string());
        row.emplace_back(run.rows[i].reason);
        rows.push_back(std::move(row));
    }
    exportCsv(reply, "animaux-refus-import.csv", headers, rows);
    return reply.done();
}

// ---- Export -------------------------------------------------------------------------------------------------

Response exportAnimals(AppState& state, const Request&)
{
    // Internal ids are not exported: parents are written by identifier, farms and herds by code,
    // which are texts the import can look up again.
    Registers& registers = state.registers;
    const RecordsById& animals = recordsById(registers, StorageKey::animaux);
    const RecordsById& farms = recordsById(registers, StorageKey::elevages);
    const RecordsById& herds = recordsById(registers, StorageKey::troupeaux);
    std::vector<std::string> headers;
    for (const auto& column : importColumns())
        headers.emplace_back(column.label);
    // An id that no longer finds a record gives an empty cell, and the animal is still exported.
    auto codeOf = [](const RecordsById& byId, std::string_view id) {
        const json::object* record = recordById(byId, id);
        return record ? textOf(*record, "code") : std::string();
    };
    std::vector<CsvRow> rows;
    for (const auto& value : *registers.rows(StorageKey::animaux)) {
        const json::object& animal = value.as_object();
        CsvRow row;
        // Headers and cells both follow `importColumns`, which keeps them aligned when a column is
        // added or moved.
        for (const auto& column : importColumns()) {
            std::string_view field = column.field;
            std::string cell;
            if (field == "dateNaissance" || field == "dateEntree") {
                std::string_view date = textField(animal, field);
                // Only a well-formed date is turned into the French layout; other text is written
                // as stored, so it remains visible in the spreadsheet.
                cell = isIsoDate(date) ? formatDateFr(date) : std::string(date);
            } else if (field == "mere" || field == "pere") {
                const json::object* parent =
                    recordById(animals, textField(animal, field == "mere" ? "mereId" : "pereId"));
                cell = parent ? textOf(*parent, "identifiant") : std::string();
            } else if (field == "elevage") {
                cell = codeOf(farms, textField(animal, "elevageId"));
            } else if (field == "troupeau") {
                cell = codeOf(herds, textField(animal, "troupeauId"));
            } else {
                // The remaining columns are read straight from the record, so their key in
                // `importColumns` must be the record's own field name.
                cell = textOf(animal, field);
            }
            row.emplace_back(std::move(cell));
        }
        rows.push_back(std::move(row));
    }
    Reply reply(state);
    exportCsv(reply, "animaux-export.csv", headers, rows);
    return reply.done();
}

} // namespace

Html animalImportButtons()
{
    return importing::importButtons("/animaux");
}

// The three handlers that run an import each keep a copy of the shared pointer, so the screen's
// description lives as long as they do. Opening the dialog and exporting do not need it.
void registerAnimalImport(Router& router, std::shared_ptr<const kit::ListScreen> screen)
{
    router.get("/animaux/import", openImport);
    router.post("/animaux/import/apercu",
                [screen](AppState& state, const Request& request) { return preview(state, *screen, request); });
    router.post("/animaux/import/confirmer",
                [screen](AppState& state, const Request& request) { return confirm(state, *screen, request); });
    router.post("/animaux/import/refusees",
                [screen](AppState& state, const Request& request) { return downloadRefused(state, *screen, request); });
    router.get("/animaux/export", exportAnimals);
}

} // namespace ornaki
