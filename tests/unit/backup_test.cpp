// The backup document, its digest, reading a chosen file, the restore (all or nothing, even when the process
// is killed) and the settings section.
#include "test_support.hpp"

#include "consolidation/consolidation.hpp"
#include "core/app_state.hpp"
#include "core/backup.hpp"
#include "core/helpers.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace ornaki {
namespace {

using Snapshot = std::map<std::string, std::optional<std::string>>;

// Every backed-up key with its text (the bookkeeping keys describe this computer, not its data).
Snapshot dataOf(Store& store)
{
    Snapshot out;
    // The map sorts by key, so two snapshots compare equal whatever order the stores list their
    // keys in. A difference then means a key present on one side only, or a text that differs.
    for (const auto& key : backedUpKeys(store))
        out[key] = store.get(key);
    return out;
}

// A register, a settings document, text that is no register, odd characters and the bookkeeping keys.
void fill(Store& store, const std::string& tag)
{
    // The register counts asserted further down come from here: 40 animals, one sale and the
    // one-element finances array make 42 records. The structure object, the plain text and the
    // bookkeeping keys add none.
    json::array animals;
    for (int i = 0; i < 40; ++i)
        animals.push_back(json::object{{"id", tag + std::to_string(i)},
                                       {"nom", "Zébu \"" + tag + "\" \\ n° " + std::to_string(i)},
                                       {"note", "ligne\nsuivante\t/\u00e9\x01"}});
    // A failed ASSERT returns from this function only, and the caller goes on, so a refused commit
    // shows as a failure here and then usually again in the caller's own checks. The tag goes into
    // the ids, the names, the sale and one key name, so stores filled with "a" and "b" differ both
    // in their texts and in their set of keys.
    ASSERT_TRUE(MultiKeyWrite(store)
                    .collection(StorageKey::animaux, std::move(animals))
                    .collection(StorageKey::ventes, json::array{json::object{{"id", "v-" + tag}}})
                    .document(StorageKey::structure, R"({"nom":"Coopérative )" + tag + R"("})")
                    .document(StorageKey::finances, "[ {\"id\": \"espacé\"} ]") // another spelling: kept whole
                    .document("ornaki-elevage-" + tag + "-seule", "pas du JSON « " + tag + " » 🐄")
                    .document(StorageKey::sauvegardeDerniere, "derniere-" + tag)
                    .document(StorageKey::sauvegardeAutoActive, "non")
                    .commit());
}

// A host that keeps what it is asked to write.
struct RecordingHost : HostBridge
{
    // One entry for each accepted save_backup command, in call order. Other commands get the same
    // reply but leave no trace here.
    std::vector<std::string> motifs;
    // While this is set, each call fails with its text before anything is recorded, so a refused
    // backup adds nothing to `motifs`.
    std::optional<std::string> refusal;
    HostResult call(std::string_view command, const json::object& arguments) override
    {
        if (refusal)
            return HostError{*refusal};
        if (command == "save_backup")
            motifs.emplace_back(arguments.at("motif").as_string());
        return json::value(json::object{{"path", "/sauvegardes/fichier.json"}, {"dossier", "/sauvegardes"}});
    }
};

// An application with a recording host, on its own directory and a clock that moves only when
// told. The order of the members matters: `app` holds pointers to `clock` and `host` and works in
// `dir`, so it is declared last and is therefore destroyed first, while the things it uses still
// exist.
struct HostedApp
{
    explicit HostedApp(const char* today = "2025-03-14") : clock(fixedClockAt(today))
    {
        app = std::make_unique<Application>(AppConfig{dir.path(), &clock, &host});
    }
    AppState& state() { return app->state(); }
    test::TempDir dir;
    FixedClock clock;
    RecordingHost host;
    std::unique_ptr<Application> app;
};

// Builds a POST whose body goes in untouched, as a chosen file does, instead of as form fields.
// The target is cut at its first question mark: "/sauvegardes/lire?taille=10" gives the path
// "/sauvegardes/lire" and a query with taille = 10. Without a question mark `question` is npos, so
// substr keeps the whole path and the query stays empty.
Request rawPost(const std::string& path, std::string body)
{
    Request request;
    request.method = "POST";
    auto question = path.find('?');
    request.path = path.substr(0, question);
    if (question != std::string::npos)
        request.query = parseUrlEncoded(path.substr(question + 1));
    request.body = std::move(body);
    return request;
}

// The clock is the same at each call, so the creation date in the text is too. Two stores with the
// same data must then give the same bytes, which is what lets the round-trip tests compare whole
// documents.
std::string documentOf(Store& store)
{
    FixedClock clock = fixedClockAt("2025-03-14");
    return buildBackupDocument(store, clock).text;
}

TEST(BackupDigest, MatchesAnIndependentImplementation)
{
    // Expected digests made with Python's hashlib over json.dumps(ensure_ascii=False, separators=(',', ':')).
    struct Case
    {
        // An ordered list of key and text pairs. The digest covers their order as well as their
        // content, as the reordered case in RefusesBadInputWithItsTextAndChangesNothing shows.
        BackupEntries donnees;
        const char* digest;
    };
    const Case cases[] = {
        {{}, "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"},
        {{{"ornaki-elevage-structure", ""}}, "49c8e0ef3346fdd1bc8999ec40f94cad282a13ab63995478466b0321ede4ceda"},
        {{{"ornaki-elevage-animaux-v1", R"([{"id":"a","nom":"Zébu \"Blanc\" \\ fin"}])"}},
         "2546d5a111149f4455f90899b02ab3b9901292f958862dcf9b2e11b0ad05a85c"},
        {{{"a/b", "x/y</script>"}, {"ctl", "\x01\x08\t\n\x0b\x0c\r\x1f\x7f"}},
         "942eb699d8dced98eb4f0c98c386775fc05ab54b112165a7886077e004281c26"},
        {{{"ornaki-elevage-eleveurs-v1", "Niamey – Tillabéri ✓ 🐄 نيامي"}, {"z", "\"\\\""}},
         "1123741fd5f666354a228018e0202a849ce30aa649fb29c8cc0c3264b36d129b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backupDigest(c.donnees), c.digest) << serialiseDonnees(c.donnees);
}

// The digest is taken a piece at a time: values longer than a piece, escapes across the cuts, hash as one text.
TEST(BackupDigest, LongValuesHashAsTheWholeSerialisation)
{
    // Quotes and newlines grow to two characters when escaped and 0x01 to six, so places in the
    // escaped text drift away from places in `big`, and a cut between pieces can fall inside an
    // escape.
    std::string big;
    for (std::size_t i = 0; i < 600'000; ++i)
        big += i % 7 == 0 ? '"' : i % 11 == 0 ? '\n' : i % 13 == 0 ? '\x01' : 'a';
    // 262,143 is a multiple of 7, so this second long value starts with a quote. It follows a key
    // that needs an escape and an empty value, so the pieces meet it at another offset than they
    // met `big`.
    const std::string tail = big.substr(262'143);
    const BackupEntries donnees{{"ornaki-elevage-a", big}, {"b\"", ""}, {"c", tail}};
    // The reference hashes the serialisation in one go. Any byte lost, doubled or badly escaped at
    // a cut makes the two differ.
    EXPECT_EQ(backupDigest(donnees), sha256Hex(serialiseDonnees(donnees)));
}

TEST(BackupDocument, CountsRecordsWhateverTheirTextHolds)
{
    // Texts ending in backslashes, with quotes, commas and brackets: only the register's own commas count.
    test::StoreFixture f;
    // Each id is the number of rows so far, read before the push, so the ids run from "0" to "5"
    // and stay distinct. The inner array and its "x,y" add commas at a deeper level, which must
    // not count as records either.
    json::array rows;
    for (const char* text : {"fin \\", "\\\"],[{,", "\"", "a\\\\", "}]\\\",", ""})
        rows.push_back(
            json::object{{"id", std::to_string(rows.size())}, {"nom", text}, {"notes", json::array{1, "x,y"}}});
    // `rows` is copied here and not moved, because its size is the expected count below.
    ASSERT_TRUE(saveCollection(f.store, StorageKey::animaux, rows));
    FixedClock clock = fixedClockAt("2025-03-14");
    EXPECT_EQ(buildBackupDocument(f.store, clock).enregistrements, rows.size());
}

TEST(BackupDocument, HasItsMembersInOrderAndComesBackWhole)
{
    test::StoreFixture source;
    fill(source.store, "a");
    std::string text = documentOf(source.store);
    // The literal fixes the order of the members, the noon time of the fixed clock and the count
    // of 42 from fill(). The check stops at the opening quote of the digest, which depends on all
    // the data.
    ASSERT_TRUE(text.starts_with(R"({"format":"ornaki-sauvegarde","versionFormat":1,"produit":{"id":"elevage",)"
                                 R"("nom":"ORNAKI Bovara","version":"1.0.5"},"creeLe":"2025-03-14T12:00:00.000Z",)"
                                 R"("enregistrements":42,"controle":")"));
    EXPECT_EQ(text.find("sauvegarde-derniere"), std::string::npos) << "bookkeeping keys stay out";

    // A byte-order mark put first by an editor reads as the same file.
    std::string marked = "\xEF\xBB\xBF" + text;
    // The mark adds three bytes before the JSON. The verified entries are compared, and not just
    // the acceptance, so that a reader which skipped too much or too little would show.
    auto withMark = readBackupFile(marked, marked.size());
    ASSERT_TRUE(std::holds_alternative<VerifiedBackup>(withMark)) << std::get<std::string>(withMark);
    EXPECT_EQ(std::get<VerifiedBackup>(withMark).donnees,
              std::get<VerifiedBackup>(readBackupFile(text, text.size())).donnees);

    auto read = readBackupFile(text, text.size());
    ASSERT_TRUE(std::holds_alternative<VerifiedBackup>(read)) << std::get<std::string>(read);
    const auto& backup = std::get<VerifiedBackup>(read);
    EXPECT_EQ(backup.tables, dataOf(source.store).size());
    EXPECT_EQ(backup.enregistrements, 42u); // the finances text is an array too, though kept whole

    // Restored over other data: every key of the source, byte for byte; keys absent from it are gone; the
    // bookkeeping keys of this computer stay.
    HostedApp target;
    fill(target.state().store, "b");
    RestoreOutcome outcome = restoreBackup(target.state(), backup);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    // The target held "ornaki-elevage-b-seule", which the source lacks, so equal snapshots show
    // that the restore deletes keys as well as writing them.
    EXPECT_EQ(dataOf(target.state().store), dataOf(source.store));
    EXPECT_EQ(target.state().store.get(StorageKey::sauvegardeAutoActive), "non");
    EXPECT_EQ(target.host.motifs, std::vector<std::string>{"avant-restauration"}) << "safety copy first";
    // This reads the state in memory and not the store: after writing the store, a restore must
    // also reload what the application holds, or the screens would go on showing the replaced
    // data.
    EXPECT_EQ(textOf(target.state().structure, "nom"), "Coopérative a") << "the app reads the restored data";
}

// Registers named by another field than `id`: held as records or, with a code twice, whole; either way the
// document carries their texts and a restore gives them back byte for byte, as records where they qualify.
TEST(BackupDocument, RegistersNamedByTheirOwnFieldComeBackByteForByte)
{
    test::StoreFixture source;
    // Four shapes side by side: distinct codes in personnel and presences, the code EQP-0001 twice
    // in equipements, and maintenances handed over as a finished text instead of a collection.
    ASSERT_TRUE(MultiKeyWrite(source.store)
                    .collection(StorageKey::personnel,
                                json::array{json::object{{"matricule", "M-1"}, {"nom", "Awa \"la\" Grande"}},
                                            json::object{{"matricule", "M-2"}, {"nom", "Ali\nSouley"}}})
                    .collection(StorageKey::presences, json::array{json::object{{"code", "p1"}, {"matricule", "M-1"}}})
                    .collection(StorageKey::equipements,
                                json::array{json::object{{"code", "EQP-0001"}}, json::object{{"code", "EQP-0001"}}})
                    .document(StorageKey::maintenances, R"([{"code":"MNT-0001","statut":"Prévue"}])")
                    .commit());
    ASSERT_TRUE(source.store.holdsRecords(StorageKey::personnel));
    ASSERT_FALSE(source.store.holdsRecords(StorageKey::equipements));
    std::string text = documentOf(source.store);
    auto read = readBackupFile(text, text.size());
    ASSERT_TRUE(std::holds_alternative<VerifiedBackup>(read)) << std::get<std::string>(read);

    HostedApp target;
    fill(target.state().store, "b");
    RestoreOutcome outcome = restoreBackup(target.state(), std::get<VerifiedBackup>(read));
    ASSERT_FALSE(outcome.error) << *outcome.error;
    Store& restored = target.state().store;
    EXPECT_EQ(dataOf(restored), dataOf(source.store));
    EXPECT_TRUE(restored.holdsRecords(StorageKey::personnel));
    EXPECT_TRUE(restored.holdsRecords(StorageKey::presences));
    // The source received this register through document(), as one text. After the restore it must
    // be held as records all the same, since its single code is unique.
    EXPECT_TRUE(restored.holdsRecords(StorageKey::maintenances));
    EXPECT_FALSE(restored.holdsRecords(StorageKey::equipements));
    // Backing up the restored store gives the first document again, digest and count included, so
    // the way a register is held inside the store leaves no trace in the file.
    EXPECT_EQ(documentOf(restored), text);
}

// The document escaped straight from the store's rows is the one made from the assembled texts, byte for byte:
// every escape at every place within the sixteen-byte blocks the escaping copies, text beyond ASCII (Hangul
// starts with the byte that may open a lone surrogate), empty registers, registers edited record by record,
// values held whole and keys that need escaping.
TEST(BackupDocument, StreamedFromTheRowsIsTheDocumentOfTheAssembledTexts)
{
    test::StoreFixture f;
    json::array animals;
    // Quote, backslash and newline take two-character escapes, 0x01 and 0x1f take six, and the
    // others must pass unchanged. A Hangul syllable that starts with 0xED has a second byte below
    // 0xA0, while a surrogate has 0xA0 or more there, so the first byte alone must not decide.
    const std::string escaped[] = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", "/", "é", "퓛", "🐄"};
    // Each text is 34 filler letters with the odd one at offset 0 to 34. These 35 offsets in a row
    // span more than two blocks of sixteen, so the odd one falls at the start, in the middle, at
    // the end and across the border of a block.
    for (const auto& odd : escaped)
        for (std::size_t at = 0; at <= 34; ++at)
            animals.push_back(json::object{{"id", odd + std::to_string(at)},
                                           {"t", std::string(at, 'a') + odd + std::string(34 - at, 'b')}});
    // Built one character at a time because it begins with a NUL, where a plain C string literal
    // would end.
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls += static_cast<char>(c);
    animals.push_back(json::object{{"id", "ctl"}, {"t", controls + "\\\"\\" + controls}});
    ASSERT_TRUE(MultiKeyWrite(f.store)
                    .collection(StorageKey::animaux, std::move(animals))
                    .collection(StorageKey::ventes, json::array{})
                    .collection(StorageKey::pesees, json::array{json::object{{"id", "p1"}, {"kg", 310}}})
                    .document(StorageKey::structure, R"({"nom":"Coopérative \"Niamey\"","ville":"Tillabéri / Dosso"})")
                    .document(StorageKey::finances, "[ {\"id\": \"espacé\"} ]")
                    .document("ornaki-elevage-\"clé\"\\x", "pas du JSON\t« x » 퓛\r\n")
                    .document("ornaki-elevage-vide", "")
                    .commit());
    // These edits reach the register record by record instead of through a fresh collection, so
    // its order comes from the edits: p0, p1, p2. The removed id is a quote followed by 3, the
    // animal with a quote at offset 3.
    MultiKeyWrite edit(f.store);
    edit.records(StorageKey::pesees).prepend(json::object{{"id", "p0"}, {"note", "\"premier\"\n"}});
    edit.records(StorageKey::pesees).append(json::object{{"id", "p2"}, {"note", "dernier\\"}});
    edit.records(StorageKey::animaux).remove("\"3");
    ASSERT_TRUE(edit.commit());
    ASSERT_TRUE(f.store.holdsRecords(StorageKey::animaux));
    ASSERT_TRUE(f.store.holdsRecords(StorageKey::ventes));
    ASSERT_FALSE(f.store.holdsRecords(StorageKey::finances));

    FixedClock clock = fixedClockAt("2025-03-14");
    // The two builders are called directly with the same clock, so the comparison covers both
    // paths whichever one buildBackupDocument would pick for this store.
    std::optional<BackupDocument> streamed = streamedBackupDocument(f.store, clock);
    ASSERT_TRUE(streamed) << "no lone surrogate here: the document comes straight from the rows";
    BackupDocument fromTexts = backupDocumentFromTexts(f.store, clock);
    EXPECT_EQ(streamed->text, fromTexts.text);
    EXPECT_EQ(streamed->enregistrements, fromTexts.enregistrements);
    // Ten odd strings at 35 offsets and the "ctl" row make 351 animals, less the one removed. p0,
    // p1 and p2 are the three weighings, and the finances array holds one object. The empty sales
    // register adds nothing.
    EXPECT_EQ(streamed->enregistrements, 350u + 3 + 1) << "animals, weighings, the finances text";
    auto read = readBackupFile(streamed->text, streamed->text.size());
    ASSERT_TRUE(std::holds_alternative<VerifiedBackup>(read)) << std::get<std::string>(read);
    // Seven keys were written, and the empty register and the empty text each count as one: an
    // empty value is still an entry and must not be dropped.
    EXPECT_EQ(std::get<VerifiedBackup>(read).donnees.size(), 7u);
}

TEST(BackupDocument, KeepsALoneSurrogateThroughAWellFormedFile)
{
    // As its escape, and as the three bytes a restored file gives the store, in a record or a value held whole.
    const std::pair<std::string_view, std::string> cases[] = {
        {"ornaki-elevage-notes", R"(["\ud800"])"},
        {"ornaki-elevage-notes", "[\"\xED\xA0\x80\"]"},
        {StorageKey::animaux, "[{\"id\":\"a\",\"nom\":\"x\xED\xB0\x80\"}]"},
    };
    for (const auto& [key, value] : cases) {
        test::StoreFixture source;
        ASSERT_TRUE(source.store.set(key, value));
        // The file is compared with what the store gives back, not with the text handed to set(),
        // so the check is about the backup alone.
        std::string stored = *source.store.get(key);
        std::string text = documentOf(source.store);
        // A lone surrogate in its three-byte form is not valid UTF-8. The document equals its own
        // cleaned form only if those bytes were replaced by an escape on the way out.
        EXPECT_EQ(validUtf8(text), text) << value;
        auto read = readBackupFile(text, text.size());
        ASSERT_TRUE(std::holds_alternative<VerifiedBackup>(read)) << std::get<std::string>(read);
        EXPECT_EQ(std::get<VerifiedBackup>(read).donnees.at(0).second, stored) << value;
        if (stored.find('\xED') != std::string::npos) {
            EXPECT_FALSE(streamedBackupDocument(source.store, fixedClockAt("2025-03-14")))
                << "the surrogate is written as its escape, which only the assembled texts do";
        }
    }
}

TEST(BackupFile, RefusesBadInputWithItsTextAndChangesNothing)
{
    test::StoreFixture source;
    fill(source.store, "a");
    const std::string good = documentOf(source.store);
    // Changes the first occurrence only. If `from` is no longer in the document, find() gives npos
    // and replace() throws, so a case cannot go on unnoticed with an unaltered file.
    auto replaced = [&](std::string from, std::string to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The first two members of `donnees` swapped: same texts, another order.
    auto reordered = [&] {
        // Parsed and rebuilt in full so that the result stays valid JSON with every text intact;
        // the order of two members is then all that can upset the digest.
        json::value doc = json::parse(good);
        json::object& donnees = doc.at("donnees").as_object();
        std::vector<std::pair<std::string, json::value>> members;
        for (const auto& member : donnees)
            members.emplace_back(std::string(member.key()), member.value());
        std::swap(members[0], members[1]);
        json::object swapped;
        for (auto& [k, v] : members)
            swapped[k] = v;
        doc.as_object()["donnees"] = swapped;
        return toJsonText(doc);
    };
    const std::string integrity =
        "Sauvegarde endommagée ou modifiée : le contrôle d'intégrité a échoué. Rien n'a été restauré.";
    struct Case
    {
        const char* what;
        std::string text;
        // The size announced beside the text, also sent as `taille` in the request. The oversize
        // case has an empty text, so it is refused on the announced size alone; the other cases
        // announce 0 to get past that check and reach their own.
        std::size_t size;
        std::string expected;
    };
    // The expected texts also pin the order of the checks: size, readable JSON, format and
    // `donnees`, product, values that are texts, then the digest. For example, the "no product"
    // file has no digest either, yet it must be refused for its product, which tells the user more
    // than a failed integrity check.
    const Case cases[] = {
        {"too big", "", BACKUP_LIMIT_BYTES + 1, "Fichier trop volumineux."},
        {"truncated", good.substr(0, good.size() - 10), 0,
         "Ce fichier n'est pas une sauvegarde ORNAKI (format illisible)."},
        {"not JSON", "bonjour", 0, "Ce fichier n'est pas une sauvegarde ORNAKI (format illisible)."},
        {"wrong format", replaced("\"ornaki-sauvegarde\"", "\"autre\""), 0,
         "Ce fichier n'est pas une sauvegarde ORNAKI."},
        {"no donnees", R"({"format":"ornaki-sauvegarde"})", 0, "Ce fichier n'est pas une sauvegarde ORNAKI."},
        {"donnees not an object", R"({"format":"ornaki-sauvegarde","donnees":[]})", 0,
         "Ce fichier n'est pas une sauvegarde ORNAKI."},
        {"other product", replaced(R"("id":"elevage","nom":"ORNAKI Bovara")", R"("id":"peche","nom":"ORNAKI Pêche")"),
         0, "Cette sauvegarde vient de ORNAKI Pêche : elle ne peut pas être restaurée dans ORNAKI Bovara."},
        {"no product", R"({"format":"ornaki-sauvegarde","donnees":{}})", 0,
         "Cette sauvegarde vient de un autre logiciel : elle ne peut pas être restaurée dans ORNAKI Bovara."},
        {"value not a text", R"({"format":"ornaki-sauvegarde","produit":{"id":"elevage"},"donnees":{"k":[]}})", 0,
         "Sauvegarde endommagée : contenu inattendu."},
        {"one byte altered", replaced("Coopérative a", "Coopérative b"), 0, integrity},
        {"reordered donnees", reordered(), 0, integrity},
        {"digest missing", replaced("\"controle\":\"", "\"autre\":\""), 0, integrity},
    };
    // Filled with other data so that a refusal has something to spare. The snapshot is taken once
    // and compared after the loop, so a change made by any of the cases would show.
    HostedApp app;
    fill(app.state().store, "b");
    const Snapshot before = dataOf(app.state().store);
    for (const auto& c : cases) {
        auto read = readBackupFile(c.text, c.size);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.what;
        EXPECT_EQ(std::get<std::string>(read), c.expected) << c.what;
        // Through the screen: the confirmation posts the file again and it is refused before anything is done.
        std::string body =
            app.app->handle(rawPost("/sauvegardes/restaurer?taille=" + std::to_string(c.size), c.text)).body;
        // The screen carries the message as HTML, and these texts hold apostrophes and accents, so
        // the expected text goes through the same escaping before the search.
        EXPECT_NE(body.find(escapeHtml(c.expected)), std::string::npos) << c.what;
    }
    EXPECT_EQ(dataOf(app.state().store), before);
    EXPECT_TRUE(app.host.motifs.empty()) << "no safety copy for a refused file";

    // A later version of this product is accepted.
    std::string later = replaced(R"("version":"1.0.5")", R"("version":"9.9.9")");
    EXPECT_TRUE(std::holds_alternative<VerifiedBackup>(readBackupFile(later, later.size())));
}

TEST(Restore, RefusedAtAnyWritePutsEverythingBack)
{
    test::StoreFixture source;
    fill(source.store, "a");
    std::string text = documentOf(source.store);
    auto backup = std::get<VerifiedBackup>(readBackupFile(text, text.size()));

    HostedApp app;
    fill(app.state().store, "b");
    const Snapshot before = dataOf(app.state().store);
    int refused = 0;
    // Write 1 records the safety copy (a refusal there is ignored); the restore's own writes follow.
    for (int nth = 2; nth < 200; ++nth) {
        // Each round makes one later write fail, then sets the count back to 0 so that nothing
        // after the restore is refused. The same application serves every round, so each restore
        // starts from what the last refusal put back.
        app.state().store.failNthWrite(nth);
        RestoreOutcome outcome = restoreBackup(app.state(), backup);
        app.state().store.failNthWrite(0);
        // The first success means `nth` has gone past the last write of a restore: every earlier
        // one has been refused in turn. The limit of 200 only keeps the loop finite; if it were
        // reached, the final comparison with the source would fail.
        if (!outcome.error)
            break;
        ++refused;
        EXPECT_EQ(*outcome.error, "Restauration impossible (espace de stockage insuffisant). Les données précédentes "
                                  "ont été remises en place.");
        ASSERT_EQ(dataOf(app.state().store), before) << "refused at write " << nth;
    }
    // Guards against a loop that proves nothing, such as a restore that succeeds at once because
    // the failure was never triggered.
    EXPECT_GT(refused, 3);
    EXPECT_EQ(dataOf(app.state().store), dataOf(source.store));
}

// A store past the 60 MB the first versions allowed: backed up, verified, restored and backed up again, the
// document comes back byte for byte.
TEST(Restore, AStoreOverSixtyMegabytesRoundTripsByteForByte)
{
    test::StoreFixture source;
    json::array weighings;
    // 66,000 notes of 900 letters are 59,400,000 bytes. The ids, the member names and the escaped
    // quotes bring the document past 60,000,000, which is asserted below so that the test cannot
    // shrink under the size it is about.
    const std::string note(900, 'n');
    for (int i = 0; i < 66'000; ++i)
        weighings.push_back(json::object{{"id", "p" + std::to_string(i)}, {"note", note + "\"é\""}});
    ASSERT_TRUE(saveCollection(source.store, StorageKey::pesees, std::move(weighings)));
    // fill() does not write the weighings, so they stay beside its usual data.
    fill(source.store, "a");
    const std::string text = documentOf(source.store);
    ASSERT_GT(text.size(), 60'000'000u);
    auto read = readBackupFile(text, text.size(), false);
    ASSERT_TRUE(std::holds_alternative<VerifiedBackup>(read)) << std::get<std::string>(read);

    HostedApp app;
    fill(app.state().store, "b");
    ASSERT_FALSE(restoreBackup(app.state(), std::get<VerifiedBackup>(read)).error);
    EXPECT_EQ(documentOf(app.state().store), text);
}

// A disk without room for the restored store and a backup of it refuses the restore as a full store does.
TEST(Restore, RefusedWhenTheDiskIsShortAndPutsEverythingBack)
{
    test::StoreFixture source;
    fill(source.store, "a");
    ASSERT_TRUE(source.store.set("ornaki-elevage-grand", std::string(5000, 'g'))); // the restore makes it larger
    std::string text = documentOf(source.store);
    auto backup = std::get<VerifiedBackup>(readBackupFile(text, text.size()));

    HostedApp app;
    fill(app.state().store, "b");
    const Snapshot before = dataOf(app.state().store);
    // Reports 1000 bytes free, less than the single 5000-byte value to be restored, so there
    // cannot be room for the new store.
    app.state().store.freeDiskForTest([] { return std::uint64_t{1000}; });
    RestoreOutcome outcome = restoreBackup(app.state(), backup);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, "Restauration impossible (espace de stockage insuffisant). Les données précédentes "
                              "ont été remises en place.");
    EXPECT_EQ(dataOf(app.state().store), before);
}

TEST(Restore, AFailedSafetyCopyStopsIt)
{
    test::StoreFixture source;
    fill(source.store, "a");
    std::string text = documentOf(source.store);
    auto backup = std::get<VerifiedBackup>(readBackupFile(text, text.size()));
    HostedApp app;
    fill(app.state().store, "b");
    const Snapshot before = dataOf(app.state().store);
    app.host.refusal = "Ecriture de la sauvegarde : No space left on device";
    // The host's own words come back as the error, unchanged. The data must be untouched because
    // the safety copy is made before the restore replaces anything.
    EXPECT_EQ(restoreBackup(app.state(), backup).error, app.host.refusal);
    EXPECT_EQ(dataOf(app.state().store), before);
}

TEST(Restore, KilledAtAnyWriteLeavesTheOldDataOrTheNew)
{
    test::StoreFixture source;
    fill(source.store, "a");
    std::string text = documentOf(source.store);
    const Snapshot after = dataOf(source.store);
    test::TempDir dir;
    FixedClock clock = fixedClockAt("2025-03-14");

    // The restore run in a child on its own copy, killed after write `killAt` of the run (0: never).
    auto run = [&](int killAt, const std::filesystem::path& folder, int* counted) {
        std::filesystem::create_directories(folder);
        {
            // The inner block closes the store before the fork, because an SQLite connection must
            // not be carried into a child process. The child opens its own through Application.
            Store store(folder / "stockage-local.sqlite3");
            fill(store, "b");
        }
        pid_t child = fork();
        if (child == 0) {
            Application app(AppConfig{folder, &clock, nullptr});
            int written = 0;
            // Set once the application has started, so writes made during its construction are not
            // counted. `written` is at least 1 when compared, which is why a `killAt` of 0 never
            // matches.
            app.state().store.onWrite([&](int) {
                if (++written == killAt)
                    ::kill(::getpid(), SIGKILL);
            });
            auto backup = std::get<VerifiedBackup>(readBackupFile(text, text.size()));
            RestoreOutcome outcome = restoreBackup(app.state(), backup);
            // _exit skips the destructors and exit handlers inherited from the test process. An
            // exit status keeps only eight bits, hence the cap at 250. A status of 1 could be an
            // error or a single write; the later check that `writes` exceeds 3 rules out both.
            _exit(outcome.error ? 1 : std::min(written, 250));
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (counted != nullptr)
            *counted = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Opened only after waitpid has returned, so the child is gone. SQLite undoes an
        // unfinished transaction when the file is next used, and the snapshot is what remains
        // after that.
        Store reopened(folder / "stockage-local.sqlite3");
        return dataOf(reopened);
    };
    // Each application makes its own installation identity at its first start: compared without it.
    auto withoutIdentity = [](Snapshot snapshot) {
        snapshot.erase(std::string(consolidation::INSTALLATION_KEY));
        return snapshot;
    };
    int writes = 0;
    // The old data is not just what fill() wrote: starting an application adds to the store. The
    // reference is therefore taken from a started application, or a run killed early would match
    // neither snapshot.
    Snapshot before;
    {
        std::filesystem::create_directories(dir.path() / "avant");
        {
            Store store(dir.path() / "avant" / "stockage-local.sqlite3");
            fill(store, "b");
        }
        Application started(AppConfig{dir.path() / "avant", &clock, nullptr}); // start-up writes its registers
        before = withoutIdentity(dataOf(started.state().store));
    }
    // Compared whole, identity included: a finished restore leaves exactly the keys of the source,
    // so nothing written when the child started may remain. This run also gives the number of
    // writes for the loop below.
    ASSERT_EQ(run(0, dir.path() / "complet", &writes), after);
    ASSERT_GT(writes, 3);
    for (int killAt = 1; killAt <= writes; ++killAt) {
        Snapshot seen = withoutIdentity(run(killAt, dir.path() / ("tue-" + std::to_string(killAt)), nullptr));
        EXPECT_TRUE(seen == before || seen == after) << "killed after write " << killAt;
    }
}

TEST(AutomaticBackup, RunsOnceADayInsideTheWindowWhenThereIsData)
{
    HostedApp app;
    AppState& state = app.state();
    // Only single documents: nothing to back up.
    ASSERT_TRUE(state.store.set(StorageKey::structure, R"({"nom":"X"})"));
    EXPECT_FALSE(runAutomaticBackup(state));
    ASSERT_TRUE(saveCollection(state.store, StorageKey::animaux, json::array{json::object{{"id", "a"}}}));
    EXPECT_TRUE(runAutomaticBackup(state));
    // Two separate marks: the automatic one holds only the day, which is what limits the runs to
    // one a day, and the general one holds the full instant and moves with manual backups too.
    EXPECT_EQ(state.store.get(StorageKey::sauvegardeDerniereAuto), "2025-03-14");
    EXPECT_EQ(state.store.get(StorageKey::sauvegardeDerniere), "2025-03-14T12:00:00.000Z");
    EXPECT_FALSE(runAutomaticBackup(state)) << "once a day";

    // A manual backup the same day leaves the automatic date; the next day runs again unless it is off.
    app.clock.set(app.clock.now() + std::chrono::hours(1));
    EXPECT_TRUE(std::holds_alternative<WrittenBackup>(writeBackup(state, "manuelle")));
    EXPECT_EQ(state.store.get(StorageKey::sauvegardeDerniereAuto), "2025-03-14");
    EXPECT_EQ(state.store.get(StorageKey::sauvegardeDerniere), "2025-03-14T13:00:00.000Z");
    app.clock.set(app.clock.now() + std::chrono::hours(24));
    // The clock now reads 13:00 on 15 March, a day with no automatic backup yet, so the refusal
    // below can only come from the setting. Posting an empty body stores "non".
    app.app->handle(rawPost("/sauvegardes/automatique-active", ""));
    EXPECT_EQ(state.store.get(StorageKey::sauvegardeAutoActive), "non");
    EXPECT_FALSE(runAutomaticBackup(state));
    ASSERT_TRUE(state.store.set(StorageKey::sauvegardeAutoActive, "peut-être"));
    EXPECT_TRUE(runAutomaticBackup(state)) << "any value but \"non\" means on";
    // Three entries only: the calls made without data, a second time in one day or with the
    // setting off never reached the host.
    EXPECT_EQ(app.host.motifs, (std::vector<std::string>{"auto", "manuelle", "auto"}));

    // A failure shows nothing and records no day, so the next start tries again.
    app.clock.set(app.clock.now() + std::chrono::hours(24));
    app.host.refusal = "Horodatage invalide";
    EXPECT_FALSE(runAutomaticBackup(state));
    // The clock is at 16 March, but the mark keeps the day of the last success.
    EXPECT_EQ(state.store.get(StorageKey::sauvegardeDerniereAuto), "2025-03-15");

    // Never without the host.
    test::AppFixture browser;
    ASSERT_TRUE(
        saveCollection(browser.app->state().store, StorageKey::animaux, json::array{json::object{{"id", "a"}}}));
    EXPECT_FALSE(runAutomaticBackup(browser.app->state()));
}

TEST(BackupSection, ShowsTheLastBackupAndOffersADownloadOutsideTheWindow)
{
    test::AppFixture app;
    app.send("GET", "/module?id=parametres");
    std::string screen = app.send("GET", "/sauvegardes/section").body;
    EXPECT_NE(screen.find("color:#a85b13\">Aucune sauvegarde"), std::string::npos);
    EXPECT_EQ(test::cardValue(screen, "Données actuelles"), "0 enregistrement(s)");

    ASSERT_TRUE(saveCollection(app.app->state().store, StorageKey::animaux,
                               json::array{json::object{{"id", "a"}}, json::object{{"id", "b"}}}));
    Response saved = app.send("POST", "/sauvegardes/sauvegarder");
    ASSERT_EQ(saved.headers.size(), 1u);
    // substr(11) drops the ten characters of the date and the separator after it, which the
    // literal already spells out, and keeps the time part.
    EXPECT_EQ(saved.headers[0].second, "attachment; filename=\"sauvegarde-elevage-2025-03-14-" +
                                           backupTimestamp(app.clock, true).substr(11) + ".json\"");
    EXPECT_TRUE(std::holds_alternative<VerifiedBackup>(readBackupFile(saved.body, saved.body.size())));

    screen = app.send("GET", "/sauvegardes/section").body;
    EXPECT_NE(screen.find("color:#087445\">" + frenchDateTime("2025-03-14T12:00:00.000Z")), std::string::npos);
    EXPECT_NE(screen.find("Sauvegarde terminée : 2 enregistrement(s) dans « Téléchargements du navigateur / "
                          "sauvegarde-elevage-"),
              std::string::npos);

    // Reading the file shows the confirmation panel with what it holds.
    screen = app.app->handle(rawPost("/sauvegardes/lire?taille=10", saved.body)).body;
    EXPECT_NE(screen.find("Restaurer cette sauvegarde ?"), std::string::npos);
    // Counted from the store and not written as a number, because the application keeps registers
    // of its own besides the animals saved here.
    std::string tables = std::to_string(backedUpKeys(app.app->state().store).size());
    EXPECT_NE(screen.find("Contenu : 2 enregistrement(s) dans " + tables + " registre(s)"), std::string::npos);
    EXPECT_NE(screen.find("Toutes les données actuelles (2 enregistrement(s)) seront <strong>remplacées</strong>"),
              std::string::npos);
}

TEST(BackupSection, DatesReadInFrenchAndEightDaysIsStale)
{
    EXPECT_EQ(frenchDateTime("pas une date"), "pas une date");
    std::string shown = frenchDateTime("2025-03-14T08:30:00.000Z"); // Niamey: UTC+1
    // The hour depends on the time zone of the computer running the test, so outside UTC+1 only
    // the day and the wording are required.
    EXPECT_TRUE(shown == "14 mars 2025 à 09:30" || shown.starts_with("14 mars 2025 à ")) << shown;

    // The clock stands at noon on 22 March. A backup at noon on the 14th is exactly eight days old
    // and is already shown in the warning colour; one made a millisecond later is just under eight
    // days and still gets the normal colour.
    HostedApp app("2025-03-22");
    ASSERT_TRUE(app.state().store.set(StorageKey::sauvegardeDerniere, "2025-03-14T12:00:00.000Z"));
    // Cancelling is used here only because its answer draws the section again, with the colour
    // worked out from the date just stored.
    EXPECT_NE(app.app->handle(rawPost("/sauvegardes/annuler", "")).body.find("color:#a85b13"), std::string::npos);
    ASSERT_TRUE(app.state().store.set(StorageKey::sauvegardeDerniere, "2025-03-14T12:00:00.001Z"));
    EXPECT_NE(app.app->handle(rawPost("/sauvegardes/annuler", "")).body.find("color:#087445"), std::string::npos);
}

} // namespace
} // namespace ornaki
