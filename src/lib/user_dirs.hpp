// Where the user's data lives: $XDG_DATA_HOME/ornaki-bovara, else ~/.local/share/ornaki-bovara; and the
// desktop's user folders (downloads, documents).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ornaki {

// Nullopt when neither XDG_DATA_HOME nor HOME is set.
std::optional<std::filesystem::path> userDataDir();

// The user's documents folder under `home`: the one named in the user's folder settings
// ($XDG_CONFIG_HOME/user-dirs.dirs, XDG_DOCUMENTS_DIR) when it exists, else home/Documents when it exists;
// nullopt when there is none (or the setting names home itself).
std::optional<std::filesystem::path> userDocumentsDir(const std::filesystem::path& home);
// A folder of the XDG user directories (`name` "DOWNLOAD" or "DOCUMENTS"), as set in
// $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs): "~/Téléchargements" on a French
// desktop. HOME/`fallback` when the file does not set it (or sets it to HOME itself, which means
// "none"); nullopt when HOME is not set.
std::optional<std::filesystem::path> xdgUserDir(std::string_view name, std::string_view fallback);

} // namespace ornaki
