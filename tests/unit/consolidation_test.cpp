// The installation's identity, the central address and its password file, and the push to a real PostgreSQL
// server: a throw-away cluster made with Debian's binaries in a temporary folder, listening on a Unix socket
// only, run as the `postgres` system user when the tests run as root (the server refuses root).
#include "consolidation/central_schema.hpp"
#include "consolidation/consolidation.hpp"
#include "core/backup.hpp"
#include "core/helpers.hpp"
#include "pg_cluster.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fstream>
#include <regex>
#include <csignal>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>

namespace ornaki {
namespace {

using namespace consolidation;
using test::Cluster;
using test::PG_BIN;
using test::PG_PASSWORD;

class Central : public test::ClusterTest
{
protected:
    // Saves the address as the settings dialog does (password given in the URI).
    static void configure(test::AppFixture& app)
    {
        auto answer = app.send("POST", "/consolidation/enregistrer", {{"uri", cluster->uri(PG_PASSWORD)}});
        ASSERT_EQ(centralUri(app.app->state().store), cluster->uri()) << answer.body;
    }
    static std::string count(const std::string& installation, const std::string& where = "true")
    {
        return cluster->query("SELECT count(*) FROM ornaki_enregistrements WHERE installation = $1::uuid AND " + where,
                              {installation});
    }
};

json::array animals(int from, int to)
{
    json::array rows;
    for (int i = from; i <= to; ++i)
        rows.push_back(
            json::object{{"id", "a" + std::to_string(i)}, {"code", "BOV-" + std::to_string(i)}, {"espece", "Bovin"}});
    return rows;
}

// ---- Identity ----------------------------------------------------------------------------------------

TEST(Installation, IdentityMadeOnceShownAndKeptThroughARestore)
{
    test::AppFixture here;
    std::string id = installationId(here.app->state().store);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    EXPECT_NE(newInstallationId(), newInstallationId());

    here.app->state().structure["region"] = "Tahoua";
    std::string screen = here.app->handle(here.get("/module?id=parametres")).body;
    EXPECT_NE(screen.find("04 · CONSOLIDATION"), std::string::npos);
    EXPECT_EQ(test::cardValue(screen, "Identifiant de l’installation"), id);
    EXPECT_EQ(test::cardValue(screen, "Région"), "Tahoua");
    EXPECT_EQ(test::cardValue(screen, "Dernier envoi"), "Aucun envoi");

    // Opened again: the same identity.
    here.app.reset();
    here.app = std::make_unique<Application>(AppConfig{here.dir.path(), &here.clock, nullptr});
    EXPECT_EQ(installationId(here.app->state().store), id);

    // A backup of another installation restored here: the data comes in, this computer keeps its identity once
    // the page starts up again.
    test::AppFixture elsewhere;
    std::string otherId = installationId(elsewhere.app->state().store);
    ASSERT_NE(otherId, id);
    saveCollection(elsewhere.app->state().store, StorageKey::animaux, animals(1, 2));
    BackupDocument document = buildBackupDocument(elsewhere.app->state().store, elsewhere.clock);
    auto read = readBackupFile(document.text, document.text.size());
    ASSERT_TRUE(std::holds_alternative<VerifiedBackup>(read));
    ASSERT_FALSE(restoreBackup(here.app->state(), std::get<VerifiedBackup>(read)).error);
    here.app->handle(here.get("/demarrage"));
    EXPECT_EQ(installationId(here.app->state().store), id);
    EXPECT_EQ(loadCollection(here.app->state().store, StorageKey::animaux)->size(), 2u);
}

// ---- Address and password --------------------------------------------------------------------------

TEST(Installation, CentralAddressIsCheckedAndLosesItsPassword)
{
    struct Case
    {
        std::string typed, uri, password, error;
    };
    std::vector<Case> cases = {
        {"postgresql://coop:s%40cret@central.example:5432/bovara?sslmode=verify-full",
         "postgresql://coop@central.example:5432/bovara?sslmode=verify-full", "s@cret", ""},
        {"  postgres://coop@10.0.0.4/bovara  ", "postgres://coop@10.0.0.4/bovara", "", ""},
        {"postgresql://coop@h/db?password=x&sslmode=require", "postgresql://coop@h/db?sslmode=require", "x", ""},
        {"http://central.example/bovara", "", "", "Adresse invalide"},
        {"central.example:5432", "", "", "Adresse invalide"},
        {"postgresql://h/db?sslmode=sometimes", "", "", "sslmode doit valoir"},
        {"postgresql://h/db?passfile=/etc/shadow", "", "", "passfile"},
        {"postgresql://h/db?nonsense=1", "", "", "Adresse invalide"},
    };
    for (const auto& c : cases) {
        auto parsed = parseCentralAddress(c.typed);
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<CentralAddress>(parsed))
                << c.typed << ": " << std::get<std::string>(parsed);
            EXPECT_EQ(std::get<CentralAddress>(parsed).uri, c.uri);
            EXPECT_EQ(std::get<CentralAddress>(parsed).password, c.password);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.typed;
            EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos) << std::get<std::string>(parsed);
        }
    }
}

