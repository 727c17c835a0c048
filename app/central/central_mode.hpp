// The central read-only mode (`ornaki-bovara --central URI`, in the window or with `--serve`): the national
// dashboard and business intelligence over the records every installation pushed to the central database,
// with a choice of installation and the table of installations. Nothing is written: no local store is
// opened, the session is read-only on the server's side and every reading is one read-only transaction;
// every other module's address is refused.
#pragma once

#include "central/central_reading.hpp"
#include "core/application.hpp"
#include "core/json.hpp"
#include "decision/decision_views.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace ornaki::central {

class CentralMode final : public RequestHandler
{
public:
    // Opens the central database read-only (password from `passfile` when it exists, else libpq's own
    // sources); throws std::runtime_error with the French reason when it cannot, or when its schema is
    // missing or of another version.
    CentralMode(const std::filesystem::path& passfile, std::string_view uri);

    Response handle(const Request& request) override;

    // The figures as last read (tests compare them with the local ones).
    const CentralReading& reading() const { return reading_; }

private:
    void read();
    Html app(bool oob);
    Html screen();
    Html installationsScreen();
    std::string perimeter() const;

    consolidation::CentralConnection connection_{nullptr, PQfinish};
    std::string uri_;
    std::string module_ = "national";
    std::string installation_; // "" : every installation
    json::object nationalForm_, intelligenceForm_;
    CentralReading reading_;
    FiguresCache cache_;
    std::string error_; // French, when the last reading failed
};

} // namespace ornaki::central
