// Backups: the whole store as one self-checking JSON document, written by the host on demand, once a day at
// start-up and just before a restore; a chosen document verified and put back in place of the store in one
// operation; and the "Données et sauvegardes" section of the settings screen.
#pragma once

#include "app_state.hpp"
#include "helpers.hpp"
#include "html.hpp"
#include "router.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ornaki {

namespace PRODUCT {
inline constexpr std::string_view id = "elevage";
inline constexpr std::string_view nom = "ORNAKI Bovara";
inline constexpr std::string_view version = PRODUCT_VERSION;
} // namespace PRODUCT

inline constexpr std::string_view BACKUP_FORMAT = "ornaki-sauvegarde";

// Key order of a backup: by UTF-16 code units, as the page orders texts.
bool utf16Less(std::string_view a, std::string_view b);
// Every key of the store except the backup bookkeeping keys, in backup order.
std::vector<std::string> backedUpKeys(const Store& store);

// The members of `donnees`: key and stored text, in document order.
using BackupEntries = std::vector<std::pair<std::string_view, std::string_view>>;
// `{"key":"value",…}` escaping only `"`, `\` and control characters (short escapes for \b \t \n \f \r,
// else \u00xx), every other byte as it is: the text the digest covers.
std::string serialiseDonnees(const BackupEntries& donnees);
std::string sha256Hex(std::string_view bytes);
std::string backupDigest(const BackupEntries& donnees);

// The number of records a stored value holds: the length of a JSON array, 0 for anything else.
std::size_t countRecordsInValue(std::string_view text);
std::size_t countStoredRecords(Store& store);

struct BackupDocument
{
    std::string text;
    std::string creeLe;
    std::size_t enregistrements = 0;
};
BackupDocument buildBackupDocument(Store& store, const Clock& clock);
// The two ways it is made, byte for byte the same document. Streamed: escaped straight from the store's rows
// with the lengths and counts the store keeps, hashed as it is written; nullopt when the store holds a lone
// surrogate (or what was read does not match the store's lengths). From texts: each key's text as `get`
// answers it, measured, escaped and then hashed; the file carries a lone surrogate as its \u escape.
std::optional<BackupDocument> streamedBackupDocument(Store& store, const Clock& clock);
BackupDocument backupDocumentFromTexts(Store& store, const Clock& clock);
// Local date YYYY-MM-DD, with "-HHMMSS" when `withTime`.
std::string backupTimestamp(const Clock& clock, bool withTime);

struct WrittenBackup
{
    std::string chemin;
    std::string dossier;
    std::string avertissement; // what went wrong after the file was written, "" when nothing did
    std::size_t enregistrements = 0;
    // Without the host: the file the browser is offered instead.
    std::string downloadName;
    std::string downloadText;
};
// kind: "manuelle", "auto" or "avant-restauration". A failure is the host's text.
std::variant<WrittenBackup, std::string> writeBackup(AppState& state, std::string_view kind);

std::optional<std::string> lastBackupAt(Store& store);
bool autoBackupEnabled(Store& store);
bool setAutoBackup(Store& store, bool on);
// Once a day inside the window when there is data; false (and nothing shown) otherwise or on failure.
bool runAutomaticBackup(AppState& state);

// A backup that passed every check. The entries point into `document`.
struct VerifiedBackup
{
    json::value document;
    std::string nom;
    std::string version;
    std::string creeLe;
    std::string controle;
    BackupEntries donnees;
    std::size_t tables = 0;
    std::size_t enregistrements = 0;
};
// `size` is the file's size as the page saw it (a file too big is not even sent). The record count is only
// shown before a restore: `countRecords` false leaves it at 0 and spares parsing every value.
std::variant<VerifiedBackup, std::string> readBackupFile(std::string_view bytes, std::size_t size,
                                                         bool countRecords = true);

struct RestoreOutcome
{
    std::optional<std::string> error;        // nothing was changed when set
    std::optional<WrittenBackup> safetyCopy; // the copy taken first, when there was data
};
// Safety copy first, then every backed-up key replaced by the backup's members in one operation.
RestoreOutcome restoreBackup(AppState& state, const VerifiedBackup& backup);

// "14 mars 2025 à 09:30" (local time) for an ISO instant; the text itself when it is not one.
std::string frenchDateTime(std::string_view isoInstant);

Html backupSection(AppState& state);
void registerBackupRoutes(Router& router);

} // namespace ornaki
