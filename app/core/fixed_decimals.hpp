// `Number.prototype.toFixed` for the figures the screens write with a fixed count of decimals.
#pragma once

#include <string>

namespace ornaki {

// `digits` decimals (0…20) and a decimal point, rounded on the number's exact value; an exact half goes away
// from zero (-2.25 gives "-2.3"; 1.45, really 1.4499…, gives "1.4"). Not finite or from 1e21: `String()`.
std::string toFixedText(double value, int digits);

} // namespace ornaki
