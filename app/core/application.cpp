// Application: opens the store, builds the routes and answers every request.
#include "application.hpp"

#include "app_state.hpp"
#include "assets.hpp"
#include "frame.hpp"
#include "router.hpp"
#include "structure.hpp"

#include <exception>

namespace ornaki {

Application::Application(AppConfig config) : config_(std::move(config))
{
    if (!config_.clock) {
        ownClock_ = std::make_unique<SystemClock>();
        config_.clock = ownClock_.get();
    }
    std::filesystem::create_directories(config_.dataDir);
    store_ = std::make_unique<Store>(config_.dataDir / "stockage-local.sqlite3", config_.quotaBytes);
    router_ = std::make_unique<Router>();
    registerFrameRoutes(*router_);
    registerStructureRoutes(*router_);
    registerModules(*router_);
    state_ = std::make_unique<AppState>(*store_, *config_.clock, config_.host);
    state_->router = router_.get();
    state_->dataDir = config_.dataDir;
    startUp(*state_);
}

Application::~Application() = default;

void Application::warmFirstScreen()
{
    if (state_->startUpError.empty()) {
        state_->alertsLater = true;
        renderFrame(*state_);
    }
}

AppState& Application::state()
{
    return *state_;
}

Router& Application::router()
{
    return *router_;
}

namespace {

Response assetResponse(const Asset& asset)
{
    Response response;
    response.contentType = std::string(asset.contentType);
    response.body = std::string(asset.data);
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

} // namespace

std::optional<Response> embeddedFileResponse(const Request& request)
{
    if (request.method == "GET")
        if (const Asset* asset = findAsset(request.path == "/" ? "/index.html" : request.path))
            return assetResponse(*asset);
    return std::nullopt;
}

// The page with its start-up screen (the frame, or the screen of a stopped start-up) in place of the element
// that would ask for it: the page draws it as soon as it has loaded, one request sooner. The page's file alone
// (`embeddedFileResponse`) still asks for it, as it does when the window shows it before the application is
// built.
Response Application::startPage(const Request& request)
{
    constexpr std::string_view ASKS =
        R"(<div id="app" hx-get="/demarrage" hx-trigger="load" hx-swap="outerHTML"></div>)";
    Response page = assetResponse(*findAsset("/index.html"));
    std::size_t at = page.body.find(ASKS);
    if (at == std::string::npos)
        return page;
    Request start = request;
    start.path = "/demarrage";
    start.query.clear();
    try {
        std::optional<Response> screen = router_->dispatch(*state_, start);
        if (!screen || screen->status != 200)
            return page;
        page.body.replace(at, ASKS.size(), screen->body);
    } catch (const std::exception&) {
        // The page asks for its start-up screen itself, and shows what goes wrong.
    }
    return page;
}

Response Application::handle(const Request& request)
{
    if (request.method == "GET" && request.path == "/")
        return startPage(request);
    if (auto file = embeddedFileResponse(request))
        return std::move(*file);
    // A stopped start-up answers nothing but its screen: no register is read or written until it goes through.
    if (!state_->startUpError.empty() && request.path != "/demarrage") {
        if (request.method == "GET")
            return assetResponse(*findAsset("/index.html"));
        Response response;
        response.status = 503;
        response.body = state_->startUpError;
        return response;
    }
    if (request.path != "/demarrage") {
        state_->startedUpAt.reset();
        state_->alertsLater = false;
    }
    try {
        for (const auto& hook : router_->beforeRequest)
            hook(*state_);
        if (auto response = router_->dispatch(*state_, request))
            return *response;
    } catch (const std::exception& error) {
        // htmx drops a 500 answer without a word: a 200 carrying the message box keeps the screen and tells.
        return Reply(*state_).alertBox("Erreur inattendue : " + std::string(error.what())).done();
    }
    if (request.method == "GET")
        return assetResponse(*findAsset("/index.html"));
    Response response;
    response.status = 404;
    response.body = "Action inconnue";
    return response;
}

} // namespace ornaki
