// The host commands the application may ask of the desktop window: a fixed table of command names with
// their text arguments, and the dispatcher that checks a call against that table before any command
// body runs. The bodies (backup folder, reports, documents) are plugged in per command.
#pragma once

#include "core/host_bridge.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

struct HostCommandEntry
{
    std::string_view name;
    std::vector<std::string_view> keys; // every key is required and must hold a text
};

class HostCommands : public HostBridge
{
public:
    // The declared argument texts of one call, by key; keys outside the table are not passed on.
    using Arguments = std::map<std::string, std::string, std::less<>>;
    using Handler = std::function<HostResult(const Arguments&)>;

    // Every command answers "not available" until its body is set.
    HostCommands();

    // Refuses an unknown name, a missing key or a non-text value with a French text, without calling
    // the handler; other keys in `arguments` are ignored.
    HostResult call(std::string_view command, const json::object& arguments) override;

    // Replaces the body of a command of the table (an empty function restores "not available");
    // false for a name outside the table.
    bool setHandler(std::string_view command, Handler handler);

    // `save_backup` without copying the document, answered by `writer` (the command's own body, taking the
    // text as it stands); an empty writer, or a handler set afterwards for `save_backup`, goes back to `call`.
    using BackupWriter = std::function<HostResult(std::string_view contenu, const std::string& horodatage,
                                                  const std::string& motif)>;
    void setBackupWriter(BackupWriter writer);
    HostResult saveBackupDocument(std::string_view contenu, std::string_view horodatage,
                                  std::string_view motif) override;

    // The six commands, in a fixed order.
    static const std::vector<HostCommandEntry>& table();

private:
    std::map<std::string, Handler, std::less<>> handlers_;
    BackupWriter backupWriter_;
};

} // namespace ornaki
