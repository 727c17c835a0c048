// Rules of the quality-control register: which stored checks are read, the counters, the form's check
// and the record a save writes. Pure functions over records.
#pragma once

#include "core/helpers.hpp"
#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ornaki::quality {

// Results of a check, the default first.
inline constexpr std::array<std::string_view, 3> RESULTS = {"À vérifier", "Conforme", "Non conforme"};

// A stored check is read only when its id, date, product/lot and observations are texts and its result is
// exactly one of RESULTS ("non conforme" is not); any other record is not shown and goes at the next write.
bool isRetainedCheck(const json::object& check);

struct QualityCounts
{
    std::size_t total = 0, conformes = 0, nonConformes = 0, aVerifier = 0;
};
// Counters over the checks read from the register.
QualityCounts qualityCounts(const json::array& checks);
// One stored record counted in (`step` +1) or out (-1) of the counters.
void tallyCheck(QualityCounts& counts, const json::value& row, int step);

// The values of a blank form: today's date, empty texts, "À vérifier".
json::object blankCheck(std::string_view today);
// The form's check on the cleaned draft: the refusal, or "".
std::string checkRefusal(const json::object& draft);
// The check a save writes: a new one with `id`, or `stored` with the form's fields replaced in place.
json::object checkRecord(const json::object& draft, const json::object* stored, std::string id);

} // namespace ornaki::quality
