// `benchmarks --central URI N1,N2,…` (run by bench/central.sh, `make bench-central`): installations made from the
// large cooperative, each with its regions and species shifted so that no two are alike, pushed one after the
// other to the central database at URI (already prepared with --central-init); at each count N the central
// read-only mode is timed: its opening (every figure read), the national dashboard drawn, a filter change, one
// installation chosen, one installation's daily push of 500 changed records, and every installation read again
// after it.
#include "central/central_mode.hpp"
#include "consolidation/consolidation.hpp"
#include "core/app_state.hpp"
#include "core/application.hpp"
#include "fixture.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace ornaki::bench {

namespace {

constexpr std::array<const char*, 8> NIGER = {"Agadez", "Diffa",  "Dosso",     "Maradi",
                                              "Niamey", "Tahoua", "Tillabéri", "Zinder"};
constexpr std::array<const char*, 5> SPECIES = {"Bovin", "Ovin", "Caprin", "Camelin", "Volaille"};

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Installation k's own places and species: regions turned by k (every fifth typed in lower case), and one
// animal in five of a species chosen by k.
void vary(Store& store, std::size_t k)
{
    for (auto key : {StorageKey::eleveurs, StorageKey::elevages}) {
        json::array rows = *loadCollection(store, key);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::string region = NIGER[(i + k) % NIGER.size()];
            if (i % 5 == 0)
                std::transform(region.begin(), region.end(), region.begin(),
                               [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
            rows[i].as_object()["region"] = region;
        }
        saveCollection(store, key, rows);
    }
    json::array animals = *loadCollection(store, StorageKey::animaux);
    for (std::size_t i = 0; i < animals.size(); ++i)
        if ((i + k) % 5 == 0)
            animals[i].as_object()["espece"] = SPECIES[(i / 5 + k) % SPECIES.size()];
    saveCollection(store, StorageKey::animaux, animals);
}

std::vector<std::size_t> countsOf(std::string_view text)
{
    std::vector<std::size_t> counts;
    std::stringstream in{std::string(text)};
    for (std::string item; std::getline(in, item, ',');)
        if (std::size_t n = std::strtoul(item.c_str(), nullptr, 10); n > 0)
            counts.push_back(n);
    std::sort(counts.begin(), counts.end());
    return counts;
}

Request post(std::string path, FormFields form = {})
{
    Request request;
    request.method = "POST";
    if (auto q = path.find('?'); q != std::string::npos) {
        request.query = parseUrlEncoded(path.substr(q + 1));
        path.resize(q);
    }
    request.path = path;
    request.form = std::move(form);
    return request;
}

} // namespace

int runCentralBench(const std::filesystem::path& workDir, const std::filesystem::path& cacheDir, std::string_view uri,
                    std::string_view counts)
{
    std::vector<std::size_t> targets = countsOf(counts);
    if (targets.empty()) {
        std::fprintf(stderr, "CENTRAL_N : indiquez des nombres d'installations (ex. 5,20)\n");
        return 2;
    }
    std::filesystem::remove_all(workDir); // what an earlier run left
    std::filesystem::create_directories(workDir);
    FixedClock clock = fixedClockAt("2025-09-15");
    std::size_t made = 0;
    std::filesystem::path last;
    for (std::size_t target : targets) {
        double pushMs = 0;
        std::size_t pushed = 0;
        for (; made < target; ++made) {
            // Each installation in a data folder of its own, removed once pushed; the last one is kept for the
            // daily push.
            std::filesystem::path dir = workDir / ("installation-" + std::to_string(made));
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            copyCachedCooperative(cacheDir, 1, dir / "stockage-local.sqlite3");
            {
                Store store(dir / "stockage-local.sqlite3");
                vary(store, made);
            }
            Application app(AppConfig{dir, &clock, nullptr});
            app.state().structure["nom"] = "Coopérative " + std::to_string(made + 1);
            auto start = std::chrono::steady_clock::now();
            consolidation::PushResult result = consolidation::push(app.state(), uri);
            pushMs += msSince(start);
            if (!result.complete) {
                std::fprintf(stderr, "%s\n", result.message.c_str());
                return 1;
            }
            pushed += result.sent;
            if (!last.empty())
                std::filesystem::remove_all(last);
            last = dir;
        }
        std::printf("N=%zu installations: %zu records pushed by the new ones in %.0f ms\n", target, pushed, pushMs);

        auto start = std::chrono::steady_clock::now();
        central::CentralMode mode(workDir / "absent.pgpass", uri);
        double openMs = msSince(start);
        start = std::chrono::steady_clock::now();
        Request page;
        std::size_t bytes = mode.handle(page).body.size();
        double drawMs = msSince(start);
        start = std::chrono::steady_clock::now();
        mode.handle(post("/national/filtre", {{"region", "Maradi"}}));
        double filterMs = msSince(start);
        start = std::chrono::steady_clock::now();
        mode.handle(post("/national/filiere?id=petits-ruminants"));
        double chainMs = msSince(start);
        start = std::chrono::steady_clock::now();
        mode.handle(post("/centrale/installation", {{"installation", mode.reading().installations.front().id}}));
        double oneMs = msSince(start);
        start = std::chrono::steady_clock::now();
        mode.handle(post("/national/actualiser"));
        double refreshMs = msSince(start);
        std::printf("  central mode: opened and every figure read %.0f ms; national dashboard drawn %.1f ms "
                    "(%zu bytes); region chosen %.1f ms; chain chosen %.1f ms; one installation chosen %.0f ms; "
                    "refreshed %.0f ms\n",
                    openMs, drawMs, bytes, filterMs, chainMs, oneMs, refreshMs);

        // The daily push of the last installation: 500 animals weighed again.
        Application app(AppConfig{last, &clock, nullptr});
        json::array animals = *loadCollection(app.state().store, StorageKey::animaux);
        for (std::size_t i = 0; i < 500 && i < animals.size(); ++i)
            animals[i * (animals.size() / 500)].as_object()["poids"] = static_cast<std::int64_t>(300 + target + i);
        saveCollection(app.state().store, StorageKey::animaux, animals);
        start = std::chrono::steady_clock::now();
        consolidation::PushResult daily = consolidation::push(app.state(), uri);
        std::printf("  daily push of 500 changed records: %zu sent in %.0f ms%s\n", daily.sent, msSince(start),
                    daily.complete ? "" : (" — " + daily.message).c_str());
        // Every installation again: only the one that pushed is read, the others come from what was kept.
        start = std::chrono::steady_clock::now();
        mode.handle(post("/centrale/installation", {{"installation", ""}}));
        std::printf("  every installation again after that push: %.0f ms\n", msSince(start));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace ornaki::bench
