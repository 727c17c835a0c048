// Files of the page, embedded in the executable at build time.
#pragma once

#include <string_view>

namespace ornaki {

struct Asset
{
    std::string_view path; // "/index.html", "/app.js"…
    std::string_view contentType;
    std::string_view data;
};

// The embedded file at this path, or null.
const Asset* findAsset(std::string_view path);

} // namespace ornaki
