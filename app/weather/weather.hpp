// Pastoral weather: current conditions and a 7-day forecast for one chosen place, fetched from the public
// forecast service, with indicative pastoral alerts. Screen "meteo-alertes"; the only module that uses the
// network. It keeps the chosen place and the last forecast (`meteoVille`, `meteoCache`) and no livestock data.
#pragma once

#include "core/router.hpp"
#include "weather/weather_client.hpp"

namespace ornaki {

// Registers the screen and its routes; requests go to the services `config` names.
void registerWeatherScreens(Router& router, WeatherConfig config);
// The same with the addresses and time-out of the environment (the public services by default).
void registerWeatherScreens(Router& router);

} // namespace ornaki
