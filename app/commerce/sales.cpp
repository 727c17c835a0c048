// The commercial module's operations: the readers of its registers, the recovery of a receipt journal,
// and the recording of a sale, a receipt and a client, each checked then committed as one operation.
#include "sales.hpp"

#include "finances.hpp"

#include "core/helpers.hpp"
#include "core/livestock_rules.hpp"
#include "core/register_codes.hpp"
#include "inventory/stocks_rules.hpp"
#include "livestock/animals.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace ornaki {

namespace {

// The largest number after the last "-" of the sales' codes.
double largestSaleCode(Registers& registers)
{
    // A row that is not an object counts as 0 and so cannot raise the maximum.
    auto number = [](const json::value& row) {
        return row.is_object() ? dashCodeNumber(textField(row.get_object(), "code")) : 0;
    };
    // The maximum is kept between calls and follows the register's changes. It starts from 0, so
    // an empty register gives 0; codes ending in -7 and -12 give 12, and the next sale is numbered
    // after 12.
    return registers.derived<double>(
        "ventes:codes", {StorageKey::ventes},
        [&] {
            double found = 0;
            for (const auto& row : *registers.rows(StorageKey::ventes))
                found = std::max(found, number(row));
            return found;
        },
        [&](double& found, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // Only a single prepended sale can be folded in, by comparing its number with the
            // maximum. An edit or a removal might lower the maximum, which the kept number cannot
            // show, so false is returned and the whole register is read again.
            if (changes.size() != 1 || changes.front().kind != Store::RecordChange::Kind::Prepend)
                return false;
            found = std::max(found, number(rows.at(changes.front().at)));
            return true;
        });
}

// Whether a register's stored value is an array (absent counts as empty).
bool storedAsArray(Store& store, std::string_view key)
{
    // A register the store holds as records has no single text to check. For the others the text
    // must parse and be an array: this keeps a caller from prepending to a register that cannot be
    // read.
    if (store.holdsRecords(key))
        return true;
    std::optional<std::string> text = store.get(key);
    if (!text)
        return true;
    ParsedJson parsed = parseJson(*text);
    return parsed.ok && parsed.value.is_array();
}

// Whether the register holds a record with that id, rows or whole text alike.
bool holdsId(Registers& registers, std::string_view key, std::string_view id)
{
    // An absent or unreadable register answers false, the same as a missing id. `recoverReceipt`
    // therefore calls `storedAsArray` first, so that false there really means the record still has
    // to be added.
    Store& store = registers.store();
    if (store.holdsRecords(key))
        return registers.recordById(key, id) != nullptr;
    std::optional<std::string> text = store.get(key);
    if (!text)
        return false;
    ParsedJson parsed = parseJson(*text);
    return parsed.ok && parsed.value.is_array() && findById(parsed.value.get_array(), id) != nullptr;
}

void countReceipt(ReceiptTotals& totals, const json::object& receipt)
{
    // The first receipt of a sale creates its entry at 0 before adding: receipts of 5 000 and 3
    // 000 leave 8 000. The full count and the one-record update both go through here, so they
    // cannot drift apart.
    totals.bySale[std::string(textField(receipt, "venteId"))] += jsNumberField(receipt, "montant");
    totals.largestCode = std::max(totals.largestCode, dashCodeNumber(textField(receipt, "code")));
    ++totals.count;
}

double received(Registers& registers, std::string_view saleId)
{
    // A sale without receipts has no entry and yields 0. Nothing is recovered here:
    // `recordReceipt` has already run the recovery when it asks.
    const ReceiptTotals& totals = receiptTotals(registers);
    auto found = totals.bySale.find(std::string(saleId));
    return found == totals.bySale.end() ? 0 : found->second;
}

json::array textArray(const std::vector<std::string>& texts)
{
    json::array out;
    for (const auto& text : texts)
        out.emplace_back(text);
    return out;
}

Outcome refused(std::string_view message)
{
    // The last member, which holds the new record's code on success, is left empty.
    return {false, std::string(message), {}};
}

} // namespace

