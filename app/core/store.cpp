// The local store over SQLite: the layout (registers one row per record, other values whole), opening and
// taking old-layout registers into rows, reading through the parse cache, and operations run as one
// transaction whose sizes, cache edits and generations are applied only once it has committed.
#include "store.hpp"

#include "memory.hpp"

#include <sqlite3.h>
#include <sys/statvfs.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace ornaki {

namespace {

// The bytes escaping adds to `text` in the backup document, which escapes only `"`, `\` and control
// characters (the two-character escapes add 1, \u00XX adds 5).
std::size_t escapeExtra(const char* text, std::size_t size)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
            n += 1;
        else if (c < 0x20)
            n += 5;
    }
    return n;
}

// The length of `text` escaped, without its quotes. Counted sixteen bytes at a time: records are compact
// JSON, dense in quotes but with control characters only where a value holds one raw.
std::size_t escapedLength(std::string_view text)
{
    std::size_t n = text.size();
    const char* p = text.data();
    const char* end = p + text.size();
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
    for (; end - p >= 16; p += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, control), block)) != 0) {
            n += escapeExtra(p, 16);
            continue;
        }
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash))));
        n += static_cast<std::size_t>(std::popcount(mask));
    }
#endif
    return n + escapeExtra(p, static_cast<std::size_t>(end - p));
}

// Everything of the backup document but its `donnees` members, with room for the record count.
constexpr std::size_t BACKUP_ENVELOPE_BYTES = 320;

// An operation refused by the quota, the disk or the test hook: the transaction is rolled back.
struct Refused
{
};

