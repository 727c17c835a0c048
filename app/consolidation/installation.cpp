// The installation's identity, the central database's address and password file, and the settings section.
#include "consolidation.hpp"

#include "core/backup.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/structure.hpp"
#include "core/text.hpp"
#include "core/ui.hpp"

#include <libpq-fe.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ornaki::consolidation {

namespace {

// Keeps this installation's identity and central address in one stored document and the password
// in a separate file, and serves the settings section that edits them. A start-up hook creates the
// identity, then holds a copy of the document that `installationDocument` and
// `saveInstallationDocument` share with it. A submitted address passes through
// `parseCentralAddress`, which splits off the password; the document is then saved, and the
// password file after it. The test and push routes read the address back from the store and hand
// it to `testConnection` and `push`.
constexpr std::string_view PASSWORD_FILE = "base-centrale.pgpass";

// The installation document as this computer knows it. It must outlive a start-up, which clears every
// screen's form state, so it is held by the start-up hook itself (one per application's router) and found
// there by type.
struct KeepInstallation
{
    // Shared, so that every copy of the hook refers to the same document, and so that the const
    // call operator can still change it.
    std::shared_ptr<std::optional<json::object>> known = std::make_shared<std::optional<json::object>>();
    std::string operator()(AppState& state) const;
};

// Null means that no router is attached or that the hook was never registered. A non-null pointer
// to an empty optional means that the hook has not yet settled on a document. Callers must test
// both.
std::optional<json::object>* memoryOf(AppState& state)
{
    if (state.router)
        for (const auto& hook : state.router->onStartUp)
            if (const auto* keep = hook.target<KeepInstallation>())
                return keep->known.get();
    return nullptr;
}

std::string KeepInstallation::operator()(AppState& state) const
{
    auto stored = loadDocument(state.store, INSTALLATION_KEY);
    if (*known) {
        // Another identity, or none, means a restore replaced or removed the document: the computer keeps its
        // own. The same identity is this computer's document, perhaps written since by another of its processes
        // (a push from the command line) or restored from its own backup: taken as stored.
        if (!stored || textOf(*stored, "id") != textOf(**known, "id"))
            state.store.set(INSTALLATION_KEY, toJsonText(**known));
        else
            *known = *stored;
        return "";
    }
    // First run in this process: a stored document that already has an id is adopted as it is. One
    // without an id keeps its other fields and gains `id` and `creeLe`.
    json::object document = stored.value_or(json::object{});
    if (textOf(document, "id").empty()) {
        document["id"] = newInstallationId();
        document["creeLe"] = nowIsoUtc(state.clock);
        // A refused write leaves the installation without identity until a later start-up: nothing else stops.
        if (!state.store.set(INSTALLATION_KEY, toJsonText(document)))
            return "";
    }
    *known = document;
    return "";
}

} // namespace

// Returns a copy: changes to it count only once passed to `saveInstallationDocument`. With neither
// a held nor a stored document the result is an empty object, so `textOf` callers must expect
// empty fields.
json::object installationDocument(AppState& state)
{
    if (auto* memory = memoryOf(state); memory && *memory)
        return **memory;
    return loadDocument(state.store, INSTALLATION_KEY).value_or(json::object{});
}

// The store comes first: if it refuses, the held copy stays as it was and the two still agree.
// Without the update of the held copy, `installationDocument` would go on returning the previous
// document.
bool saveInstallationDocument(AppState& state, const json::object& document)
{
    if (!state.store.set(INSTALLATION_KEY, toJsonText(document)))
        return false;
    if (auto* memory = memoryOf(state))
        *memory = document;
    return true;
}

std::string newInstallationId()
{
    // A failing random source throws rather than yielding a predictable or all-zero identity,
    // which two installations could then share.
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random source");
    // The high four bits are forced to 4 and the low four stay random: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    // The top two bits are forced to 10, so this byte's first digit is 8, 9, a or b: 0xFF becomes
    // 0xBF, 0x00 becomes 0x80.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 digits: 32 digits
        // and 4 hyphens, 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += HEX[bytes[i] >> 4];
        id += HEX[bytes[i] & 0x0F];
    }
    return id;
}

