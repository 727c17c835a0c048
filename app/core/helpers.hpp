// Shared helpers: record codes, dates, French number and text formats, species reference tables and
// the labels every screen uses. Plain functions without state; none touches the store.
#pragma once

#include "clock.hpp"
#include "json.hpp"
#include "text.hpp"

#include <product_version.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

inline constexpr std::string_view PRODUCT_NAME = "ORNAKI Bovara";
inline constexpr std::string_view PRODUCT_VERSION = ORNAKI_PRODUCT_VERSION;

// ---- Reference tables -------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 10> SPECIES = {"Bovin", "Ovin",   "Caprin",   "Camelin", "Équin",
                                                             "Asin",  "Porcin", "Volaille", "Lapin",   "Autre"};
inline constexpr std::array<std::string_view, 5> EXIT_STATUSES = {"Vendu", "Mort", "Abattu", "Perdu", "Réformé"};

// Gestation length in days of a species; the species is normalised first (unknown counts as "Autre").
int GESTATION_DAYS(std::string_view species);
// Livestock-unit coefficient of one head of a species (unknown counts as "Autre", 0.1).
double LIVESTOCK_UNITS(std::string_view species);
// Breeds suggested for a species, in order; empty for "Autre" and unknown species.
const std::vector<std::string_view>& BREEDS(std::string_view species);

bool isExitStatus(std::string_view statut);
// The value itself when it is one of SPECIES exactly (case-sensitive), else "Autre".
std::string_view normaliseSpecies(std::string_view value);

// `Math.round`: the nearest whole number, halves upwards (2.5 gives 3, -2.5 gives -2).
double roundHalfUp(double value);

// ---- Codes and identities ---------------------------------------------------------------------------

// PREFIX-NNNN from the largest run of trailing digits among the rows' codes, plus one.
std::string nextCode(const json::array& rows, std::string_view prefix);
// What a code's trailing digits read as (0 without any), and the code following the largest of them.
double trailingCodeNumber(std::string_view code);
std::string codeAfter(std::string_view prefix, double largest);
// PREFIX-NNNN from the largest number made of all the digits of each code, plus one (FIN-12A3 reads 123).
std::string nextCodeAllDigits(const json::array& rows, std::string_view prefix);
// A random version-4 UUID in its 36-character form.
std::string newUuid();

// ---- Dates -------------------------------------------------------------------------------------------
// A date is exactly YYYY-MM-DD; anything else is "no date".

bool isIsoDate(std::string_view text);
// Today's local calendar date.
std::string todayIso(const Clock& clock);
// Today's UTC calendar date: the first ten characters of `nowIsoUtc`.
std::string todayUtcIso(const Clock& clock);
// The instant as YYYY-MM-DDTHH:MM:SS.sssZ.
std::string nowIsoUtc(const Clock& clock);
// The date plus a number of days (rounded half up); "" for no date or a non-finite number.
std::string addDays(std::string_view date, double days);
// Whole days from the first date to the second; nullopt when either is no date.
std::optional<int> daysBetween(std::string_view from, std::string_view to);
// DD/MM/YYYY for a date; other non-empty text unchanged; "—" for empty.
std::string formatDateFr(std::string_view date);
// "45 j", "23 mois", "2 ans", "2 ans 2 mois"; "—" when not computable or before birth.
std::string ageLabel(std::string_view birthDate, std::string_view referenceDate);

// ---- Numbers and text --------------------------------------------------------------------------------

// French format: narrow no-break space between thousands, decimal comma, at most `maxFraction`
// fraction digits, no trailing zeros. NaN shows "NaN" as the French locale does; null/absent is 0.
std::string formatNumberFr(double value, int maxFraction = 2);
std::string formatNumberFr(const json::value& value, int maxFraction = 2);
// Whole FCFA: formatNumberFr(value, 0) + " FCFA".
std::string formatFcfa(double value);

// Lower case with French rules (ICU), for searching.
std::string lowerFr(std::string_view text);
// Upper case with French rules ("SANTÉ", "PÂTURAGES").
std::string upperFr(std::string_view text);
// Case-insensitive French substring test; `needleLower` is already lowered with lowerFr.
bool containsFr(std::string_view haystack, std::string_view needleLower);
// "NE-001 · Bella"; the code when there is no identifier; "Animal non retrouvé" for no animal.
std::string animalLabel(const json::object* animal);

} // namespace ornaki
