// Everything the application holds in memory between requests: the current module, the structure
// document, the register layer through which every screen reads and writes, the open dialog and each
// screen's form state. One instance per running application; requests are handled one at a time.
#pragma once

#include "clock.hpp"
#include "file_offers.hpp"
#include "host_bridge.hpp"
#include "registers.hpp"
#include "store.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ornaki {

class Router;

struct AppState
{
    AppState(Store& s, const Clock& c, HostBridge* h) : store(s), registers(s), clock(c), host(h) {}

    Store& store;
    Registers registers; // every register, read and written through here
    const Clock& clock;
    const Router* router = nullptr; // the application's routes and module screens
    HostBridge* host;               // null outside the desktop window: no host command is ever called then
    std::filesystem::path dataDir;  // the folder of the local store, where files kept beside it live

    std::string currentModule = "dashboard";
    json::object structure; // the Structure document as read, edited live by its dialog

    // The error that stopped the last start-up ("" when it went through): only its screen is answered then.
    std::string startUpError;
    // The store's commit count when a start-up went through, until another request comes: the page's
    // first "/demarrage" finds everything read then, unless something was written since.
    std::optional<std::uint64_t> startedUpAt;
    // The start screen is being drawn ahead for the window, until the page has it: the alerts (dashboard panel,
    // navigation badge) are counted by follow-up requests once it is painted.
    bool alertsLater = false;

    std::string openDialog; // "" when none
    // Form state of each screen, by screen: filters, search text, the record being edited…
    std::map<std::string, json::object, std::less<>> forms;

    // Sequence of toasts shown, so the page can tell a new toast from the same one.
    unsigned toastSequence = 0;

    // Files waiting for the page to fetch them (browser mode), by one-time token.
    std::map<std::string, OfferedFile, std::less<>> offeredFiles;

    bool hostPresent() const { return host != nullptr; }
    json::object& form(std::string_view screen)
    {
        auto it = forms.find(screen);
        if (it == forms.end())
            it = forms.emplace(std::string(screen), json::object()).first;
        return it->second;
    }
};

} // namespace ornaki
