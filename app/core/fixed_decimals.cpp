// `toFixed`: the exact decimal value printed past the kept digits tells an exact half from a near one.
#include "fixed_decimals.hpp"

#include "json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace ornaki {

std::string toFixedText(double value, int digits)
{
    digits = std::clamp(digits, 0, 20);
    if (!std::isfinite(value) || std::fabs(value) >= 1e21)
        return jsNumberText(value);
    bool negative = value < 0; // -0 is written "0", as the sign is taken only below zero
    double magnitude = std::fabs(value);
    // Far enough past `digits` to see whether the exact value is a half: the exact expansion of a double
    // of these sizes ends, or shows a non-zero digit, well within 40 places.
    char wide[128];
    std::snprintf(wide, sizeof wide, "%.*f", digits + 40, magnitude);
    std::string text(wide);
    std::size_t point = text.find('.');
    std::string_view beyond = std::string_view(text).substr(point + 1 + static_cast<std::size_t>(digits));
    bool half = beyond[0] == '5' && beyond.find_first_not_of('0', 1) == std::string_view::npos;
    std::string out;
    if (half) {
        // The printer would round a half to even: cut, then carry one into the last kept digit.
        out = text.substr(0, digits == 0 ? point : point + 1 + static_cast<std::size_t>(digits));
        std::size_t i = out.size();
        while (i-- > 0) {
            if (out[i] == '.')
                continue;
            if (out[i] != '9') {
                ++out[i];
                break;
            }
            out[i] = '0';
            if (i == 0)
                out.insert(out.begin(), '1');
        }
    } else {
        char exact[128];
        std::snprintf(exact, sizeof exact, "%.*f", digits, magnitude);
        out = exact;
    }
    return negative ? "-" + out : out;
}

} // namespace ornaki
