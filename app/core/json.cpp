// JavaScript-compatible JSON access: number text as `String(number)` writes it, `Number()` on stored
// values, `JSON.stringify`-style compact writing and a parser that never throws. Stored registers
// round-trip through these functions, so numbers keep the exact text the first program wrote.
#include "json.hpp"

#include "text.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

namespace ornaki {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits of a radix literal after its "0x"/"0b"/"0o" prefix; NaN when empty or holding another digit.
double radixValue(std::string_view digits, int radix)
{
    if (digits.empty()) {
        return NaN;
    }
    if (radix == 16) {
        double value = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::hex);
        if (ptr != digits.data() + digits.size()) {
            return NaN;
        }
        // Any valid hex digit run is either read exactly or too large for a double.
        return ec == std::errc::result_out_of_range ? Inf : value;
    }
    double value = 0;
    for (char c : digits) {
        if (!isDigit(c) || c - '0' >= radix) {
            return NaN;
        }
        value = value * radix + (c - '0');
    }
    return value;
}

// A StrDecimalLiteral: [sign] (Infinity | digits [. digits] | . digits) [e [sign] digits]; NaN otherwise.
double decimalValue(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view body = text.substr(i);
    if (body == "Infinity") {
        return negative ? -Inf : Inf;
    }
    std::size_t intDigits = 0;
    std::size_t fracDigits = 0;
    std::size_t significantIntDigits = 0; // integer digits from the first non-zero one
    while (i < text.size() && isDigit(text[i])) {
        if (significantIntDigits > 0 || text[i] != '0') {
            ++significantIntDigits;
        }
        ++intDigits;
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++fracDigits;
            ++i;
        }
    }
    if (intDigits == 0 && fracDigits == 0) {
        return NaN;
    }
    bool exponentNegative = false;
    std::size_t exponentDigits = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exponentNegative = text[i] == '-';
            ++i;
        }
        while (i < text.size() && isDigit(text[i])) {
            ++exponentDigits;
            ++i;
        }
        if (exponentDigits == 0) {
            return NaN;
        }
    }
    if (i != text.size()) {
        return NaN;
    }
    // from_chars takes no leading '+'; the sign is applied afterwards.
    std::string_view unsignedText = text.substr(text.size() - body.size());
    double value = 0;
    auto [ptr, ec] = std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the magnitude decides between Infinity and zero.
        bool huge = exponentDigits > 0 ? !exponentNegative : significantIntDigits > 0;
        value = huge ? Inf : 0.0;
    } else if (ec != std::errc() || ptr != unsignedText.data() + unsignedText.size()) {
        return NaN;
    }
    return negative ? -value : value;
}

// `[a, b].join(",")` for the text an array turns into before `Number()` reads it.
void appendJoinText(std::string& out, const json::value& value)
{
    if (value.is_array()) {
        bool first = true;
        for (const json::value& element : value.get_array()) {
            if (!first) {
                out += ',';
            }
            first = false;
            appendJoinText(out, element);
        }
    } else if (value.is_object()) {
        out += "[object Object]";
    } else if (!value.is_null()) {
        out += jsString(value);
    }
}

void appendJsonValue(std::string& out, const json::value& value);
void appendArray(std::string& out, const json::array& rows);
void appendObject(std::string& out, const json::object& record);

void appendNumber(std::string& out, const json::value& value)
{
    char buffer[32];
    std::to_chars_result result{};
    if (value.is_int64()) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value.get_int64());
    } else if (value.is_uint64()) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value.get_uint64());
    } else {
        double number = value.get_double();
        if (!std::isfinite(number)) {
            out += "null";
            return;
        }
        out += jsNumberText(number);
        return;
    }
    out.append(buffer, result.ptr);
}

void appendJsonValue(std::string& out, const json::value& value)
{
    switch (value.kind()) {
    case json::kind::null:
        out += "null";
        break;
    case json::kind::bool_:
        out += value.get_bool() ? "true" : "false";
        break;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
        appendNumber(out, value);
        break;
    case json::kind::string:
        appendJsonString(out, value.get_string());
        break;
    case json::kind::array:
        appendArray(out, value.get_array());
        break;
    case json::kind::object:
        appendObject(out, value.get_object());
        break;
    }
}

