// The central database seen from the other side: its schema command, and the read-only central mode whose
// dashboards must equal the local ones computed over the union of the same stores. A throw-away cluster
// (pg_cluster.hpp), skipped when PostgreSQL 15 is absent.
#include "consolidation/central_schema.hpp"
#include "consolidation/consolidation.hpp"
#include "pg_cluster.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace ornaki {
namespace {

using namespace consolidation;
using test::Cluster;
using test::PG_BIN;
using test::PG_PASSWORD;

class CentralDatabase : public ::testing::Test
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
    // A fresh database of that name on the cluster, and its address (no password in it).
    static std::string database(const std::string& name)
    {
        EXPECT_EQ(cluster->query("CREATE DATABASE " + name), "");
        return "postgresql://postgres@/" + name + "?host=" + cluster->dir().string() + "&port=5433";
    }
    static inline std::unique_ptr<Cluster> cluster;
};

// Version 1 of the central schema, as the first pushes made it.
constexpr const char* SCHEMA_V1 = R"sql(
CREATE TABLE ornaki_schema (version integer NOT NULL);
INSERT INTO ornaki_schema VALUES (1);
CREATE TABLE ornaki_installations (
    installation uuid PRIMARY KEY, nom text NOT NULL DEFAULT '', region text NOT NULL DEFAULT '',
    passe bigint NOT NULL DEFAULT 0, position_registre text NOT NULL DEFAULT '',
    position_id text NOT NULL DEFAULT '', dernier_envoi timestamptz, envoyes bigint NOT NULL DEFAULT 0);
CREATE TABLE ornaki_enregistrements (
    installation uuid NOT NULL REFERENCES ornaki_installations ON DELETE CASCADE, registre text NOT NULL,
    id text NOT NULL, passe bigint NOT NULL, corps jsonb, corps_texte text,
    supprime boolean NOT NULL DEFAULT false, PRIMARY KEY (installation, registre, id),
    CHECK ((corps IS NULL) <> (corps_texte IS NULL)));
CREATE INDEX ornaki_enregistrements_registre ON ornaki_enregistrements (registre) WHERE NOT supprime;
INSERT INTO ornaki_installations (installation, nom) VALUES ('8f1d2c3b-4a5e-4f60-8a7b-9c0d1e2f3a4b', 'Ancienne');
INSERT INTO ornaki_enregistrements (installation, registre, id, passe, corps)
VALUES ('8f1d2c3b-4a5e-4f60-8a7b-9c0d1e2f3a4b', 'animaux', 'a1', 1, '{"id":"a1","espece":"Bovin"}');
)sql";

TEST_F(CentralDatabase, InitialisationCreatesThenSaysUpToDateAndUpgradesVersionOne)
{
    test::TempDir home;
    ASSERT_TRUE(writePasswordFile(home.path(), PG_PASSWORD));
    std::string fresh = database("neuve");
    std::ostringstream out, err;
    ASSERT_EQ(initialiseCentralFromCommandLine(home.path(), fresh, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "Base centrale préparée (schéma 2).\n");
    std::string indexes = "SELECT string_agg(indexname, ' ' ORDER BY indexname) FROM pg_indexes WHERE tablename = "
                          "'ornaki_enregistrements'";
    std::string made = cluster->query(indexes, {}, "neuve");
    for (auto name : {"ornaki_enregistrements_par_registre", "ornaki_enregistrements_sequence",
                      "ornaki_enregistrements_lieux", "ornaki_enregistrements_especes"})
        EXPECT_NE(made.find(name), std::string::npos) << made;
    out.str("");
    ASSERT_EQ(initialiseCentralFromCommandLine(home.path(), fresh, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "La base centrale est déjà à jour (schéma 2).\n");
    EXPECT_EQ(cluster->query("SELECT count(*) || ' ' || max(version) FROM ornaki_schema", {}, "neuve"), "1 2");
    EXPECT_EQ(cluster->query(indexes, {}, "neuve"), made);

    // The reading functions follow the local rules for texts and loose numbers.
    EXPECT_EQ(cluster->query("SELECT concat_ws('|', ornaki_texte('\"Maradi\"'), ornaki_texte('12'), "
                             "ornaki_nombre('\" 1 200,5 \"'), ornaki_nombre('\"abc\"'), ornaki_nombre('3'), "
                             "ornaki_nombre('\"1e999\"'), ornaki_nombre('\"\"'), ornaki_nombre('true'))",
                             {}, "neuve"),
              "Maradi||1200.5|3");

    // Version 1 with its records: upgraded in place, nothing lost, the push then works on it.
    std::string old = database("ancienne");
    std::string statements = SCHEMA_V1;
    for (std::size_t at = 0, end; (end = statements.find(";\n", at)) != std::string::npos; at = end + 2)
        ASSERT_EQ(cluster->query(statements.substr(at, end - at), {}, "ancienne"), "");
    out.str("");
    ASSERT_EQ(initialiseCentralFromCommandLine(home.path(), old, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "Base centrale mise à jour du schéma 1 au schéma 2.\n");
    EXPECT_EQ(cluster->query("SELECT corps->>'espece' || ' ' || sequence FROM ornaki_enregistrements", {}, "ancienne"),
              "Bovin 0");
    EXPECT_EQ(cluster->query("SELECT count(*) FROM pg_indexes WHERE indexname = 'ornaki_enregistrements_registre'",
                             {}, "ancienne"),
              "0");
    test::AppFixture app;
    ASSERT_TRUE(writePasswordFile(app.dir.path(), PG_PASSWORD));
    ASSERT_TRUE(saveCollection(app.app->state().store, StorageKey::animaux,
                               json::array{json::object{{"id", "b1"}, {"espece", "Ovin"}}}));
    PushResult pushed = push(app.app->state(), old);
    ASSERT_TRUE(pushed.complete) << pushed.message;
    EXPECT_EQ(cluster->query("SELECT count(*) FROM ornaki_enregistrements", {}, "ancienne"), "2");

    // A newer schema is left alone, and said so.
    ASSERT_EQ(cluster->query("UPDATE ornaki_schema SET version = 9", {}, "ancienne"), "");
    err.str("");
    EXPECT_EQ(initialiseCentralFromCommandLine(home.path(), old, out, err), 1);
    EXPECT_NE(err.str().find("version plus récente de l'application (schéma 9)"), std::string::npos) << err.str();
}

TEST_F(CentralDatabase, InitialisationRefusalsAreInFrench)
{
    test::TempDir home;
    std::ostringstream out, err;
    std::string uri = database("refus");
    EXPECT_EQ(initialiseCentralFromCommandLine(home.path(), cluster->uri(PG_PASSWORD), out, err), 2);
    EXPECT_TRUE(err.str().starts_with("Le mot de passe ne doit pas figurer dans la commande")) << err.str();
    ASSERT_TRUE(writePasswordFile(home.path(), "faux"));
    err.str("");
    EXPECT_EQ(initialiseCentralFromCommandLine(home.path(), uri, out, err), 1);
    EXPECT_TRUE(err.str().starts_with("Connexion refusée : identifiant ou mot de passe incorrect")) << err.str();
    test::TempDir nowhere;
    err.str("");
    EXPECT_EQ(initialiseCentralFromCommandLine(
                  home.path(), "postgresql://postgres@/x?host=" + nowhere.path().string() + "&port=5433", out, err),
              1);
    EXPECT_TRUE(err.str().starts_with("Base centrale injoignable")) << err.str();
    EXPECT_EQ(cluster->query("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'ornaki%'", {}, "refus"), "0");
}

} // namespace
} // namespace ornaki
