// JSON access for stored registers. Records are Boost.JSON objects with French field names; stored text
// follows the conventions of the JavaScript program the data was first written by: numbers written as
// `String(number)` writes them, values read as numbers the way `Number()` reads them.
#pragma once

#include <boost/json.hpp>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace json = boost::json;

namespace ornaki {

// `String(number)`: shortest round-trip digits, plain notation for 1e-7 < |x| < 1e21, else exponent
// form ("1e+21", "1.5e-7"); "NaN", "Infinity", "-Infinity"; negative zero gives "0".
std::string jsNumberText(double value);

// `Number(value)`: null, false and a blank text give 0, true gives 1; a text is trimmed and read as a
// decimal literal (also "Infinity", hexadecimal "0x…"), anything else is NaN; objects give NaN.
double jsNumber(const json::value& value);
double jsNumber(std::string_view text);
// `Number(record[field])`: a missing field is `undefined`, which gives NaN.
double jsNumberField(const json::object& record, std::string_view field);

// `String(value)` for field display: texts as they are, numbers by `jsNumberText`, booleans
// "true"/"false", null "null"; objects and arrays as their JSON text.
std::string jsString(const json::value& value);

// The text of a string field, or "" when the field is missing or not a string.
std::string_view textField(const json::object& record, std::string_view field);
// Whether the field is present and a string (a register read through its own validity test).
bool isText(const json::object& record, std::string_view field);
// `String(record[field] ?? "")`: missing or null give "", other values by `jsString`.
std::string textOf(const json::object& record, std::string_view field);
// The record a form saves: the stored one (its other fields kept) or a new one under `id`, with each of
// `fields` taken from the draft as text.
json::object recordFromDraft(const json::object& draft, const json::object* stored, std::string id,
                             std::span<const std::string_view> fields);

// The record of a register whose `id` is this one, or null (also for an empty id).
const json::object* findById(const json::array& rows, std::string_view id);

// Compact JSON text as `JSON.stringify` writes it: numbers by `jsNumberText` (non-finite as null),
// strings with only `"`, `\` and control characters escaped (short escapes for \b \t \n \f \r, else
// \u00xx in lower case), every other character unchanged.
std::string toJsonText(const json::value& value);
// Arrays and objects directly: passing them as a value would first copy them whole.
std::string toJsonText(const json::array& rows);
std::string toJsonText(const json::object& record);
void appendJsonString(std::string& out, std::string_view text);

// Parses text; returns nullopt-like null value with `ok` false when the text is not valid JSON.
struct ParsedJson
{
    json::value value;
    bool ok = false;
};
// `storage` holds what is parsed (a monotonic resource makes large registers fast to build and free).
ParsedJson parseJson(std::string_view text, json::storage_ptr storage = {});

// Parses a text handed over in pieces, as `parseJson` parses the pieces joined, without joining them. A
// text that only `parseJson`'s reading of lone surrogate escapes would take is refused here: the caller
// then joins the pieces and asks `parseJson`.
class JsonPieceParser
{
public:
    explicit JsonPieceParser(json::storage_ptr storage);
    JsonPieceParser(const JsonPieceParser&) = delete;
    JsonPieceParser& operator=(const JsonPieceParser&) = delete;
    ~JsonPieceParser();

    // False once the text cannot parse, whatever follows.
    bool feed(std::string_view piece);
    ParsedJson finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ornaki
