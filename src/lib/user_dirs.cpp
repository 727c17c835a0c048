// User data folder and XDG user folders (downloads, documents).
#include "user_dirs.hpp"

#include <cstdlib>
#include <fstream>
#include <istream>
#include <string>

namespace ornaki {

// A relative XDG_DATA_HOME is ignored and HOME decides instead. The path is only composed: the
// folder is neither created nor checked.
std::optional<std::filesystem::path> userDataDir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "ornaki-bovara";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "ornaki-bovara";
    return std::nullopt;
}

namespace {

// The value of XDG_<name>_DIR in a user-dirs.dirs text: "$HOME/…" or an absolute path, in double quotes,
// with \ escaping the next character. Empty when absent or malformed.
std::string userDirsValue(std::istream& in, std::string_view name, std::string_view home)
{
    // For "DOWNLOAD" the key is "XDG_DOWNLOAD_DIR="; a line starting with '#' never matches it.
    const std::string key = "XDG_" + std::string(name) + "_DIR=";
    std::string line, found;
    while (std::getline(in, line)) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (!rest.starts_with(key))
            continue;
        rest.remove_prefix(key.size());
        // Two characters at least, so that one is left for `front()` once the opening quote is
        // removed.
        if (rest.size() < 2 || rest.front() != '"')
            continue;
        rest.remove_prefix(1);
        std::string value;
        if (rest.starts_with("$HOME")) {
            // With home "/home/u", the setting "$HOME/Docs" starts as "/home/u" and the loop below
            // appends "/Docs".
            value = home;
            rest.remove_prefix(5);
        } else if (rest.front() != '/') {
            continue;
        }
        bool closed = false;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            // An escaped quote is thus added to the value instead of closing it. A backslash
            // ending the line has nothing to escape and is kept as it is.
            if (rest[i] == '\\' && i + 1 < rest.size())
                value += rest[++i];
            else if (rest[i] == '"') {
                closed = true;
                break;
            } else
                value += rest[i];
        }
        // A line without its closing quote leaves an earlier valid setting in force.
        if (closed)
            found = value; // the last setting wins, as the shell would read it
    }
    return found;
}

// The folder the user's settings name for `name` under `home`, unless it is home itself ("none").
std::optional<std::filesystem::path> configuredDir(const std::filesystem::path& home, std::string_view name)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path file =
        (config != nullptr && *config == '/' ? std::filesystem::path(config) : home / ".config") / "user-dirs.dirs";
    std::ifstream in(file);
    // A settings file that cannot be opened counts as one that sets nothing.
    std::string value = in ? userDirsValue(in, name, home.string()) : std::string();
    if (value.empty())
        return std::nullopt;
    std::filesystem::path dir(value);
    // Appending an empty name gives both paths a final slash, so "/home/u", "/home/u/" and
    // "/home/u/." compare equal. This compares text only and does not follow symbolic links.
    if ((dir / "").lexically_normal() == (home / "").lexically_normal())
        return std::nullopt;
    return dir;
}

bool isDirectory(const std::filesystem::path& path)
{
    // The overload with an error code answers false for a missing or unreachable path instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

std::optional<std::filesystem::path> userDocumentsDir(const std::filesystem::path& home)
{
    if (auto configured = configuredDir(home, "DOCUMENTS")) {
        std::error_code error;
        // `equivalent` compares the folders on disk, so it also catches a symbolic link to home,
        // which the text comparison in `configuredDir` lets through. Either failure falls back to
        // home/Documents.
        if (isDirectory(*configured) && !std::filesystem::equivalent(*configured, home, error))
            return configured;
    }
    if (isDirectory(home / "Documents"))
        return home / "Documents";
    return std::nullopt;
}

std::optional<std::filesystem::path> xdgUserDir(std::string_view name, std::string_view fallback)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::nullopt;
    const std::filesystem::path homePath(home);
    // Unlike in `userDocumentsDir`, the folder is not checked: the caller may receive a path that
    // does not exist yet.
    if (auto configured = configuredDir(homePath, name))
        return configured;
    return homePath / fallback;
}

} // namespace ornaki
