// The local store: persistence, the layout and its conversion from whole values, record edits read as the
// whole save would have written them, the quota, and operations that are all or nothing, caches included.
#include "test_support.hpp"

#include "core/backup.hpp"
#include "core/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <set>

namespace ornaki {
namespace {

using test::StoreFixture;

// Throws on an element that is not an object or has no text `id`, so it is meant for what
// `loadCollection` returns, where such elements have been dropped.
std::vector<std::string> ids(const json::array& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.emplace_back(row.as_object().at("id").as_string());
    return out;
}

// A null `extra` means no `v` member at all: `rec("a")` gives {"id":"a"} and `rec("b", 2)` gives
// {"id":"b","v":2}. A record whose `v` is null cannot be built this way.
json::object rec(const char* id, json::value extra = nullptr)
{
    json::object out{{"id", id}};
    if (!extra.is_null())
        out["v"] = extra;
    return out;
}

// A text value of n times the character.
json::value repeated(std::size_t n, char c)
{
    return json::value(std::string(n, c));
}

// The raw text a key holds, read with plain SQL: which table a value lives in.
struct RawFile
{
    // SQLite creates the file when it is absent, so a test can lay out an older file before any
    // Store sees it. The connection lives as long as the object; tests that prepare a file keep it
    // in an inner scope so it is closed before the Store opens.
    explicit RawFile(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db); }
    ~RawFile() { sqlite3_close(db); }
    void exec(const std::string& sql)
    {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Writes straight into `kv`, past the Store, so no conversion takes place. The values are
    // bound rather than pasted into the SQL, so quotes, backslashes and line feeds arrive as they
    // are. Lengths are passed because a view need not end in a null, and SQLITE_STATIC holds since
    // both views outlive the step.
    void putWhole(std::string_view key, std::string_view value)
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO kv(key, value) VALUES(?1, ?2)", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }
    // Gives the first column of the first row, or -1 when there is no row or the statement fails,
    // a value that cannot be mistaken for a count of 0 or 1. The SQL has at most one parameter,
    // which receives the key.
    long long count(const char* sql, std::string_view key)
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        long long n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return n;
    }
    long long wholeRows(std::string_view key) { return count("SELECT count(*) FROM kv WHERE key = ?1", key); }
    long long recordRows(std::string_view key) { return count("SELECT count(*) FROM records WHERE key = ?1", key); }
    sqlite3* db = nullptr;
};

// One operation holding only the record edit of a key.
bool commitRecords(Store& store, std::string_view key, const std::function<void(RecordEdit&)>& fill)
{
    // `records` hands out the operation's own edit by reference, so what `fill` adds is what
    // `commit` sends. The result is false when the store refuses the operation, which the quota
    // and disk tests rely on.
    MultiKeyWrite operation(store);
    fill(operation.records(key));
    return operation.commit();
}

// The backup document's member for a value: "key":"value", with `"`, `\` and line feeds escaped.
std::size_t backupEntry(std::string_view key, std::string_view value)
{
    // Counts bytes, not characters, so an accented letter weighs its UTF-8 length. Other raw
    // control characters are counted as one byte, so the values measured here must not contain
    // them.
    auto escaped = [](std::string_view text) {
        std::size_t n = text.size();
        for (char c : text)
            n += (c == '"' || c == '\\' || c == '\n') ? 1 : 0;
        return n;
    };
    // The 6 are four quotes, a colon and a comma. For key `a` and value `x"y` that is 1 + 4 + 6 =
    // 11, the length of "a":"x\"y", with its comma.
    return escaped(key) + escaped(value) + 6;
}

TEST(Store, ValuesPersistAcrossReopening)
{
    test::TempDir dir;
    {
        Store store(dir.path() / "s.sqlite3");
        ASSERT_TRUE(store.set("ornaki-elevage-a", "1"));
        ASSERT_TRUE(store.set("ornaki-elevage-b", "deux"));
        ASSERT_TRUE(store.remove("ornaki-elevage-a"));
    }
    // The first store has been closed by its scope, so these answers can only come from the file.
    Store store(dir.path() / "s.sqlite3");
    EXPECT_FALSE(store.get("ornaki-elevage-a"));
    EXPECT_EQ(store.get("ornaki-elevage-b"), "deux");
    EXPECT_EQ(store.keys(), std::vector<std::string>{"ornaki-elevage-b"});
}

TEST(Store, AnOperationRemovingEveryRegisterFirstLeavesOnlyWhatItWritesAfter)
{
    // As a restore does: every register removed, then some written again; a value held whole stays.
    test::TempDir dir;
    auto file = dir.path() / "s.sqlite3";
    json::array first{json::object{{"id", "a1"}}, json::object{{"id", "a2"}}};
    json::array second{json::object{{"id", "b1"}}};
    json::array again{json::object{{"id", "n1"}, {"nom", "neuf"}}};
    {
        Store store(file);
        ASSERT_TRUE(saveCollection(store, "registre-a", first) && saveCollection(store, "registre-b", second) &&
                    store.set("reglage", "\"oui\""));
        MultiKeyWrite op(store);
        // Order matters within the operation: `registre-a` is removed and then written, and the
        // later write wins. `registre-b` is only removed, so it must stay absent.
        op.removal("registre-a").removal("registre-b").collection("registre-a", again);
        ASSERT_TRUE(op.commit());
        EXPECT_EQ(*loadCollection(store, "registre-a"), again);
        EXPECT_FALSE(store.get("registre-b"));
        // A later edit of the register written again finds its rows.
        MultiKeyWrite edit(store);
        edit.records("registre-a").append(json::object{{"id", "n2"}});
        ASSERT_TRUE(edit.commit());
    }
    Store reopened(file);
    EXPECT_EQ(loadCollection(reopened, "registre-a")->size(), 2u);
    EXPECT_FALSE(reopened.get("registre-b"));
    EXPECT_EQ(reopened.get("reglage"), "\"oui\"");
    EXPECT_TRUE(reopened.holdsRecords("registre-a"));
    // An empty store supplies the fixed part of the size. Each literal is an entry as the backup
    // holds it, inner quotes escaped and comma included: the one for `reglage` is 20 bytes, 7 for
    // the key, 7 for the escaped value and 6 around them. The edit that added n2 must therefore be
    // counted too.
    EXPECT_EQ(reopened.backupSize(),
              Store(dir.path() / "t.sqlite3").backupSize() +
                  std::string(R"("registre-a":"[{\"id\":\"n1\",\"nom\":\"neuf\"},{\"id\":\"n2\"}]",)").size() +
                  std::string(R"("reglage":"\"oui\"",)").size());
}

TEST(Store, OpeningSomethingThatIsNotAStoreThrows)
{
    test::TempDir dir;
    // A folder in place of the file: opening fails after the connection handle exists.
    std::filesystem::create_directories(dir.path() / "dossier");
    EXPECT_THROW(Store(dir.path() / "dossier"), std::runtime_error);
    // SQLite creates a missing file but not a missing folder, so this path cannot be opened
    // either.
    EXPECT_THROW(Store(dir.path() / "absent" / "s.sqlite3"), std::runtime_error);
}

TEST(Store, LoadCollectionKeepsOnlyRecordsWithATextId)
{
    struct Case
    {
        const char* name;
        // Null leaves the key unset, which is a different case from storing an empty text.
        const char* stored;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"absent key reads empty", nullptr, {}},
        {"empty text reads empty", "", {}},
        {"an object is not a register", R"({"id":"a"})", {}},
        {"a number is not a register", "42", {}},
        {"text that is not JSON reads empty", "[{\"id\":", {}},
        {"only the record with a text id survives", R"([1,null,[],{"id":5},{"id":"a"}])", {"a"}},
        {"stored order is kept", R"([{"id":"z"},{"id":"b","x":1}])", {"z", "b"}},
        {"duplicate ids are all read", R"([{"id":"a"},{"id":"a","x":1}])", {"a", "a"}},
    };
    // A new store for each case, so no register cached by one case can answer for the next.
    for (const auto& c : cases) {
        StoreFixture f;
        if (c.stored)
            f.store.set(StorageKey::animaux, c.stored);
        EXPECT_EQ(ids(*loadCollection(f.store, StorageKey::animaux)), c.expected) << c.name;
    }
}

TEST(Store, RawRowsTellEmptyFromUnreadable)
{
    // `loadCollection` reads an absent key and an unreadable text alike as empty. The raw readers
    // keep the two apart through `erreur`, and they also keep objects without an `id`.
    StoreFixture f;
    auto absent = readRawRows(f.store, StorageKey::ventes);
    EXPECT_TRUE(absent.lignes.empty());
    EXPECT_FALSE(absent.erreur);
    EXPECT_FALSE(rawRowsView(f.store, StorageKey::ventes).erreur);

    f.store.set(StorageKey::ventes, R"([1,null,{"nom":"sans id"}])");
    auto rows = readRawRows(f.store, StorageKey::ventes);
    // Of the three stored elements, 1 and null are dropped without being an error, and the object
    // stays although it has no `id`.
    ASSERT_EQ(rows.lignes.size(), 1u);
    EXPECT_EQ(rows.lignes[0].at("nom").as_string(), "sans id");
    EXPECT_FALSE(rows.erreur);
    auto view = rawRowsView(f.store, StorageKey::ventes);
    ASSERT_EQ(view.objects.size(), 1u);
    EXPECT_EQ(view.objects[0]->at("nom").as_string(), "sans id");

    // One text does not parse and the other parses to something that is not an array; both count
    // as unreadable.
    for (const char* bad : {"pas du JSON", R"({"a":1})"}) {
        f.store.set(StorageKey::ventes, bad);
        auto unreadable = readRawRows(f.store, StorageKey::ventes);
        EXPECT_TRUE(unreadable.lignes.empty());
        EXPECT_TRUE(unreadable.erreur) << bad;
        auto unreadableView = rawRowsView(f.store, StorageKey::ventes);
        EXPECT_TRUE(unreadableView.objects.empty());
        EXPECT_TRUE(unreadableView.erreur) << bad;
    }
}

TEST(Store, CacheFollowsWritesAndSavesWriteJavaScriptNumbers)
{
    StoreFixture f;
    // The three numbers cover a plain decimal, one with no exact binary form, which must come out
    // as 0.1, and 1e21, the point from which JavaScript writes an exponent, with its plus sign.
    json::array rows{json::object{{"id", "a"}, {"poids", 12.5}, {"petit", 0.1}, {"grand", 1e21}}};
    ASSERT_TRUE(saveCollection(f.store, StorageKey::pesees, rows));
    EXPECT_EQ(*f.store.get(StorageKey::pesees), R"([{"id":"a","poids":12.5,"petit":0.1,"grand":1e+21}])");
    // Makes sure a parsed register is in the cache before the raw write below, so that the last
    // check would catch a stale one.
    EXPECT_EQ(loadCollection(f.store, StorageKey::pesees)->size(), 1u);

    f.store.set(StorageKey::pesees, "[]");
    EXPECT_TRUE(loadCollection(f.store, StorageKey::pesees)->empty()) << "a raw write invalidates the cache";
}

// Every kind of value reads back byte for byte, now and after reopening, whichever table it went to.
TEST(Store, ValuesReadBackExactlyInEitherLayout)
{
    struct Case
    {
        const char* name;
        std::string text;
        // True when the text should go to `records`, false when it should stay in `kv`. Rows are
        // possible only for an array of objects with distinct text ids whose spelling is exactly
        // what the writer gives back. A number stored as 1.0 would be rewritten in another
        // spelling, so that text has to stay whole.
        bool rows;
    };
    const Case cases[] = {
        {"a register", R"([{"id":"a","n":1.5,"t":"l'été \"dit\""},{"id":"b","l":[1,{"x":null}]}])", true},
        {"an empty register", "[]", true},
        {"control characters escaped as the writer does", "[{\"id\":\"a\",\"t\":\"\\n\\u0001\"}]", true},
        {"a settings document", R"({"nom":"Coopérative","id":"x"})", false},
        {"pretty-printed", "[\n  {\"id\": \"a\"}\n]", false},
        {"a foreign element", R"([{"id":"a"},7])", false},
        {"duplicate ids", R"([{"id":"a"},{"id":"a"}])", false},
        {"an escape the writer would not use", R"([{"id":"\u00e9"}])", false},
        {"a number the writer would not write", R"([{"id":"a","n":1.0}])", false},
        {"unreadable", "[{\"id\":\"a\"", false},
        {"empty text", "", false},
    };
    // Read whole, piece by piece, and known without reading: the records and the length the backup escapes.
    auto readsBack = [](Store& store, const Case& c) {
        EXPECT_EQ(store.get(StorageKey::ventes), c.text) << c.name;
        // How the text is cut into pieces is left open; only their concatenation, in order, has to
        // be the stored text.
        std::string pieces;
        EXPECT_TRUE(store.visitStoredText(StorageKey::ventes, [&](std::string_view piece) { pieces += piece; }));
        EXPECT_EQ(pieces, c.text) << c.name;
        auto known = store.storedText(StorageKey::ventes);
        // Asserted because the next lines dereference it. A failure leaves this lambda only, and
        // the test goes on with its later checks.
        ASSERT_TRUE(known) << c.name;
        EXPECT_EQ(known->records, c.rows) << c.name;
        EXPECT_EQ(known->count, c.rows ? json::parse(c.text).as_array().size() : 0) << c.name;
        // The backup's own writer gives the reference: for `[]` it produces {"":"[]"}, 9 bytes,
        // and taking off the 7 around the value leaves 2. The length thus follows the real
        // escaping rules, control characters included.
        EXPECT_EQ(known->escapedLength, serialiseDonnees({{"", c.text}}).size() - 7) << c.name; // less {"":""}
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        {
            Store store(dir.path() / "s.sqlite3");
            ASSERT_TRUE(store.set(StorageKey::ventes, c.text)) << c.name;
            readsBack(store, c);
            // For a key that was not set, both calls report absence instead of an empty value.
            EXPECT_FALSE(store.storedText(StorageKey::achats));
            EXPECT_FALSE(store.visitStoredText(StorageKey::achats, [](std::string_view) {}));
        }
        Store store(dir.path() / "s.sqlite3");
        // The same checks after reopening show that the layout and the sizes do not depend on what
        // the first store kept in memory.
        readsBack(store, c);
        RawFile raw(dir.path() / "s.sqlite3");
        // Asks the table itself, since `get` returns the same text from either layout and could
        // not show where the value went.
        EXPECT_EQ(raw.wholeRows(StorageKey::ventes), c.rows ? 0 : 1) << c.name;
    }
}

// A file of the older layout (every value whole in `kv`) opens with every text as it was; its registers
// are taken into rows, everything else stays whole.
TEST(Store, AFileOfTheOlderLayoutOpensWithEveryTextUnchanged)
{
    const std::map<std::string, std::string> values = {
        {std::string(StorageKey::animaux), R"([{"id":"a1","nom":"Bella"},{"id":"a2","mereId":"a1"}])"},
        {std::string(StorageKey::ventes), "[]"},
        {std::string(StorageKey::pesees), "[{\"id\":\"p1\",\"poids\":12.5,\"note\":\"l\\\"une\\\\\"}]"},
        {std::string(StorageKey::structure), R"({"nom":"Coopérative de Tarka"})"},
        {std::string(StorageKey::sante), "pas du JSON"},
        {std::string(StorageKey::reproduction), R"([{"id":"r1"},{"sans":"id"}])"},
        {std::string(StorageKey::troupeaux), R"([{"id":"t1"},{"id":"t1"}])"},
        {std::string(StorageKey::elevages), "[\n  {\n    \"id\": \"e1\"\n  }\n]"},
        {std::string(StorageKey::sauvegardeDerniere), R"([{"id":"x"}])"},
    };
    // The other values stay whole, each for its own reason: an object, a text that is not JSON, a
    // record without `id`, a repeated id, a pretty-printed array. The one under
    // `sauvegardeDerniere` has the shape of a register and is still left alone.
    const std::set<std::string> taken = {std::string(StorageKey::animaux), std::string(StorageKey::ventes),
                                         std::string(StorageKey::pesees)};
    test::TempDir dir;
    std::size_t expectedSize = 320;
    {
        RawFile raw(dir.path() / "s.sqlite3");
        raw.exec("PRAGMA page_size=65536; PRAGMA journal_mode=WAL;"
                 "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT NOT NULL);");
        for (const auto& [key, value] : values) {
            raw.putWhole(key, value);
            // Bookkeeping keys are not part of the backup document, so the value under
            // `sauvegardeDerniere` must add nothing to the expected size.
            if (!isBackupBookkeepingKey(key))
                expectedSize += backupEntry(key, value);
        }
    }
    // The first opening converts the file, the second finds it converted; both must give the same
    // texts and the same size.
    for (int opening = 1; opening <= 2; ++opening) {
        Store store(dir.path() / "s.sqlite3");
        for (const auto& [key, value] : values)
            EXPECT_EQ(store.get(key), value) << key << ", opening " << opening;
        EXPECT_EQ(store.keys().size(), values.size());
        EXPECT_EQ(store.backupSize(), expectedSize) << "opening " << opening;
        EXPECT_EQ(ids(*loadCollection(store, StorageKey::animaux)), (std::vector<std::string>{"a1", "a2"}));
    }
    RawFile raw(dir.path() / "s.sqlite3");
    for (const auto& [key, value] : values) {
        EXPECT_EQ(raw.wholeRows(key), taken.count(key) ? 0 : 1) << key;
        // The number of `{` in the text serves as the number of records: 2 for `animaux`, 0 for
        // `ventes`, 1 for `pesees`. This holds as long as no record in the taken values contains a
        // nested object.
        EXPECT_EQ(raw.recordRows(key),
                  taken.count(key) ? static_cast<long long>(std::count(value.begin(), value.end(), '{')) : 0)
            << key;
    }
}

// The changes of a record edit, applied the way a screen saving the whole register applies them.
struct EditStep
{
    RecordEdit::Kind kind;
    json::object record; // Remove: only its id
};

// The reference for record edits: a plain array changed step by step, without going through the
// store. A missing text, or one that is not an array, starts as empty. Elements that are not
// records are kept, because an edit must not lose them from a value held whole.
json::array wholeSaveOf(std::optional<std::string> stored, const std::vector<EditStep>& steps)
{
    json::array rows;
    if (stored) {
        auto parsed = parseJson(*stored);
        if (parsed.ok && parsed.value.is_array())
            for (const auto& element : parsed.value.get_array())
                rows.push_back(element);
    }
    // Finds the first row with the record's `id`, or the end when the record has no text id. It is
    // called again for each step, since every insertion or erasure invalidates earlier iterators.
    auto at = [&](const json::object& record) {
        const json::value* id = record.if_contains("id");
        return std::find_if(rows.begin(), rows.end(), [&](const json::value& row) {
            const json::value* rowId = row.is_object() ? row.get_object().if_contains("id") : nullptr;
            return id && id->is_string() && rowId && *rowId == *id;
        });
    };
    for (const auto& step : steps) {
        switch (step.kind) {
        case RecordEdit::Kind::Put:
            // A put replaces the first match only, in its place, and leaves later duplicates
            // alone. With no match the record goes to the front, not the end.
            if (auto it = at(step.record); it != rows.end())
                *it = step.record;
            else
                rows.insert(rows.begin(), step.record);
            break;
        case RecordEdit::Kind::Prepend:
            rows.insert(rows.begin(), step.record);
            break;
        case RecordEdit::Kind::Append:
            rows.push_back(step.record);
            break;
        case RecordEdit::Kind::Remove:
            // Removal takes out each duplicate, searching afresh after every erasure. An id that
            // is not there ends the loop at once.
            for (auto it = at(step.record); it != rows.end(); it = at(step.record))
                rows.erase(it);
            break;
        }
    }
    return rows;
}

// Feeds the same steps to the real edit. A removal passes only the id text, so whatever else the
// step's record holds has no effect.
void addSteps(RecordEdit& edit, const std::vector<EditStep>& steps)
{
    for (const auto& step : steps) {
        switch (step.kind) {
        case RecordEdit::Kind::Put:
            edit.put(step.record);
            break;
        case RecordEdit::Kind::Prepend:
            edit.prepend(step.record);
            break;
        case RecordEdit::Kind::Append:
            edit.append(step.record);
            break;
        case RecordEdit::Kind::Remove:
            edit.remove(textField(step.record, "id"));
            break;
        }
    }
}

TEST(Store, RecordEditsReadAsTheWholeSaveWouldHaveWritten)
{
    using K = RecordEdit::Kind;
    const std::string three = R"([{"id":"a","v":1},{"id":"b","v":2},{"id":"c","v":3}])";
    struct Case
    {
        const char* name;
        std::optional<std::string> stored;
        std::vector<EditStep> steps;
    };
    // With stored a, b, c, the steps prepend p, append q, prepend r give r, p, a, b, c, q, since
    // each prepend goes ahead of the last. In the following case b moves from index 1 to 2 after
    // the prepend, so a position remembered too early would hit the wrong record; the result is p,
    // b, c with the new values of b and c.
    const std::vector<Case> cases = {
        {"a put replaces the record where it stands", three, {{K::Put, rec("b", "deux")}}},
        {"a put of an unknown id goes to the front", three, {{K::Put, rec("z", 26)}}},
        {"prepend and append", three, {{K::Prepend, rec("p")}, {K::Append, rec("q")}, {K::Prepend, rec("r")}}},
        {"records found again after a prepend",
         three,
         {{K::Prepend, rec("p")}, {K::Put, rec("b", "deux")}, {K::Remove, rec("a")}, {K::Put, rec("c", 0)}}},
        {"removals, one of an id not there", three, {{K::Remove, rec("a")}, {K::Remove, rec("nope")}}},
        {"every record removed, then one added",
         three,
         {{K::Remove, rec("a")}, {K::Remove, rec("b")}, {K::Remove, rec("c")}, {K::Append, rec("d")}}},
        {"removed then added again under the same id", three, {{K::Remove, rec("b")}, {K::Append, rec("b", 9)}}},
        {"strings holding brackets, commas, quotes and backslashes",
         R"([{"id":"a","s":"},{\\","t":[{"u":"\\\"]"}]},{"id":"b","s":"\"},{\"id\":\"c\"}"}])",
         {{K::Put, rec("b", "x")}}},
        {"an absent register", std::nullopt, {{K::Append, rec("a")}, {K::Prepend, rec("b")}}},
        {"an empty register", "[]", {{K::Put, rec("a")}}},
        {"prepending an id already there leaves duplicates, kept whole", three, {{K::Prepend, rec("a", 0)}}},
        {"a record without an id is kept whole, and read without it",
         three,
         {{K::Append, json::object{{"nom", "sans id"}}}}},
        {"a whole value keeps its foreign elements",
         R"([{"id":"a"},42,{"nom":"sans id"},{"id":7},{"id":"b"}])",
         {{K::Put, rec("a", "x")}, {K::Remove, rec("b")}, {K::Prepend, rec("c")}}},
        {"a pretty-printed value becomes compact", "[ {\"id\": \"a\"} ]", {{K::Append, rec("b")}}},
        {"duplicate ids in a whole value: the first is replaced",
         R"([{"id":"a"},{"id":"a","x":1}])",
         {{K::Put, rec("a", "un")}}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        std::string expected;
        {
            Store store(dir.path() / "s.sqlite3");
            if (c.stored) {
                ASSERT_TRUE(store.set(StorageKey::animaux, *c.stored)) << c.name;
            }
            // Loading first puts a parsed register in the cache, and holding it keeps it alive
            // over the commit. The checks below then compare two separate results of the edit: the
            // stored text and the cached records.
            Rows cachedBefore = loadCollection(store, StorageKey::animaux); // edited in place when it can be
            expected = toJsonText(wholeSaveOf(c.stored, c.steps));
            MultiKeyWrite operation(store);
            addSteps(operation.records(StorageKey::animaux), c.steps);
            ASSERT_TRUE(operation.commit()) << c.name;
            EXPECT_EQ(store.get(StorageKey::animaux), expected) << c.name;
            // The text keeps foreign elements and records without a text `id`, while
            // `loadCollection` leaves them out, so the expected text is filtered the same way
            // before the comparison.
            auto recordsOnly = parseJson(expected);
            json::array readable;
            for (const auto& element : recordsOnly.value.get_array())
                if (element.is_object() && element.get_object().contains("id") &&
                    element.get_object().at("id").is_string())
                    readable.push_back(element);
            EXPECT_EQ(toJsonText(*loadCollection(store, StorageKey::animaux)), toJsonText(readable)) << c.name;
        }
        // Reopening reads the rows from the file, which shows that their stored positions give the
        // same order as the memory of the first store.
        Store store(dir.path() / "s.sqlite3");
        EXPECT_EQ(store.get(StorageKey::animaux), expected) << c.name << ", reopened";
    }
}