struct CloseDatabase
{
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement
{
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Resets a statement when the scope ends, whatever happened.
struct Reset
{
    sqlite3_stmt* stmt;
    ~Reset()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

void bindText(sqlite3_stmt* stmt, int index, std::string_view text)
{
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

std::string_view columnText(sqlite3_stmt* stmt, int column)
{
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string_view();
}

// The text identity of a record (its `field`), or null for an element that is not one.
const json::string* recordIdOf(const json::object& record, std::string_view field)
{
    // Records usually begin with their identity: no lookup then.
    const auto* id =
        !record.empty() && record.begin()->key() == field ? &record.begin()->value() : record.if_contains(field);
    return id && id->is_string() ? &id->get_string() : nullptr;
}

const json::string* recordId(const json::value& v, std::string_view field)
{
    return v.is_object() ? recordIdOf(v.get_object(), field) : nullptr;
}

// Whether an element is a record of a register named by `field`.
struct IsRecord
{
    std::string_view field;
    bool operator()(const json::value& v) const { return recordId(v, field) != nullptr; }
};

// Every element a record, no identity twice: the rows layout can hold it.
bool isRegister(const json::array& rows, std::string_view field)
{
    std::vector<std::string_view> ids;
    ids.reserve(rows.size());
    for (const auto& element : rows) {
        const json::string* id = recordId(element, field);
        if (!id)
            return false;
        ids.emplace_back(*id);
    }
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

// A compact register text opens with `[{"` (or is `[]`): anything else is not worth parsing to find out.
bool mayBeRegisterText(std::string_view text)
{
    return text == "[]" || text.starts_with("[{\"");
}

// The position of the quote closing the string opened at `open`: the next quote not escaped, that is not
// preceded by an odd run of backslashes. Strings are most of a register's text: memchr runs through them.
std::size_t closingQuote(std::string_view text, std::size_t open)
{
    std::size_t at = open + 1;
    for (;;) {
        const void* found = std::memchr(text.data() + at, '"', text.size() - at);
        if (!found)
            return text.size() - 1;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        std::size_t backslashes = 0;
        while (text[at - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return at;
        ++at;
    }
}

// The elements of a compact array text, as views into it: split at the commas outside strings and nested
// values. A register's bodies are cut from its whole text, written once, rather than written one by one.
std::vector<std::string_view> elementsOf(std::string_view text)
{
    std::vector<std::string_view> out;
    if (text.size() <= 2)
        return out;
    int depth = 0;
    std::size_t start = 1;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        switch (text[i]) {
        case '"':
            i = closingQuote(text, i);
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            --depth;
            break;
        case ',':
            if (depth == 0) {
                out.push_back(text.substr(start, i - start));
                start = i + 1;
            }
            break;
        default:
            break;
        }
    }
    out.push_back(text.substr(start, text.size() - 1 - start));
    return out;
}

struct TextHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class T> using KeyMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

enum class Layout {
    Absent,
    Whole, // one row of `kv`
    Rows   // one row of `records` per record
};

// What the store keeps in memory about a key: where it lives, and enough to size its backup entry and
// place a new record without reading the register. The sizes of a register in rows are stored in `registers`
// with each commit and read at opening, so that opening a store reads no record; a register without stored
// sizes is measured when its rows are first read, or before anything relies on them (`Store::Impl::measure`).
struct KeyInfo
{
    Layout layout = Layout::Absent;
    std::size_t wholeEscaped = 0; // Whole: escaped length of the value
    std::size_t count = 0;        // Rows: number of records
    std::size_t bodyBytes = 0;    // Rows: sum of the bodies' lengths
    std::size_t bodyEscaped = 0;  // Rows: sum of the bodies' escaped lengths
    std::int64_t minPos = 0;      // Rows: no record stands before minPos nor after maxPos
    std::int64_t maxPos = -1;
    bool measured = true; // Rows: false until the sizes above are those of the stored rows

    void addBody(std::string_view body, std::int64_t pos)
    {
        minPos = count == 0 ? pos : std::min(minPos, pos);
        maxPos = count == 0 ? pos : std::max(maxPos, pos);
        ++count;
        bodyBytes += body.size();
        bodyEscaped += escapedLength(body);
    }
    void removeBody(std::string_view body)
    {
        --count;
        bodyBytes -= body.size();
        bodyEscaped -= escapedLength(body);
    }
};

// The key's member of the backup document: "key":"value", — two pairs of quotes, a colon and a comma.
std::size_t entrySize(std::string_view key, const KeyInfo& info)
{
    if (info.layout == Layout::Absent || !info.measured || isBackupBookkeepingKey(key))
        return 0;
    std::size_t value = info.layout == Layout::Whole
                            ? info.wholeEscaped
                            : 2 + (info.count > 0 ? info.count - 1 : 0) + info.bodyEscaped; // [ , … ]
    return escapedLength(key) + value + 6;
}

// Where each record of a cached register stands, kept through in-place edits without renumbering on a
// prepend: the index of a record is its slot + base.
class IdIndex
{
public:
    IdIndex(const json::array& rows, std::string_view field)
    {
        slots_.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (const json::string* id = recordId(rows[i], field))
                slots_.emplace(std::string(*id), static_cast<std::int64_t>(i));
    }
    std::optional<std::size_t> find(std::string_view id) const
    {
        auto it = slots_.find(id);
        if (it == slots_.end())
            return std::nullopt;
        return static_cast<std::size_t>(it->second + base_);
    }
    void prepended(std::string_view id)
    {
        ++base_;
        slots_[std::string(id)] = -base_;
    }
    void appended(std::string_view id, std::size_t index)
    {
        slots_[std::string(id)] = static_cast<std::int64_t>(index) - base_;
    }
    void erased(std::string_view id, std::size_t index)
    {
        if (auto it = slots_.find(id); it != slots_.end())
            slots_.erase(it);
        for (auto& [key, slot] : slots_)
            if (slot + base_ > static_cast<std::int64_t>(index))
                --slot;
    }

private:
    KeyMap<std::int64_t> slots_;
    std::int64_t base_ = 0;
};

// A parsed value in the cache.
struct Cached
{
    std::shared_ptr<json::value> parsed; // the whole stored value; null when absent or empty
    Rows collection;                     // loadCollection's view
    bool erreur = false;                 // the text is not JSON, or not an array
    std::optional<IdIndex> index;        // made at the first in-place edit
    std::size_t edits = 0;               // in-place edits since parsed

    // The register array itself when loadCollection's view is the parsed array, so it can be edited in place.
    json::array* ownRows()
    {
        if (!parsed || !parsed->is_array() || collection.get() != &parsed->get_array())
            return nullptr;
        return &parsed->get_array();
    }
};

Cached cachedArray(json::array rows)
{
    Cached entry;
    entry.parsed = std::make_shared<json::value>(std::move(rows));
    entry.collection = Rows(entry.parsed, &entry.parsed->get_array());
    return entry;
}

} // namespace

struct Store::Impl
{
    Impl(const std::filesystem::path& file, std::size_t quotaBytes);

    Statement prepare(const char* sql);
    void exec(const char* sql, const char* what);
    bool step(sqlite3_stmt* stmt) { return sqlite3_step(stmt) == SQLITE_DONE; }
    void rollback();
    void loadSizes();
    void addColumns();
    void convertLayout();
    void storeSizes();
    // Hands each stored row's body of a register to `row` in position order until it returns false; a register
    // not yet measured is measured on the way (then every row is read). Throws when the rows stop coming early.
    template <class Row> void walkRows(std::string_view key, Row&& row);
    void measure(std::string_view key);
    void measureAll();
    void rowsUnderTheirIdentity();
    void takeWholeRegistersIntoRows();

    const KeyInfo* info(std::string_view key) const
    {
        auto it = keys.find(key);
        return it == keys.end() ? nullptr : &it->second;
    }
    std::optional<std::string> read(std::string_view key, const KeyInfo& info);
    std::string assemble(std::string_view key, const KeyInfo& info);
    ParsedJson parseRows(std::string_view key);
    Cached& cached(std::string_view key);
    bool commit(MultiKeyWrite& operation);

    // Declared first, destroyed last: the statements go before the connection they belong to.
    Database db;
    Statement kvGet, kvPut, kvDelete, kvAll;
    Statement nameAdd, nameDelete, namesAll;
    Statement rowsOf, rowFind, rowInsert, rowUpdate, rowDelete, rowsDelete, allRowsDelete, allNamesDelete;
    Statement tombstonePut, tombstonesOfRows, tombstonesOfAllRows, tombstonesRevived, tombstonesPurge;
    Statement sizesPut, sequencePut, sequenceStored, changesFrom;
    // The counter as the file has it (another process may have written since), within a write transaction.
    void readSequence()
    {
        Reset reset{sequenceStored.get()};
        if (sqlite3_step(sequenceStored.get()) == SQLITE_ROW)
            sequence = std::max(sequence, static_cast<std::uint64_t>(sqlite3_column_int64(sequenceStored.get(), 0)));
    }
    Statement begin, commitStmt, rollbackStmt;

    std::size_t quota;
    // The record edits of each key's last operation, from the generation before it.
    struct ChangeLog
    {
        std::uint64_t from = 0;
        std::vector<Store::RecordChange> steps;
    };
    KeyMap<ChangeLog> changeLogs;
    std::size_t backupSize = BACKUP_ENVELOPE_BYTES; // of the measured keys: exact once `unmeasured` is 0
    std::size_t unmeasured = 0;                     // registers in rows whose sizes are not yet measured
    std::uint64_t commits = 0;
    std::uint64_t sequence = 0; // the number of the last operation that wrote
    KeyMap<KeyInfo> keys;
    KeyMap<std::uint64_t> generations;
    json::storage_ptr blocks = hugeBlocks(); // where parsed registers take their large blocks
    KeyMap<Cached> cache;
    int failCountdown = 0;
    std::function<void(int)> onWrite;
    std::filesystem::path folder; // where the store's file lives: its disk's free space bounds the store
    std::function<std::uint64_t()> freeDiskHook;
    // The free bytes of the store's disk for an unprivileged writer; "plenty" when the system cannot say,
    // SQLite then being the one to refuse a write the disk cannot take.
    std::uint64_t freeDisk() const
    {
        if (freeDiskHook)
            return freeDiskHook();
        struct statvfs disk{};
        if (::statvfs(folder.c_str(), &disk) != 0)
            return UINT64_MAX;
        return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    }
};

namespace {

// Rows that stopped coming before the last one: never taken for the whole register.
[[noreturn]] void readFailed(sqlite3* db)
{
    throw std::runtime_error(std::string("Lecture du stockage local : ") + sqlite3_errmsg(db));
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + " : " + sqlite3_errmsg(db));
}

// One operation under way: its writes go to SQLite inside the open transaction, while what they mean for
// the store's memory (key sizes, cache, generations) waits in here until COMMIT has succeeded.
class Transaction
{
public:
    explicit Transaction(Store::Impl& store) : s_(store) {}

    void collection(const std::string& key, json::array& rows);
    void document(const std::string& key, std::string_view text);
    void removal(const std::string& key);
    void records(const std::string& key, const RecordEdit& edit);
    // Takes a register text found whole in `kv` into rows; nothing for any other value.
    void takeIntoRows(const std::string& key);
    // Removes the rows and names of every register at once (SQLite empties the tables instead of deleting
    // row by row): for an operation that starts by removing every register, as a restore does. Each of
    // those removals then finds its rows gone.
    void dropAllRows(const std::vector<std::string>& registers);

    // Checks the quota and commits; throws Refused when either refuses.
    void commit();
    // After a successful commit: sizes, generations, then the cache in step order.
    void apply();

private:
    struct CacheChange
    {
        enum class Kind {
            Drop,
            Replace, // by the rows given
            Edit     // in place, by the record edit
        } kind;
        std::string key;
        json::array* rows = nullptr;
        const RecordEdit* edit = nullptr;
        bool allRecords = false; // Replace: every element is known to be a record
    };
    struct Pending
    {
        KeyInfo before;
        KeyInfo after;
    };
    struct StoredRow
    {
        std::int64_t pos;
        std::string body;
        std::string id;
    };

    KeyInfo& info(const std::string& key);
    void write(sqlite3_stmt* stmt, const std::string& key);
    // The bookkeeping of the operation itself (tombstones, sizes, the counter): no value changes by it, and the
    // test hooks, which count the writes of values and records, do not see it.
    void bookkeep(sqlite3_stmt* stmt);
    void tombstone(const std::string& key, std::string_view id);
    void writeRows(const std::string& key, const json::array& rows, const std::vector<std::string_view>& bodies);
    void rewriteRows(const std::string& key, KeyInfo& info, const json::array& rows,
                     const std::vector<std::string_view>& bodies);
    void renumberRows(const std::string& key, KeyInfo& info, const json::array& rows,
                      const std::vector<std::string_view>& bodies);
    void writeWhole(const std::string& key, std::string_view text);
    void dropRows(const std::string& key);
    void deleteWhole(const std::string& key);
    void insertRow(const std::string& key, KeyInfo& info, std::int64_t pos, std::string_view id, std::string_view body);
    void updateRow(const std::string& key, KeyInfo& info, const StoredRow& row, std::string_view body);
    void deleteRow(const std::string& key, KeyInfo& info, const StoredRow& row, bool leavesTombstone = true);
    std::optional<StoredRow> findRow(const std::string& key, std::string_view id);
    bool fitsRows(const std::string& key, const KeyInfo& info, const RecordEdit& edit);
    void recordsAsWhole(const std::string& key, const RecordEdit& edit);
    void applyCacheChange(CacheChange& change);

    Store::Impl& s_;
    KeyMap<Pending> pending_;
    std::vector<CacheChange> cacheChanges_;
    std::deque<json::array> computed_; // registers rebuilt from a whole value by a record edit
    std::unordered_set<std::string> changed_;
    KeyMap<std::vector<Store::RecordChange>> editSteps_; // keys whose cached register was edited in place
    std::unordered_set<std::string> replaced_;           // keys whose cache was replaced or dropped
    std::unordered_set<std::string> droppedAtOnce_;      // registers whose rows `dropAllRows` removed
    std::size_t newBackupSize_ = 0;
    int writes_ = 0;
    std::int64_t seq_ = static_cast<std::int64_t>(s_.sequence + 1); // this operation's number
    bool tombstones_ = false;                                         // it wrote some
    bool changedAny_ = false;                                         // it wrote a value
};

KeyInfo& Transaction::info(const std::string& key)
{
    auto it = pending_.find(key);
    if (it == pending_.end()) {
        s_.measure(key); // before this operation writes any of its rows
        const KeyInfo* known = s_.info(key);
        KeyInfo current = known ? *known : KeyInfo{};
        it = pending_.emplace(key, Pending{current, current}).first;
    }
    return it->second.after;
}

// One write: a value, a record row, a register's name, or all the rows of a register. The caller has bound
// the statement's parameters.
void Transaction::bookkeep(sqlite3_stmt* stmt)
{
    Reset reset{stmt};
    if (!s_.step(stmt))
        throw Refused{};
}

void Transaction::write(sqlite3_stmt* stmt, const std::string& key)
{
    Reset reset{stmt};
    if (s_.failCountdown > 0 && --s_.failCountdown == 0)
        throw Refused{};
    if (!s_.step(stmt))
        throw Refused{};
    changed_.insert(key);
    if (sqlite3_changes(s_.db.get()) > 0)
        changedAny_ = true;
    ++writes_;
    if (s_.onWrite)
        s_.onWrite(writes_);
}

// A record (or, `id` "", a whole value) that went: the change its readers must learn of. Bookkeeping keys
// are no one's change.
void Transaction::tombstone(const std::string& key, std::string_view id)
{
    if (isBackupBookkeepingKey(key))
        return;
    sqlite3_stmt* stmt = s_.tombstonePut.get();
    bindText(stmt, 1, key);
    bindText(stmt, 2, id);
    sqlite3_bind_int64(stmt, 3, seq_);
    bookkeep(stmt);
    tombstones_ = true;
}

void Transaction::insertRow(const std::string& key, KeyInfo& info, std::int64_t pos, std::string_view id,
                            std::string_view body)
{
    sqlite3_stmt* stmt = s_.rowInsert.get();
    bindText(stmt, 1, key);
    sqlite3_bind_int64(stmt, 2, pos);
    bindText(stmt, 3, id);
    bindText(stmt, 4, body);
    sqlite3_bind_int64(stmt, 5, seq_);
    write(stmt, key);
    info.addBody(body, pos);
}

void Transaction::updateRow(const std::string& key, KeyInfo& info, const StoredRow& row, std::string_view body)
{
    sqlite3_stmt* stmt = s_.rowUpdate.get();
    bindText(stmt, 1, key);
    sqlite3_bind_int64(stmt, 2, row.pos);
    bindText(stmt, 3, body);
    sqlite3_bind_int64(stmt, 4, seq_);
    write(stmt, key);
    info.removeBody(row.body);
    info.addBody(body, row.pos);
}

void Transaction::deleteRow(const std::string& key, KeyInfo& info, const StoredRow& row, bool leavesTombstone)
{
    sqlite3_stmt* stmt = s_.rowDelete.get();
    bindText(stmt, 1, key);
    sqlite3_bind_int64(stmt, 2, row.pos);
    write(stmt, key);
    info.removeBody(row.body);
    if (leavesTombstone)
        tombstone(key, row.id);
}

std::optional<Transaction::StoredRow> Transaction::findRow(const std::string& key, std::string_view id)
{
    sqlite3_stmt* stmt = s_.rowFind.get();
    Reset reset{stmt};
    bindText(stmt, 1, key);
    bindText(stmt, 2, id);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return StoredRow{sqlite3_column_int64(stmt, 0), std::string(columnText(stmt, 1)), std::string(id)};
    if (rc != SQLITE_DONE)
        throw Refused{};
    return std::nullopt;
}

void Transaction::dropAllRows(const std::vector<std::string>& registers)
{
    s_.measureAll(); // the sizes each removal takes off are those of the rows about to go
    sqlite3_bind_int64(s_.tombstonesOfAllRows.get(), 1, seq_);
    bookkeep(s_.tombstonesOfAllRows.get());
    tombstones_ = true;
    write(s_.allRowsDelete.get(), registers.front());
    write(s_.allNamesDelete.get(), registers.front());
    for (const auto& key : registers) {
        changed_.insert(key);
        droppedAtOnce_.insert(key);
    }
}

void Transaction::dropRows(const std::string& key)
{
    if (droppedAtOnce_.erase(key))
        return;
    bindText(s_.tombstonesOfRows.get(), 1, key);
    sqlite3_bind_int64(s_.tombstonesOfRows.get(), 2, seq_);
    bookkeep(s_.tombstonesOfRows.get());
    tombstones_ = true;
    bindText(s_.rowsDelete.get(), 1, key);
    write(s_.rowsDelete.get(), key);
    bindText(s_.nameDelete.get(), 1, key);
    write(s_.nameDelete.get(), key);
}

void Transaction::deleteWhole(const std::string& key)
{
    bindText(s_.kvDelete.get(), 1, key);
    write(s_.kvDelete.get(), key);
    tombstone(key, "");
}

void Transaction::writeWhole(const std::string& key, std::string_view text)
{
    KeyInfo& current = info(key);
    if (current.layout == Layout::Rows)
        dropRows(key);
    bindText(s_.kvPut.get(), 1, key);
    bindText(s_.kvPut.get(), 2, text);
    sqlite3_bind_int64(s_.kvPut.get(), 3, seq_);
    write(s_.kvPut.get(), key);
    current = KeyInfo{Layout::Whole, escapedLength(text)};
}

void Transaction::writeRows(const std::string& key, const json::array& rows,
                            const std::vector<std::string_view>& bodies)
{
    if (bodies.size() != rows.size())
        throw Refused{}; // not the text of these rows: never write it as theirs
    KeyInfo& current = info(key);
    if (current.layout == Layout::Rows) {
        rewriteRows(key, current, rows, bodies);
        return;
    }
    if (current.layout == Layout::Whole)
        deleteWhole(key);
    bindText(s_.nameAdd.get(), 1, key);
    write(s_.nameAdd.get(), key);
    current = KeyInfo{Layout::Rows};
    for (std::size_t i = 0; i < rows.size(); ++i)
        insertRow(key, current, static_cast<std::int64_t>(i), *recordId(rows[i], recordIdField(key)), bodies[i]);
}

// A whole write over a register already in rows writes only what differs. Records in the same order keep
// their positions and only changed bodies are written, found in one pass over the stored rows. Otherwise
// the register is renumbered.
void Transaction::rewriteRows(const std::string& key, KeyInfo& current, const json::array& rows,
                              const std::vector<std::string_view>& bodies)
{
    struct Changed
    {
        StoredRow stored;
        std::size_t index;
    };
    std::vector<Changed> changed;
    std::string_view field = recordIdField(key);
    std::size_t n = 0;
    bool sameOrder = true;
    {
        sqlite3_stmt* stmt = s_.rowsOf.get();
        Reset reset{stmt};
        bindText(stmt, 1, key);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (n >= rows.size() || columnText(stmt, 1) != std::string_view(*recordId(rows[n], field))) {
                sameOrder = false;
                break;
            }
            if (columnText(stmt, 2) != bodies[n])
                changed.push_back(
                    {{sqlite3_column_int64(stmt, 0), std::string(columnText(stmt, 2)), std::string(columnText(stmt, 1))},
                     n});
            ++n;
        }
        if (sameOrder && rc != SQLITE_DONE)
            throw Refused{};
    }
    if (!sameOrder || n != rows.size()) {
        renumberRows(key, current, rows, bodies);
        return;
    }
    for (const auto& change : changed)
        updateRow(key, current, change.stored, bodies[change.index]);
}

// The register renumbered 0…n−1: a row stays only if it already stands at its new position, and rows that
// move are removed before any is inserted, so no position or id is ever taken twice.
void Transaction::renumberRows(const std::string& key, KeyInfo& current, const json::array& rows,
                               const std::vector<std::string_view>& bodies)
{
    std::vector<StoredRow> stored;
    std::vector<std::string> storedIds;
    {
        sqlite3_stmt* stmt = s_.rowsOf.get();
        Reset reset{stmt};
        bindText(stmt, 1, key);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            stored.push_back({sqlite3_column_int64(stmt, 0), std::string(columnText(stmt, 2)),
                              std::string(columnText(stmt, 1))});
            storedIds.emplace_back(columnText(stmt, 1));
        }
        if (rc != SQLITE_DONE)
            throw Refused{};
    }
    std::string_view field = recordIdField(key);
    KeyMap<std::size_t> target;
    target.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        target.emplace(std::string(*recordId(rows[i], field)), i);
    std::vector<bool> placed(rows.size(), false);
    for (std::size_t j = 0; j < stored.size(); ++j) {
        auto it = target.find(storedIds[j]);
        if (it != target.end() && stored[j].pos == static_cast<std::int64_t>(it->second)) {
            placed[it->second] = true;
            if (stored[j].body != bodies[it->second])
                updateRow(key, current, stored[j], bodies[it->second]);
        } else {
            deleteRow(key, current, stored[j], it == target.end()); // a record that moves is no removal
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!placed[i])
            insertRow(key, current, static_cast<std::int64_t>(i), *recordId(rows[i], field), bodies[i]);
    current.minPos = 0;
    current.maxPos = static_cast<std::int64_t>(rows.size()) - 1;
}

void Transaction::collection(const std::string& key, json::array& rows)
{
    // A register written whole never replaces a text that cannot be read (a register in rows always can):
    // what it held would be lost without the user having seen it.
    if (KeyInfo& current = info(key); current.layout == Layout::Whole && !isBackupBookkeepingKey(key)) {
        auto text = s_.read(key, current);
        if (text && !text->empty()) {
            auto parsed = parseJson(*text, json::make_shared_resource<json::monotonic_resource>());
            if (!parsed.ok || !parsed.value.is_array())
                throw Refused{};
        }
    }
    bool isRows = isRegister(rows, recordIdField(key));
    std::string text = toJsonText(rows);
    if (isRows && !isBackupBookkeepingKey(key))
        writeRows(key, rows, elementsOf(text));
    else
        writeWhole(key, text);
    cacheChanges_.push_back({CacheChange::Kind::Replace, key, &rows, nullptr, isRows});
}

void Transaction::document(const std::string& key, std::string_view text)
{
    cacheChanges_.push_back({CacheChange::Kind::Drop, key});
    if (!isBackupBookkeepingKey(key) && mayBeRegisterText(text)) {
        auto parsed = parseJson(text, registerStorage(s_.blocks));
        if (parsed.ok && parsed.value.is_array() && isRegister(parsed.value.get_array(), recordIdField(key))) {
            // Only the compact text a whole write would store: any other spelling stays as it is.
            if (toJsonText(parsed.value.get_array()) == text) {
                writeRows(key, parsed.value.get_array(), elementsOf(text));
                return;
            }
        }
    }
    writeWhole(key, text);
}

void Transaction::takeIntoRows(const std::string& key)
{
    if (info(key).layout != Layout::Whole)
        return;
    auto text = s_.read(key, info(key));
    if (!text || !mayBeRegisterText(*text))
        return;
    auto parsed = parseJson(*text, registerStorage(s_.blocks));
    if (!parsed.ok || !parsed.value.is_array() || !isRegister(parsed.value.get_array(), recordIdField(key)))
        return;
    if (toJsonText(parsed.value.get_array()) == *text)
        writeRows(key, parsed.value.get_array(), elementsOf(*text));
}

void Transaction::removal(const std::string& key)
{
    KeyInfo& current = info(key);
    if (current.layout == Layout::Rows)
        dropRows(key);
    else if (current.layout == Layout::Whole)
        deleteWhole(key);
    current = KeyInfo{};
    cacheChanges_.push_back({CacheChange::Kind::Drop, key});
}

// Whether the edit can be written row by row: every record written has its text identity, named by the
// register's own field, and no record is added under an identity the register already holds. Anything else
// goes through a whole write, as a save did.
bool Transaction::fitsRows(const std::string& key, const KeyInfo& current, const RecordEdit& edit)
{
    KeyMap<bool> present;
    auto has = [&](const std::string& id) {
        auto it = present.find(id);
        if (it != present.end())
            return it->second;
        bool stored = current.layout == Layout::Rows && findRow(key, id).has_value();
        present.emplace(id, stored);
        return stored;
    };
    for (const auto& step : edit.steps()) {
        if (step.kind == RecordEdit::Kind::Remove) {
            present[step.id] = false;
            continue;
        }
        const json::string* id = recordIdOf(step.record, recordIdField(key));
        if (!id || std::string_view(*id) != step.id || edit.idField() != recordIdField(key))
            return false;
        if (step.kind != RecordEdit::Kind::Put && has(step.id))
            return false;
        present[step.id] = true;
    }
    return true;
}

void Transaction::records(const std::string& key, const RecordEdit& edit)
{
    KeyInfo& current = info(key);
    if (current.layout == Layout::Whole || isBackupBookkeepingKey(key) || !fitsRows(key, current, edit)) {
        recordsAsWhole(key, edit);
        return;
    }
    if (current.layout == Layout::Absent) {
        bindText(s_.nameAdd.get(), 1, key);
        write(s_.nameAdd.get(), key);
        current = KeyInfo{Layout::Rows};
    }
    for (const auto& step : edit.steps()) {
        std::optional<StoredRow> row;
        if (step.kind == RecordEdit::Kind::Put || step.kind == RecordEdit::Kind::Remove)
            row = findRow(key, step.id);
        if (step.kind == RecordEdit::Kind::Remove) {
            if (row)
                deleteRow(key, current, *row);
            continue;
        }
        std::string body = toJsonText(step.record);
        if (row) {
            updateRow(key, current, *row, body);
        } else if (step.kind == RecordEdit::Kind::Append) {
            insertRow(key, current, current.count > 0 ? current.maxPos + 1 : 0, step.id, body);
        } else {
            insertRow(key, current, current.count > 0 ? current.minPos - 1 : 0, step.id, body);
        }
    }
    cacheChanges_.push_back({CacheChange::Kind::Edit, key, nullptr, &edit});
}

// The edit applied to the register as stored, every element kept (those that are not records too: an older
// file's, a restored backup's), then written whole. An unreadable text is never written over by an edit: the
// operation is refused and the text stays as it is.
void Transaction::recordsAsWhole(const std::string& key, const RecordEdit& edit)
{
    std::string_view field = recordIdField(key);
    json::array& rows = computed_.emplace_back(registerStorage(s_.blocks));
    if (auto text = s_.read(key, info(key)); text && !text->empty()) {
        auto parsed = parseJson(*text, rows.storage());
        if (!parsed.ok || !parsed.value.is_array())
            throw Refused{};
        for (auto& element : parsed.value.get_array())
            rows.push_back(std::move(element));
    }
    auto find = [&](std::string_view id) {
        return std::find_if(rows.begin(), rows.end(), [&](const json::value& element) {
            const json::string* elementId = recordId(element, field);
            return elementId && std::string_view(*elementId) == id;
        });
    };
    for (const auto& step : edit.steps()) {
        switch (step.kind) {
        case RecordEdit::Kind::Put:
            // A record without a text id matches none: it goes to the front, and the register is then whole.
            if (auto it = recordIdOf(step.record, field) ? find(step.id) : rows.end(); it != rows.end())
                *it = step.record;
            else
                rows.emplace(rows.begin(), step.record);
            break;
        case RecordEdit::Kind::Prepend:
            rows.emplace(rows.begin(), step.record);
            break;
        case RecordEdit::Kind::Append:
            rows.emplace_back(step.record);
            break;
        case RecordEdit::Kind::Remove:
            for (auto it = find(step.id); it != rows.end(); it = find(step.id))
                rows.erase(it);
            break;
        }
    }
    collection(key, rows);
}

void Transaction::commit()
{
    auto sizeAfter = [&] {
        std::size_t size = s_.backupSize;
        for (const auto& [key, change] : pending_)
            size = size - entrySize(key, change.before) + entrySize(key, change.after);
        return size;
    };
    std::size_t size = sizeAfter();
    // An operation that does not make the backup larger is never refused by the quota. One that does is
    // checked against the whole store's size: the registers this one did not touch are measured now, their
    // rows being as committed.
    if (size > s_.backupSize && s_.unmeasured > 0) {
        s_.measureAll();
        size = sizeAfter();
    }
    if (size > s_.backupSize) {
        if (size > s_.quota)
            throw Refused{};
        // Room on the disk for what this operation adds and for a backup of the resulting store: a store
        // that could no longer be backed up stops growing while it still can be.
        std::uint64_t growth = size - s_.backupSize;
        if (s_.freeDisk() < static_cast<std::uint64_t>(size) + growth)
            throw Refused{};
    }
    // A record or value written again by this operation after its removal did not go.
    if (tombstones_) {
        sqlite3_bind_int64(s_.tombstonesRevived.get(), 1, seq_);
        bookkeep(s_.tombstonesRevived.get());
    }
    // The sizes of each register written, so that opening reads none of its rows.
    for (const auto& [key, change] : pending_) {
        const KeyInfo& after = change.after;
        if (after.layout != Layout::Rows || !changed_.contains(key))
            continue;
        sqlite3_stmt* stmt = s_.sizesPut.get();
        bindText(stmt, 1, key);
        sqlite3_bind_int64(stmt, 2, static_cast<std::int64_t>(after.count));
        sqlite3_bind_int64(stmt, 3, static_cast<std::int64_t>(after.bodyBytes));
        sqlite3_bind_int64(stmt, 4, static_cast<std::int64_t>(after.bodyEscaped));
        sqlite3_bind_int64(stmt, 5, after.minPos);
        sqlite3_bind_int64(stmt, 6, after.maxPos);
        bookkeep(stmt);
    }
    Reset reset{s_.commitStmt.get()};
    if (!s_.step(s_.commitStmt.get()))
        throw Refused{};
    newBackupSize_ = size;
}

void Transaction::apply()
{
    ++s_.commits;
    if (changedAny_ || tombstones_)
        s_.sequence = static_cast<std::uint64_t>(seq_);
    for (auto& [key, change] : pending_) {
        if (change.after.layout == Layout::Absent)
            s_.keys.erase(key);
        else
            s_.keys.insert_or_assign(key, change.after);
    }
    s_.backupSize = newBackupSize_;
    for (auto& change : cacheChanges_) {
        // A cached array replaced or dropped is a new snapshot even when no byte changed: what was derived
        // from the old one must not outlive it.
        if (change.kind != CacheChange::Kind::Edit && s_.cache.contains(change.key))
            changed_.insert(change.key);
        if (change.kind != CacheChange::Kind::Edit)
            replaced_.insert(change.key);
        applyCacheChange(change);
    }
    for (const auto& key : changed_) {
        std::uint64_t& generation = s_.generations[key];
        auto steps = editSteps_.find(key);
        if (steps != editSteps_.end() && !replaced_.contains(key) && s_.cache.contains(key))
            s_.changeLogs.insert_or_assign(key, Store::Impl::ChangeLog{generation, std::move(steps->second)});
        else if (auto log = s_.changeLogs.find(key); log != s_.changeLogs.end())
            s_.changeLogs.erase(log);
        ++generation;
    }
}

void Transaction::applyCacheChange(CacheChange& change)
{
    auto it = s_.cache.find(change.key);
    switch (change.kind) {
    case CacheChange::Kind::Drop:
        if (it != s_.cache.end())
            s_.cache.erase(it);
        return;
    case CacheChange::Kind::Replace: {
        json::array& rows = *change.rows;
        if (!change.allRecords && !std::all_of(rows.begin(), rows.end(), IsRecord{recordIdField(change.key)})) {
            if (it != s_.cache.end())
                s_.cache.erase(it);
            return;
        }
        // A plain copy of a cached register shares its memory with every earlier version: keeping it would
        // keep them all. Only rows with memory of their own are kept as they are.
        bool sharesPrevious = it != s_.cache.end() && it->second.collection &&
                              it->second.collection->storage().get() == rows.storage().get() &&
                              rows.storage().is_deallocate_trivial();
        Cached entry = cachedArray(sharesPrevious ? editableCopy(rows) : std::move(rows));
        s_.cache.insert_or_assign(change.key, std::move(entry));
        return;
    }
    case CacheChange::Kind::Edit:
        break;
    }
    if (it == s_.cache.end())
        return;
    Cached& entry = it->second;
    json::array* rows = entry.ownRows();
    if (!rows) {
        s_.cache.erase(it);
        return;
    }
    if (!entry.index)
        entry.index.emplace(*rows, recordIdField(change.key));
    using Applied = Store::RecordChange::Kind;
    auto& applied = editSteps_[change.key];
    // What was replaced or removed is copied out of the parse's memory, which a re-read frees.
    auto copyOf = [](const json::value& record) { return json::value(record, json::storage_ptr()); };
    const auto& steps = change.edit->steps();
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const auto& step = steps[s];
        if (step.kind == RecordEdit::Kind::Prepend) {
            // A run of records put first moves the rows once, not once per record (a herd's weighings).
            std::size_t end = s;
            while (end < steps.size() && steps[end].kind == RecordEdit::Kind::Prepend)
                ++end;
            std::size_t n = end - s;
            rows->insert(rows->begin(), n, json::value());
            for (std::size_t k = 0; k < n; ++k) {
                (*rows)[n - 1 - k] = steps[s + k].record;
                entry.index->prepended(steps[s + k].id);
                applied.push_back({Applied::Prepend, 0, nullptr});
            }
            s = end - 1;
            continue;
        }
        std::optional<std::size_t> at = entry.index->find(step.id);
        if (step.kind == RecordEdit::Kind::Remove) {
            if (at) {
                applied.push_back({Applied::Remove, *at, copyOf((*rows)[*at])});
                rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(*at));
                entry.index->erased(step.id, *at);
            }
        } else if (step.kind == RecordEdit::Kind::Put && at) {
            applied.push_back({Applied::Put, *at, copyOf((*rows)[*at])});
            (*rows)[*at] = step.record;
        } else if (step.kind == RecordEdit::Kind::Append) {
            rows->emplace_back(step.record);
            entry.index->appended(step.id, rows->size() - 1);
            applied.push_back({Applied::Append, rows->size() - 1, nullptr});
        } else {
            rows->emplace(rows->begin(), step.record);
            entry.index->prepended(step.id);
            applied.push_back({Applied::Prepend, 0, nullptr});
        }
    }
    // Edited values stay in the parse's memory until it is freed: re-parse after many edits.
    entry.edits += change.edit->steps().size();
    if (entry.edits > std::max<std::size_t>(1000, rows->size() / 2))
        s_.cache.erase(it);
}

} // namespace

const std::vector<StorageKeyEntry>& storageKeyMap()
{
    namespace K = StorageKey;
    static const std::vector<StorageKeyEntry> map = {
        {"structure", K::structure},
        {"eleveurs", K::eleveurs},
        {"elevages", K::elevages},
        {"paturages", K::paturages},
        {"troupeaux", K::troupeaux},
        {"animaux", K::animaux},
        {"sante", K::sante},
        {"reproduction", K::reproduction},
        {"pesees", K::pesees},
        {"rotations", K::rotations},
        {"distributions", K::distributions},
        {"production", K::production},
        {"productionEntrees", K::productionEntrees},
        {"productionJournal", K::productionJournal},
        {"stocks", K::stocks},
        {"mouvements", K::mouvements},
        {"finances", K::finances},
        {"ventes", K::ventes},
        {"clients", K::clients},
        {"encaissements", K::encaissements},
        {"journalEncaissement", K::journalEncaissement},
        {"fiscalite", K::fiscalite},
        {"achats", K::achats},
        {"equipements", K::equipements},
        {"maintenances", K::maintenances},
        {"personnel", K::personnel},
        {"presences", K::presences},
        {"formations", K::formations},
        {"qualite", K::qualite},
        {"logistique", K::logistique},
        {"transformation", K::transformation},
        {"meteoCache", K::meteoCache},
        {"meteoVille", K::meteoVille},
        {"utilisateurs", K::utilisateurs},
        {"contoursSig", K::contoursSig},
    };
    return map;
}

bool isBackupBookkeepingKey(std::string_view key)
{
    return key == StorageKey::sauvegardeDerniere || key == StorageKey::sauvegardeDerniereAuto ||
           key == StorageKey::sauvegardeAutoActive || key == StorageKey::installation;
}

namespace {

// The registers whose records carry no `id`, and the field that names each of their records.
struct IdentityField
{
    std::string_view key;
    std::string_view field;
};
constexpr IdentityField IDENTITY_FIELDS[] = {
    {StorageKey::personnel, "matricule"},
    {StorageKey::presences, "code"},
    {StorageKey::equipements, "code"},
    {StorageKey::maintenances, "code"},
    {StorageKey::productionEntrees, "productionId"}, // one posting per production
};

} // namespace

std::string_view recordIdField(std::string_view key)
{
    for (const auto& entry : IDENTITY_FIELDS)
        if (entry.key == key)
            return entry.field;
    return "id";
}

// ---- Opening ----------------------------------------------------------------------------------------

Store::Impl::Impl(const std::filesystem::path& file, std::size_t quotaBytes) : quota(quotaBytes)
{
    folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    sqlite3* opened = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    db.reset(opened); // closed by the handle, even when opening failed half way
    if (rc != SQLITE_OK)
        throw std::runtime_error("Ouverture du stockage local : " +
                                 std::string(opened ? sqlite3_errmsg(opened) : "sqlite3_open_v2"));
    // 64 KB pages hold about a hundred records each (the page size takes effect when the file is created).
    // Registers are read once into the parse cache, so SQLite's own cache need only hold the pages writes go
    // through: 16 MB. A larger one is fresh memory a new process pays for, page by page, while opening.
    exec("PRAGMA page_size=65536; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
         "PRAGMA busy_timeout=5000; PRAGMA cache_size=-16384; PRAGMA mmap_size=268435456;"
         "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT NOT NULL, seq INTEGER NOT NULL DEFAULT 1);"
         "CREATE TABLE IF NOT EXISTS registers(key TEXT PRIMARY KEY, count INTEGER, body_bytes INTEGER,"
         " body_escaped INTEGER, min_pos INTEGER, max_pos INTEGER) WITHOUT ROWID;"
         "CREATE TABLE IF NOT EXISTS records(key TEXT NOT NULL, pos INTEGER NOT NULL, id TEXT NOT NULL,"
         " body TEXT NOT NULL, seq INTEGER NOT NULL DEFAULT 1, PRIMARY KEY(key, pos)) WITHOUT ROWID;"
         "CREATE UNIQUE INDEX IF NOT EXISTS records_by_id ON records(key, id);"
         "CREATE TABLE IF NOT EXISTS tombstones(key TEXT NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL,"
         " PRIMARY KEY(key, id)) WITHOUT ROWID;"
         "CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;",
         "Préparation du stockage local");
    addColumns();
    kvGet = prepare("SELECT value FROM kv WHERE key = ?1");
    // A value written again as it was is not rewritten: no change to number, nothing for the disk.
    kvPut = prepare("INSERT INTO kv(key, value, seq) VALUES(?1, ?2, ?3) ON CONFLICT(key) DO UPDATE"
                    " SET value = excluded.value, seq = excluded.seq WHERE value IS NOT excluded.value");
    kvDelete = prepare("DELETE FROM kv WHERE key = ?1");
    kvAll = prepare("SELECT key, value FROM kv");
    nameAdd = prepare("INSERT INTO registers(key, count, body_bytes, body_escaped, min_pos, max_pos)"
                      " VALUES(?1, 0, 0, 0, 0, -1)");
    nameDelete = prepare("DELETE FROM registers WHERE key = ?1");
    namesAll = prepare("SELECT key, count, body_bytes, body_escaped, min_pos, max_pos FROM registers");
    rowsOf = prepare("SELECT pos, id, body FROM records WHERE key = ?1 ORDER BY pos");
    rowFind = prepare("SELECT pos, body FROM records WHERE key = ?1 AND id = ?2");
    rowInsert = prepare("INSERT INTO records(key, pos, id, body, seq) VALUES(?1, ?2, ?3, ?4, ?5)");
    rowUpdate = prepare("UPDATE records SET body = ?3, seq = ?4 WHERE key = ?1 AND pos = ?2 AND body IS NOT ?3");
    rowDelete = prepare("DELETE FROM records WHERE key = ?1 AND pos = ?2");
    rowsDelete = prepare("DELETE FROM records WHERE key = ?1");
    allRowsDelete = prepare("DELETE FROM records");
    allNamesDelete = prepare("DELETE FROM registers");
    tombstonePut = prepare("INSERT INTO tombstones(key, id, seq) VALUES(?1, ?2, ?3)"
                           " ON CONFLICT(key, id) DO UPDATE SET seq = excluded.seq");
    tombstonesOfRows = prepare("INSERT INTO tombstones(key, id, seq) SELECT key, id, ?2 FROM records WHERE key = ?1"
                               " ON CONFLICT(key, id) DO UPDATE SET seq = excluded.seq");
    tombstonesOfAllRows = prepare("INSERT INTO tombstones(key, id, seq) SELECT key, id, ?1 FROM records WHERE true"
                                  " ON CONFLICT(key, id) DO UPDATE SET seq = excluded.seq");
    tombstonesRevived = prepare(
        "DELETE FROM tombstones WHERE seq = ?1 AND (EXISTS (SELECT 1 FROM records r WHERE r.key = tombstones.key"
        " AND r.id = tombstones.id) OR (tombstones.id = '' AND EXISTS (SELECT 1 FROM kv WHERE kv.key = tombstones.key)))");
    tombstonesPurge = prepare("DELETE FROM tombstones WHERE seq <= ?1");
    sizesPut = prepare("UPDATE registers SET count = ?2, body_bytes = ?3, body_escaped = ?4, min_pos = ?5,"
                       " max_pos = ?6 WHERE key = ?1");
    sequencePut = prepare("INSERT INTO counters(name, value) VALUES('sequence', ?1)"
                          " ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    // Three ordered arms merged: each reads its own index from the position on. Bookkeeping keys are no change.
    changesFrom = prepare(
        "SELECT seq, key, id, body FROM records WHERE (seq, key, id) > (?1, ?2, ?3)"
        " UNION ALL SELECT seq, key, '', value FROM kv WHERE (seq, key, '') > (?1, ?2, ?3)"
        " AND key NOT IN (?5, ?6, ?7, ?8)"
        " UNION ALL SELECT seq, key, id, NULL FROM tombstones WHERE (seq, key, id) > (?1, ?2, ?3)"
        " ORDER BY 1, 2, 3 LIMIT ?4");
    begin = prepare("BEGIN IMMEDIATE");
    commitStmt = prepare("COMMIT");
    rollbackStmt = prepare("ROLLBACK");
    convertLayout();
    // The counter is the highest number the rows, values and tombstones carry: a commit writes no page more
    // for it. Only forgetting tombstones could lower that, so a purge first stores the counter in `counters`.
    // (An operation whose every trace was written over later may see its number taken again: no reader can
    // hold a position at it.)
    // Read again by each operation once it holds the write lock: numbers follow the order of commits even
    // when another process (a push from the command line) writes to the same file.
    sequenceStored = prepare("SELECT max(coalesce((SELECT value FROM counters WHERE name = 'sequence'), 0),"
                             " coalesce((SELECT max(seq) FROM records), 0), coalesce((SELECT max(seq) FROM kv), 0),"
                             " coalesce((SELECT max(seq) FROM tombstones), 0))");
    readSequence();
    loadSizes();
    takeWholeRegistersIntoRows();
}

Statement Store::Impl::prepare(const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr), db.get(), sql);
    return Statement(stmt);
}

