// Route tables.
#include "router.hpp"

namespace ornaki {

void Router::get(std::string path, Handler handler)
{
    // Registering a path again replaces its handler, without an error.
    gets_.insert_or_assign(std::move(path), std::move(handler));
}

void Router::post(std::string path, Handler handler)
{
    posts_.insert_or_assign(std::move(path), std::move(handler));
}

void Router::screen(std::string_view moduleId, ScreenFn fn)
{
    screens_.insert_or_assign(std::string(moduleId), std::move(fn));
}

std::optional<Response> Router::dispatch(AppState& state, const Request& request) const
{
    // Any method but POST, HEAD included, is looked up among the GET routes.
    const auto& table = request.method == "POST" ? posts_ : gets_;
    auto it = table.find(request.path);
    if (it == table.end())
        return std::nullopt;
    return it->second(state, request);
}

const ScreenFn* Router::screenOf(std::string_view moduleId) const
{
    // The pointer returned leads into the map, whose nodes do not move when other screens are
    // added; null means the module registered none.
    auto it = screens_.find(moduleId);
    return it == screens_.end() ? nullptr : &it->second;
}

} // namespace ornaki
