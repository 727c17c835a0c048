// The local store: a persistent map of strings in one SQLite file, and the register primitives over it.
// Layout: a register (a JSON array of objects with distinct text identities, stored in its compact form) lives
// one row per record in `records(key, pos, id, body)`, its key named in `registers`; everything else (settings
// documents, bookkeeping keys, text that is not a register) lives whole in `kv(key, value)`. `get` answers
// the register's exact text either way. Each row and value also carries the number of the operation that last
// wrote it, and what went leaves a tombstone, so that a reader can ask what changed since a position
// (`changesAfter`); a register's sizes are stored with it (`registers`). Every operation runs in one transaction and is all or nothing. A
// write that makes the store larger is refused when the backup document of the resulting store would exceed
// the quota (the host's limit), or when the disk holding the store would then keep less free space than that
// backup needs, so every store the application accepts can be backed up. Parsed registers are cached and edited in place.
// The store stands on the JSON reader and writer only. It never calls the backup writer (`backup.hpp`), which
// stands on it: to check the quota it counts the backup document's size itself, from the same framing and
// escaping (`entrySize`), kept per key so a one-record edit never serialises its register.
#pragma once

#include "json.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ornaki {

// The largest backup document the host writes and a restore accepts, in bytes, and so the most a store may
// hold. 2 GB: ten years of a large cooperative back up to about 600 MB, so the ceiling leaves room for
// several times that, while every size stays within the signed 32-bit lengths of SQLite's and the page
// engine's texts and a desktop can write, hash and read such a file back in well under a minute. Below the
// ceiling, the disk decides: a store grows only while its disk keeps room for a backup of it (see `Store`).
inline constexpr std::size_t BACKUP_LIMIT_BYTES = 2'000'000'000;

// Storage keys, by member name. Code names a register by its member, never by the literal key.
namespace StorageKey {
inline constexpr std::string_view structure = "ornaki-elevage-structure";
inline constexpr std::string_view eleveurs = "ornaki-elevage-eleveurs-v1";
inline constexpr std::string_view elevages = "ornaki-elevage-elevages-v1";
inline constexpr std::string_view paturages = "ornaki-elevage-paturages-v1";
inline constexpr std::string_view troupeaux = "ornaki-elevage-troupeaux-v1";
inline constexpr std::string_view animaux = "ornaki-elevage-animaux-v1";
inline constexpr std::string_view sante = "ornaki-elevage-sante-v1";
inline constexpr std::string_view reproduction = "ornaki-elevage-reproduction-v1";
inline constexpr std::string_view pesees = "ornaki-elevage-pesees-v1";
inline constexpr std::string_view rotations = "ornaki-elevage-rotations-v1";
inline constexpr std::string_view distributions = "ornaki-elevage-distributions-v1";
inline constexpr std::string_view production = "ornaki-elevage-production-v1";
inline constexpr std::string_view productionEntrees = "ornaki-elevage-production-entrees-stock-v1";
inline constexpr std::string_view productionJournal = "ornaki-elevage-production-journal-stock-v1";
inline constexpr std::string_view stocks = "ornaki-elevage-stocks-v1";
inline constexpr std::string_view mouvements = "ornaki-elevage-stock-mouvements-v1";
inline constexpr std::string_view finances = "ornaki-elevage-finances-v1";
inline constexpr std::string_view ventes = "ornaki-elevage-ventes-v1";
inline constexpr std::string_view clients = "ornaki-elevage-clients-v1";
inline constexpr std::string_view encaissements = "ornaki-elevage-encaissements-v1";
inline constexpr std::string_view journalEncaissement = "ornaki-elevage-encaissement-journal-v1";
inline constexpr std::string_view fiscalite = "ornaki-elevage-fiscalite-v1";
inline constexpr std::string_view achats = "ornaki-elevage-achats-v1";
inline constexpr std::string_view equipements = "ornaki-elevage-equipements-v1";
inline constexpr std::string_view maintenances = "ornaki-elevage-equipements-maintenance-v1";
inline constexpr std::string_view personnel = "ornaki-elevage-rh-v1";
inline constexpr std::string_view presences = "ornaki-elevage-rh-presences-v1";
inline constexpr std::string_view formations = "ornaki-elevage-formations-v1";
inline constexpr std::string_view qualite = "ornaki-elevage-qualite-v1";
inline constexpr std::string_view logistique = "ornaki-elevage-logistique-v1";
inline constexpr std::string_view transformation = "ornaki-elevage-transformation-v1";
inline constexpr std::string_view meteoCache = "ornaki-elevage-meteo-cache-v1";
inline constexpr std::string_view meteoVille = "ornaki-elevage-meteo-ville-v1";
inline constexpr std::string_view utilisateurs = "ornaki-elevage-utilisateurs-v1";
inline constexpr std::string_view contoursSig = "ornaki-elevage-sig-contours-v1";

// Backup bookkeeping: outside the key map, never copied into a backup nor overwritten by a restore.
inline constexpr std::string_view sauvegardeDerniere = "ornaki-elevage-sauvegarde-derniere";
inline constexpr std::string_view sauvegardeDerniereAuto = "ornaki-elevage-sauvegarde-derniere-auto";
inline constexpr std::string_view sauvegardeAutoActive = "ornaki-elevage-sauvegarde-auto-active";
// This computer's identity towards a central database: a restore never brings another computer's.
inline constexpr std::string_view installation = "ornaki-elevage-installation-v1";
} // namespace StorageKey

