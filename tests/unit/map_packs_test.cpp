// Offline base-map packs: validation of imported files, and the pack state over its own store file.
#include "map/map_packs.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace ornaki {
namespace {

// Covers offline map packs from the text of an imported file to the state shown on the map.
// Helpers assemble GeoJSON by joining text, so a case can contain coordinates or entries that a
// JSON builder would not produce. The validation tests need no store; the PackStore tests use a
// real SQLite file in a temporary directory and follow the shared state through opening,
// importing, overlaying and removing. Each operation reports through state.error, which is empty
// on success, so it is checked before the next call replaces it.
std::string feature(std::string_view type, std::string_view coordinates)
{
    return R"({"type":"Feature","properties":{"nom":"x"},"geometry":{"type":")" + std::string(type) +
           R"(","coordinates":)" + std::string(coordinates) + "}}";
}

// Entries are inserted as they are, so a list may also hold text that is not a feature, such as a
// bare number.
std::string collection(const std::vector<std::string>& features)
{
    std::string text = R"({"type":"FeatureCollection","features":[)";
    for (std::size_t i = 0; i < features.size(); ++i)
        text += (i ? "," : "") + features[i];
    return text + "]}";
}

TEST(MapPacks, ValidationOfImportedFiles)
{
    const std::string none = "Aucun objet géographique valide dans ce fichier.";
    const std::string notCollection = "Importer une FeatureCollection GeoJSON de 30 000 objets maximum.";
    // One feature above the limit. The text is about 2.8 MB, well below the size limit, so the
    // refusal comes from the count.
    std::string tooMany = collection(std::vector<std::string>(30001, feature("Point", "[2,13]")));
    std::string deep = "[[[[[[[[[2,13]]]]]]]]]"; // a position below the eighth level of lists
    struct Case
    {
        const char* name;
        std::string text;
        // Empty when the file is accepted. The number of retained features is compared only in
        // that case.
        std::string error;
        std::size_t retained;
    } cases[] = {
        {"over 12 MB", std::string(MAP_PACK_MAX_BYTES + 1, ' '),
         "Fichier trop volumineux (12 Mo maximum). Utiliser un GeoJSON simplifié.", 0},
        {"not JSON", "{\"type\":", "Lecture du GeoJSON impossible : le fichier n’est pas un JSON valide.", 0},
        {"not an object", "[1,2]", "GeoJSON invalide.", 0},
        {"a bare geometry", R"({"type":"Point","coordinates":[2,13]})", notCollection, 0},
        {"features not a list", R"({"type":"FeatureCollection","features":{}})", notCollection, 0},
        {"30,001 features", tooMany, notCollection, 0},
        {"only geometry collections",
         collection(
             {R"({"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[2,13]}]}})"}),
         none, 0},
        {"positions out of range or not finite",
         collection({feature("Point", "[181,13]"), feature("LineString", "[[2,91],[2,1e999]]")}), none, 0},
        {"too deep", collection({feature("MultiPolygon", deep)}), none, 0},
        {"a single feature", feature("Polygon", "[[[2,13],[3,13],[3,14],[2,13]]]"), "", 1},
        {"one valid position is enough, entries that are not features skipped",
         collection(
             {feature("LineString", "[[500,13],[2,13]]"), "3", R"({"type":"Autre"})", feature("Point", "[2,\"13\"]")}),
         "", 1},
    };
    // The oversized text consists only of spaces and is not JSON either, so its expected message
    // shows that the size is checked before parsing.
    for (const Case& c : cases) {
        MapPackValidation result = validateMapPack("fond.geojson", c.text);
        EXPECT_EQ(result.error, c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(textOf(result.pack, "name"), "fond.geojson") << c.name;
            EXPECT_EQ(result.pack.at("features").as_array().size(), c.retained) << c.name;
        }
    }
    // Retained features are kept as they were, invalid positions included.
    auto kept = validateMapPack("f", collection({feature("LineString", "[[500,13],[2,13]]")}));
    EXPECT_EQ(toJsonText(kept.pack.at("features").as_array()[0].as_object().at("geometry")),
              R"({"type":"LineString","coordinates":[[500,13],[2,13]]})");
    // The bounds hold the smallest longitude and latitude, then the largest. The position at 500
    // stays in the pack but does not widen the box.
    EXPECT_EQ(packBounds(kept.pack), (Bounds{2, 13, 2, 13}));
}

TEST(MapPacks, KeysOfTheStore)
{
    FixedClock clock = fixedClockAt("2026-12-14");
    std::string key = newMapPackKey(clock);
    EXPECT_TRUE(isMapPackKey(key)) << key;
    // The clock stands still between the two calls, so the time alone cannot make keys distinct.
    EXPECT_NE(key, newMapPackKey(clock));
    // Each key breaks one part of the form: a last part of five or seven characters instead of
    // six, an empty middle, capitals, or no prefix.
    for (const char* other : {"pack:abc:12345", "pack::123456", "pack:ABC:123456", "fond", "pack:abc:1234567"})
        EXPECT_FALSE(isMapPackKey(other)) << other;
}

