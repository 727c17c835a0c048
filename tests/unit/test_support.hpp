// Fixtures shared by the unit tests: a store in a fresh temporary folder and a fixed clock.
#pragma once

#include "core/app_state.hpp"
#include "core/application.hpp"
#include "core/clock.hpp"
#include "core/store.hpp"

#include <csignal>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include <sys/wait.h>
#include <unistd.h>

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

// A POST request as the page sends it.
inline Request post(std::string path, FormFields form = {}, std::map<std::string, std::string> query = {})
{
    Request request;
    request.method = "POST";
    request.path = std::move(path);
    request.form = std::move(form);
    request.query = std::move(query);
    return request;
}

// How a request run in a child process ended: killed at the write asked for, or finished by itself (its
// answer holding the expected text or not).
enum class ChildEnd { Killed, Answered, Unanswered };

// Runs `request` on a whole application over `folder` (a fixed day) in a child process killed with SIGKILL
// at its `killedAt`-th write, as on a power cut. The parent then reopens the folder and checks that the
// operation is wholly there or wholly absent.
inline ChildEnd requestKilledAtWrite(const std::filesystem::path& folder, int killedAt, const Request& request,
                                     std::string_view expected, const char* today = "2025-03-14")
{
    pid_t child = fork();
    if (child == -1)
        return ChildEnd::Unanswered;
    if (child == 0) {
        int code = 1;
        try {
            FixedClock clock = fixedClockAt(today);
            Application app(AppConfig{folder, &clock, nullptr});
            app.state().store.onWrite([killedAt](int n) {
                if (n == killedAt)
                    raise(SIGKILL);
            });
            code = app.handle(request).body.find(expected) != std::string::npos ? 0 : 1;
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return ChildEnd::Unanswered;
    if (WIFSIGNALED(status))
        return ChildEnd::Killed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Answered : ChildEnd::Unanswered;
}

} // namespace ornaki::test
