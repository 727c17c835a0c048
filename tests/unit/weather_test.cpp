// Pastoral weather: the measures, labels and alerts read from a forecast, the reading of the services'
// answers, and the screen refreshing against a local server that plays the forecast and geocoding services.
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "test_support.hpp"
#include "weather/weather_rules.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ornaki {
namespace {

using namespace std::chrono_literals;

// A text that does not parse marks the test as failed but does not stop it, and whatever value the
// parser left is returned.
json::value jsonOf(std::string_view text)
{
    ParsedJson parsed = parseJson(text);
    EXPECT_TRUE(parsed.ok) << text;
    return parsed.value;
}

// A forecast whose daily lists are the given texts (JSON arrays), over seven days from 2026-12-14.
constexpr std::string_view MAXIMA = "[35,36,37,38,39,38,37]", MINIMA = "[20,21,22,20,19,18,20]";
// The lists are pasted in unchecked, so a test can slip in null or a number written as text. The
// defaults raise no alert: the highest maximum is 39, the lowest minimum 18, there is no rain and
// the wind stays at 22.
std::string forecastBody(std::string_view maxima = MAXIMA, std::string_view minima = MINIMA,
                         std::string_view rain = "[0,0,0,0,0,0,0]", std::string_view wind = "[10,12,14,16,18,20,22]")
{
    return std::string(R"({"current":{"time":"2026-12-14T16:00","temperature_2m":31.24,"relative_humidity_2m":18,)"
                       R"("precipitation":0,"wind_speed_10m":12.5,"weather_code":3},"daily":{"time":["2026-12-14",)"
                       R"("2026-12-15","2026-12-16","2026-12-17","2026-12-18","2026-12-19","2026-12-20"],)"
                       R"("weather_code":[0,1,2,3,45,61,95],"temperature_2m_max":)") +
           std::string(maxima) + R"(,"temperature_2m_min":)" + std::string(minima) + R"(,"precipitation_sum":)" +
           std::string(rain) + R"(,"precipitation_probability_max":[0,5,10,0,0,60,80],"wind_speed_10m_max":)" +
           std::string(wind) + "}}";
}

TEST(WeatherRules, MeasuresAndConditionLabels)
{
    struct Case
    {
        const char* name;
        // The empty text and "null" are different cases: the first passes a null pointer to the
        // function, the second a pointer to a JSON null. Both must show a dash.
        const char* value; // JSON, or "" for a missing value
        const char* unit;
        const char* shown;
    } measures[] = {
        {"one decimal at most", "31.24", " °C", "31,2 °C"},
        {"whole number without decimals", "18", " %", "18 %"},
        {"thousands grouped", "1234.5", " km/h", "1\u202f234,5 km/h"},
        {"no unit", "13.5116", "", "13,5"},
        {"a number written as text is not a measure", "\"12\"", " mm", "—"},
        {"null", "null", " mm", "—"},
        {"missing", "", " mm", "—"},
        {"infinite", "1e999", " °C", "—"},
    };
    for (const Case& c : measures) {
        // The value is held in a local because formatMeasure takes a pointer to it, which must
        // stay valid during the call.
        json::value value = *c.value ? jsonOf(c.value) : json::value();
        EXPECT_EQ(formatMeasure(*c.value ? &value : nullptr, c.unit), c.shown) << c.name;
    }

    struct Code
    {
        // The pairs test the ends of each range and the gaps between them: 45 and 48 are fog but
        // 46 is not, and 82 is a shower but 85 is not. A code written as text, "3", is not read as
        // a number.
        const char* code;
        const char* label;
    } codes[] = {
        {"0", "Ciel dégagé"},
        {"1", "Partiellement nuageux"},
        {"3", "Partiellement nuageux"},
        {"45", "Brouillard"},
        {"48", "Brouillard"},
        {"46", "Conditions variables"},
        {"51", "Pluie ou bruine"},
        {"67", "Pluie ou bruine"},
        {"71", "Neige"},
        {"77", "Neige"},
        {"80", "Averses"},
        {"82", "Averses"},
        {"85", "Conditions variables"},
        {"86", "Conditions variables"},
        {"95", "Orage"},
        {"99", "Orage"},
        {"\"3\"", "Conditions variables"},
        {"", "Conditions variables"},
    };
    for (const Code& c : codes) {
        json::value value = *c.code ? jsonOf(c.code) : json::value();
        EXPECT_EQ(weatherCodeLabel(*c.code ? &value : nullptr), c.label) << "code " << c.code;
    }
}

TEST(WeatherRules, PastoralAlertsFromForecastExtremes)
{
    // The rules return plain text, so apostrophes are not escaped here, unlike in the screen
    // tests. Numbers are in French form: 40 without decimals, 52,5 with a comma.
    const std::string heat = "Chaleur élevée prévue (jusqu'à 40 °C) : risque de stress thermique : renforcer "
                             "l'abreuvement, ombrager et éviter les déplacements de troupeaux aux heures chaudes.";
    const std::string cold =
        "Température basse prévue (jusqu'à 2 °C) : abriter les jeunes animaux et surveiller les mises bas.";
    const std::string rain = "Fortes précipitations possibles (jusqu'à 30 mm/jour) : abriter le cheptel, surveiller "
                             "les parasites et l'accès aux pâturages inondables.";
    const std::string wind = "Vent fort possible (jusqu'à 52,5 km/h) : sécuriser abris et enclos, protéger les "
                             "réserves de fourrage.";
    struct Case
    {
        const char* name;
        std::string forecast;
        // Alerts are compared as a whole list, so their order counts: heat, cold, rain, wind. The
        // limits themselves are included: 40 °C alerts and 39.9 does not, 2 °C alerts and 2.1 does
        // not. In the case with all four, the texts "45", "-5" and "90" would change the figures
        // shown if they were read as numbers.
        std::vector<std::string> alerts;
    } cases[] = {
        {"a day at 40 °C gives the heat alert", forecastBody("[35,40,37,38,39,38,37]"), {heat}},
        {"39.9 °C gives none", forecastBody("[35,39.9,37,38,39,38,37]"), {}},
        {"a minimum of exactly 2 °C gives the cold alert", forecastBody(MAXIMA, "[20,2,22,20,19,18,20]"), {cold}},
        {"2.1 °C gives none", forecastBody(MAXIMA, "[20,2.1,22,20,19,18,20]"), {}},
        {"30 mm in a day gives the rain alert", forecastBody(MAXIMA, MINIMA, "[0,30,0,0,0,0,0]"), {rain}},
        {"all four, in order, values that are not numbers ignored",
         forecastBody("[40,\"45\",null,38,39,38,37]", "[2,\"-5\",22,20,19,18,20]", "[30,0,0,0,0,0,0]",
                      "[10,52.5,14,16,18,20,\"90\"]"),
         {heat, cold, rain, wind}},
        {"no daily time list: nothing", R"({"daily":{"temperature_2m_max":[45]}})", {}},
        {"an empty time list: nothing", R"({"daily":{"time":[],"temperature_2m_max":[45]}})", {}},
        {"lists that are not lists: nothing", R"({"daily":{"time":["2026-12-14"],"temperature_2m_max":45}})", {}},
        {"not an object", "[1,2,3]", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pastoralWeatherAlerts(jsonOf(c.forecast)), c.alerts) << c.name;
}

TEST(WeatherRules, RequestsAndAnswers)
{
    // The base address ends with a slash and the expected one has a single slash before v1, so the
    // two must not add up. The commas between the measures are encoded as %2C.
    EXPECT_EQ(forecastUrl("https://previsions.test/", defaultWeatherPlace()),
              "https://previsions.test/v1/forecast?latitude=13.5116&longitude=2.1254&current=temperature_2m%2C"
              "relative_humidity_2m%2Cprecipitation%2Cwind_speed_10m%2Cweather_code&daily=temperature_2m_max%2C"
              "temperature_2m_min%2Cprecipitation_sum%2Cprecipitation_probability_max%2Cwind_speed_10m_max%2C"
              "weather_code&timezone=auto&forecast_days=7");
    // Coordinates as plain decimals, never in exponent form.
    json::object tiny{{"name", "Golfe"}, {"latitude", 1e-7}, {"longitude", -0.5}};
    EXPECT_NE(forecastUrl("http://h", tiny).find("latitude=0.0000001&longitude=-0.5&"), std::string::npos);
    // The accent is encoded as its two UTF-8 bytes, %C3%A9, and the & as %26; left as it is, the &
    // would end the name and start another parameter.
    EXPECT_EQ(placeSearchUrl("http://h", "Saint-Louis é&x"),
              "http://h/v1/search?name=Saint-Louis%20%C3%A9%26x&count=8&language=fr&format=json");

    struct Case
    {
        const char* name;
        // The status is judged before the body: 500 with "{}" reports the HTTP status and not an
        // incomplete answer. With 200, the daily time list is what makes an answer complete, and
        // an empty list is enough.
        long status;
        const char* body;
        const char* error;
    } answers[] = {
        {"server error", 500, "{}", "Service météo indisponible (HTTP 500)."},
        {"redirection is not a success", 302, "", "Service météo indisponible (HTTP 302)."},
        {"no daily", 200, R"({"current":{}})", "Réponse météo incomplète."},
        {"no daily time", 200, R"({"daily":{"temperature_2m_max":[30]}})", "Réponse météo incomplète."},
        {"daily time not a list", 200, R"({"daily":{"time":"2026-12-14"}})", "Réponse météo incomplète."},
        {"not JSON", 200, "<html>maintenance</html>", "Réponse météo incomplète."},
        {"a forecast", 200, R"({"daily":{"time":[]}})", ""},
    };
    for (const Case& c : answers)
        EXPECT_EQ(readForecastAnswer(c.status, c.body).error, c.error) << c.name;

    // Of these seven entries only Agadez and Zinder have two finite numbers as coordinates. The
    // others are dropped without failing the whole answer, so Zinder moves up to index 1. The
    // limit of 8 is not reached.
    auto places = readPlaceResults(
        R"({"results":[{"name":"Agadez","latitude":16.97,"longitude":7.99},{"name":"Texte","latitude":"16","longitude":7},
            {"name":"Nul","latitude":null,"longitude":7},{"name":"Sans"},{"name":"Infini","latitude":1e999,"longitude":7},
            "pas un lieu",{"name":"Zinder","admin1":"Zinder","country":"Niger","latitude":13.8,"longitude":8.98}]})",
        8);
    ASSERT_TRUE(places);
    ASSERT_EQ(places->size(), 2u);
    EXPECT_EQ(placeChoiceLabel((*places)[1]), "Zinder · Zinder (Niger)");
    // An answer without results is a valid one that found nothing and gives an empty list. Text
    // that is not JSON gives no value at all, so the caller can tell "no place found" from a
    // failure.
    EXPECT_EQ(readPlaceResults(R"({"generationtime_ms":0.5})", 8)->size(), 0u) << "absent results mean none";
    EXPECT_FALSE(readPlaceResults("pas du JSON", 8));
    EXPECT_EQ(placeLabel(defaultWeatherPlace()), "Niamey, Niger");

    // A latitude written as text is refused even though "13" could be converted.
    EXPECT_FALSE(readWeatherPlace(R"({"name":"X","latitude":"13","longitude":2})"));
    EXPECT_FALSE(readWeatherPlace("[]"));
    EXPECT_FALSE(readWeatherCache(R"({"meteo":{}})")) << "a cache without its place";
    EXPECT_FALSE(readWeatherCache("{cassé"));
}