std::string runningWithdrawalEnd(Registers& registers, const json::object& animal, std::string_view today)
{
    // An empty result means that no withdrawal is running; `recordSale` relies on this to tell
    // which animals may be sold.
    return runningWithdrawal(animal, careIndex(registers), today);
}

Rows loadSales(Registers& registers)
{
    return registers.rows(StorageKey::ventes);
}

Rows loadClients(Registers& registers)
{
    return registers.rows(StorageKey::clients);
}

void recoverReceipt(Registers& registers)
{
    // Completes a receipt whose journal is still in the store. Each of the two records is added
    // only if its id is missing, so running it on a half-written store is harmless: with the
    // receipt present and the finance operation absent, only the operation is added. Without a
    // journal it returns at once, which lets readers call it each time. It throws when the journal
    // or a register is unreadable, or when the commit is refused, and the journal then stays.
    Store& store = registers.store();
    std::optional<std::string> text = store.get(StorageKey::journalEncaissement);
    if (!text)
        return;
    ParsedJson journal = parseJson(*text);
    // The validation must come before the `at` and `get_object` calls below, which count on both
    // members being there and being objects.
    if (!journal.ok || !validReceiptJournal(journal.value))
        throw ReceiptRecoveryError(std::string(JOURNAL_INVALID));
    if (!storedAsArray(store, StorageKey::encaissements) || !storedAsArray(store, StorageKey::finances))
        throw ReceiptRecoveryError(std::string(REGISTER_INVALID));
    // Both references point into `journal`, which has to stay alive for as long as they are used.
    const json::object& receipt = journal.value.get_object().at("paiement").get_object();
    const json::object& operation = journal.value.get_object().at("operation").get_object();
    MultiKeyWrite op = registers.operation();
    if (!holdsId(registers, StorageKey::encaissements, textField(receipt, "id")))
        op.records(StorageKey::encaissements).prepend(receipt);
    if (!holdsId(registers, StorageKey::finances, textField(operation, "id")))
        op.records(StorageKey::finances).prepend(operation);
    // The journal is removed in the same commit as the records it restores. Removed earlier, it
    // would leave nothing to complete the receipt from if the write failed.
    op.removal(StorageKey::journalEncaissement);
    if (!op.commit())
        throw ReceiptRecoveryError("Reprise de l'encaissement impossible : stockage refusé");
}

namespace {

// Where the receipts `validReceipt` keeps stand in the register, in its order, followed record by record.
const std::vector<std::size_t>& validReceiptPositions(Registers& registers)
{
    using Positions = std::vector<std::size_t>;
    // Keeps the indices in ascending order, which the binary search in the update relies on. From
    // positions {0, 2, 5}, prepending a valid receipt gives {0, 1, 3, 6}, and removing row 2 gives
    // {0, 4}.
    return registers.derived<Positions>(
        "ventes:recus-lus", {StorageKey::encaissements},
        [&] {
            Positions positions;
            Rows rows = registers.rows(StorageKey::encaissements);
            for (std::size_t i = 0; i < rows->size(); ++i)
                if (validReceipt((*rows)[i]))
                    positions.push_back(i);
            return positions;
        },
        [](Positions& positions, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // `rows` is the register after the change, so removing its last row reports an index
            // equal to the new size. That is why an index of rows.size() is still accepted.
            // Several changes at once are left to a full reading.
            if (changes.size() != 1 || changes.front().at >= rows.size() + 1)
                return false;
            using Kind = Store::RecordChange::Kind;
            const auto& change = changes.front();
            std::size_t at = change.at;
            // The first kept position not below the changed row: either that row itself, when it
            // was listed, or the place where it would go.
            auto from = std::lower_bound(positions.begin(), positions.end(), at);
            bool listed = from != positions.end() && *from == at;
            // A replaced or removed row leaves the list first. A replaced one comes back below if
            // its new content is still valid, so a receipt that turns invalid simply drops out.
            if (change.kind == Kind::Put || change.kind == Kind::Remove) {
                if (listed)
                    from = positions.erase(from);
            }
            // A removal moves the later rows down by one and a prepend moves them up by one; a
            // replacement moves none. The shift must come before the insertion, or the new
            // position would be shifted too.
            if (change.kind != Kind::Put)
                for (auto it = from; it != positions.end(); ++it)
                    change.kind == Kind::Remove ? --*it : ++*it;
            // After the steps above, whatever stands from `from` onwards is greater than `at`, so
            // inserting there keeps the ascending order.
            if (change.kind != Kind::Remove && at < rows.size() && validReceipt(rows[at]))
                positions.insert(from, at);
            return true;
        });
}

} // namespace

