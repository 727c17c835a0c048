// The installation's identity, the central address and its password file, and the push to a real PostgreSQL
// server: a throw-away cluster made with Debian's binaries in a temporary folder, listening on a Unix socket
// only, run as the `postgres` system user when the tests run as root (the server refuses root).
#include "consolidation/consolidation.hpp"
#include "core/backup.hpp"
#include "core/helpers.hpp"
#include "pg_cluster.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>

namespace ornaki {
namespace {

using namespace consolidation;
using test::Cluster;
using test::PG_BIN;
using test::PG_PASSWORD;

class Central : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (Cluster::available())
            cluster = std::make_unique<Cluster>();
    }
    static void TearDownTestSuite() { cluster.reset(); }
    void SetUp() override
    {
        if (!cluster)
            GTEST_SKIP() << "PostgreSQL 15 absent (" << PG_BIN << "): install postgresql-15 (scripts/setup.sh)";
        ASSERT_EQ(cluster->error(), "") << "the throw-away cluster did not start";
    }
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
    static inline std::unique_ptr<Cluster> cluster;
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

TEST_F(Central, PushSendsEveryRecordOnceAndMarksWhatWasDeleted)
{
    test::AppFixture app;
    configure(app);
    AppState& state = app.app->state();
    state.structure["region"] = "Maradi";
    std::string id = installationId(state.store);
    ASSERT_TRUE(saveCollection(state.store, StorageKey::animaux, animals(1, 7)));
    // A body jsonb cannot hold is kept as text, not dropped.
    ASSERT_TRUE(state.store.set(StorageKey::eleveurs, R"([{"id":"e1","nom":"Moussa"},{"id":"e2","nom":"\ud800"}])"));

    PushResult first = push(state, centralUri(state.store), {.batchSize = 3});
    ASSERT_TRUE(first.complete) << first.message;
    EXPECT_EQ(first.sent, 9u);
    EXPECT_EQ(count(id), "9");
    EXPECT_EQ(count(id, "corps_texte IS NOT NULL"), "1");
    EXPECT_EQ(
        cluster->query("SELECT corps->>'code' FROM ornaki_enregistrements WHERE installation = $1::uuid AND id = 'a4'",
                       {id}),
        "BOV-4");
    EXPECT_EQ(
        cluster->query("SELECT region || ' ' || envoyes FROM ornaki_installations WHERE installation = $1::uuid", {id}),
        "Maradi 9");

    // Again after an edit and a deletion: nothing twice, the deletion marked, the edit in place.
    json::array edited = animals(1, 6);
    edited[0].as_object()["code"] = "BOV-1-bis";
    ASSERT_TRUE(saveCollection(state.store, StorageKey::animaux, edited));
    PushResult second = push(state, centralUri(state.store), {.batchSize = 3});
    ASSERT_TRUE(second.complete) << second.message;
    EXPECT_EQ(count(id), "9");
    EXPECT_EQ(count(id, "supprime"), "1");
    EXPECT_EQ(count(id, "id = 'a7' AND supprime"), "1");
    EXPECT_EQ(count(id, "corps->>'code' = 'BOV-1-bis'"), "1");
    std::string screen = app.app->handle(app.get("/module?id=parametres")).body;
    EXPECT_EQ(test::cardValue(screen, "Dernier envoi"), frenchDateTime(nowIsoUtc(app.clock)));
}

TEST_F(Central, InterruptedPushResumesWithoutLossOrDuplicate)
{
    test::AppFixture app;
    configure(app);
    std::string id = installationId(app.app->state().store);
    ASSERT_TRUE(saveCollection(app.app->state().store, StorageKey::animaux, animals(1, 8)));
    std::string uri = centralUri(app.app->state().store);

    // Stopped after its first batch: three records central, the position acknowledged on both sides.
    PushResult stopped =
        push(app.app->state(), uri, {.batchSize = 3, .afterAcknowledgement = [](int) { return false; }});
    EXPECT_FALSE(stopped.complete);
    EXPECT_EQ(count(id), "3");
    EXPECT_EQ(cluster->query("SELECT position_id FROM ornaki_installations WHERE installation = $1::uuid", {id}), "a3");

    // Killed after the second batch's commit, before it was acknowledged locally.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        FixedClock clock = fixedClockAt("2025-03-14");
        Application again(AppConfig{app.dir.path(), &clock, nullptr});
        push(again.state(), uri, {.batchSize = 3, .afterCommit = [](int batch) {
                                      if (batch == 1)
                                          raise(SIGKILL);
                                  }});
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(count(id), "6");

    // Started again: resumes after the last local acknowledgement, sends the unacknowledged batch again.
    app.app.reset();
    app.app = std::make_unique<Application>(AppConfig{app.dir.path(), &app.clock, nullptr});
    PushResult resumed = push(app.app->state(), uri, {.batchSize = 3});
    ASSERT_TRUE(resumed.complete) << resumed.message;
    EXPECT_EQ(resumed.sent, 5u);
    EXPECT_EQ(count(id), "8");
    EXPECT_EQ(count(id, "supprime"), "0");
    EXPECT_EQ(cluster->query("SELECT count(DISTINCT id) || ' ' || envoyes FROM ornaki_enregistrements JOIN "
                             "ornaki_installations USING (installation) WHERE installation = $1::uuid GROUP BY envoyes",
                             {id}),
              "8 8");
}

TEST_F(Central, TwoInstallationsWithTheSameIdsStayApart)
{
    test::AppFixture one, two;
    for (auto* app : {&one, &two}) {
        configure(*app);
        ASSERT_TRUE(saveCollection(app->app->state().store, StorageKey::animaux, animals(1, 4)));
        ASSERT_TRUE(push(app->app->state(), centralUri(app->app->state().store)).complete);
    }
    EXPECT_EQ(count(installationId(one.app->state().store)), "4");
    EXPECT_EQ(count(installationId(two.app->state().store)), "4");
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
    out.str("");
    EXPECT_EQ(synchroniseFromCommandLine(state, "", out, err), 0);
    EXPECT_NE(out.str().find("Lot 1 envoyé et acquitté\nSynchronisation terminée : 3 enregistrements envoyés"),
              std::string::npos)
        << out.str();
    test::TempDir nowhere;
    EXPECT_EQ(synchroniseFromCommandLine(state, "postgresql://x@/db?host=" + nowhere.path().string(), out, err), 1);
    EXPECT_EQ(count(installationId(state.store)), "3");
}

} // namespace
} // namespace ornaki