void appendArray(std::string& out, const json::array& rows)
{
    out += '[';
    bool first = true;
    for (const json::value& element : rows) {
        if (!first)
            out += ',';
        first = false;
        appendJsonValue(out, element);
    }
    out += ']';
}

void appendObject(std::string& out, const json::object& record)
{
    out += '{';
    bool first = true;
    for (const json::key_value_pair& member : record) {
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, member.key());
        out += ':';
        appendJsonValue(out, member.value());
    }
    out += '}';
}

// Builds values like Boost's own parser, except that doubles are read again from their text with a
// correctly rounded conversion: Boost 1.81 can be one unit in the last place off, and a register read
// and written back must keep every number's text unchanged.
class PreciseHandler
{
public:
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    json::value_stack stack;

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&) { return true; }
    bool on_object_end(std::size_t n, json::error_code&)
    {
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(json::error_code&) { return true; }
    bool on_array_end(std::size_t n, json::error_code&)
    {
        stack.push_array(n);
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&)
    {
        stack.push_chars(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&)
    {
        stack.push_key(s);
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&)
    {
        stack.push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&)
    {
        stack.push_string(s);
        return true;
    }
    bool on_number_part(json::string_view s, json::error_code&)
    {
        numberText_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, json::string_view, json::error_code&)
    {
        numberText_.clear();
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code&)
    {
        numberText_.clear();
        stack.push_uint64(u);
        return true;
    }
    bool on_double(double d, json::string_view s, json::error_code&)
    {
        numberText_.append(s.data(), s.size());
        double precise = 0;
        const char* first = numberText_.data();
        const char* last = first + numberText_.size();
        auto [ptr, ec] = std::from_chars(first, last, precise, std::chars_format::general);
        if (ec == std::errc() && ptr == last) {
            d = precise;
        }
        numberText_.clear();
        stack.push_double(d);
        return true;
    }
    bool on_bool(bool b, json::error_code&)
    {
        stack.push_bool(b);
        return true;
    }
    bool on_null(json::error_code&)
    {
        stack.push_null();
        return true;
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

private:
    std::string numberText_;
};

} // namespace

std::string jsNumberText(double value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (value == 0) {
        return "0";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    std::string out;
    if (value < 0) {
        out += '-';
        value = -value;
    }
    // Whole numbers below 2^53 are their own digits.
    if (value < 9007199254740992.0 && value == std::floor(value)) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        out.append(buffer, result.ptr);
        return out;
    }
    // Shortest round-trip digits d1.d2d3…e±x give the digit string s (k digits) and n = x + 1, so that
    // value = 0.s × 10^n; the layout then follows Number::toString.
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::size_t ePos = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, ePos)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    std::string_view exponentText = scientific.substr(ePos + 1);
    if (!exponentText.empty() && exponentText.front() == '+') {
        exponentText.remove_prefix(1);
    }
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

double jsNumber(std::string_view text)
{
    auto isPlainEdge = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
    std::string trimmedText;
    if (text.empty() || !isPlainEdge(text.front()) || !isPlainEdge(text.back())) {
        trimmedText = trimmed(text);
        text = trimmedText;
    }
    if (text.empty()) {
        return 0;
    }
    if (text.size() > 2 && text[0] == '0') {
        switch (text[1]) {
        case 'x':
        case 'X':
            return radixValue(text.substr(2), 16);
        case 'o':
        case 'O':
            return radixValue(text.substr(2), 8);
        case 'b':
        case 'B':
            return radixValue(text.substr(2), 2);
        default:
            break;
        }
    }
    return decimalValue(text);
}

double jsNumber(const json::value& value)
{
    switch (value.kind()) {
    case json::kind::null:
        return 0;
    case json::kind::bool_:
        return value.get_bool() ? 1 : 0;
    case json::kind::int64:
        return static_cast<double>(value.get_int64());
    case json::kind::uint64:
        return static_cast<double>(value.get_uint64());
    case json::kind::double_:
        return value.get_double();
    case json::kind::string:
        return jsNumber(std::string_view(value.get_string()));
    case json::kind::array: {
        // An array is read through its joined text: [] is 0, ["5"] is 5, [1, 2] is NaN.
        std::string text;
        appendJoinText(text, value);
        return jsNumber(std::string_view(text));
    }
    case json::kind::object:
        break;
    }
    return NaN;
}

double jsNumberField(const json::object& record, std::string_view field)
{
    const json::value* value = record.if_contains(field);
    return value == nullptr ? NaN : jsNumber(*value);
}

std::string jsString(const json::value& value)
{
    switch (value.kind()) {
    case json::kind::null:
        return "null";
    case json::kind::bool_:
        return value.get_bool() ? "true" : "false";
    case json::kind::int64:
        return std::to_string(value.get_int64());
    case json::kind::uint64:
        return std::to_string(value.get_uint64());
    case json::kind::double_:
        return jsNumberText(value.get_double());
    case json::kind::string:
        return std::string(value.get_string());
    case json::kind::array:
    case json::kind::object:
        break;
    }
    return toJsonText(value);
}

bool isText(const json::object& record, std::string_view field)
{
    const json::value* value = record.if_contains(field);
    return value && value->is_string();
}

std::string_view textField(const json::object& record, std::string_view field)
{
    const json::value* value = record.if_contains(field);
    if (value == nullptr || !value->is_string()) {
        return {};
    }
    return value->get_string();
}

std::string textOf(const json::object& record, std::string_view field)
{
    const json::value* value = record.if_contains(field);
    if (value == nullptr || value->is_null()) {
        return {};
    }
    return jsString(*value);
}

json::object recordFromDraft(const json::object& draft, const json::object* stored, std::string id,
                             std::span<const std::string_view> fields)
{
    json::object record;
    if (stored)
        record = *stored;
    else
        record["id"] = std::move(id);
    for (auto field : fields)
        record[field] = textOf(draft, field);
    return record;
}

namespace {

// Registers are rewritten whole and often: start from the size of the largest text written so far
// rather than growing a 10 MB string step by step.
template <class Write> std::string writeText(bool large, Write write)
{
    thread_local std::size_t largest = 0;
    std::string out;
    if (large)
        out.reserve(largest);
    write(out);
    largest = std::max(largest, out.size() + out.size() / 8);
    return out;
}

} // namespace

std::string toJsonText(const json::value& value)
{
    return writeText(value.is_array() || value.is_object(), [&](std::string& out) { appendJsonValue(out, value); });
}

std::string toJsonText(const json::array& rows)
{
    return writeText(true, [&](std::string& out) { appendArray(out, rows); });
}

std::string toJsonText(const json::object& record)
{
    // A record or a settings document: small, and written one by one for a register's rows, where reserving
    // the size of the largest register would cost an allocation of megabytes per record.
    return writeText(false, [&](std::string& out) { appendObject(out, record); });
}

namespace {

bool isHighSurrogate(int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The surrogate whose generalized UTF-8 bytes (ED A0..BF 80..BF) start at `at`, or -1.
int surrogateAt(std::string_view text, std::size_t at)
{
    if (at + 3 > text.size() || static_cast<unsigned char>(text[at]) != 0xED)
        return -1;
    auto second = static_cast<unsigned char>(text[at + 1]);
    auto third = static_cast<unsigned char>(text[at + 2]);
    if (second < 0xA0 || second > 0xBF || third < 0x80 || third > 0xBF)
        return -1;
    return 0xD000 | ((second & 0x3F) << 6) | (third & 0x3F);
}

} // namespace

void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0xED) {
            continue;
        }
        if (c == 0xED) {
            // A surrogate read from a lone escape goes back out as that escape, as JSON.stringify writes it;
            // a high and a low one side by side are one character. Any other ED sequence stays as it is.
            int unit = surrogateAt(text, i);
            if (unit < 0)
                continue;
            out.append(text, runStart, i - runStart);
            int low = isHighSurrogate(unit) ? surrogateAt(text, i + 3) : -1;
            if (isLowSurrogate(low)) {
                unsigned codePoint =
                    0x10000 + ((static_cast<unsigned>(unit) - 0xD800) << 10) + (static_cast<unsigned>(low) - 0xDC00);
                out += static_cast<char>(0xF0 | (codePoint >> 18));
                out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (codePoint & 0x3F));
                i += 5;
            } else {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += hex[(unit >> shift) & 0xF];
                i += 2;
            }
            runStart = i + 1;
            continue;
        }
        out.append(text, runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            break;
        }
    }
    out.append(text, runStart, text.size() - runStart);
    out += '"';
}

