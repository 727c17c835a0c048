// Benchmarks: the store, register reading and writing, and every screen on the large cooperative.
#include "fixture.hpp"

#include "core/application.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

namespace ornaki::bench {
namespace {

struct TempDir
{
    TempDir()
    {
        path = std::filesystem::temp_directory_path() / ("ornaki-bench-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// One application on the large cooperative, shared by the screen benchmarks.
struct Cooperative
{
    Cooperative() : clock(fixedClockAt("2025-09-15"))
    {
        {
            Store store(dir.path / "stockage-local.sqlite3");
            writeLargeCooperative(store);
        }
        app = std::make_unique<Application>(AppConfig{dir.path, &clock, nullptr});
    }
    static Cooperative& get()
    {
        static Cooperative instance;
        return instance;
    }
    Response send(const std::string& method, const std::string& path, std::map<std::string, std::string> form = {})
    {
        Request request;
        request.method = method;
        auto question = path.find('?');
        request.path = path.substr(0, question);
        if (question != std::string::npos)
            request.query = parseUrlEncoded(path.substr(question + 1));
        request.form = std::move(form);
        return app->handle(request);
    }
    TempDir dir;
    FixedClock clock;
    std::unique_ptr<Application> app;
};

void BM_StoreSetSmall(benchmark::State& state)
{
    TempDir dir;
    Store store(dir.path / "s.sqlite3");
    std::string value(1000, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(store.set("ornaki-elevage-test", value));
}
BENCHMARK(BM_StoreSetSmall)->Unit(benchmark::kMillisecond);

void BM_StoreGetSmall(benchmark::State& state)
{
    TempDir dir;
    Store store(dir.path / "s.sqlite3");
    store.set("ornaki-elevage-test", std::string(1000, 'x'));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.get("ornaki-elevage-test"));
}
BENCHMARK(BM_StoreGetSmall)->Unit(benchmark::kMicrosecond);

// The animals register of the data set is about 10 MB of JSON.
struct AnimalsRegister
{
    AnimalsRegister()
    {
        Store scratch(dir.path / "scratch.sqlite3");
        writeLargeCooperative(scratch);
        text = *scratch.get(StorageKey::animaux);
        rows = *loadCollection(scratch, StorageKey::animaux);
    }
    TempDir dir;
    std::string text;
    json::array rows;
};

void BM_LoadCollectionParse10MB(benchmark::State& state)
{
    AnimalsRegister reg;
    Store store(reg.dir.path / "s.sqlite3");
    store.set(StorageKey::animaux, reg.text);
    for (auto _ : state) {
        state.PauseTiming();
        store.set(StorageKey::animaux, reg.text);  // drops the parse cache
        state.ResumeTiming();
        benchmark::DoNotOptimize(loadCollection(store, StorageKey::animaux));
    }
    state.counters["MB"] = static_cast<double>(reg.text.size()) / 1e6;
}
BENCHMARK(BM_LoadCollectionParse10MB)->Unit(benchmark::kMillisecond);

void BM_LoadCollectionCached(benchmark::State& state)
{
    AnimalsRegister reg;
    Store store(reg.dir.path / "s.sqlite3");
    store.set(StorageKey::animaux, reg.text);
    loadCollection(store, StorageKey::animaux);
    for (auto _ : state)
        benchmark::DoNotOptimize(loadCollection(store, StorageKey::animaux));
}
BENCHMARK(BM_LoadCollectionCached)->Unit(benchmark::kMicrosecond);

void BM_SaveCollection10MB(benchmark::State& state)
{
    AnimalsRegister reg;
    Store store(reg.dir.path / "s.sqlite3");
    for (auto _ : state)
        benchmark::DoNotOptimize(saveCollection(store, StorageKey::animaux, reg.rows));
}
BENCHMARK(BM_SaveCollection10MB)->Unit(benchmark::kMillisecond);

void BM_StartUp(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh store object has an empty parse cache, as at a real start.
        Store store(coop.dir.path / "stockage-local.sqlite3");
        AppState fresh(store, coop.clock, nullptr);
        state.ResumeTiming();
        startUp(fresh);
    }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond);

// Switching to a module: re-reading the registers and drawing its screen.
void BM_Screen(benchmark::State& state, const char* moduleId)
{
    auto& coop = Cooperative::get();
    std::string path = std::string("/module?id=") + moduleId;
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("GET", path));
}

void registerScreens()
{
    for (const auto& module : MODULES())
        benchmark::RegisterBenchmark(("BM_Screen/" + std::string(module.id)).c_str(), BM_Screen, module.id.data())
            ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace ornaki::bench

int main(int argc, char** argv)
{
    ornaki::bench::registerScreens();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

namespace ornaki::bench {
namespace {

void BM_ToJsonText10MB(benchmark::State& state)
{
    AnimalsRegister reg;
    for (auto _ : state)
        benchmark::DoNotOptimize(toJsonText(reg.rows));
}
BENCHMARK(BM_ToJsonText10MB)->Unit(benchmark::kMillisecond);

void BM_StoreSet10MB(benchmark::State& state)
{
    AnimalsRegister reg;
    Store store(reg.dir.path / "s.sqlite3");
    for (auto _ : state)
        benchmark::DoNotOptimize(store.set(StorageKey::animaux, reg.text));
}
BENCHMARK(BM_StoreSet10MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ornaki::bench
