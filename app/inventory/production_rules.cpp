// Production rules: pure functions over records, and the plan of a stock entry's recovery.
#include "production_rules.hpp"

#include "stocks_rules.hpp"

#include "core/helpers.hpp"
#include "core/livestock_rules.hpp"

#include <cmath>
#include <unordered_set>

namespace ornaki::production {

// Holds the production rules, worked out from the records passed in without opening a register or
// the store. Withdrawal dates and refusals are decided from linked records the caller has looked
// up. The cards come from a CardTally, either counted from all rows or brought up to date from a
// list of changes; when followProductions returns false, a full count is needed. A stock entry is
// built as three records tied by their ids, written together as a journal, and planRecovery later
// compares such a journal with the registers to say which records are still to be added. Ids,
// codes and times are given by the caller.
std::string_view defaultUnit(std::string_view produit)
{
    if (produit == "Lait")
        return "litres";
    if (produit == "Œufs" || produit == "Peaux et cuirs")
        return "unités";
    return "kg";
}

std::string_view productIcon(std::string_view produit)
{
    if (produit == "Lait")
        return "🥛";
    if (produit == "Œufs")
        return "🥚";
    if (produit == "Laine" || produit == "Poils")
        return "🧶";
    if (produit == "Viande")
        return "🥩";
    return "📦";
}

// For any other product productionWithdrawalEnd returns an empty text without asking about a
// single animal.
bool watchedForWithdrawal(std::string_view produit)
{
    return produit == "Lait" || produit == "Viande";
}

// Keeps the latest end among the animals, since the product is held back until the last of them is
// clear. The dates are compared as text, which works only for zero-padded year-month-day:
// 2024-03-12 sorts after 2024-03-09. An animal with no withdrawal gives an empty text, which never
// replaces a date.
std::string productionWithdrawalEnd(const json::object& production, const std::vector<const json::object*>& animals,
                                    const std::function<std::string(const json::object& animal)>& endOf)
{
    if (!watchedForWithdrawal(textField(production, "produit")))
        return {};
    std::string latest;
    for (const json::object* animal : animals)
        if (animal)
            if (std::string end = endOf(*animal); end > latest)
                latest = std::move(end);
    return latest;
}

// A named animal counts alone, even when a herd is given too and whatever its status. With only a
// herd, all its present animals count; with neither, there is no withdrawal to find.
std::string productionWithdrawalEnd(const json::object& production, const json::array& animals,
                                    const json::array& interventions)
{
    std::vector<const json::object*> linked;
    std::string_view animalId = textField(production, "animalId");
    std::string_view herdId = textField(production, "troupeauId");
    if (!animalId.empty()) {
        // This may add a null when the animal is no longer in the register; the other overload
        // skips it.
        linked.push_back(findById(animals, animalId));
    } else if (!herdId.empty()) {
        for (const auto& row : animals) {
            const json::object& animal = row.as_object();
            if (textField(animal, "troupeauId") == herdId && textField(animal, "statut") == "Présent")
                linked.push_back(&animal);
        }
    }
    // The production's own date is used, not today's, so the answer for an old production does not
    // shift as days go by.
    std::string day = textOf(production, "dateProduction");
    return productionWithdrawalEnd(
        production, linked, [&](const json::object& animal) { return withdrawalEndDate(animal, interventions, day); });
}

// Returns the message of the first check that fails, or an empty text when the draft may be saved.
// The order matters: later checks rely on the farm being known and matching the breeder.
std::string productionRefusal(const json::object& draft, const Links& links, std::string_view today)
{
    double quantity = jsNumberField(draft, "quantite");
    double price = jsNumberField(draft, "prixUnitaire");
    std::string_view farmId = textField(draft, "elevageId");
    std::string_view breederId = textField(draft, "eleveurId");
    std::string_view date = textField(draft, "dateProduction");
    // A price of 0 passes but a quantity of 0 does not. The farm's presence is tested before its
    // breeder is read, so a missing farm is refused without being dereferenced.
    if (!std::isfinite(quantity) || !(quantity > 0) || !std::isfinite(price) || price < 0 || date.empty() ||
        farmId.empty() || breederId.empty() || trimmed(textField(draft, "produit")).empty() || !links.farm ||
        textField(*links.farm, "eleveurId") != breederId)
        return std::string(INVALID);
    // Both are year-month-day texts, so a plain comparison follows the calendar; today itself is
    // accepted.
    if (date > today)
        return "La date de production ne peut pas être dans le futur";
    std::string_view herdId = textField(draft, "troupeauId");
    // The herd is optional, so a null link counts only when the draft names one: it then means the
    // herd was not found.
    if (!herdId.empty() && (!links.herd || textField(*links.herd, "elevageId") != farmId))
        return "Troupeau absent ou rattaché à un autre élevage";
    // With a herd chosen the animal must be in that herd; without one, being on the farm is
    // enough. Status is not tested, so a production can keep an animal that has since left.
    if (!textField(draft, "animalId").empty() &&
        (!links.animal || textField(*links.animal, "elevageId") != farmId ||
         (!herdId.empty() && textField(*links.animal, "troupeauId") != herdId)))
        return "Animal incompatible avec l'élevage ou le troupeau choisi";
    if (links.posted)
        return "Modification refusée : production déjà entrée en stock";
    return {};
}

// The fixed list decides what reaches the register: helper inputs such as the avant- values are
// dropped, while id, code and createdAt are left to the caller.
json::object storedFields(const json::object& draft)
{
    json::object fields;
    for (std::string_view name : {"eleveurId", "elevageId", "produit", "troupeauId", "animalId", "dateProduction",
                                  "quantite", "unite", "prixUnitaire", "observations"}) {
        if (name == "quantite" || name == "prixUnitaire") {
            double number = jsNumberField(draft, name);
            // JSON has no NaN or infinity, so a number that is not finite is written as 0.
            fields[name] = std::isfinite(number) ? number : 0.0;
        } else {
            fields[name] = textOf(draft, name);
        }
    }
    return fields;
}

// Adds a record with step +1 and takes the same record out with -1. Other steps would break the
// tally, because the counts look only at the sign while the sums multiply by the step. For 10
// litres at 500, +1 adds 10 to the litres and 5000 to the value.
void CardTally::add(const json::object& production, int step)
{
    count = step > 0 ? count + 1 : count - 1;
    double quantity = jsNumberField(production, "quantite");
    double price = jsNumberField(production, "prixUnitaire");
    if (std::string_view produit = textField(production, "produit"); !produit.empty()) {
        auto it = products.try_emplace(std::string(produit), 0).first;
        it->second = step > 0 ? it->second + 1 : it->second - 1;
        // A product at zero must leave the map, since cardsOf takes the map's size as the number
        // of products.
        if (it->second == 0)
            products.erase(it);
    }
    std::string_view unit = textField(production, "unite");
    // The units sit in a vector because their order is shown on the card: a new one goes last, a
    // known one keeps its place.
    auto it = std::find_if(units.begin(), units.end(), [&](const UnitSum& sum) { return sum.unit == unit; });
    if (it == units.end())
        it = units.insert(units.end(), {std::string(unit), 0.0, 0});
    // Rows are counted even when their quantity is unreadable, so a unit lasts until its last row
    // goes. Dropping it by this count, not by its sum, also discards the tiny remainder that
    // floating-point subtraction can leave.
    it->records = step > 0 ? it->records + 1 : it->records - 1;
    if (std::isfinite(quantity))
        it->sum += step * quantity;
    if (it->records == 0)
        units.erase(it);
    double worth = quantity * price;
    // A product that is not finite is skipped both when added and when taken out, as one NaN would
    // spoil the total for good.
    if (std::isfinite(worth))
        value += step * worth;
}

// Moves one unit to the front and keeps the others in order: with kg, litres, unités, asking for
// unités gives unités, kg, litres.
void CardTally::firstUnit(std::string_view unit)
{
    auto it = std::find_if(units.begin(), units.end(), [&](const UnitSum& sum) { return sum.unit == unit; });
    if (it != units.end())
        std::rotate(units.begin(), it, it + 1);
}

// Units end up in the order the rows first mention them, the order followProductions has to
// reproduce.
CardTally tallyProductions(const json::array& productions)
{
    CardTally tally;
    for (const auto& row : productions)
        tally.add(row.as_object(), +1);
    return tally;
}

// Applies changes to an existing tally instead of reading every row again. On false the tally may
// already hold some of the changes, so it must be thrown away and recounted with tallyProductions.
bool followProductions(CardTally& tally, const Registers::Changes& changes, const json::array& rows)
{
    auto positions = finalPositions(changes);
    if (!positions)
        return false;
    using Kind = Store::RecordChange::Kind;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& change = changes[i];
        // A removal may take away the row that gave a unit its place, and the tally does not
        // remember where that unit comes next. A position outside the rows means the changes do
        // not match them.
        if (change.kind == Kind::Remove || (*positions)[i] >= rows.size() || !rows[(*positions)[i]].is_object())
            return false;
        const json::object& now = rows[(*positions)[i]].get_object();
        if (change.kind == Kind::Put) {
            const json::object* before = change.before.if_object();
            // A change of unit could also reorder the card, so it is left to a full count. With
            // the same unit, going from 10 to 12 litres on a sum of 50 gives 62, then 52.
            if (!before || textField(*before, "unite") != textField(now, "unite"))
                return false;
            tally.add(now, +1); // first, so that the unit keeps its place
            tally.add(*before, -1);
        } else {
            tally.add(now, +1);
        }
        // The new row is now first in the register, so a full count would meet its unit first.
        if (change.kind == Kind::Prepend)
            tally.firstUnit(textField(now, "unite"));
    }
    return true;
}