TEST(WeatherRules, TimesShownInFrench)
{
    const char* previous = std::getenv("TZ");
    // Copied before TZ is changed, since the pointer from getenv may no longer be valid after
    // setenv.
    std::string saved = previous ? previous : "";
    // Niamey is one hour ahead of UTC all year, so 15:04:05 UTC shows as 16:04:05. In the second
    // case that hour carries the time into the next day, month and year.
    setenv("TZ", "Africa/Niamey", 1);
    tzset();
    EXPECT_EQ(localDateTimeFr("2026-12-14T15:04:05.123Z"), "14/12/2026 16:04:05");
    EXPECT_EQ(localDateTimeFr("2026-12-31T23:30:00Z"), "01/01/2027 00:30:00");
    // Text that is not a date comes back unchanged.
    EXPECT_EQ(localDateTimeFr("hier"), "hier");
    // A variable that was absent is removed rather than set to empty, and tzset then makes the C
    // library read the zone again, so the tests that follow keep their own.
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // The observation time gets no zone conversion: its text is only split at the T, so it is
    // checked after the zone is restored.
    EXPECT_EQ(observationTimeLabel("2026-12-14T16:00"), "2026-12-14 à 16:00");
}

// ---- Against a local server ------------------------------------------------------------------------------

// Plays both services on 127.0.0.1: each answers what the test sets, after an optional delay.
class FakeServices
{
public:
    // The defaults give an immediate 200, so a test that sets only the body gets a normal answer.
    struct Answer
    {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
    };

