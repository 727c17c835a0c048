// Record codes read from all the digits of existing codes, used by the registers that number that way.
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

}  // namespace ornaki
