// Registers whose records are named by another field than `id` (an employee's `matricule`, an equipment's
// `code`): held one row per record under that field when they qualify, whole otherwise; taken from the older
// layouts at opening; edited record by record, all or nothing even when the process is killed.
#include "test_support.hpp"

#include "core/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace ornaki {
namespace {

long long countRows(const std::filesystem::path& file, const char* sql, std::string_view key)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    long long n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
}
long long recordRows(const std::filesystem::path& file, std::string_view key)
{
    return countRows(file, "SELECT count(*) FROM records WHERE key = ?1", key);
}
long long wholeRows(const std::filesystem::path& file, std::string_view key)
{
    return countRows(file, "SELECT count(*) FROM kv WHERE key = ?1", key);
}

void execSql(const std::filesystem::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

struct Named
{
    std::string_view key;
    const char* field;
};
const Named NAMED[] = {{StorageKey::personnel, "matricule"},
                       {StorageKey::presences, "code"},
                       {StorageKey::equipements, "code"},
                       {StorageKey::maintenances, "code"},
                       {StorageKey::productionEntrees, "productionId"}};

json::object item(const char* field, const std::string& name, const std::string& note = "")
{
    return json::object{{field, name}, {"nom", "Élément « " + name + " »"}, {"note", note}};
}

TEST(StoreIdentity, TheFixedTableNamesTheRegistersWithoutId)
{
    for (const auto& named : NAMED)
        EXPECT_EQ(recordIdField(named.key), named.field);
    EXPECT_EQ(recordIdField(StorageKey::animaux), "id");
    EXPECT_EQ(recordIdField("une-cle-quelconque"), "id");
}

// Each register: written whole it goes to rows; its records are found, edited, added and removed by their own
// field, one row each, reading as the whole save would have written them; values that do not qualify stay
// whole byte for byte, and come back to rows once they qualify again.
TEST(StoreIdentity, RegistersNamedByAFieldLiveInRowsWhenTheyQualify)
{
    for (const auto& named : NAMED) {
        SCOPED_TRACE(std::string(named.key));
        test::StoreFixture f;
        const auto file = f.dir.path() / "s.sqlite3";
        json::array rows{item(named.field, "A"), item(named.field, "B"), item(named.field, "C")};
        ASSERT_TRUE(saveCollection(f.store, named.key, rows));
        EXPECT_TRUE(f.store.holdsRecords(named.key));
        EXPECT_EQ(recordRows(file, named.key), 3);
        EXPECT_EQ(loadCollection(f.store, named.key)->size(), 3u);
        ASSERT_NE(f.store.recordById(named.key, "B"), nullptr);
        EXPECT_EQ(textOf(*f.store.recordById(named.key, "B"), "nom"), "Élément « B »");

        // Put, append, prepend, remove: one row each, the cache edited in place and its changes told.
        std::uint64_t generation = f.store.generation(named.key);
        MultiKeyWrite op(f.store);
        op.records(named.key).put(item(named.field, "B", "modifié"));
        ASSERT_TRUE(op.commit());
        const auto* changes = f.store.changesSince(named.key, generation);
        ASSERT_NE(changes, nullptr);
        ASSERT_EQ(changes->size(), 1u);
        EXPECT_EQ(changes->front().kind, Store::RecordChange::Kind::Put);
        EXPECT_EQ(changes->front().at, 1u);
        rows[1] = item(named.field, "B", "modifié");
        EXPECT_EQ(f.store.get(named.key), toJsonText(rows));

        MultiKeyWrite more(f.store);
        more.records(named.key).append(item(named.field, "D")).prepend(item(named.field, "Z")).remove("A");
        ASSERT_TRUE(more.commit());
        rows.push_back(item(named.field, "D"));
        rows.insert(rows.begin(), item(named.field, "Z"));
        rows.erase(rows.begin() + 1);
        EXPECT_EQ(f.store.get(named.key), toJsonText(rows));
        EXPECT_EQ(toJsonText(*loadCollection(f.store, named.key)), toJsonText(rows));
        EXPECT_EQ(recordRows(file, named.key), 4);
        EXPECT_EQ(f.store.recordById(named.key, "A"), nullptr);
        ASSERT_NE(f.store.recordById(named.key, "D"), nullptr);

        // An added record under a name already held: the register goes whole, as a save writing it would.
        MultiKeyWrite twice(f.store);
        twice.records(named.key).append(item(named.field, "D", "doublon"));
        ASSERT_TRUE(twice.commit());
        rows.push_back(item(named.field, "D", "doublon"));
        EXPECT_FALSE(f.store.holdsRecords(named.key));
        EXPECT_EQ(wholeRows(file, named.key), 1);
        EXPECT_EQ(recordRows(file, named.key), 0);
        EXPECT_EQ(f.store.get(named.key), toJsonText(rows));

        // Whole again without the duplicate: back to rows.
        rows.erase(rows.end() - 1);
        ASSERT_TRUE(saveCollection(f.store, named.key, rows));
        EXPECT_TRUE(f.store.holdsRecords(named.key));
        EXPECT_EQ(wholeRows(file, named.key), 0);
        EXPECT_EQ(f.store.get(named.key), toJsonText(rows));
    }
}

TEST(StoreIdentity, ValuesThatDoNotQualifyStayWholeByteForByte)
{
    const std::string key(StorageKey::personnel);
    const std::vector<std::string> texts = {
        R"([{"matricule":"M1"},{"matricule":"M1"}])",           // the same number twice
        R"([{"matricule":"M1"},{"nom":"sans matricule"}])",     // a record without one
        R"([{"matricule":"M1"},{"matricule":12}])",             // a number is no text
        R"([{"id":"a1","nom":"Awa"},{"id":"a2","nom":"Ali"}])", // ids, but no number: not this register's records
        R"([{"matricule":"M1"},"texte"])",                      // a foreign element
        R"([ {"matricule":"M1"} ])",                            // another spelling
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        test::StoreFixture f;
        ASSERT_TRUE(f.store.set(key, text));
        EXPECT_FALSE(f.store.holdsRecords(key));
        EXPECT_EQ(f.store.get(key), text);
        Store reopened(f.dir.path() / "s.sqlite3");
        EXPECT_FALSE(reopened.holdsRecords(key));
        EXPECT_EQ(reopened.get(key), text);
    }
    // A record edit on a register held whole is applied to its records and written whole: a put by number
    // replaces the first record of that number.
    test::StoreFixture f;
    ASSERT_TRUE(f.store.set(key, R"([{"matricule":"M1","nom":"x"},{"matricule":"M1","nom":"y"}])"));
    MultiKeyWrite op(f.store);
    op.records(key).put(json::object{{"matricule", "M1"}, {"nom", "z"}});
    ASSERT_TRUE(op.commit());
    EXPECT_EQ(f.store.get(key), R"([{"matricule":"M1","nom":"z"},{"matricule":"M1","nom":"y"}])");
    EXPECT_FALSE(f.store.holdsRecords(key));
}

// A file of the oldest layout (every value whole) and one of the layout before the identity fields, where a
// register whose records also carried distinct `id`s was held in rows under them: both open with every text
// unchanged and the registers in rows under their own field.
TEST(StoreIdentity, OlderFilesAreTakenIntoRowsUnderTheRegistersOwnField)
{
    const std::string staff = R"([{"matricule":"M1","nom":"Awa"},{"matricule":"M2","nom":"Ali"}])";
    const std::string tools = R"([{"id":"x1","code":"EQP-0001"},{"id":"x2","code":"EQP-0002"}])";
    test::TempDir dir;
    const auto file = dir.path() / "s.sqlite3";
    execSql(file, "PRAGMA page_size=65536; PRAGMA journal_mode=WAL;"
                  "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                  "CREATE TABLE registers(key TEXT PRIMARY KEY) WITHOUT ROWID;"
                  "CREATE TABLE records(key TEXT NOT NULL, pos INTEGER NOT NULL, id TEXT NOT NULL,"
                  " body TEXT NOT NULL, PRIMARY KEY(key, pos)) WITHOUT ROWID;"
                  "CREATE UNIQUE INDEX records_by_id ON records(key, id);"
                  "INSERT INTO kv VALUES('" +
                      std::string(StorageKey::personnel) + "', '" + staff +
                      "');"
                      "INSERT INTO registers VALUES('" +
                      std::string(StorageKey::equipements) +
                      "');"
                      "INSERT INTO records VALUES('" +
                      std::string(StorageKey::equipements) + R"(', 0, 'x1', '{"id":"x1","code":"EQP-0001"}');)" +
                      "INSERT INTO records VALUES('" + std::string(StorageKey::equipements) +
                      R"(', 1, 'x2', '{"id":"x2","code":"EQP-0002"}');)");
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        Store store(file);
        EXPECT_EQ(store.get(StorageKey::personnel), staff);
        EXPECT_EQ(store.get(StorageKey::equipements), tools);
        EXPECT_TRUE(store.holdsRecords(StorageKey::personnel));
        EXPECT_TRUE(store.holdsRecords(StorageKey::equipements));
        ASSERT_NE(store.recordById(StorageKey::equipements, "EQP-0002"), nullptr);
        EXPECT_EQ(store.recordById(StorageKey::equipements, "x2"), nullptr);
    }
    EXPECT_EQ(
        countRows(file, "SELECT count(*) FROM records WHERE key = ?1 AND id LIKE 'EQP-%'", StorageKey::equipements), 2);
    // Edited by code, one row: the text is what the whole save would have written.
    Store store(file);
    MultiKeyWrite op(store);
    op.records(StorageKey::equipements).put(json::object{{"id", "x2"}, {"code", "EQP-0002"}, {"etat", "En panne"}});
    ASSERT_TRUE(op.commit());
    EXPECT_EQ(store.get(StorageKey::equipements),
              R"([{"id":"x1","code":"EQP-0001"},{"id":"x2","code":"EQP-0002","etat":"En panne"}])");
}

