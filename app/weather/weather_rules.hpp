// Pastoral weather: the place and cached forecast as stored, the two requests' addresses, the reading of
// the services' answers, and the measures, condition labels and pastoral alerts shown from a forecast.
// Pure functions over JSON: no store, no HTML, no network.
#pragma once

#include "core/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

// The place shown when none is stored (or the stored one cannot be read).
json::object defaultWeatherPlace();
// `VilleMeteo` from its stored text: an object with finite `latitude` and `longitude`, else nullopt.
std::optional<json::object> readWeatherPlace(std::string_view text);
// Whether a place (a geocoding result) can be used: an object whose coordinates are finite numbers.
bool isUsablePlace(const json::value& place);

// `MeteoCache` from its stored text: an object with a `ville` object, else nullopt.
std::optional<json::object> readWeatherCache(std::string_view text);
// The stored text of a cache entry for a forecast fetched at `dateIso`.
std::string weatherCacheText(const json::object& place, const json::value& forecast, std::string_view dateIso);

// "Niamey · Tillabéri, Niger": the name, " · admin1" and ", country" when present.
std::string placeLabel(const json::object& place);
// A search result's button: the name, " · admin1" and " (country)" when present.
std::string placeChoiceLabel(const json::object& place);
// Whether the cached place's latitude or longitude differs from the chosen place's.
bool placesDiffer(const json::object& cached, const json::object& chosen);

// Requests: the full address on a service's base address (no trailing slash needed).
std::string forecastUrl(std::string_view base, const json::object& place);
std::string placeSearchUrl(std::string_view base, std::string_view trimmedText);

// A finished forecast answer: the parsed body, or the French failure text.
struct ForecastAnswer
{
    json::value forecast;
    std::string error; // "" on success
};
ForecastAnswer readForecastAnswer(long httpStatus, std::string_view body);
// The usable places of a search answer (at most `limit`), or nullopt when the answer cannot be read.
std::optional<std::vector<json::object>> readPlaceResults(std::string_view body, std::size_t limit);

// A finite number in French format with at most one decimal followed by `unit`; "—" for anything else.
std::string formatMeasure(const json::value* value, std::string_view unit);
std::string formatMeasure(double value, std::string_view unit);
// The condition label of a weather code; "Conditions variables" for a missing or unknown code.
std::string weatherCodeLabel(const json::value* code);
// Indicative alerts from the forecast's extremes (heat, cold, heavy rain, strong wind), in that order.
std::vector<std::string> pastoralWeatherAlerts(const json::value& forecast);

// A member of an object, or null when the value is not an object or has no such member.
const json::value* member(const json::value* value, std::string_view key);
// "2026-12-14T16:00" → "2026-12-14 à 16:00".
std::string observationTimeLabel(std::string_view time);
// An ISO instant shown as the French locale shows a local date and time: "14/12/2026 17:00:00"; text that is
// not an instant is returned unchanged.
std::string localDateTimeFr(std::string_view isoInstant);

} // namespace ornaki