struct PackStore : ::testing::Test
{
    PackStore() : store(dir.path() / std::string(MAP_PACK_FILE)) {}
    // Writes through SQLite directly because importMapPack takes no key, and the tests need a
    // record under "principal" and one under a key that is no pack key.
    void putPrincipal()
    {
        sqlite3* db = nullptr;
        sqlite3_open(store.file().c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS fonds(key TEXT PRIMARY KEY, name TEXT NOT NULL, features TEXT NOT "
                     "NULL);"
                     "INSERT INTO fonds VALUES('principal','historique','[{\"type\":\"Feature\",\"geometry\":"
                     "{\"type\":\"Point\",\"coordinates\":[-5,10]}}]');"
                     "INSERT INTO fonds VALUES('autre clé','ignorée','[]');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    void import(const char* name, std::string_view coordinates)
    {
        // An assertion in a helper leaves only the helper, so after a failed import the calling
        // test still goes on.
        importMapPack(state, store, name, collection({feature("Point", coordinates)}), clock);
        ASSERT_EQ(state.error, "");
    }
    // Must stay declared before the store: members are initialised in declaration order and the
    // store's path is built from this directory. Destruction runs in reverse, so the store goes
    // first.
    test::TempDir dir;
    MapPackStore store;
    MapPackState state;
    FixedClock clock = fixedClockAt("2026-12-14");
};

TEST_F(PackStore, ImportSelectOverlayAndRemove)
{
    putPrincipal();
    // The historical record has to be in the file before this call, which loads the list and makes
    // that pack active.
    openMapPacks(state, store);
    ASSERT_EQ(state.error, "");
    EXPECT_EQ(state.activeId, "principal");
    EXPECT_EQ(state.bounds, (Bounds{-5, 10, -5, 10}));
    ASSERT_EQ(state.packs.size(), 1u) << "keys of other forms are ignored";

    import("routes.geojson", "[2,13]");
    // Both imports have the same name, so moving the clock is what makes one of them older and
    // gives the expected order a meaning.
    clock.set(clock.now() + std::chrono::seconds(1));
    import("routes.geojson", "[8,17]");
    ASSERT_EQ(state.packs.size(), 3u);
    EXPECT_EQ(state.packs[0].name, "routes.geojson");
    EXPECT_EQ(state.packs[1].name, "routes.geojson");
    EXPECT_NE(state.packs[0].id, state.packs[1].id);
    EXPECT_EQ(state.packs[2].id, "principal") << "imported packs oldest first, principal last";
    // A successful import becomes the active pack.
    EXPECT_EQ(state.activeId, state.packs[1].id);

    toggleMapOverlay(state, store, state.packs[0].id, true);
    toggleMapOverlay(state, store, state.activeId, true); // the active pack adds nothing to the combined box
    EXPECT_EQ(state.bounds, (Bounds{8, 17, 8, 17}));
    // The box joins the active point [8,17] with the overlay [2,13]. The historical pack at
    // [-5,10] is neither active nor an overlay, or the box would start at -5.
    EXPECT_EQ(state.combinedBounds, (Bounds{2, 13, 8, 17}));
    // A key of another form is no pack of the list, even though the store holds a record under it.
    for (const char* key : {"autre clé", "pack:zzz:000000"}) {
        toggleMapOverlay(state, store, key, true);
        EXPECT_EQ(state.error, "Pack introuvable.") << key;
        EXPECT_EQ(state.overlays.size(), 2u) << key;
    }

    selectMapPack(state, store, "pack:zzz:000000");
    EXPECT_EQ(state.error, "Pack introuvable.");
    importMapPack(state, store, "vide.geojson", "[]", clock);
    EXPECT_EQ(state.error, "GeoJSON invalide.");
    // The three are the historical pack and the two imports; the record under the other key is not
    // listed.
    EXPECT_EQ(store.list().size(), 3u) << "a refusal stores nothing";

    removeActiveMapPack(state, store);
    EXPECT_EQ(state.error, "");
    // Removing the active pack falls back to the historical one, although another imported pack
    // remains.
    EXPECT_EQ(state.activeId, "principal");
    EXPECT_EQ(state.overlays.size(), 1u) << "the removed pack leaves the overlays";
    removeActiveMapPack(state, store);
    EXPECT_EQ(state.error, "Le fond historique est protégé. Importez un nouveau pack pour changer de fond.");
    EXPECT_TRUE(store.read("principal"));
}

TEST_F(PackStore, RemovingTheLastPackWithoutPrincipalLeavesNone)
{
    openMapPacks(state, store);
    EXPECT_FALSE(state.active);
    import("a.geojson", "[2,13]");
    removeActiveMapPack(state, store);
    EXPECT_EQ(state.error, "");
    // The active id returns to "principal" even when no such record exists, so the id alone does
    // not tell whether a pack is loaded; state.active does.
    EXPECT_EQ(state.activeId, "principal");
    EXPECT_FALSE(state.active);
    EXPECT_FALSE(state.bounds);
    EXPECT_TRUE(state.packs.empty());
}

TEST_F(PackStore, AnUnreachableStoreSaysSo)
{
    // SQLite creates a missing database file but not missing directories, so this path cannot be
    // opened.
    MapPackStore broken(dir.path() / "absent" / "dossier" / std::string(MAP_PACK_FILE));
    openMapPacks(state, broken);
    EXPECT_EQ(state.error, "Lecture des fonds hors ligne impossible.");
    importMapPack(state, broken, "a.geojson", collection({feature("Point", "[2,13]")}), clock);
    EXPECT_EQ(state.error, "Import impossible.");
}

} // namespace
} // namespace ornaki
