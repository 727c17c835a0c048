// The central database seen from the other side: its schema command, and the read-only central mode whose
// dashboards must equal the local ones computed over the union of the same stores. A throw-away cluster
// (pg_cluster.hpp), skipped when PostgreSQL 15 is absent.
#include "central/central_mode.hpp"
#include "consolidation/central_schema.hpp"
#include "consolidation/consolidation.hpp"
#include "core/helpers.hpp"
#include "decision/decision_views.hpp"
#include "pg_cluster.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

namespace ornaki {
namespace {

using namespace consolidation;
using test::Cluster;
using test::PG_BIN;
using test::PG_PASSWORD;

// The cluster is reached from a static method, so it is shared by the tests of this class. Each
// test therefore makes databases under names of its own: "neuve", "ancienne", "refus" and
// "union_centrale".
class CentralDatabase : public test::ClusterTest
{
protected:
    // A fresh database of that name on the cluster, and its address (no password in it).
    static std::string database(const std::string& name)
    {
        // query() gives back an empty text when the statement worked and returned no rows. The
        // name is pasted into the SQL as it stands, so it must be a plain lower-case identifier.
        EXPECT_EQ(cluster->query("CREATE DATABASE " + name), "");
        // The host is a folder, which libpq takes as the place of the server's Unix socket; the
        // port then selects the socket in it. The password is left out because the commands refuse
        // an address that holds one and read it from the password file.
        return "postgresql://postgres@/" + name + "?host=" + cluster->dir().string() + "&port=5433";
    }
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
    // The password must be in the folder before the command runs, since the address does not carry
    // it.
    ASSERT_TRUE(writePasswordFile(home.path(), PG_PASSWORD));
    std::string fresh = database("neuve");
    std::ostringstream out, err;
    // The return value is the exit code of the command: 0 here, 1 when the database cannot be
    // used, 2 when the command line itself is refused.
    ASSERT_EQ(initialiseCentralFromCommandLine(home.path(), fresh, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "Base centrale préparée (schéma 2).\n");
    // The names are sorted and joined into one text, so that the list made by the first run can be
    // compared with the list after the second.
    std::string indexes = "SELECT string_agg(indexname, ' ' ORDER BY indexname) FROM pg_indexes WHERE tablename = "
                          "'ornaki_enregistrements'";
    std::string made = cluster->query(indexes, {}, "neuve");
    for (auto name : {"ornaki_enregistrements_par_registre", "ornaki_enregistrements_sequence",
                      "ornaki_enregistrements_lieux", "ornaki_enregistrements_especes"})
        EXPECT_NE(made.find(name), std::string::npos) << made;
    // Empties the stream; otherwise the next comparison would still see the message of the first
    // run.
    out.str("");
    ASSERT_EQ(initialiseCentralFromCommandLine(home.path(), fresh, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "La base centrale est déjà à jour (schéma 2).\n");
    // One row holding version 2: the second run has neither added a row nor changed the number.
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
    // Sends the script one statement at a time. Each piece runs up to ";\n", and `end + 2` steps
    // over those two characters. This relies on each statement ending its line with a semicolon
    // and on no statement having that pair inside it.
    for (std::size_t at = 0, end; (end = statements.find(";\n", at)) != std::string::npos; at = end + 2)
        ASSERT_EQ(cluster->query(statements.substr(at, end - at), {}, "ancienne"), "");
    out.str("");
    ASSERT_EQ(initialiseCentralFromCommandLine(home.path(), old, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "Base centrale mise à jour du schéma 1 au schéma 2.\n");
    // The old record keeps its content, and its new `sequence` column starts at 0.
    EXPECT_EQ(cluster->query("SELECT corps->>'espece' || ' ' || sequence FROM ornaki_enregistrements", {}, "ancienne"),
              "Bovin 0");
    // The index of the first schema must be gone after the upgrade, since the newer ones take its
    // place under other names.
    EXPECT_EQ(cluster->query("SELECT count(*) FROM pg_indexes WHERE indexname = 'ornaki_enregistrements_registre'", {},
                             "ancienne"),
              "0");
    test::AppFixture app;
    ASSERT_TRUE(writePasswordFile(app.dir.path(), PG_PASSWORD));
    // The id b1 differs from the a1 already there, and the push comes from another installation,
    // so the new row is added beside the old one.
    ASSERT_TRUE(saveCollection(app.app->state().store, StorageKey::animaux,
                               json::array{json::object{{"id", "b1"}, {"espece", "Ovin"}}}));
    PushResult pushed = push(app.app->state(), old);
    ASSERT_TRUE(pushed.complete) << pushed.message;
    // The upgraded a1 plus the pushed b1. A count of 1 would mean that the upgrade or the push had
    // removed the old installation's record.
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
    // This address contains the password, and no password file exists yet in the folder. The
    // answer is nevertheless about the address, with code 2, so the command line is checked first.
    EXPECT_EQ(initialiseCentralFromCommandLine(home.path(), cluster->uri(PG_PASSWORD), out, err), 2);
    EXPECT_TRUE(err.str().starts_with("Le mot de passe ne doit pas figurer dans la commande")) << err.str();
    // A wrong password in the file lets the connection reach the server and be turned down there,
    // which must read differently from a server that cannot be reached.
    ASSERT_TRUE(writePasswordFile(home.path(), "faux"));
    err.str("");
    EXPECT_EQ(initialiseCentralFromCommandLine(home.path(), uri, out, err), 1);
    EXPECT_TRUE(err.str().starts_with("Connexion refusée : identifiant ou mot de passe incorrect")) << err.str();
    // A new folder with no socket in it: connecting through it fails at once, with no server
    // involved.
    test::TempDir nowhere;
    err.str("");
    EXPECT_EQ(initialiseCentralFromCommandLine(
                  home.path(), "postgresql://postgres@/x?host=" + nowhere.path().string() + "&port=5433", out, err),
              1);
    EXPECT_TRUE(err.str().starts_with("Base centrale injoignable")) << err.str();
    // After the refusals the database exists but holds no table of the application, so none of the
    // attempts got as far as creating one.
    EXPECT_EQ(cluster->query("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'ornaki%'", {}, "refus"), "0");

    // The central mode says the same, and refuses a database never prepared.
    auto refusal = [&](const std::string& address) {
        // The constructor of CentralMode opens the connection and throws when it cannot. The
        // lambda turns either outcome into text; "ouverte" matches none of the expected messages,
        // so an unexpected success shows up plainly.
        try {
            central::CentralMode mode(passwordFile(home.path()), address);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("ouverte");
    };
    EXPECT_TRUE(refusal(uri).starts_with("Connexion refusée : identifiant ou mot de passe incorrect")) << refusal(uri);
    EXPECT_TRUE(refusal("postgresql://postgres@/x?host=" + nowhere.path().string() + "&port=5433")
                    .starts_with("Base centrale injoignable"));
    // Until here the file held the wrong password. With the right one the connection succeeds, and
    // the refusal must now come from the missing schema.
    ASSERT_TRUE(writePasswordFile(home.path(), PG_PASSWORD));
    EXPECT_EQ(refusal(uri), "La base centrale n'est pas préparée : lancez d'abord ornaki-bovara --central-init.");
}

// ---- The central read-only mode ---------------------------------------------------------------------

namespace K = StorageKey;

// Two installations' registers, ids apart (`p` prefixes them) so that their union is one coherent store.
// The first is in Tahoua; the second in Maradi, with a farm whose region is typed without accent nor capital.
std::vector<std::pair<std::string_view, std::string>> registersOf(const std::string& p, bool second)
{
    auto ids = [&](std::string text) {
        // After each replacement the search resumes behind the inserted prefix. With "A-", "@a1"
        // becomes "A-a1" and " @f2 " becomes " A-f2 ", the spaces around it kept.
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + p.size()))
            text.replace(at, 1, p);
        return text;
    };
    std::string region = second ? "Maradi" : "Tahoua";
    // The rows are written loosely on purpose. Surfaces are "1 200,5" as text and -4; a status and
    // a farm id have spaces around them. a4 names an unknown farm but a known breeder, so its
    // place comes from that breeder. a6 has no holder at all. p3 and p4 give litres of milk under
    // "Lait" and " Lait", and p5 has no product and a negative quantity. The second installation
    // adds a8 to a10, with the species "ovin " and poultry.
    return {
        {K::eleveurs, ids(R"([{"id":"@e1","nom":"Moussa","region":")" + region +
                          R"(","departement":"Dakoro","commune":"Sabon Machi"},
                             {"id":"@e2","nom":"Awa","region":"tillaberi","departement":"Kollo","commune":""},
                             {"id":"@e3","nom":"Sans lieu"}])")},
        {K::elevages, ids(R"([{"id":"@f1","region":")" + region +
                          R"(","departement":"Dakoro","commune":"Sabon Machi","superficie":"1 200,5"},
                             {"id":"@f2","region":")" +
                          std::string(second ? "tillaberi" : "Tillabéri") +
                          R"(","departement":"Kollo","commune":"Kollo","superficie":-4}])")},
        {K::troupeaux, ids(R"([{"id":"@t1","espece":"Caprin"}])")},
        {K::animaux, ids(std::string(R"([{"id":"@a1","espece":"Bovin","statut":"Présent","elevageId":"@f1"},
                             {"id":"@a2","espece":"Bovin","statut":" Présent ","elevageId":" @f2 "},
                             {"id":"@a3","espece":"Ovin","statut":"Présent","eleveurId":"@e1"},
                             {"id":"@a4","espece":"Caprin","statut":"Présent","elevageId":"inconnu","eleveurId":"@e2"},
                             {"id":"@a5","espece":"Bovin","statut":"Vendu","elevageId":"@f1"},
                             {"id":"@a6","espece":"Camelin","statut":"Présent"},
                             {"id":"@a7","espece":"Bovin","statut":"Présent","elevageId":"@f1"})") +
                         (second ? R"(,{"id":"@a8","espece":"ovin ","statut":"Présent","elevageId":"@f2"},
                                      {"id":"@a9","espece":"Volaille","statut":"Présent","elevageId":"@f2"},
                                      {"id":"@a10","espece":"Volaille","statut":"Présent","elevageId":"@f1"}])"
                                 : "]"))},
        {K::production, ids(R"([{"id":"@p1","produit":"Mil","quantite":2,"unite":"t","elevageId":"@f1"},
                                {"id":"@p2","produit":"Mil","quantite":"500","unite":"kg","elevageId":"@f1"},
                                {"id":"@p3","produit":"Lait","quantite":"12,5","unite":"litres","animalId":"@a1",
                                 "elevageId":"@f2"},
                                {"id":"@p4","produit":" Lait","quantite":3,"unite":"litres","troupeauId":"@t1",
                                 "eleveurId":"@e2"},
                                {"id":"@p5","produit":"","quantite":-3,"unite":"","animalId":"@a3"}])")},
        {K::stocks, ids(R"([{"id":"@s1","produit":"Son","quantite":2,"unite":"sacs","seuilAlerte":5},
                            {"id":"@s2","produit":"Sel","quantite":9,"unite":"kg","seuilAlerte":5}])")},
        {K::transformation,
         ids(R"([{"id":"@l1","statut":"Terminée","quantiteEntree":100,"quantiteSortie":"150","unite":"kg"},
                 {"id":"@l2","statut":"En cours","quantiteEntree":0,"quantiteSortie":5,"unite":"kg"}])")},
        {K::logistique, ids(R"([{"id":"@g1","statut":"Livrée"},{"id":"@g2","statut":"Planifiée"}])")},
        {K::qualite, ids(R"([{"id":"@q1","resultat":"Non conforme"},{"id":"@q2","resultat":"non conforme"}])")},
        {K::reproduction, ids(R"([{"id":"@r1","issue":"En attente","diagnostic":"Positif"},
                                  {"id":"@r2","issue":"En attente","diagnostic":"Vide"}])")},
    };
}