// Neither an edit nor a whole write of a register replaces a text that cannot be read: the operation is
// refused and the text stays. A document (a restore, a settings save) still does.
TEST(Store, RegisterWritesOverAnUnreadableTextAreRefused)
{
    for (bool whole : {false, true})
        for (const char* text : {"pas du JSON", R"({"id":"a"})", R"([{"id":"a"})"}) {
            test::StoreFixture f;
            ASSERT_TRUE(f.store.set(StorageKey::stocks, text));
            MultiKeyWrite operation(f.store);
            // This document could be written on its own. It is in the operation so that its
            // absence afterwards proves the refusal covers more than the unreadable register.
            operation.document(StorageKey::productionJournal, "{}");
            if (whole)
                operation.collection(StorageKey::stocks, json::array{rec("nouveau")});
            else
                operation.records(StorageKey::stocks).prepend(rec("nouveau"));
            EXPECT_FALSE(operation.commit()) << text << " " << whole;
            EXPECT_EQ(f.store.get(StorageKey::stocks), text);
            EXPECT_FALSE(f.store.get(StorageKey::productionJournal)) << "nothing of the operation is written";
            // A plain `set` is not held to the refusal, which leaves a way to replace a text that
            // cannot be read.
            EXPECT_TRUE(f.store.set(StorageKey::stocks, "[]"));
        }
}