std::vector<const json::object*> loadReceipts(Registers& registers)
{
    try {
        // Must run before the rows and positions are read, since it may itself prepend a receipt.
        // If it fails, the list is empty rather than missing one receipt without notice.
        recoverReceipt(registers);
    } catch (const ReceiptRecoveryError&) {
        return {};
    }
    Rows rows = registers.rows(StorageKey::encaissements);
    // The pointers aim into the register's rows and are not copies: use them before the receipts
    // register changes, and do not store them.
    std::vector<const json::object*> kept;
    const auto& positions = validReceiptPositions(registers);
    kept.reserve(positions.size());
    for (std::size_t position : positions)
        kept.push_back(&rows->at(position).get_object());
    return kept;
}

const ReceiptTotals& receiptTotals(Registers& registers)
{
    // Does no recovery itself. A caller that wants a pending receipt included runs
    // `recoverReceipt` first, as `shownReceiptTotals` and `recordReceipt` do.
    return registers.derived<ReceiptTotals>(
        "ventes:encaissements", {StorageKey::encaissements},
        [&] {
            ReceiptTotals totals;
            for (const auto& row : *registers.rows(StorageKey::encaissements))
                if (validReceipt(row))
                    countReceipt(totals, row.get_object());
            return totals;
        },
        [](ReceiptTotals& totals, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // Receipts are only ever added; anything else is counted again.
            if (changes.size() != 1 || changes.front().kind != Store::RecordChange::Kind::Prepend)
                return false;
            // An invalid receipt adds nothing, just as in the full count, yet the totals remain
            // right and true is returned.
            if (const json::value& row = rows.at(changes.front().at); validReceipt(row))
                countReceipt(totals, row.get_object());
            return true;
        });
}

const ReceiptTotals& shownReceiptTotals(Registers& registers)
{
    // Static because the function returns a reference: a local value would be gone by the time the
    // caller read it.
    static const ReceiptTotals none; // a constant: nothing received
    try {
        recoverReceipt(registers);
    } catch (const ReceiptRecoveryError&) {
        return none;
    }
    return receiptTotals(registers);
}

