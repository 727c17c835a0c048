// French search over a register: what the user typed, ready to compare with lowered record texts.
#pragma once

#include <string>
#include <string_view>

namespace ornaki {

// The search text as typed, trimmed and lowered with French rules; "" matches everything.
std::string searchNeedle(std::string_view typed);

} // namespace ornaki