// Reads the store itself, not the hook's copy, so it needs no `AppState`.
std::string installationId(Store& store)
{
    auto document = loadDocument(store, INSTALLATION_KEY);
    return document ? textOf(*document, "id") : std::string();
}

// ---- Address and password ------------------------------------------------------------------------------

std::variant<CentralAddress, std::string> parseCentralAddress(std::string_view text)
{
    static constexpr std::string_view INVALID =
        "Adresse invalide : elle doit être de la forme postgresql://utilisateur@serveur:5432/base "
        "(par exemple avec ?sslmode=verify-full).";
    // White space around a pasted address is dropped; white space left inside it is refused below.
    std::string uri = trimmed(text);
    std::string_view scheme;
    for (std::string_view candidate : {"postgresql://", "postgres://"})
        if (uri.starts_with(candidate))
            scheme = candidate;
    if (scheme.empty() || uri.find_first_of(" \t\r\n") != std::string::npos)
        return std::string(INVALID);

    char* error = nullptr;
    // libpq decodes percent escapes in the values it returns, so a password typed as `p%40ss`
    // comes out as `p@ss`, the form the password file needs. That is why the password is taken
    // from here and not from the text cut below.
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(PQconninfoParse(uri.c_str(), &error),
                                                                           PQconninfoFree);
    if (!options) {
        // On failure libpq may have allocated a message, which the caller must free; the user gets
        // the French sentence instead.
        PQfreemem(error);
        return std::string(INVALID);
    }
    CentralAddress address;
    // The array ends with an entry whose keyword is null. An option the URI does not set may have
    // a null value, read here as "".
    for (auto* option = options.get(); option->keyword; ++option) {
        std::string_view keyword = option->keyword;
        std::string_view value = option->val ? option->val : "";
        // `PQconninfoParse` rejects unknown keywords but does not check the values, so a mistyped
        // sslmode would otherwise surface only when connecting.
        if (keyword == "user")
            address.user = value;
        else if (keyword == "password")
            address.password = value;
        else if (keyword == "passfile" && !value.empty())
            return std::string("Adresse invalide : le paramètre passfile est réservé à l'application.");
        else if (keyword == "sslmode" && !value.empty() &&
                 !(value == "disable" || value == "allow" || value == "prefer" || value == "require" ||
                   value == "verify-ca" || value == "verify-full"))
            return std::string("Adresse invalide : sslmode doit valoir disable, allow, prefer, require, verify-ca "
                               "ou verify-full.");
    }
    // The password goes to the password file: cut it from the authority (`user:password@`) and from the query.
    std::size_t start = scheme.size();
    std::size_t end = uri.find_first_of("/?", start);
    std::string authority = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string rest = end == std::string::npos ? std::string() : uri.substr(end);
    if (auto at = authority.rfind('@'); at != std::string::npos) {
        std::string userinfo = authority.substr(0, at);
        // The colon is sought only before the `@`, so the port's colon is left alone:
        // `ana:abc@srv:5432` becomes `ana@srv:5432`.
        if (auto colon = userinfo.find(':'); colon != std::string::npos)
            authority = userinfo.substr(0, colon) + authority.substr(at);
    }
    // Rebuilds the query without its `password=` pairs: `?password=abc&sslmode=require` becomes
    // `?sslmode=require`, and a query left with no pair loses its `?` too.
    if (auto question = rest.find('?'); question != std::string::npos) {
        std::string query = rest.substr(question + 1);
        std::string kept;
        std::size_t from = 0;
        // `from` can equal the query's size after a trailing `&`; that last pass reads an empty
        // pair, which is dropped, and then breaks.
        while (from <= query.size()) {
            std::size_t amp = query.find('&', from);
            std::string pair = query.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
            if (!pair.empty() && !pair.starts_with("password="))
                kept += (kept.empty() ? "" : "&") + pair;
            if (amp == std::string::npos)
                break;
            from = amp + 1;
        }
        rest = rest.substr(0, question) + (kept.empty() ? "" : "?" + kept);
    }
    address.uri = std::string(scheme) + authority + rest;
    return address;
}

std::filesystem::path passwordFile(const std::filesystem::path& dataDir)
{
    return dataDir / PASSWORD_FILE;
}

