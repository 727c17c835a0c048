// The central PostgreSQL side: connection, schema, and the push of this installation's records.
#include "central_schema.hpp"
#include "consolidation.hpp"

#include "core/helpers.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <tuple>
#include <vector>

namespace ornaki::consolidation {

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// An installation's connection: its password from its own file only.
OpenedCentral open(const std::filesystem::path& dataDir, std::string_view uri)
{
    return openCentral(passwordFile(dataDir), uri, false, CentralPassword::FileOnly);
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

// The name a key goes by centrally: its member in the key map (`animaux`), or the key itself.
std::string centralRegister(std::string_view key)
{
    for (const auto& [member, mapped] : storageKeyMap())
        if (mapped == key)
            return std::string(member);
    return std::string(key);
}

// Sends a page of the store's changes: tombstones first (a record removed then written again comes back by its
// upsert), then records and whole values, each with the sequence of the change.
constexpr const char* MARK_REMOVED = R"sql(
UPDATE ornaki_enregistrements e SET supprime = true, passe = u.s, sequence = u.s
FROM unnest($2::text[], $3::text[], $4::bigint[]) AS u (r, i, s)
WHERE e.installation = $1::uuid AND e.registre = u.r AND e.id = u.i AND e.sequence < u.s
)sql";

// A register held whole (a text the store keeps as it was written: a restored file's, another tool's) is sent
// as its records whenever it changes; the records it no longer holds, written by earlier changes, are deleted.
constexpr const char* MARK_REMOVED_FROM_WHOLE = R"sql(
UPDATE ornaki_enregistrements SET supprime = true, passe = $3::bigint, sequence = $3::bigint
WHERE installation = $1::uuid AND registre = $2 AND NOT supprime AND sequence < $3::bigint
  AND id <> ALL($4::text[])
)sql";

// A whole batch in one statement (one round trip whatever the distance to the server): its registers, ids,
// bodies and sequences as bound arrays. Identities are distinct within a page of changes, as one upsert requires.
constexpr const char* UPSERT_RECORD = R"sql(
INSERT INTO ornaki_enregistrements (installation, registre, id, passe, sequence, corps, corps_texte, supprime)
SELECT $1::uuid, r, i, s, s, c::jsonb, t, false
FROM unnest($2::text[], $3::text[], $4::text[], $5::text[], $6::bigint[]) AS u (r, i, c, t, s)
ON CONFLICT (installation, registre, id) DO UPDATE
SET passe = EXCLUDED.passe, sequence = EXCLUDED.sequence, corps = EXCLUDED.corps, corps_texte = EXCLUDED.corps_texte, supprime = false
)sql";

constexpr const char* UPSERT_INSTALLATION = R"sql(
INSERT INTO ornaki_installations (installation, nom, region, passe, sequence_acquittee, position_registre, position_id)
VALUES ($1::uuid, $2, $3, $4::bigint, $4::bigint, $5, $6)
ON CONFLICT (installation) DO UPDATE
SET nom = EXCLUDED.nom, region = EXCLUDED.region, passe = EXCLUDED.passe, sequence_acquittee = EXCLUDED.passe,
    position_registre = EXCLUDED.position_registre, position_id = EXCLUDED.position_id
)sql";

// The first push of an installation sends everything it holds; what the central side held of it before and the
// push did not send (records removed while pushes were full passes, before the store numbered its changes) is
// then marked deleted. Its first batch sets every central record of the installation unseen (`passe` 0): a sent
// one takes its change's sequence, at least 1.
constexpr const char* FIRST_PUSH_UNSEEN = R"sql(
UPDATE ornaki_enregistrements SET passe = 0 WHERE installation = $1::uuid
)sql";
constexpr const char* FIRST_PUSH_DELETIONS = R"sql(
UPDATE ornaki_enregistrements SET supprime = true
WHERE installation = $1::uuid AND passe = 0 AND NOT supprime
)sql";

constexpr const char* END_OF_PUSH = R"sql(
UPDATE ornaki_installations SET dernier_envoi = now(), envoyes = $2::bigint WHERE installation = $1::uuid
)sql";

bool isRegisterKey(std::string_view key)
{
    for (const auto& [member, mapped] : storageKeyMap())
        if (mapped == key)
            return true;
    return false;
}

