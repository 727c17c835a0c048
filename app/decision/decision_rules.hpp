// What the four decision screens (advisor, business intelligence, forecasts, national dashboard) share:
// reading a register's raw rows with a flag for a stored text that is not an array, the loose reading of
// numbers typed as text, the comparison of place and species names, French collation and units. Plain
// functions over records; nothing here writes to the store.
#pragma once

#include "core/registers.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki::decision {

// One register as the analysis screens read it: the objects of the stored array (no test on `id`), through
// the register layer (no copy, no assembly of a register held as records). `flagged` when the entry is
// present but is not JSON or not an array: it then counts as no rows, and stays stored as it is.
struct Source
{
    std::string_view title;
    std::string_view key;
    std::vector<const json::object*> rows;
    bool flagged = false;
    std::shared_ptr<const void> keep; // what the rows point into
};
Source readSource(Registers& registers, std::string_view title, std::string_view key);

// The titles of the flagged sources joined by ", " ("" when none).
std::string flaggedTitles(const std::vector<Source>& sources);

// A field as text: the text itself, "" for any other value (exact; no trimming).
std::string_view textField(const json::object& row, std::string_view field);
// The same, trimmed.
std::string trimmedField(const json::object& row, std::string_view field);

// A number as it may have been typed: a finite number as is; a non-blank text with every white space
// removed and its first comma read as a decimal point, when that reads as a finite number ("1 200,5" is
// 1200.5); otherwise nothing.
std::optional<double> parseLooseNumber(const json::value* value);
std::optional<double> parseLooseNumber(const json::object& row, std::string_view field);
// The same with anything unreadable as 0.
double looseNumberOr0(const json::object& row, std::string_view field);

// A place or species name as compared: trimmed, accents removed, apostrophes as spaces, runs of white space
// as one space, lower case ("  Tillabéri " and "tillaberi" compare equal).
std::string normaliseName(std::string_view name);
bool sameName(std::string_view a, std::string_view b);

// French collation (ICU, "fr"): negative, zero or positive.
int compareFr(std::string_view a, std::string_view b);
// The distinct names (by `normaliseName`), each in its first written form, empty ones dropped, sorted in
// French collation.
std::vector<std::string> distinctNames(const std::vector<std::string_view>& names);

// "t", "tonne", "tonnes" → "tonnes"; "sac", "sacs" → "sacs"; "kg" → "kg" (compared by `normaliseName`); any
// other unit trimmed as typed; "unité non renseignée" when empty.
std::string normaliseUnit(std::string_view unit);

// Records by `id` (the first of a duplicate), for raw rows.
using RawIndex = std::unordered_map<std::string_view, const json::object*>;
RawIndex indexRows(const std::vector<const json::object*>& rows);
// The farm whose `id` is the record's trimmed `elevageId`, else the breeder whose `id` is its trimmed
// `eleveurId`, else null.
const json::object* locationHolder(const json::object& record, const RawIndex& farms, const RawIndex& breeders);

} // namespace ornaki::decision