bool writePasswordFile(const std::filesystem::path& dataDir, std::string_view password)
{
    std::filesystem::path file = passwordFile(dataDir);
    std::error_code ignored;
    if (password.empty()) {
        std::filesystem::remove(file, ignored);
        // Success means that no file remains, so removing a password that was never stored also
        // succeeds.
        return !std::filesystem::exists(file, ignored);
    }
    // The `.pgpass` line: `:` and `\` in a field are escaped with `\`.
    std::string line = "*:*:*:*:";
    // For example, the password `a:b\c` gives the line `*:*:*:*:a\:b\\c`.
    for (char c : password) {
        if (c == ':' || c == '\\')
            line += '\\';
        line += c;
    }
    line += '\n';
    // Written in the same folder as the final file, so that the rename stays within one file
    // system and replaces the old file in one step.
    std::filesystem::path aside = dataDir / (std::string(PASSWORD_FILE) + ".tmp");
    // A leftover from an interrupted write would make the `O_EXCL` open below fail each time.
    std::filesystem::remove(aside, ignored);
    int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The umask can remove bits from the mode given to open, so fchmod sets it exactly. A short
    // write counts as a failure, and fsync puts the content on disk before the rename makes it the
    // current file.
    bool written = ::fchmod(fd, 0600) == 0 &&
                   ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failed write; the other way
    // round, the descriptor would leak.
    written = ::close(fd) == 0 && written;
    // Until the rename succeeds the previous password file is untouched, so a failure loses only
    // the new password.
    if (!written || std::rename(aside.c_str(), file.c_str()) != 0) {
        std::filesystem::remove(aside, ignored);
        return false;
    }
    return true;
}

std::string centralUri(Store& store)
{
    auto document = loadDocument(store, INSTALLATION_KEY);
    return document ? textOf(*document, "centrale") : std::string();
}

// ---- Settings section --------------------------------------------------------------------------------

namespace {

// The field names `uri` and `motDePasse` are those the `/consolidation/enregistrer` route reads.
// The password field always starts empty, even when a password is stored.
Html addressDialog(AppState& state)
{
    json::object document = installationDocument(state);
    Html fields =
        ui::field(
            "Adresse de la base centrale",
            voidEl("input", ui::inputAttrs("uri", textOf(document, "centrale"))
                                .add("placeholder", "postgresql://utilisateur@serveur:5432/base?sslmode=verify-full")
                                .add("autocomplete", "off")),
            true) +
        ui::field("Mot de passe",
                  voidEl("input", ui::inputAttrs("motDePasse", "", "password").add("autocomplete", "new-password")),
                  true) +
        el("p", {{"class", "note"}},
           "Le mot de passe est gardé dans un fichier protégé du dossier de l'application, jamais dans les données "
           "ni à l'écran. Laissez-le vide pour garder celui déjà enregistré ; videz l'adresse pour ne plus "
           "synchroniser.");
    return ui::formDialog("CONSOLIDATION", "Base centrale", "/consolidation/enregistrer", fields);
}

// `note` is filled only when a push has been recorded; otherwise it keeps the caller's value, here
// an empty string.
std::string lastPushText(const json::object& document, std::string& note)
{
    std::string at = textOf(document, "dernierEnvoi");
    if (at.empty())
        return "Aucun envoi";
    note = formatNumberFr(jsNumberField(document, "envoyes"), 0) + " enregistrements envoyés";
    return frenchDateTime(at);
}

} // namespace

Html consolidationSection(AppState& state)
{
    json::object document = installationDocument(state);
    std::string id = textOf(document, "id");
    std::string uri = textOf(document, "centrale");
    std::string region = textOf(state.structure, "region");
    std::string note;
    std::string last = lastPushText(document, note);
    Html cards = ui::card("Identifiant de l’installation", id.empty() ? "Non attribué" : id) +
                 ui::card("Structure", textOf(state.structure, "nom")) +
                 ui::card("Région", region.empty() ? "Non renseigné" : region) +
                 ui::card("Base centrale", uri.empty() ? "Non renseignée" : uri) +
                 ui::card("Dernier envoi", last, note);
    Html actions = ui::actionButton("Modifier la base centrale", "get", "/consolidation/dialogue", "ghost");
    if (!uri.empty())
        actions += ui::actionButton("Tester la connexion", "post", "/consolidation/tester", "ghost") +
                   ui::actionButton("Synchroniser maintenant", "post", "/consolidation/synchroniser");
    return ui::section("04 · CONSOLIDATION", "🔗 Consolidation coopérative et nationale",
                       el("p", {},
                          "Les enregistrements de cette installation sont envoyés vers une base PostgreSQL "
                          "centrale, qui ne modifie jamais les données locales.") +
                           ui::cardRow(cards),
                       actions);
}

