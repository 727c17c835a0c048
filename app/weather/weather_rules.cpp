// Pastoral weather rules: reading what is stored and what the services answer, and what a forecast shows.
#include "weather_rules.hpp"

#include "core/helpers.hpp"
#include "core/http.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace ornaki {

namespace {

// Only numbers count: a text holding digits is not a measure.
std::optional<double> finiteNumber(const json::value* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    // Integers are converted too, so 13 and 13.0 read the same. An infinite result counts as
    // missing.
    double number = value->to_number<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::string_view text(const json::object& object, std::string_view key)
{
    return textField(object, key);
}

// Decimal text without exponent, shortest digits that read back the same value.
std::string plainDecimal(double value)
{
    std::string shortest = jsNumberText(value);
    if (shortest.find('e') == std::string::npos)
        return shortest;
    // Reached when the short form has an exponent: 1e-7 becomes 0.0000001. The buffer holds the
    // longest fixed form of a double, which stays under 400 characters.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::optional<json::object> readObject(std::string_view text)
{
    ParsedJson parsed = parseJson(text);
    if (!parsed.ok || !parsed.value.is_object())
        return std::nullopt;
    return parsed.value.as_object();
}

} // namespace

// Null and non-object values pass through as null, so calls can be nested, as in
// member(member(&value, "daily"), "time"), with a single check at the end.
const json::value* member(const json::value* value, std::string_view key)
{
    if (!value || !value->is_object())
        return nullptr;
    return value->as_object().if_contains(key);
}

json::object defaultWeatherPlace()
{
    // The coordinates must stay JSON numbers; as texts they would fail `finiteNumber` and reach
    // the forecast address as "NaN".
    return json::object{{"name", "Niamey"},
                        {"country", "Niger"},
                        {"latitude", 13.5116},
                        {"longitude", 2.1254},
                        {"timezone", "Africa/Niamey"}};
}

bool isUsablePlace(const json::value& place)
{
    return place.is_object() && finiteNumber(member(&place, "latitude")) && finiteNumber(member(&place, "longitude"));
}

std::optional<json::object> readWeatherPlace(std::string_view text)
{
    auto place = readObject(text);
    if (!place || !isUsablePlace(*place))
        return std::nullopt;
    return place;
}

std::optional<json::object> readWeatherCache(std::string_view text)
{
    auto cache = readObject(text);
    // Only `ville` is checked. `meteo` and `date` may be missing or of another type, so code using
    // the result must check them itself. The keys must match those written by `weatherCacheText`.
    if (!cache || !cache->contains("ville") || !cache->at("ville").is_object())
        return std::nullopt;
    return cache;
}

std::string weatherCacheText(const json::object& place, const json::value& forecast, std::string_view dateIso)
{
    return toJsonText(json::object{{"ville", place}, {"meteo", forecast}, {"date", dateIso}});
}

std::string placeLabel(const json::object& place)
{
    std::string label(text(place, "name"));
    if (auto admin1 = text(place, "admin1"); !admin1.empty())
        label += " · " + std::string(admin1);
    if (auto country = text(place, "country"); !country.empty())
        label += ", " + std::string(country);
    return label;
}

std::string placeChoiceLabel(const json::object& place)
{
    std::string label(text(place, "name"));
    if (auto admin1 = text(place, "admin1"); !admin1.empty())
        label += " · " + std::string(admin1);
    if (auto country = text(place, "country"); !country.empty())
        label += " (" + std::string(country) + ")";
    return label;
}

bool placesDiffer(const json::object& cached, const json::object& chosen)
{
    for (std::string_view key : {"latitude", "longitude"}) {
        auto a = finiteNumber(cached.if_contains(key));
        auto b = finiteNumber(chosen.if_contains(key));
        // Compares optionals exactly: a coordinate missing on one side only is a difference,
        // missing on both sides is not. 13.5116 and 13.51 differ, while a changed name with the
        // same coordinates does not count.
        if (a != b)
            return true;
    }
    return false;
}

std::string forecastUrl(std::string_view base, const json::object& place)
{
    std::string url(base);
    // Strips every trailing slash, so a base ending in "/" does not give "//v1/forecast".
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    auto coordinate = [&](std::string_view key) {
        auto value = finiteNumber(place.if_contains(key));
        // "NaN" stands in for an unreadable coordinate, so the address keeps its form; places
        // accepted by `isUsablePlace` do not get here.
        return value ? plainDecimal(*value) : std::string("NaN");
    };
    url += "/v1/forecast?latitude=" + urlEncode(coordinate("latitude"));
    url += "&longitude=" + urlEncode(coordinate("longitude"));
    url += "&current=" + urlEncode("temperature_2m,relative_humidity_2m,precipitation,wind_speed_10m,weather_code");
    // `pastoralWeatherAlerts` looks up four of these daily names by the same spelling. Dropping
    // one here silently removes its alert, since a missing list gives no extreme.
    url += "&daily=" + urlEncode("temperature_2m_max,temperature_2m_min,precipitation_sum,"
                                 "precipitation_probability_max,wind_speed_10m_max,weather_code");
    url += "&timezone=auto&forecast_days=7";
    return url;
}

std::string placeSearchUrl(std::string_view base, std::string_view trimmedText)
{
    std::string url(base);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    // The typed text is encoded so that a space or "&" in it stays part of the name instead of
    // starting another parameter. The service is asked for 8 results; `readPlaceResults` applies
    // its own limit as well.
    return url + "/v1/search?name=" + urlEncode(trimmedText) + "&count=8&language=fr&format=json";
}

ForecastAnswer readForecastAnswer(long httpStatus, std::string_view body)
{
    ForecastAnswer answer;
    if (httpStatus < 200 || httpStatus > 299) {
        answer.error = "Service météo indisponible (HTTP " + std::to_string(httpStatus) + ").";
        return answer;
    }
    ParsedJson parsed = parseJson(body);
    // `daily.time` is the one part required of an answer; the measures may be missing and then
    // show as "—". An empty list is accepted here and simply gives no alerts later.
    const json::value* times = parsed.ok ? member(member(&parsed.value, "daily"), "time") : nullptr;
    if (!times || !times->is_array()) {
        answer.error = "Réponse météo incomplète.";
        return answer;
    }
    // `times` points into the parsed value, so it must not be used after this move.
    answer.forecast = std::move(parsed.value);
    return answer;
}

std::optional<std::vector<json::object>> readPlaceResults(std::string_view body, std::size_t limit)
{
    ParsedJson parsed = parseJson(body);
    // An unreadable body gives nullopt, while a readable one without results gives an empty list,
    // which lets the caller tell a failure from a search that found nothing.
    if (!parsed.ok || !parsed.value.is_object())
        return std::nullopt;
    std::vector<json::object> places;
    const json::value* results = member(&parsed.value, "results");
    if (!results || !results->is_array())
        return places; // absent means none
    for (const json::value& result : results->as_array()) {
        // The limit counts kept places, not results read: with a limit of 2 and an unusable first
        // result, the second and third are returned.
        if (places.size() >= limit)
            break;
        if (isUsablePlace(result))
            places.push_back(result.as_object());
    }
    return places;
}

std::string formatMeasure(double value, std::string_view unit)
{
    if (!std::isfinite(value))
        return "—";
    // The unit is appended as it is, so it brings its own leading space, as in " °C".
    return formatNumberFr(value, 1) + std::string(unit);
}

std::string formatMeasure(const json::value* value, std::string_view unit)
{
    auto number = finiteNumber(value);
    return number ? formatMeasure(*number, unit) : "—";
}

std::string weatherCodeLabel(const json::value* value)
{
    auto code = finiteNumber(value);
    if (!code)
        return "Conditions variables";
    // The ranges do not overlap, so their order is free. Codes in the gaps, such as 4, 46 or 70,
    // fall through to the last line, while everything from 95 up is a storm.
    double c = *code;
    if (c == 0)
        return "Ciel dégagé";
    if (c >= 1 && c <= 3)
        return "Partiellement nuageux";
    if (c == 45 || c == 48)
        return "Brouillard";
    if (c >= 51 && c <= 67)
        return "Pluie ou bruine";
    if (c >= 71 && c <= 77)
        return "Neige";
    if (c >= 80 && c <= 82)
        return "Averses";
    if (c >= 95)
        return "Orage";
    return "Conditions variables";
}

std::vector<std::string> pastoralWeatherAlerts(const json::value& forecast)
{
    std::vector<std::string> alerts;
    const json::value* daily = member(&forecast, "daily");
    const json::value* times = member(daily, "time");
    // Without a filled `daily.time` list no alert is given, even if the measures are there.
    if (!times || !times->is_array() || times->as_array().empty())
        return alerts;
    // The extreme of a daily list over its finite numbers; nullopt when it holds none.
    auto extreme = [&](std::string_view key, bool highest) {
        std::optional<double> best;
        const json::value* list = member(daily, key);
        if (!list || !list->is_array())
            return best;
        for (const json::value& item : list->as_array()) {
            // Nulls and texts in the list are skipped, and the first finite number becomes the
            // starting value. For the highest of 38, null and 41.5 the result is 41.5.
            if (auto number = finiteNumber(&item); number && (!best || (highest ? *number > *best : *number < *best)))
                best = number;
        }
        return best;
    };
    auto tMax = extreme("temperature_2m_max", true);
    auto tMin = extreme("temperature_2m_min", false);
    auto pMax = extreme("precipitation_sum", true);
    auto vMax = extreme("wind_speed_10m_max", true);
    // The four tests are independent, so one forecast can raise several alerts, and each bound is
    // included: exactly 40 °C alerts, 39.9 does not. An absent extreme raises nothing rather than
    // counting as 0, which for the minimum would wrongly announce cold.
    if (tMax && *tMax >= 40)
        alerts.push_back("Chaleur élevée prévue (jusqu'à " + formatMeasure(*tMax, " °C") +
                         ") : risque de stress thermique : renforcer l'abreuvement, ombrager et éviter les "
                         "déplacements de troupeaux aux heures chaudes.");
    if (tMin && *tMin <= 2)
        alerts.push_back("Température basse prévue (jusqu'à " + formatMeasure(*tMin, " °C") +
                         ") : abriter les jeunes animaux et surveiller les mises bas.");
    // `pMax` is the wettest single day, not the total of the period: three days of 20 mm give no
    // alert, one day of 30 mm does.
    if (pMax && *pMax >= 30)
        alerts.push_back("Fortes précipitations possibles (jusqu'à " + formatMeasure(*pMax, " mm/jour") +
                         ") : abriter le cheptel, surveiller les parasites et l'accès aux pâturages inondables.");
    if (vMax && *vMax >= 50)
        alerts.push_back("Vent fort possible (jusqu'à " + formatMeasure(*vMax, " km/h") +
                         ") : sécuriser abris et enclos, protéger les réserves de fourrage.");
    return alerts;
}

std::string observationTimeLabel(std::string_view time)
{
    std::string label(time);
    // Only the first "T" is replaced; a text without one is returned unchanged.
    if (auto t = label.find('T'); t != std::string::npos)
        label.replace(t, 1, " à ");
    return label;
}

std::string localDateTimeFr(std::string_view isoInstant)
{
    std::string text(isoInstant);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    // `%n` stores how many characters were read and is not counted in the result, so a full match
    // gives 6. `consumed` then marks where the fraction or zone begins.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6)
        return text;
    std::string_view rest = std::string_view(text).substr(static_cast<std::size_t>(consumed));
    if (!rest.empty() && rest.front() == '.') {
        // Starts after the dot and skips the fraction, whatever its length: ".000Z" leaves "Z".
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        rest.remove_prefix(digits);
    }
    // Only UTC instants are converted; one ending in "+01:00" comes back as it was.
    if (rest != "Z" || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return text;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // `timegm` reads the fields as UTC, where `mktime` would take them as local time and shift the
    // result. `localtime_r` then applies the machine's time zone: 16:00:00Z shows as 17:00:00 at
    // UTC+1, and the date may change too.
    std::time_t instant = timegm(&utc);
    std::tm local{};
    localtime_r(&instant, &local);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

} // namespace ornaki