Outcome recordSale(AppState& state, const SaleDraft& draft)
{
    Registers& registers = state.registers;
    // One instant serves the whole sale: its date, the animals' exit date and update time, and the
    // stock movement.
    std::string createdAt = nowIsoUtc(state.clock);
    std::string code = codeAfter(SALE_PREFIX, largestSaleCode(registers));
    std::string client = trimmed(draft.client);
    // A price of 0 is accepted, a negative or non-finite one is not. This is checked before the
    // two kinds of sale part, so it holds for both.
    if (client.empty() || !std::isfinite(draft.prixUnitaire) || draft.prixUnitaire < 0)
        return refused(SALE_CLIENT_OR_PRICE);
    std::string motif = "Vente " + code + " · " + client;
    // The first ten characters are the date: "2025-03-14T09:30:00Z" gives "2025-03-14".
    std::string date = createdAt.substr(0, 10);
    ParametresFiscaux settings = loadTaxSettings(registers);
    // Both amounts must be whole numbers that a double holds exactly, and the total with tax may
    // not be negative. NaN and overflowing products fail the same test.
    auto amountValid = [](const VentilationFiscale& fiscal) {
        return isSafeInteger(fiscal.ttc) && fiscal.ttc >= 0 && isSafeInteger(fiscal.ht);
    };

    json::object sale;
    sale["id"] = newUuid();
    sale["code"] = code;
    sale["date"] = date;
    sale["client"] = client;
    // Collects the writes of either kind of sale. The refusals below return before the commit, so
    // they record nothing.
    MultiKeyWrite op = registers.operation();

    if (draft.nature == "Animal") {
        // The selection in register order, each animal once.
        std::unordered_set<std::string_view> selected(draft.animalIds.begin(), draft.animalIds.end());
        std::vector<const json::object*> animals;
        // Going through the register rather than the posted ids gives its order, and the set makes
        // an id posted twice count once. The set holds views into `draft.animalIds`, which
        // outlives it.
        if (!selected.empty())
            for (const auto& row : *registers.rows(StorageKey::animaux))
                if (row.is_object() && selected.contains(textField(row.get_object(), "id")))
                    animals.push_back(&row.get_object());
        bool allPresent = std::all_of(animals.begin(), animals.end(),
                                      [](const json::object* a) { return textField(*a, "statut") == "Présent"; });
        // Fewer animals than ids means that an id is unknown: three selected and two found is
        // refused. The empty case needs its own test, because `all_of` is true for an empty list.
        if (animals.empty() || animals.size() < selected.size() || !allPresent)
            return refused(SALE_NOT_PRESENT);
        std::string today = todayIso(state.clock);
        std::string blocked;
        // Goes through the whole selection instead of stopping at the first animal, so the message
        // names all those under withdrawal, separated by commas.
        for (const json::object* animal : animals)
            if (!runningWithdrawalEnd(registers, *animal, today).empty())
                blocked += (blocked.empty() ? "" : ", ") + textOf(*animal, "identifiant");
        if (!blocked.empty())
            return refused(std::string(SALE_WITHDRAWAL) + blocked);
        // The unit price is per head: 3 animals at 45 000 pass 135 000 to the tax computation.
        double count = static_cast<double>(animals.size());
        VentilationFiscale fiscal = computeTaxBreakdown(count * draft.prixUnitaire, settings, draft.taxIds);
        if (!amountValid(fiscal))
            return refused(SALE_AMOUNT_INVALID);
        std::vector<std::string> ids;
        for (const json::object* animal : animals)
            ids.push_back(textOf(*animal, "id"));
        // The stock fields are written empty so that a sale of animals has the same ones as a
        // product sale.
        sale["nature"] = "Animal";
        sale["stockId"] = "";
        sale["stockCode"] = "";
        sale["produit"] = speciesOnFoot(animals);
        sale["quantite"] = count;
        sale["unite"] = "tête(s)";
        sale["animalIds"] = textArray(ids);
        sale["prixUnitaire"] = draft.prixUnitaire;
        sale["total"] = fiscal.ttc;
        sale["paiement"] = draft.paiement;
        sale["createdAt"] = createdAt;
        sale["fiscal"] = ventilationJson(fiscal);
        RecordEdit& edit = op.records(StorageKey::animaux);
        // Each animal is copied, changed and put back as a whole record, so its other fields are
        // kept. Leaving the status "Présent" is also what prevents the animal from being sold a
        // second time.
        for (const json::object* animal : animals) {
            json::object sold = *animal;
            sold["statut"] = "Vendu";
            sold["dateSortie"] = date;
            sold["motifSortie"] = motif;
            sold["updatedAt"] = createdAt;
            edit.put(std::move(sold));
        }
        std::size_t n = animals.size();
        // Shares the commit with the animals' changes, so the sale and the exits are accepted or
        // refused together. `sale` is moved from here and must not be read afterwards.
        op.records(StorageKey::ventes).prepend(std::move(sale));
        if (!op.commit())
            return refused(SALE_FAILED);
        return {true, "Vente " + code + " enregistrée · " + std::to_string(n) + " animal(aux) sorti(s) du cheptel",
                code};
    }

    // Any nature other than "Animal" is handled as a product sale and needs an article that
    // exists.
    const json::object* article =
        draft.stockId.empty() ? nullptr : registers.recordById(StorageKey::stocks, draft.stockId);
    double available = article ? jsNumberField(*article, "quantite") : NAN;
    // With 12 in stock, selling 12 is accepted and 12.5 refused. The finite tests are needed
    // because a comparison with NaN is false, so an unreadable stock quantity would otherwise pass
    // the last one.
    if (!article || !std::isfinite(draft.quantite) || !(draft.quantite > 0) || !std::isfinite(available) ||
        draft.quantite > available)
        return refused(SALE_PRODUCT_INVALID);
    VentilationFiscale fiscal = computeTaxBreakdown(draft.quantite * draft.prixUnitaire, settings, draft.taxIds);
    if (!amountValid(fiscal))
        return refused(SALE_AMOUNT_INVALID);
    sale["nature"] = "Produit";
    sale["stockId"] = textOf(*article, "id");
    sale["stockCode"] = textOf(*article, "code");
    sale["produit"] = textOf(*article, "produit");
    sale["quantite"] = draft.quantite;
    sale["unite"] = textOf(*article, "unite");
    sale["prixUnitaire"] = draft.prixUnitaire;
    sale["total"] = fiscal.ttc;
    sale["paiement"] = draft.paiement;
    sale["createdAt"] = createdAt;
    sale["fiscal"] = ventilationJson(fiscal);
    // Adds the stock exit to the same operation. An empty result means that the movement was not
    // accepted, so this has to be tested before the sale is added and committed.
    if (stocks::postMovement(op, *article, "Sortie", draft.quantite, motif, createdAt).empty())
        return refused(SALE_PRODUCT_INVALID);
    op.records(StorageKey::ventes).prepend(std::move(sale));
    if (!op.commit())
        return refused(SALE_FAILED);
    return {true, "Vente " + code + " enregistrée", code};
}

