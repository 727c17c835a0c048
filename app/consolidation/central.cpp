// The central PostgreSQL side: connection, schema, and the push of this installation's records.
#include "central_schema.hpp"
#include "consolidation.hpp"

#include "core/helpers.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

namespace ornaki::consolidation {

namespace {

// The oldest server the central schema is written for.
constexpr int OLDEST_SERVER = 120000;
using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::string firstLine(const char* text)
{
    std::string line = text ? text : "";
    if (auto end = line.find('\n'); end != std::string::npos)
        line.resize(end);
    return line;
}

struct Opened
{
    Connection connection{nullptr, PQfinish};
    std::string error;
};

Opened open(const std::filesystem::path& dataDir, std::string_view uri)
{
    std::string dbname(uri);
    std::string passfile = passwordFile(dataDir).string();
    std::array<const char*, 6> keywords = {"dbname",           "passfile",        "connect_timeout",
                                           "application_name", "client_encoding", nullptr};
    std::array<const char*, 6> values = {dbname.c_str(), passfile.c_str(), "5", "ornaki-bovara", "UTF8", nullptr};
    Opened opened;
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
    int version = PQserverVersion(opened.connection.get());
    if (version < OLDEST_SERVER)
        opened.error = "Serveur PostgreSQL trop ancien (version " + std::to_string(version / 10000) +
                       ") : la base centrale demande la version 12 ou plus récente.";
    return opened;
}

bool ok(PGresult* result)
{
    auto status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A statement without data (schema, transaction control).
std::string run(PGconn* connection, const char* sql)
{
    Result result(PQexec(connection, sql), PQclear);
    return ok(result.get()) ? std::string() : firstLine(PQerrorMessage(connection));
}

Result runWith(PGconn* connection, const char* sql, const std::vector<std::string>& parameters)
{
    std::vector<const char*> values;
    for (const auto& parameter : parameters)
        values.push_back(parameter.c_str());
    return Result(
        PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
        PQclear);
}

Result runPrepared(PGconn* connection, const char* name, const std::vector<std::string>& parameters)
{
    std::vector<const char*> values;
    for (const auto& parameter : parameters)
        values.push_back(parameter.c_str());
    return Result(PQexecPrepared(connection, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0),
                  PQclear);
}

struct Entry
{
    std::string registre;
    std::string id;
    std::string body;
};

// A body jsonb cannot take (a lone surrogate or a NUL escape, which the store may hold) goes as text instead.
bool needsText(std::string_view body)
{
    for (std::size_t at = body.find("\\u"); at != std::string_view::npos; at = body.find("\\u", at + 2)) {
        std::string_view code = body.substr(at + 2, 4);
        if (code == "0000")
            return true;
        if (code.size() == 4 && (code[0] == 'd' || code[0] == 'D') &&
            std::string_view("89abcdefABCDEF").find(code[1]) != std::string_view::npos)
            return true;
    }
    return false;
}

// Every record of every register held as an array, sorted by (register, id): the order a pass follows, so its
// position is a key that stays meaningful when records are added or removed meanwhile. Records that share an
// identity within a register are kept apart by a `#n` suffix on the later ones, so none is lost centrally.
std::vector<Entry> collect(Store& store, std::vector<std::string>& registersRead)
{
    std::vector<Entry> entries;
    for (const auto& [member, key] : storageKeyMap()) {
        RawRowsView view = rawRowsView(store, key);
        if (view.erreur || !view.array)
            continue;
        registersRead.emplace_back(member);
        std::string_view idField = recordIdField(key);
        Rows rows = loadCollection(store, key);
        std::size_t first = entries.size();
        for (const auto& element : *rows) {
            const json::object& record = element.as_object();
            entries.push_back({std::string(member), textOf(record, idField), toJsonText(record)});
        }
        std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.id < b.id; });
        std::string base;
        std::size_t occurrence = 0;
        for (std::size_t i = first; i < entries.size(); ++i) {
            if (i > first && entries[i].id == base)
                entries[i].id = base + "#" + std::to_string(++occurrence);
            else {
                base = entries[i].id;
                occurrence = 1;
            }
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.registre, a.id) < std::tie(b.registre, b.id);
    });
    return entries;
}

// A whole batch in one statement (one round trip whatever the distance to the server): its registers, ids and
// bodies as four bound text arrays. Identities are distinct within a pass, as one upsert requires.
constexpr const char* UPSERT_RECORD = R"sql(
INSERT INTO ornaki_enregistrements (installation, registre, id, passe, corps, corps_texte, supprime)
SELECT $1::uuid, r, i, $2::bigint, c::jsonb, t, false
FROM unnest($3::text[], $4::text[], $5::text[], $6::text[]) AS u (r, i, c, t)
ON CONFLICT (installation, registre, id) DO UPDATE
SET passe = EXCLUDED.passe, corps = EXCLUDED.corps, corps_texte = EXCLUDED.corps_texte, supprime = false
)sql";

