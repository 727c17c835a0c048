// The desktop window: a GTK window holding the French application menu and a web view that shows the
// application through its own scheme, ornaki://app/, answered in-process with no port and no network.
#pragma once

#include "core/application.hpp"

#include <functional>
#include <memory>

namespace ornaki {

// Opens the window and runs the event loop until the window is closed or the user quits. Returns the
// process status: 0 after a normal quit, 1 (with a message on stderr) when the window cannot start.
// ORNAKI_DEVTOOLS=1 enables the web inspector; ORNAKI_PRINT_MENU=1 prints the built menu on stdout;
// ORNAKI_PRINT_READY=1 prints when the dashboard was first painted (milliseconds since the epoch).
// `build` runs on a worker thread while the window starts; when it throws, its message goes to stderr
// and the status is 1.
// ORNAKI_PRINT_STALL=1 prints each new longest wait of the main thread beyond 20 ms.
// `automation` (the `--automatisation` switch, off by default) lets WebKitWebDriver drive the window.
using ApplicationBuilder = std::function<std::unique_ptr<RequestHandler>()>;
struct WindowOptions
{
    bool automation = false;
};
int runWindow(ApplicationBuilder build, int argc, char** argv, WindowOptions options = {});

} // namespace ornaki
