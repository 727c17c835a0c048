// Plain UTF-8 text as JavaScript sees it: its length in UTF-16 units, trimming, and the repair of
// ill-formed bytes that arrive from outside. Stands on nothing else of the project, so the JSON reader
// and the helpers can both use it without calling back into each other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ornaki {

// JavaScript `length` of a UTF-8 text: its number of UTF-16 code units.
std::size_t utf16Length(std::string_view text);
// Trimmed as JavaScript's trim() does for the usual white space.
std::string trimmed(std::string_view text);
// The text with each ill-formed UTF-8 sequence replaced by U+FFFD, one per maximal subpart as browsers
// decode it (overlong forms, encoded surrogates, code points past U+10FFFF, cut sequences); well-formed
// text comes back unchanged. For what arrives from outside only: stored text may hold lone surrogates.
std::string validUtf8(std::string_view text);
// Whether validUtf8 would keep the text as it is.
bool isValidUtf8(std::string_view text);

} // namespace ornaki
