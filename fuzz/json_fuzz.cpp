// Fuzz target of the JSON reader and writer that every register goes through. Whatever text the reader
// takes is written, read again and written again: the second reading must hold the same value, the second
// writing must give the same text, and the written text must be well-formed UTF-8 (the store reads it
// back at every start). Any other outcome aborts.
#include "helpers.hpp"
#include "json.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using namespace ornaki;

void fail(const char* what)
{
    std::fprintf(stderr, "json_fuzz: %s\n", what);
    std::abort();
}

// Equal as JavaScript values: numbers by value, whatever their kind (1.0 is written "1" and read again
// as an integer), a non-finite number as the null it is written as, members in their order.
bool sameValue(const json::value& first, const json::value& again)
{
    if (first.is_number()) {
        double number = jsNumber(first);
        if (!std::isfinite(number))
            return again.is_null();
        return again.is_number() && jsNumber(again) == number && (first.kind() != again.kind() || first == again);
    }
    if (first.kind() != again.kind())
        return false;
    if (first.is_array()) {
        const json::array& a = first.get_array();
        const json::array& b = again.get_array();
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i]))
                return false;
        return true;
    }
    if (first.is_object()) {
        const json::object& a = first.get_object();
        const json::object& b = again.get_object();
        if (a.size() != b.size())
            return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x->key() != y->key() || !sameValue(x->value(), y->value()))
                return false;
        return true;
    }
    return first == again;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ParsedJson first = parseJson(text);
    if (!first.ok)
        return 0;
    std::string written = toJsonText(first.value);
    if (!isValidUtf8(written))
        fail("written text is not well-formed UTF-8");
    ParsedJson again = parseJson(written);
    if (!again.ok)
        fail("written text does not read again");
    if (!sameValue(first.value, again.value))
        fail("value read again differs");
    if (toJsonText(again.value) != written)
        fail("text written again differs");
    return 0;
}
