// French search texts.
#include "search.hpp"

#include "helpers.hpp"

namespace ornaki {

std::string searchNeedle(std::string_view typed)
{
    return lowerFr(trimmed(typed));
}

} // namespace ornaki
