// The finances screen ("finances") as a list-kit description: the cash book's cards over the whole register,
// search and type filter, the table with the origin of automatic operations, the operation form and the
// deletion. Automatic operations (an origin, or a receipt pointing to them) are never edited or deleted here.
#include "finances.hpp"

#include "core/list_kit.hpp"

#include <algorithm>
#include <cmath>

namespace ornaki {

namespace {

// What the screen keeps about the whole register, brought up to date by one-record edits: the cards and
// the operations receipts point to.
struct FinanceIndex
{
    // Ids of the operations that receipts point to. Both the lock test and the count of protected
    // operations read this set, so it has to match the receipts register.
    FinanceIds receipts;
    // Totals over the whole register, whatever search or filter is active on the screen.
    FinanceCards cards;
};

// Gives the index kept under "finances:index", which depends on both the finances and the receipts
// registers. The first lambda builds it from all rows; the second patches it in place and returns
// true, or returns false when a patch is not enough and the index must be built anew.
const FinanceIndex& financeIndex(Registers& registers)
{
    return registers.derived<FinanceIndex>(
        "finances:index", {StorageKey::finances, StorageKey::encaissements},
        [&] {
            FinanceIndex index;
            // The receipt ids come first because financeCards needs them to tell which operations
            // are protected.
            index.receipts = receiptFinanceIds(*registers.rows(StorageKey::encaissements));
            index.cards = financeCards(*registers.rows(StorageKey::finances), index.receipts);
            return index;
        },
        [](FinanceIndex& index, std::string_view key, const Registers::Changes& changes, const json::array& rows) {
            // A receipt changes which operations are protected: count again.
            if (key != StorageKey::finances || changes.size() != 1)
                return false;
            // An edit is counted as a removal of the old record followed by an addition of the new
            // one. An amount going from 1000 to 1500 takes 1000 off and puts 1500 on, so the total
            // moves by 500. A new record has a null `before` and is only added; a removed one is
            // only taken off.
            const auto& change = changes.front();
            if (!change.before.is_null())
                countOperation(index.cards, change.before.as_object(), index.receipts, -1);
            // After a removal there is no row left for this record, so `change.at` is only used to
            // read `rows` for the other kinds.
            if (change.kind != Store::RecordChange::Kind::Remove)
                countOperation(index.cards, rows.at(change.at).as_object(), index.receipts, +1);
            return true;
        });
}

// The single lock test of this screen: the row buttons, the form and the deletion all go through
// it, so they agree on which operations are locked.
bool isProtected(const json::object& operation, const kit::View& view)
{
    return isProtectedOperation(operation, financeIndex(view.state.registers).receipts);
}

// Describes the form's inputs in the order they are added. Each name is also the member name
// written to the record, because editedOperation copies the draft member by member; renaming one
// here would leave the old member behind in stored operations.
kit::Fields operationFields()
{
    using kit::FieldKind;
    kit::Fields fields;
    // The choices come from the same FINANCE_TYPES list that feeds the type filter, so a type
    // added there appears in both places.
    fields.push_back({.name = "type",
                      .label = "Type",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(FINANCE_TYPES),
                      .fallback = std::string(DEFAULT_FINANCE_TYPE)});
    fields.push_back({.name = "dateOperation", .label = "Date", .kind = FieldKind::Date, .required = true});
    fields.push_back({.name = "libelle",
                      .label = "Libellé",
                      .required = true,
                      .wide = true,
                      .placeholder = "Ex. salaire du berger, location de camion, cotisation"});
    fields.push_back({.name = "categorie",
                      .label = "Catégorie",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(FINANCE_CATEGORIES),
                      .fallback = std::string(DEFAULT_FINANCE_CATEGORY)});
    fields.push_back({.name = "montant",
                      .label = "Montant (FCFA)",
                      .kind = FieldKind::Number,
                      .required = true,
                      .inputType = "1",
                      .min = "0"});
    fields.push_back({.name = "modePaiement",
                      .label = "Mode de paiement",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(PAYMENT_MODES)});
    fields.push_back({.name = "observations", .label = "Observations", .wide = true, .placeholder = "Facultatif"});
    return fields;
}

// The stored operation with the form's fields in place (its id, code, creation and origin kept).
json::object editedOperation(const json::object& stored, const json::object& draft)
{
    // Starting from the stored record is what keeps the members the form does not send. With a
    // stored id, code and libelle "A" and a draft holding only libelle "B", the result has the
    // same id and code and libelle "B".
    json::object record = stored;
    for (const auto& member : draft)
        record[member.key()] = member.value();
    // Written after the loop so that the rounded number replaces whatever form of the amount the
    // draft carried. The draft is expected to have passed financeRefusal already.
    double montant = roundHalfUp(jsNumberField(draft, "montant"));
    record["montant"] = montant;
    return record;
}

// Ties the form together: `blank` or `valuesOf` supplies the starting values, `refusal` judges
// what was submitted, and `save` adds the writes to the operation it is given, without committing
// it itself.
kit::FormScreen operationForm()
{
    kit::FormScreen form;
    form.dialogName = "finance";
    form.kicker = "MODULE FINANCES";
    form.titleNew = "Nouvelle opération";
    form.titleEdit = "Modifier l’opération";
    form.submitNew = "Créer l’opération";
    form.submitEdit = "Enregistrer les modifications";
    form.fields = [](const kit::View&) { return operationFields(); };
    // A new operation starts from today's date as given by the application's clock, in UTC, the
    // same source that `save` uses for the record.
    form.blank = [](const kit::View& view) { return newFinanceValues(todayUtcIso(view.state.clock)); };
    form.valuesOf = [](const json::object& record, const kit::View&) {
        // `origine` is left out of the form's values, so it is not offered as something to edit.
        // Nothing is lost on saving, since editedOperation starts from the stored record.
        json::object values;
        for (const auto& member : kit::recordValues(record))
            if (member.key() != "origine")
                values[member.key()] = member.value();
        return values;
    };
    // An empty string means the edit may go ahead; any other text is the reason shown for refusing
    // it.
    form.refusalToEdit = [](const kit::View& view, const json::object& record) {
        return isProtected(record, view) ? std::string(EDIT_REFUSED) : std::string();
    };
    // The lock is tested again on submission because a receipt may have come to point to the
    // operation after the form was opened. `stored` is null for a new operation, so it is tested
    // before being dereferenced.
    form.refusal = [](const kit::View& view, const json::object& draft, const json::object* stored) {
        if (stored && isProtected(*stored, view))
            return std::string(EDIT_REFUSED);
        return financeRefusal(draft);
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object* stored,
                   MultiKeyWrite& op) -> kit::Saved {
        RecordEdit& edit = op.records(StorageKey::finances);
        // A stored record means an edit: it is put back under its own id and no new code is taken.
        if (stored) {
            edit.put(editedOperation(*stored, draft));
            return {"Opération financière modifiée"};
        }
        Registers& registers = view.state.registers;
        // The code is worked out at the moment of saving, not when the form opens, so operations
        // added in the meantime are taken into account.
        std::string code = codeAfter(FINANCE_PREFIX, largestFinanceCode(registers));
        // The draft passed the refusal: the operation can be made.
        if (auto record = buildFinanceRecord(draft, newUuid(), std::move(code), todayUtcIso(view.state.clock),
                                             nowIsoUtc(view.state.clock)))
            edit.prepend(std::move(*record));
        return {"Opération financière enregistrée"};
    };
    return form;
}

// Deletion asks for confirmation with the operation's code and label, and applies the same lock as
// editing but with its own message.
kit::Deletion operationDeletion()
{
    kit::Deletion deletion;
    deletion.dialogName = "finance-suppression";
    deletion.title = [](const json::object&) { return std::string("Supprimer cette opération ?"); };
    deletion.sentence = [](const json::object& operation) {
        return Html("L’opération ") +
               el("strong", {}, textOf(operation, "code") + " · " + textOf(operation, "libelle")) +
               Html(" sera supprimée de cet ordinateur.");
    };
    // Asked of the operation itself, so a request that arrives without the row's button is still
    // refused when the operation is locked.
    deletion.refusal = [](const kit::View& view, const json::object& operation) {
        return isProtected(operation, view) ? std::string(DELETE_REFUSED) : std::string();
    };
    deletion.done = "Opération financière supprimée";
    return deletion;
}

// Builds the summary row from the index alone, without going through the register's rows again.
Html cards(const kit::View& view)
{
    // This reference points into the shared index, which later edits patch in place; it is read at
    // once and must not be kept beyond this call.
    const FinanceCards& cards = financeIndex(view.state.registers).cards;
    return ui::cardRow(ui::card("Recettes", formatFcfa(cards.recettes), "entrées enregistrées") +
                       ui::card("Dépenses", formatFcfa(cards.depenses), "sorties enregistrées") +
                       ui::card("Solde", formatFcfa(cards.solde()), "recettes − dépenses") +
                       ui::card("Opérations", formatNumberFr(static_cast<double>(cards.operations), 0),
                                std::to_string(cards.protegees) + " protégée(s)"));
}

Html labelCell(const json::object& operation)
{
    // Only the exact text "Recette" counts as income; any other type gets the downward arrow.
    bool income = textField(operation, "type") == "Recette";
    std::string origine = textOf(operation, "origine");
    // The small line shows the first text available: the origin with a padlock, then the
    // observations, then a fixed phrase. An operation locked only because a receipt points to it
    // has no origin text, so it shows its observations here.
    std::string under = !origine.empty() ? "🔒 " + origine : textOf(operation, "observations");
    if (under.empty())
        under = "Sans observation";
    // The arrow is hidden from screen readers because the type column already says the same thing
    // in words.
    return el("span", {{"aria-hidden", "true"}}, income ? "↗" : "↘") + Html(" ") +
           el("strong", {}, textOf(operation, "libelle")) + el("small", {}, under);
}

Html amountCell(const json::object& operation)
{
    // An amount that cannot be read as a number gives NaN and is shown as 0 instead of reaching
    // the formatter.
    double montant = jsNumberField(operation, "montant");
    return Html(formatFcfa(std::isnan(montant) ? 0 : montant));
}

// The columns from left to right. Cells that only print a member use textColumn; the others have a
// lambda that formats or combines members of the row.
std::vector<kit::Column> columns()
{
    return {
        kit::textColumn("Code", "code", true),
        {"Type",
         [](const json::object& o, const kit::View&) {
             std::string_view type = textField(o, "type");
             return ui::pill(type, type == "Recette" ? "ok" : "neutral");
         }},
        {"Date",
         [](const json::object& o, const kit::View&) { return Html(formatDateFr(textOf(o, "dateOperation"))); }},
        {"Libellé", [](const json::object& o, const kit::View&) { return labelCell(o); }},
        kit::textColumn("Catégorie", "categorie"),
        {"Montant", [](const json::object& o, const kit::View&) { return amountCell(o); }},
        kit::textColumn("Paiement", "modePaiement"),
    };
}

// Both buttons carry the same condition, so a locked operation loses them together. This only
// concerns what is displayed; the form and the deletion make their own check.
std::vector<kit::RowAction> actions()
{
    auto editable = [](const json::object& operation, const kit::View& view) { return !isProtected(operation, view); };
    kit::RowAction edit{"Modifier", "formulaire", "get", "ghost", {}, {}, editable};
    kit::RowAction remove{"Supprimer", "supprimer/confirmer", "get", "danger", {}, {}, editable};
    return {edit, remove};
}

// Assembles the whole description that the list kit works from. It is returned by value, and none
// of its lambdas captures a local variable, so they remain valid after this function ends.
kit::ListScreen financesScreen()
{
    kit::ListScreen screen;
    screen.module = "finances";
    screen.key = StorageKey::finances;
    screen.kicker = "GESTION";
    screen.title = "Finances";
    screen.sentence = "Recettes et dépenses de l’élevage : ventes, alimentation, santé, achats d’animaux, "
                      "main-d’œuvre…";
    screen.addLabel = "+ Nouvelle opération";
    screen.cards = cards;
    screen.search = kit::Search{"recherche",
                                "Rechercher par code, libellé, catégorie ou mode de paiement…",
                                {},
                                [](const json::object& o, const kit::View&) { return financeSearchText(o); }};
    // "Toutes" is added in front of the real types and is also the default value; the comparison
    // in the filter below relies on this exact spelling.
    std::vector<ui::Option> types = {{"Toutes", "Toutes"}};
    for (auto type : FINANCE_TYPES)
        types.push_back({std::string(type), std::string(type)});
    screen.filters = {{.name = "filtreType",
                       .label = "Type",
                       .choices = types,
                       .defaultValue = "Toutes",
                       .field = "type",
                       .keepsText = [](std::string_view type, std::string_view value) {
                           // "Toutes" keeps every row; any other choice keeps the rows whose type
                           // is exactly equal, so "Recette" drops a "Dépense".
                           return value == "Toutes" || type == value;
                       }}};
    screen.columns = columns();
    screen.actions = actions();
    // The note depends on the register and not on the results: it stays when a search finds
    // nothing and disappears only when there is no operation at all.
    screen.afterResults = [](const kit::View& view) {
        if (view.state.registers.rows(StorageKey::finances)->empty())
            return Html();
        return el("p", {{"class", "note"}},
                  "🔒 Les écritures créées automatiquement (encaissements, soins vétérinaires, achats) sont "
                  "protégées : elles se corrigent dans leur module d’origine ou par une écriture inverse.");
    };
    // Used when the register holds no operation, hence the button to create one; `noResult` below
    // answers a search or filter that matches none.
    screen.emptyRegister = [](const kit::View&) {
        return ui::emptyStateWithIcon("💰", "Aucune opération enregistrée", "Ajoutez votre première recette ou dépense.",
                                      ui::actionButton("Nouvelle opération", "get", "/finances/formulaire"));
    };
    screen.noResult = [](const kit::View&) { return ui::emptyState("Aucun résultat", "Modifiez votre recherche."); };
    screen.form = operationForm();
    screen.deletion = operationDeletion();
    return screen;
}

} // namespace

void registerFinanceScreens(Router& router)
{
    kit::registerListScreen(router, financesScreen());
}

} // namespace ornaki