void Store::Impl::exec(const char* sql, const char* what)
{
    check(sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr), db.get(), what);
}

void Store::Impl::rollback()
{
    if (sqlite3_get_autocommit(db.get()))
        return; // SQLite already rolled back, or nothing was begun
    Reset reset{rollbackStmt.get()};
    sqlite3_step(rollbackStmt.get());
}

// Where every key lives, and the size of each value held whole. Registers in rows are measured later.
void Store::Impl::loadSizes()
{
    {
        Reset reset{kvAll.get()};
        while (sqlite3_step(kvAll.get()) == SQLITE_ROW)
            keys[std::string(columnText(kvAll.get(), 0))] =
                KeyInfo{Layout::Whole, escapedLength(columnText(kvAll.get(), 1))};
    }
    {
        Reset reset{namesAll.get()};
        sqlite3_stmt* stmt = namesAll.get();
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            KeyInfo& info = keys[std::string(columnText(stmt, 0))];
            info = KeyInfo{Layout::Rows};
            // Sizes stored with the last commit on the register; a file written by another tool may lack them.
            if (sqlite3_column_type(stmt, 1) == SQLITE_NULL) {
                info.measured = false;
                ++unmeasured;
                continue;
            }
            info.count = static_cast<std::size_t>(sqlite3_column_int64(stmt, 1));
            info.bodyBytes = static_cast<std::size_t>(sqlite3_column_int64(stmt, 2));
            info.bodyEscaped = static_cast<std::size_t>(sqlite3_column_int64(stmt, 3));
            info.minPos = sqlite3_column_int64(stmt, 4);
            info.maxPos = sqlite3_column_int64(stmt, 5);
        }
    }
    for (const auto& [key, info] : keys)
        backupSize += entrySize(key, info);
}

