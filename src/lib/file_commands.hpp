// The host's report and document commands: a CSV or PDF report written into the user's downloads
// folder under a name the host chooses, and an HTML page (a report, an invoice or a receipt) written to
// a temporary folder; each then opened with the desktop's default application. Only the known report
// names and well-formed pages are accepted, sizes are limited, and no file is ever overwritten.
#pragma once

#include "lib/host_commands.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

struct FileCommandOptions
{
    // The program that opens a file with its default application, started without a shell with the
    // file's path as its last argument.
    std::vector<std::string> opener{"xdg-open"};
    // How long a command waits for the opener to end. An opener still running then has started the
    // application in its own foreground: that counts as opened, and the window is not held any longer.
    std::chrono::milliseconds openerWait{5000};
};

HostResult saveReportCsv(const HostCommands::Arguments& arguments, const FileCommandOptions& options);
HostResult saveReportPdf(const HostCommands::Arguments& arguments, const FileCommandOptions& options);
HostResult openReportDocument(const HostCommands::Arguments& arguments, const FileCommandOptions& options);
HostResult openCommercialDocument(const HostCommands::Arguments& arguments, const FileCommandOptions& options);

struct WriteFailure
{
    bool creating = true; // else writing
    std::string text;     // the system's text
};
// Writes `bytes` as the new file dir/name (permissions 0666 before the file-creation mask): complete
// under a hidden name first, then linked to its name, which fails when that name exists. Nothing is
// left behind when it fails.
std::optional<WriteFailure> writeNewFile(const std::filesystem::path& dir, const std::string& name,
                                         std::string_view bytes);

// Plugs the four commands into the table.
void installFileCommands(HostCommands& host, FileCommandOptions options = {});

// One of the twelve report base names followed by `extension` (".csv" or ".pdf"), exactly.
bool isReportFileName(std::string_view fileName, std::string_view extension);

} // namespace ornaki