// Quantities of different units are never added together: 120 litres and 3 unités are shown side
// by side, and an empty register shows 0.
Cards cardsOf(const CardTally& tally)
{
    Cards cards;
    cards.count = tally.count;
    cards.value = tally.value;
    for (const auto& unit : tally.units) {
        if (!cards.quantities.empty())
            cards.quantities += " · ";
        cards.quantities += formatNumberFr(unit.sum) + " " + unit.unit;
    }
    if (cards.quantities.empty())
        cards.quantities = "0";
    cards.products = tally.products.size();
    return cards;
}

Cards productionCards(const json::array& productions)
{
    return cardsOf(tallyProductions(productions));
}

// ---- Stock entry -------------------------------------------------------------------------------------------

StockEntry buildStockEntry(const json::object& production, std::string_view farmName, std::string_view stockCode,
                           std::string stockId, std::string movementId, std::string_view createdAt)
{
    std::string code = textOf(production, "code");
    std::string produit = textOf(production, "produit");
    double quantity = jsNumberField(production, "quantite");
    StockEntry entry;
    // The batch, movement and posting share the ids passed in, and the recovery relies on these
    // links to recognise each record.
    entry.stock = json::object{{"id", stockId},
                               {"code", stockCode},
                               {"produit", produit},
                               {"categorie", "Production"},
                               {"quantite", quantity},
                               {"unite", textOf(production, "unite")},
                               {"emplacement", produit == "Lait" ? "Laiterie / chambre froide" : "Magasin principal"},
                               {"seuilAlerte", 0},
                               {"observations", "Lot issu de " + code + " — " + std::string(farmName)},
                               {"createdAt", createdAt}};
    // Needs the stock record built just above. A new batch starts from nothing, so for 25 litres
    // the numbers passed are 25, 0 and 25.
    entry.movement = stocks::movementRecord(entry.stock, movementId, "Entrée", quantity, 0, quantity,
                                            "Production " + code + " — entrée initiale du lot", createdAt);
    entry.posting = json::object{{"productionId", textOf(production, "id")},
                                 {"productionCode", code},
                                 {"stockId", stockId},
                                 {"stockCode", stockCode},
                                 {"movementId", movementId},
                                 {"quantity", quantity},
                                 {"unite", textOf(production, "unite")},
                                 {"createdAt", createdAt}};
    return entry;
}

