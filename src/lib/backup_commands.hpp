// The backup folder commands of the desktop host: `save_backup` writes a backup document into the backup folder
// (temporary file, flushed to disk, renamed over the final name) and keeps the last fourteen automatic
// backups; `open_backup_folder` shows that folder in the file browser. File names are made here, never taken
// from the page.
#pragma once

#include "lib/host_commands.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace ornaki {

inline constexpr std::size_t AUTOMATIC_BACKUPS_KEPT = 14;

// HOME's documents folder (or HOME itself) + "ORNAKI Sauvegardes/Elevage", created with its missing levels.
// A failure is the French text the command answers.
std::variant<std::filesystem::path, std::string> findBackupFolder();

// The answer names the file (`path`) and its folder (`dossier`); when the folder could not be flushed after the
// rename, the file is there all the same and `avertissement` says what failed.
HostResult saveBackup(const HostCommands::Arguments& arguments);
// The same with the document as it stands, never copied.
HostResult saveBackupText(std::string_view contenu, const std::string& horodatage, const std::string& motif);
// Tests lower the largest document accepted (0: `BACKUP_LIMIT_BYTES`).
void setLargestBackupForTest(std::size_t bytes);
// Tests replace the flush of the folder made after the rename (null: the real one).
using FolderFlush = std::function<std::optional<std::string>(const std::filesystem::path&)>;
void setFolderFlushForTest(FolderFlush flush);
// `opener` is the program started with the folder as its single argument, without a shell.
HostResult openBackupFolder(const std::string& opener = "xdg-open");

// Plugs both commands into the dispatcher.
void installBackupCommands(HostCommands& commands, std::string opener = "xdg-open");

} // namespace ornaki