TEST(Installation, PasswordGoesToAPrivateFileNeverToTheStore)
{
    test::AppFixture app;
    auto answer = app.send("POST", "/consolidation/enregistrer",
                           {{"uri", "postgresql://coop@central.example/bovara"}, {"motDePasse", "a:b\\c-secret"}});
    EXPECT_NE(answer.body.find("Base centrale enregistrée"), std::string::npos);
    std::filesystem::path file = passwordFile(app.dir.path());
    struct stat info
    {
    };
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "*:*:*:*:a\\:b\\\\c-secret");
    EXPECT_EQ(app.app->state().store.get(INSTALLATION_KEY)->find("secret"), std::string::npos);
    std::string screen = app.app->handle(app.get("/module?id=parametres")).body;
    EXPECT_EQ(screen.find("secret"), std::string::npos);
    EXPECT_EQ(test::cardValue(screen, "Base centrale"), "postgresql://coop@central.example/bovara");

    // A bad address is refused and changes nothing; an empty one stops synchronising and removes the password.
    answer = app.send("POST", "/consolidation/enregistrer", {{"uri", "ftp://x"}});
    EXPECT_NE(answer.body.find("Adresse invalide"), std::string::npos);
    EXPECT_EQ(centralUri(app.app->state().store), "postgresql://coop@central.example/bovara");
    app.send("POST", "/consolidation/enregistrer", {{"uri", ""}});
    EXPECT_EQ(centralUri(app.app->state().store), "");
    EXPECT_FALSE(std::filesystem::exists(file));

    // A password the folder refuses: the address stays as it was.
    std::filesystem::create_directories(file / "occupe");
    answer = app.send("POST", "/consolidation/enregistrer",
                      {{"uri", "postgresql://coop@central.example/bovara"}, {"motDePasse", "x"}});
    EXPECT_NE(answer.body.find("le mot de passe dans le dossier de l"), std::string::npos);
    EXPECT_EQ(centralUri(app.app->state().store), "");
}

// ---- Against the server -------------------------------------------------------------------------------

TEST_F(Central, ConnectionTestSaysWhatHappenedInFrench)
{
    test::AppFixture app;
    configure(app);
    auto answer = app.send("POST", "/consolidation/tester");
    EXPECT_NE(answer.body.find("Connexion réussie à la base centrale (PostgreSQL 15)"), std::string::npos)
        << answer.body;

    ASSERT_TRUE(writePasswordFile(app.dir.path(), "faux"));
    ConnectionCheck wrong = testConnection(app.dir.path(), cluster->uri());
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(wrong.message.starts_with("Connexion refusée : identifiant ou mot de passe incorrect"))
        << wrong.message;

    // A push the server refuses changes nothing here and says so.
    ASSERT_TRUE(saveCollection(app.app->state().store, StorageKey::animaux, animals(1, 2)));
    std::optional<std::string> document = app.app->state().store.get(INSTALLATION_KEY);
    PushResult refusedPush = push(app.app->state(), cluster->uri());
    EXPECT_FALSE(refusedPush.complete);
    EXPECT_TRUE(refusedPush.message.starts_with("Synchronisation interrompue : Connexion refusée"))
        << refusedPush.message;
    EXPECT_EQ(app.app->state().store.get(INSTALLATION_KEY), document);

    // A central schema from a newer version of the application is left alone.
    ASSERT_EQ(cluster->query("CREATE DATABASE recente"), "");
    ASSERT_TRUE(writePasswordFile(app.dir.path(), PG_PASSWORD));
    std::string recent = "postgresql://postgres@/recente?host=" + cluster->dir().string() + "&port=5433";
    ASSERT_TRUE(push(app.app->state(), recent).complete);
    std::string newer = std::to_string(CENTRAL_SCHEMA_VERSION + 1);
    ASSERT_EQ(cluster->query("UPDATE ornaki_schema SET version = " + newer, {}, "recente"), "");
    PushResult refusedSchema = push(app.app->state(), recent);
    EXPECT_FALSE(refusedSchema.complete);
    EXPECT_NE(refusedSchema.message.find("version plus récente de l'application (schéma " + newer + ")"),
              std::string::npos)
        << refusedSchema.message;

    test::TempDir nowhere;
    ConnectionCheck refused = testConnection(
        app.dir.path(), "postgresql://postgres@/postgres?host=" + nowhere.path().string() + "&port=5433");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.starts_with("Base centrale injoignable")) << refused.message;
}