    FakeServices()
    {
        server_.Get("/v1/forecast", [this](const httplib::Request& request, httplib::Response& response) {
            serve(forecast, forecastTargets, request, response);
        });
        server_.Get("/v1/search", [this](const httplib::Request& request, httplib::Response& response) {
            serve(search, searchTargets, request, response);
        });
        // The port is bound before the thread starts, so base() gives the real address as soon as
        // the constructor ends. The system picks a free port, which lets several runs work side by
        // side.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~FakeServices()
    {
        // Stopping makes listen_after_bind return, and only then can the thread be joined.
        // Destroying a thread that has not been joined would end the program.
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    Answer forecast, search;
    // The path and query of each request in order of arrival, recorded before the delay, so a
    // request that times out is listed too.
    std::vector<std::string> forecastTargets, searchTargets;

private:
    void serve(const Answer& answer, std::vector<std::string>& targets, const httplib::Request& request,
               httplib::Response& response)
    {
        // The answer is copied under the lock, and the wait happens after the lock is released. A
        // slow forecast therefore does not hold up a search.
        Answer copy;
        {
            std::lock_guard lock(mutex_);
            targets.push_back(request.target);
            copy = answer;
        }
        std::this_thread::sleep_for(copy.delay);
        response.status = copy.status;
        response.set_content(copy.body, "application/json");
    }

    httplib::Server server_;
    std::mutex mutex_;
    int port_ = 0;
    std::thread thread_;
};

struct WeatherScreen : ::testing::Test
{
    // The addresses and the time limit are in the environment only while the application is built,
    // then removed so that they do not reach other tests.
    WeatherScreen()
    {
        setenv("ORNAKI_METEO_PREVISIONS_URL", services.base().c_str(), 1);
        setenv("ORNAKI_METEO_GEOCODAGE_URL", services.base().c_str(), 1);
        // The limit of 1500 ms lies between the short delays of the tests, 100 ms at most, and the
        // 4000 ms used to cause a time-out.
        setenv("ORNAKI_METEO_DELAI_MS", "1500", 1);
        fixture = std::make_unique<test::AppFixture>("2026-12-14");
        unsetenv("ORNAKI_METEO_PREVISIONS_URL");
        unsetenv("ORNAKI_METEO_GEOCODAGE_URL");
        unsetenv("ORNAKI_METEO_DELAI_MS");
    }

    // Polls as the page does until no request runs; the screen as drawn then.
    std::string settle()
    {
        // Measured on the real clock, not the fixture's, which tests set by hand. Ten seconds
        // leave ample room for a request that runs to its 1500 ms limit.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string body = fixture->send("GET", "/meteo-alertes/attente").body;
            // The waiting element comes back empty when no request is left to wait for. The screen
            // is then drawn from the state, because this answer is not the whole page.
            if (body.find("id=\"meteo-attente\" hx-swap-oob=\"true\"></div>") != std::string::npos)
                return renderCurrentScreen(fixture->app->state()).str();
            std::this_thread::sleep_for(20ms);
        }
        // The test goes on with an empty screen, so the checks that expect a text fail as well.
        ADD_FAILURE() << "the weather requests never finished";
        return {};
    }
    std::string open()
    {
        // The answer to the opening is dropped: it is drawn before the forecast arrives, and
        // settle returns the finished screen.
        fixture->send("GET", "/module?id=meteo-alertes");
        return settle();
    }
    std::string refresh()
    {
        fixture->send("POST", "/meteo-alertes/actualiser");
        return settle();
    }
    // A key never written reads as an empty text, which the tests use to check that nothing was
    // stored.
    std::string stored(std::string_view key) { return fixture->app->state().store.get(key).value_or(""); }

    // Declared before the application, so the server exists when the constructor asks for its
    // address, and it is destroyed last, after the application that sends it requests.
    FakeServices services;
    std::unique_ptr<test::AppFixture> fixture;
};

TEST_F(WeatherScreen, OpeningFetchesAndCachesTheForecast)
{
    // The 100 ms delay keeps the request running while the module answers, so the busy screen can
    // be seen. The second day at 40 °C gives the heat alert checked below.
    services.forecast = {200, forecastBody("[35,40,37,38,39,38,37]"), 100ms};
    // The module answers at once: busy, polling for the answer.
    std::string busy = fixture->send("GET", "/module?id=meteo-alertes").body;
    EXPECT_NE(busy.find("disabled>Actualisation…</button>"), std::string::npos) << busy;
    EXPECT_NE(busy.find("hx-get=\"/meteo-alertes/attente\""), std::string::npos);
    std::string screen = settle();

    // Opening sends a single request, although settle polls several times. The check stops the
    // test here because the next line reads the first target.
    ASSERT_EQ(services.forecastTargets.size(), 1u);
    EXPECT_EQ(services.forecastTargets[0],
              "/v1/forecast?latitude=13.5116&longitude=2.1254&current=temperature_2m%2Crelative_humidity_2m%2C"
              "precipitation%2Cwind_speed_10m%2Cweather_code&daily=temperature_2m_max%2Ctemperature_2m_min%2C"
              "precipitation_sum%2Cprecipitation_probability_max%2Cwind_speed_10m_max%2Cweather_code&timezone=auto"
              "&forecast_days=7");
    EXPECT_EQ(test::cardValue(screen, "Température"), "31,2 °C");
    EXPECT_EQ(test::cardValue(screen, "Humidité"), "18 %");
    EXPECT_EQ(test::cardValue(screen, "Vent"), "12,5 km/h");
    EXPECT_NE(screen.find("Partiellement nuageux · Observation : 2026-12-14 à 16:00"), std::string::npos);
    // The last of the seven days, 2026-12-20, in French form, which shows that the table reaches
    // the end of the forecast.
    EXPECT_NE(screen.find("20/12/2026"), std::string::npos);
    // The same alert as in the rules test, but drawn in the page, where its apostrophe is escaped.
    EXPECT_NE(screen.find("Chaleur élevée prévue (jusqu&#39;à 40 °C)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Dernière mise à jour : "), std::string::npos);
    EXPECT_EQ(screen.find("Connexion indisponible"), std::string::npos);
    EXPECT_NE(screen.find("↻ Actualiser la météo"), std::string::npos);

    auto cache = readWeatherCache(stored(StorageKey::meteoCache));
    ASSERT_TRUE(cache);
    EXPECT_EQ(textOf(cache->at("ville").as_object(), "name"), "Niamey");
    // Both sides are written out by the same function, so differences of spacing or number form in
    // the received text do not count.
    EXPECT_EQ(toJsonText(cache->at("meteo")), toJsonText(jsonOf(forecastBody("[35,40,37,38,39,38,37]"))));
    EXPECT_EQ(textOf(*cache, "date"), nowIsoUtc(fixture->clock));
}

// A forecast that comes back once the user has left the screen is stored by the next request, on whatever
// screen, dated when it came back rather than when it was stored.
TEST_F(WeatherScreen, AForecastArrivingAfterTheUserLeftIsStoredDatedWhenFetched)
{
    services.forecast = {200, forecastBody("[35,40,37,38,39,38,37]"), 50ms};
    fixture->send("GET", "/module?id=meteo-alertes");
    fixture->send("GET", "/module?id=dashboard");
    // Nothing polls during this wait, so the answer arrives but stays unstored. 800 ms is far more
    // than the 50 ms delay.
    std::this_thread::sleep_for(800ms); // the answer is back, waiting to be taken
    // Noted before the clock moves on by an hour. A date taken when the forecast is stored would
    // be one hour later than this one.
    std::string fetched = nowIsoUtc(fixture->clock);
    fixture->clock.set(fixture->clock.now() + 1h);
    // Another screen than the two already visited: its request stores the waiting forecast, though
    // it has nothing to do with the weather.
    fixture->send("GET", "/module?id=animaux");
    auto cache = readWeatherCache(stored(StorageKey::meteoCache));
    ASSERT_TRUE(cache) << "stored without going back to the weather screen";
    EXPECT_EQ(textOf(*cache, "date"), fetched) << "dated when it came back, not when it was stored";
}

TEST_F(WeatherScreen, AFailedRefreshKeepsTheCacheAndSaysWhy)
{
    struct Case
    {
        const char* name;
        FakeServices::Answer answer;
        const char* error;
    } cases[] = {
        {"server error", {500, "{}"}, "Service météo indisponible (HTTP 500)."},
        {"time-out", {200, forecastBody(), 4000ms}, "Délai de réponse dépassé."},
        {"no daily time list", {200, R"({"daily":{"temperature_2m_max":[41]}})"}, "Réponse météo incomplète."},
        {"not JSON", {200, "<html>"}, "Réponse météo incomplète."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from a good forecast, so the cache is filled and the failure of
        // the case before does not carry over.
        services.forecast = {200, forecastBody()};
        open();
        std::string cached = stored(StorageKey::meteoCache);
        ASSERT_FALSE(cached.empty());

        services.forecast = c.answer;
        std::string screen = refresh();
        // The stored text must be identical, its date included: a failed refresh must not make old
        // data look recent.
        EXPECT_EQ(stored(StorageKey::meteoCache), cached);
        // The message joins the reason of the case to a fixed ending, which announces the cached
        // data still shown below it.
        EXPECT_NE(screen.find("Connexion indisponible : " + std::string(c.error) +
                              " Dernières données enregistrées affichées ci-dessous."),
                  std::string::npos)
            << screen;
        EXPECT_NE(screen.find(" · DONNÉES EN CACHE"), std::string::npos);
        EXPECT_EQ(test::cardValue(screen, "Température"), "31,2 °C");
    }
}

TEST_F(WeatherScreen, WithoutCacheAFailureShowsNoData)
{
    services.forecast = {503, "indisponible"};
    std::string screen = open();
    EXPECT_NE(screen.find("Connexion indisponible : Service météo indisponible (HTTP 503). Aucune prévision en cache."),
              std::string::npos);
    EXPECT_NE(screen.find("Aucune donnée météo disponible. Connectez-vous à Internet et cliquez sur « Actualiser la "
                          "météo »."),
              std::string::npos);
    EXPECT_EQ(screen.find("Dernière mise à jour"), std::string::npos);
    // The failure must not leave an empty or partial entry, which would later be taken for a
    // forecast.
    EXPECT_EQ(stored(StorageKey::meteoCache), "");

    // The store refuses the forecast: it says so and stores nothing.
    services.forecast = {200, forecastBody()};
    // Set after the opening has finished, so the write refused is the one that would store the
    // refreshed forecast.
    fixture->app->state().store.failNthWrite(1);
    screen = refresh();
    EXPECT_NE(screen.find("Enregistrement des prévisions impossible"), std::string::npos) << screen;
    EXPECT_EQ(stored(StorageKey::meteoCache), "");
}

TEST_F(WeatherScreen, OddForecastsAreShownWithoutFault)
{
    // Hostile texts are escaped; huge lists are read whole for the alerts and shown for their first days.
    std::string times = "[", maxima = "[";
    // The maxima are 30 except the last, which is 45. The heat alert can appear only if the list
    // is read to its end.
    for (int i = 0; i < 100000; ++i) {
        times += std::string(i ? "," : "") + "\"2026-12-14\"";
        maxima += std::string(i ? "," : "") + (i == 99999 ? "45" : "30");
    }
    // The values also have the wrong types: a temperature in words, which shows as a dash, and
    // daily weather codes given as one text instead of a list.
    services.forecast.body = R"({"current":{"time":"<img src=x onerror=alert(1)>","temperature_2m":"chaud",)"
                             R"("weather_code":null},"daily":{"time":)" +
                             times + "],\"temperature_2m_max\":" + maxima + "],\"weather_code\":\"<b>\"}}";
    std::string screen = open();
    EXPECT_EQ(screen.find("<img"), std::string::npos);
    EXPECT_NE(screen.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_EQ(test::cardValue(screen, "Température"), "—");
    EXPECT_NE(screen.find("Chaleur élevée prévue (jusqu&#39;à 45 °C)"), std::string::npos);
    // The dates alone take about 1.3 million characters, 13 for each of 100000, so a page under
    // 40000 can have drawn only a small part of them.
    EXPECT_LT(screen.size(), 40000u);
}

TEST_F(WeatherScreen, SearchingAndChoosingAPlace)
{
    services.forecast.body = forecastBody();
    open();

    // One letter: refused, nothing sent.
    std::string answer = fixture->send("POST", "/meteo-alertes/rechercher", {{"recherche", " A "}}).body;
    // The spaces around the A do not count, which leaves one letter where two are needed. The
    // refusal is in the answer itself, with no request to wait for.
    EXPECT_NE(answer.find("Saisissez au moins deux caractères."), std::string::npos);
    EXPECT_TRUE(services.searchTargets.empty());

    // The first result has a latitude in words and is dropped, so Agadez becomes choice 0 and is
    // the one chosen below.
    services.search.body =
        R"({"results":[{"name":"Ville<script>","latitude":"x","longitude":1},)"
        R"({"name":"Agadez","admin1":"Agadez","country":"Niger","latitude":16.97333,"longitude":7.99111,)"
        R"("timezone":"Africa/Niamey"},{"name":"<b>Zinder</b>","latitude":13.8,"longitude":8.98}]})";
    fixture->send("POST", "/meteo-alertes/rechercher", {{"recherche", "  Agadez "}});
    std::string screen = settle();
    ASSERT_EQ(services.searchTargets.size(), 1u);
    // The spaces typed around the name are removed before the address is built.
    EXPECT_EQ(services.searchTargets[0], "/v1/search?name=Agadez&count=8&language=fr&format=json");
    EXPECT_NE(screen.find("Agadez · Agadez (Niger)"), std::string::npos);
    EXPECT_NE(screen.find("&lt;b&gt;Zinder&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(screen.find("Ville&lt;script&gt;"), std::string::npos) << "a result without coordinates is dropped";

    // Chosen while the service fails: the place is kept, the Niamey forecast stays with its warning.
    services.forecast = {500, "{}"};
    // Choosing stores the place and asks for its forecast at once. That request fails here, which
    // must not undo the choice.
    fixture->send("POST", "/meteo-alertes/choisir?choix=0");
    screen = settle();
    auto place = readWeatherPlace(stored(StorageKey::meteoVille));
    ASSERT_TRUE(place);
    // The time zone is stored with the place although the forecast request does not use it, as it
    // asks for timezone=auto.
    EXPECT_EQ(textOf(*place, "timezone"), "Africa/Niamey");
    EXPECT_NE(services.forecastTargets.back().find("latitude=16.97333&longitude=7.99111&"), std::string::npos);
    EXPECT_NE(screen.find("Agadez · Agadez, Niger"), std::string::npos);
    // The cache remembers the place it was fetched for. It still names Niamey while the chosen
    // place is now Agadez, so the screen warns that the figures belong elsewhere.
    EXPECT_NE(screen.find(" · DONNÉES EN CACHE · Attention : données conservées pour Niamey, et non Agadez"),
              std::string::npos);
    // The list of results writes "Agadez (Niger)" and the chosen place "Agadez, Niger", so this
    // text can come only from the list.
    EXPECT_EQ(screen.find("Agadez (Niger)"), std::string::npos) << "the results are cleared";

    // An answer without results means no town was found. An HTTP error and a time-out share one
    // message, which asks the user to try again later.
    struct Case
    {
        const char* name;
        FakeServices::Answer answer;
        const char* message;
    } searches[] = {
        {"no result", {200, R"({"generationtime_ms":0.4})"}, "Aucune ville trouvée."},
        {"service failure",
         {500, "{}"},
         "Recherche impossible hors connexion. Réessayez lorsque le réseau est disponible."},
        {"time-out",
         {200, "{}", 4000ms},
         "Recherche impossible hors connexion. Réessayez lorsque le réseau est disponible."},
    };
    for (const Case& c : searches) {
        services.search = c.answer;
        fixture->send("POST", "/meteo-alertes/rechercher", {{"recherche", "Tahoua"}});
        EXPECT_NE(settle().find(c.message), std::string::npos) << c.name;
    }
}

TEST_F(WeatherScreen, UnreadableStoredPlaceAndCacheAreIgnored)
{
    auto& store = fixture->app->state().store;
    // Valid JSON with a latitude that is not a number, while the cache below is not JSON at all.
    // Both are written before the first opening, so the screen meets them as if left by an earlier
    // run.
    ASSERT_TRUE(store.set(StorageKey::meteoVille, R"({"name":"Nulle part","latitude":"abc"})"));
    ASSERT_TRUE(store.set(StorageKey::meteoCache, "{pas du json"));
    // The service fails so that no new forecast can replace the broken cache, and the screen has
    // to show what it makes of it.
    services.forecast = {500, "{}"};
    std::string screen = open();
    EXPECT_NE(screen.find("Niamey, Niger"), std::string::npos);
    EXPECT_NE(screen.find("Aucune prévision en cache."), std::string::npos);
    // The request itself uses the coordinates of Niamey, so the default place serves for fetching
    // and not just as a label.
    EXPECT_NE(services.forecastTargets.back().find("latitude=13.5116&"), std::string::npos);
}

} // namespace
} // namespace ornaki
