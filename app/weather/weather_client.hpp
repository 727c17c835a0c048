// The weather's network side: one HTTP GET with libcurl (certificates verified, abandoned after the
// time-out, body size bounded) and the background requests of a running application. Requests run on
// worker threads; their answers wait in a queue until a request of the page takes them, so the store and
// every screen stay on the thread that handles requests.
#pragma once

#include "core/clock.hpp"
#include "core/json.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ornaki {

// Where the two services are and how long a request may take. The public services are the defaults;
// ORNAKI_METEO_PREVISIONS_URL, ORNAKI_METEO_GEOCODAGE_URL and ORNAKI_METEO_DELAI_MS change them (tests
// point them at a local server).
struct WeatherConfig
{
    std::string forecastBase = "https://api.open-meteo.com";
    std::string geocodingBase = "https://geocoding-api.open-meteo.com";
    std::chrono::milliseconds timeout{15000};
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
};
WeatherConfig weatherConfigFromEnvironment();

struct HttpAnswer
{
    bool reached = false; // an HTTP answer came back (any status)
    long status = 0;
    std::string body;
    std::string error; // when not reached: the failure in French, "" when it carries none
};
// One GET. `stop` abandons it early (the application is closing).
HttpAnswer httpGet(const std::string& url, const WeatherConfig& config, const std::atomic<bool>* stop = nullptr);

// Requests in the background and their answers, oldest answer first.
class WeatherRequests
{
public:
    enum class Kind { Forecast, Search };
    struct Finished
    {
        Kind kind;
        unsigned ticket;    // the number `start` gave
        json::object place; // Forecast: the place it was asked for
        HttpAnswer answer;
        std::chrono::system_clock::time_point arrived; // when the answer came back, on the clock `start` was given
    };

    explicit WeatherRequests(WeatherConfig config) : config_(std::move(config)) {}
    ~WeatherRequests(); // abandons what is running and waits for the workers
    WeatherRequests(const WeatherRequests&) = delete;
    WeatherRequests& operator=(const WeatherRequests&) = delete;

    const WeatherConfig& config() const { return config_; }
    // Starts a request; the ticket tells a search answer from an older one. `clock` dates the answer when it
    // comes back; it must outlive the requests.
    unsigned start(Kind kind, std::string url, const Clock& clock, json::object place = {});
    // The answers arrived since the last call, in arrival order.
    std::vector<Finished> take();
    // Requests of that kind started and not yet taken.
    int pending(Kind kind) const;

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapFinishedWorkers();

    WeatherConfig config_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::deque<Finished> finished_;
    int pendingForecasts_ = 0, pendingSearches_ = 0;
    unsigned nextTicket_ = 0;
    std::vector<Worker> workers_; // touched by the request thread only
};

} // namespace ornaki