TEST(Store, WholeWritesOverRowsKeepEveryText)
{
    // Reordered, shrunk, grown, then edited record by record: the rows follow each text exactly.
    const std::vector<json::array> versions = {
        {rec("a", 1), rec("b", 2), rec("c", 3), rec("d", 4)},
        {rec("d", 4), rec("b", 2), rec("a", 1)},
        {rec("b", 2), rec("e", 5), rec("a", 10), rec("f", 6), rec("d", 4)},
        {},
        {rec("g")},
    };
    test::TempDir dir;
    std::string last;
    {
        Store store(dir.path() / "s.sqlite3");
        // Each save lands on what the previous turn left, including its `new` record. The second
        // turn goes from new, a, b, c, d to d, b, a: two records go and two change places. The
        // empty version then checks a prepend into a register with no rows.
        for (const auto& rows : versions) {
            ASSERT_TRUE(saveCollection(store, StorageKey::troupeaux, rows));
            EXPECT_EQ(store.get(StorageKey::troupeaux), toJsonText(rows));
            ASSERT_TRUE(commitRecords(store, StorageKey::troupeaux, [](RecordEdit& e) { e.prepend(rec("new")); }));
            json::array withNew = rows;
            withNew.insert(withNew.begin(), rec("new"));
            EXPECT_EQ(store.get(StorageKey::troupeaux), toJsonText(withNew));
            // Kept for the reopening below, which must find the last turn's text: `new` followed
            // by `g`.
            last = toJsonText(withNew);
        }
    }
    Store store(dir.path() / "s.sqlite3");
    EXPECT_EQ(store.get(StorageKey::troupeaux), last);
}