// Every change the store holds, tombstones included.
std::size_t pendingChanges(Store& store)
{
    return store.changesAfter({}, 1'000'000).size();
}

class Content : public Central
{
protected:
    // What the central side should hold of a store, "registre|id|body" a line, sorted, bodies as jsonb writes
    // them: a record of a register in rows under its identity, any other value whole under the id "".
    static std::string local(Store& store)
    {
        std::vector<std::string> registres, ids, bodies;
        auto add = [&](std::string_view key, std::string id, std::string body) {
            std::string registre(key);
            for (const auto& [member, mapped] : storageKeyMap())
                if (mapped == key)
                    registre = member;
            registres.push_back(registre);
            ids.push_back(std::move(id));
            bodies.push_back(std::move(body));
        };
        for (const auto& key : store.keys()) {
            if (isBackupBookkeepingKey(key))
                continue;
            if (!store.holdsRecords(key)) {
                add(key, "", *store.get(key));
                continue;
            }
            for (const auto& element : *loadCollection(store, key))
                add(key, textOf(element.as_object(), recordIdField(key)), toJsonText(element));
        }
        return cluster->query("SELECT coalesce(string_agg(r || '|' || i || '|' || b::jsonb::text, E'\\n' ORDER BY r, i),"
                              " '') FROM unnest($1::text[], $2::text[], $3::text[]) AS u (r, i, b)",
                              {textArray(registres), textArray(ids), textArray(bodies)});
    }
    static std::string central(const std::string& installation)
    {
        return cluster->query("SELECT coalesce(string_agg(registre || '|' || id || '|' || coalesce(corps::text, "
                              "corps_texte), E'\\n' ORDER BY registre, id), '') FROM ornaki_enregistrements WHERE "
                              "installation = $1::uuid AND NOT supprime",
                              {installation});
    }
};