// The sizes of a register in rows, from its stored rows, unless already known.
template <class Row> void Store::Impl::walkRows(std::string_view key, Row&& row)
{
    auto it = keys.find(key);
    std::optional<KeyInfo> sizes;
    if (it != keys.end() && !it->second.measured)
        sizes.emplace(KeyInfo{Layout::Rows});
    sqlite3_stmt* stmt = rowsOf.get();
    Reset reset{stmt};
    bindText(stmt, 1, key);
    int rc;
    bool wanted = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::string_view body = columnText(stmt, 2);
        if (sizes)
            sizes->addBody(body, sqlite3_column_int64(stmt, 0));
        wanted = wanted && row(body);
        if (!wanted && !sizes)
            return;
    }
    // A register cut short would read as one with fewer records, and could be written back so.
    if (rc != SQLITE_DONE)
        readFailed(db.get());
    if (sizes) {
        it->second = *sizes;
        backupSize += entrySize(it->first, *sizes);
        --unmeasured;
    }
}

void Store::Impl::measure(std::string_view key)
{
    walkRows(key, [](std::string_view) { return false; }); // reads on only while measuring
}

// Every register's sizes: each one not yet measured has its rows read once.
void Store::Impl::measureAll()
{
    if (unmeasured == 0)
        return;
    std::vector<std::string> pending;
    for (const auto& [key, info] : keys)
        if (!info.measured)
            pending.push_back(key);
    for (const auto& key : pending)
        measure(key);
}