// What two figures must share: everything, lists compared without the order of equal counts.
void expectSameNational(decision::National local, decision::National central, const std::string& context)
{
    // Names the filter in the message of each failure below, since the same checks run for many
    // filters.
    SCOPED_TRACE(context);
    // Takes its list by value, so sorting leaves the caller's figures in their own order.
    auto sorted = [](auto items) {
        std::sort(items.begin(), items.end());
        return items;
    };
    EXPECT_EQ(local.locationFiltered, central.locationFiltered);
    EXPECT_EQ(local.breeders, central.breeders);
    EXPECT_EQ(local.farms, central.farms);
    EXPECT_EQ(local.present, central.present);
    EXPECT_EQ(local.productionRecords, central.productionRecords);
    EXPECT_DOUBLE_EQ(local.surface, central.surface);
    // A volume is reduced to product, unit and quantity, a tuple that can be both sorted and
    // compared.
    auto volumes = [&](const decision::National& n) {
        std::vector<std::tuple<std::string, std::string, double>> out;
        for (const auto& v : n.volumes)
            out.emplace_back(v.produit, v.unit, v.quantity);
        return sorted(out);
    };
    EXPECT_EQ(volumes(local), volumes(central));
    // Species with equal counts may come in either order from the two sources, so both lists are
    // sorted before they are compared.
    EXPECT_EQ(sorted(local.bySpecies), sorted(central.bySpecies));
    EXPECT_EQ(local.stockRows, central.stockRows);
    EXPECT_EQ(local.stockAlerts.size(), central.stockAlerts.size());
    // Regions are compared by position, with no sorting: both sides must list them in the same
    // order.
    for (std::size_t i = 0; i < local.regions.size(); ++i) {
        EXPECT_EQ(local.regions[i].breeders, central.regions[i].breeders) << local.regions[i].region;
        EXPECT_EQ(local.regions[i].farms, central.regions[i].farms) << local.regions[i].region;
        EXPECT_EQ(local.regions[i].animals, central.regions[i].animals) << local.regions[i].region;
    }
    EXPECT_EQ(local.lots, central.lots);
    // These choices are compared as they stand, so their order must be the same on both sides too.
    EXPECT_EQ(local.departements, central.departements);
    EXPECT_EQ(local.communes, central.communes);
    EXPECT_EQ(local.especes, central.especes);
}

