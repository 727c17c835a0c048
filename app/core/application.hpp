// The application: every screen, rule and register behind one entry point. The window's scheme
// handler and the local HTTP server both turn what they receive into a Request and call handle().
#pragma once

#include "clock.hpp"
#include "host_bridge.hpp"
#include "http.hpp"
#include "store.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace ornaki {

struct AppConfig
{
    std::filesystem::path dataDir; // holds stockage-local.sqlite3
    const Clock* clock = nullptr;  // null: the system clock
    HostBridge* host = nullptr;    // null outside the desktop window
    std::size_t quotaBytes = BACKUP_LIMIT_BYTES;
};

class Router;
struct AppState;

// The embedded file a GET asks for ("/" is the page itself), answered without the application: the window
// serves its page while the application is still being built.
std::optional<Response> embeddedFileResponse(const Request& request);

// What the window and the local server hand their requests to: the application, or the central read-only mode.
class RequestHandler
{
public:
    virtual ~RequestHandler() = default;
    virtual Response handle(const Request& request) = 0;
};

class Application : public RequestHandler
{
public:
    // Opens the store; throws std::runtime_error when it cannot.
    explicit Application(AppConfig config);
    ~Application() override;

    // Embedded files for GET of their paths, routes otherwise, the page itself for any other GET. The page
    // asked at "/" comes with its start-up screen already in it.
    Response handle(const Request& request) override;

    // Draws the start screen once, so that what it reads and computes is ready when the page asks for it: the
    // window does this while its page engine starts. That screen and the page's first one leave the alerts
    // to follow-up requests, so neither waits for them.
    void warmFirstScreen();

    AppState& state();
    // The routes, so a test can add a screen of its own.
    Router& router();

private:
    Response startPage(const Request& request);

    AppConfig config_;
    std::unique_ptr<Clock> ownClock_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<Router> router_;
};

} // namespace ornaki