TEST(Store, QuotaRefusesAWriteAndChangesNothing)
{
    // The two values alone are 2000 bytes, so the second cannot fit once keys and quotes are
    // added. The refused write must leave its key absent and not empty.
    StoreFixture f(2000);
    ASSERT_TRUE(f.store.set(StorageKey::eleveurs, std::string(1000, 'a')));
    EXPECT_FALSE(f.store.set(StorageKey::elevages, std::string(1000, 'b')));
    EXPECT_FALSE(f.store.get(StorageKey::elevages));
    EXPECT_FALSE(
        saveCollection(f.store, StorageKey::eleveurs, json::array{json::object{{"id", std::string(2000, 'x')}}}));
    EXPECT_EQ(f.store.get(StorageKey::eleveurs)->size(), 1000u);
    // Replacing a value counts only the difference; backup bookkeeping is outside the document.
    EXPECT_TRUE(f.store.set(StorageKey::eleveurs, std::string(1200, 'c')));
    // At 5000 bytes this is well above the quota of 2000 and still passes, because the key is not
    // counted in the backup.
    EXPECT_TRUE(f.store.set(StorageKey::sauvegardeDerniere, std::string(5000, 'd')));
}

TEST(Store, QuotaCountsEscapedCharactersAsTheBackupWritesThem)
{
    StoreFixture f(1000);
    // 300 quotes become 600 bytes once escaped in the backup document.
    ASSERT_TRUE(f.store.set("ornaki-elevage-x", std::string(300, 'a')));
    // The keys have 16 bytes. With the 320 that the size checks in this file start from, the first
    // value brings the total to 642. The second adds 622 with its quotes escaped, giving 1264 and
    // a refusal; counted unescaped it would add 322 and pass at 964.
    EXPECT_FALSE(f.store.set("ornaki-elevage-y", std::string(300, '"')));
}

TEST(Store, QuotaHoldsForRecordEditsAndWholeWrites)
{
    test::TempDir dir;
    const std::size_t quota = 1500;
    Store store(dir.path() / "s.sqlite3", quota);
    ASSERT_TRUE(saveCollection(store, StorageKey::animaux, json::array{rec("a", repeated(400, 'x'))}));
    // Computes the size again from the stored texts after each step, so a running total kept by
    // the store cannot drift unnoticed.
    auto expectedSize = [&] {
        std::size_t size = 320;
        for (const auto& key : store.keys())
            size += backupEntry(key, *store.get(key));
        return size;
    };
    EXPECT_EQ(store.backupSize(), expectedSize());

    // Edits that fit: the size follows record by record, quotes and backslashes counted escaped.
    ASSERT_TRUE(commitRecords(store, StorageKey::animaux, [](RecordEdit& e) { e.append(rec("b", "\"\\\"")); }));
    // Each quote in the value costs four bytes: the register's text writes it as \", and the
    // backup escapes both of those characters again. The 100 quotes therefore weigh 400 bytes.
    ASSERT_TRUE(commitRecords(store, StorageKey::animaux, [](RecordEdit& e) { e.put(rec("a", repeated(100, '"'))); }));
    ASSERT_TRUE(commitRecords(store, StorageKey::animaux, [](RecordEdit& e) { e.remove("b").prepend(rec("c")); }));
    EXPECT_EQ(store.backupSize(), expectedSize());
    // The size here is 793: 320, plus 25 for the key, 442 for the escaped text and 6 around them.
    // The record with 800 y's adds 828 and would reach 1621, above 1500. When `a` leaves in the
    // same operation its 426 bytes go, and the result is 1195, which fits.
    std::string accepted = *store.get(StorageKey::animaux);

    // One record too many, through an edit and through a whole write.
    EXPECT_FALSE(
        commitRecords(store, StorageKey::animaux, [](RecordEdit& e) { e.append(rec("big", repeated(800, 'y'))); }));
    EXPECT_FALSE(saveCollection(store, StorageKey::ventes, json::array{rec("v", repeated(800, 'y'))}));
    EXPECT_FALSE(store.get(StorageKey::ventes));
    // The refused edit must leave the text as it was, and the size too, or later quota decisions
    // would be made on a wrong total.
    EXPECT_EQ(store.get(StorageKey::animaux), accepted);
    EXPECT_EQ(store.backupSize(), expectedSize());

    // Freeing room in the same operation lets it through: the rule is on the resulting store.
    EXPECT_TRUE(commitRecords(store, StorageKey::animaux,
                              [](RecordEdit& e) { e.remove("a").append(rec("big", repeated(800, 'y'))); }));
    EXPECT_EQ(store.backupSize(), expectedSize());
    // A reopened store has no running total to rely on, so agreement here shows that the edits
    // left the right sizes behind.
    Store reopened(dir.path() / "s.sqlite3", quota);
    EXPECT_EQ(reopened.backupSize(), store.backupSize());
}

