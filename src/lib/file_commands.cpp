// Report and document files. Every file is first written complete under a hidden name, then linked to
// its final name (which fails if that name exists) and the hidden name removed: the final name never
// shows a partial file and never replaces another one.
#include "lib/file_commands.hpp"

#include "lib/user_dirs.hpp"

#include "core/base64.hpp"
#include "core/helpers.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Saves reports as CSV or PDF in the downloads folder, and writes HTML pages to temporary folders
// to be shown by an external opener. Each command checks its arguments, finds its folder, builds a
// name with a nanosecond stamp, passes the bytes to `writeNewFile` and then starts the opener on
// the result. The CSV command does not wait for the opener; the others wait for a limited time,
// and an opener still running by then counts as a success. A PDF that cannot be opened is still
// answered as saved, while for the HTML pages a failed opening is the command's refusal.
extern char** environ;

namespace ornaki {

namespace fs = std::filesystem;

namespace {

// The only base names a report may have. The array's size must follow the list: a larger size
// would leave empty entries, and a bare ".csv" would then match one.
constexpr std::array<std::string_view, 21> REPORT_NAMES = {
    "rapport-general-elevage", "eleveurs-elevage",      "elevages-elevage", "animaux-elevage",
    "sante-elevage",           "reproduction-elevage",  "pesees-elevage",   "production-elevage",
    "stocks-elevage",          "finances-elevage",      "ventes-elevage",   "achats-elevage",
    "etiquettes-elevage", // the animals' tag sheets
    "animaux-export",          "animaux-refus-import",  "pesees-export",    "pesees-refus-import",
    "eleveurs-export",         "eleveurs-refus-import", "elevages-export",  "elevages-refus-import"};

// Compared byte for byte at the very start of the page: capitals, or a space before it, make the
// page refused.
constexpr std::string_view DOCTYPE = "<!doctype html>";

std::string systemText(int error)
{
    return std::strerror(error);
}

// Nanoseconds since 1970-01-01 UTC in decimal; false (with the system's text) for a clock before 1970.
bool nanosecondsNow(std::string& out, std::string& error)
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        error = systemText(errno);
        return false;
    }
    if (now.tv_sec < 0) {
        error = systemText(EINVAL) + " (horloge antérieure à 1970)";
        return false;
    }
    char digits[32];
    // Padding the nanoseconds to nine digits keeps them in their place: 1700000000 s and 5 ns give
    // "1700000000000000005", not "17000000005".
    std::snprintf(digits, sizeof digits, "%lld%09ld", static_cast<long long>(now.tv_sec), now.tv_nsec);
    std::string text = digits;
    // Drops leading zeros but keeps at least one digit: "0000000005" becomes "5", and for ten
    // zeros the search finds nothing, so the cut stops at 9 and leaves "0".
    text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
    out = text;
    return true;
}

// Goes on after short writes and interruptions until nothing is left; empty input succeeds without
// a write. After a failed write the reason is in `errno`, to be read before another system call.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

// The first field of the failure is true when a name could not be created (hidden or final) and
// false when the content could not be written; the commands choose "Creation" or "Ecriture" for
// their message from it. Once the hidden file has been opened, every way out removes its name.
std::optional<WriteFailure> writeNewFile(const fs::path& dir, const std::string& name, std::string_view bytes)
{
    const fs::path target = dir / name;
    const fs::path hidden = dir / ("." + name + ".part");
    // `O_EXCL` refuses a hidden name that already exists, so two writers never share one partial
    // file, and a leftover is reported instead of being overwritten.
    int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return WriteFailure{true, systemText(errno)};
    if (!writeAll(fd, bytes)) {
        int error = errno != 0 ? errno : EIO;
        ::close(fd);
        ::unlink(hidden.c_str());
        return WriteFailure{false, systemText(error)};
    }
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(hidden.c_str());
        return WriteFailure{false, systemText(error)};
    }
    // A hard link fails if the final name exists, where a plain rename would replace it. The
    // hidden file is complete and closed by now, so the final name appears with its whole content.
    int linked = ::link(hidden.c_str(), target.c_str());
    if (linked != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV))
        // A file system without hard links: the rename that refuses an existing name does the same.
        linked = ::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // Kept before `unlink`, which may change `errno`. After the fallback rename the hidden name is
    // already gone, and the failed `unlink` does no harm.
    int error = errno;
    ::unlink(hidden.c_str());
    if (linked != 0)
        return WriteFailure{true, systemText(error)};
    return std::nullopt;
}

