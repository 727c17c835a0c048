// The map-layer store and the pack state operations.
#include "map/map_packs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

namespace ornaki {

namespace {

// Keeps base-map packs in a SQLite file and moves the map screen's state from one pack to another.
// Each store call builds its own connection, works inside one write transaction and closes it on
// return. The state operations wrap those calls: they turn exceptions into a message in the state,
// change the stored packs before the state that mirrors them, and recompute the bounds at the end
// unless they refuse early. The pack list held in the state decides which imported ids may be
// selected or overlaid, so it is read again after an import or a removal.
bool isBase36(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// One connection for one operation: opened, the table made, one transaction, closed.
class Connection
{
public:
    explicit Connection(const std::filesystem::path& file)
    {
        // A failed opening still allocates the handle, and the destructor does not run when this throws.
        try {
            if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
                fail("ouverture");
            // The table is created before the transaction begins, so it stays even when that
            // transaction is rolled back. The timeout comes first so that the statements after it
            // wait for another connection's lock, and BEGIN IMMEDIATE takes the write lock at
            // once, for reads too.
            exec("PRAGMA busy_timeout=5000; PRAGMA synchronous=FULL;"
                 "CREATE TABLE IF NOT EXISTS fonds(key TEXT PRIMARY KEY, name TEXT NOT NULL, features TEXT NOT NULL);"
                 "BEGIN IMMEDIATE;");
        } catch (...) {
            // `fail` has already copied SQLite's message into the exception, so the handle can be
            // closed here; closing a null handle does nothing.
            sqlite3_close(db_);
            throw;
        }
    }
    ~Connection()
    {
        // Reads never commit, so they end with this rollback, as does a write that threw before
        // its commit succeeded.
        if (!committed_)
            sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    void commit()
    {
        exec("COMMIT;");
        committed_ = true;
    }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail("préparation");
        return statement;
    }
    [[noreturn]] void fail(const char* step)
    {
        throw std::runtime_error(std::string("fonds cartographiques (") + step +
                                 ") : " + (db_ ? sqlite3_errmsg(db_) : "mémoire"));
    }

private:
    void exec(const char* sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("requête");
    }
    sqlite3* db_ = nullptr;
    bool committed_ = false;
};

// Declare it after its Connection, as the store's methods do: locals are destroyed in reverse
// order, and SQLite refuses to close a connection that still has unfinalized statements.
struct Statement
{
    Statement(Connection& connection, const char* sql) : connection(connection), handle(connection.prepare(sql)) {}
    ~Statement() { sqlite3_finalize(handle); }
    void bind(int index, std::string_view text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text at once; `put` needs this because the
        // features' text is a temporary, gone before the statement is stepped. Parameter indexes
        // start at 1, column indexes at 0.
        sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    bool row()
    {
        // This also runs statements without results: an INSERT or DELETE ends with SQLITE_DONE and
        // gives false.
        int rc = sqlite3_step(handle);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            connection.fail("lecture");
        return rc == SQLITE_ROW;
    }
    std::string text(int column)
    {
        auto data = reinterpret_cast<const char*>(sqlite3_column_text(handle, column));
        // A NULL column gives a null pointer, read here as empty text. The byte count is asked for
        // after the text, so it measures the UTF-8 form.
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(handle, column))) : std::string();
    }
    Connection& connection;
    sqlite3_stmt* handle;
};

std::string base36(std::uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    // Digits come out last first, hence the insertion at the front: 71 gives `z` (35), then `1`,
    // so `1z`. The body runs once even for 0, which gives `0` rather than empty text.
    do {
        text.insert(text.begin(), digits[value % 36]);
        value /= 36;
    } while (value);
    return text;
}

// The active pack's bounds, and those of the active pack with every overlay other than it.
void updateBounds(MapPackState& state)
{
    state.bounds = state.active ? packBounds(*state.active) : std::nullopt;
    state.combinedBounds = state.bounds;
    for (const auto& [id, pack] : state.overlays) {
        if (id == state.activeId)
            continue;
        auto overlay = packBounds(pack);
        if (!overlay)
            continue;
        if (!state.combinedBounds)
            state.combinedBounds = overlay;
        else
            state.combinedBounds = Bounds{std::min(state.combinedBounds->minLongitude, overlay->minLongitude),
                                          std::min(state.combinedBounds->minLatitude, overlay->minLatitude),
                                          std::max(state.combinedBounds->maxLongitude, overlay->maxLongitude),
                                          std::max(state.combinedBounds->maxLatitude, overlay->maxLatitude)};
    }
}

bool listed(const MapPackState& state, std::string_view id)
{
    return std::any_of(state.packs.begin(), state.packs.end(), [&](const auto& pack) { return pack.id == id; });
}

} // namespace

bool isMapPackKey(std::string_view key)
{
    if (key == PRINCIPAL_PACK)
        return true;
    if (!key.starts_with("pack:"))
        return false;
    // `pack:m1:00001z` splits at its first colon into `m1` and `00001z`. The first part may have
    // any length but zero, the second exactly six characters; a further colon is refused because
    // it is not a base-36 character.
    std::string_view rest = key.substr(5);
    auto colon = rest.find(':');
    return colon != std::string_view::npos && isBase36(rest.substr(0, colon)) && rest.size() - colon - 1 == 6 &&
           isBase36(rest.substr(colon + 1));
}

std::string newMapPackKey(const Clock& clock)
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(clock.now().time_since_epoch()).count();
    std::random_device random;
    std::uniform_int_distribution<std::uint64_t> draw(0, 36ull * 36 * 36 * 36 * 36 * 36 - 1);
    std::string suffix = base36(draw(random));
    // The draw stays below 36 to the power 6, so its text has at most six characters and the
    // subtraction cannot wrap; `1z` is padded to `00001z`.
    suffix.insert(suffix.begin(), 6 - suffix.size(), '0');
    return "pack:" + base36(static_cast<std::uint64_t>(std::max<long long>(ms, 0))) + ":" + suffix;
}

