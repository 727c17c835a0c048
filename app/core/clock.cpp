// Fixed clocks for tests and tools: an instant at noon UTC on a given calendar date.
#include "clock.hpp"

#include <cstdlib>
#include <cstring>

namespace ornaki {

FixedClock fixedClockAt(const char* isoDate)
{
    using namespace std::chrono;
    // YYYY-MM-DD; a malformed date gives noon on 1970-01-01.
    int y = 1970;
    unsigned m = 1;
    unsigned d = 1;
    if (isoDate != nullptr && std::strlen(isoDate) == 10 && isoDate[4] == '-' && isoDate[7] == '-') {
        y = std::atoi(isoDate);
        m = static_cast<unsigned>(std::atoi(isoDate + 5));
        d = static_cast<unsigned>(std::atoi(isoDate + 8));
    }
    sys_days date{year{y} / month{m} / day{d}};
    return FixedClock(time_point_cast<system_clock::duration>(date + hours{12}));
}

} // namespace ornaki