Outcome recordReceipt(AppState& state, const ReceiptDraft& draft)
{
    Registers& registers = state.registers;
    Store& store = registers.store();
    // A journal already standing refuses the receipt at once. Completing it is left to the
    // readers, `loadReceipts` and `shownReceiptTotals`, which run the recovery.
    if (store.get(StorageKey::journalEncaissement))
        return refused(RECEIPT_PENDING);
    // The receipts are read as `loadReceipts` reads them: the recovery first (its sums below are kept over
    // the receipts it keeps). A journal it could not complete stays and refuses the receipt.
    try {
        recoverReceipt(registers);
    } catch (const ReceiptRecoveryError&) {
    }
    if (store.get(StorageKey::journalEncaissement))
        return refused(RECEIPT_PENDING);
    const json::object* sale = registers.recordById(StorageKey::ventes, draft.venteId);
    if (!sale)
        return refused("Vente liée introuvable");
    // What is still owed: a sale of 100 000 with 60 000 received leaves 40 000, so 40 000 is
    // accepted and 40 001 refused. A total that is not a whole number makes `remaining` fail the
    // next test, and nothing can be received on that sale.
    double remaining = jsNumberField(*sale, "total") - received(registers, draft.venteId);
    if (!isSafeInteger(draft.montant) || !(draft.montant > 0) || !isSafeInteger(remaining) || draft.montant > remaining)
        return refused(RECEIPT_AMOUNT);
    if (!validPaymentDate(draft.date))
        return refused(RECEIPT_DATE);
    std::string createdAt = nowIsoUtc(state.clock);
    // Drawn before either record is built because both carry it: as the receipt's financeId and as
    // the finance operation's own id.
    std::string financeId = newUuid();
    double largestFinance = largestFinanceCode(registers);
    std::string financeCode = codeAfter(FINANCE_PREFIX, largestFinance);
    std::string code = codeAfter(RECEIPT_PREFIX, receiptTotals(registers).largestCode);
    // A mode outside the known list does not refuse the receipt; it is replaced by the first of
    // PAYMENT_MODES. The receipt and the finance operation use the same corrected value.
    std::string mode = std::find(PAYMENT_MODES.begin(), PAYMENT_MODES.end(), draft.mode) != PAYMENT_MODES.end()
                           ? draft.mode
                           : std::string(PAYMENT_MODES.front());
    json::object receipt{{"id", newUuid()},
                         {"code", code},
                         {"venteId", textOf(*sale, "id")},
                         {"venteCode", textOf(*sale, "code")},
                         {"montant", draft.montant},
                         {"mode", mode},
                         {"date", draft.date},
                         {"createdAt", createdAt},
                         {"financeId", financeId},
                         {"financeCode", financeCode}};
    // Builds the finance side with the receipt's code, amount, mode and date, so the two records
    // agree. No value means that the finance rules rejected the fields, and nothing has been
    // written yet.
    std::optional<json::object> operation =
        buildFinanceRecord(receiptFinanceFields(*sale, code, draft.montant, mode, draft.date), financeId, financeCode,
                           todayUtcIso(state.clock), createdAt);
    if (!operation)
        return refused(RECEIPT_FAILED);
    // Checked before prepending, so that an unreadable finance register is neither added to nor
    // replaced.
    if (!storedAsArray(store, StorageKey::finances))
        return refused(RECEIPT_FINANCES_UNREADABLE);
    // A code whose digits read above every stored code's is free; past the exact integers, look it up.
    if (!(allDigitsCodeNumber(financeCode) > largestFinance))
        for (const auto& row : *registers.rows(StorageKey::finances))
            if (row.is_object() && textField(row.get_object(), "code") == financeCode)
                return refused(RECEIPT_CODE_TAKEN);
    // The journal goes first and is removed last, so a store that keeps only part of this operation
    // (restored from a copy taken in between) is completed by the recovery.
    MultiKeyWrite op = registers.operation();
    // The journal holds both complete records, which lets `recoverReceipt` add either one without
    // recomputing codes or ids.
    op.document(StorageKey::journalEncaissement, toJsonText(receiptJournal(receipt, *operation)));
    op.records(StorageKey::encaissements).prepend(receipt);
    op.records(StorageKey::finances).prepend(*operation);
    op.removal(StorageKey::journalEncaissement);
    if (!op.commit())
        return refused(RECEIPT_FAILED);
    return {true, code + " confirmé · " + formatNumberFr(draft.montant, 0) + " FCFA", code};
}