std::vector<MapPackStore::Listed> MapPackStore::list() const
{
    Connection connection(file_);
    Statement select(connection, "SELECT key, name FROM fonds ORDER BY key");
    std::vector<Listed> packs;
    while (select.row()) {
        std::string key = select.text(0);
        if (isMapPackKey(key))
            packs.push_back({key, select.text(1)});
    }
    return packs;
}

std::optional<json::object> MapPackStore::read(std::string_view key) const
{
    Connection connection(file_);
    Statement select(connection, "SELECT name, features FROM fonds WHERE key = ?1");
    select.bind(1, key);
    if (!select.row())
        return std::nullopt;
    std::string name = select.text(0);
    ParsedJson features = parseJson(select.text(1));
    // Features that do not parse as a list make the pack count as absent, so callers get nullopt
    // and not an exception.
    if (!features.ok || !features.value.is_array())
        return std::nullopt;
    return json::object{{"name", name}, {"features", std::move(features.value)}};
}

void MapPackStore::put(std::string_view key, const json::object& pack)
{
    if (key == PRINCIPAL_PACK || !isMapPackKey(key))
        throw std::runtime_error("fonds cartographiques : clé refusée");
    Connection connection(file_);
    Statement insert(connection, "INSERT OR REPLACE INTO fonds(key, name, features) VALUES(?1, ?2, ?3)");
    insert.bind(1, key);
    insert.bind(2, textField(pack, "name"));
    const json::value* features = pack.if_contains("features");
    insert.bind(3, features ? toJsonText(*features) : std::string("[]"));
    insert.row();
    connection.commit();
}

void MapPackStore::remove(std::string_view key)
{
    if (key == PRINCIPAL_PACK)
        throw std::runtime_error("fonds cartographiques : le fond historique n’est jamais supprimé");
    Connection connection(file_);
    Statement erase(connection, "DELETE FROM fonds WHERE key = ?1");
    erase.bind(1, key);
    erase.row();
    connection.commit();
}

