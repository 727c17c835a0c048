// Routes and module screens. Each subsystem registers its handlers and its module screens here; the
// frame draws whichever screen is current. app/core names no subsystem: they register themselves
// through registerModules(), defined beside the subsystems.
#pragma once

#include "app_state.hpp"
#include "html.hpp"
#include "http.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

using Handler = std::function<Response(AppState&, const Request&)>;
using ScreenFn = std::function<Html(AppState&)>;

class Router
{
public:
    void get(std::string path, Handler handler);
    void post(std::string path, Handler handler);
    // The screen of a module, drawn into the main area when the module is current.
    void screen(std::string_view moduleId, ScreenFn fn);

    std::optional<Response> dispatch(AppState& state, const Request& request) const;
    const ScreenFn* screenOf(std::string_view moduleId) const;

    // Number of alerts that are not merely informative, shown as the navigation badge.
    std::function<int(AppState&)> alertCount = [](AppState&) { return 0; };
    // Run when the frame re-reads its registers (start-up and module switch), in registration order.
    std::vector<std::function<void(AppState&)>> onReload;
    // Run at start-up before the frame reads any register, in registration order: an operation a previous
    // run left half done is completed here. A non-empty answer is an error that stops the start-up: nothing
    // else is read or written, and the start-up error screen shows it.
    std::vector<std::function<std::string(AppState&)>> onStartUp;
    // Run on the request thread before each request is dispatched (not while a start-up error stands), in
    // registration order: work finished in the background (a forecast) is taken in here, whatever screen
    // the user is on.
    std::vector<std::function<void(AppState&)>> beforeRequest;

private:
    std::map<std::string, Handler, std::less<>> gets_, posts_;
    std::map<std::string, ScreenFn, std::less<>> screens_;
};

// Registers every subsystem's routes and screens.
void registerModules(Router& router);

} // namespace ornaki
