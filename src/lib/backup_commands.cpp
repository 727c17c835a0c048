// Backup folder commands. Every check runs before anything touches the disk; the final name is only ever
// replaced by a rename, so a failure leaves any earlier file of that name as it was.
#include "lib/backup_commands.hpp"

#include "core/helpers.hpp"
#include "core/progress.hpp"
#include "core/store.hpp"
#include "lib/user_dirs.hpp"

#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace ornaki {

namespace {

// Stores a backup document handed over as text and opens the folder that holds it.
// `saveBackupText` checks the text, timestamp and motif, finds or creates the folder, writes and
// flushes a temporary file, renames it, flushes the folder, and for the motif "auto" deletes older
// automatic files. The temporary file must be on the disk before the rename, and pruning comes
// last so that the new file counts among those kept. The test limit and the test flush are
// process-wide state read at each save, so a test has to put them back.
constexpr std::string_view OPENING = "{\"format\":\"ornaki-sauvegarde\"";
std::size_t largestForTest = 0;
// Must equal the "auto" prefix of `prefixOf` plus the hyphen `saveBackupText` adds. A manual name
// such as "sauvegarde-2024-01-31.json" cannot start this way, because a timestamp holds only
// digits and hyphens, so pruning leaves manual backups alone.
constexpr std::string_view AUTO_PREFIX = "sauvegarde-auto-";

std::string systemError(int error)
{
    return std::strerror(error);
}

// The timestamp becomes part of a file name: digits and hyphens alone keep out separators and
// dots, so "2024-01-31-1530" passes and "../x" does not.
bool validTimestamp(std::string_view text)
{
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// Null marks an unknown motif, which the caller refuses before it looks for the folder.
const char* prefixOf(std::string_view motif)
{
    if (motif == "manuelle")
        return "sauvegarde";
    if (motif == "auto")
        return "sauvegarde-auto";
    if (motif == "avant-restauration")
        return "avant-restauration";
    return nullptr;
}

// Writes the whole text to a new (or truncated) file and flushes it to the disk; the failure text otherwise.
std::optional<std::string> writeFlushed(const std::filesystem::path& file, std::string_view content)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return "Ecriture de la sauvegarde : " + systemError(errno);
    std::size_t done = 0;
    constexpr std::size_t PIECE = 8 * 1024 * 1024; // so the page is told how far the writing is
    // A write may take fewer bytes than asked, so `done` moves by what was really written. For 20
    // MiB written in full pieces, the fractions told are 0, 0.4 and 0.8; 1 is not told here.
    while (done < content.size()) {
        progress::advance(static_cast<double>(done) / static_cast<double>(content.size()));
        ssize_t n = ::write(fd, content.data() + done, std::min(PIECE, content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no `errno`, so a general input/output error stands in
            // for it.
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            return "Ecriture de la sauvegarde : " + systemError(error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        // Kept before `close`, which may overwrite `errno`.
        int error = errno;
        ::close(fd);
        return systemError(error);
    }
    // Some file systems report a late write error only at `close`, so success is answered only
    // after it.
    if (::close(fd) != 0)
        return "Ecriture de la sauvegarde : " + systemError(errno);
    return std::nullopt;
}

// Makes the rename itself durable.
std::optional<std::string> realFlushFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemError(errno);
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    return result == 0 ? std::nullopt : std::optional<std::string>(systemError(error));
}

// The one shared slot for the replacement flush: returned by reference so that
// `setFolderFlushForTest` can assign it. An empty function means the real flush.
FolderFlush& folderFlushForTest()
{
    static FolderFlush flush;
    return flush;
}

std::optional<std::string> flushFolder(const std::filesystem::path& folder)
{
    return folderFlushForTest() ? folderFlushForTest()(folder) : realFlushFolder(folder);
}

// Keeps the last fourteen automatic backups by name (dates sort oldest first); a failed deletion counts as done.
std::optional<std::string> pruneAutomaticBackups(const std::filesystem::path& folder)
{
    std::error_code error;
    std::vector<std::filesystem::path> automatic;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return error.message();
    // When `increment` fails, the iterator becomes the end iterator: the loop stops, and the check
    // after it tells a failure from a finished listing. Nothing is deleted from a partial list.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (name.size() >= AUTO_PREFIX.size() && name.starts_with(AUTO_PREFIX) && name.ends_with(".json"))
            automatic.push_back(entries->path());
    }
    if (error)
        return error.message();
    std::sort(automatic.begin(), automatic.end(), [](const auto& a, const auto& b) { return a.native() < b.native(); });
    // Adding on the left avoids an unsigned subtraction that would wrap with fewer than fourteen
    // files. With 16 files, indexes 0 and 1 go, the two oldest; with 14 or fewer, none.
    for (std::size_t i = 0; i + AUTOMATIC_BACKUPS_KEPT < automatic.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(automatic[i], ignored);
    }
    return std::nullopt;
}

} // namespace

// The alternative held tells the outcome: a path on success, a string for the refusal. Callers
// test for the string first. A folder that already exists is not an error.
std::variant<std::filesystem::path, std::string> findBackupFolder()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr)
        return std::string("Dossier utilisateur introuvable");
    std::filesystem::path base = userDocumentsDir(home).value_or(std::filesystem::path(home));
    std::filesystem::path folder = base / "ORNAKI Sauvegardes" / "Elevage";
    std::error_code error;
    std::filesystem::create_directories(folder, error); // each level 0777 before the process's mask
    if (error)
        return "Creation du dossier de sauvegarde : " + error.message();
    return folder;
}