namespace {

// Starts the opener on `path`; the system's error number when it cannot be started, else 0.
int startOpener(const FileCommandOptions& options, const std::string& path, pid_t& pid)
{
    // A copy, because the spawn takes pointers to writable characters. The path is added before
    // any pointer is taken, since growing the vector could move the strings. The opener must hold
    // at least its program: otherwise the path itself would be the program run.
    std::vector<std::string> words = options.opener;
    words.push_back(path);
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Returns the error number itself rather than setting `errno`. The program is searched for in
    // PATH and receives this process's environment.
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
}

int waitFor(pid_t pid)
{
    int status = 0;
    // A signal may interrupt the wait; without another try the child would stay unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The child's status once it has ended within `limit`; nullopt while it still runs (it is then reaped
// in the background, so it never lingers).
std::optional<int> waitWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        // With `WNOHANG` the call returns 0 at once while the child runs, which falls through to
        // the time check. Since the call comes first, even a limit of zero looks at the child
        // once.
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        // The status cannot be had, for instance because the child was reaped elsewhere. The 0
        // returned reads as a normal exit with code 0, so callers take it as success.
        if (ended < 0 && errno != EINTR)
            return 0;
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The process number is captured by value because the thread outlives this call.
    std::thread([pid] { waitFor(pid); }).detach();
    return std::nullopt;
}

// The raw status packs the exit code and the signal together, so the macros must take it apart: an
// exit with 3 gives "code de sortie 3", an end by signal 9 gives "signal 9".
std::string exitStatusText(int status)
{
    if (WIFEXITED(status))
        return "code de sortie " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "état " + std::to_string(status);
}

// Opens without waiting; the child is still reaped, so it never lingers.
void openDetached(const FileCommandOptions& options, const std::string& path)
{
    pid_t pid = 0;
    // An opener that cannot start is passed over in silence: the file is already saved, and the
    // command answers its path.
    if (startOpener(options, path, pid) == 0)
        std::thread([pid] { waitFor(pid); }).detach();
}

// Opens and waits: empty when the opener ran and succeeded, else the refusal with the right prefix.
std::optional<std::string> openAndWait(const FileCommandOptions& options, const std::string& path,
                                       std::string_view failedPrefix)
{
    pid_t pid = 0;
    if (int error = startOpener(options, path, pid); error != 0)
        return "Navigateur indisponible : " + systemText(error);
    std::optional<int> status = waitWithin(pid, options.openerWait);
    // No status means the opener outlived the wait, as a browser staying in the foreground does;
    // that is not a failure. A non-zero code or an end by signal is.
    if (!status || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0))
        return std::nullopt;
    return std::string(failedPrefix) + exitStatusText(*status);
}

// The downloads folder when it exists, else the refusal ("Telechargements" is written without its accent
// in the CSV command's message, with it in the PDF one).
std::optional<fs::path> downloadsFolder(std::string& error, std::string_view missingText)
{
    auto dir = xdgUserDir("DOWNLOAD", "Downloads");
    if (!dir) {
        error = "Dossier utilisateur introuvable";
        return std::nullopt;
    }
    std::error_code code;
    if (!fs::is_directory(*dir, code)) {
        error = missingText;
        return std::nullopt;
    }
    return dir;
}

// Creates the folder at first use. The error is filled only when nullopt is returned, and each
// caller puts its own prefix before it.
std::optional<fs::path> temporaryFolder(std::string_view leaf, std::string& error)
{
    std::error_code code;
    fs::path base = fs::temp_directory_path(code);
    if (code) {
        error = code.message();
        return std::nullopt;
    }
    fs::path dir = base / leaf;
    if (!fs::is_directory(dir, code)) {
        fs::create_directories(dir, code);
        if (code) {
            error = code.message();
            return std::nullopt;
        }
        // The pages written here are the user's own documents: not for the other accounts of the machine.
        ::chmod(dir.c_str(), 0700);
    }
    return dir;
}