namespace {

// `rawSurrogates` lets the parser take text bytes as they are, without checking that they are UTF-8.
json::parse_options parseOptions(bool rawSurrogates)
{
    json::parse_options options;
    // Deep GeoJSON coordinates exceed the default limit of 32; the parser keeps its own stack.
    options.max_depth = 1000;
    options.allow_invalid_utf8 = rawSurrogates;
    return options;
}

ParsedJson parseText(std::string_view text, json::storage_ptr storage, bool rawSurrogates)
{
    json::basic_parser<PreciseHandler> parser(parseOptions(rawSurrogates));
    parser.handler().stack.reset(std::move(storage));
    json::error_code ec;
    std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec || used != text.size() || !parser.done()) {
        return {};
    }
    return {parser.handler().stack.release(), true};
}

int hexDigit(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit written by the four hex digits at `at`, or -1.
int hexUnitAt(std::string_view text, std::size_t at)
{
    if (at + 4 > text.size())
        return -1;
    int unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        int digit = hexDigit(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The text with each lone surrogate escape inside a string ("\ud800" not part of a high-low pair) written
// as the surrogate's three bytes ED A0..BF 80..BF; nullopt when there is none.
std::optional<std::string> loneSurrogatesAsBytes(std::string_view text)
{
    std::string out;
    std::size_t copied = 0; // text before this offset is in `out`
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            inString = !inString;
            continue;
        }
        if (!inString || text[i] != '\\')
            continue;
        int unit = i + 1 < text.size() && text[i + 1] == 'u' ? hexUnitAt(text, i + 2) : -1;
        if (isHighSurrogate(unit) && text.substr(i + 6, 2) == "\\u" && isLowSurrogate(hexUnitAt(text, i + 8))) {
            i += 11; // a pair: one character the parser reads itself
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            out.append(text, copied, i - copied);
            out += static_cast<char>(0xED);
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
            i += 5;
            copied = i + 1;
        } else {
            ++i; // the escaped character, which may be a quote
        }
    }
    if (copied == 0)
        return std::nullopt;
    out.append(text, copied);
    return out;
}

} // namespace