// The layout's version, in the file's `user_version`.
// - Before version 1 every register was held in rows under `id`: a register whose records are named by another
//   field and was found in rows then (its records also carrying distinct `id`s) goes back whole into `kv`, so
//   that it is taken into rows again under its own field.
// - Before version 2 rows and values carried no change sequence and registers no stored sizes: every existing
//   row takes the sequence 1 (the column's default), the counter starts there, and each register's sizes are
//   measured once and stored.
// All in one transaction with the version; the texts read the same before and after.
constexpr int LAYOUT_VERSION = 2;

// The columns of version 2, added to a file made before it (each one only if missing, so that a conversion cut
// short is taken up again), and the indexes that read the changes in sequence order.
void Store::Impl::addColumns()
{
    {
        Statement version = prepare("PRAGMA user_version");
        if (sqlite3_step(version.get()) == SQLITE_ROW && sqlite3_column_int(version.get(), 0) >= LAYOUT_VERSION)
            return;
    }
    auto has = [&](const char* table, const char* column) {
        Statement stmt = prepare("SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2");
        bindText(stmt.get(), 1, table);
        bindText(stmt.get(), 2, column);
        return sqlite3_step(stmt.get()) == SQLITE_ROW && sqlite3_column_int(stmt.get(), 0) > 0;
    };
    std::string sql;
    if (!has("kv", "seq"))
        sql += "ALTER TABLE kv ADD COLUMN seq INTEGER NOT NULL DEFAULT 1;";
    if (!has("records", "seq"))
        sql += "ALTER TABLE records ADD COLUMN seq INTEGER NOT NULL DEFAULT 1;";
    for (const char* column : {"count", "body_bytes", "body_escaped", "min_pos", "max_pos"})
        if (!has("registers", column))
            sql += "ALTER TABLE registers ADD COLUMN " + std::string(column) + " INTEGER;";
    sql += "CREATE INDEX IF NOT EXISTS records_by_seq ON records(seq, key, id);"
           "CREATE INDEX IF NOT EXISTS kv_by_seq ON kv(seq, key);"
           "CREATE INDEX IF NOT EXISTS tombstones_by_seq ON tombstones(seq, key, id);";
    exec(("BEGIN IMMEDIATE;" + sql + "COMMIT;").c_str(), "Ouverture du stockage local");
}

