// The central PostgreSQL database's side that is not the push: its connection, its schema (created and upgraded
// under an advisory lock, versioned in `ornaki_schema`) and `ornaki-bovara --central-init`.
//
// Schema version 2:
// - `ornaki_installations`: identity, name, region, pass and position of a push under way, last push,
//   records sent, and `sequence_acquittee` (the last change sequence acknowledged).
// - `ornaki_enregistrements`: one row per (installation, register, id), its `sequence`, body (`corps` jsonb,
//   or `corps_texte` for what jsonb refuses) and `supprime`. The primary key leads with the installation, so
//   one installation's push touches its own part of the index whatever the number of installations; the
//   consolidated screens read one register across installations through a partial index on
//   (register, installation) of the records not deleted, and expression indexes on the fields they group on.
// - `ornaki_texte(jsonb)` (a JSON text as is, anything else ""), `ornaki_texte_net(jsonb)` (the same without
//   the white space around it) and `ornaki_nombre(jsonb)` (a number as is, a
//   text without its white space and with its first comma as a point), immutable, so indexes may use them.
// Version 1 (what the push created before) is upgraded in place: columns added, indexes and functions made.
#pragma once

#include <libpq-fe.h>

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki::consolidation {

// A server message's first line (libpq's messages run on with details and hints).
std::string firstLine(const char* text);
// Whether a statement's result is a success (a command done or rows read).
bool ok(PGresult* result);
// Runs a statement without data (schema, transaction control): "" or the server's refusal, first line.
std::string run(PGconn* connection, const char* sql);

// A PostgreSQL text array's literal, bound as one parameter; with `emptyIsNull`, "" stands for NULL.
std::string textArray(const std::vector<std::string>& items, bool emptyIsNull = false);

// libpq's refusal as the user reads it: a French sentence, then libpq's first line for the administrator.
std::string connectionRefusal(const char* error);

// Creates the central schema when missing and upgrades an older one, in one transaction under an advisory
// lock (installations may push at once); refuses, in French, a schema made by a newer version. "" on success.
std::string ensureSchema(PGconn* connection);

// The schema's version (0 when there is none); -1 with `error` set when the server refuses the question.
int centralSchemaVersion(PGconn* connection, std::string& error);

using CentralConnection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
struct OpenedCentral
{
    CentralConnection connection{nullptr, PQfinish};
    std::string error; // French, for the user
};
// Where the password of a central connection may come from.
enum class CentralPassword
{
    FileOnly,      // `passfile` alone, even absent: an installation never reads its user's ~/.pgpass
    FileOrLibpq,   // `passfile` when it exists, else libpq's own sources (PGPASSWORD, PGPASSFILE, ~/.pgpass):
                   // an administrator's or a national service's computer
};
// Opens the central database at `uri`. With `readOnly`, every transaction of the session is read-only on the
// server's side.
OpenedCentral openCentral(const std::filesystem::path& passfile, std::string_view uri, bool readOnly,
                          CentralPassword password = CentralPassword::FileOrLibpq);

// `ornaki-bovara --central-init URI`: creates or upgrades the central schema and says so on `out`; refusals on
// `err`. The URI may not carry a password (it would show in the process list). Exit status 0 on success.
int initialiseCentralFromCommandLine(const std::filesystem::path& dataDir, std::string_view uri, std::ostream& out,
                                     std::ostream& err);

} // namespace ornaki::consolidation
