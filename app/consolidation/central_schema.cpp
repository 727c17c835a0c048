// The central schema: its creation, its upgrades, and the command that prepares a central database.
#include "consolidation/central_schema.hpp"

#include "consolidation/consolidation.hpp"

#include <array>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

namespace ornaki::consolidation {

namespace {

// The oldest server the central schema is written for.
constexpr int OLDEST_SERVER = 120000;
// The advisory lock that serialises schema creation and upgrades between installations pushing at once.
constexpr std::string_view SCHEMA_LOCK = "4212202601";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Version 1, as the first push made it.
constexpr const char* SCHEMA_V1 = R"sql(
CREATE TABLE ornaki_installations (
    installation uuid PRIMARY KEY,
    nom text NOT NULL DEFAULT '',
    region text NOT NULL DEFAULT '',
    passe bigint NOT NULL DEFAULT 0,
    position_registre text NOT NULL DEFAULT '',
    position_id text NOT NULL DEFAULT '',
    dernier_envoi timestamptz,
    envoyes bigint NOT NULL DEFAULT 0
);
CREATE TABLE ornaki_enregistrements (
    installation uuid NOT NULL REFERENCES ornaki_installations ON DELETE CASCADE,
    registre text NOT NULL,
    id text NOT NULL,
    passe bigint NOT NULL,
    corps jsonb,
    corps_texte text,
    supprime boolean NOT NULL DEFAULT false,
    PRIMARY KEY (installation, registre, id),
    CHECK ((corps IS NULL) <> (corps_texte IS NULL))
);
CREATE INDEX ornaki_enregistrements_registre ON ornaki_enregistrements (registre) WHERE NOT supprime;
)sql";

// Version 1 to 2: the change sequence of each record and the one acknowledged per installation, the reading
// functions, and the indexes the consolidated screens need. The white space removed from numbers is the one
// JavaScript's \s knows.
constexpr const char* UPGRADE_TO_V2 = R"sql(
ALTER TABLE ornaki_installations ADD COLUMN IF NOT EXISTS sequence_acquittee bigint NOT NULL DEFAULT 0;
ALTER TABLE ornaki_enregistrements ADD COLUMN IF NOT EXISTS sequence bigint NOT NULL DEFAULT 0;
CREATE OR REPLACE FUNCTION ornaki_texte(v jsonb) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT CASE WHEN jsonb_typeof(v) = 'string' THEN v #>> '{}' ELSE '' END $$;
CREATE OR REPLACE FUNCTION ornaki_texte_net(v jsonb) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT btrim(ornaki_texte(v), E' \t\n\r\f\u000b\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000\ufeff') $$;
CREATE OR REPLACE FUNCTION ornaki_nombre(v jsonb) RETURNS double precision
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
SELECT CASE
    WHEN t IS NULL OR t !~ '^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]{1,4})?$' THEN NULL
    WHEN abs(t::numeric) > 1e308 THEN NULL
    ELSE t::double precision
END
FROM (SELECT CASE jsonb_typeof(v)
    WHEN 'number' THEN v #>> '{}'
    WHEN 'string' THEN regexp_replace(
        regexp_replace(v #>> '{}', '[\s\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]', '', 'g'),
        ',', '.')
    END AS t) AS n
$$;
DROP INDEX IF EXISTS ornaki_enregistrements_registre;
CREATE INDEX IF NOT EXISTS ornaki_enregistrements_par_registre
    ON ornaki_enregistrements (registre, installation) WHERE NOT supprime;
CREATE INDEX IF NOT EXISTS ornaki_enregistrements_sequence ON ornaki_enregistrements (installation, sequence);
CREATE INDEX IF NOT EXISTS ornaki_enregistrements_lieux
    ON ornaki_enregistrements (registre, ornaki_texte(corps -> 'region'), ornaki_texte(corps -> 'departement'),
                               ornaki_texte(corps -> 'commune'))
    WHERE NOT supprime AND registre IN ('eleveurs', 'elevages');
CREATE INDEX IF NOT EXISTS ornaki_enregistrements_especes
    ON ornaki_enregistrements (registre, ornaki_texte(corps -> 'espece'), ornaki_texte(corps -> 'statut'))
    WHERE NOT supprime AND registre IN ('animaux', 'troupeaux');
CREATE INDEX IF NOT EXISTS ornaki_enregistrements_statuts
    ON ornaki_enregistrements (registre, ornaki_texte(corps -> 'statut'))
    WHERE NOT supprime AND registre IN ('sante', 'logistique', 'transformation');
)sql";

// The steps from version N - 1 to N, in order; the last one is `CENTRAL_SCHEMA_VERSION`.
constexpr std::array<const char*, 2> STEPS = {SCHEMA_V1, UPGRADE_TO_V2};
// The position in STEPS is the version a step starts from, so ensureSchema can use the version it
// reads as an index. Adding a step without raising the constant, or the reverse, stops the build
// here.
static_assert(STEPS.size() == CENTRAL_SCHEMA_VERSION);

// Trims the end of an error so that the closing parenthesis of the sentence built around it
// follows the text directly.
std::string withoutTrailingNewline(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

// Takes a null pointer as an empty text. libpq ends its messages with a newline and may add detail
// lines: "ERROR: x\nLINE 1: y\n" gives "ERROR: x".
std::string firstLine(const char* text)
{
    std::string line = text ? text : "";
    if (auto end = line.find('\n'); end != std::string::npos)
        line.resize(end);
    return line;
}

// Both statuses count because a SELECT, such as the one taking the advisory lock, reports tuples
// while BEGIN or CREATE reports a command. libpq gives a null result a fatal status, so a null
// pointer is a failure here too.
bool ok(PGresult* result)
{
    auto status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// An empty return means success, which lets callers chain statements on one error string. PQexec
// without parameters accepts several statements in one text, as the schema steps need;
// PQexecParams takes only one.
std::string run(PGconn* connection, const char* sql)
{
    Result result(PQexec(connection, sql), PQclear);
    return ok(result.get()) ? std::string() : firstLine(PQerrorMessage(connection));
}

// Writes a PostgreSQL array literal, to be bound as one text parameter and cast by the statement.
// The items a and b"c give {"a","b\"c"}, and no items give {}. With `emptyIsNull`, the items x and
// "" give {"x",NULL}: the push sends a record's body in one of two arrays and the empty slot of
// the other becomes NULL, as the table's CHECK on corps and corps_texte requires.
std::string textArray(const std::vector<std::string>& items, bool emptyIsNull)
{
    std::string out = "{";
    for (const auto& item : items) {
        // Even an empty item writes its two quotes, so anything longer than the opening brace
        // means that a separator is due.
        if (out.size() > 1)
            out += ',';
        // NULL must stay unquoted to be read as a null. An item whose text is NULL goes through
        // the quoted path below and remains text.
        if (emptyIsNull && item.empty()) {
            out += "NULL";
            continue;
        }
        out += '"';
        for (char c : item) {
            // Inside quotes only these two characters are special to the array parser; commas,
            // braces and line breaks pass as they are.
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

// Turns libpq's English message into a sentence for the user and keeps the original detail in
// parentheses. The first match wins, so the order of the tests matters; a text that matches none
// gets the general sentence.
std::string connectionRefusal(const char* error)
{
    std::string detail = firstLine(error);
    auto has = [&](std::string_view part) { return detail.find(part) != std::string::npos; };
    std::string sentence;
    if (has("password authentication failed") || has("no password supplied") || has("authentication failed"))
        sentence = "Connexion refusée : identifiant ou mot de passe incorrect pour la base centrale.";
    else if (has("does not exist"))
        sentence = "Connexion refusée : la base ou l'utilisateur indiqué n'existe pas sur le serveur.";
    else if (has("SSL") || has("certificate") || has("ssl"))
        sentence = "Connexion chiffrée impossible : le certificat du serveur n'a pas pu être vérifié.";
    else if (has("Connection refused") || has("could not connect") || has("No such file") || has("timeout") ||
             has("translate host name") || has("Network is unreachable") || has("No route to host"))
        sentence = "Base centrale injoignable : aucun serveur PostgreSQL ne répond à l'adresse indiquée.";
    else
        sentence = "Connexion impossible à la base centrale.";
    return detail.empty() ? sentence : sentence + " (" + detail + ")";
}

// Returns -1 with `error` filled when a query fails, 0 when the version table is absent or empty,
// and otherwise the highest version recorded.
int centralSchemaVersion(PGconn* connection, std::string& error)
{
    auto single = [&](const char* sql) -> std::optional<std::string> {
        Result result(PQexec(connection, sql), PQclear);
        if (!ok(result.get()) || PQntuples(result.get()) != 1) {
            error = firstLine(PQerrorMessage(connection));
            return std::nullopt;
        }
        return std::string(PQgetvalue(result.get(), 0, 0));
    };
    // to_regclass gives NULL for an unknown table instead of raising an error. An error would
    // abort the transaction ensureSchema has open around this call.
    auto exists = single("SELECT to_regclass('ornaki_schema') IS NOT NULL");
    if (!exists)
        return -1;
    if (*exists != "t")
        return 0;
    // max over an empty table is NULL. coalesce makes it 0, the case of a table ensureSchema has
    // just created.
    auto version = single("SELECT coalesce(max(version), 0) FROM ornaki_schema");
    return version ? std::atoi(version->c_str()) : -1;
}

// Does everything in one transaction of its own, so it must be called with none open. Each step
// runs only while `error` is empty; PostgreSQL rolls back table and index creation too, so a
// failure leaves the schema as it was. Returns an empty string on success.
std::string ensureSchema(PGconn* connection)
{
    std::string error = run(connection, "BEGIN");
    // Taken before the version is read: a second installation waits here until the first one
    // commits, then reads the new version and has no step to run. The end of the transaction
    // releases the lock.
    if (error.empty())
        error = run(connection, ("SELECT pg_advisory_xact_lock(" + std::string(SCHEMA_LOCK) + ")").c_str());
    if (error.empty())
        error = run(connection, "CREATE TABLE IF NOT EXISTS ornaki_schema (version integer NOT NULL)");
    int version = error.empty() ? centralSchemaVersion(connection, error) : -1;
    // Refused before any step, since this program has none for a newer schema. The rollback also
    // gives the lock back.
    if (error.empty() && version > CENTRAL_SCHEMA_VERSION) {
        run(connection, "ROLLBACK");
        return "La base centrale a été préparée par une version plus récente de l'application (schéma " +
               std::to_string(version) + ") : mettez l'application à jour avant de synchroniser.";
    }
    // Version 0 runs STEPS[0] then STEPS[1]; version 1 runs only STEPS[1]. A failed read leaves
    // -1, but `error` is then set and the loop never uses it as an index.
    for (int step = version; error.empty() && step < CENTRAL_SCHEMA_VERSION; ++step)
        error = run(connection, STEPS[static_cast<std::size_t>(step)]);
    if (error.empty() && version < CENTRAL_SCHEMA_VERSION) {
        // One row: the version now in place.
        error = run(connection, "DELETE FROM ornaki_schema");
        if (error.empty()) {
            // Kept in a named string because `values` holds only a pointer into it, which must
            // stay valid during the call.
            std::string target = std::to_string(CENTRAL_SCHEMA_VERSION);
            const char* values[] = {target.c_str()};
            Result inserted(PQexecParams(connection, "INSERT INTO ornaki_schema (version) VALUES ($1::integer)", 1,
                                         nullptr, values, nullptr, nullptr, 0),
                            PQclear);
            if (!ok(inserted.get()))
                error = firstLine(PQerrorMessage(connection));
        }
    }
    if (error.empty())
        error = run(connection, "COMMIT");
    // The message was copied before this ROLLBACK, which would otherwise replace the connection's
    // error text.
    if (!error.empty()) {
        run(connection, "ROLLBACK");
        return "Impossible de préparer la base centrale (" + withoutTrailingNewline(error) + ").";
    }
    return "";
}

// Callers must test `error` before using the connection: the connection can be non-null even when
// the opening failed or the server was refused.
OpenedCentral openCentral(const std::filesystem::path& passfile, std::string_view uri, bool readOnly,
                          CentralPassword password)
{
    // These two strings own the text that the pointer arrays refer to, so they must live until the
    // connection call returns.
    std::string dbname(uri);
    std::string file = passfile.string();
    // libpq reads the entries in order and a later one wins, so the values placed after dbname
    // override the same settings in the address.
    std::vector<const char*> keywords = {"dbname", "connect_timeout", "application_name", "client_encoding"};
    std::vector<const char*> values = {dbname.c_str(), "5", "ornaki-bovara", "UTF8"};
    std::error_code ignored;
    // With FileOnly the path is passed even if no file is there, so libpq does not turn to the
    // user's default password file. Otherwise only an existing file is named, which leaves that
    // default available.
    if (password == CentralPassword::FileOnly ||
        (!file.empty() && std::filesystem::is_regular_file(passfile, ignored))) {
        keywords.push_back("passfile");
        values.push_back(file.c_str());
    }
    // Sent at connection time, so transactions start read-only without a statement of their own.
    if (readOnly) {
        keywords.push_back("options");
        values.push_back("-c default_transaction_read_only=on");
    }
    // libpq finds the end of the arrays by a null keyword, so this must follow the optional
    // entries.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    OpenedCentral opened;
    // The final 1 makes libpq expand dbname as a full connection address instead of taking it as a
    // plain database name.
    opened.connection.reset(PQconnectdbParams(keywords.data(), values.data(), 1));
    if (!opened.connection) {
        opened.error = "Connexion impossible à la base centrale : mémoire insuffisante.";
        return opened;
    }
    if (PQstatus(opened.connection.get()) != CONNECTION_OK) {
        opened.error = connectionRefusal(PQerrorMessage(opened.connection.get()));
        return opened;
    }
    // The server's notices ("already exists, skipping") are not for the user.
    PQsetNoticeProcessor(
        opened.connection.get(), [](void*, const char*) {}, nullptr);
    // The server gives its version as one number: 110022 is below 120000 and is shown as 11.
    int version = PQserverVersion(opened.connection.get());
    if (version < OLDEST_SERVER)
        opened.error = "Serveur PostgreSQL trop ancien (version " + std::to_string(version / 10000) +
                       ") : la base centrale demande la version 12 ou plus récente.";
    return opened;
}

// Exit codes: 2 for a command that cannot be used as typed, 1 when the connection or the schema
// fails, 0 on success.
int initialiseCentralFromCommandLine(const std::filesystem::path& dataDir, std::string_view typed, std::ostream& out,
                                     std::ostream& err)
{
    auto parsed = parseCentralAddress(typed);
    if (auto* refusal = std::get_if<std::string>(&parsed)) {
        err << *refusal << "\n";
        return 2;
    }
    const CentralAddress& address = std::get<CentralAddress>(parsed);
    if (!address.password.empty()) {
        err << "Le mot de passe ne doit pas figurer dans la commande : donnez-le par la variable PGPASSWORD ou le "
               "fichier ~/.pgpass.\n";
        return 2;
    }
    OpenedCentral opened = openCentral(passwordFile(dataDir), address.uri, false);
    if (!opened.error.empty()) {
        err << opened.error << "\n";
        return 1;
    }
    std::string error;
    // Read only to check access and choose the closing message; ensureSchema reads the version
    // again under its lock.
    int before = centralSchemaVersion(opened.connection.get(), error);
    if (before < 0) {
        err << "Impossible de lire la version de la base centrale (" << error << ").\n";
        return 1;
    }
    if (std::string refusal = ensureSchema(opened.connection.get()); !refusal.empty()) {
        err << refusal << "\n";
        return 1;
    }
    // A version above the constant was refused by ensureSchema, so what remains is equal, 0 for a
    // new database, or an older version such as 1.
    if (before == CENTRAL_SCHEMA_VERSION)
        out << "La base centrale est déjà à jour (schéma " << CENTRAL_SCHEMA_VERSION << ").\n";
    else if (before == 0)
        out << "Base centrale préparée (schéma " << CENTRAL_SCHEMA_VERSION << ").\n";
    else
        out << "Base centrale mise à jour du schéma " << before << " au schéma " << CENTRAL_SCHEMA_VERSION << ".\n";
    return 0;
}

} // namespace ornaki::consolidation
