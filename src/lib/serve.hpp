// The application over HTTP on 127.0.0.1 only, for development and browser tests. A one-time key
// printed at start becomes an HttpOnly SameSite=Strict cookie; requests without it, with a Host other
// than the loopback address, or from a foreign Origin are refused. One mutex serialises requests.
#pragma once

#include "core/application.hpp"

#include <string>

namespace ornaki {

// Serves until SIGINT or SIGTERM; port 0 picks a free one. Returns the process exit status.
int runServer(RequestHandler& app, int port);

// True when the Host header names this server on the loopback interface.
bool loopbackHostAllowed(const std::string& host, int port);
// True when there is no Origin header or it is this server's own origin.
bool originAllowed(const std::string& origin, int port);

} // namespace ornaki