struct JsonPieceParser::Impl
{
    explicit Impl(json::storage_ptr storage) : parser(parseOptions(false))
    {
        parser.handler().stack.reset(std::move(storage));
    }
    json::basic_parser<PreciseHandler> parser;
    bool failed = false;
};

JsonPieceParser::JsonPieceParser(json::storage_ptr storage) : impl_(std::make_unique<Impl>(std::move(storage)))
{
}

JsonPieceParser::~JsonPieceParser() = default;

bool JsonPieceParser::feed(std::string_view piece)
{
    if (impl_->failed || piece.empty())
        return !impl_->failed;
    json::error_code ec;
    std::size_t used = impl_->parser.write_some(true, piece.data(), piece.size(), ec);
    impl_->failed = ec || used != piece.size(); // anything after a complete value is not JSON either
    return !impl_->failed;
}

ParsedJson JsonPieceParser::finish()
{
    if (impl_->failed)
        return {};
    json::error_code ec;
    impl_->parser.write_some(false, nullptr, 0, ec);
    if (ec || !impl_->parser.done())
        return {};
    return {impl_->parser.handler().stack.release(), true};
}

ParsedJson parseJson(std::string_view text, json::storage_ptr storage)
{
    ParsedJson parsed = parseText(text, storage, false);
    if (parsed.ok)
        return parsed;
    // JavaScript's JSON.parse takes lone surrogate escapes ("\ud800", which JSON.stringify writes) where
    // Boost refuses them: they are read as their generalized UTF-8 bytes, which `appendJsonString` turns back
    // into the escape. Any other ill-formed byte still refuses the text.
    if (!isValidUtf8(text))
        return {};
    std::optional<std::string> rewritten = loneSurrogatesAsBytes(text);
    if (!rewritten)
        return {};
    return parseText(*rewritten, std::move(storage), true);
}

} // namespace ornaki
