// The processing lots' screen ("transformation") as a list-kit description: the form above the register with
// its live yield, the four counters, the register with its in-row deletion and the screen's message line.
#include "processing.hpp"

#include "processing_rules.hpp"

#include "core/helpers.hpp"
#include "core/list_kit.hpp"

namespace ornaki {

namespace {

using kit::FieldKind;
using processing::yieldText;

// Describes the processing page over one register and plugs its rules into the list kit. The form
// collects texts, lotRefusal judges them, lotRecord merges them into a record, and writeLot adds
// that record to the operation. The list and the counters both read listedLots, so an entry that
// is not a lot appears in neither. Result messages also choose their colour by their wording,
// which ties the texts of the form and the deletion to the test in processingScreen.
constexpr std::string_view KEY = StorageKey::transformation;
// Shared by saving and deleting. It contains neither word that messageOk looks for, so it shows in
// the other colour.
constexpr const char* STORAGE_FAILED = "Impossible d'enregistrer localement. Vérifiez l'espace disponible.";

// The lots the screen keeps: the register itself while every entry is a lot (edits then follow it in place),
// else a copy without the others.
Rows listedLots(AppState& state)
{
    Registers& registers = state.registers;
    // The first function chooses between sharing the register and filtering it. The second decides
    // after a change whether that choice still holds, and returns false when the list must be
    // built again.
    return registers.derived<Rows>(
        "transformation:lots", {KEY},
        [&] {
            Rows rows = registers.rows(KEY);
            // A single entry that is not a lot is enough to switch to the filtered copy; otherwise
            // no row is copied.
            for (const auto& row : *rows)
                if (!processing::isLot(row.as_object()))
                    return Rows(std::make_shared<const json::array>(processing::retainedLots(*rows)));
            // Returns the register's own pointer. The update function compares addresses to
            // recognise this case, so returning an equal copy here would force a rebuild after
            // each change.
            return rows;
        },
        [](Rows& lots, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // One step of one operation: the record it wrote is at its position.
            if (lots.get() != &rows || changes.size() != 1)
                return false;
            // A removal can't bring in an entry that is not a lot, so it needs no check. Any other
            // change must leave a valid lot at its position, or the shared array would show an
            // entry the filter excludes.
            for (const auto& change : changes)
                if (change.kind != Store::RecordChange::Kind::Remove &&
                    (change.at >= rows.size() || !rows[change.at].is_object() ||
                     !processing::isLot(rows[change.at].as_object())))
                    return false;
            // Nothing has to be patched: the list is the register's own array and already contains
            // the change.
            return true;
        });
}

kit::Fields lotFields()
{
    // Builds a plain text field. The name is the record's member name, so it must match the keys
    // used by the blank lot, the refusal and the columns.
    auto text = [](const char* name, const char* label, const char* placeholder, bool required = false) {
        return kit::Field{.name = name, .label = label, .required = required, .placeholder = placeholder};
    };
    // Changes just the input mode. The field stays a text field, which keeps the quantity as
    // typed, including a decimal comma or spaces.
    auto quantity = [&](const char* name, const char* label, const char* placeholder) {
        kit::Field field = text(name, label, placeholder);
        field.inputMode = "decimal";
        return field;
    };
    // The required marks here match what lotRefusal checks, and a change to one needs the other.
    // The two choice lists come from the constants in the rules header, whose status texts are
    // also the ones lotCounts compares.
    return {
        {.name = "date", .label = "Date de production", .kind = FieldKind::Date, .required = true},
        text("reference", "Référence du lot", "Ex. : TR-2026-001", true),
        text("matiere", "Matière première", "Ex. : Lait cru", true),
        text("produitFini", "Produit fini", "Ex. : Fromage wagashi, yaourt, kilichi", true),
        quantity("quantiteEntree", "Quantité entrante", "Ex. : 100"),
        quantity("quantiteSortie", "Quantité sortante", "Ex. : 25"),
        {.name = "unite", .label = "Unité", .kind = FieldKind::Choice, .choices = ui::optionsOf(processing::UNITS)},
        {.name = "statut",
         .label = "Statut",
         .kind = FieldKind::Choice,
         .choices = ui::optionsOf(processing::STATUSES)},
        text("atelier", "Atelier / Site", "Ex. : Mini-laiterie, boucherie, tannerie"),
        text("responsable", "Responsable", "Ex. : Chef d'atelier"),
        {.name = "rendement",
         .label = "Rendement indicatif",
         .kind = FieldKind::Computed,
         .compute =
             [](const json::object& values) {
                 // Uses the same function as the register's column, so the form and the list show
                 // the same yield for the same texts. 100 in and 25 out give "25 %" in both
                 // places.
                 return yieldText(textField(values, "quantiteEntree"), textField(values, "quantiteSortie"));
             }},
        {.name = "observations",
         .label = "Observations",
         .kind = FieldKind::TextArea,
         .placeholder = "Procédé utilisé, conditionnement, contrôles, remarques..."},
    };
}

// The operation's writes: one record edit. Entries the screen does not list stay stored as they are.
void writeLot(MultiKeyWrite& op, json::object lot, bool isNew)
{
    // A new lot goes to the front of the register and so comes first in stored order. An edited
    // lot is put back under the id it already has.
    if (isNew)
        op.records(KEY).prepend(std::move(lot));
    else
        op.records(KEY).put(std::move(lot));
}

kit::FormScreen lotForm()
{
    kit::FormScreen form;
    form.titleNew = "Nouveau lot de transformation";
    form.titleEdit = "Modifier un lot";
    form.submitNew = "Enregistrer le lot";
    // The fields do not depend on the view, so creation and editing use the same set.
    form.fields = [](const kit::View&) { return lotFields(); };
    form.blank = [](const kit::View& view) {
        // The unit and status must be values of UNITS and STATUSES for the choice fields to show
        // them as selected. Quantities start as empty texts and not as zeros, since an empty
        // quantity is allowed and is shown as a dash in the list.
        return json::object{{"date", todayIso(view.state.clock)},
                            {"reference", ""},
                            {"matiere", ""},
                            {"produitFini", ""},
                            {"quantiteEntree", ""},
                            {"quantiteSortie", ""},
                            {"unite", "kg"},
                            {"statut", "Planifiée"},
                            {"atelier", ""},
                            {"responsable", ""},
                            {"observations", ""}};
    };
    form.notice = [](const kit::View&, bool) {
        return el("p", {{"class", "form-notice"}},
                  "La date, la référence, la matière première et le produit fini sont obligatoires.");
    };
    // The stored lot is not consulted, so an edit must meet the same conditions as a creation.
    form.refusal = [](const kit::View&, const json::object& draft, const json::object*) {
        return processing::lotRefusal(draft);
    };
    form.save = [](const kit::View&, const json::object& draft, const json::object* stored, MultiKeyWrite& op) {
        // An edit keeps the stored id so that the write reaches the same record; only a new lot
        // receives a fresh one.
        std::string id = stored ? textOf(*stored, "id") : newUuid();
        // The absence of a stored lot is what marks the write as a creation. The draft is laid
        // over the stored record, so the members it does not carry are kept.
        writeLot(op, processing::lotRecord(draft, std::move(id), stored), stored == nullptr);
        // Both texts contain "succès", which messageOk searches for. Rewording them without that
        // word would show a successful save in the other colour.
        return kit::Saved{stored ? "Lot modifié avec succès." : "Lot de transformation enregistré avec succès."};
    };
    form.saveFailed = STORAGE_FAILED;
    return form;
}

kit::Deletion lotDeletion()
{
    kit::Deletion deletion;
    // Contains "supprimé", the word by which messageOk recognises a completed deletion.
    deletion.done = "Lot supprimé.";
    deletion.failed = STORAGE_FAILED;
    // Adds the removal to the kit's operation by id. No other register is touched, since a lot
    // posts nothing elsewhere.
    deletion.writes = [](const kit::View&, const json::object& lot, MultiKeyWrite& op) {
        op.records(KEY).remove(textField(lot, "id"));
    };
    return deletion;
}

Html entryAndExit(const json::object& lot)
{
    // Each side gets its own dash, so a lot with an input but no output yet still shows the known
    // figure.
    auto orDash = [](std::string_view text) { return text.empty() ? std::string("—") : std::string(text); };
    // The typed texts are shown unchanged, without number formatting. One unit serves both sides:
    // "100 / 25 kg", or "100 / — kg" when the output is empty.
    return Html(orDash(textField(lot, "quantiteEntree")) + " / " + orDash(textField(lot, "quantiteSortie")) + " " +
                textOf(lot, "unite"));
}

kit::ListScreen processingScreen()
{
    kit::ListScreen screen;
    screen.module = "transformation";
    screen.key = KEY;
    // Supplies the filtered list, whereas the key above names the full register that writes go to.
    screen.rows = listedLots;
    screen.kicker = "ORNAKI BOVARA · VALORISATION DES PRODUITS D’ÉLEVAGE";
    screen.title = "Transformation et production";
    screen.sentence = "Suivez vos lots de transformation, les matières premières et les produits finis.";
    screen.cards = [](const kit::View& view) {
        // Counts the listed lots, not the rows shown after a search. Cancelled lots have no card,
        // so the three status cards can add up to less than the total: five lots with one
        // cancelled show 5 and then figures summing to 4.
        processing::LotCounts counts = processing::lotCounts(*listedLots(view.state));
        return ui::cardRow(ui::card("Total lots", std::to_string(counts.total)) +
                           ui::card("Planifiés", std::to_string(counts.planned)) +
                           ui::card("En cours", std::to_string(counts.running)) +
                           ui::card("Terminés", std::to_string(counts.finished)));
    };
    screen.resultsHeader = [](const kit::View&, std::size_t shown) {
        // The heading uses the number the kit passes in, which is separate from the total card
        // computed above.
        return el("h3", {}, "Registre des transformations (" + std::to_string(shown) + ")") +
               el("p", {{"class", "muted"}}, "Historique enregistré localement sur cet appareil.");
    };
    screen.columns = {
        kit::dateColumn("Date", "date"),
        kit::textColumn("Référence", "reference", true),
        kit::textColumn("Matière première", "matiere"),
        kit::textColumn("Produit fini", "produitFini"),
        {"Entrée / Sortie", [](const json::object& lot, const kit::View&) { return entryAndExit(lot); }},
        {"Rendement",
         [](const json::object& lot, const kit::View&) {
             // The yield is worked out from the two texts at each drawing, so it follows an edit
             // of either quantity. An empty output reads as zero and shows "0 %" when the input is
             // positive.
             return Html(yieldText(textField(lot, "quantiteEntree"), textField(lot, "quantiteSortie")));
         }},
        kit::textColumn("Statut", "statut", true),
    };
    // Deletion first opens a confirmation with a get request, so this button by itself removes
    // nothing.
    screen.actions = {{"Modifier", "formulaire"}, {"Supprimer", "supprimer/confirmer", "get", "danger"}};
    screen.emptyRegister = [](const kit::View&) {
        return el("p", {{"class", "empty"}}, "Aucun lot de transformation enregistré pour le moment.");
    };
    screen.form = lotForm();
    screen.deletion = lotDeletion();
    screen.messages = kit::Messages::StatusLine;
    // Green when the message says it went through ("succès", "supprimé"), orange for anything else.
    screen.messageOk = [](std::string_view text) {
        // The search is case-sensitive and matches part of the text, so a message only has to
        // contain one of the words. A refusal from lotRefusal contains neither and takes the other
        // colour.
        return text.find("succès") != std::string_view::npos || text.find("supprimé") != std::string_view::npos;
    };
    screen.messageOtherColour = "#a14d1c";
    screen.formPlacement = kit::FormPlacement::AboveList;
    // The confirmation appears within the lot's own row, in keeping with the form that stays above
    // the list.
    screen.confirmation = kit::Confirmation::InRow;
    return screen;
}

} // namespace

void registerProcessingScreens(Router& router)
{
    // The description is built once, at registration. Its functions receive the view on each call,
    // so the lots and the date are read at drawing time and not fixed here.
    kit::registerListScreen(router, processingScreen());
}

} // namespace ornaki
