// libcurl GET and the background weather requests.
#include "weather_client.hpp"

#include <curl/curl.h>
#include <product_version.hpp>

#include <cstdlib>
#include <string_view>

namespace ornaki {

namespace {

struct Transfer
{
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
    const std::atomic<bool>* stop = nullptr;
};

// libcurl calls this for each piece of the body, already decoded because CURLOPT_ACCEPT_ENCODING
// is set, so the limit bounds the decoded size. A body of exactly `limit` bytes still passes.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > transfer.limit) {
        // Set before returning 0, because libcurl then reports only a generic write error and
        // `failureText` needs the flag to name the real cause.
        transfer.tooLarge = true;
        return 0; // abandons the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. A null `stop`
// means the request can end early only through the time-out, the size limit or a failure.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    return transfer.stop && transfer.stop->load() ? 1 : 0;
}

// What the user reads for a failed transfer: the failure's own meaning, in French.
std::string failureText(CURLcode code, const Transfer& transfer)
{
    if (transfer.tooLarge)
        return "Réponse météo trop volumineuse.";
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "Délai de réponse dépassé.";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Serveur météo introuvable (réseau indisponible ?).";
    case CURLE_COULDNT_CONNECT:
        return "Connexion au serveur météo refusée.";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return "Connexion sécurisée impossible : certificat du serveur refusé.";
    case CURLE_ABORTED_BY_CALLBACK:
        return "Requête abandonnée.";
    default:
        return ""; // carries no meaning of its own: the screen says "Connexion météo impossible."
    }
}

// A variable set to an empty text counts as unset and gives the fallback.
std::string environment(const char* name, std::string fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

} // namespace

WeatherConfig weatherConfigFromEnvironment()
{
    WeatherConfig config;
    config.forecastBase = environment("ORNAKI_METEO_PREVISIONS_URL", config.forecastBase);
    config.geocodingBase = environment("ORNAKI_METEO_GEOCODAGE_URL", config.geocodingBase);
    std::string delay = environment("ORNAKI_METEO_DELAI_MS", "");
    char* end = nullptr;
    long ms = delay.empty() ? 0 : std::strtol(delay.c_str(), &end, 10);
    // The whole text must be a positive number: "1500" gives 1500 ms, while "15s" leaves `end` on
    // the "s" and keeps the default, as do "0" and an empty value.
    if (ms > 0 && end && *end == '\0')
        config.timeout = std::chrono::milliseconds(ms);
    return config;
}

HttpAnswer httpGet(const std::string& url, const WeatherConfig& config, const std::atomic<bool>* stop)
{
    // A function-local static is initialised once even when several workers arrive together, so
    // the global set-up runs a single time.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    HttpAnswer answer;
    CURL* curl = initialised == CURLE_OK ? curl_easy_init() : nullptr;
    if (!curl)
        return answer;
    Transfer transfer;
    transfer.limit = config.maxBodyBytes;
    transfer.stop = stop;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(config.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for name look-ups
    // A redirect is not followed: its 3xx status comes back as the answer, which
    // `readForecastAnswer` turns into an error.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // any encoding curl can decode
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "ORNAKI-Bovara/" ORNAKI_PRODUCT_VERSION);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // libcurl leaves the progress callback off by default; without this line `onProgress` would
    // not run and `stop` would have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        // Any HTTP status counts as reached, a 404 included; judging the status is left to the
        // caller. On failure the partial body is dropped.
        answer.reached = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        answer.body = std::move(transfer.body);
    } else {
        answer.error = failureText(code, transfer);
    }
    curl_easy_cleanup(curl);
    return answer;
}

WeatherRequests::~WeatherRequests()
{
    // Set before joining so that running transfers abort through `onProgress` instead of lasting
    // until their time-out. The joins must finish here, since workers still use the mutex, the
    // queue and the config.
    stopping_ = true;
    for (Worker& worker : workers_)
        worker.thread.join();
}

unsigned WeatherRequests::start(Kind kind, std::string url, const Clock& clock, json::object place)
{
    reapFinishedWorkers();
    unsigned ticket;
    {
        std::lock_guard lock(mutex_);
        ticket = ++nextTicket_;
        // Counted before the thread exists, so `take` cannot decrement for an answer that was not
        // yet counted.
        ++(kind == Kind::Forecast ? pendingForecasts_ : pendingSearches_);
    }
    // Shared by the worker and its `Worker` entry. It turns true only after the answer is queued,
    // so joining a worker marked done hardly waits and loses no answer.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread(
        [this, kind, ticket, url = std::move(url), clock = &clock, place = std::move(place), done]() mutable {
            HttpAnswer answer = httpGet(url, config_, &stopping_);
            {
                std::lock_guard lock(mutex_);
                finished_.push_back(Finished{kind, ticket, std::move(place), std::move(answer), clock->now()});
            }
            *done = true;
        });
    workers_.push_back(Worker{std::move(thread), std::move(done)});
    return ticket;
}

std::vector<WeatherRequests::Finished> WeatherRequests::take()
{
    std::vector<Finished> taken;
    {
        std::lock_guard lock(mutex_);
        for (Finished& finished : finished_) {
            // The count drops here and not on arrival: an answer waiting in the queue is still
            // pending for `pending`.
            --(finished.kind == Kind::Forecast ? pendingForecasts_ : pendingSearches_);
            taken.push_back(std::move(finished));
        }
        finished_.clear();
    }
    reapFinishedWorkers();
    return taken;
}

int WeatherRequests::pending(Kind kind) const
{
    std::lock_guard lock(mutex_);
    return kind == Kind::Forecast ? pendingForecasts_ : pendingSearches_;
}

void WeatherRequests::reapFinishedWorkers()
{
    std::erase_if(workers_, [](Worker& worker) {
        if (!*worker.done)
            return false;
        // The thread must be joined before its entry is erased or overwritten, because destroying
        // a joinable std::thread ends the program.
        worker.thread.join();
        return true;
    });
}

} // namespace ornaki
