// Crash consistency: an operation over several registers, run by a child process killed after each of its
// writes in turn, leaves the reopened store entirely as it was; run to its end, entirely as it becomes.
#include "test_support.hpp"

#include "core/store.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace ornaki {
namespace {

using Snapshot = std::map<std::string, std::optional<std::string>>;

// Opening a Store on the file is part of the check: after a kill, this is the open that has to
// bring the database back to a readable state. The Store closes on return, so the caller may copy
// or fork freely afterwards.
Snapshot snapshot(const std::filesystem::path& file)
{
    Store store(file);
    Snapshot out;
    for (const auto& key : store.keys())
        out[key] = store.get(key);
    return out;
}

json::object animal(int i, const char* statut = "Présent")
{
    return json::object{{"id", "a" + std::to_string(i)},
                        {"code", "ANI-" + std::to_string(i)},
                        {"nom", "Bête n° " + std::to_string(i)},
                        {"statut", statut}};
}

// Registers of several pages each, a document and a journal that the operation removes.
void prepare(const std::filesystem::path& file)
{
    Store store(file);
    json::array animals;
    for (int i = 0; i < 1500; ++i)
        animals.push_back(animal(i));
    json::array sales;
    for (int i = 0; i < 10; ++i)
        sales.push_back(json::object{{"id", "v" + std::to_string(i)}, {"animalId", "a" + std::to_string(i)}});
    ASSERT_TRUE(MultiKeyWrite(store)
                    .collection(StorageKey::animaux, std::move(animals))
                    .collection(StorageKey::ventes, std::move(sales))
                    .document(StorageKey::structure, R"({"nom":"Avant"})")
                    .document(StorageKey::journalEncaissement, R"({"etape":"en cours"})")
                    .commit());
}

// Runs identically in the parent for reference and in each child, so write number n means the same
// write in both. It mixes record edits, whole registers, a document and a removal.
bool operation(Store& store)
{
    MultiKeyWrite op(store);
    op.records(StorageKey::animaux)
        .put(animal(5, "Vendu"))
        .put(animal(1400, "Mort"))
        .remove("a7")
        .prepend(animal(2000))
        .append(animal(2001));
    // Edited in a copy, then sent whole: v3 goes and v10 comes first, giving v10, v0, v1, v2, v4
    // to v9.
    json::array sales = editableCopy(loadCollection(store, StorageKey::ventes));
    sales.erase(sales.begin() + 3);
    sales.insert(sales.begin(), json::object{{"id", "v10"}, {"animalId", "a5"}});
    op.collection(StorageKey::ventes, std::move(sales));
    op.collection(StorageKey::pesees, json::array{json::object{{"id", "p1"}, {"animalId", "a5"}}});
    op.document(StorageKey::structure, R"({"nom":"Après"})");
    op.removal(StorageKey::journalEncaissement);
    return op.commit();
}

TEST(StoreCrash, AnOperationKilledAfterAnyWriteLeavesTheStoreAsBefore)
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
    }
    const Snapshot after = snapshot(reference);
    // If the operation changed nothing, the comparisons below could not tell an undone run from a
    // finished one.
    ASSERT_NE(before, after);
    ASSERT_GE(writes, 8);

    // The last turn, writes + 1, names a write that does not happen, so that child runs to its
    // end.
    for (int killedAt = 1; killedAt <= writes + 1; ++killedAt) {
        const auto file = dir.path() / ("run-" + std::to_string(killedAt) + ".sqlite3");
        prepare(file);
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The store is opened in the child only; it dies mid-transaction, as on a power cut.
            bool ok = false;
            // An exception must not leave this block, or the child would go on through the test
            // runner as a second copy of it.
            try {
                Store store(file);
                store.onWrite([killedAt](int n) {
                    if (n == killedAt)
                        raise(SIGKILL);
                });
                ok = operation(store);
            } catch (...) {
            }
            // `_exit` skips the destructors and exit handlers copied from the parent, and does not
            // flush its buffered output a second time.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        // The child must be gone before the file is read again, so that none of its locks remain.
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
