// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks): PDF files travel to the host as
// this text.
#pragma once

#include <string>
#include <string_view>

namespace ornaki {

std::string base64Encode(std::string_view bytes);

// Decodes into `out`; on a malformed text returns false and puts a French description in `error`
// (a character outside the alphabet, a length that is not a multiple of four, misplaced padding).
bool base64Decode(std::string_view text, std::string& out, std::string& error);

} // namespace ornaki
