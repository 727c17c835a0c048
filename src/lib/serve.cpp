// Local HTTP server adapter.
#include "serve.hpp"

#include "core/helpers.hpp"
#include "core/http.hpp"
#include "core/progress.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace ornaki {

namespace {

constexpr const char* COOKIE_NAME = "ornaki_cle";

// 24 random bytes give a key of 48 hexadecimal digits, which can stand in a URL and in a cookie
// without escaping. A failed draw throws, so the server never starts with a partly filled key.
std::string randomKey()
{
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("Clé d'accès impossible à tirer");
    static const char* hex = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 becomes "a7".
        key += hex[b >> 4];
        key += hex[b & 15];
    }
    return key;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies. It reads a.size() bytes
// from both sides, so the sizes must be compared first.
bool sameSecret(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Value of the first cookie called `name` in a header such as "a=1; b=2". Empty when absent, which
// the handler then refuses because the key is never empty.
std::string cookieValue(const std::string& header, std::string_view name)
{
    std::string_view rest = header;
    while (!rest.empty()) {
        auto semi = rest.find(';');
        auto part = rest.substr(0, semi);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        // Requiring '=' right after the name keeps a longer name with the same beginning from
        // matching; the strict size test keeps that index in range.
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
        // After the last pair `semi` is npos, and npos + 1 wraps to 0: without this case the same
        // text would be read again forever.
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    }
    return {};
}

Request toRequest(const httplib::Request& in)
{
    Request out;
    out.method = in.method;
    // The path and the raw body (a file's text) as well-formed UTF-8, as the window delivers them.
    out.path = validUtf8(in.path);
    auto question = in.target.find('?');
    if (question != std::string::npos)
        out.query = parseUrlEncoded(std::string_view(in.target).substr(question + 1));
    out.body = validUtf8(in.body);
    // A prefix test, so a type followed by "; charset=UTF-8" still counts as a form.
    if (in.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        out.form = parseFormFields(in.body);
    out.hostPresent = false;
    return out;
}

void refuse(httplib::Response& res)
{
    res.status = 403;
    res.set_content("Accès refusé", "text/plain; charset=utf-8");
}

} // namespace

// The whole header must match, port included: for port 8080, "localhost:8080" passes while
// "localhost" alone does not.
bool loopbackHostAllowed(const std::string& host, int port)
{
    std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool originAllowed(const std::string& origin, int port)
{
    // A missing header reads as an empty text here.
    if (origin.empty())
        return true;
    std::string suffix = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
}

int runServer(RequestHandler& app, int port)
{
    // Stop cleanly on SIGINT/SIGTERM: block them here and wait for them on a thread of their own.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit this mask, so it must be set before any is started: a signal then stays
    // pending for `sigwait` instead of ending the process in some other thread.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    httplib::Server server;
    const std::string key = randomKey();
    std::mutex appMutex;
    // The handler captures this by reference: with port 0 the real port is known only after
    // binding, and the header checks must compare against that one.
    int boundPort = port;

    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        if (!loopbackHostAllowed(req.get_header_value("Host"), boundPort) ||
            !originAllowed(req.get_header_value("Origin"), boundPort))
            return refuse(res);
        if (req.has_param("cle")) {
            if (!sameSecret(req.get_param_value("cle"), key))
                return refuse(res);
            // 303 makes the browser fetch "/" with a GET, carrying the new cookie and no longer
            // showing the key in the address.
            res.status = 303;
            res.set_header("Set-Cookie", std::string(COOKIE_NAME) + "=" + key + "; HttpOnly; SameSite=Strict; Path=/");
            res.set_header("Location", "/");
            return;
        }
        if (!sameSecret(cookieValue(req.get_header_value("Cookie"), COOKIE_NAME), key))
            return refuse(res);
        Response answer;
        if (progress::isRequest(req.path)) {
            // Outside the lock: it tells what the request holding the lock is doing.
            answer = progress::answer(toRequest(req));
        } else {
            // `progress::finish` runs before the lock is released, so it cannot clear the progress
            // of the next request.
            std::lock_guard lock(appMutex);
            answer = app.handle(toRequest(req));
            progress::finish();
        }
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            res.set_header(name, value);
        res.set_content(std::move(answer.body), answer.contentType);
    };
    // Loopback needs no compression, and compressing a large screen with brotli takes most of a second.
    // The request object httplib hands us is its own non-const one, so dropping the header is sound.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        const_cast<httplib::Headers&>(req.headers).erase("Accept-Encoding");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(".*", handler);
    server.Post(".*", handler);

    // Both ways of binding report failure through `boundPort`, tested once below.
    if (port == 0)
        boundPort = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        boundPort = -1;
    if (boundPort <= 0) {
        std::cerr << "Erreur pendant le démarrage de ORNAKI Bovara : port indisponible\n";
        return 1;
    }
    // std::endl flushes, so a program reading this through a pipe gets the address before the
    // server starts to block.
    std::cout << "ORNAKI Bovara est servi sur http://127.0.0.1:" << boundPort << "/?cle=" << key << std::endl;

    // Started only once the port is bound: returning early with an unjoined std::thread would
    // terminate the process.
    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    server.listen_after_bind();
    // Wake the waiter if the server ended by itself.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The waiter uses `signals` and `server` by reference, so it must end before they go out of
    // scope.
    waiter.join();
    return 0;
}

} // namespace ornaki