void Store::Impl::convertLayout()
{
    int from = 0;
    {
        Statement version = prepare("PRAGMA user_version");
        if (sqlite3_step(version.get()) != SQLITE_ROW)
            throw std::runtime_error("Ouverture du stockage local : version illisible");
        from = sqlite3_column_int(version.get(), 0);
    }
    if (from >= LAYOUT_VERSION)
        return;
    exec("BEGIN IMMEDIATE", "Ouverture du stockage local");
    try {
        if (from < 1)
            rowsUnderTheirIdentity();
        exec("INSERT INTO counters(name, value) SELECT 'sequence', CASE WHEN EXISTS (SELECT 1 FROM kv) OR EXISTS"
             " (SELECT 1 FROM records) THEN 1 ELSE 0 END WHERE true ON CONFLICT(name) DO NOTHING",
             "Ouverture du stockage local");
        storeSizes();
        exec(("PRAGMA user_version = " + std::to_string(LAYOUT_VERSION)).c_str(), "Ouverture du stockage local");
        exec("COMMIT", "Ouverture du stockage local");
    } catch (...) {
        rollback();
        throw;
    }
    keys.clear();
}

void Store::Impl::rowsUnderTheirIdentity()
{
    Statement named = prepare("SELECT 1 FROM registers WHERE key = ?1");
    for (const auto& entry : storageKeyMap()) {
        if (recordIdField(entry.key) == "id")
            continue;
        bool held;
        {
            Reset reset{named.get()};
            bindText(named.get(), 1, entry.key);
            held = sqlite3_step(named.get()) == SQLITE_ROW;
        }
        if (!held)
            continue;
        KeyInfo rows{Layout::Rows};
        std::string text = assemble(entry.key, rows);
        for (sqlite3_stmt* stmt : {rowsDelete.get(), nameDelete.get()}) {
            Reset reset{stmt};
            bindText(stmt, 1, entry.key);
            check(sqlite3_step(stmt), db.get(), "Ouverture du stockage local");
        }
        Reset reset{kvPut.get()};
        bindText(kvPut.get(), 1, entry.key);
        bindText(kvPut.get(), 2, text);
        sqlite3_bind_int64(kvPut.get(), 3, 1);
        check(sqlite3_step(kvPut.get()), db.get(), "Ouverture du stockage local");
    }
}

