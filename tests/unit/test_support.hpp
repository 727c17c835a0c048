// Fixtures shared by the unit tests: a store in a fresh temporary folder and a fixed clock.
#pragma once

#include "core/application.hpp"
#include "core/clock.hpp"
#include "core/store.hpp"

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace ornaki::test {

// The value a user reads on the card with that label ("" when there is none).
inline std::string cardValue(const std::string& body, std::string_view label)
{
    std::string marker = "<span class=\"card-label\">" + std::string(label) + "</span>";
    auto at = body.find(marker);
    if (at == std::string::npos)
        return {};
    auto open = body.find('>', body.find("card-value", at));
    auto close = body.find("</strong>", open);
    return open == std::string::npos || close == std::string::npos ? std::string()
                                                                     : body.substr(open + 1, close - open - 1);
}

// A temporary folder removed when the fixture ends.
class TempDir
{
public:
    TempDir()
    {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("ornaki-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct StoreFixture
{
    explicit StoreFixture(std::size_t quota = BACKUP_LIMIT_BYTES) : store(dir.path() / "s.sqlite3", quota) {}
    TempDir dir;
    Store store;
};

// A whole application on a temporary folder, with a fixed day.
struct AppFixture
{
    explicit AppFixture(const char* today = "2025-03-14", std::size_t quota = BACKUP_LIMIT_BYTES)
        : clock(fixedClockAt(today))
    {
        app = std::make_unique<Application>(AppConfig{dir.path(), &clock, nullptr, quota});
    }
    Request get(std::string path) const
    {
        Request request;
        request.method = "GET";
        auto question = path.find('?');
        if (question != std::string::npos) {
            request.query = parseUrlEncoded(path.substr(question + 1));
            path.resize(question);
        }
        request.path = path;
        return request;
    }
    Response send(const std::string& method, const std::string& path, FormFields form = {})
    {
        Request request = get(path);
        request.method = method;
        request.form = std::move(form);
        return app->handle(request);
    }

    TempDir dir;
    FixedClock clock;
    std::unique_ptr<Application> app;
};

} // namespace ornaki::test