// Below the ceiling the disk decides: an operation that adds g bytes to the backup, taking it to s, needs s + g
// free bytes on the store's disk. Exact at the byte; an operation that does not make the store larger passes
// even on a full disk, so the user can always delete.
TEST(Store, AGrowingWriteNeedsRoomOnTheDiskForItselfAndABackup)
{
    StoreFixture f;
    // Captured by reference in the hook below, so later assignments change what the store is told.
    // It starts at the maximum so that the preparation is not refused.
    std::uint64_t free = UINT64_MAX;
    f.store.freeDiskForTest([&] { return free; });
    ASSERT_TRUE(saveCollection(f.store, StorageKey::animaux, json::array{rec("a", repeated(300, 'x'))}));
    const std::string stored = *f.store.get(StorageKey::animaux);
    const std::size_t before = f.store.backupSize();
    auto add = [&] {
        return commitRecords(f.store, StorageKey::animaux, [](RecordEdit& e) { e.append(rec("b", "\"\\")); });
    };
    // A trial run measures the growth: the size with `b` is noted, `b` is removed, and the store
    // must be back at its first size before the limit is tested.
    ASSERT_TRUE(add());
    const std::size_t after = f.store.backupSize();
    ASSERT_TRUE(commitRecords(f.store, StorageKey::animaux, [](RecordEdit& e) { e.remove("b"); }));
    ASSERT_EQ(f.store.backupSize(), before);

    // Adding `b` costs 34 bytes: a comma, 25 for the record with an empty value, and 8 for its
    // quote and backslash, each escaped twice. The disk must hold the backup at its new size plus
    // those 34; here it is one byte short.
    free = after + (after - before) - 1;
    EXPECT_FALSE(add());
    EXPECT_EQ(f.store.get(StorageKey::animaux), stored);
    EXPECT_EQ(f.store.backupSize(), before);
    free = after + (after - before);
    EXPECT_TRUE(add());

    free = 0;
    // The record is already there with the same content, so the put does not enlarge the store and
    // zero free bytes are enough. The removal after it makes the store smaller and passes as well,
    // while a new key does not.
    EXPECT_TRUE(commitRecords(f.store, StorageKey::animaux, [](RecordEdit& e) { e.put(rec("b", "\"\\")); }));
    EXPECT_TRUE(commitRecords(f.store, StorageKey::animaux, [](RecordEdit& e) { e.remove("b"); }));
    EXPECT_FALSE(f.store.set("ornaki-elevage-x", "1"));
    f.store.freeDiskForTest(nullptr); // the real disk: this test's few bytes fit
    EXPECT_TRUE(f.store.set("ornaki-elevage-x", "1"));
}

// Opening reads no record: each register's sizes are measured when it is first read or written, and the
// whole store's before an operation that makes it larger is checked against the quota. Whatever comes first
// on a reopened store, it ends with the sizes, positions and quota decisions of a store that measured all.
TEST(Store, AReopenedStoreMeasuresItsRegistersWhenFirstNeeded)
{
    test::TempDir dir;
    auto file = dir.path() / "s.sqlite3";
    const json::array animalRows{rec("a1", "guillemet \" et \\"), rec("a2", "\xED\xA0\x80 seul")};
    const json::array saleRows{rec("v1", repeated(200, 'x'))};
    std::size_t full = 0;
    {
        Store store(file);
        ASSERT_TRUE(saveCollection(store, StorageKey::animaux, animalRows));
        ASSERT_TRUE(saveCollection(store, StorageKey::ventes, saleRows));
        ASSERT_TRUE(store.set(StorageKey::structure, R"({"nom":"Ferme"})"));
        full = store.backupSize();
    }
    const std::string animals = R"([{"id":"a1","v":"guillemet \" et \\"},{"id":"a2","v":"\ud800 seul"}])";
    // The register without its brackets, so that the expected text of an append or a prepend can
    // be put together around it.
    const std::string inner = animals.substr(1, animals.size() - 2);
    // `fill` is captured by copy because the returned function runs later, when the argument of
    // this call no longer exists.
    auto edit = [](std::function<void(RecordEdit&)> fill) {
        return [fill](Store& s) { ASSERT_TRUE(commitRecords(s, StorageKey::animaux, fill)); };
    };
    struct FirstStep
    {
        const char* name;
        std::function<void(Store&)> run;
        std::string animalsAfter;
    };
    const std::vector<FirstStep> steps = {
        {"read a register", [](Store& s) { EXPECT_EQ(loadCollection(s, StorageKey::ventes)->size(), 1u); }, animals},
        {"size one value", [](Store& s) { EXPECT_EQ(s.storedText(StorageKey::ventes)->count, 1u); }, animals},
        {"append", edit([](RecordEdit& e) { e.append(rec("a3")); }), "[" + inner + R"(,{"id":"a3"}])"},
        {"prepend", edit([](RecordEdit& e) { e.prepend(rec("a0")); }), R"([{"id":"a0"},)" + inner + "]"},
        {"remove every register first",
         [&](Store& s) {
             // Both registers are removed before anything has read them, then written again with
             // the same records, so texts and size must come out unchanged.
             MultiKeyWrite op(s);
             op.removal(StorageKey::animaux).removal(StorageKey::ventes);
             op.collection(StorageKey::animaux, animalRows).collection(StorageKey::ventes, saleRows);
             ASSERT_TRUE(op.commit());
         },
         animals},
    };
    // Each step gets its own copy of the file, so it really is the first thing to happen on a
    // store that has measured nothing. The store that wrote the file was closed beforehand, which
    // leaves its content complete in the one file being copied.
    for (const auto& step : steps) {
        auto copy = dir.path() / "copie.sqlite3";
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        Store store(copy);
        step.run(store);
        EXPECT_EQ(store.get(StorageKey::animaux), step.animalsAfter) << step.name;
        // Only `animaux` may differ, so the size moves by the difference between its two entries.
        // Appending a3 adds 16 bytes: 12 for the comma and the record, 4 for its escaped quotes.
        EXPECT_EQ(store.backupSize(), full + backupEntry(StorageKey::animaux, step.animalsAfter) -
                                          backupEntry(StorageKey::animaux, animals))
            << step.name;
        // The lone surrogate escape reads as it did, through the parse of the rows.
        EXPECT_EQ(toJsonText(*loadCollection(store, StorageKey::animaux)), step.animalsAfter) << step.name;
    }

    // A write that makes the store larger is held to the quota by every register, read or not.
    Store tight(file, full + 40);
    // The quota leaves 40 bytes. This record would take 87: a comma, 18 for its bare form with the
    // two-letter id, 8 for escaped quotes and 60 for the value.
    EXPECT_FALSE(
        commitRecords(tight, StorageKey::animaux, [](RecordEdit& e) { e.append(rec("a9", repeated(60, 'y'))); }));
    // With five letters the same record takes 32 bytes and fits in the 40 left.
    EXPECT_TRUE(
        commitRecords(tight, StorageKey::animaux, [](RecordEdit& e) { e.append(rec("a9", repeated(5, 'y'))); }));
    EXPECT_TRUE(commitRecords(tight, StorageKey::ventes, [](RecordEdit& e) { e.remove("v1"); }))
        << "smaller: never refused";
}