// ---- Killed mid-operation ---------------------------------------------------------------------------------

using Snapshot = std::map<std::string, std::optional<std::string>>;

Snapshot snapshot(const std::filesystem::path& file)
{
    Store store(file);
    Snapshot out;
    for (const auto& key : store.keys())
        out[key] = store.get(key);
    return out;
}

void prepare(const std::filesystem::path& file)
{
    Store store(file);
    MultiKeyWrite op(store);
    for (const auto& named : NAMED) {
        json::array rows;
        for (int i = 0; i < 400; ++i)
            rows.push_back(item(named.field, "N-" + std::to_string(i), std::string(200, 'x')));
        op.collection(named.key, std::move(rows));
    }
    ASSERT_TRUE(op.commit());
}

// Every kind of record edit on the four registers, and one that sends a register whole, in one operation.
bool operation(Store& store)
{
    MultiKeyWrite op(store);
    op.records(StorageKey::personnel).put(item("matricule", "N-5", "modifié")).append(item("matricule", "N-900"));
    op.records(StorageKey::presences).remove("N-7").append(item("code", "N-901"));
    op.records(StorageKey::equipements).prepend(item("code", "N-902")).put(item("code", "N-399", "en panne"));
    op.records(StorageKey::maintenances).append(item("code", "N-3", "doublon"));
    return op.commit();
}

