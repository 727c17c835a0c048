// SQLite key-value store with the backup-size quota, the parse cache and the register primitives.
#include "store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace ornaki {

namespace {

// The backup document escapes only `"`, `\` and control characters; its size follows from that.
std::size_t escapedLength(std::string_view text)
{
    std::size_t n = text.size();
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
            n += 1;
        else if (c < 0x20)
            n += 5;
    }
    return n;
}

// Everything of the backup document but its `donnees` members, with room for the record count.
constexpr std::size_t BACKUP_ENVELOPE_BYTES = 320;

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + " : " + sqlite3_errmsg(db));
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr), db, sql);
    return stmt;
}

std::string_view columnText(sqlite3_stmt* stmt, int column)
{
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string_view();
}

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

bool isRecord(const json::value& v)
{
    if (!v.is_object())
        return false;
    const auto* id = v.get_object().if_contains("id");
    return id && id->is_string();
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
           key == StorageKey::sauvegardeAutoActive;
}

Store::Store(const std::filesystem::path& file, std::size_t quotaBytes) : quota_(quotaBytes)
{
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "sqlite3_open_v2";
        sqlite3_close(db_);
        throw std::runtime_error("Ouverture du stockage local : " + message);
    }
    try {
        // Registers are single values of up to ~10 MB: large pages keep their overflow chains short
        // (the page size takes effect when the file is created), and a 64 MB cache holds the largest.
        check(sqlite3_exec(db_,
                           "PRAGMA page_size=65536; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                           "PRAGMA busy_timeout=5000; PRAGMA cache_size=-65536;"
                           "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT NOT NULL);",
                           nullptr, nullptr, nullptr),
              db_, "Préparation du stockage local");
        getStmt_ = prepare(db_, "SELECT value FROM kv WHERE key = ?1");
        setStmt_ = prepare(db_, "INSERT INTO kv(key, value) VALUES(?1, ?2) "
                                "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        removeStmt_ = prepare(db_, "DELETE FROM kv WHERE key = ?1");
        keysStmt_ = prepare(db_, "SELECT key, value FROM kv ORDER BY key");
    } catch (...) {
        this->~Store();
        throw;
    }
    backupSize_ = BACKUP_ENVELOPE_BYTES;
    Reset reset{keysStmt_};
    while (sqlite3_step(keysStmt_) == SQLITE_ROW) {
        auto key = columnText(keysStmt_, 0);
        std::size_t size = entrySize(key, columnText(keysStmt_, 1));
        entrySizes_.emplace(std::string(key), size);
        backupSize_ += size;
    }
}

Store::~Store()
{
    for (auto* stmt : {getStmt_, setStmt_, removeStmt_, keysStmt_})
        sqlite3_finalize(stmt);
    getStmt_ = setStmt_ = removeStmt_ = keysStmt_ = nullptr;
    if (db_)
        sqlite3_close(db_);
    db_ = nullptr;
}

std::size_t Store::entrySize(std::string_view key, std::string_view value) const
{
    if (isBackupBookkeepingKey(key))
        return 0;
    // "key":"value", — two pairs of quotes, a colon and a comma.
    return escapedLength(key) + escapedLength(value) + 6;
}

bool Store::writeAllowed()
{
    if (failCountdown_ > 0 && --failCountdown_ == 0)
        return false;
    return true;
}

std::optional<std::string> Store::get(std::string_view key) const
{
    Reset reset{getStmt_};
    sqlite3_bind_text(getStmt_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(getStmt_) != SQLITE_ROW)
        return std::nullopt;
    return std::string(columnText(getStmt_, 0));
}