struct StorageKeyEntry
{
    std::string_view member;
    std::string_view key;
};
// The key map in its fixed order.
const std::vector<StorageKeyEntry>& storageKeyMap();
bool isBackupBookkeepingKey(std::string_view key);
// The field that names a register's records: "id", or for the registers whose records carry none the field
// that identifies them (an employee's `matricule`, an equipment's `code`). A fixed table, never from data.
std::string_view recordIdField(std::string_view key);

// A register as read: never null, shared with the store's cache. The array is the store's: a committed record
// edit changes it in place, so pointers into it hold until the next commit on its key, and code that keeps
// something derived from it keys that on `Store::generation`. A whole write replaces the cached array, and
// after many in-place edits the cache lets it go: a `Rows` held from before then stays as it was, so read the
// register again when its generation has moved. Copy with `editableCopy` to change it.
using Rows = std::shared_ptr<const json::array>;

class MultiKeyWrite;

class Store
{
public:
    // Opens (creating if needed) the store file and takes any whole register text found in `kv` into rows.
    // Throws std::runtime_error when the file cannot be opened.
    explicit Store(const std::filesystem::path& file, std::size_t quotaBytes = BACKUP_LIMIT_BYTES);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The value under a key: a register's rows assembled into one text, byte for byte the text a whole write
    // of the register would have stored.
    std::optional<std::string> get(std::string_view key) const;
    // What the store knows of the value under a key without reading it.
    struct StoredText
    {
        bool records = false;          // held as one row per record
        std::size_t count = 0;         // records: how many
        std::size_t escapedLength = 0; // the text's length with `"`, `\` and control characters escaped, unquoted
    };
    std::optional<StoredText> storedText(std::string_view key) const;
    // `get`'s answer handed over piece by piece instead of assembled: for a register held as rows "[", its
    // bodies in order with "," between them, then "]"; the whole value otherwise. A piece is valid only during
    // its call. False when the key is absent.
    bool visitStoredText(std::string_view key, const std::function<void(std::string_view)>& piece) const;
    // One-step operations. False when refused by the quota, the disk or the test hook; nothing changes then.
    bool set(std::string_view key, std::string_view value);
    bool remove(std::string_view key);
    std::vector<std::string> keys() const;

    // Size in bytes the backup document of the current store would have.
    std::size_t backupSize() const;
    // Raised by each committed operation that changes the value under the key or replaces its parsed array
    // (never by a refused one): what is derived from a register is valid while its generation stays.
    std::uint64_t generation(std::string_view key) const;
    // Raised by each committed operation, whatever it wrote.
    std::uint64_t commits() const;
    // Whether the value is held as one row per record: then it is an array of records with distinct text
    // identities (`recordIdField`) in the store's own spelling, so `loadCollection` drops nothing of it.
    bool holdsRecords(std::string_view key) const;

    // The change sequence. Each committed operation that writes takes the next number of the store's counter
    // (kept in the file, never lowered): every record row and whole value carries the number of the operation
    // that last wrote it, and a record or key that went leaves a tombstone with the number of its removal.
    // Backup bookkeeping keys carry a number too but are never answered as changes.
    std::uint64_t sequence() const;
    // One change: a record (`id` its identity) or a whole value (`id` ""), with its text, or a tombstone
    // (no text) for a record or whole value that went.
    struct Change
    {
        std::uint64_t seq = 0;
        std::string key;
        std::string id;
        std::optional<std::string> body; // null for a tombstone
    };
    // Where a reader of the changes stands: after the change (seq, key, id). The start is all zero.
    struct ChangePosition
    {
        std::uint64_t seq = 0;
        std::string key;
        std::string id;
    };
    // The next `limit` changes after the position, in (seq, key, id) order: records, whole values and
    // tombstones. One indexed query.
    std::vector<Change> changesAfter(const ChangePosition& after, std::size_t limit) const;
    // Forgets the tombstones numbered up to `upTo` (acknowledged by their reader). False when the disk refuses.
    bool purgeTombstones(std::uint64_t upTo);

    // One step of a record edit as it was applied to the cached register: where the record stands now
    // (Remove: where it stood) and, for Put and Remove, the record it replaced or removed.
    struct RecordChange
    {
        enum class Kind { Put, Prepend, Append, Remove } kind;
        std::size_t at = 0;
        json::value before;
    };
    // The steps that took the cached register from generation `from` to the current one, when one record
    // edit did; null otherwise (a whole write, a re-read, several operations): rebuild from the rows then.
    const std::vector<RecordChange>* changesSince(std::string_view key, std::uint64_t from) const;
    // The record of the cached register with that text identity (the first one), or null. Valid until the next
    // commit; the lookup index follows in-place edits instead of being rebuilt.
    const json::object* recordById(std::string_view key, std::string_view id);