// Every register whose sizes are not stored has its rows read once, and its sizes stored.
void Store::Impl::storeSizes()
{
    std::vector<std::string> pending;
    {
        Statement unsized = prepare("SELECT key FROM registers WHERE count IS NULL");
        while (sqlite3_step(unsized.get()) == SQLITE_ROW)
            pending.emplace_back(columnText(unsized.get(), 0));
    }
    for (const auto& key : pending) {
        KeyInfo& info = keys[key];
        info = KeyInfo{Layout::Rows};
        info.measured = false;
        ++unmeasured;
        measure(key);
        Reset reset{sizesPut.get()};
        bindText(sizesPut.get(), 1, key);
        sqlite3_bind_int64(sizesPut.get(), 2, static_cast<std::int64_t>(info.count));
        sqlite3_bind_int64(sizesPut.get(), 3, static_cast<std::int64_t>(info.bodyBytes));
        sqlite3_bind_int64(sizesPut.get(), 4, static_cast<std::int64_t>(info.bodyEscaped));
        sqlite3_bind_int64(sizesPut.get(), 5, info.minPos);
        sqlite3_bind_int64(sizesPut.get(), 6, info.maxPos);
        check(sqlite3_step(sizesPut.get()), db.get(), "Ouverture du stockage local");
    }
    unmeasured = 0;
    backupSize = BACKUP_ENVELOPE_BYTES;
}

// A register text found whole in `kv` (a file of the older layout, or written by another tool) is taken
// into rows, all keys in one transaction. Should that fail, the values stay whole and read the same.
void Store::Impl::takeWholeRegistersIntoRows()
{
    std::vector<std::string> candidates;
    {
        Reset reset{kvAll.get()};
        while (sqlite3_step(kvAll.get()) == SQLITE_ROW) {
            auto key = columnText(kvAll.get(), 0);
            if (!isBackupBookkeepingKey(key) && mayBeRegisterText(columnText(kvAll.get(), 1)))
                candidates.emplace_back(key);
        }
    }
    if (candidates.empty())
        return;
    {
        Reset reset{begin.get()};
        if (sqlite3_step(begin.get()) != SQLITE_DONE)
            return;
    }
    Transaction transaction(*this);
    try {
        for (const auto& key : candidates)
            transaction.takeIntoRows(key);
        transaction.commit();
    } catch (const Refused&) {
        rollback();
        return;
    }
    transaction.apply();
    generations.clear(); // the values read the same as before
}

Store::Store(const std::filesystem::path& file, std::size_t quotaBytes)
    : impl_(std::make_unique<Impl>(file, quotaBytes))
{
}

Store::~Store() = default;

// ---- Reading ----------------------------------------------------------------------------------------

std::optional<std::string> Store::Impl::read(std::string_view key, const KeyInfo& info)
{
    if (info.layout == Layout::Rows)
        return assemble(key, info);
    if (info.layout == Layout::Absent)
        return std::nullopt;
    sqlite3_stmt* stmt = kvGet.get();
    Reset reset{stmt};
    bindText(stmt, 1, key);
    if (sqlite3_step(stmt) != SQLITE_ROW)
        return std::nullopt;
    return std::string(columnText(stmt, 0));
}

// `[` + the bodies in position order joined by `,` + `]`: the text a whole write of the register stores.
// A register not yet measured is measured on the way.
std::string Store::Impl::assemble(std::string_view key, const KeyInfo& info)
{
    std::string out;
    out.reserve(info.bodyBytes + info.count + 2);
    out += '[';
    walkRows(key, [&](std::string_view body) {
        if (out.size() > 1)
            out += ',';
        out += body;
        return true;
    });
    out += ']';
    return out;
}

// A register in rows parsed straight from its rows, as its assembled text would parse, and measured on the way
// if it was not.
ParsedJson Store::Impl::parseRows(std::string_view key)
{
    // The parser is fed a few hundred kilobytes at a time: each piece it is handed costs a pause and a resume.
    constexpr std::size_t PIECE = 256 * 1024;
    JsonPieceParser parser(registerStorage(blocks));
    std::string piece;
    piece.reserve(2 * PIECE);
    piece += '[';
    bool parsing = true;
    bool first = true;
    walkRows(key, [&](std::string_view body) {
        if (!first)
            piece += ',';
        first = false;
        piece += body;
        if (piece.size() >= PIECE) {
            parsing = parser.feed(piece);
            piece.clear();
        }
        return parsing;
    });
    piece += ']';
    if (parsing && parser.feed(piece))
        if (ParsedJson parsed = parser.finish(); parsed.ok)
            return parsed;
    // Rows that only a lenient reading takes (lone surrogate escapes), or that are not JSON at all.
    return parseJson(assemble(key, *info(key)), registerStorage(blocks));
}

std::optional<std::string> Store::get(std::string_view key) const
{
    const KeyInfo* info = impl_->info(key);
    return info ? impl_->read(key, *info) : std::nullopt;
}

std::optional<Store::StoredText> Store::storedText(std::string_view key) const
{
    impl_->measure(key);
    const KeyInfo* info = impl_->info(key);
    if (!info || info->layout == Layout::Absent)
        return std::nullopt;
    if (info->layout == Layout::Whole)
        return StoredText{false, 0, info->wholeEscaped};
    return StoredText{true, info->count, 2 + (info->count > 0 ? info->count - 1 : 0) + info->bodyEscaped};
}

bool Store::visitStoredText(std::string_view key, const std::function<void(std::string_view)>& piece) const
{
    const KeyInfo* info = impl_->info(key);
    if (!info || info->layout != Layout::Rows) {
        std::optional<std::string> text = info ? impl_->read(key, *info) : std::nullopt;
        if (text)
            piece(*text);
        return text.has_value();
    }
    piece("[");
    bool first = true;
    impl_->walkRows(key, [&](std::string_view body) {
        if (!first)
            piece(",");
        first = false;
        piece(body);
        return true;
    });
    piece("]");
    return true;
}

std::vector<std::string> Store::keys() const
{
    std::vector<std::string> out;
    out.reserve(impl_->keys.size());
    for (const auto& [key, info] : impl_->keys)
        out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
}

std::size_t Store::backupSize() const
{
    impl_->measureAll();
    return impl_->backupSize;
}

std::uint64_t Store::generation(std::string_view key) const
{
    auto it = impl_->generations.find(key);
    return it == impl_->generations.end() ? 0 : it->second;
}

std::uint64_t Store::commits() const
{
    return impl_->commits;
}

std::uint64_t Store::sequence() const
{
    return impl_->sequence;
}

std::vector<Store::Change> Store::changesAfter(const ChangePosition& after, std::size_t limit) const
{
    sqlite3_stmt* stmt = impl_->changesFrom.get();
    Reset reset{stmt};
    sqlite3_bind_int64(stmt, 1, static_cast<std::int64_t>(after.seq));
    bindText(stmt, 2, after.key);
    bindText(stmt, 3, after.id);
    sqlite3_bind_int64(stmt, 4, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
    bindText(stmt, 5, StorageKey::sauvegardeDerniere);
    bindText(stmt, 6, StorageKey::sauvegardeDerniereAuto);
    bindText(stmt, 7, StorageKey::sauvegardeAutoActive);
    bindText(stmt, 8, StorageKey::installation);
    std::vector<Change> out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Change change;
        change.seq = static_cast<std::uint64_t>(sqlite3_column_int64(stmt, 0));
        change.key = columnText(stmt, 1);
        change.id = columnText(stmt, 2);
        if (sqlite3_column_type(stmt, 3) != SQLITE_NULL)
            change.body = std::string(columnText(stmt, 3));
        out.push_back(std::move(change));
    }
    if (rc != SQLITE_DONE)
        readFailed(impl_->db.get()); // a page cut short would pass for the last one
    return out;
}

