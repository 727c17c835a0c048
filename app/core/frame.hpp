// The application frame: the module list, the layout (sidebar, top bar, main area), start-up and
// module switching, the registers it shares between screens, and the answer builder every handler
// uses to swap the screen, open or close a dialog and show a toast.
#pragma once

#include "app_state.hpp"
#include "html.hpp"
#include "http.hpp"
#include "router.hpp"

#include <array>
#include <string>
#include <string_view>

namespace ornaki {

struct Module
{
    std::string_view id;
    std::string_view label;
    std::string_view description;
    std::string_view route;
    std::string_view icon;
};
const std::array<Module, 31>& MODULES();
const Module* findModule(std::string_view id);

// Start-up: completes interrupted operations (`Router::onStartUp`), reads the shared registers and the
// structure, then writes the frame-held registers back. A recovery error stops it (`startUpError`).
void startUp(AppState& state);
// Makes a module current (dashboard for an unknown id); the screens' reload hooks run.
void switchModule(AppState& state, std::string_view moduleId);

// The trigger of a follow-up request that waits until the page has painted what came with it (the page's
// script fires it), so the work it asks for never holds back the picture.
inline constexpr const char* AFTER_PAINT = "apres-peinture";

Html renderFrame(AppState& state);
// What a stopped start-up shows instead of the frame: its error and a button that tries again.
Html startUpErrorScreen(const AppState& state);
Html renderCurrentScreen(AppState& state);
// "Module en préparation": the label and description of a module whose screen is not built yet.
Html placeholderScreen(const Module& module);

// How long a toast stays, in ms: 2,600, or 4,500 beyond 70 characters (UTF-16 units).
int toastDurationMs(std::string_view message);

// The answer to a request: out-of-band swaps of the screen, dialog, toast and frame pieces.
class Reply
{
public:
    explicit Reply(AppState& state) : state_(state) {}
    AppState& state() { return state_; }

    Reply& screen();                    // the current module's screen, drawn afresh
    Reply& screen(const Html& content); // given content for the main area
    Reply& dialog(std::string_view name, const Html& dialog);
    Reply& closeDialog();
    Reply& toast(std::string_view message);    // a success: "✓ " and the message
    Reply& refusal(std::string_view message);  // a refusal or failure: "⚠ ", its own style, announced at once
    Reply& alertBox(std::string_view message); // the page's plain message box
    Reply& chrome();                           // workspace box, top bar and navigation with its badge
    Reply& oob(const Html& element);           // an element carrying its own id and hx-swap-oob
    Response done();

private:
    Reply& notice(std::string_view message, bool ok);
    AppState& state_;
    std::string body_;
    bool chromeDrawn_ = false;
};

// Registers the frame's own routes: start-up, module switch, dialog close.
void registerFrameRoutes(Router& router);

} // namespace ornaki