void registerConsolidationRoutes(Router& router)
{
    // `memoryOf` finds this hook through `state.router`, so the held copy exists only for a state
    // attached to the router registered here.
    router.onStartUp.push_back(KeepInstallation{});
    // The settings screen with this section after the structure's own.
    router.screen("parametres", [](AppState& state) { return settingsScreen(state) + consolidationSection(state); });
    router.get("/consolidation/dialogue", [](AppState& state, const Request&) {
        return Reply(state).dialog("consolidation", addressDialog(state)).done();
    });
    router.post("/consolidation/enregistrer", [](AppState& state, const Request& request) {
        Reply reply(state);
        std::string typed = trimmed(request.param("uri"));
        std::string password = request.param("motDePasse");
        // Kept whole so that the address can be put back if the password file is refused further
        // down.
        const json::object before = installationDocument(state);
        json::object document = before;
        std::optional<std::string> newPassword; // nullopt: the file stays as it is
        if (typed.empty()) {
            document.erase("centrale");
            // An empty password makes `writePasswordFile` remove the file, so clearing the address
            // also clears its password.
            newPassword = "";
        } else {
            // Parsing precedes both writes, so a refused address leaves the document and the
            // password file as they were.
            auto parsed = parseCentralAddress(typed);
            if (auto* error = std::get_if<std::string>(&parsed))
                return reply.refusal(*error).done();
            auto& address = std::get<CentralAddress>(parsed);
            // The password field wins over a password inside the address. When both are empty,
            // `newPassword` stays unset and the stored file is kept.
            if (password.empty())
                password = address.password;
            if (!password.empty())
                newPassword = password;
            document["centrale"] = address.uri;
        }
        // The address first, then the password file; a refused file puts the address back as it was.
        if (!saveInstallationDocument(state, document))
            return reply.refusal("Erreur : impossible d'enregistrer l'adresse de la base centrale.").done();
        if (newPassword && !writePasswordFile(state.dataDir, *newPassword)) {
            saveInstallationDocument(state, before);
            return reply.refusal("Erreur : impossible d'enregistrer le mot de passe dans le dossier de l'application.")
                .done();
        }
        reply.closeDialog().toast(typed.empty() ? "Synchronisation désactivée" : "Base centrale enregistrée");
        // The address card is part of the settings screen, so only that screen needs redrawing.
        if (state.currentModule == "parametres")
            reply.screen();
        return reply.done();
    });
    router.post("/consolidation/tester", [](AppState& state, const Request&) {
        Reply reply(state);
        // Tests the saved address, not one still being typed in the dialog.
        std::string uri = centralUri(state.store);
        if (uri.empty())
            return reply.refusal("Aucune base centrale n'est renseignée.").done();
        ConnectionCheck check = testConnection(state.dataDir, uri);
        return (check.ok ? reply.toast(check.message) : reply.refusal(check.message)).done();
    });
    router.post("/consolidation/synchroniser", [](AppState& state, const Request&) {
        Reply reply(state);
        std::string uri = centralUri(state.store);
        if (uri.empty())
            return reply.refusal("Aucune base centrale n'est renseignée.").done();
        // Runs within the request: the reply, and any request handled after it, waits until the
        // push returns.
        PushResult result = push(state, uri);
        (result.complete ? reply.toast(result.message) : reply.refusal(result.message));
        // The screen is redrawn after an incomplete push as well, not only after a successful one.
        if (state.currentModule == "parametres")
            reply.screen();
        return reply.done();
    });
}

} // namespace ornaki::consolidation