constexpr const char* UPSERT_INSTALLATION = R"sql(
INSERT INTO ornaki_installations (installation, nom, region, passe, position_registre, position_id)
VALUES ($1::uuid, $2, $3, $4::bigint, $5, $6)
ON CONFLICT (installation) DO UPDATE
SET nom = EXCLUDED.nom, region = EXCLUDED.region, passe = EXCLUDED.passe,
    position_registre = EXCLUDED.position_registre, position_id = EXCLUDED.position_id
)sql";

// The end of a pass: what this installation no longer holds, among the registers read, is marked deleted.
constexpr const char* END_OF_PASS_DELETIONS = R"sql(
UPDATE ornaki_enregistrements SET supprime = true, passe = $2::bigint
WHERE installation = $1::uuid AND passe < $2::bigint AND NOT supprime AND registre = ANY ($3::text[])
)sql";

constexpr const char* END_OF_PASS = R"sql(
UPDATE ornaki_installations
SET position_registre = '', position_id = '', dernier_envoi = now(), envoyes = $2::bigint
WHERE installation = $1::uuid
)sql";

// A PostgreSQL text array's literal, bound as one parameter; with `emptyIsNull`, "" stands for NULL.
std::string textArray(const std::vector<std::string>& items, bool emptyIsNull = false)
{
    std::string out = "{";
    for (const auto& item : items) {
        if (out.size() > 1)
            out += ',';
        if (emptyIsNull && item.empty()) {
            out += "NULL";
            continue;
        }
        out += '"';
        for (char c : item) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

PushResult failed(PGconn* connection, std::size_t sent, std::string_view why)
{
    if (connection)
        run(connection, "ROLLBACK");
    PushResult result;
    result.sent = sent;
    result.message = "Synchronisation interrompue : " + std::string(why) +
                     " Les données locales sont intactes ; relancez la synchronisation.";
    return result;
}

} // namespace

ConnectionCheck testConnection(const std::filesystem::path& dataDir, std::string_view uri)
{
    Opened opened = open(dataDir, uri);
    if (!opened.error.empty())
        return {false, opened.error};
    int version = PQserverVersion(opened.connection.get());
    return {true, "Connexion réussie à la base centrale (PostgreSQL " + std::to_string(version / 10000) + ")"};
}

PushResult push(AppState& state, std::string_view uri, const PushOptions& options)
{
    json::object document = installationDocument(state);
    std::string installation = textOf(document, "id");
    if (installation.empty()) {
        PushResult refused;
        refused.message = "Cette installation n'a pas encore d'identifiant : redémarrez l'application.";
        return refused;
    }
    Opened opened = open(state.dataDir, uri);
    if (!opened.error.empty())
        return failed(nullptr, 0, opened.error);
    PGconn* connection = opened.connection.get();
    if (std::string error = ensureSchema(connection); !error.empty())
        return failed(nullptr, 0, error);
    for (auto [name, sql] : {std::pair{"upsert", UPSERT_RECORD}, std::pair{"acquittement", UPSERT_INSTALLATION}}) {
        Result prepared(PQprepare(connection, name, sql, 0, nullptr), PQclear);
        if (!ok(prepared.get()))
            return failed(nullptr, 0, "la base centrale refuse les requêtes de l'application.");
    }

    std::string nom = textOf(state.structure, "nom");
    std::string region = textOf(state.structure, "region");
    // A pass under way resumes after its last acknowledged record; otherwise a new pass starts, numbered after
    // both the local and the central count (a pass the central side completed may not have been acknowledged).
    std::int64_t passe = 0;
    std::string afterRegistre, afterId;
    std::size_t sentBefore = 0;
    if (auto* running = document.if_contains("enCours"); running && running->is_object()) {
        passe = static_cast<std::int64_t>(jsNumberField(running->as_object(), "passe"));
        afterRegistre = textOf(running->as_object(), "registre");
        afterId = textOf(running->as_object(), "id");
        sentBefore = static_cast<std::size_t>(jsNumberField(running->as_object(), "envoyes"));
    }
    if (passe <= 0) {
        Result central =
            runWith(connection, "SELECT passe FROM ornaki_installations WHERE installation = $1::uuid", {installation});
        if (!ok(central.get()))
            return failed(nullptr, 0, firstLine(PQerrorMessage(connection)));
        std::int64_t centralPasse = PQntuples(central.get()) == 1 ? std::atoll(PQgetvalue(central.get(), 0, 0)) : 0;
        passe = std::max<std::int64_t>(static_cast<std::int64_t>(jsNumberField(document, "passe")), centralPasse) + 1;
    }
    std::string passeText = std::to_string(passe);

    std::vector<std::string> registersRead;
    std::vector<Entry> entries = collect(state.store, registersRead);
    auto begin = entries.begin();
    if (!afterRegistre.empty() || !afterId.empty())
        begin = std::upper_bound(entries.begin(), entries.end(), std::tie(afterRegistre, afterId),
                                 [](const auto& key, const Entry& e) { return key < std::tie(e.registre, e.id); });

    std::size_t sent = 0;
    int batch = 0;
    std::size_t size = std::max<std::size_t>(options.batchSize, 1);
    for (auto at = begin; at != entries.end();) {
        auto end = entries.end() - at > static_cast<std::ptrdiff_t>(size) ? at + static_cast<std::ptrdiff_t>(size)
                                                                          : entries.end();
        const Entry& last = *(end - 1);
        if (std::string error = run(connection, "BEGIN"); !error.empty())
            return failed(connection, sent, error);
        Result acknowledged =
            runPrepared(connection, "acquittement", {installation, nom, region, passeText, last.registre, last.id});
        if (!ok(acknowledged.get()))
            return failed(connection, sent, firstLine(PQerrorMessage(connection)));
        std::vector<std::string> registres, ids, bodies, texts;
        for (auto it = at; it != end; ++it) {
            bool asText = needsText(it->body);
            registres.push_back(it->registre);
            ids.push_back(it->id);
            bodies.push_back(asText ? std::string() : it->body);
            texts.push_back(asText ? it->body : std::string());
        }
        Result upserted = runPrepared(connection, "upsert",
                                      {installation, passeText, textArray(registres), textArray(ids),
                                       textArray(bodies, true), textArray(texts, true)});
        if (!ok(upserted.get()))
            return failed(connection, sent,
                          "la base centrale a refusé un lot d'enregistrements (" +
                              firstLine(PQerrorMessage(connection)) + ").");
        if (std::string error = run(connection, "COMMIT"); !error.empty())
            return failed(connection, sent, error);
        ++batch;
        sent += static_cast<std::size_t>(end - at);
        if (options.afterCommit)
            options.afterCommit(batch);
        // Acknowledged locally only now. A refused write leaves the previous position: the batch goes again.
        document["enCours"] = json::object{{"passe", passe},
                                           {"registre", last.registre},
                                           {"id", last.id},
                                           {"envoyes", static_cast<std::int64_t>(sentBefore + sent)}};
        saveInstallationDocument(state, document);
        at = end;
        if (options.afterAcknowledgement && !options.afterAcknowledgement(batch)) {
            PushResult stopped;
            stopped.sent = sent;
            stopped.message = "Synchronisation interrompue après " + std::to_string(batch) + " lot(s).";
            return stopped;
        }
    }

    // The end of the pass, one transaction: deletions, then the installation's last push.
    std::string error = run(connection, "BEGIN");
    if (error.empty()) {
        Result installationRow =
            runPrepared(connection, "acquittement", {installation, nom, region, passeText, "", ""});
        Result deletions =
            runWith(connection, END_OF_PASS_DELETIONS, {installation, passeText, textArray(registersRead)});
        Result closing = runWith(connection, END_OF_PASS, {installation, std::to_string(entries.size())});
        if (!ok(installationRow.get()) || !ok(deletions.get()) || !ok(closing.get()))
            error = firstLine(PQerrorMessage(connection));
    }
    if (error.empty())
        error = run(connection, "COMMIT");
    if (!error.empty())
        return failed(connection, sent, error);
    if (options.afterCommit)
        options.afterCommit(0);
    document.erase("enCours");
    document["passe"] = passe;
    document["dernierEnvoi"] = nowIsoUtc(state.clock);
    document["envoyes"] = static_cast<std::int64_t>(entries.size());
    saveInstallationDocument(state, document);

    PushResult done;
    done.complete = true;
    done.sent = sent;
    done.message = "Synchronisation terminée : " + formatNumberFr(static_cast<double>(entries.size()), 0) +
                   " enregistrements envoyés à la base centrale.";
    return done;
}

int synchroniseFromCommandLine(AppState& state, std::string_view typed, std::ostream& out, std::ostream& err)
{
    std::string uri = centralUri(state.store);
    if (!typed.empty()) {
        auto parsed = parseCentralAddress(typed);
        if (auto* error = std::get_if<std::string>(&parsed)) {
            err << *error << "\n";
            return 2;
        }
        if (!std::get<CentralAddress>(parsed).password.empty()) {
            err << "Le mot de passe ne doit pas figurer dans la commande : enregistrez-le dans Paramètres › 04 · "
                   "Consolidation.\n";
            return 2;
        }
        uri = std::get<CentralAddress>(parsed).uri;
    }
    if (uri.empty()) {
        err << "Aucune base centrale n'est renseignée : indiquez son adresse (postgresql://…) ou enregistrez-la dans "
               "Paramètres › 04 · Consolidation.\n";
        return 2;
    }
    out << "Synchronisation vers " << uri << "\n" << std::flush;
    PushOptions options;
    options.afterAcknowledgement = [&](int batch) {
        out << "Lot " << batch << " envoyé et acquitté\n" << std::flush;
        return true;
    };
    PushResult result = push(state, uri, options);
    (result.complete ? out : err) << result.message << "\n";
    return result.complete ? 0 : 1;
}

} // namespace ornaki::consolidation
