// Where the user's data lives: $XDG_DATA_HOME/ornaki-bovara, else ~/.local/share/ornaki-bovara.
#pragma once

#include <filesystem>
#include <optional>

namespace ornaki {

// Nullopt when neither XDG_DATA_HOME nor HOME is set.
std::optional<std::filesystem::path> userDataDir();

} // namespace ornaki