bool Store::purgeTombstones(std::uint64_t upTo)
{
    Impl& s = *impl_;
    {
        Reset reset{s.begin.get()};
        if (sqlite3_step(s.begin.get()) != SQLITE_DONE)
            return false;
    }
    s.readSequence();
    bool done;
    {
        Reset counter{s.sequencePut.get()};
        sqlite3_bind_int64(s.sequencePut.get(), 1, static_cast<std::int64_t>(s.sequence));
        Reset purge{s.tombstonesPurge.get()};
        sqlite3_bind_int64(s.tombstonesPurge.get(), 1, static_cast<std::int64_t>(upTo));
        done = sqlite3_step(s.sequencePut.get()) == SQLITE_DONE && sqlite3_step(s.tombstonesPurge.get()) == SQLITE_DONE;
    }
    if (done) {
        Reset reset{s.commitStmt.get()};
        done = sqlite3_step(s.commitStmt.get()) == SQLITE_DONE;
    }
    if (!done)
        s.rollback();
    return done;
}

bool Store::holdsRecords(std::string_view key) const
{
    const KeyInfo* known = impl_->info(key);
    return known && known->layout == Layout::Rows;
}

const std::vector<Store::RecordChange>* Store::changesSince(std::string_view key, std::uint64_t from) const
{
    auto it = impl_->changeLogs.find(key);
    if (it == impl_->changeLogs.end() || it->second.from != from || from + 1 != generation(key))
        return nullptr;
    return &it->second.steps;
}

const json::object* Store::recordById(std::string_view key, std::string_view id)
{
    if (id.empty())
        return nullptr;
    Cached& entry = impl_->cached(key);
    const json::array& rows = *entry.collection;
    // An edited register keeps its index; a view that is not the parsed array is never edited in place.
    if (!entry.index)
        entry.index.emplace(rows, recordIdField(key));
    std::optional<std::size_t> at = entry.index->find(id);
    return at && *at < rows.size() ? rows[*at].if_object() : nullptr;
}

void Store::failNthWrite(int nth)
{
    impl_->failCountdown = nth;
}

void Store::onWrite(std::function<void(int)> hook)
{
    impl_->onWrite = std::move(hook);
}

void Store::freeDiskForTest(std::function<std::uint64_t()> free)
{
    impl_->freeDiskHook = std::move(free);
}

// Parses the stored value once and keeps both views of it.
Cached& Store::Impl::cached(std::string_view key)
{
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    Cached entry;
    const KeyInfo* known = info(key);
    bool rows = known && known->layout == Layout::Rows;
    auto text = known && !rows ? read(key, *known) : std::nullopt;
    if (!rows && (!text || text->empty())) {
        entry.collection = std::make_shared<const json::array>(); // absent: an empty register, not an unreadable one
    } else {
        auto parsed = rows ? parseRows(key) : parseJson(*text, registerStorage(blocks));
        entry.erreur = !parsed.ok || !parsed.value.is_array();
        entry.parsed = std::make_shared<json::value>(std::move(parsed.value));
        if (entry.erreur) {
            entry.collection = std::make_shared<const json::array>();
        } else {
            const json::array& all = entry.parsed->get_array();
            IsRecord isRecord{recordIdField(key)};
            if (std::all_of(all.begin(), all.end(), isRecord)) {
                // The usual case: the register is the parsed array itself, shared rather than copied.
                entry.collection = Rows(entry.parsed, &all);
            } else {
                json::array rows(all.storage());
                rows.reserve(all.size());
                for (const auto& element : all)
                    if (isRecord(element))
                        rows.push_back(element);
                entry.collection = std::make_shared<const json::array>(std::move(rows));
            }
        }
    }
    return cache.emplace(std::string(key), std::move(entry)).first->second;
}

json::array editableCopy(const json::array& rows)
{
    return json::array(rows, json::make_shared_resource<json::monotonic_resource>());
}

Rows loadCollection(Store& store, std::string_view key)
{
    return store.impl_->cached(key).collection;
}

RawRowsView rawRowsView(Store& store, std::string_view key)
{
    Cached& entry = store.impl_->cached(key);
    RawRowsView view;
    view.erreur = entry.erreur;
    if (!entry.parsed || !entry.parsed->is_array())
        return view;
    view.keep = entry.parsed;
    view.array = &entry.parsed->get_array();
    for (const auto& element : entry.parsed->get_array())
        if (element.is_object())
            view.objects.push_back(&element.get_object());
    return view;
}

RawRows readRawRows(Store& store, std::string_view key)
{
    auto text = store.get(key);
    RawRows out;
    if (!text || text->empty())
        return out;
    auto parsed = parseJson(*text);
    if (!parsed.ok || !parsed.value.is_array()) {
        out.erreur = true;
        return out;
    }
    for (auto& element : parsed.value.get_array())
        if (element.is_object())
            out.lignes.push_back(std::move(element.get_object()));
    return out;
}

std::optional<json::object> loadDocument(Store& store, std::string_view key)
{
    auto text = store.get(key);
    if (!text || text->empty())
        return std::nullopt;
    auto parsed = parseJson(*text);
    if (!parsed.ok || !parsed.value.is_object())
        return std::nullopt;
    return std::move(parsed.value.get_object());
}

// ---- Writing ----------------------------------------------------------------------------------------

bool Store::Impl::commit(MultiKeyWrite& operation)
{
    if (operation.empty())
        return true;
    {
        Reset reset{begin.get()};
        if (sqlite3_step(begin.get()) != SQLITE_DONE)
            return false;
    }
    readSequence();
    Transaction transaction(*this);
    try {
        // An operation that starts by removing every register (a restore) empties the tables at once.
        std::vector<std::string> registers;
        for (const auto& [key, known] : keys)
            if (known.layout == Layout::Rows)
                registers.push_back(key);
        std::unordered_set<std::string> removedFirst;
        for (const auto& step : operation.steps()) {
            if (step.kind != MultiKeyWrite::Step::Kind::Removal)
                break;
            removedFirst.insert(step.key);
        }
        if (!registers.empty() && std::all_of(registers.begin(), registers.end(),
                                              [&](const std::string& key) { return removedFirst.contains(key); }))
            transaction.dropAllRows(registers);
        for (auto& step : operation.steps()) {
            switch (step.kind) {
            case MultiKeyWrite::Step::Kind::Collection:
                transaction.collection(step.key, step.rows);
                break;
            case MultiKeyWrite::Step::Kind::Document:
                transaction.document(step.key, step.borrowed ? *step.borrowed : std::string_view(step.text));
                break;
            case MultiKeyWrite::Step::Kind::Removal:
                transaction.removal(step.key);
                break;
            case MultiKeyWrite::Step::Kind::Records:
                transaction.records(step.key, step.edit);
                break;
            }
        }
        transaction.commit();
    } catch (const Refused&) {
        rollback();
        return false;
    } catch (...) {
        rollback();
        throw;
    }
    transaction.apply();
    return true;
}

bool Store::commit(MultiKeyWrite& operation)
{
    return impl_->commit(operation);
}

bool Store::set(std::string_view key, std::string_view value)
{
    return MultiKeyWrite(*this).document(key, std::string(value)).commit();
}

bool Store::remove(std::string_view key)
{
    return MultiKeyWrite(*this).removal(key).commit();
}

bool saveCollection(Store& store, std::string_view key, json::array rows)
{
    return MultiKeyWrite(store).collection(key, std::move(rows)).commit();
}

RecordEdit& RecordEdit::put(json::object record)
{
    std::string id(textField(record, idField_));
    steps_.push_back({Kind::Put, std::move(id), std::move(record)});
    return *this;
}

RecordEdit& RecordEdit::prepend(json::object record)
{
    std::string id(textField(record, idField_));
    steps_.push_back({Kind::Prepend, std::move(id), std::move(record)});
    return *this;
}

RecordEdit& RecordEdit::append(json::object record)
{
    std::string id(textField(record, idField_));
    steps_.push_back({Kind::Append, std::move(id), std::move(record)});
    return *this;
}

RecordEdit& RecordEdit::remove(std::string_view id)
{
    steps_.push_back({Kind::Remove, std::string(id), json::object()});
    return *this;
}

namespace {

MultiKeyWrite::Step stepOf(MultiKeyWrite::Step::Kind kind, std::string_view key)
{
    MultiKeyWrite::Step step;
    step.kind = kind;
    step.key = std::string(key);
    return step;
}

} // namespace

MultiKeyWrite& MultiKeyWrite::collection(std::string_view key, json::array rows)
{
    steps_.push_back(stepOf(Step::Kind::Collection, key));
    steps_.back().rows = std::move(rows);
    return *this;
}

MultiKeyWrite& MultiKeyWrite::document(std::string_view key, std::string text)
{
    steps_.push_back(stepOf(Step::Kind::Document, key));
    steps_.back().text = std::move(text);
    return *this;
}

MultiKeyWrite& MultiKeyWrite::borrowedDocument(std::string_view key, std::string_view text)
{
    steps_.push_back(stepOf(Step::Kind::Document, key));
    steps_.back().borrowed = text;
    return *this;
}

MultiKeyWrite& MultiKeyWrite::removal(std::string_view key)
{
    steps_.push_back(stepOf(Step::Kind::Removal, key));
    return *this;
}

RecordEdit& MultiKeyWrite::records(std::string_view key)
{
    for (auto& step : steps_)
        if (step.kind == Step::Kind::Records && step.key == key)
            return step.edit;
    steps_.push_back(stepOf(Step::Kind::Records, key));
    steps_.back().edit = RecordEdit(recordIdField(key));
    return steps_.back().edit;
}

} // namespace ornaki
