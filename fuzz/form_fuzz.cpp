// Fuzz target of form and query decoding, where user input enters the application: every decoded name
// and value must be well-formed UTF-8, and a pair encoded again with `urlEncode` must decode to itself.
// Any other outcome aborts.
#include "helpers.hpp"
#include "http.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace ornaki;

void fail(const char* what)
{
    std::fprintf(stderr, "form_fuzz: %s\n", what);
    std::abort();
}

void checkText(const std::string& text)
{
    if (validUtf8(text) != text)
        fail("decoded text is not well-formed UTF-8");
}

void checkPair(const std::string& name, const std::string& value)
{
    checkText(name);
    checkText(value);
    FormFields again = parseFormFields(urlEncode(name) + "=" + urlEncode(value));
    if (again.size() != 1 || again.begin()->first != name || again.begin()->second != value)
        fail("encoded pair does not decode to itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, value] : parseFormFields(text))
        checkPair(name, value);
    for (const auto& [name, value] : parseUrlEncoded(text))
        checkPair(name, value);
    std::string repaired = validUtf8(text);
    if (validUtf8(repaired) != repaired)
        fail("repaired text is not well-formed UTF-8");
    return 0;
}
