// French search over a register: each record's searchable text, lowered once with French rules and
// kept until one of the registers it was built from is replaced (registers are shared, immutable
// snapshots, so their identity tells whether they changed).
#pragma once

#include "store.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

// The search text as typed, trimmed and lowered with French rules; "" matches everything.
std::string searchNeedle(std::string_view typed);

class SearchTexts
{
public:
    // `sources` are every register the texts depend on, the searched one first; `text` builds the
    // searchable text of the record at an index (fields joined by spaces, not yet lowered).
    const std::vector<std::string>& get(const std::vector<Rows>& sources,
                                        const std::function<std::string(const json::object&)>& text);

private:
    std::vector<Rows> sources_;
    std::vector<std::string> lowered_;
};

} // namespace ornaki
