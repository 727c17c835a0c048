// French search texts.
#include "search.hpp"

#include "helpers.hpp"

namespace ornaki {

std::string searchNeedle(std::string_view typed)
{
    return lowerFr(trimmed(typed));
}

const std::vector<std::string>& SearchTexts::get(const std::vector<Rows>& sources,
                                                 const std::function<std::string(const json::object&)>& text)
{
    if (sources == sources_ && !sources.empty())
        return lowered_;
    sources_ = sources;
    lowered_.clear();
    const json::array& rows = *sources.front();
    lowered_.reserve(rows.size());
    for (const auto& row : rows)
        lowered_.push_back(lowerFr(text(row.as_object())));
    return lowered_;
}

} // namespace ornaki
