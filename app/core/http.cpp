// Request helpers and url-encoding. Decoded names and values are always well-formed UTF-8: a stray
// percent-encoded byte becomes U+FFFD here, so it can never reach a stored register.
#include "http.hpp"

#include "helpers.hpp"

namespace ornaki {

namespace {

// Turns url-encoded text into name and value pairs and back, and looks fields up in a request.
// Both parsers share eachPair, which cuts the text at each &, decodes the two halves and hands
// them to a callback; that callback alone decides what a repeated name does. Cutting comes before
// decoding, so an encoded & or = stays inside its name or value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A percent sign without two hex digits after it is kept as it stands, so malformed input never
// fails: %41 gives 4 * 16 + 1 = 65, the letter A, while %4 and %zz come out unchanged.
std::string decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

namespace {

template <class Add> void eachPair(std::string_view text, Add add)
{
    while (!text.empty()) {
        auto amp = text.find('&');
        auto pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty())
            continue;
        // Only the first = separates, so a=b=c gives the name a and the value b=c.
        auto eq = pair.find('=');
        auto name = validUtf8(decode(pair.substr(0, eq)));
        auto value = eq == std::string_view::npos ? std::string() : validUtf8(decode(pair.substr(eq + 1)));
        add(std::move(name), std::move(value));
    }
}

} // namespace

std::map<std::string, std::string> parseUrlEncoded(std::string_view text)
{
    std::map<std::string, std::string> out;
    eachPair(text,
             [&](std::string name, std::string value) { out.insert_or_assign(std::move(name), std::move(value)); });
    return out;
}

FormFields parseFormFields(std::string_view text)
{
    FormFields out;
    eachPair(text, [&](std::string name, std::string value) { out.emplace(std::move(name), std::move(value)); });
    return out;
}

std::string urlEncode(std::string_view text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Reading bytes as unsigned keeps c >> 4 between 0 and 15 above 127 too: byte 0xE9 gives %E9.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Request::param(std::string_view name) const
{
    // A posted field hides a query parameter of the same name even when its value is empty.
    std::string key(name);
    if (auto it = form.find(key); it != form.end())
        return it->second;
    if (auto it = query.find(key); it != query.end())
        return it->second;
    return {};
}

// Looks at posted fields only, unlike param and has, which also try the query.
std::vector<std::string> Request::params(std::string_view name) const
{
    std::vector<std::string> out;
    auto [first, last] = form.equal_range(std::string(name));
    for (auto it = first; it != last; ++it)
        out.push_back(it->second);
    return out;
}

bool Request::has(std::string_view name) const
{
    std::string key(name);
    return form.count(key) || query.count(key);
}

} // namespace ornaki
