// A throw-away PostgreSQL cluster for tests: Debian's postgresql-15 binaries, a temporary folder, a Unix socket
// only (no TCP), a scram password; run as the `postgres` system user when the tests run as root, since the
// server refuses root. Stopped and removed with the object.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace ornaki::test {

// Runs a real PostgreSQL server for a test suite and removes it afterwards. The constructor goes
// through folder, ownership, password file, initdb and start; a step that fails is recorded as
// text, so error() has to be read before uri() or query() is used. The gtest fixture holds one
// server per suite: tests skip when the binaries are absent and fail when the start went wrong.
// The tests of a suite share that server, so what one leaves in it the next one sees.
inline const std::filesystem::path PG_BIN = "/usr/lib/postgresql/15/bin";
// query() carries its own copy of this text with the backslash doubled, so the two must change
// together.
inline constexpr const char* PG_PASSWORD = "m0t:de\\passe";

class Cluster
{
public:
    static bool available()
    {
        return std::filesystem::exists(PG_BIN / "initdb") && std::filesystem::exists(PG_BIN / "pg_ctl");
    }

    Cluster()
    {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("ornaki-pg-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
        if (geteuid() == 0) {
            const passwd* user = getpwnam("postgres");
            if (!user) {
                error_ = "no postgres system user";
                return;
            }
            // The folder was created by root, and initdb, run as postgres, has to create data
            // inside it.
            if (chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
                error_ = "chown failed";
                return;
            }
            prefix_ = "runuser -u postgres -- ";
        }
        std::ofstream(dir_ / "pw") << PG_PASSWORD << "\n";
        // Root owns the password file, so the postgres user can read it only through the others
        // bit.
        if (!prefix_.empty())
            std::filesystem::permissions(dir_ / "pw",
                                         std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
        std::string d = dir_.string();
        std::string initdb = prefix_ + (PG_BIN / "initdb").string() + " -D " + d +
                             "/data -U postgres -A scram-sha-256 --pwfile=" + d + "/pw -N -E UTF8 --locale=C > " + d +
                             "/initdb.log 2>&1";
        // With listen_addresses empty, the port only names the socket file in this folder, so
        // clusters in other folders can use 5433 too. -w waits until the server is ready; fsync is
        // off because the data need not survive.
        std::string start = prefix_ + (PG_BIN / "pg_ctl").string() + " -D " + d + "/data -l " + d +
                            "/server.log -w -s -o \"-k " + d + " -c listen_addresses='' -p 5433 -c fsync=off\" start";
        if (std::system(initdb.c_str()) != 0)
            error_ = "initdb failed";
        else if (std::system(start.c_str()) != 0)
            error_ = "pg_ctl start failed";
        else
            started_ = true;
    }
    ~Cluster()
    {
        // An immediate stop skips the shutdown checkpoint, which does not matter for data deleted
        // next. The folder is removed even when the start failed.
        if (started_)
            std::system(
                (prefix_ + (PG_BIN / "pg_ctl").string() + " -D " + dir_.string() + "/data -m immediate -w -s stop")
                    .c_str());
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& error() const { return error_; }
    // The address as a user types it, with or without the password.
    std::string uri(std::string_view password = {}) const
    {
        std::string user = "postgres";
        if (!password.empty()) {
            user += ':';
            // Only the colon and the backslash are percent-encoded: a:b becomes a%3Ab. Other
            // characters pass as they are.
            for (char c : password)
                user += c == ':' ? std::string("%3A") : c == '\\' ? std::string("%5C") : std::string(1, c);
        }
        return "postgresql://" + user + "@/postgres?host=" + dir_.string() + "&port=5433";
    }
    // A direct connection for the test's own checks.
    std::string query(const std::string& sql, const std::vector<std::string>& parameters = {},
                      const std::string& database = "postgres") const
    {
        // Inside a quoted conninfo value the backslash is an escape character, so the doubled one
        // stands for one.
        std::string conninfo =
            "host=" + dir_.string() + " port=5433 user=postgres dbname=" + database + " password='m0t:de\\\\passe'";
        PGconn* c = PQconnectdb(conninfo.c_str());
        std::vector<const char*> values;
        for (const auto& p : parameters)
            values.push_back(p.c_str());
        PGresult* r =
            PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        // Gives the first column of the first row, an empty text for a command that returns no
        // rows, or ERREUR and the connection's message. The value points into r, so it is copied
        // here before PQclear.
        std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0)
                          : PQresultStatus(r) == PGRES_COMMAND_OK                  ? ""
                                                                  : "ERREUR " + std::string(PQerrorMessage(c));
        PQclear(r);
        PQfinish(c);
        return out;
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::string prefix_;
    std::string error_;
    bool started_ = false;
};

// A test suite on one throw-away cluster, started for the suite and removed after it; its tests are skipped
// when PostgreSQL 15 is absent.
class ClusterTest : public ::testing::Test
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
    static inline std::unique_ptr<Cluster> cluster;
};

} // namespace ornaki::test
