// Base64 encoding and strict decoding.
#include "base64.hpp"

#include <array>
#include <cstdint>

namespace ornaki {

namespace {

// Turns bytes into padded Base64 text and back, with both directions resting on one alphabet
// string from which the reverse table is built at compile time. Encoding packs three bytes into 24
// bits and cuts them into four 6-bit indexes. Decoding reverses this group by group and stops at
// the first character it cannot accept.
constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decodingTable()
{
    std::array<std::int8_t, 256> table{};
    // -1 marks a byte outside the alphabet, since 0 is the value of 'A'. '=' stays at -1 too, so
    // the decoder has to test for padding before it looks here.
    table.fill(-1);
    for (std::size_t i = 0; i < ALPHABET.size(); ++i)
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto DECODING = decodingTable();

} // namespace

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    // Rounds up to whole groups of four, so the indexed writes below fill the text exactly: 4
    // bytes give (4 + 2) / 3 * 4 = 8 characters, and empty input gives none.
    out.resize((bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0, o = 0;
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out[o++] = ALPHABET[v >> 18];
        out[o++] = ALPHABET[(v >> 12) & 63];
        out[o++] = ALPHABET[(v >> 6) & 63];
        out[o++] = ALPHABET[v & 63];
    }
    if (n - i == 1) {
        std::uint32_t v = in[i] << 16;
        out[o++] = ALPHABET[v >> 18];
        out[o++] = ALPHABET[(v >> 12) & 63];
        out[o++] = '=';
        out[o++] = '=';
    } else if (n - i == 2) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        out[o++] = ALPHABET[v >> 18];
        out[o++] = ALPHABET[(v >> 12) & 63];
        out[o++] = ALPHABET[(v >> 6) & 63];
        out[o++] = '=';
    }
    return out;
}

bool base64Decode(std::string_view text, std::string& out, std::string& error)
{
    out.clear();
    if (text.size() % 4 != 0) {
        error = "longueur invalide (" + std::to_string(text.size()) + " caractères)";
        return false;
    }
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            // Padding counts only in the last two places of the final group, and in the third
            // place only when the fourth is '=' as well.
            if (c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '=')) {
                ++padding;
                v <<= 6;
                continue;
            }
            if (DECODING[c] < 0 || padding > 0) {
                error = "caractère invalide à la position " + std::to_string(i + k);
                return false;
            }
            v = (v << 6) | static_cast<std::uint32_t>(DECODING[c]);
        }
        // For "QQ==", v is 0x410000: the top byte gives 'A', and the two paddings hold back the
        // other bytes.
        out += static_cast<char>(v >> 16);
        if (padding < 2)
            out += static_cast<char>((v >> 8) & 255);
        if (padding < 1)
            out += static_cast<char>(v & 255);
    }
    return true;
}

} // namespace ornaki
