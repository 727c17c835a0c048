// Where the user's data lives: $XDG_DATA_HOME/ornaki-bovara, else ~/.local/share/ornaki-bovara.
#pragma once

#include <filesystem>
#include <optional>

namespace ornaki {

// Nullopt when neither XDG_DATA_HOME nor HOME is set.
std::optional<std::filesystem::path> userDataDir();

// The user's documents folder under `home`: the one named in the user's folder settings
// ($XDG_CONFIG_HOME/user-dirs.dirs, XDG_DOCUMENTS_DIR) when it exists, else home/Documents when it exists;
// nullopt when there is none (or the setting names home itself).
std::optional<std::filesystem::path> userDocumentsDir(const std::filesystem::path& home);

} // namespace ornaki
