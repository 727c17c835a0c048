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

Response Application::handle(const Request& request)
{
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