void expectSameIntelligence(const decision::Intelligence& local, const decision::Intelligence& central)
{
    // The sizes are asserted first because the loop below indexes both lists with one counter. A
    // failure leaves this helper, not the test that called it.
    ASSERT_EQ(local.sources.size(), central.sources.size());
    for (std::size_t i = 0; i < local.sources.size(); ++i)
        EXPECT_EQ(local.sources[i].count, central.sources[i].count) << local.sources[i].source.title;
    EXPECT_EQ(local.total, central.total);
    EXPECT_EQ(local.withData, central.withData);
    // std::tie compares the six counts at once without copying them; a failure prints both groups.
    EXPECT_EQ(std::tie(local.present, local.exits, local.delivered, local.deliveries, local.finished, local.lots),
              std::tie(central.present, central.exits, central.delivered, central.deliveries, central.finished,
                       central.lots));
    ASSERT_EQ(local.counters.size(), central.counters.size());
    for (std::size_t i = 0; i < local.counters.size(); ++i)
        EXPECT_EQ(local.counters[i].count, central.counters[i].count) << local.counters[i].label;
    EXPECT_EQ(local.yieldLots, central.yieldLots);
    // Either both sides have an average or neither has. With no usable lot there is none, which is
    // not the same as an average of 0.
    EXPECT_EQ(local.averageYield.has_value(), central.averageYield.has_value());
    if (local.averageYield && central.averageYield) {
        // A tolerance is allowed because the yields may be added in another order on each side,
        // and sums of doubles can then differ in the last digits.
        EXPECT_NEAR(*local.averageYield, *central.averageYield, 1e-9);
    }
}

