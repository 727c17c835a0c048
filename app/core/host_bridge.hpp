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
    // `save_backup` with the document handed over as it stands rather than copied into the arguments: a
    // backup may take hundreds of megabytes. By default, the command itself.
    virtual HostResult saveBackupDocument(std::string_view contenu, std::string_view horodatage,
                                          std::string_view motif)
    {
        return call("save_backup", json::object{{"contenu", contenu}, {"horodatage", horodatage}, {"motif", motif}});
    }
};

} // namespace ornaki