    // Test hooks. A "write" is one row written or removed inside an operation's transaction: a value, a
    // record, a register's name, or all the records of a register removed at once.
    // The nth write from now (1 = the next one) fails as if the disk refused it.
    void failNthWrite(int nth);
    // Called after each write with its number within the operation (1, 2, …): crash tests stop the process
    // there. Null removes the hook.
    void onWrite(std::function<void(int)> hook);
    // The free bytes of the store's disk as the quota sees them; null gives back the disk's own answer.
    void freeDiskForTest(std::function<std::uint64_t()> free);

    // Runs one operation's writes in one transaction; see MultiKeyWrite::commit.
    bool commit(MultiKeyWrite& operation);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    friend Rows loadCollection(Store&, std::string_view);
    friend struct RawRowsView rawRowsView(Store&, std::string_view);
};

// A register to change as a whole: a copy of the rows in memory of its own.
json::array editableCopy(const json::array& rows);
inline json::array editableCopy(const Rows& rows)
{
    return editableCopy(*rows);
}

// Elements that are non-null objects with a text identity (`recordIdField`), in stored order; empty for absent,
// unreadable or non-array text. Never throws. Read through the parse cache.
Rows loadCollection(Store& store, std::string_view key);
// Writes the whole register under the key (one operation); false when the store refused it.
bool saveCollection(Store& store, std::string_view key, json::array rows);

struct RawRows
{
    std::vector<json::object> lignes;
    bool erreur = false; // the stored text is not JSON, or not an array
};
RawRows readRawRows(Store& store, std::string_view key);

// `readRawRows` without copying: the objects of the stored array (no test on `id`), read through the parse
// cache. `keep` holds what the pointers point into; they hold until the next commit on the key.
struct RawRowsView
{
    std::shared_ptr<const void> keep;
    std::vector<const json::object*> objects;
    const json::array* array = nullptr; // the stored array itself, every element (null when there is none)
    bool erreur = false;                // the stored text is not JSON, or not an array
};
RawRowsView rawRowsView(Store& store, std::string_view key);

// A single settings document: the stored object, or nullopt when absent or not a JSON object.
std::optional<json::object> loadDocument(Store& store, std::string_view key);

// Record-by-record changes to one register within an operation, applied in the order given. Records are
// named by the register's identity field (`recordIdField`): "id" unless the register has its own.
class RecordEdit
{
public:
    RecordEdit() = default;
    explicit RecordEdit(std::string_view idField) : idField_(idField) {}
    // Replaces the record with the same identity where it stands; a record whose identity is not in the
    // register is added at the front.
    RecordEdit& put(json::object record);
    RecordEdit& prepend(json::object record); // a new record at the front (newest first)
    RecordEdit& append(json::object record);  // a new record at the end
    RecordEdit& remove(std::string_view id);
    bool empty() const { return steps_.empty(); }
    std::string_view idField() const { return idField_; }

    enum class Kind { Put, Prepend, Append, Remove };
    struct Step
    {
        Kind kind;
        std::string id;
        json::object record; // empty for Remove
    };
    const std::vector<Step>& steps() const { return steps_; }

private:
    std::string_view idField_ = "id"; // a literal of the fixed table
    std::vector<Step> steps_;
};

// One operation: writes to several keys, all or nothing. It owns what it writes.
class MultiKeyWrite
{
public:
    explicit MultiKeyWrite(Store& store) : store_(store) {}
    MultiKeyWrite& collection(std::string_view key, json::array rows); // the whole register
    MultiKeyWrite& document(std::string_view key, std::string text);
    // A document whose text the caller keeps alive and unchanged until the commit has returned: a restore
    // writes the verified file's values without copying them.
    MultiKeyWrite& borrowedDocument(std::string_view key, std::string_view text);
    MultiKeyWrite& removal(std::string_view key);
    // The record edit of a register within this operation (one per key, made at first use).
    RecordEdit& records(std::string_view key);
    // Runs every write in one SQLite transaction (BEGIN IMMEDIATE … COMMIT). False when the quota (checked on
    // the resulting store; an operation that does not make the backup larger always passes), the disk's free
    // space (an operation that makes the backup larger by g bytes, to a size s, needs s + g free bytes on the
    // store's disk: its own growth and a backup of the result), the disk itself or the test hook refuses any of
    // them: then the store, its parse cache, its sizes and generations are exactly as
    // before. On success the cached registers are changed in place.
    bool commit() { return store_.commit(*this); }
    bool empty() const { return steps_.empty(); }

    struct Step
    {
        enum class Kind { Collection, Document, Removal, Records } kind;
        std::string key;
        json::array rows; // Collection
        std::string text; // Document
        std::optional<std::string_view> borrowed; // Document: the caller's text, in place of `text`
        RecordEdit edit;  // Records
    };
    // A deque, so the edit `records` hands out stays where it is while more steps are added.
    std::deque<Step>& steps() { return steps_; }

private:
    Store& store_;
    std::deque<Step> steps_;
};

} // namespace ornaki