// The member names must stay those validJournal reads, or a journal already stored could no longer
// be completed.
json::object journalOf(const StockEntry& entry)
{
    return json::object{{"posting", entry.posting}, {"stock", entry.stock}, {"movement", entry.movement}};
}

// Accepts a journal only when its three records are objects with ids and the posting points to
// that very batch and movement. Other contents, such as the quantity, are not checked.
std::optional<StockEntry> validJournal(const json::value& journal)
{
    const json::object* whole = journal.if_object();
    if (!whole)
        return std::nullopt;
    auto member = [&](std::string_view name) -> const json::object* {
        const json::value* value = whole->if_contains(name);
        return value ? value->if_object() : nullptr;
    };
    const json::object* posting = member("posting");
    const json::object* stock = member("stock");
    const json::object* movement = member("movement");
    if (!posting || !stock || !movement)
        return std::nullopt;
    std::string_view stockId = textField(*stock, "id");
    std::string_view movementId = textField(*movement, "id");
    if (textField(*posting, "productionId").empty() || stockId.empty() || movementId.empty() ||
        textField(*posting, "movementId") != movementId || textField(*posting, "stockId") != stockId)
        return std::nullopt;
    return StockEntry{*stock, *movement, *posting};
}

// No text means no postings yet, whereas text that does not parse is flagged. Callers have to test
// the flag, because the empty rows would otherwise read as nothing posted and let a production
// enter stock twice.
Postings readPostings(const std::optional<std::string>& text)
{
    Postings postings;
    if (!text)
        return postings;
    ParsedJson parsed = parseJson(*text);
    if (!parsed.ok) {
        postings.unreadable = true;
        return postings;
    }
    if (const json::array* rows = parsed.value.if_array())
        for (const auto& row : *rows)
            if (row.is_object())
                postings.rows.push_back(row);
    return postings;
}