bool isHtmlPage(std::string_view html, std::size_t maxBytes)
{
    return html.size() >= DOCTYPE.size() && html.size() <= maxBytes && html.starts_with(DOCTYPE);
}

// The reference goes into a file name, so after one of the three prefixes only unaccented letters,
// digits and hyphens are allowed: "VTE-2024-7" passes, "VTE-2024/7" does not.
bool isDocumentReference(std::string_view reference)
{
    if (reference.size() < 4)
        return false;
    if (!reference.starts_with("VTE-") && !reference.starts_with("REC-") && !reference.starts_with("ACH-"))
        return false;
    for (char c : reference)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// A missing argument reads as empty text, left to each command's checks. The static string keeps
// the returned reference valid after the call.
const std::string& argument(const HostCommands::Arguments& arguments, std::string_view key)
{
    static const std::string none;
    auto found = arguments.find(key);
    return found == arguments.end() ? none : found->second;
}

// Linux paths are plain bytes, while the answer is JSON text, so malformed UTF-8 is repaired. The
// repaired text is for the answer; files are opened by the real path.
json::value pathText(const fs::path& path)
{
    return json::value(validUtf8(path.string()));
}

} // namespace

// The extension is removed, then the rest must equal a listed name: "pesees-export.csv" passes,
// while "../pesees-export.csv" matches nothing. No separator can therefore reach the file name
// built from it.
bool isReportFileName(std::string_view fileName, std::string_view extension)
{
    if (!fileName.ends_with(extension))
        return false;
    fileName.remove_suffix(extension.size());
    return std::find(REPORT_NAMES.begin(), REPORT_NAMES.end(), fileName) != REPORT_NAMES.end();
}

HostResult saveReportCsv(const HostCommands::Arguments& arguments, const FileCommandOptions& options)
{
    const std::string& fileName = argument(arguments, "filename");
    const std::string& content = argument(arguments, "content");
    if (!isReportFileName(fileName, ".csv") || content.size() > 8'000'000)
        return HostError{"Nom de CSV invalide ou contenu trop volumineux"};
    std::string error;
    auto dir = downloadsFolder(error, "Dossier Telechargements introuvable");
    if (!dir)
        return HostError{error};
    std::string stamp;
    if (!nanosecondsNow(stamp, error))
        return HostError{"Creation du CSV : " + error};
    // The check above guarantees the four characters cut here are ".csv". "pesees-export.csv"
    // becomes "pesees-export-1700000000000000005.csv", so repeated exports sit side by side.
    std::string name = fileName.substr(0, fileName.size() - 4) + "-" + stamp + ".csv";
    if (auto failure = writeNewFile(*dir, name, content))
        return HostError{(failure->creating ? "Creation du CSV : " : "Ecriture du CSV : ") + failure->text};
    openDetached(options, (*dir / name).string());
    return pathText(*dir / name);
}

HostResult saveReportPdf(const HostCommands::Arguments& arguments, const FileCommandOptions& options)
{
    const std::string& fileName = argument(arguments, "filename");
    const std::string& encoded = argument(arguments, "contentB64");
    // Base64 turns four characters into three bytes, so 20,000,000 characters match the limit of
    // 15,000,000 bytes set below. Checking the encoded size first avoids decoding an oversized
    // text.
    if (!isReportFileName(fileName, ".pdf") || encoded.size() > 20'000'000)
        return HostError{"Nom de PDF invalide ou contenu trop volumineux"};
    std::string bytes, error;
    if (!base64Decode(encoded, bytes, error))
        return HostError{"Décodage du PDF : " + error};
    // A check of size and signature only; the rest of the PDF is not examined.
    if (bytes.size() < 100 || bytes.size() > 15'000'000 || !bytes.starts_with("%PDF-"))
        return HostError{"Fichier PDF invalide"};
    auto dir = downloadsFolder(error, "Dossier Téléchargements introuvable");
    if (!dir)
        return HostError{error};
    std::string stamp;
    if (!nanosecondsNow(stamp, error))
        return HostError{"Création du PDF : " + error};
    std::string name = fileName.substr(0, fileName.size() - 4) + "-" + stamp + ".pdf";
    if (auto failure = writeNewFile(*dir, name, bytes))
        return HostError{(failure->creating ? "Création du PDF : " : "Écriture du PDF : ") + failure->text};
    const fs::path path = *dir / name;
    // The prefix is empty because the refusal's text is dropped: only whether there was one goes
    // into `opened`.
    bool opened = !openAndWait(options, path.string(), "").has_value();
    return json::value(json::object{{"path", pathText(path)}, {"opened", opened}});
}

