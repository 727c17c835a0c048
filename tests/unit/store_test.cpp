// The local store: persistence, the quota, register reading rules and the all-or-nothing write.
#include "test_support.hpp"

#include "core/store.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

using test::StoreFixture;

std::vector<std::string> ids(const json::array& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.emplace_back(row.as_object().at("id").as_string());
    return out;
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
    Store store(dir.path() / "s.sqlite3");
    EXPECT_FALSE(store.get("ornaki-elevage-a"));
    EXPECT_EQ(store.get("ornaki-elevage-b"), "deux");
    EXPECT_EQ(store.keys(), std::vector<std::string>{"ornaki-elevage-b"});
}

TEST(Store, LoadCollectionKeepsOnlyRecordsWithATextId)
{
    struct Case
    {
        const char* name;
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
    };
    for (const auto& c : cases) {
        StoreFixture f;
        if (c.stored)
            f.store.set(StorageKey::animaux, c.stored);
        EXPECT_EQ(ids(*loadCollection(f.store, StorageKey::animaux)), c.expected) << c.name;
    }
}

TEST(Store, ReadRawRowsTellsEmptyFromUnreadable)
{
    StoreFixture f;
    auto absent = readRawRows(f.store, StorageKey::ventes);
    EXPECT_TRUE(absent.lignes.empty());
    EXPECT_FALSE(absent.erreur);

    f.store.set(StorageKey::ventes, R"([1,null,{"nom":"sans id"}])");
    auto rows = readRawRows(f.store, StorageKey::ventes);
    ASSERT_EQ(rows.lignes.size(), 1u);
    EXPECT_EQ(rows.lignes[0].at("nom").as_string(), "sans id");
    EXPECT_FALSE(rows.erreur);

    for (const char* bad : {"pas du JSON", R"({"a":1})"}) {
        f.store.set(StorageKey::ventes, bad);
        auto unreadable = readRawRows(f.store, StorageKey::ventes);
        EXPECT_TRUE(unreadable.lignes.empty());
        EXPECT_TRUE(unreadable.erreur) << bad;
    }
}

TEST(Store, CacheFollowsWritesAndSavesWriteJavaScriptNumbers)
{
    StoreFixture f;
    json::array rows{json::object{{"id", "a"}, {"poids", 12.5}, {"petit", 0.1}, {"grand", 1e21}}};
    ASSERT_TRUE(saveCollection(f.store, StorageKey::pesees, rows));
    EXPECT_EQ(*f.store.get(StorageKey::pesees), R"([{"id":"a","poids":12.5,"petit":0.1,"grand":1e+21}])");
    EXPECT_EQ(loadCollection(f.store, StorageKey::pesees)->size(), 1u);

    f.store.set(StorageKey::pesees, "[]");
    EXPECT_TRUE(loadCollection(f.store, StorageKey::pesees)->empty()) << "a raw write invalidates the cache";
}

TEST(Store, QuotaRefusesAWriteAndChangesNothing)
{
    StoreFixture f(2000);
    ASSERT_TRUE(f.store.set(StorageKey::eleveurs, std::string(1000, 'a')));
    EXPECT_FALSE(f.store.set(StorageKey::elevages, std::string(1000, 'b')));
    EXPECT_FALSE(f.store.get(StorageKey::elevages));
    EXPECT_FALSE(
        saveCollection(f.store, StorageKey::eleveurs, json::array{json::object{{"id", std::string(2000, 'x')}}}));
    EXPECT_EQ(f.store.get(StorageKey::eleveurs)->size(), 1000u);
    // Replacing a value counts only the difference; backup bookkeeping is outside the document.
    EXPECT_TRUE(f.store.set(StorageKey::eleveurs, std::string(1200, 'c')));
    EXPECT_TRUE(f.store.set(StorageKey::sauvegardeDerniere, std::string(5000, 'd')));
}

TEST(Store, QuotaCountsEscapedCharactersAsTheBackupWritesThem)
{
    StoreFixture f(1000);
    // 300 quotes become 600 bytes once escaped in the backup document.
    ASSERT_TRUE(f.store.set("ornaki-elevage-x", std::string(300, 'a')));
    EXPECT_FALSE(f.store.set("ornaki-elevage-y", std::string(300, '"')));
}

TEST(Store, MultiKeyWriteIsAllOrNothingAtEveryWrite)
{
    const json::array animals{json::object{{"id", "a1"}, {"statut", "Vendu"}}};
    const json::array sales{json::object{{"id", "v1"}}};
    for (int failing = 1; failing <= 3; ++failing) {
        StoreFixture f;
        f.store.set(StorageKey::animaux, R"([{"id":"a1","statut":"Présent"}])");
        f.store.failNthWrite(failing);
        bool ok = MultiKeyWrite(f.store)
                      .collection(StorageKey::animaux, animals)
                      .collection(StorageKey::ventes, sales)
                      .removal(StorageKey::journalEncaissement)
                      .commit();
        EXPECT_FALSE(ok) << "write " << failing;
        EXPECT_EQ(*f.store.get(StorageKey::animaux), R"([{"id":"a1","statut":"Présent"}])") << "write " << failing;
        EXPECT_FALSE(f.store.get(StorageKey::ventes)) << "an absent key is removed again, write " << failing;
        EXPECT_EQ(loadCollection(f.store, StorageKey::animaux)->at(0).as_object().at("statut"), "Présent");
    }
    StoreFixture f;
    EXPECT_TRUE(
        MultiKeyWrite(f.store).collection(StorageKey::animaux, animals).collection(StorageKey::ventes, sales).commit());
    EXPECT_EQ(loadCollection(f.store, StorageKey::ventes)->size(), 1u);
}

TEST(Store, KeyMapNamesEveryRegister)
{
    const auto& map = storageKeyMap();
    EXPECT_EQ(map.size(), 35u);
    for (const auto& entry : map)
        EXPECT_EQ(entry.key.rfind("ornaki-elevage-", 0), 0u) << entry.member;
}

} // namespace
} // namespace ornaki
