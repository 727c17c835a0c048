// Benchmarks: the store, register reading and writing, and every screen on the large cooperative.
#include "fixture.hpp"

#include "core/application.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/memory.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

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
    Response send(const std::string& method, const std::string& path, FormFields form = {})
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
        store.set(StorageKey::animaux, reg.text); // drops the parse cache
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

// The animals screen on 20,000 animals: a search (typed fresh each time, so the lowered texts are
// reused but the filtering is not), and a species filter.
void BM_AnimalsSearch(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=animaux");
    const char* searches[] = {"azawak", "ne-1001", "bella", "robe blanche", "mâle"};
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send(
            "POST", "/animaux/filtre", {{"recherche", searches[i++ % 5]}, {"espece", "Toutes"}, {"statut", "Tous"}}));
}
BENCHMARK(BM_AnimalsSearch)->Unit(benchmark::kMillisecond);

void BM_AnimalsSpeciesFilter(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=animaux");
    const char* species[] = {"Bovin", "Ovin", "Caprin", "Camelin"};
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("POST", "/animaux/filtre",
                                           {{"recherche", ""}, {"espece", species[i++ % 4]}, {"statut", "Présents"}}));
}
BENCHMARK(BM_AnimalsSpeciesFilter)->Unit(benchmark::kMillisecond);

// The sheet of the animal with the most descendants.
void BM_AnimalSheetManyDescendants(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    std::map<std::string, int> offspring;
    for (const auto& row : *loadCollection(coop.app->state().store, StorageKey::animaux))
        for (auto parent : {"mereId", "pereId"})
            if (auto id = textOf(row.as_object(), parent); !id.empty())
                ++offspring[id];
    auto most = std::max_element(offspring.begin(), offspring.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    state.counters["descendants"] = most->second;
    std::string path = "/animaux/fiche?id=" + most->first;
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("GET", path));
}
BENCHMARK(BM_AnimalSheetManyDescendants)->Unit(benchmark::kMillisecond);

// An animal present on the farm, its record's form values and a farm, for the save benchmarks.
struct AnimalForm
{
    std::string id;
    FormFields fields;
};
AnimalForm presentAnimal(Cooperative& coop)
{
    AnimalForm form;
    for (const auto& row : *coop.app->state().registers.rows(StorageKey::animaux)) {
        const json::object& animal = row.as_object();
        if (textOf(animal, "statut") != "Présent")
            continue;
        form.id = textOf(animal, "id");
        for (auto field : {"identifiant", "nom", "espece", "race", "sexe", "dateNaissance", "mereId", "pereId",
                           "troupeauId", "elevageId", "origine", "dateEntree", "signes", "observations"})
            form.fields.emplace(field, textOf(animal, field));
    }
    form.fields.emplace("id", form.id);
    return form;
}

// Each save below is a whole request: checks, the commit of one record, and the answer's HTML (the screen).
void BM_AnimalEditSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=animaux");
    AnimalForm form = presentAnimal(coop);
    int n = 0;
    for (auto _ : state) {
        form.fields.erase("observations");
        form.fields.emplace("observations", "Vue le " + std::to_string(++n));
        benchmark::DoNotOptimize(coop.send("POST", "/animaux/enregistrer", form.fields));
    }
}
BENCHMARK(BM_AnimalEditSave)->Unit(benchmark::kMillisecond);

void BM_AnimalCreate(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=animaux");
    AnimalForm form = presentAnimal(coop);
    form.fields.erase("id");
    form.fields.erase("mereId");
    form.fields.erase("pereId");
    int n = 0;
    for (auto _ : state) {
        form.fields.erase("identifiant");
        form.fields.emplace("identifiant", "BENCH-" + std::to_string(++n));
        benchmark::DoNotOptimize(coop.send("POST", "/animaux/enregistrer", form.fields));
    }
}
BENCHMARK(BM_AnimalCreate)->Unit(benchmark::kMillisecond);

void BM_AnimalExit(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=animaux");
    std::string id = presentAnimal(coop).id;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            coop.send("POST", "/animaux/sortie/enregistrer", {{"id", id}, {"statut", "Mort"}, {"date", "2025-09-15"}}));
        state.PauseTiming();
        coop.send("POST", "/animaux/reintegrer", {{"id", id}});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnimalExit)->Unit(benchmark::kMillisecond);

void BM_AnimalReinstate(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=animaux");
    std::string id = presentAnimal(coop).id;
    for (auto _ : state) {
        state.PauseTiming();
        coop.send("POST", "/animaux/sortie/enregistrer", {{"id", id}, {"statut", "Mort"}, {"date", "2025-09-15"}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(coop.send("POST", "/animaux/reintegrer", {{"id", id}}));
    }
}
BENCHMARK(BM_AnimalReinstate)->Unit(benchmark::kMillisecond);

void registerScreens()
{
    for (const auto& module : MODULES())
        benchmark::RegisterBenchmark(("BM_Screen/" + std::string(module.id)).c_str(), BM_Screen, module.id.data())
            ->Unit(benchmark::kMillisecond);
}

} // namespace
} // namespace ornaki::bench

int main(int argc, char** argv)
{
    ornaki::tuneMemoryForLargeRegisters();
    // `benchmarks --fixture DIR` writes the data set into DIR's store, to try the application on it.
    if (argc == 3 && std::string_view(argv[1]) == "--fixture") {
        std::filesystem::create_directories(argv[2]);
        ornaki::Store store(std::filesystem::path(argv[2]) / "stockage-local.sqlite3");
        ornaki::bench::writeLargeCooperative(store);
        return 0;
    }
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

} // namespace
} // namespace ornaki::bench

namespace ornaki::bench {
namespace {

void BM_CopyRegisterDefault(benchmark::State& state)
{
    AnimalsRegister reg;
    for (auto _ : state) {
        json::array copy(reg.rows);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyRegisterDefault)->Unit(benchmark::kMillisecond);

void BM_CopyRegisterMonotonic(benchmark::State& state)
{
    AnimalsRegister reg;
    for (auto _ : state) {
        json::array copy(reg.rows, json::make_shared_resource<json::monotonic_resource>());
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyRegisterMonotonic)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ornaki::bench