TEST(StoreIdentity, AnOperationKilledAfterAnyWriteLeavesTheStoreAsBeforeOrAfter)
{
    test::TempDir dir;
    const auto reference = dir.path() / "reference.sqlite3";
    prepare(reference);
    const Snapshot before = snapshot(reference);
    int writes = 0;
    {
        Store store(reference);
        store.onWrite([&](int n) { writes = n; });
        ASSERT_TRUE(operation(store));
        EXPECT_TRUE(store.holdsRecords(StorageKey::personnel));
        EXPECT_FALSE(store.holdsRecords(StorageKey::maintenances));
    }
    const Snapshot after = snapshot(reference);
    ASSERT_NE(before, after);
    ASSERT_GE(writes, 7);

    for (int killedAt = 1; killedAt <= writes + 1; ++killedAt) {
        const auto file = dir.path() / ("run-" + std::to_string(killedAt) + ".sqlite3");
        prepare(file);
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            bool ok = false;
            try {
                Store store(file);
                store.onWrite([killedAt](int n) {
                    if (n == killedAt)
                        raise(SIGKILL);
                });
                ok = operation(store);
            } catch (...) {
            }
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (killedAt <= writes) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "write " << killedAt;
            EXPECT_TRUE(snapshot(file) == before) << "killed after write " << killedAt;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_TRUE(snapshot(file) == after) << "the operation completes when not killed";
        }
    }
}

} // namespace
} // namespace ornaki
