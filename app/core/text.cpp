// Plain UTF-8 text as JavaScript sees it.
#include "text.hpp"

namespace ornaki {

namespace {

// Length in bytes of the JavaScript white space or line terminator at the start (forward) or end of
// the text, 0 when there is none.
std::size_t jsSpaceAt(std::string_view text, bool atEnd)
{
    static constexpr std::string_view multiByteSpaces[] = {
        "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
        "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF"};
    if (text.empty()) {
        return 0;
    }
    char edge = atEnd ? text.back() : text.front();
    if (edge == ' ' || (edge >= '\t' && edge <= '\r')) {
        return 1;
    }
    for (std::string_view space : multiByteSpaces) {
        if (atEnd ? text.ends_with(space) : text.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

} // namespace

std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            // A four-byte sequence is a surrogate pair: two units.
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

namespace {

// The UTF-8 sequence that starts at `at`: its length when well formed, else minus the length of its
// maximal subpart (the lead byte and the continuation bytes that were still possible), which one U+FFFD
// replaces.
int utf8SequenceAt(std::string_view text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return 1;
    int continuations = 0;
    unsigned char low = 0x80; // the range of the first continuation byte, narrower after some leads
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F would be overlong
        high = lead == 0xED ? 0x9F : 0xBF; // ED A0..BF would be a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;  // F0 80..8F would be overlong
        high = lead == 0xF4 ? 0x8F : 0xBF; // F4 90.. would be past U+10FFFF
    } else {
        return -1; // a continuation byte, an overlong lead (C0, C1) or F5..FF
    }
    for (int k = 1; k <= continuations; ++k) {
        if (at + k >= text.size())
            return -k;
        auto byte = static_cast<unsigned char>(text[at + k]);
        if (byte < low || byte > high)
            return -k;
        low = 0x80;
        high = 0xBF;
    }
    return continuations + 1;
}

// The length of the well-formed start of the text.
std::size_t validUtf8Prefix(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        int length = utf8SequenceAt(text, at);
        if (length < 0)
            break;
        at += static_cast<std::size_t>(length);
    }
    return at;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    return validUtf8Prefix(text) == text.size();
}

std::string validUtf8(std::string_view text)
{
    std::size_t at = validUtf8Prefix(text);
    if (at == text.size())
        return std::string(text);
    std::string out(text.substr(0, at));
    while (at < text.size()) {
        int length = utf8SequenceAt(text, at);
        if (length > 0) {
            out.append(text, at, static_cast<std::size_t>(length));
        } else {
            out += "\uFFFD";
        }
        at += static_cast<std::size_t>(length > 0 ? length : -length);
    }
    return out;
}

std::string trimmed(std::string_view text)
{
    while (std::size_t n = jsSpaceAt(text, false)) {
        text.remove_prefix(n);
    }
    while (std::size_t n = jsSpaceAt(text, true)) {
        text.remove_suffix(n);
    }
    return std::string(text);
}

} // namespace ornaki