TEST(Store, MultiKeyWriteIsAllOrNothingAtEveryWrite)
{
    const json::array animals{json::object{{"id", "a1"}, {"statut", "Vendu"}}};
    const json::array sales{json::object{{"id", "v1"}}};
    for (int failing = 1; failing <= 3; ++failing) {
        StoreFixture f;
        f.store.set(StorageKey::animaux, R"([{"id":"a1","statut":"Présent"}])");
        // Armed after the preparation, so that the failure falls within the operation and not in
        // the writes that set it up.
        f.store.failNthWrite(failing);
        bool ok = MultiKeyWrite(f.store)
                      .collection(StorageKey::animaux, animals)
                      .collection(StorageKey::ventes, sales)
                      .removal(StorageKey::journalEncaissement)
                      .commit();
        EXPECT_FALSE(ok) << "write " << failing;
        EXPECT_EQ(*f.store.get(StorageKey::animaux), R"([{"id":"a1","statut":"Présent"}])") << "write " << failing;
        EXPECT_FALSE(f.store.get(StorageKey::ventes)) << "an absent key is removed again, write " << failing;
        // The parsed register is checked as well as the text: a cache changed before the failure
        // would still show the sold animal.
        EXPECT_EQ(loadCollection(f.store, StorageKey::animaux)->at(0).as_object().at("statut"), "Présent");
    }
    // The same two registers go through when no failure is armed, so the refusals above come from
    // the failure and not from the values.
    StoreFixture f;
    EXPECT_TRUE(
        MultiKeyWrite(f.store).collection(StorageKey::animaux, animals).collection(StorageKey::ventes, sales).commit());
    EXPECT_EQ(loadCollection(f.store, StorageKey::ventes)->size(), 1u);
}

// A record edit, a whole register and a document in one operation, refused at each of its writes in turn:
// the texts, the parsed registers already handed out, the sizes and the generations stay as they were.
TEST(Store, AnOperationRefusedAtAnyWriteLeavesCachesAndGenerationsAsBefore)
{
    const std::string animals = R"([{"id":"a1","statut":"Présent"},{"id":"a2","statut":"Présent"}])";
    const std::string sales = R"([{"id":"v0"}])";
    const std::string structure = R"({"nom":"Avant"})";
    auto prepare = [&](Store& store) {
        store.set(StorageKey::animaux, animals);
        store.set(StorageKey::ventes, sales);
        store.set(StorageKey::structure, structure);
    };
    // The `animaux` edit is asked for twice with other keys in between, and both calls must add to
    // the same edit. Starting from a1, a2, the steps put a2, remove a1 and prepend a3 give a3, a2.
    auto operation = [](Store& store) {
        MultiKeyWrite op(store);
        op.records(StorageKey::animaux).put(json::object{{"id", "a2"}, {"statut", "Vendu"}}).remove("a1");
        op.collection(StorageKey::ventes, json::array{rec("v1"), rec("v0")});
        op.document(StorageKey::structure, R"({"nom":"Après"})");
        op.records(StorageKey::animaux).prepend(rec("a3"));
        return op.commit();
    };
    int writes = 0;
    {
        // A twin store runs the operation once to learn how many writes it makes, so the loop
        // below follows the operation if its number of writes changes. The hook is set after the
        // preparation.
        StoreFixture twin;
        prepare(twin.store);
        twin.store.onWrite([&](int n) { writes = n; });
        ASSERT_TRUE(operation(twin.store));
    }
    ASSERT_GE(writes, 5);
    const std::vector<std::string_view> keys = {StorageKey::animaux, StorageKey::ventes, StorageKey::structure};
    for (int failing = 1; failing <= writes + 1; ++failing) {
        StoreFixture f;
        prepare(f.store);
        // Held over the operation on purpose: this handle was given out before the commit, and the
        // checks look at what its holder sees afterwards.
        Rows animalsBefore = loadCollection(f.store, StorageKey::animaux);
        Rows salesBefore = loadCollection(f.store, StorageKey::ventes);
        std::map<std::string_view, std::uint64_t> generations;
        for (auto key : keys)
            generations[key] = f.store.generation(key);
        std::size_t size = f.store.backupSize();
        f.store.failNthWrite(failing);
        bool ok = operation(f.store);
        // In the last turn the armed write is beyond the operation's own, so it succeeds. It shows
        // that the texts, the held register and the generations do move when nothing fails.
        if (failing > writes) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(f.store.get(StorageKey::animaux), R"([{"id":"a3"},{"id":"a2","statut":"Vendu"}])");
            // The handle taken before the commit shows the new records. Whoever keeps one must
            // expect its content to follow later edits of the register.
            EXPECT_EQ(toJsonText(*animalsBefore), *f.store.get(StorageKey::animaux)) << "edited in place";
            EXPECT_EQ(toJsonText(*loadCollection(f.store, StorageKey::ventes)), R"([{"id":"v1"},{"id":"v0"}])");
            for (auto key : keys)
                EXPECT_GT(f.store.generation(key), generations[key]) << key;
            continue;
        }
        EXPECT_FALSE(ok) << "write " << failing;
        EXPECT_EQ(f.store.get(StorageKey::animaux), animals) << "write " << failing;
        EXPECT_EQ(f.store.get(StorageKey::ventes), sales) << "write " << failing;
        EXPECT_EQ(f.store.get(StorageKey::structure), structure) << "write " << failing;
        // The cache must still give out the register it gave before, and the next check makes sure
        // that its content was not left half edited.
        EXPECT_EQ(loadCollection(f.store, StorageKey::animaux), animalsBefore) << "write " << failing;
        EXPECT_EQ(toJsonText(*animalsBefore), animals) << "write " << failing;
        EXPECT_EQ(toJsonText(*loadCollection(f.store, StorageKey::ventes)), sales) << "write " << failing;
        EXPECT_EQ(f.store.backupSize(), size) << "write " << failing;
        // A generation that moved without a change would announce an edit that did not take place.
        for (auto key : keys)
            EXPECT_EQ(f.store.generation(key), generations[key]) << key << ", write " << failing;
    }
}

TEST(Store, ManyEditsOfACachedRegisterStayExact)
{
    StoreFixture f;
    json::array rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back(rec(("r" + std::to_string(i)).c_str(), i));
    ASSERT_TRUE(saveCollection(f.store, StorageKey::pesees, rows));
    Rows held = loadCollection(f.store, StorageKey::pesees); // a holder keeps what it points into alive
    // More edits than the cache keeps in place: it is read again from the rows afterwards.
    MultiKeyWrite op(f.store);
    // Each of the 50 records is put 24 times within one operation, and the last put of each must
    // win.
    for (int i = 0; i < 1200; ++i)
        op.records(StorageKey::pesees).put(rec(("r" + std::to_string(i % 50)).c_str(), i));
    ASSERT_TRUE(op.commit());
    // The last 50 turns decide the final values: 1150 falls on r0 and 1199 on r49, so only those
    // are applied to the expected array.
    for (int i = 1150; i < 1200; ++i)
        rows[static_cast<std::size_t>(i % 50)] = rec(("r" + std::to_string(i % 50)).c_str(), i);
    EXPECT_EQ(toJsonText(*loadCollection(f.store, StorageKey::pesees)), toJsonText(rows));
    EXPECT_EQ(*f.store.get(StorageKey::pesees), toJsonText(rows));
}

// ---- Change sequence -------------------------------------------------------------------------------

