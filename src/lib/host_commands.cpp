// The command table and the dispatcher's checks. Refusals are French texts the application shows after
// its own prefix; they never end the process.
#include "lib/host_commands.hpp"

#include <algorithm>

namespace ornaki {

namespace {

// Default body for a slot: the constructor and an empty handler given to `setHandler` both store
// it, so `call` never invokes an empty std::function, which would throw.
HostResult notAvailable(const HostCommands::Arguments&)
{
    return HostError{"Commande non disponible dans cette version"};
}

// Exact, case-sensitive match. The pointer aims into the static table, so it stays valid after the
// return; nullptr means the name is unknown.
const HostCommandEntry* findEntry(std::string_view name)
{
    const auto& table = HostCommands::table();
    auto found = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.name == name; });
    return found == table.end() ? nullptr : &*found;
}

} // namespace

const std::vector<HostCommandEntry>& HostCommands::table()
{
    static const std::vector<HostCommandEntry> commands = {
        {"save_backup", {"contenu", "horodatage", "motif"}},
        {"open_backup_folder", {}},
        {"save_report_csv", {"filename", "content"}},
        {"save_report_pdf", {"filename", "contentB64"}},
        {"open_report_document", {"html"}},
        {"open_commercial_document", {"html", "reference", "kind"}},
    };
    return commands;
}

HostCommands::HostCommands()
{
    // One slot for each table entry, and no slot is ever erased: `call` and `setHandler` both lean
    // on this.
    for (const auto& entry : table())
        handlers_.emplace(std::string(entry.name), notAvailable);
}

bool HostCommands::setHandler(std::string_view command, Handler handler)
{
    // The map's transparent comparison lets a string_view be looked up without building a string.
    auto slot = handlers_.find(command);
    if (slot == handlers_.end())
        return false;
    slot->second = handler ? std::move(handler) : Handler(notAvailable);
    // A writer left in place would keep answering `saveBackupDocument` ahead of the new handler,
    // so when both are set, `setBackupWriter` must come after `setHandler`.
    if (command == "save_backup")
        backupWriter_ = nullptr;
    return true;
}

void HostCommands::setBackupWriter(BackupWriter writer)
{
    backupWriter_ = std::move(writer);
}

HostResult HostCommands::saveBackupDocument(std::string_view contenu, std::string_view horodatage,
                                            std::string_view motif)
{
    if (!backupWriter_)
        return HostBridge::saveBackupDocument(contenu, horodatage, motif);
    return backupWriter_(contenu, std::string(horodatage), std::string(motif));
}

HostResult HostCommands::call(std::string_view command, const json::object& arguments)
{
    const HostCommandEntry* entry = findEntry(command);
    if (entry == nullptr)
        return HostError{"Commande inconnue : " + std::string(command)};

    Arguments texts;
    // Keys are checked in table order and the first problem ends the call: `save_report_csv` given
    // neither argument is refused with "Argument manquant : filename".
    for (std::string_view key : entry->keys) {
        const json::value* value = arguments.if_contains(key);
        if (value == nullptr)
            return HostError{"Argument manquant : " + std::string(key)};
        // A number, a boolean or a null is refused, not converted to text.
        if (!value->is_string())
            return HostError{"Argument non textuel : " + std::string(key)};
        const json::string& text = value->get_string();
        texts.emplace(std::string(key), std::string(text.data(), text.size()));
    }
    // The iterator is used without an end check because the constructor made a slot for every
    // table name.
    return handlers_.find(entry->name)->second(texts);
}

} // namespace ornaki