TEST_F(Central, PushSendsWhatChangedSinceTheLastOne)
{
    test::AppFixture app;
    configure(app);
    AppState& state = app.app->state();
    state.structure["region"] = "Maradi";
    std::string id = installationId(state.store);
    ASSERT_TRUE(saveCollection(state.store, StorageKey::animaux, animals(1, 7)));
    // A body jsonb cannot hold is kept as text, not dropped.
    ASSERT_TRUE(state.store.set(StorageKey::eleveurs, R"([{"id":"e1","nom":"Moussa"},{"id":"e2","nom":"\ud800"}])"));
    // Values held whole go whole, under the id "": a settings document, an array with a foreign element (whose
    // records go as records too, so the central screens count them).
    ASSERT_TRUE(state.store.set(StorageKey::meteoVille, R"({"ville":"Zinder"})"));
    ASSERT_TRUE(state.store.set(StorageKey::troupeaux, R"([{"id":"t1"},"note libre"])"));
    std::size_t everything = pendingChanges(state.store);

    PushResult first = push(state, centralUri(state.store), {.batchSize = 3});
    ASSERT_TRUE(first.complete) << first.message;
    EXPECT_EQ(first.sent, everything);
    EXPECT_EQ(count(id), std::to_string(everything + 1)); // the herds' array: its record and itself
    EXPECT_EQ(count(id, "registre = 'troupeaux' AND id = 't1'"), "1");
    EXPECT_EQ(count(id, "registre IN ('animaux', 'eleveurs')"), "9");
    EXPECT_EQ(count(id, "corps_texte IS NOT NULL"), "1");
    EXPECT_EQ(count(id, "registre = 'meteoVille' AND id = '' AND corps->>'ville' = 'Zinder'"), "1");
    EXPECT_EQ(count(id, "registre = 'troupeaux' AND id = '' AND corps->>1 = 'note libre'"), "1");
    EXPECT_EQ(
        cluster->query("SELECT corps->>'code' FROM ornaki_enregistrements WHERE installation = $1::uuid AND id = 'a4'",
                       {id}),
        "BOV-4");
    EXPECT_EQ(cluster->query("SELECT region || ' ' || envoyes || ' ' || passe FROM ornaki_installations WHERE "
                             "installation = $1::uuid",
                             {id}),
              "Maradi " + std::to_string(everything) + " " + std::to_string(state.store.changesAfter({}, 1'000).back().seq));

    // Again after an edit, a deletion and a key removed: those three changes only.
    json::array edited = animals(1, 6);
    edited[0].as_object()["code"] = "BOV-1-bis";
    ASSERT_TRUE(saveCollection(state.store, StorageKey::animaux, edited));
    ASSERT_TRUE(state.store.remove(StorageKey::meteoVille));
    PushResult second = push(state, centralUri(state.store), {.batchSize = 3});
    ASSERT_TRUE(second.complete) << second.message;
    EXPECT_EQ(second.sent, 3u);
    EXPECT_EQ(count(id), std::to_string(everything + 1));
    EXPECT_EQ(count(id, "supprime"), "2");
    EXPECT_EQ(count(id, "id = 'a7' AND supprime"), "1");
    EXPECT_EQ(count(id, "registre = 'meteoVille' AND supprime"), "1");
    EXPECT_EQ(count(id, "corps->>'code' = 'BOV-1-bis'"), "1");
    EXPECT_EQ(pendingChanges(state.store), everything - 2) << "acknowledged tombstones forgotten";
    std::string screen = app.app->handle(app.get("/module?id=parametres")).body;
    EXPECT_EQ(test::cardValue(screen, "Dernier envoi"), frenchDateTime(nowIsoUtc(app.clock)));

    PushResult third = push(state, centralUri(state.store));
    ASSERT_TRUE(third.complete) << third.message;
    EXPECT_EQ(third.sent, 0u) << "nothing changed";
}

// The first push of an installation whose store did not number its changes yet: what the central side holds of it
// beyond what the push sent (removed while pushes were full passes) is marked deleted.
TEST_F(Content, AFirstPushMarksWhatTheCentralSideHeldBeyondIt)
{
    test::AppFixture app;
    configure(app);
    AppState& state = app.app->state();
    std::string id = installationId(state.store);
    ASSERT_TRUE(saveCollection(state.store, StorageKey::animaux, animals(1, 3)));
    ASSERT_TRUE(push(state, centralUri(state.store)).complete);
    ASSERT_EQ(cluster->query("INSERT INTO ornaki_enregistrements (installation, registre, id, passe, corps) VALUES "
                             "($1::uuid, 'animaux', 'ancien', 4, '{}')",
                             {id}),
              "");
    json::object document = installationDocument(state);
    document.erase("position");
    ASSERT_TRUE(saveInstallationDocument(state, document));
    ASSERT_TRUE(push(state, centralUri(state.store), {.batchSize = 2}).complete);
    EXPECT_EQ(count(id, "id = 'ancien' AND supprime"), "1");
    EXPECT_EQ(central(id), local(state.store));
}

// A child pushing is killed at every point in turn (after each batch's central commit, after each local
// acknowledgement, after the last commit), during a first push and during one after edits; the next push makes
// the central content that of the store, nothing twice, nothing lost.
TEST_F(Content, APushKilledAtAnyPointIsCompletedByTheNext)
{
    auto fill = [](Store& store) {
        ASSERT_TRUE(saveCollection(store, StorageKey::animaux, animals(1, 8)));
        ASSERT_TRUE(store.set(StorageKey::meteoVille, R"({"ville":"Tahoua"})"));
    };
    auto edit = [](Store& store) {
        json::array rows = animals(3, 10);
        rows[0].as_object()["code"] = "modifié";
        ASSERT_TRUE(saveCollection(store, StorageKey::animaux, rows));
        ASSERT_TRUE(store.remove(StorageKey::meteoVille));
        ASSERT_TRUE(saveCollection(store, StorageKey::ventes, json::array{json::object{{"id", "v1"}}}));
    };
    for (int phase = 0; phase < 2; ++phase) {
        for (int point = 1;; ++point) {
            test::AppFixture app;
            configure(app);
            std::string id = installationId(app.app->state().store);
            std::string uri = centralUri(app.app->state().store);
            fill(app.app->state().store);
            if (phase == 1) {
                ASSERT_TRUE(push(app.app->state(), uri, {.batchSize = 3}).complete);
                edit(app.app->state().store);
            }
            app.app.reset();
            pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                FixedClock clock = fixedClockAt("2025-03-14");
                Application again(AppConfig{app.dir.path(), &clock, nullptr});
                int reached = 0;
                auto stop = [&] {
                    if (++reached == point)
                        raise(SIGKILL);
                };
                push(again.state(), uri,
                     {.batchSize = 3, .afterCommit = [&](int) { stop(); }, .afterAcknowledgement = [&](int) {
                          stop();
                          return true;
                      }});
                _exit(3);
            }
            int status = 0;
            waitpid(child, &status, 0);
            app.app = std::make_unique<Application>(AppConfig{app.dir.path(), &app.clock, nullptr});
            AppState& state = app.app->state();
            if (phase == 0 && point == 1)
                edit(state.store); // edits made while a first push was under way
            PushResult resumed = push(state, uri, {.batchSize = 3});
            ASSERT_TRUE(resumed.complete) << resumed.message;
            ASSERT_NE(local(state.store).find("animaux|a8|"), std::string::npos);
            EXPECT_EQ(central(id), local(state.store)) << "phase " << phase << ", point " << point;
            for (const auto& change : state.store.changesAfter({}, 1'000'000))
                EXPECT_TRUE(change.body) << "an acknowledged tombstone is forgotten: " << change.key << " " << change.id;
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 3);
                EXPECT_GT(point, 4) << "every batch and commit was a point";
                break;
            }
            ASSERT_TRUE(WIFSIGNALED(status));
        }
    }
}

