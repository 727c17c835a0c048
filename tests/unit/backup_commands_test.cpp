// The backup folder commands against a temporary HOME: every refusal in its order, the atomic write, the
// fourteen automatic backups kept (with the application's daily backup on a fixed clock) and opening the folder.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/backup.hpp"
#include "lib/backup_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace ornaki {
namespace {

// The first 29 bytes of a backup, with the object left open. Saves using it as it stands succeed
// below, so the content check looks at how the text begins and does not need complete JSON.
const std::string OPENING = R"({"format":"ornaki-sauvegarde")";

// HOME set to a temporary folder for the test's length (and the user's folder settings out of the way).
struct TempHome
{
    // Points HOME at the temporary folder for the whole process, so tests using this must not run
    // side by side in threads.
    TempHome()
    {
        // The values are copied into strings before the environment changes, because the pointer
        // getenv returns may stop being valid after setenv or unsetenv.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* value = std::getenv(name))
                saved.emplace_back(name, value);
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    // The body runs before the members are destroyed, so the saved variables are back in place
    // before dir goes away. XDG_CONFIG_HOME is cleared first, in case a test set it and there was
    // no earlier value to restore.
    ~TempHome()
    {
        unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
    }
    // Where backups land when HOME contains a Documents folder. A test that creates no Documents
    // gets the same two last levels directly under HOME, and so spells that path out itself.
    std::filesystem::path folder() const { return dir.path() / "Documents" / "ORNAKI Sauvegardes" / "Elevage"; }
    test::TempDir dir;
    std::vector<std::pair<std::string, std::string>> saved;
};

// Goes through the named command with JSON arguments, on a fresh command table each time, so a
// handler replaced in one test cannot affect another. Only the environment, the disk and the
// process-wide test settings carry over between calls.
HostResult save(std::string contenu, std::string horodatage, std::string motif)
{
    HostCommands commands;
    installBackupCommands(commands);
    return commands.call("save_backup",
                         json::object{{"contenu", contenu}, {"horodatage", horodatage}, {"motif", motif}});
}

// An empty string stands for success, which lets a table of cases hold accepted and refused inputs
// in the same expected column.
std::string errorOf(const HostResult& result)
{
    auto* error = std::get_if<HostError>(&result);
    return error != nullptr ? error->message : std::string();
}

// Binary mode keeps the comparison byte for byte. A file that cannot be opened reads as an empty
// string, so a missing backup fails the comparison with its expected text.
std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists one level only, with every entry whatever its extension, so a leftover temporary file
// shows up in the count. The iterator throws if the folder does not exist.
std::set<std::string> namesIn(const std::filesystem::path& folder)
{
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.insert(entry.path().filename().string());
    return out;
}

TEST(SaveBackup, ChecksItsArgumentsBeforeTouchingTheDisk)
{
    struct Case
    {
        std::string contenu, horodatage, motif, expected; // expected "" = written
    };
    // The ceiling lowered for the test: a document of exactly that size passes, one byte more is refused.
    setLargestBackupForTest(1000);
    // OPENING is 29 bytes, so big is 972 spaces: OPENING + big makes 1001 bytes, one over the
    // ceiling, and dropping one space with substr(1) makes exactly 1000.
    const std::string big(1001 - OPENING.size(), ' ');
    // The near misses are deliberate: substr(0, 28) loses only the closing quote, and the third
    // row adds only a space after the colon, so the opening must match byte for byte. Among the
    // times, 14 digits pass while a space, a colon, dots with a slash, an empty text and 21 digits
    // are refused.
    const Case cases[] = {
        {OPENING, "2025-03-14", "auto", ""},
        {OPENING.substr(0, 28), "2025-03-14", "auto", "Contenu de sauvegarde invalide"},
        {R"({"format": "ornaki-sauvegarde")", "2025-03-14", "auto", "Contenu de sauvegarde invalide"},
        {OPENING + big, "2025-03-14", "auto", "Contenu de sauvegarde invalide"},
        {OPENING + big.substr(1), "2025-03-14", "manuelle", ""},
        {OPENING, "20250314093005", "manuelle", ""},
        {OPENING, "2025-03-14 09", "manuelle", "Horodatage invalide"},
        {OPENING, "2025:03", "manuelle", "Horodatage invalide"},
        {OPENING, "../x", "manuelle", "Horodatage invalide"},
        {OPENING, "", "manuelle", "Horodatage invalide"},
        {OPENING, "123456789012345678901", "manuelle", "Horodatage invalide"},
        {"nope", "bad time", "Auto", "Contenu de sauvegarde invalide"}, // the first failed check wins
        {OPENING, "2025-03-14", "Auto", "Type de sauvegarde inconnu"},
    };
    for (const auto& c : cases) {
        // A new HOME for each case, so the single-file count and the absence of the folder below
        // are about this case alone.
        TempHome home;
        std::filesystem::create_directories(home.dir.path() / "Documents");
        HostResult result = save(c.contenu, c.horodatage, c.motif);
        EXPECT_EQ(errorOf(result), c.expected) << c.contenu.substr(0, 40) << " " << c.horodatage << " " << c.motif;
        if (c.expected.empty()) {
            const json::object& answer = std::get<json::value>(result).as_object();
            EXPECT_EQ(answer.at("dossier").as_string(), home.folder().string());
            EXPECT_EQ(contentOf(std::string(answer.at("path").as_string())), c.contenu);
            EXPECT_EQ(namesIn(home.folder()).size(), 1u) << "no temporary file left";
        } else {
            // A refused call must not even create the backup folder, which shows that the checks
            // come before any work on the disk.
            EXPECT_FALSE(std::filesystem::exists(home.dir.path() / "Documents" / "ORNAKI Sauvegardes"));
        }
    }
    setLargestBackupForTest(0);
}

// The application hands the document over without a copy: the same checks and file as the command, and a
// handler set for the command afterwards answers instead.
TEST(SaveBackup, TheDocumentGoesToTheWriterAsItStands)
{
    TempHome home;
    std::filesystem::create_directories(home.dir.path() / "Documents");
    HostCommands commands;
    installBackupCommands(commands);
    // Calling through the base interface takes the same route as a caller that knows only
    // HostBridge, with the document passed directly instead of inside a JSON object.
    HostBridge& bridge = commands;
    HostResult result = bridge.saveBackupDocument(OPENING + "}", "2025-03-14", "manuelle");
    ASSERT_EQ(errorOf(result), "");
    EXPECT_EQ(contentOf(std::string(std::get<json::value>(result).at("path").as_string())), OPENING + "}");
    EXPECT_EQ(errorOf(bridge.saveBackupDocument("{}", "2025-03-14", "manuelle")), "Contenu de sauvegarde invalide");
    // The document used next would be accepted by the built-in writer, so getting "autre" proves
    // that the replaced handler answered and the direct route did not bypass it.
    commands.setHandler("save_backup", [](const HostCommands::Arguments&) { return HostResult(HostError{"autre"}); });
    EXPECT_EQ(errorOf(bridge.saveBackupDocument(OPENING, "2025-03-14", "manuelle")), "autre");
}

TEST(SaveBackup, FolderAndFileFailuresAreTold)
{
    {
        TempHome home; // no Documents: the folder goes under HOME itself
        HostResult result = save(OPENING, "2025-03-14", "avant-restauration");
        EXPECT_EQ(std::get<json::value>(result).at("path").as_string(),
                  (home.dir.path() / "ORNAKI Sauvegardes" / "Elevage" / "avant-restauration-2025-03-14.json").string());
    }
    {
        TempHome home; // the user's folder settings name another documents folder
        std::filesystem::create_directories(home.dir.path() / "Mes documents");
        std::filesystem::create_directories(home.dir.path() / ".config");
        // TempHome has unset XDG_CONFIG_HOME, so the settings are looked up in .config under HOME.
        // The literal $HOME in the value has to be expanded to the temporary folder for the path
        // below to match.
        std::ofstream(home.dir.path() / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n";
        HostResult result = save(OPENING, "2025-03-14", "manuelle");
        EXPECT_EQ(std::get<json::value>(result).at("dossier").as_string(),
                  (home.dir.path() / "Mes documents" / "ORNAKI Sauvegardes" / "Elevage").string());
    }
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each receives
        // the case's TempHome as its argument.
        void (*prepare)(const TempHome&);
        // Only the start is compared, since the text after the colon depends on the system's own
        // error message.
        std::string expectedStart;
    };
    // The cases follow the steps of a save: find HOME, create the folder, write the .tmp file,
    // rename it to the final name. The last two block a step with a directory where a file is
    // needed; the x inside keeps it from being empty, so it cannot simply be removed or replaced.
    const Case cases[] = {
        {"HOME unset", [](const TempHome&) { unsetenv("HOME"); }, "Dossier utilisateur introuvable"},
        {"HOME is a file",
         [](const TempHome& h) {
             std::ofstream(h.dir.path() / "fichier") << "x";
             setenv("HOME", (h.dir.path() / "fichier").c_str(), 1);
         },
         "Creation du dossier de sauvegarde : "},
        {"temporary file cannot be created",
         [](const TempHome& h) { std::filesystem::create_directories(h.folder() / "sauvegarde-1.json.tmp" / "x"); },
         "Ecriture de la sauvegarde : "},
        {"final name cannot be replaced",
         [](const TempHome& h) { std::filesystem::create_directories(h.folder() / "sauvegarde-1.json" / "x"); },
         "Enregistrement de la sauvegarde : "},
    };
    for (const auto& c : cases) {
        TempHome home;
        std::filesystem::create_directories(home.dir.path() / "Documents");
        // Runs after Documents is created and just before the save, so each obstacle is in place
        // for that one call.
        c.prepare(home);
        std::string error = errorOf(save(OPENING, "1", "manuelle"));
        EXPECT_TRUE(error.starts_with(c.expectedStart) && error.size() >= c.expectedStart.size())
            << c.what << ": " << error;
        if (std::string(c.what) == "final name cannot be replaced") {
            EXPECT_TRUE(std::filesystem::is_directory(home.folder() / "sauvegarde-1.json")) << "earlier file untouched";
        }
    }
}

// The folder not flushed after the rename: the backup is there, the answer says so and tells what failed, and
// the automatic backups are still pruned.
TEST(SaveBackup, AFailedFolderFlushAfterTheRenameIsToldBesideTheWrittenBackup)
{
    TempHome home;
    std::filesystem::create_directories(home.folder());
    // Days 1 to 14 are zero-padded so that the names sort in date order. With the save of
    // 2025-03-01 there are fifteen automatic backups, and 2025-02-01 is the one to go.
    for (int day = 1; day <= 14; ++day)
        std::ofstream(home.folder() /
                      ("sauvegarde-auto-2025-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".json"))
            << "x";
    setFolderFlushForTest([](const std::filesystem::path&) { return std::optional<std::string>("Erreur d’E/S"); });
    HostResult result = save(OPENING, "2025-03-01", "auto");
    // Removed before the assertions, because a failing ASSERT leaves the test at once and the
    // replaced flush would stay active for later tests.
    setFolderFlushForTest(nullptr);
    ASSERT_TRUE(std::holds_alternative<json::value>(result)) << errorOf(result);
    const json::object& answer = std::get<json::value>(result).as_object();
    EXPECT_EQ(answer.at("path").as_string(), (home.folder() / "sauvegarde-auto-2025-03-01.json").string());
    EXPECT_NE(std::string(answer.at("avertissement").as_string()).find("Erreur d’E/S"), std::string::npos);
    EXPECT_EQ(contentOf(home.folder() / "sauvegarde-auto-2025-03-01.json"), OPENING);
    EXPECT_EQ(namesIn(home.folder()).size(), AUTOMATIC_BACKUPS_KEPT) << "the oldest is pruned";
    EXPECT_FALSE(namesIn(home.folder()).contains("sauvegarde-auto-2025-02-01.json"));

    // Through the application: the backup is reported done, with what failed after it.
    HostCommands commands;
    installBackupCommands(commands);
    // The day after the direct save above, so the application writes a backup under a new name.
    FixedClock clock = fixedClockAt("2025-03-02");
    test::TempDir data;
    // The application is given pointers to the clock and the commands, so both are declared before
    // it and outlive it.
    Application app(AppConfig{data.path(), &clock, &commands});
    setFolderFlushForTest([](const std::filesystem::path&) { return std::optional<std::string>("Erreur d’E/S"); });
    Request request;
    request.method = "POST";
    request.path = "/sauvegardes/sauvegarder";
    std::string body = app.handle(request).body;
    setFolderFlushForTest(nullptr);
    EXPECT_NE(body.find("Sauvegarde terminée"), std::string::npos) << body;
    EXPECT_NE(body.find("Attention : la mise à jour du dossier"), std::string::npos) << body;
    // A failure after the rename must not be presented as a failed backup, since the file is
    // already in place.
    EXPECT_EQ(body.find("Sauvegarde impossible"), std::string::npos);
}

TEST(SaveBackup, KeepsTheLastFourteenDailyBackups)
{
    TempHome home;
    std::filesystem::create_directories(home.folder());
    // Three names around the pruning rule: the first lacks the .json ending and the third lacks
    // the auto prefix, so neither is counted, while the second has both and takes one of the
    // places.
    for (const char* name :
         {"sauvegarde-auto-notes.txt", "sauvegarde-auto-x.json", "sauvegarde-2025-01-01-000000.json"})
        std::ofstream(home.folder() / name) << "x";
    // Copied in by hand: an old automatic backup that is one more than the application made.
    std::ofstream(home.folder() / "sauvegarde-auto-2024-12-31.json") << "x";

    HostCommands commands;
    installBackupCommands(commands);
    FixedClock clock = fixedClockAt("2025-03-01");
    test::TempDir data;
    Application app(AppConfig{data.path(), &clock, &commands});
    ASSERT_TRUE(saveCollection(app.state().store, StorageKey::animaux, json::array{json::object{{"id", "a"}}}));
    // Sixteen days, 2025-03-01 to 2025-03-16. The second call on the same day must return false,
    // and moving the shared clock by 24 hours makes the next backup due.
    for (int day = 0; day < 16; ++day) {
        EXPECT_TRUE(runAutomaticBackup(app.state())) << day;
        EXPECT_FALSE(runAutomaticBackup(app.state())) << "once a day";
        clock.set(clock.now() + std::chrono::hours(24));
    }
    std::set<std::string> expected = {"sauvegarde-auto-notes.txt", "sauvegarde-2025-01-01-000000.json"};
    // Eighteen automatic names were written in all: sixteen dates, 2024-12-31 and x. Fourteen
    // remain, x and the thirteen latest dates, which are 4 to 16 March; 2024-12-31 and 1 to 3
    // March are gone.
    for (int day = 4; day <= 16; ++day)
        expected.insert("sauvegarde-auto-2025-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".json");
    expected.insert("sauvegarde-auto-x.json"); // sorts after the dates: kept as one of the fourteen
    EXPECT_EQ(namesIn(home.folder()), expected);

    // The same day again replaces that day's file with the later content.
    ASSERT_TRUE(std::holds_alternative<json::value>(save(OPENING + ",\"plus\":1}", "2025-03-16", "auto")));
    EXPECT_EQ(contentOf(home.folder() / "sauvegarde-auto-2025-03-16.json"), OPENING + ",\"plus\":1}");
    // Replacing a file adds no name, so nothing more is pruned.
    EXPECT_EQ(namesIn(home.folder()).size(), expected.size());
}

TEST(OpenBackupFolder, StartsTheOpenerWithTheFolderOrTellsWhy)
{
    TempHome home;
    // The program true exits successfully without doing anything, so no file manager opens during
    // the test. No Documents folder exists here, hence the path directly under HOME.
    HostResult opened = openBackupFolder("true");
    EXPECT_EQ(std::get<json::value>(opened).as_string(), (home.dir.path() / "ORNAKI Sauvegardes" / "Elevage").string());
    // Nothing created this folder beforehand, so opening it also creates it.
    EXPECT_TRUE(std::filesystem::is_directory(home.dir.path() / "ORNAKI Sauvegardes" / "Elevage"));
    EXPECT_TRUE(errorOf(openBackupFolder("/nulle-part/ouvreur")).starts_with("Ouverture du dossier impossible : "));
    // Left to the end because the earlier checks need HOME; the destructor puts the saved value
    // back.
    unsetenv("HOME");
    EXPECT_EQ(errorOf(openBackupFolder("true")), "Dossier utilisateur introuvable");
}

} // namespace
} // namespace ornaki