Outcome recordClient(AppState& state, const ClientDraft& draft)
{
    Registers& registers = state.registers;
    std::string nom = trimmed(draft.nom);
    if (nom.empty())
        return refused(CLIENT_NAME_REQUIRED);
    Rows clients = loadClients(registers);
    // Names are compared in lower case, so "BOUCHERIE" is refused when "Boucherie" exists. The new
    // name is stored as typed, apart from the trimmed spaces.
    std::string lowered = lowerFr(nom);
    for (const auto& row : *clients)
        if (row.is_object() && lowerFr(textField(row.get_object(), "nom")) == lowered)
            return refused(CLIENT_NAME_TAKEN);
    // Taken only after the name checks, and read from the codes in the register at that moment, so
    // a refused client uses up no number.
    std::string code = nextCodeAllDigits(registers, StorageKey::clients, CLIENT_PREFIX);
    json::object client{{"id", newUuid()},
                        {"code", code},
                        {"nom", nom},
                        {"telephone", trimmed(draft.telephone)},
                        {"adresse", trimmed(draft.adresse)},
                        {"observations", trimmed(draft.observations)},
                        {"createdAt", nowIsoUtc(state.clock)}};
    MultiKeyWrite op = registers.operation();
    op.records(StorageKey::clients).prepend(std::move(client));
    if (!op.commit())
        return refused(CLIENT_FAILED);
    return {true, "Client " + code + " enregistré", code};
}

} // namespace ornaki
