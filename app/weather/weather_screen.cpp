// The weather screen and its routes. A refresh or a place search starts a background request and answers
// at once; while one runs, the screen carries a waiting element that polls `/meteo-alertes/attente`, whose
// answer takes the finished requests, stores a successful forecast in one operation and redraws the parts
// of the screen that changed. The screen's session state (last error, search text, message and results) is
// in the screen's form state; only the chosen place and the last forecast are stored.
#include "weather/weather.hpp"

#include "core/clock.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/ui.hpp"
#include "weather/weather_rules.hpp"

#include <memory>

namespace ornaki {

namespace {

// Connects background weather requests to what the screen shows. The handlers registered at the
// bottom share one WeatherRequests; collect empties its finished answers into applyForecast or
// applySearch, which write to the store or to the session form. The region functions then build
// their HTML from the store, that form and the pending counts, so an answer must be collected, or
// a request started, before the regions it affects are drawn. The same region functions serve the
// full screen and the partial answers.
constexpr std::string_view MODULE = "meteo-alertes";
// The service is asked for 7 days; a longer answer shows its first days only.
constexpr std::size_t MAX_FORECAST_ROWS = 16;
// The route that stores a choice accepts an index of three digits at most, so results past the
// thousandth could not be chosen if this were raised that far.
constexpr std::size_t MAX_PLACE_RESULTS = 8;

using Requests = std::shared_ptr<WeatherRequests>;
using Kind = WeatherRequests::Kind;

// Returned by reference, so writes land in the form state and are still there for later requests.
// The keys kept in it are `erreur`, `recherche`, `message`, `resultats` and `ticketRecherche`.
json::object& session(AppState& state)
{
    return state.form(MODULE);
}

// Returns a copy, which stays valid when the form is changed afterwards.
std::string sessionText(AppState& state, std::string_view key)
{
    return std::string(textField(session(state), key));
}

// Falls back to the default place both when nothing is stored and when the stored text is not
// accepted by readWeatherPlace, so callers need no check of their own.
json::object chosenPlace(const AppState& state)
{
    auto stored = state.store.get(StorageKey::meteoVille);
    auto place = stored ? readWeatherPlace(*stored) : std::nullopt;
    return place ? *place : defaultWeatherPlace();
}

// An unreadable cache gives the same empty result as a missing one; dataRegion then shows its
// empty state.
std::optional<json::object> storedCache(const AppState& state)
{
    auto stored = state.store.get(StorageKey::meteoCache);
    return stored ? readWeatherCache(*stored) : std::nullopt;
}

void startRefresh(AppState& state, WeatherRequests& requests)
{
    // Clears the previous failure so that it is not shown beside the new attempt. The stored
    // forecast is left alone and stays on screen until an answer replaces it.
    session(state)["erreur"] = "";
    json::object place = chosenPlace(state);
    // Built before the next statement, which moves the place into the request. The place travels
    // with the request so that the answer is stored under the place it was asked for, even if
    // another is chosen meanwhile.
    std::string url = forecastUrl(requests.config().forecastBase, place);
    requests.start(Kind::Forecast, std::move(url), state.clock, std::move(place));
}

// The instant the answer came back, however long it waited to be taken.
std::string fetchedAt(const WeatherRequests::Finished& finished)
{
    // The formatting function takes a clock, so one fixed at the arrival time dates the answer by
    // its arrival and not by the moment it is collected.
    FixedClock then(finished.arrived);
    return nowIsoUtc(then);
}

// A finished forecast request: the cache replaced on success (dated when it was fetched), the error kept
// otherwise.
void applyForecast(AppState& state, const WeatherRequests::Finished& finished)
{
    std::string error;
    if (!finished.answer.reached) {
        // A failure without a text gets a default one, because an empty error means success to the
        // code below and to dataRegion.
        error = finished.answer.error.empty() ? "Connexion météo impossible." : finished.answer.error;
    } else {
        ForecastAnswer answer = readForecastAnswer(finished.answer.status, finished.answer.body);
        error = answer.error;
        if (error.empty()) {
            MultiKeyWrite op = state.registers.operation();
            // Uses the place carried by the request, not the one chosen now; dataRegion compares
            // the two and warns when they differ.
            op.document(StorageKey::meteoCache, weatherCacheText(finished.place, answer.forecast, fetchedAt(finished)));
            if (!op.commit())
                error = "Enregistrement des prévisions impossible : stockage local plein ou indisponible.";
        }
    }
    // Written on success too, where the empty text clears an earlier failure. When several
    // forecasts are collected together, the last one applied decides the error shown.
    session(state)["erreur"] = error;
}

// Replaces the message and the list of choices with the outcome of the latest search; a failed
// search empties the list as well, so old choices do not stay under an error message.
void applySearch(AppState& state, const WeatherRequests::Finished& finished)
{
    json::object& form = session(state);
    // An answer to an earlier search than the last one sent is dropped.
    const json::value* last = form.if_contains("ticketRecherche");
    // No ticket is kept until a first search is sent. For example, if searches 4 and 5 were sent
    // and 4 answers last, its ticket differs from the kept 5 and the results of 5 remain.
    if (!last || !last->is_uint64() || finished.ticket != last->as_uint64())
        return;
    std::optional<std::vector<json::object>> places;
    // Leaves `places` unset when the service was not reached or answered outside 200 to 299, such
    // as 404. That is distinct from an empty list, which means the search worked and found
    // nothing.
    if (finished.answer.reached && finished.answer.status >= 200 && finished.answer.status <= 299)
        places = readPlaceResults(finished.answer.body, MAX_PLACE_RESULTS);
    json::array results;
    if (!places) {
        form["message"] = "Recherche impossible hors connexion. Réessayez lorsque le réseau est disponible.";
    } else {
        for (json::object& place : *places)
            results.push_back(std::move(place));
        // Must come after the loop and before the list is moved into the form, since it tests
        // whether any result was added.
        form["message"] = results.empty() ? "Aucune ville trouvée." : "";
    }
    form["resultats"] = std::move(results);
}

// Tells the waiting route which regions to redraw. A flag means a request of that kind finished,
// not that it succeeded: a failed or dropped answer still sets it, because the buttons depend on
// the pending requests.
struct Collected
{
    bool forecast = false;
    bool search = false;
};

// Applies answers in the order take() hands them over. The caller learns only which kinds were
// present; the outcome itself is read back from the store and the form.
Collected collect(AppState& state, WeatherRequests& requests)
{
    Collected collected;
    for (const WeatherRequests::Finished& finished : requests.take()) {
        if (finished.kind == Kind::Forecast) {
            applyForecast(state, finished);
            collected.forecast = true;
        } else {
            applySearch(state, finished);
            collected.search = true;
        }
    }
    return collected;
}

// ---- Regions of the screen ----------------------------------------------------------------------------

Html region(std::string_view id, bool oob, const Html& body)
{
    Attrs attrs;
    attrs.add("id", id);
    // With this attribute htmx replaces the element of the same id already on the page, wherever
    // it is. The full screen is drawn without it, so the ids must be the same in both uses.
    if (oob)
        attrs.add("hx-swap-oob", "true");
    return el("div", attrs, body);
}

Html placeRegion(AppState& state, WeatherRequests& requests, bool oob)
{
    json::object place = chosenPlace(state);
    // Read at drawing time: a route that starts a refresh must do so before drawing this region,
    // or the button would still be enabled.
    bool busy = requests.pending(Kind::Forecast) > 0;
    Attrs button;
    button.add("type", "button").add("class", "btn btn-primary").add("hx-post", "/meteo-alertes/actualiser");
    // The answer consists of regions that place themselves by id, so the button must not be
    // swapped with the answer's content.
    button.add("hx-swap", "none").flag("disabled", busy);
    Html body = el("p", {{"class", "weather-place"}}, el("strong", {}, placeLabel(place))) +
                el("p", {},
                   "Coordonnées : " + formatMeasure(place.if_contains("latitude"), "") + "°, " +
                       formatMeasure(place.if_contains("longitude"), "") + "°");
    return region("meteo-lieu", oob,
                  ui::section("LIEU", "📍 Lieu suivi", body,
                              el("button", button, Html(busy ? "Actualisation…" : "↻ Actualiser la météo"))));
}

Html searchRegion(AppState& state, WeatherRequests& requests, bool oob)
{
    bool searching = requests.pending(Kind::Search) > 0;
    // Filled from the session so that redrawing the region does not erase what the user typed.
    Attrs input = ui::inputAttrs("recherche", sessionText(state, "recherche"));
    input.add("placeholder", "Rechercher une ville ou commune…").add("aria-label", "Rechercher une ville");
    Attrs button;
    button.add("type", "submit").add("class", "btn btn-ghost").flag("disabled", searching);
    Html form = el("form", {{"class", "weather-search"}, {"hx-post", "/meteo-alertes/rechercher"}, {"hx-swap", "none"}},
                   voidEl("input", input) + el("button", button, Html(searching ? "Recherche…" : "Rechercher")));
    Html body = form;
    if (std::string message = sessionText(state, "message"); !message.empty())
        body += el("p", {{"class", "warn-line"}, {"role", "status"}}, message);
    Html choices;
    const json::value* results = session(state).if_contains("resultats");
    if (results && results->is_array()) {
        std::size_t index = 0;
        for (const json::value& result : results->as_array()) {
            if (result.is_object())
                choices += el("button",
                              {{"type", "button"},
                               {"class", "btn btn-ghost"},
                               {"hx-post", "/meteo-alertes/choisir?choix=" + std::to_string(index)},
                               {"hx-swap", "none"}},
                              placeChoiceLabel(result.as_object()));
            // Advances for skipped entries too, because the choice route uses this number as a
            // position in the same array. With an object, a null and an object, the buttons carry
            // 0 and 2.
            ++index;
        }
    }
    if (!choices.empty())
        body += el("div", {{"class", "weather-results"}}, choices);
    return region("meteo-recherche", oob, ui::section("RECHERCHE", "🔎 Choisir une ville", body));
}

Html currentConditions(const json::value& forecast)
{
    const json::value* current = member(&forecast, "current");
    Html cards = ui::card("Température", formatMeasure(member(current, "temperature_2m"), " °C")) +
                 ui::card("Humidité", formatMeasure(member(current, "relative_humidity_2m"), " %")) +
                 ui::card("Précipitations", formatMeasure(member(current, "precipitation"), " mm")) +
                 ui::card("Vent", formatMeasure(member(current, "wind_speed_10m"), " km/h"));
    std::string conditions = weatherCodeLabel(member(current, "weather_code"));
    // The observation time is added only when it is a string; otherwise the conditions stand
    // alone.
    const json::value* time = member(current, "time");
    if (time && time->is_string())
        conditions += " · Observation : " + observationTimeLabel(time->as_string());
    return ui::cardRow(cards) + ui::section("ACTUELLEMENT", "Conditions actuelles", el("p", {}, conditions));
}

// The value at a day of a daily list, or null.
const json::value* dayValue(const json::value* daily, std::string_view key, std::size_t day)
{
    const json::value* list = member(daily, key);
    // The daily lists are parallel, with one position per day, but may differ in length. With 7
    // dates and 5 rain probabilities, days 5 and 6 get null for that cell and keep their other
    // values.
    if (!list || !list->is_array() || day >= list->as_array().size())
        return nullptr;
    return &list->as_array()[day];
}

// The `time` list alone sets the number of rows: 20 dates give 16 rows, and a missing list gives a
// table with headings only. A date that is not a string shows a dash, and its row is kept.
Html forecastTable(const json::value& forecast)
{
    const json::value* daily = member(&forecast, "daily");
    const json::value* times = member(daily, "time");
    Html rows;
    if (times && times->is_array()) {
        const json::array& days = times->as_array();
        for (std::size_t day = 0; day < days.size() && day < MAX_FORECAST_ROWS; ++day) {
            std::string date = days[day].is_string() ? formatDateFr(days[day].as_string()) : "—";
            rows += el("tr", {},
                       el("td", {}, date) + el("td", {}, weatherCodeLabel(dayValue(daily, "weather_code", day))) +
                           el("td", {}, formatMeasure(dayValue(daily, "temperature_2m_min", day), " °C")) +
                           el("td", {}, formatMeasure(dayValue(daily, "temperature_2m_max", day), " °C")) +
                           el("td", {}, formatMeasure(dayValue(daily, "precipitation_sum", day), " mm")) +
                           el("td", {}, formatMeasure(dayValue(daily, "precipitation_probability_max", day), " %")) +
                           el("td", {}, formatMeasure(dayValue(daily, "wind_speed_10m_max", day), " km/h")));
        }
    }
    return ui::section("PRÉVISIONS", "Prévisions sur 7 jours",
                       ui::table({"Date", "Conditions", "Min.", "Max.", "Pluie", "Prob. pluie", "Vent max."}, rows));
}

// The thresholds in the note are fixed text. If those applied by pastoralWeatherAlerts change, the
// note has to be edited with them.
Html alertsPanel(const json::value& forecast)
{
    std::vector<std::string> alerts = pastoralWeatherAlerts(forecast);
    Html body;
    if (alerts.empty()) {
        body += el("p", {}, "Aucun seuil indicatif dépassé dans les prévisions disponibles.");
    } else {
        Html items;
        for (const std::string& alert : alerts)
            items += el("li", {}, alert);
        body += el("ul", {{"class", "weather-alerts"}}, items);
    }
    body += el("p", {{"class", "note"}},
               "Seuils indicatifs : chaleur ≥ 40 °C, froid ≤ 2 °C, pluie ≥ 30 mm/jour, vent ≥ 50 km/h. Ces alertes "
               "ne remplacent pas les bulletins officiels ni les conseils des services vétérinaires et pastoraux "
               "locaux.");
    return ui::section("ALERTES", "Alertes pastorales indicatives", body);
}

// A failed refresh and a stored forecast are independent: both can be shown together, and then the
// data is marked as cached. The empty state appears only when there is no usable forecast.
Html dataRegion(AppState& state, bool oob)
{
    std::string error = sessionText(state, "erreur");
    bool failed = !error.empty();
    std::optional<json::object> cache = storedCache(state);
    Html body;
    if (failed)
        body += ui::messageLine(
            "Connexion indisponible : " + error + " " +
                (cache ? "Dernières données enregistrées affichées ci-dessous." : "Aucune prévision en cache."),
            "warn");
    // Points into `cache`, so it may be used only while that object lives and is unchanged.
    const json::value* forecast = nullptr;
    if (cache) {
        // Relies on readWeatherCache returning only caches whose `ville` is an object.
        const json::object& place = cache->at("ville").as_object();
        std::string line = "Dernière mise à jour : " + localDateTimeFr(textOf(*cache, "date"));
        if (failed)
            line += " · DONNÉES EN CACHE";
        json::object chosen = chosenPlace(state);
        // Happens after a new place is chosen, until its forecast has been stored.
        if (placesDiffer(place, chosen))
            line += " · Attention : données conservées pour " + std::string(textField(place, "name")) + ", et non " +
                    std::string(textField(chosen, "name"));
        body += el("p", {{"class", "weather-updated"}}, line);
        forecast = cache->if_contains("meteo");
        if (forecast && !forecast->is_object())
            forecast = nullptr;
    }
    if (forecast) {
        body += currentConditions(*forecast) + forecastTable(*forecast) + alertsPanel(*forecast);
    } else {
        body += ui::emptyState("Aucune donnée météo",
                               "Aucune donnée météo disponible. Connectez-vous à Internet et cliquez sur « Actualiser "
                               "la météo ».");
    }
    return region("meteo-donnees", oob, body);
}

// While a request runs, polls for its answer; empty otherwise.
Html waitingRegion(WeatherRequests& requests, bool oob)
{
    Html body;
    // One element polls for both kinds of request. When none is pending the region is drawn empty
    // but keeps its id: this stops the polling and leaves a target where a later request can put
    // the element back.
    if (requests.pending(Kind::Forecast) + requests.pending(Kind::Search) > 0)
        body = el("span", {{"class", "weather-waiting"},
                           {"hx-get", "/meteo-alertes/attente"},
                           {"hx-trigger", "every 700ms"},
                           {"hx-swap", "none"}});
    return region("meteo-attente", oob, body);
}

Html weatherScreen(AppState& state, WeatherRequests& requests)
{
    // Comes first so that the regions below show answers that have just arrived.
    collect(state, requests);
    Html header = ui::pageHeader("MÉTÉO PASTORALE", "Météo et alertes pastorales",
                                 "Prévisions indicatives sur 7 jours · Open-Meteo · Consultation en ligne et cache "
                                 "hors connexion");
    Html footer =
        el("p", {{"class", "note weather-footer"}},
           "Source : Open-Meteo. Les prévisions sont susceptibles de changer. Module en lecture seule pour les "
           "données d’élevage ; seules la ville choisie et les dernières prévisions sont conservées "
           "localement.");
    return header + placeRegion(state, requests, false) + searchRegion(state, requests, false) +
           dataRegion(state, false) + waitingRegion(requests, false) + footer;
}

} // namespace

void registerWeatherScreens(Router& router, WeatherConfig config)
{
    // Each handler holds a copy of this pointer, so the requests live as long as any handler does,
    // and all of them see the same pending and finished requests.
    Requests requests = std::make_shared<WeatherRequests>(std::move(config));
    router.screen(MODULE, [requests](AppState& state) { return weatherScreen(state, *requests); });
    // Opening the module refreshes the forecast.
    router.onReload.push_back([requests](AppState& state) {
        if (state.currentModule == MODULE)
            startRefresh(state, *requests);
    });
    // A forecast that comes back after the user left the screen is stored by the next request, whatever it is;
    // on the screen the waiting element's request takes it and redraws.
    router.beforeRequest.push_back([requests](AppState& state) {
        // Skipped on the weather screen: taking the answer here would leave the waiting route
        // nothing to collect, and it would not redraw the regions.
        if (state.currentModule != MODULE)
            collect(state, *requests);
    });
    router.get("/meteo-alertes/attente", [requests](AppState& state, const Request&) {
        Reply reply(state);
        // Off the weather screen its regions are not on the page, so there is nothing to redraw.
        if (state.currentModule != MODULE)
            return reply.done();
        Collected collected = collect(state, *requests);
        if (collected.forecast)
            reply.oob(placeRegion(state, *requests, true)).oob(dataRegion(state, true));
        if (collected.search)
            reply.oob(searchRegion(state, *requests, true));
        // When nothing has finished the answer carries no region, and the existing element goes on
        // polling. After a forecast finishes while a search still runs, the element is drawn
        // again; after the last one, the region is emptied.
        if (collected.forecast || collected.search)
            reply.oob(waitingRegion(*requests, true));
        return reply.done();
    });
    router.post("/meteo-alertes/actualiser", [requests](AppState& state, const Request&) {
        // Before the new start, which clears the error. In the other order, the failure of an
        // older request would be shown as that of the new one.
        collect(state, *requests);
        startRefresh(state, *requests);
        return Reply(state)
            .oob(placeRegion(state, *requests, true))
            .oob(dataRegion(state, true))
            .oob(waitingRegion(*requests, true))
            .done();
    });
    router.post("/meteo-alertes/rechercher", [requests](AppState& state, const Request& request) {
        collect(state, *requests);
        json::object& form = session(state);
        std::string text = trimmed(request.param("recherche"));
        form["recherche"] = request.param("recherche");
        // The trimmed text is tested and sent, while the form keeps the text as typed. A lone
        // letter between spaces counts as 1 and is refused; the earlier results and ticket are
        // then left as they were.
        if (utf16Length(text) < 2) {
            form["message"] = "Saisissez au moins deux caractères.";
        } else {
            form["message"] = "";
            form["resultats"] = json::array();
            unsigned ticket =
                requests->start(Kind::Search, placeSearchUrl(requests->config().geocodingBase, text), state.clock);
            // Kept as an unsigned 64-bit number because applySearch accepts only that kind; a
            // signed value would make it drop the answer.
            form["ticketRecherche"] = static_cast<std::uint64_t>(ticket);
        }
        return Reply(state).oob(searchRegion(state, *requests, true)).oob(waitingRegion(*requests, true)).done();
    });
    router.post("/meteo-alertes/choisir", [requests](AppState& state, const Request& request) {
        collect(state, *requests);
        json::object& form = session(state);
        const json::value* results = form.if_contains("resultats");
        std::string choice = request.param("choix");
        std::size_t index = 0;
        // One to three digits only, so the conversion below cannot throw: an empty text, `-1` and
        // `1000` are refused, `12` is accepted.
        bool valid =
            !choice.empty() && choice.size() < 4 && choice.find_first_not_of("0123456789") == std::string::npos;
        if (valid)
            index = std::stoul(choice);
        // The tests run left to right, so the array is indexed only once it is known to exist and
        // to be long enough. A refused choice stores nothing and redraws the screen.
        if (!valid || !results || !results->is_array() || index >= results->as_array().size() ||
            !isUsablePlace(results->as_array()[index]))
            return Reply(state).screen().done();
        MultiKeyWrite op = state.registers.operation();
        op.document(StorageKey::meteoVille, toJsonText(results->as_array()[index]));
        // On failure the results stay in the form, so the user can choose again.
        if (!op.commit()) {
            form["message"] = "Enregistrement de la ville impossible : stockage local plein ou indisponible.";
            return Reply(state).oob(searchRegion(state, *requests, true)).done();
        }
        // Only after the commit: `results` points at this array, and the chosen place is read from
        // it above.
        form["resultats"] = json::array();
        form["recherche"] = "";
        form["message"] = "";
        // Must follow the commit, because startRefresh reads the chosen place from the store and
        // would otherwise ask for the former one.
        startRefresh(state, *requests);
        return Reply(state).screen().done();
    });
}

// Takes the service settings from the environment; the other overload lets a caller supply its
// own.
void registerWeatherScreens(Router& router)
{
    registerWeatherScreens(router, weatherConfigFromEnvironment());
}

} // namespace ornaki
