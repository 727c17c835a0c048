/*
 * Keeps one process-wide record of what the running operation is doing, written by `report` and
 * `advance` and read by `current`, which `answer` turns into JSON. The slot's mutex is held just
 * for each update or copy, so a reader does not wait for the operation itself. `finish` must
 * follow an operation, or its last text stays on show. With the test hook on, the first `report`
 * waits until `answer` is asked to resume it.
 */
#include "progress.hpp"

#include "helpers.hpp"
#include "json.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace ornaki::progress {

namespace {

struct Slot
{
    std::mutex mutex;
    std::condition_variable resumed;
    Snapshot now;
    std::string step; // the text last reported, without its percentage
    bool paused = false;  // an operation waits in `report` (test hook)
    bool resume = false;  // asked to go on
    bool waited = false;  // this operation already stopped once
};

Slot& slot()
{
    static Slot shared;
    return shared;
}

bool pauseHook()
{
    static const bool on = [] {
        const char* value = std::getenv("ORNAKI_PROGRESSION_PAUSE");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return on;
}

} // namespace

void report(std::string_view text, double fraction)
{
    Slot& s = slot();
    std::unique_lock lock(s.mutex);
    s.now.active = true;
    // Held to 1 at most, a negative value becoming -1. The percentage rounds down, so 0.405 shows
    // 40 %.
    s.now.fraction = fraction < 0 ? -1 : std::min(1.0, fraction);
    s.step = std::string(text);
    s.now.text = s.step;
    if (fraction >= 0)
        s.now.text += " " + std::to_string(static_cast<int>(std::floor(s.now.fraction * 100))) + " %";
    if (pauseHook() && !s.waited) {
        s.waited = true;
        // The wait gives up the mutex, so `current` and `answer` work meanwhile.
        s.paused = true;
        // Never held forever: a test that forgets to resume only makes the operation slower.
        s.resumed.wait_for(lock, std::chrono::seconds(30), [&] { return s.resume; });
        s.paused = false;
        s.resume = false;
    }
}

void advance(double fraction)
{
    std::string step;
    {
        // Copied under a lock that ends before `report` takes the same mutex, which is not
        // recursive.
        Slot& s = slot();
        std::lock_guard lock(s.mutex);
        step = s.step;
    }
    report(step, fraction);
}

void finish()
{
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    s.now = Snapshot{};
    s.step.clear();
    s.waited = false;
}

Snapshot current()
{
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.now;
}

bool isRequest(std::string_view path)
{
    return path == "/progression";
}

Response answer(const Request& request)
{
    if (pauseHook() && request.param("reprendre") == "1") {
        Slot& s = slot();
        {
            std::lock_guard lock(s.mutex);
            // Set only while an operation waits, so an early request can't cancel the next pause.
            s.resume = s.paused;
        }
        s.resumed.notify_all();
    }
    Snapshot now = current();
    json::object out{{"actif", now.active}, {"fraction", now.fraction}, {"texte", now.text}};
    Response response{200, "application/json; charset=utf-8", toJsonText(json::value(std::move(out))), {}};
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

} // namespace ornaki::progress