HostResult openReportDocument(const HostCommands::Arguments& arguments, const FileCommandOptions& options)
{
    const std::string& html = argument(arguments, "html");
    if (!isHtmlPage(html, 4'000'000))
        return HostError{"Rapport HTML invalide ou trop volumineux"};
    std::string error;
    auto dir = temporaryFolder("ornaki-elevage-rapports", error);
    if (!dir)
        return HostError{"Dossier de rapports : " + error};
    std::string stamp;
    if (!nanosecondsNow(stamp, error))
        return HostError{"Creation du rapport : " + error};
    // The process number keeps two running instances apart even if they read the same clock value.
    std::string name = "rapport-" + std::to_string(::getpid()) + "-" + stamp + ".html";
    if (auto failure = writeNewFile(*dir, name, html))
        return HostError{(failure->creating ? "Creation du rapport : " : "Ecriture du rapport : ") + failure->text};
    // The page is already written at this point and stays in the folder when the opening is
    // refused.
    if (auto refusal = openAndWait(options, (*dir / name).string(), "Ouverture du rapport echouee : "))
        return HostError{*refusal};
    return json::value(nullptr);
}

HostResult openCommercialDocument(const HostCommands::Arguments& arguments, const FileCommandOptions& options)
{
    const std::string& html = argument(arguments, "html");
    const std::string& reference = argument(arguments, "reference");
    const std::string& kind = argument(arguments, "kind");
    if (!isHtmlPage(html, 2'000'000))
        return HostError{"Document HTML invalide ou trop volumineux"};
    if (!isDocumentReference(reference))
        return HostError{"Reference de document invalide"};
    // Exact comparison, accent included. The kind is also the start of the file name, so a new
    // kind must still leave a usable name after the filter below.
    if (kind != "Reçu" && kind != "Facture" && kind != "Bon d'achat")
        return HostError{"Type de document invalide"};
    std::string error;
    auto dir = temporaryFolder("ornaki-elevage-documents-commerciaux", error);
    if (!dir)
        return HostError{"Dossier temporaire : " + error};
    std::string stamp;
    if (!nanosecondsNow(stamp, error))
        return HostError{"Creation du document : " + error};
    // Letters (accented ones included) and digits of the kind: "Bon d'achat" gives "Bondachat".
    std::string cleanKind;
    // Bytes from 0x80 up are kept so that the two bytes of "ç" in "Reçu" stay together. The cast
    // is needed because `isalnum` is undefined for negative values, which a plain `char` may hold.
    for (char c : kind)
        if (static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)))
            cleanKind += c;
    std::string name = cleanKind + "-" + reference + "-" + std::to_string(::getpid()) + "-" + stamp + ".html";
    if (auto failure = writeNewFile(*dir, name, html))
        return HostError{(failure->creating ? "Creation du document : " : "Ecriture du document : ") + failure->text};
    if (auto refusal = openAndWait(options, (*dir / name).string(), "Ouverture du document echouee : "))
        return HostError{*refusal};
    return json::value(nullptr);
}

void installFileCommands(HostCommands& host, FileCommandOptions options)
{
    auto bind = [&](std::string_view name,
                    HostResult (*command)(const HostCommands::Arguments&, const FileCommandOptions&)) {
        // The handler holds its own copies of the function pointer and the options, because it is
        // called after `bind` and this function have returned.
        host.setHandler(
            name, [command, options](const HostCommands::Arguments& arguments) { return command(arguments, options); });
    };
    bind("save_report_csv", saveReportCsv);
    bind("save_report_pdf", saveReportPdf);
    bind("open_report_document", openReportDocument);
    bind("open_commercial_document", openCommercialDocument);
}

} // namespace ornaki