// The records of a register held whole, as (id, body): its elements that are objects with a text identity
// (the register's identity field), as the screens read them; a later element sharing an identity gets a `#n` suffix so none is lost centrally. None when
// the key is no register or its text is not an array (a document, an unreadable text: sent whole). `foreign`
// tells that elements were left out (not records): the whole value is then sent too, under the id "".
std::optional<std::vector<std::pair<std::string, std::string>>> wholeRegister(std::string_view key,
                                                                                 const std::string& text,
                                                                                 bool& foreign)
{
    if (!isRegisterKey(key))
        return std::nullopt;
    auto parsed = parseJson(text);
    if (!parsed.ok || !parsed.value.is_array())
        return std::nullopt;
    std::string_view idField = recordIdField(key);
    std::vector<std::pair<std::string, std::string>> records;
    std::map<std::string, std::size_t> seen;
    for (const auto& element : parsed.value.as_array()) {
        // As the screens read it: objects with a text identity.
        const json::value* identity = element.is_object() ? element.as_object().if_contains(idField) : nullptr;
        if (!identity || !identity->is_string()) {
            foreign = true;
            continue;
        }
        std::string id(identity->as_string());
        if (std::size_t n = ++seen[id]; n > 1)
            id += "#" + std::to_string(n);
        records.emplace_back(std::move(id), toJsonText(element.as_object()));
    }
    return records;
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
    OpenedCentral opened = open(dataDir, uri);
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
    OpenedCentral opened = open(state.dataDir, uri);
    if (!opened.error.empty())
        return failed(nullptr, 0, opened.error);
    PGconn* connection = opened.connection.get();
    if (std::string error = ensureSchema(connection); !error.empty())
        return failed(nullptr, 0, error);
    for (auto [name, sql] : {std::pair{"upsert", UPSERT_RECORD}, std::pair{"suppression", MARK_REMOVED},
                             std::pair{"acquittement", UPSERT_INSTALLATION}}) {
        Result prepared(PQprepare(connection, name, sql, 0, nullptr), PQclear);
        if (!ok(prepared.get()))
            return failed(nullptr, 0, "la base centrale refuse les requêtes de l'application.");
    }

    std::string nom = textOf(state.structure, "nom");
    std::string region = textOf(state.structure, "region");
    // The last change the central side acknowledged, as this computer knows it: the push sends what follows.
    // None yet: the first push, which sends everything and marks what the central side held beyond it.
    Store::ChangePosition position;
    bool hadPosition = false;
    if (auto* at = document.if_contains("position"); at && at->is_object()) {
        const json::object& known = at->as_object();
        position.seq = static_cast<std::uint64_t>(std::max(0.0, jsNumberField(known, "sequence")));
        position.key = textOf(known, "cle");
        position.id = textOf(known, "id");
        hadPosition = true;
    }
    bool firstPush = !hadPosition || document.contains("premierEnvoi");

    std::size_t sent = 0;
    int batch = 0;
    std::size_t size = std::max<std::size_t>(options.batchSize, 1);
    for (;;) {
        std::vector<Store::Change> changes = state.store.changesAfter(position, size);
        if (changes.empty())
            break;
        const Store::Change& last = changes.back();
        std::string lastRegister = centralRegister(last.key);
        if (std::string error = run(connection, "BEGIN"); !error.empty())
            return failed(connection, sent, error);
        if (!hadPosition && batch == 0) {
            Result unseen = runWith(connection, FIRST_PUSH_UNSEEN, {installation});
            if (!ok(unseen.get()))
                return failed(connection, sent, firstLine(PQerrorMessage(connection)));
        }
        Result acknowledged =
            runPrepared(connection, "acquittement",
                        {installation, nom, region, std::to_string(last.seq), lastRegister, last.id});
        if (!ok(acknowledged.get()))
            return failed(connection, sent, firstLine(PQerrorMessage(connection)));
        std::vector<std::string> goneRegisters, goneIds, goneSeqs;
        std::vector<std::string> registres, ids, bodies, texts, seqs;
        std::vector<std::array<std::string, 3>> wholeRemovals; // register, sequence, ids kept
        for (const auto& change : changes) {
            if (!change.body) {
                // A register that was held whole is gone from the values (removed, or now held as records, which
                // come as changes of their own): what it sent before is deleted.
                if (change.id.empty() && isRegisterKey(change.key)) {
                    wholeRemovals.push_back({centralRegister(change.key), std::to_string(change.seq), textArray({})});
                    continue;
                }
                goneRegisters.push_back(centralRegister(change.key));
                goneIds.push_back(change.id);
                goneSeqs.push_back(std::to_string(change.seq));
                continue;
            }
            if (change.id.empty())
                if (bool foreign = false; auto whole = wholeRegister(change.key, *change.body, foreign)) {
                    if (foreign)
                        whole->emplace_back(std::string(), *change.body);
                    std::vector<std::string> kept;
                    for (auto& [id, body] : *whole) {
                        kept.push_back(id);
                        registres.push_back(centralRegister(change.key));
                        ids.push_back(std::move(id));
                        bool asText = needsText(body);
                        bodies.push_back(asText ? std::string() : body);
                        texts.push_back(asText ? std::move(body) : std::string());
                        seqs.push_back(std::to_string(change.seq));
                    }
                    wholeRemovals.push_back({centralRegister(change.key), std::to_string(change.seq), textArray(kept)});
                    continue;
                }
            // A whole value may be any text: what is not JSON goes as text, like a body jsonb refuses.
            bool asText = needsText(*change.body) || (change.id.empty() && !parseJson(*change.body).ok);
            registres.push_back(centralRegister(change.key));
            ids.push_back(change.id);
            bodies.push_back(asText ? std::string() : *change.body);
            texts.push_back(asText ? *change.body : std::string());
            seqs.push_back(std::to_string(change.seq));
        }
        if (!goneIds.empty()) {
            Result marked = runPrepared(connection, "suppression",
                                        {installation, textArray(goneRegisters), textArray(goneIds), textArray(goneSeqs)});
            if (!ok(marked.get()))
                return failed(connection, sent,
                              "la base centrale a refusé un lot de suppressions (" +
                                  firstLine(PQerrorMessage(connection)) + ").");
        }
        for (const auto& [registre, seq, kept] : wholeRemovals) {
            Result marked = runWith(connection, MARK_REMOVED_FROM_WHOLE, {installation, registre, seq, kept});
            if (!ok(marked.get()))
                return failed(connection, sent,
                              "la base centrale a refusé un lot de suppressions (" +
                                  firstLine(PQerrorMessage(connection)) + ").");
        }
        if (!ids.empty()) {
            Result upserted = runPrepared(connection, "upsert",
                                          {installation, textArray(registres), textArray(ids),
                                           textArray(bodies, true), textArray(texts, true), textArray(seqs)});
            if (!ok(upserted.get()))
                return failed(connection, sent,
                              "la base centrale a refusé un lot d'enregistrements (" +
                                  firstLine(PQerrorMessage(connection)) + ").");
        }
        if (std::string error = run(connection, "COMMIT"); !error.empty())
            return failed(connection, sent, error);
        ++batch;
        sent += changes.size();
        if (options.afterCommit)
            options.afterCommit(batch);
        // Acknowledged locally only now. A refused write leaves the previous position: the batch goes again.
        position = {last.seq, last.key, last.id};
        hadPosition = true;
        document["position"] =
            json::object{{"sequence", static_cast<std::int64_t>(last.seq)}, {"cle", last.key}, {"id", last.id}};
        if (firstPush)
            document["premierEnvoi"] = true;
        document.erase("enCours"); // a full pass of an older version, replaced by this push
        // The tombstones the central side has: those of the sequences before the last one sent.
        if (saveInstallationDocument(state, document) && last.seq > 0)
            state.store.purgeTombstones(last.seq - 1);
        if (options.afterAcknowledgement && !options.afterAcknowledgement(batch)) {
            PushResult stopped;
            stopped.sent = sent;
            stopped.message = "Synchronisation interrompue après " + std::to_string(batch) + " lot(s).";
            return stopped;
        }
    }

    // The end of the push, one transaction: the first push's deletions, then the installation's last push.
    std::string error = run(connection, "BEGIN");
    if (error.empty() && firstPush) {
        Result unseen(nullptr, PQclear);
        if (!hadPosition)
            unseen = runWith(connection, FIRST_PUSH_UNSEEN, {installation}); // nothing sent: everything went
        Result deletions = runWith(connection, FIRST_PUSH_DELETIONS, {installation});
        if ((!hadPosition && !ok(unseen.get())) || !ok(deletions.get()))
            error = firstLine(PQerrorMessage(connection));
    }
    if (error.empty()) {
        Result installationRow =
            runPrepared(connection, "acquittement",
                        {installation, nom, region, std::to_string(position.seq), centralRegister(position.key),
                         position.id});
        Result closing = runWith(connection, END_OF_PUSH, {installation, std::to_string(sent)});
        if (!ok(installationRow.get()) || !ok(closing.get()))
            error = firstLine(PQerrorMessage(connection));
    }
    if (error.empty())
        error = run(connection, "COMMIT");
    if (!error.empty())
        return failed(connection, sent, error);
    if (options.afterCommit)
        options.afterCommit(0);
    document.erase("enCours");
    document.erase("passe");
    document.erase("premierEnvoi");
    document["position"] =
        json::object{{"sequence", static_cast<std::int64_t>(position.seq)}, {"cle", position.key}, {"id", position.id}};
    document["dernierEnvoi"] = nowIsoUtc(state.clock);
    document["envoyes"] = static_cast<std::int64_t>(sent);
    if (saveInstallationDocument(state, document))
        state.store.purgeTombstones(position.seq);

    PushResult done;
    done.complete = true;
    done.sent = sent;
    done.message = "Synchronisation terminée : " + formatNumberFr(static_cast<double>(sent), 0) +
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