// Every change after a position, one line each: "seq key id" then the text, or "-" for a tombstone. Read in
// pages of `page`, which must read as one read.
std::vector<std::string> changeLines(Store& store, std::uint64_t after = 0, std::size_t page = 1000)
{
    // `page` must be at least 1, since the loop takes the last change of each full page. `after`
    // filters only what is returned; the reading always starts from the beginning.
    std::vector<std::string> out;
    Store::ChangePosition position;
    for (;;) {
        auto changes = store.changesAfter(position, page);
        for (const auto& c : changes)
            if (c.seq > after)
                out.push_back(std::to_string(c.seq) + " " + c.key + " " + c.id + " " + c.body.value_or("-"));
        // A page shorter than asked for is the last one. When the changes fill their pages
        // exactly, one more read returns an empty page and ends the loop.
        if (changes.size() < page)
            return out;
        // The position needs the key and the id besides the number, because the changes of one
        // operation share a number and a page may end in the middle of them. With the number
        // alone, the rest of that operation would be skipped or read again.
        position = {changes.back().seq, changes.back().key, changes.back().id};
    }
}

TEST(Store, EachOperationNumbersWhatItWroteAndWhatWent)
{
    const std::string A(StorageKey::animaux), S(StorageKey::structure), V(StorageKey::ventes);
    StoreFixture f;
    Store& store = f.store;
    EXPECT_EQ(store.sequence(), 0u);
    ASSERT_TRUE(saveCollection(store, A, json::array{rec("a1"), rec("a2"), rec("a3")}));
    ASSERT_TRUE(store.set(S, R"({"nom":"Ferme"})"));
    // The three records saved together share number 1. A value held whole has an empty id, hence
    // the two spaces in its line.
    EXPECT_EQ(changeLines(store), (std::vector<std::string>{"1 " + A + R"( a1 {"id":"a1"})",
                                                            "1 " + A + R"( a2 {"id":"a2"})",
                                                            "1 " + A + R"( a3 {"id":"a3"})",
                                                            "2 " + S + R"(  {"nom":"Ferme"})"}));
    // Bookkeeping is numbered but never a change; an operation that writes nothing takes no number.
    ASSERT_TRUE(store.set(StorageKey::installation, R"({"id":"x"})"));
    // The same records as already stored: nothing is written, so the sequence stays at 3, the
    // number taken by the line before.
    ASSERT_TRUE(saveCollection(store, A, json::array{rec("a1"), rec("a2"), rec("a3")}));
    EXPECT_EQ(store.sequence(), 3u);
    EXPECT_EQ(changeLines(store, 2), std::vector<std::string>{});

    // Edits, a removal, a reordering whole write (records that move did not go), a key removed.
    ASSERT_TRUE(commitRecords(store, A, [](RecordEdit& e) { e.put(rec("a2", 7)).remove("a1"); }));
    ASSERT_TRUE(saveCollection(store, A, json::array{rec("a3"), rec("a2", 7), rec("a4")}));
    ASSERT_TRUE(store.remove(S));
    // The whole write goes from a2, a3 to a3, a2, a4. It gives number 5 to a3 and a4, while a2
    // keeps the 4 of its own edit. A tombstone keeps the number of the operation that removed it.
    EXPECT_EQ(changeLines(store, 3), (std::vector<std::string>{"4 " + A + " a1 -",
                                                               "4 " + A + R"( a2 {"id":"a2","v":7})",
                                                               "5 " + A + R"( a3 {"id":"a3"})",
                                                               "5 " + A + R"( a4 {"id":"a4"})",
                                                               "6 " + S + "  -"}));
    EXPECT_EQ(changeLines(store, 3, 2), changeLines(store, 3)) << "paged";

    // Removed then written again: within one operation no tombstone stays; across two, the record comes later.
    ASSERT_TRUE(MultiKeyWrite(store).removal(A).collection(A, json::array{rec("a4"), rec("a5")}).commit());
    // Before this operation the register held a3, a2, a4. Of these a4 is written again and shows
    // only as a record, a2 and a3 leave tombstones, and a5 is new; they share number 7.
    EXPECT_EQ(changeLines(store, 6), (std::vector<std::string>{"7 " + A + " a2 -", "7 " + A + " a3 -",
                                                               "7 " + A + R"( a4 {"id":"a4"})",
                                                               "7 " + A + R"( a5 {"id":"a5"})"}));
    ASSERT_TRUE(store.set(S, "pas du JSON"));
    EXPECT_EQ(changeLines(store, 7), std::vector<std::string>{"8 " + S + "  pas du JSON"});
    // A register that is no longer rows (a foreign element): its records go, the whole value comes.
    ASSERT_TRUE(store.set(V, R"([{"id":"v1"}])"));
    ASSERT_TRUE(store.set(V, R"([{"id":"v1"},2])"));
    // Changes with the same number are ordered by key and then by id, so the whole value, whose id
    // is empty, comes before the tombstone of v1.
    EXPECT_EQ(changeLines(store, 9), (std::vector<std::string>{"10 " + V + R"(  [{"id":"v1"},2])", "10 " + V + " v1 -"}));

    // Acknowledged tombstones are forgotten; the numbers stay in the file.
    ASSERT_TRUE(store.purgeTombstones(7));
    // The tombstones of a2 and a3 carried number 7 and were within the purge, so the first change
    // after 6 is now the record a4. Records with that number are not touched.
    EXPECT_EQ(changeLines(store, 6).front(), "7 " + A + R"( a4 {"id":"a4"})");
    Store again(f.dir.path() / "s.sqlite3");
    EXPECT_EQ(again.sequence(), 10u);
    EXPECT_EQ(changeLines(again, 6), changeLines(store, 6));
    // Two processes on one file number their operations in the order they commit.
    ASSERT_TRUE(again.set(S, R"({"nom":"Autre"})"));
    // The first store last wrote number 10 itself. It has to take account of the other store's
    // commit, or it would hand out 11 a second time.
    ASSERT_TRUE(store.set(V, "[]"));
    // Going from a whole value to an empty register leaves one tombstone with an empty id: the
    // whole value went, and there is no record to report.
    EXPECT_EQ(changeLines(store, 10), (std::vector<std::string>{"11 " + S + R"(  {"nom":"Autre"})", "12 " + V + "  -"}));
}

// A restore (every register removed, then the backup's values written) leaves tombstones for what went only.
TEST(Store, ARestoreLeavesTombstonesForWhatWentOnly)
{
    test::AppFixture app;
    Store& store = app.app->state().store;
    ASSERT_TRUE(saveCollection(store, StorageKey::animaux, json::array{rec("a1"), rec("a2")}));
    // The backup is taken with a1 and a2 only. What is saved after it, a3 and v1, is what the
    // restore has to make disappear.
    BackupDocument document = buildBackupDocument(store, app.clock);
    ASSERT_TRUE(saveCollection(store, StorageKey::animaux, json::array{rec("a1"), rec("a2"), rec("a3")}));
    ASSERT_TRUE(saveCollection(store, StorageKey::ventes, json::array{rec("v1")}));
    std::uint64_t before = store.sequence();
    auto read = readBackupFile(document.text, document.text.size());
    ASSERT_TRUE(std::holds_alternative<VerifiedBackup>(read));
    ASSERT_FALSE(restoreBackup(app.app->state(), std::get<VerifiedBackup>(read)).error);
    std::vector<std::string> gone;
    // a1 and a2 are also removed and written again by the restore, but within one operation, so
    // they must not appear among the tombstones.
    for (const auto& change : store.changesAfter({before, "", ""}, 1000))
        if (!change.body)
            gone.push_back(change.key + " " + change.id);
    EXPECT_EQ(gone, (std::vector<std::string>{std::string(StorageKey::animaux) + " a3",
                                              std::string(StorageKey::ventes) + " v1"}));
}