void openMapPacks(MapPackState& state, const MapPackStore& store)
{
    state.error.clear();
    try {
        auto principal = store.read(PRINCIPAL_PACK);
        state.packs = store.list();
        state.activeId = std::string(PRINCIPAL_PACK);
        // Both reads come before the active pack changes, so a failing one leaves it in place. A
        // missing historic pack is no error: `active` is then empty.
        state.active = std::move(principal);
    } catch (const std::exception&) {
        state.error = "Lecture des fonds hors ligne impossible.";
    }
    updateBounds(state);
}

void importMapPack(MapPackState& state, MapPackStore& store, std::string_view fileName, std::string_view text,
                   const Clock& clock)
{
    state.error.clear();
    MapPackValidation validation = validateMapPack(fileName, text);
    if (!validation.error.empty()) {
        state.error = validation.error;
        return;
    }
    try {
        std::string key = newMapPackKey(clock);
        store.put(key, validation.pack);
        state.packs = store.list();
        state.activeId = key;
        // The pack is moved only once `put` has read it. Id and pack change together after the
        // store and the list have succeeded, so an earlier failure leaves the previous pack
        // active.
        state.active = std::move(validation.pack);
    } catch (const std::exception&) {
        state.error = "Import impossible.";
    }
    updateBounds(state);
}

void selectMapPack(MapPackState& state, const MapPackStore& store, std::string_view id)
{
    state.error.clear();
    try {
        if (id != PRINCIPAL_PACK && !listed(state, id)) {
            state.error = "Pack introuvable.";
            return;
        }
        auto pack = store.read(id);
        if (!pack) {
            state.error = "Pack introuvable.";
            return;
        }
        state.activeId = std::string(id);
        state.active = std::move(pack);
    } catch (const std::exception&) {
        state.error = "Sélection impossible.";
    }
    updateBounds(state);
}

void toggleMapOverlay(MapPackState& state, const MapPackStore& store, std::string_view id, bool on)
{
    state.error.clear();
    // Removing first prevents duplicates: switching on an overlay that is already on reloads it
    // and puts it last. If that reload fails, the overlay stays off.
    std::erase_if(state.overlays, [&](const auto& overlay) { return overlay.first == id; });
    // Only a listed pack can be laid over the map: any other key of the store is not a pack of this list.
    bool listed = std::any_of(state.packs.begin(), state.packs.end(), [&](const auto& pack) { return pack.id == id; });
    if (on && !listed) {
        state.error = "Pack introuvable.";
    } else if (on) {
        try {
            auto pack = store.read(id);
            if (pack)
                state.overlays.emplace_back(std::string(id), std::move(*pack));
            else
                state.error = "Pack introuvable.";
        } catch (const std::exception&) {
            state.error = "Calque indisponible.";
        }
    }
    updateBounds(state);
}

void removeActiveMapPack(MapPackState& state, MapPackStore& store)
{
    state.error.clear();
    if (state.activeId == PRINCIPAL_PACK) {
        state.error = "Le fond historique est protégé. Importez un nouveau pack pour changer de fond.";
        return;
    }
    try {
        store.remove(state.activeId);
        // This must run before `activeId` is reassigned, or the removed pack would remain as an
        // overlay.
        std::erase_if(state.overlays, [&](const auto& overlay) { return overlay.first == state.activeId; });
        state.packs = store.list();
        state.activeId = std::string(PRINCIPAL_PACK);
        state.active = store.read(PRINCIPAL_PACK);
        // Without a readable historic pack, the first listed one takes over. Keys starting with
        // `pack:` sort before `principal`, so an import is preferred, and among import times of
        // equal length the oldest.
        if (!state.active && !state.packs.empty()) {
            state.activeId = state.packs.front().id;
            state.active = store.read(state.activeId);
        }
    } catch (const std::exception&) {
        state.error = "Retrait du pack impossible.";
    }
    updateBounds(state);
}

} // namespace ornaki
