// User data folder.
#include "user_dirs.hpp"

#include <cstdlib>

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

} // namespace ornaki
