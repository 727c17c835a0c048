// The local store: a persistent key-value map of strings in one SQLite file, and the register
// primitives over it. Every call is atomic and durable. A write is refused when the backup document of
// the resulting store would exceed the host's limit, so every store the application accepts can be
// backed up. Parsed registers are cached until their key is written.
#pragma once

#include "json.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ornaki {

// The largest backup document the host accepts, in bytes.
inline constexpr std::size_t BACKUP_LIMIT_BYTES = 60'000'000;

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
} // namespace StorageKey

struct StorageKeyEntry
{
    std::string_view member;
    std::string_view key;
};
// The key map in its fixed order.
const std::vector<StorageKeyEntry>& storageKeyMap();
bool isBackupBookkeepingKey(std::string_view key);

// A register as read: never null, shared with the store's cache, so copy before changing it.
using Rows = std::shared_ptr<const json::array>;

class Store
{
public:
    // Opens (creating if needed) the store file. Throws std::runtime_error when the file cannot be opened.
    explicit Store(const std::filesystem::path& file, std::size_t quotaBytes = BACKUP_LIMIT_BYTES);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    std::optional<std::string> get(std::string_view key) const;
    // False when refused by the quota or the disk; nothing changes then.
    bool set(std::string_view key, std::string_view value);
    bool remove(std::string_view key);
    std::vector<std::string> keys() const;

    // Size in bytes the backup document of the current store would have.
    std::size_t backupSize() const { return backupSize_; }

    // Test hook: the nth write from now (1 = the next one) fails as if the disk refused it.
    void failNthWrite(int nth) { failCountdown_ = nth; }

    // Parse cache, used by the register primitives.
    struct Cached
    {
        Rows collection;                           // loadCollection's view
        std::shared_ptr<const json::value> parsed; // whole parsed value (null when not JSON)
        bool parsedOk = false;
    };
    Cached* cached(std::string_view key);
    void remember(std::string_view key, Cached entry);

private:
    bool writeAllowed();
    std::size_t entrySize(std::string_view key, std::string_view value) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* getStmt_ = nullptr;
    sqlite3_stmt* setStmt_ = nullptr;
    sqlite3_stmt* removeStmt_ = nullptr;
    sqlite3_stmt* keysStmt_ = nullptr;
    std::size_t quota_;
    std::size_t backupSize_ = 0;
    std::unordered_map<std::string, std::size_t> entrySizes_;
    std::unordered_map<std::string, Cached> cache_;
    int failCountdown_ = 0;
};

// A register to change: a copy of the rows in memory of its own, so the copy and its edits are freed
// together when the register is replaced.
json::array editableCopy(const json::array& rows);
inline json::array editableCopy(const Rows& rows)
{
    return editableCopy(*rows);
}

// Elements that are non-null objects with a string `id`, in stored order; empty for absent, unreadable
// or non-array text. Never throws.
Rows loadCollection(Store& store, std::string_view key);
// Writes the rows' JSON text under the key; false when the store refused it.
bool saveCollection(Store& store, std::string_view key, const json::array& rows);
// The same, handing the rows over to the parse cache instead of copying them.
bool saveCollection(Store& store, std::string_view key, json::array&& rows);

struct RawRows
{
    std::vector<json::object> lignes;
    bool erreur = false; // the stored text is not JSON, or not an array
};
RawRows readRawRows(Store& store, std::string_view key);

// A single settings document: the stored object, or nullopt when absent or not a JSON object.
std::optional<json::object> loadDocument(Store& store, std::string_view key);

// Writes several keys all or nothing: keeps each key's raw text (or its absence), writes in order, and
// on the first refusal puts every kept text back (ignoring failures while doing so).
class MultiKeyWrite
{
public:
    explicit MultiKeyWrite(Store& store) : store_(store) {}
    MultiKeyWrite& collection(std::string_view key, const json::array& rows);
    MultiKeyWrite& document(std::string_view key, std::string text);
    MultiKeyWrite& removal(std::string_view key);
    bool commit();

private:
    struct Step
    {
        std::string key;
        std::optional<std::string> text; // nullopt: remove the key
        const json::array* rows = nullptr;
    };
    Store& store_;
    std::vector<Step> steps_;
};

} // namespace ornaki
