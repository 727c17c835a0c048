// Production: what the farms produce, its withdrawal test, the checks of a save, the figures of the cards,
// and the stock entry of a production — the new batch, its movement and the posting that links them,
// written through a journal (`JournalEntreeStock`) that a later start-up completes when a run stopped half
// way (`planRecovery`). Pure functions over records.
#pragma once

#include "core/json.hpp"
#include "core/registers.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki::production {

inline constexpr std::array<std::string_view, 8> PRODUCTS = {"Lait", "Viande",         "Laine",  "Poils",
                                                             "Œufs", "Peaux et cuirs", "Fumier", "Autre"};
inline constexpr std::array<std::string_view, 4> UNITS = {"litres", "kg", "tonnes", "unités"};

inline constexpr std::string_view INVALID = "Production invalide : contrôlez les quantités et le rattachement "
                                            "éleveur/élevage";
inline constexpr std::string_view JOURNAL_INVALID = "Journal de production invalide";
inline constexpr std::string_view POSTING_CONFLICT = "Conflit d'entrée en stock";
inline constexpr std::string_view POSTINGS_UNREADABLE =
    "Registre des entrées de production illisible : ne pas poursuivre";

// The unit a product takes by default: litres of milk, eggs and hides counted, kilograms otherwise.
std::string_view defaultUnit(std::string_view produit);
// Pictogram of a product in the register.
std::string_view productIcon(std::string_view produit);

// Only milk and meat are kept off the market while a withdrawal period runs.
bool watchedForWithdrawal(std::string_view produit);
// The latest withdrawal end, on the production day, among the animals the production is linked to (given by
// the caller: the linked animal, else the present animals of the linked herd); `endOf` is `withdrawalEndDate`
// of one animal at that day. "" for a product that is not watched or when no period runs.
std::string productionWithdrawalEnd(const json::object& production, const std::vector<const json::object*>& animals,
                                    const std::function<std::string(const json::object& animal)>& endOf);
// The same over whole registers.
std::string productionWithdrawalEnd(const json::object& production, const json::array& animals,
                                    const json::array& interventions);

// What a save checks beyond each field: the records the draft names, as found (null: none by that id).
struct Links
{
    const json::object* farm = nullptr;
    const json::object* herd = nullptr;
    const json::object* animal = nullptr;
    bool posted = false; // the edited production already entered stock
};
// The first refusal of a production's save, or "". `today` is the UTC calendar date.
std::string productionRefusal(const json::object& draft, const Links& links, std::string_view today);
// The stored record of a draft: quantity and price as numbers (0 for what is not one).
json::object storedFields(const json::object& draft);

struct Cards
{
    std::size_t count = 0;
    std::string quantities; // "120 litres · 35 kg", "0" when empty
    std::size_t products = 0;
    double value = 0; // sum of quantite × prixUnitaire, non-numbers as 0
};
Cards productionCards(const json::array& productions);
// What the cards add up, kept so that one production's edit is counted in or out instead of counting the register
// again: the units in order of first appearance with their sums and how many records carry each, the records per
// product, the value.
struct CardTally
{
    struct UnitSum
    {
        std::string unit;
        double sum = 0;
        std::size_t records = 0;
    };
    std::size_t count = 0;
    std::vector<UnitSum> units;
    std::unordered_map<std::string, std::size_t> products;
    double value = 0;
    // Counts the production in (`step` +1, its unit placed last when new) or out (-1, a unit no record carries
    // any more removed).
    void add(const json::object& production, int step);
    // Puts the unit first (a production added before every other).
    void firstUnit(std::string_view unit);
};
CardTally tallyProductions(const json::array& productions);
// Follows one operation's record edits of the production register (`rows` as it stands now): a production put in
// place of itself or added is counted in and out; false when the edits may change the units' order (a removal, a
// changed unit), to count again.
bool followProductions(CardTally& tally, const Registers::Changes& changes, const json::array& rows);
Cards cardsOf(const CardTally& tally);

// ---- Stock entry -------------------------------------------------------------------------------------------

struct StockEntry
{
    json::object stock;    // the new batch (`Stock`, category "Production")
    json::object movement; // its "Entrée" movement
    json::object posting;  // `EntreeStockProduction`, identified by its productionId
};
// The three records of a production's stock entry, all stamped `createdAt`.
StockEntry buildStockEntry(const json::object& production, std::string_view farmName, std::string_view stockCode,
                           std::string stockId, std::string movementId, std::string_view createdAt);
// `JournalEntreeStock`: {posting, stock, movement}.
json::object journalOf(const StockEntry& entry);
// The entry a journal describes when it is valid: non-empty posting.productionId, stock.id and movement.id,
// and a posting naming that batch and that movement.
std::optional<StockEntry> validJournal(const json::value& journal);

// The postings as stored: absent or not an array gives none; text that is not JSON is unreadable.
struct Postings
{
    json::array rows; // objects only
    bool unreadable = false;
};
Postings readPostings(const std::optional<std::string>& text);
const json::object* postingFor(const json::array& postings, std::string_view productionId);

// What the start-up does with a stored journal: nothing (none stored), stop with `error`, or add what is
// missing and remove the journal.
struct Recovery
{
    bool pending = false;
    std::string error;
    StockEntry entry;
    bool addStock = false, addMovement = false, addPosting = false;
};
Recovery planRecovery(const std::optional<std::string>& journalText, const Postings& postings,
                      const json::array& stocks, const json::array& movements);

} // namespace ornaki::production
