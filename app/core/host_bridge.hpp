// The host commands as the application sees them: a command name with text arguments, answered by a
// JSON result or one French error text. Present only inside the desktop window.
#pragma once

#include "json.hpp"

#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace ornaki {

struct HostError
{
    std::string message;
};
using HostResult = std::variant<json::value, HostError>;

class HostBridge
{
public:
    virtual ~HostBridge() = default;
    virtual HostResult call(std::string_view command, const json::object& arguments) = 0;
};

} // namespace ornaki
