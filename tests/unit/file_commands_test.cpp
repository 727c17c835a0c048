// Report and document file commands against a temporary HOME: every refusal is checked before the disk
// is touched, files land in the XDG downloads folder or the temporary folders under host-chosen names,
// and nothing is ever overwritten or left half written.
#include "lib/file_commands.hpp"

#include "core/base64.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>

namespace ornaki {
namespace {

namespace fs = std::filesystem;

// A variable that did not exist is removed again rather than set to an empty text, because
// programs can tell the two apart.
void setOrUnset(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// The value is copied at once, since the pointer returned by getenv may stop being good after a
// later setenv or unsetenv.
std::optional<std::string> getenvOpt(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Binary mode keeps every byte as it is on disk. A file that cannot be opened reads as an empty
// text, so comparing with known content also shows that the file exists.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// HOME, the XDG configuration and the temporary directory all inside one temporary folder.
class FileCommands : public ::testing::Test
{
protected:
    FileCommands()
    {
        // The old values are taken before anything below changes them. The names are string
        // literals, so keeping their pointers in saved is fine.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "TMPDIR"})
            saved.emplace_back(name, getenvOpt(name));
        setenv("HOME", home().c_str(), 1);
        // Without this variable the configuration is looked for in .config under HOME, which is
        // where userDirs writes it. A value from the developer's own session would lead elsewhere.
        unsetenv("XDG_CONFIG_HOME");
        fs::create_directories(home() / "tmp");
        setenv("TMPDIR", (home() / "tmp").c_str(), 1);
        fs::create_directories(home() / "Downloads");
    }
    // Runs even when an assertion ends a test early or a test has unset HOME. The body comes
    // before the members are destroyed, so the variables stop pointing into dir while it still
    // exists.
    ~FileCommands() override
    {
        for (const auto& [name, value] : saved)
            setOrUnset(name, value);
    }

    fs::path home() const { return dir.path(); }
    // Each call replaces the whole file, so a test can change the setting halfway. The stream is a
    // temporary, closed at the end of the statement, and the line is on disk before the next
    // command reads it.
    void userDirs(const std::string& line)
    {
        fs::create_directories(home() / ".config");
        std::ofstream(home() / ".config" / "user-dirs.dirs") << "# written by the desktop\n" << line << "\n";
    }
    // The error code keeps a missing folder from throwing: it gives an empty list, the same as an
    // empty folder. Subfolders are listed too. Sorting is needed because directory order is
    // unspecified.
    static std::vector<fs::path> filesIn(const fs::path& folder)
    {
        std::vector<fs::path> files;
        std::error_code code;
        for (const auto& entry : fs::directory_iterator(folder, code))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    // Turns either outcome into one text, so a single comparison covers both, and an unexpected
    // failure prints its message.
    static std::string error(const HostResult& result)
    {
        const auto* failure = std::get_if<HostError>(&result);
        return failure ? failure->message : "(succès)";
    }
    // The size includes the five bytes of the header and must be at least 5, or the unsigned
    // subtraction wraps around.
    static std::string pdfBytes(std::size_t size) { return "%PDF-" + std::string(size - 5, 'x'); }

    // Declared first so that it exists before the constructor's body calls home().
    test::TempDir dir;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    // The "true" program exits with 0 whatever its arguments, so opening succeeds without starting
    // a viewer.
    FileCommandOptions opens{{"true"}};
};

TEST_F(FileCommands, RefusalsComeBeforeAnyFileIsWritten)
{
    struct Case
    {
        const char* name;
        // The four commands share this signature, so one table can drive them all.
        HostResult (*command)(const HostCommands::Arguments&, const FileCommandOptions&);
        HostCommands::Arguments arguments;
        const char* error;
    };
    const std::string tooBigCsv(8'000'001, 'a');
    // Several cases are built to fail for one reason only. The 20,000,004 characters are a
    // multiple of four, so the size is refused and not the length. In "JVBE*i0=" the star is at
    // position 4 counting from zero. The 99-byte PDF has a correct header and is just too short,
    // as 100 bytes pass in the next test.
    const Case cases[] = {
        {"a name outside the list",
         saveReportCsv,
         {{"filename", "rapport.csv"}, {"content", "a"}},
         "Nom de CSV invalide ou contenu trop volumineux"},
        {"an upper-case extension",
         saveReportCsv,
         {{"filename", "animaux-elevage.CSV"}, {"content", "a"}},
         "Nom de CSV invalide ou contenu trop volumineux"},
        {"a path",
         saveReportCsv,
         {{"filename", "../animaux-elevage.csv"}, {"content", "a"}},
         "Nom de CSV invalide ou contenu trop volumineux"},
        {"a PDF name for the CSV command",
         saveReportCsv,
         {{"filename", "animaux-elevage.pdf"}, {"content", "a"}},
         "Nom de CSV invalide ou contenu trop volumineux"},
        {"a CSV of 8,000,001 bytes",
         saveReportCsv,
         {{"filename", "animaux-elevage.csv"}, {"content", tooBigCsv}},
         "Nom de CSV invalide ou contenu trop volumineux"},
        {"a CSV name for the PDF command",
         saveReportPdf,
         {{"filename", "animaux-elevage.csv"}, {"contentB64", base64Encode(pdfBytes(200))}},
         "Nom de PDF invalide ou contenu trop volumineux"},
        {"Base64 over 20,000,000 characters",
         saveReportPdf,
         {{"filename", "animaux-elevage.pdf"}, {"contentB64", std::string(20'000'004, 'A')}},
         "Nom de PDF invalide ou contenu trop volumineux"},
        {"a character outside Base64",
         saveReportPdf,
         {{"filename", "animaux-elevage.pdf"}, {"contentB64", "JVBE*i0="}},
         "Décodage du PDF : caractère invalide à la position 4"},
        {"Base64 cut short",
         saveReportPdf,
         {{"filename", "animaux-elevage.pdf"}, {"contentB64", "JVBERi0"}},
         "Décodage du PDF : longueur invalide (7 caractères)"},
        {"a 99-byte PDF",
         saveReportPdf,
         {{"filename", "animaux-elevage.pdf"}, {"contentB64", base64Encode(pdfBytes(99))}},
         "Fichier PDF invalide"},
        {"bytes that are not a PDF",
         saveReportPdf,
         {{"filename", "animaux-elevage.pdf"}, {"contentB64", base64Encode(std::string(200, 'x'))}},
         "Fichier PDF invalide"},
        {"a report page in capitals",
         openReportDocument,
         {{"html", "<!DOCTYPE html><p>x</p>"}},
         "Rapport HTML invalide ou trop volumineux"},
        {"a report page too short",
         openReportDocument,
         {{"html", "<!doctype html"}},
         "Rapport HTML invalide ou trop volumineux"},
        {"a document in capitals",
         openCommercialDocument,
         {{"html", "<!DOCTYPE html><p>x</p>"}, {"reference", "VTE-0001"}, {"kind", "Facture"}},
         "Document HTML invalide ou trop volumineux"},
        {"a document over 2,000,000 bytes",
         openCommercialDocument,
         {{"html", "<!doctype html>" + std::string(2'000'000, 'x')}, {"reference", "VTE-0001"}, {"kind", "Facture"}},
         "Document HTML invalide ou trop volumineux"},
        {"a reference with a slash",
         openCommercialDocument,
         {{"html", "<!doctype html><p>x</p>"}, {"reference", "VTE-0001/x"}, {"kind", "Facture"}},
         "Reference de document invalide"},
        {"a reference of another register",
         openCommercialDocument,
         {{"html", "<!doctype html><p>x</p>"}, {"reference", "ANI-0001"}, {"kind", "Facture"}},
         "Reference de document invalide"},
        {"an unknown kind",
         openCommercialDocument,
         {{"html", "<!doctype html><p>x</p>"}, {"reference", "VTE-0001"}, {"kind", "Devis"}},
         "Type de document invalide"},
        {"reference and kind both wrong: the reference is told",
         openCommercialDocument,
         {{"html", "<!doctype html><p>x</p>"}, {"reference", "../x"}, {"kind", "Devis"}},
         "Reference de document invalide"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error(c.command(c.arguments, opens)), c.error) << c.name;
    }
    // Checked once after all the cases: a file left by any of them would show here.
    EXPECT_TRUE(filesIn(home() / "Downloads").empty());
    EXPECT_TRUE(filesIn(home() / "tmp").empty()) << "no temporary folder is created by a refused call";
}

TEST_F(FileCommands, ReportsAreWrittenAsNewFilesInTheDownloadsFolder)
{
    // The content holds a byte order mark, quotes, semicolons and a Windows line ending, the bytes
    // a text conversion would be likely to alter.
    auto csv = saveReportCsv({{"filename", "animaux-elevage.csv"}, {"content", "\xEF\xBB\xBF\"a\";\"b\"\r\n"}}, opens);
    // Stops the test on failure, because std::get below would throw if the result held an error.
    ASSERT_EQ(error(csv), "(succès)");
    // The CSV command answers with the path as a plain string, while the PDF command answers with
    // an object holding "path" and "opened".
    fs::path csvPath(std::get<json::value>(csv).as_string().c_str());
    EXPECT_EQ(csvPath.parent_path(), home() / "Downloads");
    EXPECT_TRUE(csvPath.filename().string().starts_with("animaux-elevage-"));
    // The name is the 16-character prefix, 19 characters that make it distinct, and ".csv": 16 +
    // 19 + 4 = 39.
    EXPECT_EQ(csvPath.filename().string().size(), std::string("animaux-elevage-").size() + 19 + 4);
    EXPECT_EQ(readFile(csvPath), "\xEF\xBB\xBF\"a\";\"b\"\r\n") << "written unchanged";
    EXPECT_EQ(fs::status(csvPath).permissions() & fs::perms::owner_write, fs::perms::owner_write);

    auto again = saveReportCsv({{"filename", "animaux-elevage.csv"}, {"content", "second"}}, opens);
    ASSERT_EQ(error(again), "(succès)");
    EXPECT_NE(std::get<json::value>(again), std::get<json::value>(csv)) << "a second save is a second file";
    EXPECT_EQ(readFile(csvPath), "\xEF\xBB\xBF\"a\";\"b\"\r\n");

    // 100 bytes is accepted where 99 was refused, which pins the smallest size.
    const std::string pdf = pdfBytes(100);
    auto saved = saveReportPdf({{"filename", "finances-elevage.pdf"}, {"contentB64", base64Encode(pdf)}}, opens);
    ASSERT_EQ(error(saved), "(succès)");
    const auto& result = std::get<json::value>(saved).as_object();
    EXPECT_EQ(readFile(result.at("path").as_string().c_str()), pdf);
    EXPECT_TRUE(result.at("opened").as_bool());
    // Two CSV files and one PDF. Directory listings include names starting with a dot, so a
    // leftover working file would raise the count.
    EXPECT_EQ(filesIn(home() / "Downloads").size(), 3u) << "no hidden file left behind";

    // The "false" program starts normally and exits with 1, which stands for a viewer that reports
    // a failure.
    FileCommandOptions failing{{"false"}};
    auto notOpened = saveReportPdf({{"filename", "finances-elevage.pdf"}, {"contentB64", base64Encode(pdf)}}, failing);
    ASSERT_EQ(error(notOpened), "(succès)") << "a failed opening never fails the save";
    EXPECT_FALSE(std::get<json::value>(notOpened).as_object().at("opened").as_bool());

    auto labels = saveReportPdf({{"filename", "etiquettes-elevage.pdf"}, {"contentB64", base64Encode(pdf)}}, opens);
    ASSERT_EQ(error(labels), "(succès)") << "the animals' tag sheets are saved as the reports are";
    EXPECT_TRUE(fs::path(std::get<json::value>(labels).as_object().at("path").as_string().c_str())
                    .filename()
                    .string()
                    .starts_with("etiquettes-elevage-"));
}

TEST_F(FileCommands, DownloadsFolderFollowsTheDesktopsUserDirectories)
{
    fs::create_directories(home() / "Téléchargements");
    // The text $HOME is written literally, as C++ does not expand it; the command has to replace
    // it when it reads the file.
    userDirs("XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"");
    auto csv = saveReportCsv({{"filename", "sante-elevage.csv"}, {"content", "x"}}, opens);
    ASSERT_EQ(error(csv), "(succès)");
    EXPECT_EQ(fs::path(std::get<json::value>(csv).as_string().c_str()).parent_path(), home() / "Téléchargements");

    userDirs("XDG_DOWNLOAD_DIR=\"$HOME/\""); // the home folder itself means "none": Downloads is used
    // The same call now gives another folder, so the setting is read again at each save and not
    // remembered from the first.
    csv = saveReportCsv({{"filename", "sante-elevage.csv"}, {"content", "x"}}, opens);
    ASSERT_EQ(error(csv), "(succès)");
    EXPECT_EQ(fs::path(std::get<json::value>(csv).as_string().c_str()).parent_path(), home() / "Downloads");
}

TEST_F(FileCommands, MissingOrUnwritableFoldersFailWithTheirTexts)
{
    const std::string pdf = base64Encode(pdfBytes(150));
    // fs::remove deletes a folder only when it is empty, which holds here because nothing has been
    // saved yet.
    fs::remove(home() / "Downloads");
    // The two commands word this failure differently, without accents for CSV and with them for
    // PDF, so both texts are pinned.
    EXPECT_EQ(error(saveReportCsv({{"filename", "pesees-elevage.csv"}, {"content", "x"}}, opens)),
              "Dossier Telechargements introuvable");
    EXPECT_EQ(error(saveReportPdf({{"filename", "pesees-elevage.pdf"}, {"contentB64", pdf}}, opens)),
              "Dossier Téléchargements introuvable");
    // This must come before userDirs, which would add a .config folder to the listing.
    EXPECT_TRUE(filesIn(home()).size() == 1) << "only the temporary folder: nothing created";

    // A folder in which no file can be created, even by an administrator.
    userDirs("XDG_DOWNLOAD_DIR=\"/proc\"");
    // Only the start is compared, since the rest of the message depends on the system.
    EXPECT_TRUE(error(saveReportCsv({{"filename", "pesees-elevage.csv"}, {"content", "x"}}, opens))
                    .starts_with("Creation du CSV : "));
    EXPECT_TRUE(error(saveReportPdf({{"filename", "pesees-elevage.pdf"}, {"contentB64", pdf}}, opens))
                    .starts_with("Création du PDF : "));

    // The folder is now unknown, which is told apart from a missing downloads folder. The
    // fixture's destructor puts HOME back.
    unsetenv("HOME");
    EXPECT_EQ(error(saveReportCsv({{"filename", "pesees-elevage.csv"}, {"content", "x"}}, opens)),
              "Dossier utilisateur introuvable");
    EXPECT_EQ(error(saveReportPdf({{"filename", "pesees-elevage.pdf"}, {"contentB64", pdf}}, opens)),
              "Dossier utilisateur introuvable");
}

TEST_F(FileCommands, AnExistingFileIsNeverReplacedAndAFailedWriteLeavesNothing)
{
    const fs::path folder = home() / "Downloads";
    std::ofstream(folder / "taken.csv") << "old";
    // Called directly because the report commands put a distinct part in each file name, so a
    // clash could not be forced through them.
    auto failure = writeNewFile(folder, "taken.csv", "new");
    ASSERT_TRUE(failure);
    // This flag tells a failure to create the file from a failure while writing it; the commands
    // have a separate message for each.
    EXPECT_TRUE(failure->creating);
    EXPECT_EQ(readFile(folder / "taken.csv"), "old");
    EXPECT_EQ(filesIn(folder), std::vector<fs::path>{folder / "taken.csv"});

    // A file-size limit makes the write itself fail half way.
    std::signal(SIGXFSZ, SIG_IGN);
    // The signal is ignored above because by default passing the limit ends the process. Ignored,
    // the write returns an error that the command can report.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // Only the soft limit is lowered, so it can be raised again without special rights. With 10
    // bytes allowed and 100 to write, the file can be created but not completed.
    small.rlim_cur = 10;
    setrlimit(RLIMIT_FSIZE, &small);
    auto cut = saveReportCsv({{"filename", "stocks-elevage.csv"}, {"content", std::string(100, 'z')}}, opens);
    // Restored before any check, as the limit applies to every file this process writes, including
    // test output sent to a file.
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_TRUE(error(cut).starts_with("Ecriture du CSV : ")) << error(cut);
    // The part that fitted under the limit must be removed too, leaving only the file that was
    // there before.
    EXPECT_EQ(filesIn(folder), std::vector<fs::path>{folder / "taken.csv"});
}

TEST_F(FileCommands, DocumentsAreWrittenToTheTemporaryFolderAndOpened)
{
    const std::string page = "<!doctype html><title>Facture</title>";
    auto opened = openCommercialDocument({{"html", page}, {"reference", "VTE-0001"}, {"kind", "Facture"}}, opens);
    EXPECT_EQ(error(opened), "(succès)");
    // Index 0 is the alternative that holds a successful result.
    EXPECT_EQ(
        openCommercialDocument({{"html", page}, {"reference", "ACH-0002"}, {"kind", "Bon d'achat"}}, opens).index(),
        0u);
    EXPECT_EQ(openCommercialDocument({{"html", page}, {"reference", "REC-0003"}, {"kind", "Reçu"}}, opens).index(), 0u);
    const fs::path folder = home() / "tmp" / "ornaki-elevage-documents-commerciaux";
    auto files = filesIn(folder);
    // Sorted by name the files come out as Bon, Facture, Reçu, whatever the order of the calls, so
    // the fixed indexes below are reliable.
    ASSERT_EQ(files.size(), 3u);
    const std::string pid = std::to_string(::getpid());
    // The space and the apostrophe of "Bon d'achat" are dropped from the file name, while the
    // accented letter of "Reçu" is kept.
    EXPECT_TRUE(files[0].filename().string().starts_with("Bondachat-ACH-0002-" + pid + "-"));
    EXPECT_TRUE(files[1].filename().string().starts_with("Facture-VTE-0001-" + pid + "-"));
    EXPECT_TRUE(files[2].filename().string().starts_with("Reçu-REC-0003-" + pid + "-"));
    EXPECT_EQ(readFile(files[1]), page);

    EXPECT_EQ(error(openReportDocument({{"html", page}}, opens)), "(succès)");
    // Reports have a folder of their own, so the three commercial documents are not counted here.
    auto reports = filesIn(home() / "tmp" / "ornaki-elevage-rapports");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].filename().string().starts_with("rapport-" + pid + "-"));

    // The first opener runs and exits with 1, the second cannot be started at all. The messages
    // differ: one gives the exit code, the other says the browser is unavailable.
    FileCommandOptions failing{{"false"}}, missing{{"/nonexistent/opener"}};
    EXPECT_EQ(error(openCommercialDocument({{"html", page}, {"reference", "VTE-0001"}, {"kind", "Facture"}}, failing)),
              "Ouverture du document echouee : code de sortie 1");
    EXPECT_EQ(error(openReportDocument({{"html", page}}, failing)), "Ouverture du rapport echouee : code de sortie 1");
    EXPECT_TRUE(error(openReportDocument({{"html", page}}, missing)).starts_with("Navigateur indisponible : "));

    // An opener that keeps running (the viewer in its foreground) counts as opened once the wait is over.
    FileCommandOptions lingering{{"sh", "-c", "sleep 5", "opener"}, std::chrono::milliseconds(100)};
    // In the opener above, the word after the script becomes the shell's $0, so any argument added
    // behind it is ignored by the script. The command waits 100 milliseconds while the script
    // sleeps for 5 seconds.
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(error(openReportDocument({{"html", page}}, lingering)), "(succès)");
    // Three seconds leaves room for a slow machine and is still below the 5 seconds that waiting
    // for the opener to end would take.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
}

TEST(Base64, EncodesAndDecodesEveryTailLength)
{
    // The sizes 0 to 4 cover no padding, two padding signs and one. The last text is given its
    // length because it contains a zero byte, at which a plain literal would be cut.
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                     std::string("abcd"), std::string("\xff\x00\x10", 3)}) {
        std::string out, error;
        ASSERT_TRUE(base64Decode(base64Encode(bytes), out, error)) << error;
        EXPECT_EQ(out, bytes);
    }
    // Eight bytes are two groups of three and a rest of two, so the text has 12 characters and
    // ends with a single padding sign.
    EXPECT_EQ(base64Encode("%PDF-1.3"), "JVBERi0xLjM=");
    std::string out, error;
    // Both refused texts have a length that is a multiple of four, so a check of the length alone
    // would let them pass.
    EXPECT_FALSE(base64Decode("JV=E", out, error)) << "padding inside the text";
    EXPECT_FALSE(base64Decode("JVBERi0xLjM=JVBE", out, error)) << "padding before the end";
}

} // namespace
} // namespace ornaki