// The pointer leads into the given array and is good only while that array lives unchanged; null
// means the production has no posting.
const json::object* postingFor(const json::array& postings, std::string_view productionId)
{
    for (const auto& row : postings)
        if (textField(row.as_object(), "productionId") == productionId)
            return &row.as_object();
    return nullptr;
}

// Only plans: the caller does the writing. Without a journal nothing is pending; otherwise the
// result carries either an error, with no record to add, or the entry and the records it still
// lacks.
Recovery planRecovery(const std::optional<std::string>& journalText, const Postings& postings,
                      const json::array& stocks, const json::array& movements)
{
    Recovery recovery;
    if (!journalText)
        return recovery;
    recovery.pending = true;
    ParsedJson parsed = parseJson(*journalText);
    std::optional<StockEntry> entry = parsed.ok ? validJournal(parsed.value) : std::nullopt;
    if (!entry) {
        recovery.error = JOURNAL_INVALID;
        return recovery;
    }
    if (postings.unreadable) {
        recovery.error = POSTINGS_UNREADABLE;
        return recovery;
    }
    const json::object* posted = postingFor(postings.rows, textField(entry->posting, "productionId"));
    // The production was already posted through another movement. If the posting names movement M1
    // and the journal M2, completing the journal would bring the same goods into stock twice.
    if (posted && textField(*posted, "movementId") != textField(entry->movement, "id")) {
        recovery.error = POSTING_CONFLICT;
        return recovery;
    }
    // Each record is looked up by its own id, so what is already there is not added again. With
    // the batch present but not the movement or posting, only those two are added. With all three
    // present nothing is added, yet pending stays true so that the caller still removes the
    // journal.
    recovery.addStock = !findById(stocks, textField(entry->stock, "id"));
    recovery.addMovement = !findById(movements, textField(entry->movement, "id"));
    recovery.addPosting = !posted;
    // Moved last, because the lookups above still read the ids from this entry.
    recovery.entry = std::move(*entry);
    return recovery;
}

} // namespace ornaki::production