TEST_F(CentralDatabase, CentralDashboardsEqualTheLocalOnesOverTheUnionOfTheStores)
{
    test::TempDir home;
    ASSERT_TRUE(writePasswordFile(home.path(), PG_PASSWORD));
    std::string uri = database("union_centrale");
    std::ostringstream out, err;
    ASSERT_EQ(initialiseCentralFromCommandLine(home.path(), uri, out, err), 0) << err.str();

    // Two installations push; the first then deletes an animal and pushes again. The union store holds both.
    test::AppFixture one, two, both;
    std::map<std::string_view, json::array> unionRows;
    for (auto [app, prefix] : {std::pair{&one, std::string("A-")}, std::pair{&two, std::string("B-")}}) {
        ASSERT_TRUE(writePasswordFile(app->dir.path(), PG_PASSWORD));
        // This name is what the banner and the table of installations must show later in the test.
        app->app->state().structure["nom"] = prefix == "A-" ? "Coopérative de Tahoua" : "Union de Maradi";
        for (const auto& [key, text] : registersOf(prefix, prefix == "B-"))
            ASSERT_TRUE(app->app->state().store.set(key, text)) << text;
        ASSERT_TRUE(push(app->app->state(), uri).complete);
    }
    json::array animals = *loadCollection(one.app->state().store, K::animaux);
    // The index counts from 0 in the order of registersOf, where a7 is the seventh animal. The row
    // leaves the local store here, and the second push has to carry its deletion to the central
    // database.
    animals.erase(animals.begin() + 6); // A-a7
    ASSERT_TRUE(saveCollection(one.app->state().store, K::animaux, animals));
    ASSERT_TRUE(push(one.app->state(), uri).complete);
    // The union is gathered after the deletion, from the stores and not from the seeded texts, so
    // A-a7 is in neither side of the comparison.
    for (auto* app : {&one, &two})
        for (const auto& entry : storageKeyMap())
            if (auto rows = loadCollection(app->app->state().store, entry.key); !rows->empty())
                for (const auto& row : *rows)
                    unionRows[entry.key].push_back(row);
    for (const auto& [key, rows] : unionRows)
        if (key != K::installation) {
            ASSERT_TRUE(saveCollection(both.app->state().store, key, rows));
        }

    auto snapshot = [&] {
        // One digest over all rows of both tables. The rows are sorted as text, so their physical
        // order does not matter, and the nulls pad the installations to the number of columns that
        // UNION ALL requires.
        return cluster->query("SELECT md5(string_agg(t::text, ',' ORDER BY t::text)) FROM (SELECT * FROM "
                              "ornaki_enregistrements UNION ALL SELECT i::text, nom, region, passe::text, "
                              "dernier_envoi::text, null, null, null, null FROM ornaki_installations i) t",
                              {}, "union_centrale");
    };
    // Taken before the central mode is opened, so that writes made while opening would show as
    // well.
    std::string before = snapshot();
    central::CentralMode mode(passwordFile(home.path()), uri);

    // Every chain, place and species choice gives the same figures as the union computed locally.
    const decision::NationalIndex& local = decision::currentNationalIndex(both.app->state().registers);
    // The fields are chain, region, department, commune and species. "TILLABERI" with "kollo" must
    // find the same place as "Tillabéri" with "Kollo", and "ovin" the same species as "Ovin". The
    // other choices try a chain alone and a chain with a place.
    std::vector<decision::NationalFilters> choices = {
        {},
        {"petits-ruminants"},
        {"toutes", "Tillabéri"},
        {"toutes", "TILLABERI", "kollo"},
        {"bovins", "Tahoua", "Dakoro", "Sabon Machi"},
        {"toutes", "", "", "", "ovin"},
        {"volailles", "Maradi"},
        {"transformation"},
    };
    // buildNational is the same function on both sides. A difference can therefore come only from
    // the index it is given: one built from registers, the other read from the central database.
    for (const auto& filters : choices)
        expectSameNational(decision::buildNational(local, filters),
                           decision::buildNational(mode.reading().national, filters),
                           filters.filiere + "/" + filters.region + "/" + filters.departement + "/" + filters.commune +
                               "/" + filters.espece);
    expectSameIntelligence(decision::buildIntelligence(both.app->state().registers), mode.reading().intelligence);

    // The figures themselves, for the cases that matter across installations.
    decision::National all = decision::buildNational(mode.reading().national, {});
    // The first installation has a1, a2, a3, a4 and a6 present, which is 5. The second has these
    // and a7 to a10, which is 9. a5 is sold in both, and " Présent " with its spaces counts as
    // present.
    EXPECT_EQ(all.present, 14u) << "A-a7 deleted; the animal without holder counted without a place filter";
    EXPECT_EQ(all.regions[6].region, "Tillabéri");
    // Each installation has e2 and f2 there. The first brings a2 through its farm and a4 through
    // its breeder; the second brings those two and also a8 and a9. That makes 2 breeders, 2 farms
    // and 6 animals.
    EXPECT_EQ(std::tie(all.regions[6].breeders, all.regions[6].farms, all.regions[6].animals),
              std::make_tuple(2u, 2u, 6u))
        << "tillaberi and Tillabéri are one region";
    EXPECT_EQ(std::tie(all.regions[0].breeders, all.regions[0].farms, all.regions[0].animals),
              std::make_tuple(0u, 0u, 0u));
    // 1 200,5 from f1 of each installation. The -4 of f2 adds nothing, or the sum would be 2393.
    EXPECT_EQ(all.surface, 2401.0);
    std::vector<std::string> mil;
    for (const auto& v : all.volumes)
        if (v.produit == "Mil")
            mil.push_back(v.unit + " " + formatNumberFr(v.quantity, 2));
    std::sort(mil.begin(), mil.end());
    // Each installation has 2 t and 500 kg of the product. Quantities are added per unit and not
    // converted into one another, so there are two lines: 4 tonnes and 1 000 kg, with "t" shown as
    // "tonnes".
    EXPECT_EQ(mil, (std::vector<std::string>{"kg 1\u202f000", "tonnes 4"}));
    EXPECT_EQ(decision::buildNational(mode.reading().national, {"petits-ruminants"}).especes,
              (std::vector<std::string>{"Caprin", "Ovin"}));

    // The screens: the banner names the installations that pushed and the oldest push; a region chosen leaves
    // the stocks out.
    auto post = [&](std::string path, FormFields form = {}) {
        Request request;
        request.method = "POST";
        // The handler is called directly, so the query has to be cut from the path and parsed
        // here. What is left in `path` is the route alone.
        if (auto q = path.find('?'); q != std::string::npos) {
            request.query = parseUrlEncoded(path.substr(q + 1));
            path.resize(q);
        }
        request.path = path;
        request.form = std::move(form);
        return mode.handle(request);
    };
    // A request with none of its fields set is enough to get the page.
    Request page;
    std::string screen = mode.handle(page).body;
    EXPECT_NE(screen.find("🇳🇪 Tableau national du Niger"), std::string::npos);
    EXPECT_NE(screen.find("● BASE CENTRALE"), std::string::npos);
    // The dates are matched by shape because the pushes have just been made at the real time. The
    // apostrophes are looked for as &#39;, since the screen escapes its text.
    EXPECT_TRUE(std::regex_search(screen, std::regex("Périmètre : données des 2 installation\\(s\\) ORNAKI Bovara qui "
                                                     "ont envoyé leurs registres à la base centrale ; l&#39;envoi le "
                                                     "plus ancien date du [0-9]{2}/[0-9]{2}/[0-9]{4}\\.")))
        << screen.substr(screen.find("Périmètre"), 300);
    screen = post("/national/filtre", {{"region", "Maradi"}}).body;
    EXPECT_NE(screen.find("hx-swap-oob"), std::string::npos);
    EXPECT_NE(screen.find("Non ventilables par territoire"), std::string::npos);
    EXPECT_NE(screen.find("Les stocks du registre ne possèdent pas de rattachement territorial fiable"),
              std::string::npos);
    // The domain chosen keeps the sources that belong to it: Formations stays and Animaux goes.
    screen = post("/decision/filtre", {{"domaine", "Organisation"}}).body;
    EXPECT_EQ(screen.find("data-source=\"Animaux\""), std::string::npos);
    EXPECT_NE(screen.find("data-source=\"Formations\""), std::string::npos);

    // One installation chosen: its own figures, and the banner says whose.
    std::string second = installationId(two.app->state().store);
    screen = post("/centrale/installation", {{"installation", second}}).body;
    EXPECT_NE(screen.find("données de l&#39;installation « Union de Maradi »"), std::string::npos);
    // The reading now covers one installation, so the expected side is that installation's own
    // registers and no longer the union.
    expectSameNational(decision::buildNational(decision::currentNationalIndex(two.app->state().registers), {}),
                       decision::buildNational(mode.reading().national, {}), "one installation");
    expectSameIntelligence(decision::buildIntelligence(two.app->state().registers), mode.reading().intelligence);
    // A well-formed identifier that belongs to neither installation. The choice made before must
    // stay, instead of falling back to all of them or to an empty screen.
    post("/centrale/installation", {{"installation", "00000000-0000-4000-8000-000000000000"}});
    EXPECT_NE(mode.handle(page).body.find("l&#39;installation « Union de Maradi »"), std::string::npos)
        << "an installation not listed is not taken";

    // The table of installations: name, region, last push, records not deleted.
    screen = post("/centrale/ecran?id=installations").body;
    for (auto* app : {&one, &two}) {
        std::string id = installationId(app->app->state().store);
        // Deleted records stay in the table with `supprime` set, as A-a7 does for the first
        // installation, so the count has to leave them out to match the screen.
        std::string records =
            cluster->query("SELECT count(*) FROM ornaki_enregistrements WHERE installation = $1::uuid AND NOT supprime",
                           {id}, "union_centrale");
        std::size_t row = screen.find("data-installation=\"" + id + "\"");
        ASSERT_NE(row, std::string::npos);
        // The search starts at the installation's own row, so a count shown in an earlier row
        // cannot satisfy it.
        EXPECT_NE(screen.find("<td>" + records + "</td>", row), std::string::npos) << records;
    }
    EXPECT_NE(screen.find("Coopérative de Tahoua"), std::string::npos);
    EXPECT_TRUE(std::regex_search(screen, std::regex("[0-9]{2}/[0-9]{2}/[0-9]{4} à [0-9]{2}:[0-9]{2} \\(UTC\\)")));

    // Nothing written: any other action is refused, the central content is as it was, no local store made.
    Response refused = post("/animaux/enregistrer", {{"espece", "Bovin"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "Mode central en lecture seule : cette action n'est pas disponible.");
    // The refresh actions are accepted in this mode, unlike the save above. They read again, and
    // the digest must still be the same afterwards.
    post("/national/actualiser");
    post("/decision/actualiser");
    EXPECT_EQ(snapshot(), before);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        files.push_back(entry.path().filename().string());
    // The folder holds the password file and nothing else: running the central mode has made no
    // store in it.
    EXPECT_EQ(files, (std::vector<std::string>{passwordFile(home.path()).filename().string()}));

    // Each installation's figures are kept until it pushes again: a new push is seen on the next reading.
    post("/centrale/installation", {{"installation", ""}});
    std::size_t present = decision::buildNational(mode.reading().national, {}).present;
    // `animals` is the first installation's list without A-a7. The added animal has no farm and no
    // breeder, and still counts, because no place filter is set.
    animals.push_back(json::object{{"id", "A-a11"}, {"espece", "Bovin"}, {"statut", "Présent"}});
    ASSERT_TRUE(saveCollection(one.app->state().store, K::animaux, animals));
    ASSERT_TRUE(push(one.app->state(), uri).complete);
    // The push alone does not change the figures in hand; this refresh makes the mode read again.
    // Only the first installation has pushed, so the total grows by exactly one.
    post("/national/actualiser");
    EXPECT_EQ(decision::buildNational(mode.reading().national, {}).present, present + 1);
}

} // namespace
} // namespace ornaki