bool Store::set(std::string_view key, std::string_view value)
{
    if (!writeAllowed())
        return false;
    std::string owned(key);
    std::size_t oldSize = entrySizes_.count(owned) ? entrySizes_[owned] : 0;
    std::size_t newSize = entrySize(key, value);
    if (backupSize_ - oldSize + newSize > quota_)
        return false;
    Reset reset{setStmt_};
    sqlite3_bind_text(setStmt_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(setStmt_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    if (sqlite3_step(setStmt_) != SQLITE_DONE)
        return false;
    backupSize_ = backupSize_ - oldSize + newSize;
    entrySizes_[owned] = newSize;
    cache_.erase(owned);
    return true;
}

bool Store::remove(std::string_view key)
{
    if (!writeAllowed())
        return false;
    Reset reset{removeStmt_};
    sqlite3_bind_text(removeStmt_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(removeStmt_) != SQLITE_DONE)
        return false;
    std::string owned(key);
    if (auto it = entrySizes_.find(owned); it != entrySizes_.end()) {
        backupSize_ -= it->second;
        entrySizes_.erase(it);
    }
    cache_.erase(owned);
    return true;
}

std::vector<std::string> Store::keys() const
{
    std::vector<std::string> out;
    out.reserve(entrySizes_.size());
    for (const auto& [key, size] : entrySizes_)
        out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
}

Store::Cached* Store::cached(std::string_view key)
{
    auto it = cache_.find(std::string(key));
    return it == cache_.end() ? nullptr : &it->second;
}

void Store::remember(std::string_view key, Cached entry)
{
    cache_[std::string(key)] = std::move(entry);
}

namespace {

// Parses the stored value once and keeps both views of it in the cache.
Store::Cached& cachedValue(Store& store, std::string_view key)
{
    if (auto* hit = store.cached(key))
        return *hit;
    Store::Cached entry;
    auto text = store.get(key);
    auto empty = std::make_shared<const json::array>();
    if (!text || text->empty()) {
        entry.collection = empty;
        entry.parsedOk = true; // absent: an empty register, not an unreadable one
    } else {
        auto parsed = parseJson(*text, json::make_shared_resource<json::monotonic_resource>());
        entry.parsedOk = parsed.ok;
        entry.parsed = std::make_shared<const json::value>(std::move(parsed.value));
        if (parsed.ok && entry.parsed->is_array()) {
            const json::array& all = entry.parsed->get_array();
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
        } else {
            entry.collection = empty;
        }
    }
    store.remember(key, std::move(entry));
    return *store.cached(key);
}

} // namespace

json::array editableCopy(const json::array& rows)
{
    return json::array(rows, json::make_shared_resource<json::monotonic_resource>());
}

Rows loadCollection(Store& store, std::string_view key)
{
    return cachedValue(store, key).collection;
}

bool saveCollection(Store& store, std::string_view key, const json::array& rows)
{
    if (!store.set(key, toJsonText(rows)))
        return false;
    // What was just written is what the next read would parse: keep it when every row is a record.
    if (std::all_of(rows.begin(), rows.end(), isRecord))
        store.remember(key, Store::Cached{std::make_shared<const json::array>(editableCopy(rows)), nullptr, true});
    return true;
}

bool saveCollection(Store& store, std::string_view key, json::array&& rows)
{
    // A plain copy of a cached register shares its memory with every earlier version: keeping it would
    // keep them all. Only rows with memory of their own are kept as they are.
    const auto* previous = store.cached(key);
    bool sharesPrevious = previous && previous->collection &&
                          previous->collection->storage().get() == rows.storage().get() &&
                          rows.storage().is_deallocate_trivial();
    if (!store.set(key, toJsonText(rows)))
        return false;
    if (std::all_of(rows.begin(), rows.end(), isRecord)) {
        auto kept = sharesPrevious ? std::make_shared<const json::array>(editableCopy(rows))
                                   : std::make_shared<const json::array>(std::move(rows));
        store.remember(key, Store::Cached{std::move(kept), nullptr, true});
    }
    return true;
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

MultiKeyWrite& MultiKeyWrite::collection(std::string_view key, const json::array& rows)
{
    steps_.push_back({std::string(key), std::nullopt, &rows});
    return *this;
}

MultiKeyWrite& MultiKeyWrite::document(std::string_view key, std::string text)
{
    steps_.push_back({std::string(key), std::move(text), nullptr});
    return *this;
}

MultiKeyWrite& MultiKeyWrite::removal(std::string_view key)
{
    steps_.push_back({std::string(key), std::nullopt, nullptr});
    return *this;
}

bool MultiKeyWrite::commit()
{
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    kept.reserve(steps_.size());
    for (const auto& step : steps_)
        kept.emplace_back(step.key, store_.get(step.key));
    for (const auto& step : steps_) {
        bool ok = step.rows   ? saveCollection(store_, step.key, *step.rows)
                  : step.text ? store_.set(step.key, *step.text)
                              : store_.remove(step.key);
        if (ok)
            continue;
        // Put back in reverse order, so a key written twice ends with its first kept text.
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            if (it->second)
                store_.set(it->first, *it->second);
            else
                store_.remove(it->first);
        }
        return false;
    }
    return true;
}

} // namespace ornaki
