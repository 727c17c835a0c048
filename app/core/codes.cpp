// Record identities: codes made from all the digits of existing codes, and lookups by id.
#include "helpers.hpp"

namespace ornaki {

std::string nextCodeAllDigits(const json::array& rows, std::string_view prefix)
{
    double largest = 0;
    for (const auto& row : rows) {
        if (!row.is_object())
            continue;
        std::string digits;
        for (char c : textOf(row.get_object(), "code"))
            if (c >= '0' && c <= '9')
                digits += c;
        if (!digits.empty())
            largest = std::max(largest, jsNumber(digits));
    }
    std::string number = jsNumberText(largest + 1);
    if (number.size() < 4)
        number.insert(0, 4 - number.size(), '0');
    return std::string(prefix) + "-" + number;
}

const json::object* findById(const json::array& rows, std::string_view id)
{
    if (id.empty())
        return nullptr;
    for (const auto& row : rows)
        if (const auto* record = row.if_object(); record && textField(*record, "id") == id)
            return record;
    return nullptr;
}

} // namespace ornaki
