// User data and documents folders.
#include "user_dirs.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace ornaki {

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

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a quoted path, "$HOME/…" or absolute.
std::optional<std::filesystem::path> configuredDocuments(const std::filesystem::path& home)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path file = config && *config == '/' ? std::filesystem::path(config) : home / ".config";
    std::ifstream in(file / "user-dirs.dirs");
    std::string line;
    constexpr std::string_view NAME = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(in, line)) {
        if (!line.starts_with(NAME) || line.size() < NAME.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(NAME.size(), line.size() - NAME.size() - 1);
        if (value.starts_with("$HOME"))
            return home / std::filesystem::path(value.substr(5)).relative_path();
        if (value.starts_with("/"))
            return std::filesystem::path(value);
        return std::nullopt;
    }
    return std::nullopt;
}

bool isDirectory(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

std::optional<std::filesystem::path> userDocumentsDir(const std::filesystem::path& home)
{
    if (auto configured = configuredDocuments(home)) {
        std::error_code error;
        if (isDirectory(*configured) && !std::filesystem::equivalent(*configured, home, error))
            return configured;
    }
    if (isDirectory(home / "Documents"))
        return home / "Documents";
    return std::nullopt;
}

} // namespace ornaki
