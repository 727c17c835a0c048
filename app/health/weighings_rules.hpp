// Rules of the weighing register ("pesees"): the methods, Crevat's weight from a thoracic perimeter, the
// checks of one weighing shared by the single form and the herd entry, the reading of a weight typed in
// a herd entry, and the records a save writes. Pure functions over records; no store, no HTML.
#pragma once

#include "core/helpers.hpp"
#include "core/json.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

inline constexpr std::array<std::string_view, 3> WEIGHING_METHODS = {"Balance", "Ruban barymétrique",
                                                                     "Estimation visuelle"};
inline constexpr std::string_view TAPE_METHOD = "Ruban barymétrique";
inline constexpr double MAX_WEIGHT_KG = 2000;

// Live weight of a bovine in kg from its thoracic perimeter in cm: 80 × (perimeter in m)³, to the kg.
double crevatWeight(double perimetreCm);

// A weight as stored: to one decimal, halves up.
double storedWeight(double poids);

// A stored weighing's weight and body-condition score as shown: a field an older weighing lacks (or that does
// not read as a number) reads as the form's default, 0 kg and a score of 3, never as "NaN".
double weightOf(const json::object& weighing);
double conditionScoreOf(const json::object& weighing);

// The first failed check of one weighing, or "". `animal` is null when none (or no present one) is
// chosen; `weighedThatDay` tells whether the animal already has a weighing on `date`, counting those
// prepared earlier in the same entry.
std::string weighingRefusal(const json::object* animal, std::string_view date, double poids, bool weighedThatDay,
                            std::string_view today);
// The single form's further check of the body-condition score, or "".
std::string conditionScoreRefusal(double noteEtat);
// Whether one of the weighings is dated `date`.
bool weighedOn(const std::vector<const json::object*>& weighings, std::string_view date);

// A weight typed in a herd entry: its first comma read as a decimal point, then `Number()` (NaN when it
// is not a number).
double herdEntryWeight(std::string_view typed);

// The observations of a single weighing: the perimeter typed (above 0) and the trimmed text, joined.
std::string singleObservations(double perimetreCm, std::string_view observations);
inline std::string herdObservations(std::string_view herdCode)
{
    return "Pesée de troupeau " + std::string(herdCode);
}

struct WeighingFields
{
    std::string animalId;
    std::string date;
    double poids = 0; // as typed: stored to one decimal
    std::string methode;
    double noteEtat = 3;
    std::string observations;
};
json::object newWeighingRecord(const WeighingFields& fields, std::string id, std::string code, std::string createdAt);

} // namespace ornaki