// All three arguments must be present, since `at` throws on a missing key.
HostResult saveBackup(const HostCommands::Arguments& arguments)
{
    return saveBackupText(arguments.at("contenu"), arguments.at("horodatage"), arguments.at("motif"));
}

void setLargestBackupForTest(std::size_t bytes)
{
    largestForTest = bytes;
}

HostResult saveBackupText(std::string_view contenu, const std::string& horodatage, const std::string& motif)
{
    const std::size_t largest = largestForTest != 0 ? largestForTest : BACKUP_LIMIT_BYTES;
    // Only the opening characters and the size are checked here; the JSON itself is not parsed.
    if (contenu.size() < OPENING.size() || contenu.size() > largest || !contenu.starts_with(OPENING))
        return HostError{"Contenu de sauvegarde invalide"};
    if (!validTimestamp(horodatage))
        return HostError{"Horodatage invalide"};
    const char* prefix = prefixOf(motif);
    if (prefix == nullptr)
        return HostError{"Type de sauvegarde inconnu"};

    auto found = findBackupFolder();
    if (auto* error = std::get_if<std::string>(&found))
        return HostError{*error};
    const auto& folder = std::get<std::filesystem::path>(found);
    const std::string name = std::string(prefix) + "-" + horodatage + ".json";
    const std::filesystem::path file = folder / name;
    // In the same folder as the final file, so the rename stays within one file system. The ".tmp"
    // ending also keeps it out of the pruning, which takes only names ending in ".json".
    const std::filesystem::path temporary = folder / (name + ".tmp");

    if (auto error = writeFlushed(temporary, contenu))
        return HostError{*error};
    // Replaces a file with the same motif and timestamp in one step: a reader finds either the old
    // document or the new one, never a mixture.
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        return HostError{"Enregistrement de la sauvegarde : " + systemError(errno)};
    // The file is in place from here on: a failure of what follows is told beside it, never as a failed backup.
    json::object written{{"path", validUtf8(file.string())}, {"dossier", validUtf8(folder.string())}};
    if (auto error = flushFolder(folder))
        written["avertissement"] = validUtf8("la mise à jour du dossier sur le disque a échoué (" + *error +
                                             ") : après une coupure de courant, ce fichier pourrait manquer");
    // Manual and pre-restoration backups neither trigger the pruning nor match its prefix.
    if (motif == "auto")
        if (auto error = pruneAutomaticBackups(folder))
            return HostError{*error};
    return json::value(std::move(written));
}

void setFolderFlushForTest(FolderFlush flush)
{
    folderFlushForTest() = std::move(flush);
}

// Creates the folder if needed, so it can be opened before any backup exists. Success means the
// opener was started, not that it showed the folder.
HostResult openBackupFolder(const std::string& opener)
{
    auto found = findBackupFolder();
    if (auto* error = std::get_if<std::string>(&found))
        return HostError{*error};
    const std::string folder = std::get<std::filesystem::path>(found).string();
    // Started with an argument vector, never through a shell; not waited for (the spawn reaps it itself).
    std::vector<char*> argv = {const_cast<char*>(opener.c_str()), const_cast<char*>(folder.c_str()), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
        std::string text = "Ouverture du dossier impossible : " + std::string(error != nullptr ? error->message : "");
        // Frees the error GLib allocated; a null one is accepted.
        g_clear_error(&error);
        return HostError{validUtf8(text)};
    }
    return json::value(json::string(validUtf8(folder)));
}

// Backups have two ways in: the named command, with its text in the arguments, and the writer,
// which takes the text directly. Both end in `saveBackupText`, so the same checks apply.
void installBackupCommands(HostCommands& commands, std::string opener)
{
    commands.setHandler("save_backup", saveBackup);
    commands.setBackupWriter(saveBackupText);
    commands.setHandler("open_backup_folder", [opener = std::move(opener)](const HostCommands::Arguments&) {
        return openBackupFolder(opener);
    });
}

} // namespace ornaki