// A restore replaces every register: the next push makes the central content the restored one.
TEST_F(Content, ARestoreIsPushedAsItsChanges)
{
    test::AppFixture app;
    configure(app);
    AppState& state = app.app->state();
    std::string id = installationId(state.store);
    ASSERT_TRUE(saveCollection(state.store, StorageKey::animaux, animals(1, 4)));
    BackupDocument document = buildBackupDocument(state.store, app.clock);
    ASSERT_TRUE(saveCollection(state.store, StorageKey::animaux, animals(3, 9)));
    ASSERT_TRUE(state.store.set(StorageKey::meteoVille, R"({"ville":"Dosso"})"));
    ASSERT_TRUE(push(state, centralUri(state.store)).complete);
    auto read = readBackupFile(document.text, document.text.size());
    ASSERT_TRUE(std::holds_alternative<VerifiedBackup>(read));
    ASSERT_FALSE(restoreBackup(state, std::get<VerifiedBackup>(read)).error);
    app.app->handle(app.get("/demarrage"));
    ASSERT_TRUE(push(state, centralUri(state.store)).complete);
    EXPECT_EQ(central(id), local(state.store));
    EXPECT_EQ(count(id, "registre = 'animaux' AND NOT supprime"), "4");
}

TEST_F(Central, TwoInstallationsWithTheSameIdsStayApart)
{
    test::AppFixture one, two;
    for (auto* app : {&one, &two}) {
        configure(*app);
        ASSERT_TRUE(saveCollection(app->app->state().store, StorageKey::animaux, animals(1, 4)));
        ASSERT_TRUE(push(app->app->state(), centralUri(app->app->state().store)).complete);
    }
    EXPECT_EQ(count(installationId(one.app->state().store), "registre = 'animaux'"), "4");
    EXPECT_EQ(count(installationId(two.app->state().store), "registre = 'animaux'"), "4");
}

TEST_F(Central, CommandLinePushTellsItsProgressAndExitsZeroOnlyWhenAcknowledged)
{
    test::AppFixture app;
    AppState& state = app.app->state();
    std::ostringstream out, err;
    EXPECT_EQ(synchroniseFromCommandLine(state, "", out, err), 2);
    EXPECT_TRUE(err.str().starts_with("Aucune base centrale n'est renseignée")) << err.str();
    EXPECT_EQ(synchroniseFromCommandLine(state, cluster->uri(PG_PASSWORD), out, err), 2) << "no password in a command";

    configure(app);
    ASSERT_TRUE(saveCollection(state.store, StorageKey::animaux, animals(1, 3)));
    std::string changes = std::to_string(pendingChanges(state.store));
    out.str("");
    EXPECT_EQ(synchroniseFromCommandLine(state, "", out, err), 0);
    EXPECT_NE(out.str().find("Lot 1 envoyé et acquitté\nSynchronisation terminée : " + changes +
                             " enregistrements envoyés"),
              std::string::npos)
        << out.str();
    test::TempDir nowhere;
    EXPECT_EQ(synchroniseFromCommandLine(state, "postgresql://x@/db?host=" + nowhere.path().string(), out, err), 1);
    EXPECT_EQ(count(installationId(state.store)), changes);
}

} // namespace
} // namespace ornaki
