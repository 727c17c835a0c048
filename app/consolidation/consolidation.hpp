// Consolidation: this installation's identity and the push of its records to a central PostgreSQL database
// that a union of cooperatives or a national service reads across many installations.
//
// What is kept, and where:
// - The installation document (`INSTALLATION_KEY`, one whole value): the identity (a random UUID made at the
//   first start), the central database's address without its password, the last successful push (date,
//   changes sent), and the position the central side acknowledged (`position`: sequence, key, id; with
//   `premierEnvoi` while the first push is under way). It is backup bookkeeping: never written into a
//   backup and never replaced by a restore, so a restore keeps the identity of the computer it is restored on.
//   The start-up step also holds the document as this computer knew it and writes it back if it ever differs.
// - The password: never in the store, never shown. It lives in `base-centrale.pgpass` (the `.pgpass` format,
//   mode 0600) in the application's data folder, handed to libpq as its `passfile`. The user's own
//   ~/.pgpass is not read for this connection.
//
// The push (`push`) sends the store's changes (`Store::changesAfter`) after the position the central side last
// acknowledged, in sequence order, in batches: a record of a register held in rows under (register, id), any
// other value whole under (register, "") — a settings document, an array holding other elements than records —,
// and a tombstone as `supprime = true`. The register is named by its member in the key map (`animaux`), a key
// outside it by the key itself. Each batch is one PostgreSQL transaction (tombstones, then one prepared upsert of
// the batch as bound arrays, each record keeping its change's sequence in `passe`) that also stores, centrally,
// the position it reached (sequence, register, id); the local position is advanced only after the commit, and the
// tombstones acknowledged are then forgotten. An interrupted push resumes from the local position; a batch
// committed but not acknowledged locally is sent again, which the upserts make harmless. Backup bookkeeping (this
// document included) is never sent.
//
// The first push of an installation (no position yet: a new one, or one whose store did not number its changes)
// sends everything; its first batch sets the installation's central records unseen (`passe` 0) and its end marks
// deleted those it did not send, which the central side held from earlier full passes.
//
// The central side never writes into an installation: nothing here reads anything back from it but the
// schema's version and the server's answers.
#pragma once

#include "core/app_state.hpp"
#include "core/html.hpp"
#include "core/router.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

namespace ornaki::consolidation {

inline constexpr std::string_view INSTALLATION_KEY = StorageKey::installation;
// The central schema this version of the application creates and reads.
inline constexpr int CENTRAL_SCHEMA_VERSION = 2;
inline constexpr std::size_t BATCH_SIZE = 5'000;

// A version 4 UUID from the system's random source, in its 36-character form.
std::string newInstallationId();
// The installation document as this computer knows it (the store's when not yet read), and its write: false
// when the store refused it.
json::object installationDocument(AppState& state);
bool saveInstallationDocument(AppState& state, const json::object& document);
// The installation's identity ("" when the store has none yet).
std::string installationId(Store& store);

// A central database's address as typed: the URI without its password, and the password and user it carried.
struct CentralAddress
{
    std::string uri;      // postgresql://… with no password
    std::string user;     // "" when the URI names none
    std::string password; // "" when the URI carries none
};
// Refuses, in French, what is not a PostgreSQL URI this application can use.
std::variant<CentralAddress, std::string> parseCentralAddress(std::string_view text);

// The password file in the data folder (fixed name).
std::filesystem::path passwordFile(const std::filesystem::path& dataDir);
// Writes the file's one entry (any host, port, database and user: the file serves the stored address alone),
// mode 0600 from its creation, written aside then renamed; an empty password removes the file. False when the
// disk refuses.
bool writePasswordFile(const std::filesystem::path& dataDir, std::string_view password);

// The stored address ("" when none).
std::string centralUri(Store& store);

struct ConnectionCheck
{
    bool ok = false;
    std::string message; // French, for the user
};
ConnectionCheck testConnection(const std::filesystem::path& dataDir, std::string_view uri);

struct PushOptions
{
    std::size_t batchSize = BATCH_SIZE;
    // Called after each batch's commit and before the local acknowledgement (1, 2, …), and once more with 0
    // after the final commit: tests stop the process there.
    std::function<void(int)> afterCommit;
    // Called after the local acknowledgement of each batch: answering false stops the push there, as an
    // interruption would.
    std::function<bool(int)> afterAcknowledgement;
};
struct PushResult
{
    bool complete = false;
    std::size_t sent = 0; // records sent by this run
    std::string message;  // French, for the user
};
PushResult push(AppState& state, std::string_view uri, const PushOptions& options = {});

// `ornaki-bovara --synchroniser [URI]`, for a scheduled task: one push without window, with the stored address
// when none is given (an address given keeps the stored password file and may not carry a password), progress on
// `out`, refusals on `err`. The exit status: 0 only when everything was acknowledged.
int synchroniseFromCommandLine(AppState& state, std::string_view uri, std::ostream& out, std::ostream& err);

Html consolidationSection(AppState& state);
// Also adds the start-up step that makes the identity at the first start and puts the document this computer
// knew back after a restore replaced it.
void registerConsolidationRoutes(Router& router);

} // namespace ornaki::consolidation