TEST(Store, ARefusedOperationLeavesTheSequenceAndTheChangesAsBefore)
{
    auto prepare = [](Store& store) {
        store.set(StorageKey::animaux, R"([{"id":"a1"},{"id":"a2"}])");
        store.set(StorageKey::structure, R"({"nom":"Avant"})");
    };
    auto operation = [](Store& store) {
        MultiKeyWrite op(store);
        op.records(StorageKey::animaux).put(rec("a2", 1)).remove("a1");
        op.removal(StorageKey::structure);
        op.collection(StorageKey::ventes, json::array{rec("v1")});
        return op.commit();
    };
    int writes = 0;
    {
        StoreFixture twin;
        prepare(twin.store);
        twin.store.onWrite([&](int n) { writes = n; });
        ASSERT_TRUE(operation(twin.store));
    }
    // The loop stops at the last write: here each turn is a refusal first, followed by a
    // successful run on the same store.
    for (int failing = 1; failing <= writes; ++failing) {
        StoreFixture f;
        prepare(f.store);
        std::vector<std::string> before = changeLines(f.store);
        f.store.failNthWrite(failing);
        EXPECT_FALSE(operation(f.store)) << "write " << failing;
        // The preparation made two operations. A refused one must not use up a number, or a reader
        // of the sequence would find a gap.
        EXPECT_EQ(f.store.sequence(), 2u) << "write " << failing;
        EXPECT_EQ(changeLines(f.store), before) << "write " << failing;
        // The armed failure strikes once, so the same operation now goes through and shows that
        // the refusal left the store in working order.
        ASSERT_TRUE(operation(f.store));
        EXPECT_EQ(f.store.sequence(), 3u) << "the next one takes the number";
        Store reopened(f.dir.path() / "s.sqlite3");
        EXPECT_EQ(reopened.sequence(), 3u);
    }
}

// A file of the layout before the change sequence and the stored sizes: texts unchanged, every row numbered 1,
// sizes measured once and stored, so the next opening reads them instead of the rows.
TEST(Store, AFileWithoutSequenceOrSizesIsConvertedOnOpening)
{
    const std::string animals = R"([{"id":"a1","nom":"guillemet \" ici"},{"id":"a2"}])";
    const std::string structure = R"({"nom":"Coopérative de Tarka"})";
    test::TempDir dir;
    auto file = dir.path() / "s.sqlite3";
    std::size_t size = 0;
    {
        StoreFixture fresh; // the same values in today's layout: the backup size to find again
        fresh.store.set(StorageKey::animaux, animals);
        fresh.store.set(StorageKey::structure, structure);
        size = fresh.store.backupSize();
    }
    {
        RawFile raw(file);
        // The key is spelled out in the SQL and must stay equal to `StorageKey::animaux`, which
        // the checks below use to read it. The tables have neither sequence nor size columns, and
        // `user_version` is 1, so the opening has something to convert.
        raw.exec("PRAGMA page_size=65536; PRAGMA journal_mode=WAL;"
                 "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                 "CREATE TABLE registers(key TEXT PRIMARY KEY) WITHOUT ROWID;"
                 "CREATE TABLE records(key TEXT NOT NULL, pos INTEGER NOT NULL, id TEXT NOT NULL,"
                 " body TEXT NOT NULL, PRIMARY KEY(key, pos)) WITHOUT ROWID;"
                 "CREATE UNIQUE INDEX records_by_id ON records(key, id);"
                 "INSERT INTO registers VALUES('ornaki-elevage-animaux-v1');"
                 "INSERT INTO records VALUES('ornaki-elevage-animaux-v1', 0, 'a1', "
                 "'{\"id\":\"a1\",\"nom\":\"guillemet \\\" ici\"}');"
                 "INSERT INTO records VALUES('ornaki-elevage-animaux-v1', 1, 'a2', '{\"id\":\"a2\"}');"
                 "PRAGMA user_version = 1;");
        raw.putWhole(StorageKey::structure, structure);
    }
    for (int opening = 1; opening <= 2; ++opening) {
        Store store(file);
        EXPECT_EQ(store.get(StorageKey::animaux), animals) << opening;
        EXPECT_EQ(store.get(StorageKey::structure), structure) << opening;
        EXPECT_EQ(store.sequence(), 1u);
        // Two records and one document. The conversion gives them all number 1, as if a single
        // operation had written them.
        EXPECT_EQ(changeLines(store).size(), 3u);
        for (const auto& line : changeLines(store))
            EXPECT_TRUE(line.starts_with("1 ")) << line;
        EXPECT_EQ(store.backupSize(), size) << opening;
    }
    RawFile raw(file);
    // Neither `count` nor `body_bytes` exists in the table created above, so this query finds its
    // row only if the conversion added the columns and filled them.
    EXPECT_EQ(raw.count("SELECT count(*) FROM registers WHERE key = ?1 AND count = 2 AND body_bytes > 0",
                        StorageKey::animaux),
              1);
    EXPECT_EQ(raw.count("PRAGMA user_version", ""), 2);
}

// The sizes stored with each commit are those a measure of the rows finds, whatever edited the register.
TEST(Store, StoredSizesMatchAMeasureOfTheRows)
{
    test::TempDir dir;
    auto file = dir.path() / "s.sqlite3";
    {
        Store store(file);
        ASSERT_TRUE(saveCollection(store, StorageKey::animaux, json::array{rec("a1", "\"x\""), rec("a2"), rec("a3")}));
        // One commit with a put, a removal, a prepend and an append, on values whose line feed,
        // quote and backslash weigh more in the backup than in memory. Sizes adjusted record by
        // record are most easily wrong here.
        ASSERT_TRUE(commitRecords(store, StorageKey::animaux, [](RecordEdit& e) {
            e.put(rec("a2", "ligne\nsuivante")).remove("a1").prepend(rec("a0", "\\")).append(rec("a9"));
        }));
        ASSERT_TRUE(saveCollection(store, StorageKey::ventes, json::array{rec("v2"), rec("v1")}));
        ASSERT_TRUE(saveCollection(store, StorageKey::ventes, json::array{rec("v1"), rec("v3", repeated(40, 'y'))}));
        // Both registers are emptied and written again in the same operation, `animaux` this time
        // as a document whose text qualifies for rows. The edit that follows must find it as a
        // register.
        ASSERT_TRUE(MultiKeyWrite(store).removal(StorageKey::animaux).removal(StorageKey::ventes)
                        .collection(StorageKey::ventes, json::array{rec("v7")}).document(StorageKey::animaux,
                                                                                         R"([{"id":"b1"}])")
                        .commit());
        ASSERT_TRUE(commitRecords(store, StorageKey::animaux, [](RecordEdit& e) { e.append(rec("b2", "é")); }));
    }
    auto copy = dir.path() / "mesure.sqlite3";
    // The copy is made once the store is closed, so both files start from the same content and
    // differ only in the sizes erased below.
    std::filesystem::copy_file(file, copy);
    {
        RawFile raw(copy);
        raw.exec("UPDATE registers SET count = NULL"); // read as a file without stored sizes: measured from rows
    }
    Store stored(file), measured(copy);
    // One store reads the sizes saved with the commits, the other has to measure its rows, so a
    // difference means that an edit saved a wrong size.
    EXPECT_EQ(stored.backupSize(), measured.backupSize());
    for (auto key : {StorageKey::animaux, StorageKey::ventes}) {
        EXPECT_EQ(stored.storedText(key)->count, measured.storedText(key)->count) << key;
        EXPECT_EQ(stored.storedText(key)->escapedLength, measured.storedText(key)->escapedLength) << key;
    }
    // Positions too: a record prepended or appended after reopening lands where it would have.
    for (Store* s : {&stored, &measured})
        ASSERT_TRUE(commitRecords(*s, StorageKey::animaux, [](RecordEdit& e) { e.prepend(rec("b0")).append(rec("b3")); }));
    EXPECT_EQ(stored.get(StorageKey::animaux), measured.get(StorageKey::animaux));
    // The register held b1, b2 before the last edit; b0 lands ahead of them and b3 behind, in both
    // stores.
    EXPECT_EQ(stored.get(StorageKey::animaux), R"([{"id":"b0"},{"id":"b1"},{"id":"b2","v":"é"},{"id":"b3"}])");
}

TEST(Store, KeyMapNamesEveryRegister)
{
    const auto& map = storageKeyMap();
    // The count is fixed, so adding or removing a register in the map means changing it here too.
    EXPECT_EQ(map.size(), 35u);
    for (const auto& entry : map)
        EXPECT_EQ(entry.key.rfind("ornaki-elevage-", 0), 0u) << entry.member;
}

} // namespace
} // namespace ornaki
