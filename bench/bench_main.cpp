// Benchmarks: the store, register reading and writing, and every screen on the large cooperative.
#include "fixture.hpp"
#include "inventory/production_rules.hpp"

#include "commerce/sales_rules.hpp"

#include "alerts/alerts_rules.hpp"
#include "core/application.hpp"
#include "core/base64.hpp"
#include "core/csv.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/memory.hpp"
#include "core/pdf_labels.hpp"
#include "core/pdf_report.hpp"
#include "decision/forecasts_rules.hpp"
#include "livestock/animals.hpp"
#include "decision/national_rules.hpp"
#include "map/map_packs.hpp"
#include "map/map_view.hpp"

#include <benchmark/benchmark.h>
#include <hpdf.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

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

// Years of history of the data set the application benchmarks run on: BENCH_SCALE (1 unless set; 10 for ten
// years, about ten times the backup).
std::size_t benchYears()
{
    const char* scale = std::getenv("BENCH_SCALE");
    std::size_t years = scale ? static_cast<std::size_t>(std::strtoul(scale, nullptr, 10)) : 1;
    return years == 0 ? 1 : years;
}

// The generated stores are kept beside the benchmarks' executable, in the build folder, from run to run.
std::filesystem::path fixtureCache()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::temp_directory_path() : self.parent_path()) / "bench-cache";
}

// The process's resident memory now and at its peak, from the kernel's account of it.
std::string residentMemory()
{
    std::ifstream status("/proc/self/status");
    std::string line, now, peak;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            now = line.substr(6);
        else if (line.starts_with("VmHWM:"))
            peak = line.substr(6);
    }
    auto trimmed = [](std::string text) { return text.erase(0, text.find_first_not_of(" \t")); };
    return trimmed(now) + " (peak " + trimmed(peak) + ")";
}

void writeBenchCooperative(const std::filesystem::path& file)
{
    copyCachedCooperative(fixtureCache(), benchYears(), file);
}

// One application on the large cooperative, shared by the screen benchmarks.
struct Cooperative
{
    Cooperative() : clock(fixedClockAt("2025-09-15"))
    {
        writeBenchCooperative(dir.path / "stockage-local.sqlite3");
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

// ---- One record's commit against a bare one-row SQLite commit on the same file -----------------------

// The large cooperative in a store of its own, with a second plain connection on the same file (same
// settings) that writes one row of a scratch table: the floor a one-record commit is compared with.
struct RecordCommits
{
    RecordCommits()
    {
        writeBenchCooperative(dir.path / "stockage-local.sqlite3");
        store = std::make_unique<Store>(dir.path / "stockage-local.sqlite3");
        const auto& animals = *loadCollection(*store, StorageKey::animaux);
        json::object animal = animals[animals.size() / 2].as_object();
        for (const char* note : {"Boiterie légère, à surveiller", "Rétablie"}) {
            animal["observations"] = note;
            versions.push_back(animal);
        }
        sqlite3_open((dir.path / "stockage-local.sqlite3").c_str(), &bare);
        sqlite3_exec(bare,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=5000;"
                     "PRAGMA cache_size=-65536; CREATE TABLE IF NOT EXISTS scratch(k INTEGER PRIMARY KEY, v TEXT);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(bare, "INSERT OR REPLACE INTO scratch(k, v) VALUES(1, ?1)", -1, &insert, nullptr);
    }
    ~RecordCommits()
    {
        sqlite3_finalize(insert);
        sqlite3_close(bare);
    }
    static RecordCommits& get()
    {
        static RecordCommits instance;
        return instance;
    }
    bool commitRecord(std::size_t i)
    {
        MultiKeyWrite operation(*store);
        operation.records(StorageKey::animaux).put(versions[i % 2]);
        return operation.commit();
    }
    bool commitBareRow(std::size_t i)
    {
        const std::string value = toJsonText(versions[i % 2]);
        sqlite3_exec(bare, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(insert, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        bool ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        return sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }
    TempDir dir;
    std::unique_ptr<Store> store;
    std::vector<json::object> versions;
    sqlite3* bare = nullptr;
    sqlite3_stmt* insert = nullptr;
};

double nowMicroseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

void BM_BareRowCommit(benchmark::State& state)
{
    auto& fixture = RecordCommits::get();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.commitBareRow(i++));
}
BENCHMARK(BM_BareRowCommit)->Unit(benchmark::kMillisecond);

// Saving one animal of the 20,000: one row rewritten, the cached register edited in place. Counters: the
// median wall and CPU time of a record commit, the median of as many bare commits run right after, and
// their ratio.
void BM_RecordCommit(benchmark::State& state)
{
    auto& fixture = RecordCommits::get();
    loadCollection(*fixture.store, StorageKey::animaux); // the screens hold it parsed
    std::vector<double> wall;
    std::vector<double> cpu;
    std::size_t i = 0;
    for (auto _ : state) {
        double w = nowMicroseconds(CLOCK_MONOTONIC);
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        benchmark::DoNotOptimize(fixture.commitRecord(i++));
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        wall.push_back(nowMicroseconds(CLOCK_MONOTONIC) - w);
    }
    std::vector<double> bare;
    for (std::size_t n = 0; n < wall.size(); ++n) {
        double w = nowMicroseconds(CLOCK_MONOTONIC);
        fixture.commitBareRow(n);
        bare.push_back(nowMicroseconds(CLOCK_MONOTONIC) - w);
    }
    state.counters["record_us"] = median(wall);
    state.counters["record_cpu_us"] = median(cpu);
    state.counters["bare_us"] = median(bare);
    state.counters["ratio"] = median(wall) / median(bare);
}
BENCHMARK(BM_RecordCommit)->Unit(benchmark::kMillisecond);

// Opening the large store: reading every key's size, the 45 MB of rows included.
void BM_OpenLargeStore(benchmark::State& state)
{
    auto& fixture = RecordCommits::get();
    for (auto _ : state)
        benchmark::DoNotOptimize(Store(fixture.dir.path / "stockage-local.sqlite3"));
}
BENCHMARK(BM_OpenLargeStore)->Unit(benchmark::kMillisecond);

// Opening the large store and its first growing save (one animal appended; taken off again untimed). Arg 0: the
// registers' sizes stored with each commit, read at opening. Arg 1: a file without them (cleared before each
// opening), where the first growing save measures every register's rows first, as every opening once did.
void BM_OpenAndFirstGrowingSave(benchmark::State& state)
{
    TempDir dir;
    auto file = dir.path / "stockage-local.sqlite3";
    writeBenchCooperative(file);
    { Store converted(file); } // in today's layout
    auto clearSizes = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "UPDATE registers SET count = NULL", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    json::object added{{"id", "bench-ajout"}, {"code", "BENCH-1"}, {"espece", "Bovin"}};
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) == 1)
            clearSizes();
        state.ResumeTiming();
        {
            Store store(file);
            MultiKeyWrite operation(store);
            operation.records(StorageKey::animaux).prepend(added);
            benchmark::DoNotOptimize(operation.commit());
            state.PauseTiming();
            MultiKeyWrite undo(store);
            undo.records(StorageKey::animaux).remove("bench-ajout");
            undo.commit();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndFirstGrowingSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The 20,000 animals' text assembled from their rows.
void BM_GetAnimalsFromRows(benchmark::State& state)
{
    auto& fixture = RecordCommits::get();
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.store->get(StorageKey::animaux));
}
BENCHMARK(BM_GetAnimalsFromRows)->Unit(benchmark::kMillisecond);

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

// What a start costs beyond the window: the application built on the large cooperative's file (the store
// opened, the registers read), its first screen drawn ahead, then drawn again as the page asks for it.
void BM_ApplicationFirstScreen(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    double answerMs = 0;
    for (auto _ : state) {
        Application app(AppConfig{coop.dir.path, &coop.clock, nullptr});
        app.warmFirstScreen();
        Request request;
        request.method = "GET";
        request.path = "/demarrage";
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(app.handle(request));
        answerMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // The page's request alone, once the window's worker has built the application and drawn it ahead.
    state.counters["answer_ms"] = answerMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ApplicationFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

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
        break;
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

// Opening the new-animal form on 20,000 animals: the parents are a type-to-filter box, not two selects of
// thousands of options, so the dialog stays small; then the first matches typed in the mother's box.
void BM_AnimalFormOpen(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=animaux");
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("GET", "/animaux/formulaire"));
    state.counters["bytes"] = static_cast<double>(coop.send("GET", "/animaux/formulaire").body.size());
}
BENCHMARK(BM_AnimalFormOpen)->Unit(benchmark::kMillisecond);

void BM_AnimalParentLookup(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=animaux");
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("GET", "/animaux/parents?sexe=Femelle&espece=Bovin&q=ne"));
}
BENCHMARK(BM_AnimalParentLookup)->Unit(benchmark::kMillisecond);

// A realised herd vaccination with its cost, saved with its expense in one operation among 40,000
// interventions: checks, the two records committed, and the answer's HTML (the health screen).
void BM_InterventionWithExpenseSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=sante");
    std::string herd;
    for (const auto& row : *coop.app->state().registers.rows(StorageKey::troupeaux))
        if (textOf(row.as_object(), "statut") == "Actif") {
            herd = textOf(row.as_object(), "id");
            break;
        }
    FormFields form{{"id", ""},
                    {"type", "Vaccination"},
                    {"statut", "Réalisé"},
                    {"date", "2025-09-15"},
                    {"cible", "Troupeau"},
                    {"animalId", ""},
                    {"troupeauId", herd},
                    {"motif", "Pasteurellose"},
                    {"produit", "Pastovax"},
                    {"dose", "2 ml"},
                    {"voie", "Injectable sous-cutanée"},
                    {"veterinaire", "Dr Garba"},
                    {"cout", "25000"},
                    {"delaiAttenteJours", "0"},
                    {"prochainRappel", ""},
                    {"depense", "on"},
                    {"observations", ""}};
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("POST", "/sante/enregistrer", form));
}
BENCHMARK(BM_InterventionWithExpenseSave)->Unit(benchmark::kMillisecond);

// A realised treatment of a herd of 200 present animals drawing its product from a veterinary article, as a
// whole request: checks, the intervention, its expense and its stock movement with the article in one
// operation, and the answer. Counter: the request's median CPU time.
void BM_HerdTreatmentWithStockSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    Registers& registers = coop.app->state().registers;
    static std::string herd;
    const std::string articleId = "bench-pharmacie";
    if (herd.empty()) {
        for (const auto& row : *registers.rows(StorageKey::troupeaux))
            if (textOf(row.as_object(), "statut") == "Actif") {
                herd = textOf(row.as_object(), "id");
                break;
            }
        // The herd holds exactly 200 present animals; the article enough for every run.
        MultiKeyWrite op = registers.operation();
        std::size_t members = 0;
        for (const auto& row : *registers.rows(StorageKey::animaux)) {
            const json::object& animal = row.as_object();
            bool present = textOf(animal, "statut") == "Présent";
            bool member = textOf(animal, "troupeauId") == herd;
            if (present && members < 200) {
                ++members;
                if (!member) {
                    json::object moved = animal;
                    moved["troupeauId"] = herd;
                    op.records(StorageKey::animaux).put(std::move(moved));
                }
            } else if (present && member) {
                json::object moved = animal;
                moved["troupeauId"] = "";
                op.records(StorageKey::animaux).put(std::move(moved));
            }
        }
        op.records(StorageKey::stocks)
            .prepend(json::object{{"id", articleId},
                                  {"code", "STK-9999"},
                                  {"produit", "Oxytétracycline 20 %"},
                                  {"categorie", "Vétérinaire"},
                                  {"quantite", 1e9},
                                  {"unite", "litres"},
                                  {"emplacement", "Pharmacie vétérinaire"},
                                  {"seuilAlerte", 0},
                                  {"observations", ""},
                                  {"createdAt", "2025-01-01T08:00:00.000Z"}});
        op.commit();
    }
    coop.send("GET", "/module?id=sante");
    FormFields form{{"id", ""},
                    {"type", "Traitement"},
                    {"statut", "Réalisé"},
                    {"date", "2025-09-15"},
                    {"cible", "Troupeau"},
                    {"animalId", ""},
                    {"troupeauId", herd},
                    {"motif", "Pasteurellose"},
                    {"produit", "Oxytétracycline"},
                    {"dose", "10 ml"},
                    {"voie", "Injectable intramusculaire"},
                    {"veterinaire", "Dr Garba"},
                    {"cout", "80000"},
                    {"delaiAttenteJours", "0"},
                    {"prochainRappel", ""},
                    {"stockId", articleId},
                    {"doseParAnimal", "10"},
                    {"uniteDose", "ml"},
                    {"depense", "on"},
                    {"observations", ""}};
    std::vector<double> cpu;
    for (auto _ : state) {
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/sante/enregistrer", form);
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("Sortie de stock : 2 litres.") == std::string::npos) {
            state.SkipWithError("the treatment did not draw its 200 × 10 ml");
            break;
        }
    }
    if (!cpu.empty())
        state.counters["request_cpu_ms"] = median(cpu) / 1000;
}
BENCHMARK(BM_HerdTreatmentWithStockSave)->Unit(benchmark::kMillisecond);

// Tag sheets of 2,000 animals of the large cooperative on the default 3 × 8 sheet (84 pages): each label's
// texts and its QR code encoded and drawn, and the file compressed and serialised.
void BM_LabelSheets2000(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    Registers& registers = coop.app->state().registers;
    std::vector<AnimalLabel> labels;
    for (const auto& row : *registers.rows(StorageKey::animaux)) {
        if (labels.size() == 2000)
            break;
        const json::object& animal = row.as_object();
        const json::object* farm = registers.recordById(StorageKey::elevages, textField(animal, "elevageId"));
        labels.push_back({textOf(animal, "identifiant"),
                          labels.size() % 2 ? "250268500" + std::to_string(100000 + labels.size()) : "",
                          textOf(animal, "espece"), textOf(animal, "sexe"),
                          formatDateFr(textField(animal, "dateNaissance")), farm ? textOf(*farm, "nom") : ""});
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        PdfBuild built = buildLabelsPdf(labels, labelSheet("3x8"));
        if (!built.error.empty()) {
            state.SkipWithError("the sheets were not built");
            break;
        }
        bytes = built.bytes.size();
    }
    state.counters["labels"] = static_cast<double>(labels.size());
    state.counters["pdf_kb"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_LabelSheets2000)->Unit(benchmark::kMillisecond);

// A new hand-entered operation among 20,000, as a whole request: checks, its code, the commit of one record
// and the answer's HTML (the screen with its cards).
void BM_FinanceSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=finances");
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("POST", "/finances/enregistrer",
                                           {{"type", "Dépense"},
                                            {"dateOperation", "2025-09-15"},
                                            {"libelle", "Achat de sel " + std::to_string(++n)},
                                            {"categorie", "Alimentation"},
                                            {"montant", "2500"},
                                            {"modePaiement", "Espèces"},
                                            {"observations", ""}}));
}
BENCHMARK(BM_FinanceSave)->Unit(benchmark::kMillisecond);

void BM_FinanceSearch(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=finances");
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("POST", "/finances/filtre",
                                           {{"recherche", n++ % 2 ? "camion" : "santé"}, {"filtreType", "Dépense"}}));
}
BENCHMARK(BM_FinanceSearch)->Unit(benchmark::kMillisecond);

// Adding one course, then one quality check, as whole requests: checks, one appended record, the screen.
void BM_TrainingSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=formations");
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("POST", "/formations/enregistrer",
                                           {{"theme", "Santé animale " + std::to_string(++n)},
                                            {"formateur", "Dr Issa"},
                                            {"lieu", "Dakoro"},
                                            {"dateDebut", "2025-09-20"},
                                            {"dateFin", "2025-09-22"},
                                            {"statut", "Planifiée"}}));
}
BENCHMARK(BM_TrainingSave)->Unit(benchmark::kMillisecond);

void BM_QualitySave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=qualite-tracabilite");
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("POST", "/qualite-tracabilite/enregistrer",
                                           {{"date", "2025-09-15"},
                                            {"produitLot", "Lait cru – Lot " + std::to_string(++n)},
                                            {"resultat", "Conforme"},
                                            {"observations", ""}}));
}
BENCHMARK(BM_QualitySave)->Unit(benchmark::kMillisecond);

// One weighing of a present animal, a whole request: checks, the commit, the growth and rows brought up to
// date, and the screen redrawn. Each iteration weighs another animal today (the data set stops the day before).
void BM_WeighingSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=pesees");
    std::vector<std::string> present;
    for (const auto& row : *coop.app->state().registers.rows(StorageKey::animaux))
        if (textOf(row.as_object(), "statut") == "Présent")
            present.push_back(textOf(row.as_object(), "id"));
    static std::size_t i = 0; // across the runs: an animal is weighed once today
    std::size_t refused = 0;
    for (auto _ : state) {
        FormFields fields{{"id", ""},
                          {"animalId", present[i++ % present.size()]},
                          {"date", "2025-09-15"},
                          {"poids", "251,5"},
                          {"methode", "Balance"},
                          {"noteEtat", "3"},
                          {"perimetre", "0"},
                          {"observations", ""}};
        Response response = coop.send("POST", "/pesees/enregistrer", fields);
        refused += response.body.find("enregistrée") == std::string::npos;
    }
    state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_WeighingSave)->Unit(benchmark::kMillisecond);

// A herd entry of 50 animals, a whole request: 50 checks, one operation of 50 records, the screen redrawn.
// Eight herds are each given 50 present animals of their species first and take turns, so an animal's
// history grows as a farm's would; each entry takes a day none of the herd's animals was weighed on.
void BM_HerdWeighingSave(benchmark::State& state)
{
    struct HerdSet
    {
        std::string herdId;
        std::vector<std::string> members;
        std::set<std::string> taken;
        std::string date = "2025-09-15";
    };
    static std::vector<HerdSet> sets; // across the runs: a day is used once
    auto& coop = Cooperative::get();
    Registers& registers = coop.app->state().registers;
    if (sets.empty()) {
        std::set<std::string> used;
        for (const auto& row : *registers.rows(StorageKey::troupeaux)) {
            if (sets.size() == 8)
                break;
            if (textOf(row.as_object(), "statut") == "Actif")
                sets.push_back({textOf(row.as_object(), "id"), {}, {}});
        }
        for (HerdSet& set : sets) {
            const json::object* herd = registers.recordById(StorageKey::troupeaux, set.herdId);
            std::string espece = textOf(*herd, "espece");
            MultiKeyWrite op = registers.operation();
            for (const auto& row : *registers.rows(StorageKey::animaux)) {
                const json::object& animal = row.as_object();
                std::string id = textOf(animal, "id");
                if (set.members.size() == 50 || textOf(animal, "statut") != "Présent" ||
                    textOf(animal, "espece") != espece || textOf(animal, "dateNaissance") > "2024-01-01" ||
                    !used.insert(id).second)
                    continue;
                set.members.push_back(id);
                if (textOf(animal, "troupeauId") != set.herdId) {
                    json::object moved = animal;
                    moved["troupeauId"] = set.herdId;
                    op.records(StorageKey::animaux).put(std::move(moved));
                }
            }
            op.commit();
            for (const auto& row : *registers.rows(StorageKey::pesees))
                if (std::find(set.members.begin(), set.members.end(), textOf(row.as_object(), "animalId")) !=
                    set.members.end())
                    set.taken.insert(textOf(row.as_object(), "date"));
        }
    }
    coop.send("GET", "/module?id=pesees");
    std::size_t turn = 0, refused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HerdSet& set = sets[turn++ % sets.size()];
        do
            set.date = addDays(set.date, -1);
        while (set.taken.count(set.date));
        FormFields fields{{"troupeauId", set.herdId}, {"date", set.date}, {"methode", "Balance"}};
        for (std::size_t n = 0; n < set.members.size(); ++n)
            fields.emplace("poids:" + set.members[n], std::to_string(200 + n) + ",5");
        state.ResumeTiming();
        Response response = coop.send("POST", "/pesees/troupeau/enregistrer", fields);
        refused += response.body.find("50 pesée(s) enregistrée(s)") == std::string::npos;
    }
    state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_HerdWeighingSave)->Unit(benchmark::kMillisecond);

// A whole request and the commit it makes, measured apart: the request's median CPU time, and the median
// wall time of its commit alone on a store of its own against as many bare one-row commits.
void commitCounters(benchmark::State& state, const std::vector<double>& cpu,
                    const std::function<void(MultiKeyWrite&, int)>& writes, int runs = 50)
{
    auto& fixture = RecordCommits::get();
    std::vector<double> wall, bare;
    for (int i = 0; i < runs; ++i) {
        MultiKeyWrite op(*fixture.store);
        writes(op, i);
        double w = nowMicroseconds(CLOCK_MONOTONIC);
        op.commit();
        wall.push_back(nowMicroseconds(CLOCK_MONOTONIC) - w);
    }
    for (std::size_t i = 0; i < wall.size(); ++i) {
        double w = nowMicroseconds(CLOCK_MONOTONIC);
        fixture.commitBareRow(i);
        bare.push_back(nowMicroseconds(CLOCK_MONOTONIC) - w);
    }
    if (!cpu.empty())
        state.counters["request_cpu_ms"] = median(cpu) / 1000;
    state.counters["commit_us"] = median(wall);
    state.counters["bare_us"] = median(bare);
    state.counters["ratio"] = median(wall) / median(bare);
}

// A birth of twins as a whole request on the large cooperative (8,000 events): the checks, the two young and
// the closed event in one commit, and the answer with the screen redrawn. Each iteration first serves the
// same cow again (not timed). Counters: the median wall time of the same three-record commit on a store of
// its own, the median of as many bare one-row commits run right after, and their ratio.
void BM_BirthOfTwinsSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=reproduction");
    Registers& registers = coop.app->state().registers;
    std::string femaleId, maleId;
    for (const auto& row : *registers.rows(StorageKey::animaux)) {
        const json::object& animal = row.as_object();
        if (textField(animal, "statut") != "Présent" || textField(animal, "espece") != "Bovin" ||
            textField(animal, "dateNaissance") >= "2024-01-01")
            continue;
        if (textField(animal, "sexe") == "Mâle" && maleId.empty())
            maleId = textOf(animal, "id");
        bool pending = false;
        for (const auto& e : *registers.rows(StorageKey::reproduction))
            pending = pending || (textField(e.as_object(), "femelleId") == textField(animal, "id") &&
                                  textField(e.as_object(), "issue") == "En attente");
        if (textField(animal, "sexe") == "Femelle" && femaleId.empty() && !pending)
            femaleId = textOf(animal, "id");
        if (!femaleId.empty() && !maleId.empty())
            break;
    }
    static int n = 0; // the young's identifiers stay unique over the benchmark's runs
    for (auto _ : state) {
        state.PauseTiming();
        coop.send("POST", "/reproduction/enregistrer",
                  {{"id", ""},
                   {"femelleId", femaleId},
                   {"methode", "Saillie naturelle"},
                   {"maleId", maleId},
                   {"dateSaillie", "2025-09-01"},
                   {"observations", ""}});
        std::string eventId;
        for (const auto& e : *registers.rows(StorageKey::reproduction))
            if (textField(e.as_object(), "femelleId") == femaleId && textField(e.as_object(), "issue") == "En attente")
                eventId = textOf(e.as_object(), "id");
        ++n;
        FormFields birth{{"id", eventId},
                         {"date", "2025-09-15"},
                         {"issue", "Mise bas normale"},
                         {"nbNes", "2"},
                         {"nbVivants", "2"},
                         {"identifiant-1", "JUM-" + std::to_string(n) + "-A"},
                         {"sexe-1", "Mâle"},
                         {"identifiant-2", "JUM-" + std::to_string(n) + "-B"},
                         {"sexe-2", "Femelle"}};
        state.ResumeTiming();
        Response answer = coop.send("POST", "/reproduction/mise-bas/enregistrer", birth);
        benchmark::DoNotOptimize(answer);
        if (answer.body.find("2 fiche(s) animal créée(s)") == std::string::npos) {
            auto toast = answer.body.find("✓ ");
            std::fprintf(stderr, "%s\n", answer.body.substr(toast == std::string::npos ? 0 : toast, 160).c_str());
            state.SkipWithError("the birth was not saved");
            break;
        }
    }

    // The same commit alone, against the bare one-row commit on the same file.
    auto& fixture = RecordCommits::get();
    loadCollection(*fixture.store, StorageKey::animaux);
    json::object event = loadCollection(*fixture.store, StorageKey::reproduction)->front().as_object();
    json::object young = fixture.versions[0];
    commitCounters(state, {}, [&](MultiKeyWrite& op, int i) {
        for (int k = 0; k < 2; ++k) {
            young["id"] = newUuid();
            op.records(StorageKey::animaux).prepend(young);
        }
        event["observations"] = "Mise bas " + std::to_string(i);
        op.records(StorageKey::reproduction).put(event);
    });
}
BENCHMARK(BM_BirthOfTwinsSave)->Unit(benchmark::kMillisecond);

// Opening the mating form on the large cooperative (the female and the male are lookup boxes).
void BM_MatingFormOpen(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=reproduction");
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("GET", "/reproduction/formulaire"));
    state.counters["bytes"] = static_cast<double>(coop.send("GET", "/reproduction/formulaire").body.size());
}
BENCHMARK(BM_MatingFormOpen)->Unit(benchmark::kMillisecond);

// The intervention form redrawn for an animal target, and one answer of the female lookup (typed "ne-1"):
// lookup boxes instead of every present animal as an option.
void BM_HealthFormAnimalTarget(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=sante");
    FormFields fields{{"id", ""}, {"statut", "Réalisé"}, {"cible", "Animal"}, {"date", "2025-09-15"}};
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("POST", "/sante/formulaire/redessiner", fields));
    state.counters["bytes"] =
        static_cast<double>(coop.send("POST", "/sante/formulaire/redessiner", fields).body.size());
}
BENCHMARK(BM_HealthFormAnimalTarget)->Unit(benchmark::kMillisecond);

void BM_FemaleLookup(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=reproduction");
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("GET", "/reproduction/femelles?q=ne-1"));
}
BENCHMARK(BM_FemaleLookup)->Unit(benchmark::kMillisecond);

// A new processing lot, then a new user, each saved as a whole request (checks, one record committed, the
// screen redrawn) on the large cooperative's 3,000 lots and 2,000 users.
void BM_ProcessingLotSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=transformation");
    int n = 0;
    for (auto _ : state) {
        FormFields form{{"date", "2025-03-14"},       {"reference", "TR-BENCH-" + std::to_string(++n)},
                        {"matiere", "Lait cru"},      {"produitFini", "Yaourt"},
                        {"quantiteEntree", "1 000"},  {"quantiteSortie", "250,5"},
                        {"unite", "litres"},          {"statut", "En cours"},
                        {"atelier", "Mini-laiterie"}, {"responsable", ""},
                        {"observations", ""}};
        benchmark::DoNotOptimize(coop.send("POST", "/transformation/enregistrer", std::move(form)));
    }
}
BENCHMARK(BM_ProcessingLotSave)->Unit(benchmark::kMillisecond);

void BM_UserSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=utilisateurs");
    int n = 0;
    for (auto _ : state) {
        FormFields form{{"nom", "Issa"},       {"prenom", "Awa"},     {"identifiant", "Bench" + std::to_string(++n)},
                        {"fonction", "Agent"}, {"structure", "Coop"}, {"role", "Comptable"}};
        benchmark::DoNotOptimize(coop.send("POST", "/utilisateurs/enregistrer", std::move(form)));
    }
}
BENCHMARK(BM_UserSave)->Unit(benchmark::kMillisecond);

// The dashboard right after an animal was saved elsewhere: its pass over the 20,000 animals is redone
// (BM_Screen/dashboard shows it drawn again with nothing changed).
void BM_DashboardAfterAnimalSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=animaux");
    AnimalForm form = presentAnimal(coop);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        form.fields.erase("observations");
        form.fields.emplace("observations", "Tableau " + std::to_string(++n));
        coop.send("POST", "/animaux/enregistrer", form.fields);
        state.ResumeTiming();
        benchmark::DoNotOptimize(coop.send("GET", "/module?id=dashboard"));
    }
}
BENCHMARK(BM_DashboardAfterAnimalSave)->Unit(benchmark::kMillisecond);

// The alerts engine on the large cooperative: every rule run afresh with the indexes kept, then with every
// index rebuilt (after a restore), and the screen refreshed after one animal is saved.
void BM_BuildAlerts(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    Registers& registers = coop.app->state().registers;
    std::size_t count = 0;
    for (auto _ : state)
        count = buildAlerts(registers, "2025-09-15").size();
    state.counters["alertes"] = static_cast<double>(count);
}
BENCHMARK(BM_BuildAlerts)->Unit(benchmark::kMillisecond);

void BM_BuildAlertsIndexesRebuilt(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    Registers& registers = coop.app->state().registers;
    for (auto _ : state) {
        registers.forget();
        benchmark::DoNotOptimize(buildAlerts(registers, "2025-09-15"));
    }
}
BENCHMARK(BM_BuildAlertsIndexesRebuilt)->Unit(benchmark::kMillisecond);

// The decision screens on the large cooperative, each as one whole request: opening the screen, then what
// redraws part of it (a forecast slider or tab, a national choice).
void BM_DecisionScreen(benchmark::State& state, const char* module)
{
    auto& coop = Cooperative::get();
    std::size_t bytes = coop.send("GET", std::string("/module?id=") + module).body.size(); // registers read
    for (auto _ : state)
        bytes = coop.send("GET", std::string("/module?id=") + module).body.size();
    state.counters["octets"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_DecisionScreen, advisor, "conseiller-intelligent")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecisionScreen, intelligence, "decision")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecisionScreen, forecasts, "previsions")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecisionScreen, national, "national")->Unit(benchmark::kMillisecond);

// What a change to one of their registers costs the forecasts and the national dashboard: their kept values
// built again from the rows.
void BM_DecisionIndexesRebuilt(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    Registers& registers = coop.app->state().registers;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decision::buildForecast(registers));
        benchmark::DoNotOptimize(decision::indexNational(decision::nationalSources(registers)));
    }
}
BENCHMARK(BM_DecisionIndexesRebuilt)->Unit(benchmark::kMillisecond);

void BM_ForecastSlider(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=previsions");
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            coop.send("POST", "/previsions/scenario",
                      {{"pessimiste", std::to_string(5 * (++n % 17))}, {"optimiste", std::to_string(5 * (n % 21))}}));
}
BENCHMARK(BM_ForecastSlider)->Unit(benchmark::kMillisecond);

void BM_ForecastTab(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=previsions");
    const char* tabs[] = {"production", "cheptel", "stocks", "transformation"};
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("POST", std::string("/previsions/onglet?onglet=") + tabs[++n % 4]));
}
BENCHMARK(BM_ForecastTab)->Unit(benchmark::kMillisecond);

void BM_NationalFilter(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=national");
    const char* regions[] = {"Tillabéri", "Dosso", "", "Zinder"};
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            coop.send("POST", "/national/filtre",
                      {{"region", regions[++n % 4]}, {"departement", ""}, {"commune", ""}, {"espece", ""}}));
}
BENCHMARK(BM_NationalFilter)->Unit(benchmark::kMillisecond);

void BM_AlertsScreenAfterSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    Registers& registers = coop.app->state().registers;
    coop.send("GET", "/module?id=alertes");
    int n = 0;
    for (auto _ : state) {
        // One animal saved (its record put in place), then the list and the badge worked out again.
        json::object animal = registers.rows(StorageKey::animaux)->at(0).as_object();
        animal["notes"] = "Banc " + std::to_string(++n);
        MultiKeyWrite op = registers.operation();
        op.records(StorageKey::animaux).put(std::move(animal));
        op.commit();
        benchmark::DoNotOptimize(coop.send("POST", "/alertes/actualiser"));
    }
}
BENCHMARK(BM_AlertsScreenAfterSave)->Unit(benchmark::kMillisecond);

// The same after one intervention is saved: the health rules' findings are worked out again.
void BM_AlertsScreenAfterInterventionSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    Registers& registers = coop.app->state().registers;
    coop.send("GET", "/module?id=alertes");
    int n = 0;
    for (auto _ : state) {
        json::object care = registers.rows(StorageKey::sante)->at(0).as_object();
        care["observations"] = "Banc " + std::to_string(++n);
        MultiKeyWrite op = registers.operation();
        op.records(StorageKey::sante).put(std::move(care));
        op.commit();
        benchmark::DoNotOptimize(coop.send("POST", "/alertes/actualiser"));
    }
}
BENCHMARK(BM_AlertsScreenAfterInterventionSave)->Unit(benchmark::kMillisecond);

// Editing one equipment of 2,000, a whole request: the inventory (held as records named by their codes) with
// that record written, the cards and the register redrawn around the form.
void BM_EquipmentSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=equipements");
    std::vector<double> cpu;
    int n = 0;
    for (auto _ : state) {
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/equipements/enregistrer",
                                    {{"id", "EQP-1000"},
                                     {"nom", "Motopompe " + std::to_string(++n)},
                                     {"categorie", "Abreuvement"},
                                     {"etat", "En service"},
                                     {"affectation", "Élevage de Dakoro"}});
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("Équipement modifié.") == std::string::npos) {
            state.SkipWithError("the equipment was not saved");
            break;
        }
    }
    json::object edited = loadCollection(*RecordCommits::get().store, StorageKey::equipements)->at(999).as_object();
    commitCounters(state, cpu, [&](MultiKeyWrite& op, int i) {
        edited["nom"] = "Motopompe " + std::to_string(i);
        op.records(StorageKey::equipements).put(edited);
    });
}
BENCHMARK(BM_EquipmentSave)->Unit(benchmark::kMillisecond);

// A maintenance entry appended to the 4,000 of the log, a whole request.
void BM_MaintenanceSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=equipements");
    std::vector<double> cpu;
    int n = 0;
    for (auto _ : state) {
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/equipements-maintenance/enregistrer",
                                    {{"equipementCode", "EQP-0042"},
                                     {"date", "2025-09-20"},
                                     {"statut", "Prévue"},
                                     {"description", "Vidange " + std::to_string(++n)}});
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("Maintenance enregistrée.") == std::string::npos) {
            state.SkipWithError("the maintenance was not saved");
            break;
        }
    }
    // A fresh code each time: the benchmark runs more than once on the same store.
    commitCounters(state, cpu, [&](MultiKeyWrite& op, int) {
        op.records(StorageKey::maintenances).append(json::object{{"code", newUuid()}, {"description", "Vidange"}});
    });
}
BENCHMARK(BM_MaintenanceSave)->Unit(benchmark::kMillisecond);

// A new delivery among 3,000, a whole request: checks, one appended record, the screen.
void BM_DeliverySave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=logistique");
    std::vector<double> cpu;
    int n = 0;
    for (auto _ : state) {
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/logistique/enregistrer",
                                    {{"date", "2025-09-15"},
                                     {"reference", "BL-BENCH-" + std::to_string(++n)},
                                     {"produit", "Moutons"},
                                     {"quantite", "25 têtes"},
                                     {"origine", "Dakoro"},
                                     {"destination", "Marché de Tchadoua"},
                                     {"transporteur", ""},
                                     {"statut", "Planifiée"},
                                     {"observations", ""}});
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("Livraison enregistrée avec succès.") == std::string::npos) {
            state.SkipWithError("the delivery was not saved");
            break;
        }
    }
    json::object delivery = loadCollection(*RecordCommits::get().store, StorageKey::logistique)->front().as_object();
    commitCounters(state, cpu, [&](MultiKeyWrite& op, int) {
        delivery["id"] = newUuid();
        op.records(StorageKey::logistique).append(delivery);
    });
}
BENCHMARK(BM_DeliverySave)->Unit(benchmark::kMillisecond);

// An attendance entry among 20,000, then an employee edited among 3,000, each saved as a whole request
// (checks, the one record written in one operation, the screen redrawn). Counters: the median CPU time of a
// request, the median wall time of the same one-record commit alone, the median of as many bare one-row
// commits run right after, and their ratio.
void BM_AttendanceSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=ressources-humaines");
    static int day = 0; // a new day per entry over the benchmark's runs
    std::vector<double> cpu;
    for (auto _ : state) {
        FormFields form{{"employe", "MAT-2025-2999"},
                        {"date", addDays("2026-01-01", ++day)},
                        {"presence", "Présent"},
                        {"observation", ""}};
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/ressources-humaines-presences/enregistrer", std::move(form));
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("message-error") != std::string::npos) {
            state.SkipWithError("the entry was not saved");
            break;
        }
    }
    commitCounters(state, cpu, [&](MultiKeyWrite& op, int) {
        op.records(StorageKey::presences)
            .append(json::object{{"code", newUuid()},
                                 {"matricule", "MAT-2025-0001"},
                                 {"date", "2026-01-01"},
                                 {"statut", "Présent"},
                                 {"observation", ""}});
    });
}
BENCHMARK(BM_AttendanceSave)->Unit(benchmark::kMillisecond);

void BM_EmployeeSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=ressources-humaines");
    std::vector<double> cpu;
    int n = 0;
    for (auto _ : state) {
        FormFields form{{"id", "MAT-2025-1500"},  {"nom", "Moussa Garba " + std::to_string(++n)},
                        {"fonction", "Berger"},   {"affectation", "Élevage de Koura"},
                        {"telephone", ""},        {"statut", "Actif"},
                        {"typeContrat", "CDD"},   {"dateDebut", "2024-01-01"},
                        {"dateFin", "2025-12-31"}};
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/ressources-humaines/enregistrer", std::move(form));
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("message-error") != std::string::npos) {
            state.SkipWithError("the employee was not saved");
            break;
        }
    }
    json::object edited = *loadCollection(*RecordCommits::get().store, StorageKey::personnel)->at(1500).if_object();
    commitCounters(state, cpu, [&](MultiKeyWrite& op, int i) {
        edited["nom"] = "Moussa Garba " + std::to_string(i);
        op.records(StorageKey::personnel).put(edited);
    });
}
BENCHMARK(BM_EmployeeSave)->Unit(benchmark::kMillisecond);

// Stocks and feeding on the large cooperative (500 articles, 10,000 movements, 2,000 rations), each save as
// a whole request: checks, one operation, the screen redrawn. Counters: the median CPU time of a request,
// then the median wall time of the same operation's commit on a store of its own, the median of as many
// bare one-row commits run right after, and their ratio.
// The commit of a movement (and, with `ration`, of its ration) against the bare one-row commit.
void stockCommitCounters(benchmark::State& state, const std::vector<double>& cpu, bool ration)
{
    Store& store = *RecordCommits::get().store;
    json::object article = loadCollection(store, StorageKey::stocks)->front().as_object();
    json::object movement = loadCollection(store, StorageKey::mouvements)->front().as_object();
    json::object given = loadCollection(store, StorageKey::distributions)->front().as_object();
    commitCounters(state, cpu, [&](MultiKeyWrite& op, int i) {
        article["quantite"] = 1000 + i;
        op.records(StorageKey::stocks).put(article);
        movement["id"] = newUuid();
        op.records(StorageKey::mouvements).prepend(movement);
        if (ration) {
            given["id"] = newUuid();
            op.records(StorageKey::distributions).prepend(given);
        }
    });
}

// A manual movement on a feed, entries and exits in turn, with the stocks screen redrawn.
void BM_StockMovementSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=stocks");
    std::string id = textOf(coop.app->state().registers.rows(StorageKey::stocks)->front().as_object(), "id");
    std::vector<double> cpu;
    int n = 0;
    for (auto _ : state) {
        FormFields form{
            {"id", id}, {"type", ++n % 2 ? "Entrée" : "Sortie"}, {"quantite", "5"}, {"motif", "Inventaire"}};
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/stocks/mouvement", std::move(form));
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("Mouvement enregistré") == std::string::npos) {
            state.SkipWithError("the movement was not saved");
            break;
        }
    }
    stockCommitCounters(state, cpu, false);
}
BENCHMARK(BM_StockMovementSave)->Unit(benchmark::kMillisecond);

// A ration of one unit from the most stocked feed to an active herd, with the feeding screen redrawn.
void BM_FeedDistributionSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=alimentation");
    Registers& registers = coop.app->state().registers;
    std::string feed, herd;
    double most = 0;
    for (const auto& row : *registers.rows(StorageKey::stocks))
        if (textField(row.as_object(), "categorie") == "Aliment" && jsNumberField(row.as_object(), "quantite") > most) {
            most = jsNumberField(row.as_object(), "quantite");
            feed = textOf(row.as_object(), "id");
        }
    for (const auto& row : *registers.rows(StorageKey::troupeaux))
        if (textField(row.as_object(), "statut") == "Actif") {
            herd = textOf(row.as_object(), "id");
            break;
        }
    std::vector<double> cpu;
    for (auto _ : state) {
        FormFields form{{"troupeauId", herd}, {"stockId", feed}, {"quantite", "1"}, {"date", "2025-09-15"}};
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/alimentation/distribuer", std::move(form));
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("distribuée") == std::string::npos) {
            state.SkipWithError("the ration was not saved");
            break;
        }
    }
    stockCommitCounters(state, cpu, true);
}
BENCHMARK(BM_FeedDistributionSave)->Unit(benchmark::kMillisecond);

// Land: a new pasture among 800, and a herd's transfer between two pastures among 3,000 occupations (the
// closed stay, the new one and the herd in one operation), each as a whole request with the screen
// redrawn. Counters: the request's median CPU time, and the median of the same operation's commit alone
// against a bare one-row commit on the same file.
double commitRatio(const std::function<void(MultiKeyWrite&, std::size_t)>& writes, benchmark::State& state)
{
    commitCounters(state, {}, [&](MultiKeyWrite& op, int i) { writes(op, static_cast<std::size_t>(i)); });
    return state.counters["ratio"];
}

void BM_PastureSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=paturages");
    std::vector<double> cpu;
    int n = 0;
    for (auto _ : state) {
        FormFields form{{"nom", "Bas-fond " + std::to_string(++n)},
                        {"type", "Pâturage naturel"},
                        {"elevageId", ""},
                        {"superficie", "12,5"},
                        {"capaciteUBT", "40"},
                        {"reposMinJours", "30"},
                        {"pointEau", "Oui"},
                        {"statut", "Actif"},
                        {"region", "Tahoua"},
                        {"latitude", "14.2"},
                        {"longitude", "5.3"}};
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/paturages/enregistrer", std::move(form));
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("Enregistrement effectué.") == std::string::npos) {
            state.SkipWithError("the pasture was not saved");
            break;
        }
    }
    state.counters["cpu_ms"] = median(cpu) / 1000;
    json::object pasture = loadCollection(*RecordCommits::get().store, StorageKey::paturages)->front().as_object();
    state.counters["ratio"] = commitRatio(
        [&](MultiKeyWrite& op, std::size_t i) {
            pasture["id"] = newUuid();
            pasture["code"] = "PAT-B" + std::to_string(i);
            op.records(StorageKey::paturages).prepend(pasture);
        },
        state);
}
BENCHMARK(BM_PastureSave)->Unit(benchmark::kMillisecond);

void BM_RotationTransferSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=rotation");
    Registers& registers = coop.app->state().registers;
    std::string herd, current;
    for (const auto& row : *registers.rows(StorageKey::troupeaux))
        if (textOf(row.as_object(), "statut") == "Actif" && !textOf(row.as_object(), "paturageId").empty()) {
            herd = textOf(row.as_object(), "id");
            current = textOf(row.as_object(), "paturageId");
            break;
        }
    // Two pastures the herd does not graze now; across the runs it keeps going from one to the other.
    static std::vector<std::string> grazed;
    for (const auto& row : *registers.rows(StorageKey::paturages))
        if (textOf(row.as_object(), "statut") == "Actif" && textOf(row.as_object(), "type") != "Bâtiment" &&
            textOf(row.as_object(), "id") != current && grazed.size() < 2)
            grazed.push_back(textOf(row.as_object(), "id"));
    std::vector<double> cpu;
    static std::size_t n = 0;
    for (auto _ : state) {
        // The herd goes back and forth between two pastures, today (the data set stops the day before).
        FormFields form{{"troupeauId", herd},         {"paturageId", grazed[n++ % 2]},
                        {"dateEntree", "2025-09-15"}, {"dateSortiePrevue", "2025-09-22"},
                        {"confirmationRepos", "1"},   {"observations", ""}};
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/rotation/enregistrer", std::move(form));
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find(" entre sur ") == std::string::npos) {
            auto toast = answer.body.find("toast");
            std::fprintf(stderr, "%s\n", answer.body.substr(toast == std::string::npos ? 0 : toast, 300).c_str());
            state.SkipWithError("the entry was not saved");
            break;
        }
    }
    state.counters["cpu_ms"] = median(cpu) / 1000;
    auto& fixture = RecordCommits::get();
    json::object stay = loadCollection(*fixture.store, StorageKey::rotations)->front().as_object();
    json::object herdRecord = loadCollection(*fixture.store, StorageKey::troupeaux)->front().as_object();
    state.counters["ratio"] = commitRatio(
        [&](MultiKeyWrite& op, std::size_t i) {
            json::object closed = stay;
            closed["dateSortie"] = "2025-09-15";
            json::object opened = stay;
            opened["id"] = newUuid();
            opened["code"] = "ROT-B" + std::to_string(i);
            herdRecord["paturageId"] = i % 2 ? "a" : "b";
            op.records(StorageKey::rotations).put(closed).prepend(opened);
            op.records(StorageKey::troupeaux).put(herdRecord);
        },
        state);
}
BENCHMARK(BM_RotationTransferSave)->Unit(benchmark::kMillisecond);

// Production on the large cooperative (4,500 productions, 600 of them in stock), as whole requests with the
// screen redrawn: a new wool production, then the stock entry of a milk production linked to no herd (100 of
// them recorded beforehand). Counters: the request's median CPU time, and the median of the
// same operation's commit alone against a bare one-row commit on the same file. A stock entry rewrites the
// register of entries whole: its records have no id, so they are not held one row each.
std::vector<std::string> firstFarm(Registers& registers)
{
    const json::object& farm = registers.rows(StorageKey::elevages)->front().as_object();
    return {textOf(farm, "eleveurId"), textOf(farm, "id")};
}

void BM_ProductionSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=production");
    auto [breeder, farm] = [&] {
        auto ids = firstFarm(coop.app->state().registers);
        return std::pair(ids[0], ids[1]);
    }();
    std::vector<double> cpu;
    for (auto _ : state) {
        FormFields form{{"eleveurId", breeder},   {"elevageId", farm}, {"produit", "Laine"},
                        {"troupeauId", ""},       {"animalId", ""},    {"dateProduction", "2025-09-15"},
                        {"quantite", "12,5"},     {"unite", "kg"},     {"prixUnitaire", "900"},
                        {"observations", "Tonte"}};
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/production/enregistrer", std::move(form));
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("Production enregistrée") == std::string::npos) {
            state.SkipWithError("the production was not saved");
            break;
        }
    }
    state.counters["cpu_ms"] = median(cpu) / 1000;
    json::object production = loadCollection(*RecordCommits::get().store, StorageKey::production)->front().as_object();
    state.counters["ratio"] = commitRatio(
        [&](MultiKeyWrite& op, std::size_t i) {
            production["id"] = newUuid();
            production["code"] = "PRD-B" + std::to_string(i);
            op.records(StorageKey::production).prepend(production);
        },
        state);
}
BENCHMARK(BM_ProductionSave)->Unit(benchmark::kMillisecond);

constexpr int ENTRIES = 100;

void BM_ProductionStockEntry(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=production");
    Registers& registers = coop.app->state().registers;
    std::vector<std::string> ids = firstFarm(registers);
    // The productions to enter, recorded beforehand in one operation.
    std::vector<std::string> waiting;
    MultiKeyWrite record = registers.operation();
    for (int n = 1; n <= ENTRIES; ++n) {
        waiting.push_back(newUuid());
        record.records(StorageKey::production)
            .prepend(json::object{{"id", waiting.back()},
                                  {"code", "PRD-B" + std::to_string(n)},
                                  {"eleveurId", ids[0]},
                                  {"elevageId", ids[1]},
                                  {"produit", "Lait"},
                                  {"troupeauId", ""},
                                  {"animalId", ""},
                                  {"dateProduction", "2025-09-15"},
                                  {"quantite", 40},
                                  {"unite", "litres"},
                                  {"prixUnitaire", 300},
                                  {"observations", ""},
                                  {"createdAt", "2025-09-15T07:00:00.000Z"}});
    }
    record.commit();
    coop.send("GET", "/module?id=production");
    std::vector<double> cpu;
    for (auto _ : state) {
        std::string id = waiting[cpu.size()];
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/production/entree-stock?id=" + id);
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("enregistrée") == std::string::npos) {
            state.SkipWithError("the stock entry was not saved");
            break;
        }
    }
    state.counters["cpu_ms"] = median(cpu) / 1000;
    Store& store = *RecordCommits::get().store;
    json::object production = loadCollection(store, StorageKey::production)->front().as_object();
    state.counters["ratio"] = commitRatio(
        [&](MultiKeyWrite& op, std::size_t i) {
            production["id"] = newUuid();
            production::StockEntry entry = production::buildStockEntry(
                production, "Ferme", "STK-B" + std::to_string(i), newUuid(), newUuid(), "2025-09-15T08:00:00.000Z");
            op.document(StorageKey::productionJournal, toJsonText(production::journalOf(entry)));
            op.records(StorageKey::stocks).prepend(entry.stock);
            op.records(StorageKey::mouvements).prepend(entry.movement);
            op.records(StorageKey::productionEntrees).prepend(entry.posting);
            op.removal(StorageKey::productionJournal);
        },
        state);
}
BENCHMARK(BM_ProductionStockEntry)->Iterations(ENTRIES)->Unit(benchmark::kMillisecond);
void registerScreens()
{
    for (const auto& module : MODULES())
        benchmark::RegisterBenchmark(("BM_Screen/" + std::string(module.id)).c_str(), BM_Screen, module.id.data())
            ->Unit(benchmark::kMillisecond);
}

} // namespace
} // namespace ornaki::bench

namespace ornaki::bench {
// bench/central_bench.cpp
int runCentralBench(const std::filesystem::path& workDir, const std::filesystem::path& cacheDir, std::string_view uri,
                    std::string_view counts);
} // namespace ornaki::bench

int main(int argc, char** argv)
{
    ornaki::tuneMemoryForLargeRegisters();
    // `benchmarks --central URI N1,N2,…`: installations pushed to a prepared central database, and the central
    // mode timed at each count (bench/central.sh).
    if (argc == 4 && std::string_view(argv[1]) == "--central")
        return ornaki::bench::runCentralBench(ornaki::bench::fixtureCache().parent_path() / "bench-central",
                                              ornaki::bench::fixtureCache(), argv[2], argv[3]);
    // `benchmarks --fixture DIR` writes the data set into DIR's store, to try the application on it.
    if (argc == 3 && std::string_view(argv[1]) == "--fixture") {
        std::filesystem::create_directories(argv[2]);
        const std::filesystem::path file = std::filesystem::path(argv[2]) / "stockage-local.sqlite3";
        ornaki::bench::writeBenchCooperative(file);
        ornaki::Store store(file);
        std::printf("%zu bytes of backup (limit %zu)\n", store.backupSize(), ornaki::BACKUP_LIMIT_BYTES);
        return 0;
    }
    // `benchmarks --first-screen DIR`: what the window's worker does at start, in this fresh process, on the
    // store of the data folder DIR (as --fixture wrote it): the application built and its first screen drawn.
    if (argc == 3 && std::string_view(argv[1]) == "--first-screen") {
        auto start = std::chrono::steady_clock::now();
        ornaki::Application app(ornaki::AppConfig{argv[2], nullptr, nullptr});
        app.warmFirstScreen();
        std::printf("application built and first screen drawn in a fresh process: %.0f ms\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::printf("resident memory: %s\n", ornaki::bench::residentMemory().c_str());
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

// ---- Reports: the largest PDF against libharu writing the same text cells with no layout; the largest CSV

namespace ornaki::bench {
namespace {

// A livestock report's 9 columns over 20,000 animals.
ReportTable largeLivestockReport()
{
    ReportTable report{"Rapport du cheptel", "Coopérative pastorale de Niamey", {}, {}, {}};
    report.headers = {"Code", "Identifiant", "Espèce / race", "Sexe",  "Naissance",
                      "Mère", "Père",        "Troupeau",      "Statut"};
    report.summary = {"Présents : 18 000", "Par espèce : Bovin : 9000 · Ovin : 5000 · Caprin : 4000"};
    const char* species[] = {"Bovin · Azawak", "Ovin · Balami", "Caprin · Chèvre rousse de Maradi", "Camelin"};
    for (int i = 0; i < 20'000; ++i) {
        char code[16], id[24];
        std::snprintf(code, sizeof code, "ANI-%05d", i + 1);
        std::snprintf(id, sizeof id, "NE-%06d", 100000 + i);
        report.rows.push_back(
            {json::value(code), json::value(id), json::value(species[i % 4]), json::value(i % 2 ? "Femelle" : "Mâle"),
             json::value("2022-03-14"), json::value(i % 3 ? "NE-001234" : "—"), json::value("—"),
             json::value("Troupeau de la mare " + std::to_string(i % 40)), json::value(i % 10 ? "Présent" : "Vendu")});
    }
    return report;
}

void BM_PdfReport20000Rows(benchmark::State& state)
{
    const ReportTable report = largeLivestockReport();
    std::size_t bytes = 0;
    for (auto _ : state) {
        PdfBuild built = buildReportPdf(report, std::chrono::system_clock::now());
        if (!built.error.empty())
            state.SkipWithError(built.error.c_str());
        bytes = built.bytes.size();
        benchmark::DoNotOptimize(built);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PdfReport20000Rows)->Unit(benchmark::kMillisecond);

// The floor: the same 180,000 cells (and about as many pages) written by libharu at fixed places, with no
// measuring, wrapping or shading.
void BM_PdfBareCells20000Rows(benchmark::State& state)
{
    const ReportTable report = largeLivestockReport();
    std::vector<std::string> cells;
    for (const auto& row : report.rows)
        for (const auto& cell : row)
            cells.push_back(sanitizePdfText(cell)); // UTF-8 text: fine for measuring, the bytes are not checked
    for (auto _ : state) {
        HPDF_Doc doc = HPDF_New(nullptr, nullptr);
        HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
        HPDF_Font font = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
        HPDF_Page page = nullptr;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::size_t row = i / 9, column = i % 9;
            if (column == 0 && row % 17 == 0) {
                if (page)
                    HPDF_Page_EndText(page);
                page = HPDF_AddPage(doc);
                HPDF_Page_SetWidth(page, 841.89f);
                HPDF_Page_SetHeight(page, 595.28f);
                HPDF_Page_BeginText(page);
                HPDF_Page_SetFontAndSize(page, font, 8);
            }
            HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(39 + column * 85.0),
                              static_cast<HPDF_REAL>(483 - (row % 17) * 25.0), cells[i].c_str());
        }
        HPDF_Page_EndText(page);
        HPDF_SaveToStream(doc);
        benchmark::DoNotOptimize(HPDF_GetStreamSize(doc));
        HPDF_Free(doc);
    }
}
BENCHMARK(BM_PdfBareCells20000Rows)->Unit(benchmark::kMillisecond);

// The largest register as a CSV: 40,000 rows of 9 cells.
void BM_CsvText40000Rows(benchmark::State& state)
{
    const ReportTable report = largeLivestockReport();
    std::vector<CsvRow> rows;
    for (int copy = 0; copy < 2; ++copy)
        rows.insert(rows.end(), report.rows.begin(), report.rows.end());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = csvText(report.headers, rows);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CsvText40000Rows)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ornaki::bench

// ---- Backups on the large cooperative ----------------------------------------------------------------
#include "core/app_state.hpp"
#include "core/backup.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace ornaki::bench {
namespace {

// Written and flushed to the disk as the host does it.
void writeFlushed(const std::filesystem::path& file, const std::string& text)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    for (std::size_t done = 0; fd >= 0 && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A whole backup: the document (keys, record count, digest, text) and the file on disk. The counter
// `floor_ms` is the same bytes only hashed and written, measured in the same run.
void BM_BackupFull(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    TempDir out;
    double floorMs = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        BackupDocument document = buildBackupDocument(coop.app->state().store, coop.clock);
        writeFlushed(out.path / "sauvegarde.json.tmp", document.text);
        state.PauseTiming();
        bytes = document.text.size();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sha256Hex(document.text));
        writeFlushed(out.path / "plancher.json", document.text);
        floorMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["floor_ms"] = floorMs / static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BackupFull)->Unit(benchmark::kMillisecond)->Iterations(5);

// A restore of that backup: the file read and verified, the safety copy, every key replaced in one operation.
void BM_Restore(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    std::string text = buildBackupDocument(coop.app->state().store, coop.clock).text;
    for (auto _ : state) {
        auto read = readBackupFile(text, text.size(), false);
        RestoreOutcome outcome = restoreBackup(coop.app->state(), std::get<VerifiedBackup>(read));
        if (outcome.error)
            state.SkipWithError(outcome.error->c_str());
    }
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace ornaki::bench

namespace ornaki::bench {
namespace {

// A product sale as a whole request among the commercial registers: the checks, its code, the sale with
// the stock's movement and the article's balance in one commit, and the screen redrawn.
void BM_SaleSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=ventes-achats");
    std::string article;
    double most = 0;
    for (const auto& row : *coop.app->state().registers.rows(StorageKey::stocks))
        if (double q = jsNumberField(row.as_object(), "quantite"); q > most) {
            most = q;
            article = textOf(row.as_object(), "id");
        }
    FormFields form{{"nature", "Produit"},   {"client", "Coopérative de Dakoro"},
                    {"stockId", article},    {"quantite", "0.01"},
                    {"prixUnitaire", "500"}, {"paiement", "Espèces"}};
    for (auto _ : state) {
        Response answer = coop.send("POST", "/ventes-achats/vente", form);
        if (answer.body.find("enregistrée") == std::string::npos) {
            state.SkipWithError("the sale was not saved");
            break;
        }
    }
}
BENCHMARK(BM_SaleSave)->Unit(benchmark::kMillisecond);

// A receipt of 1 FCFA as a whole request: the journal, the receipt and its income in one commit, and the
// screen redrawn. Counters: the same commit alone on the record-commit store, against the bare one-row
// commit run right after, and their ratio.
void BM_ReceiptSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=ventes-achats");
    std::string article;
    for (const auto& row : *coop.app->state().registers.rows(StorageKey::stocks))
        if (jsNumberField(row.as_object(), "quantite") >= 1) {
            article = textOf(row.as_object(), "id");
            break;
        }
    coop.send("POST", "/ventes-achats/vente",
              {{"nature", "Produit"},
               {"client", "Grand compte"},
               {"stockId", article},
               {"quantite", "1"},
               {"prixUnitaire", "100000000"}});
    std::string sale = textOf(coop.app->state().registers.rows(StorageKey::ventes)->front().as_object(), "id");
    FormFields form{{"venteId", sale}, {"montant", "1"}, {"date", "2025-09-15"}, {"mode", "Espèces"}};
    for (auto _ : state) {
        Response answer = coop.send("POST", "/ventes-achats/encaisser", form);
        if (answer.body.find("confirmé") == std::string::npos) {
            state.SkipWithError("the receipt was not saved");
            break;
        }
    }

    auto& fixture = RecordCommits::get();
    loadCollection(*fixture.store, StorageKey::encaissements);
    loadCollection(*fixture.store, StorageKey::finances);
    json::object receipt = loadCollection(*fixture.store, StorageKey::encaissements)->front().as_object();
    json::object income = loadCollection(*fixture.store, StorageKey::finances)->front().as_object();
    std::vector<double> wall, bare;
    for (int i = 0; i < 50; ++i) {
        receipt["id"] = newUuid();
        income["id"] = newUuid();
        receipt["financeId"] = income["id"];
        MultiKeyWrite op(*fixture.store);
        op.document(StorageKey::journalEncaissement, toJsonText(receiptJournal(receipt, income)));
        op.records(StorageKey::encaissements).prepend(receipt);
        op.records(StorageKey::finances).prepend(income);
        op.removal(StorageKey::journalEncaissement);
        double w = nowMicroseconds(CLOCK_MONOTONIC);
        op.commit();
        wall.push_back(nowMicroseconds(CLOCK_MONOTONIC) - w);
    }
    for (std::size_t i = 0; i < wall.size(); ++i) {
        double w = nowMicroseconds(CLOCK_MONOTONIC);
        fixture.commitBareRow(i);
        bare.push_back(nowMicroseconds(CLOCK_MONOTONIC) - w);
    }
    state.counters["commit_us"] = median(wall);
    state.counters["bare_us"] = median(bare);
    state.counters["ratio"] = median(wall) / median(bare);
}
BENCHMARK(BM_ReceiptSave)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ornaki::bench

namespace ornaki::bench {
namespace {

// The animal sale form on the large cooperative: the animals are searched in its lookup box, not listed;
// the answer's size in bytes as a counter.
void BM_AnimalSaleFormOpen(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=ventes-achats");
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("GET", "/ventes-achats/vente?nature=Animal"));
    state.counters["bytes"] = static_cast<double>(coop.send("GET", "/ventes-achats/vente?nature=Animal").body.size());
}
BENCHMARK(BM_AnimalSaleFormOpen)->Unit(benchmark::kMillisecond);

// The sale form's lookup answering a typed text (up to 30 present animals with their withdrawal), then a
// pick redrawing the dialog with the chosen animal.
void BM_AnimalSaleLookup(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=ventes-achats");
    std::string picked;
    for (const auto& row : *coop.app->state().registers.rows(StorageKey::animaux))
        if (textField(row.as_object(), "statut") == "Présent") {
            picked = textOf(row.as_object(), "id");
            break;
        }
    for (auto _ : state) {
        benchmark::DoNotOptimize(coop.send("GET", "/ventes-achats/vente/animaux?q=ovin"));
        benchmark::DoNotOptimize(coop.send("POST", "/ventes-achats/vente/choix",
                                           {{"nature", "Animal"}, {"client", "Awa"}, {"ajoutAnimal", picked}}));
    }
}
BENCHMARK(BM_AnimalSaleLookup)->Unit(benchmark::kMillisecond);

// A purchase as a whole request on the large cooperative (600 purchases): feed entered into an existing
// article, or two animals bought, each with its expense, in one commit, and the screen redrawn. Counters:
// the request's median CPU time, then the same four-register commit against the bare one-row commit.
void purchaseSave(benchmark::State& state, bool animals)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=ventes-achats");
    Registers& registers = coop.app->state().registers;
    std::string feed, farm = textOf(registers.rows(StorageKey::elevages)->front().as_object(), "id");
    for (const auto& row : *registers.rows(StorageKey::stocks))
        if (textField(row.as_object(), "categorie") == "Aliment") {
            feed = textOf(row.as_object(), "id");
            break;
        }
    std::vector<double> cpu;
    static int n = 0; // the bought animals' identifiers stay unique over the benchmark's runs
    for (auto _ : state) {
        FormFields form{{"fournisseur", "Marché de Tchadoua"},
                        {"date", "2025-01-10"},
                        {"montant", "45000"},
                        {"modePaiement", "Espèces"}};
        if (animals)
            form.insert({{"nature", "Animaux"},
                         {"nombreTetes", "2"},
                         {"espece", "Ovin"},
                         {"sexe", "Mâle"},
                         {"prefixe", "BENCH-ACH-" + std::to_string(++n)},
                         {"elevageId", farm}});
        else
            form.insert({{"nature", "Aliments"}, {"stockId", feed}, {"quantite", "3"}});
        double c = nowMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        Response answer = coop.send("POST", "/ventes-achats/achat", std::move(form));
        cpu.push_back(nowMicroseconds(CLOCK_THREAD_CPUTIME_ID) - c);
        if (answer.body.find("enregistré · dépense") == std::string::npos) {
            state.SkipWithError("the purchase was not saved");
            return;
        }
    }
    Store& store = *RecordCommits::get().store;
    json::object article = loadCollection(store, StorageKey::stocks)->front().as_object();
    json::object movement = loadCollection(store, StorageKey::mouvements)->front().as_object();
    json::object animal = loadCollection(store, StorageKey::animaux)->front().as_object();
    json::object expense = loadCollection(store, StorageKey::finances)->front().as_object();
    json::object purchase = loadCollection(store, StorageKey::achats)->front().as_object();
    commitCounters(state, cpu, [&](MultiKeyWrite& op, int i) {
        if (animals) {
            for (int k = 0; k < 2; ++k) {
                animal["id"] = newUuid();
                op.records(StorageKey::animaux).prepend(animal);
            }
        } else {
            article["quantite"] = 1000 + i;
            op.records(StorageKey::stocks).put(article);
            movement["id"] = newUuid();
            op.records(StorageKey::mouvements).prepend(movement);
        }
        expense["id"] = newUuid();
        op.records(StorageKey::finances).prepend(expense);
        purchase["id"] = newUuid();
        op.records(StorageKey::achats).prepend(purchase);
    });
}
void BM_PurchaseSaveFeed(benchmark::State& state)
{
    purchaseSave(state, false);
}
BENCHMARK(BM_PurchaseSaveFeed)->Unit(benchmark::kMillisecond);
void BM_PurchaseSaveAnimals(benchmark::State& state)
{
    purchaseSave(state, true);
}
BENCHMARK(BM_PurchaseSaveAnimals)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ornaki::bench

#include "reports/reports_tables.hpp"

namespace ornaki::bench {
namespace {

// The reports screen on the large cooperative: its counters and the twelve cards' figures.
void BM_ReportsScreen(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=rapports"); // registers read once, as any screen before it would
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("GET", "/module?id=rapports"));
}
BENCHMARK(BM_ReportsScreen)->Unit(benchmark::kMillisecond);

// The largest report, the herd register (every animal, its parents and herd looked up): the table alone.
void BM_ReportHerdTable(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    const ReportKind& kind = *findReport("animaux-elevage");
    std::size_t rows = 0;
    for (auto _ : state) {
        ReportTable table = buildReport(kind, coop.app->state().registers, "Coopérative", "2025-09-15");
        rows = table.rows.size();
        benchmark::DoNotOptimize(table);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReportHerdTable)->Unit(benchmark::kMillisecond);

// The same report exported as a whole request in the browser, then fetched, so no file waits in memory.
void exportHerdReport(benchmark::State& state, const char* format)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=rapports");
    std::size_t bytes = 0;
    for (auto _ : state) {
        Response answer = coop.send("POST", std::string("/rapports/") + format + "?rapport=animaux-elevage");
        auto at = answer.body.find("/fichier?jeton=");
        if (at == std::string::npos) {
            state.SkipWithError("nothing was offered");
            break;
        }
        bytes = coop.send("GET", answer.body.substr(at, answer.body.find('"', at) - at)).body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_ReportHerdCsvRequest(benchmark::State& state)
{
    exportHerdReport(state, "csv");
}
BENCHMARK(BM_ReportHerdCsvRequest)->Unit(benchmark::kMillisecond);
void BM_ReportHerdPdfRequest(benchmark::State& state)
{
    exportHerdReport(state, "pdf");
}
BENCHMARK(BM_ReportHerdPdfRequest)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace ornaki::bench

namespace ornaki::bench {
namespace {

// A base-map pack of about 5 MB over Niger: administrative polygons, roads and named places. Packs live in
// their own file, outside the local store and its backup budget.
std::string largeMapPack()
{
    std::mt19937 random(5604);
    std::uniform_real_distribution<double> longitude(0.2, 15.8), latitude(11.8, 23.4), step(-0.02, 0.02);
    std::string text = R"({"type":"FeatureCollection","features":[)";
    bool first = true;
    auto open = [&](std::string_view properties, std::string_view type) {
        text += first ? "" : ",";
        first = false;
        text += R"({"type":"Feature","properties":)" + std::string(properties) + R"(,"geometry":{"type":")" +
                std::string(type) + R"(","coordinates":)";
    };
    auto position = [&](double lon, double lat) { text += "[" + jsNumberText(lon) + "," + jsNumberText(lat) + "]"; };
    for (int i = 0; i < 700; ++i) { // polygons of 120 positions
        open(R"({"name":"Zone )" + std::to_string(i) + R"("})", "Polygon");
        double lon = longitude(random), lat = latitude(random);
        text += "[[";
        for (int k = 0; k < 120; ++k) {
            double angle = k * 2 * 3.14159265 / 119;
            position(std::round((lon + 0.3 * std::cos(angle)) * 1e5) / 1e5,
                     std::round((lat + 0.2 * std::sin(angle)) * 1e5) / 1e5);
            text += k < 119 ? "," : "";
        }
        text += "]]}}";
    }
    for (int i = 0; i < 1200; ++i) { // roads of 60 positions
        open(R"({"highway":"primary"})", "LineString");
        double lon = longitude(random), lat = latitude(random);
        text += "[";
        for (int k = 0; k < 60; ++k) {
            lon += step(random);
            lat += step(random);
            position(std::round(lon * 1e5) / 1e5, std::round(lat * 1e5) / 1e5);
            text += k < 59 ? "," : "";
        }
        text += "]}}";
    }
    while (text.size() < 5'000'000) { // named places
        open(R"({"name":"Village )" + std::to_string(text.size() % 100000) + R"(","place":"village"})", "Point");
        position(std::round(longitude(random) * 1e5) / 1e5, std::round(latitude(random) * 1e5) / 1e5);
        text += "}}";
    }
    return text + "]}";
}

const std::string& mapPackText()
{
    static const std::string text = largeMapPack();
    return text;
}

// Import of a 5 MB pack: validation, then the write into the pack store (target < 1 s).
void BM_MapPackImport5MB(benchmark::State& state)
{
    TempDir dir;
    MapPackStore store(dir.path / std::string(MAP_PACK_FILE));
    FixedClock clock = fixedClockAt("2025-09-15");
    for (auto _ : state) {
        MapPackState packs;
        importMapPack(packs, store, "NER_ADM1.geojson", mapPackText(), clock);
        if (!packs.error.empty())
            state.SkipWithError(packs.error.c_str());
    }
    state.counters["bytes"] = static_cast<double>(mapPackText().size());
}
BENCHMARK(BM_MapPackImport5MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The base view of the drawing for a pack alone.
land::View packBaseView(const json::object& pack)
{
    land::BaseViewInput input;
    input.packBounds = packBounds(pack);
    return land::baseView(input);
}

// One map view of that pack: every feature projected into the drawing, labels gathered and thinned
// (target < 50 ms); the drawing's size as a counter.
void BM_MapViewData5MB(benchmark::State& state)
{
    MapPackValidation pack = validateMapPack("NER_ADM1.geojson", mapPackText());
    std::vector<land::VisiblePack> packs{{&pack.pack, land::packLevel("NER_ADM1.geojson"), false}};
    land::View base = packBaseView(pack.pack);
    land::MapChecks checks;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string layers = land::baseLayersSvg(packs, base, checks);
        land::MapLabels labels = land::mapLabels(packs);
        std::string named = land::labelsSvg(labels, base, land::ZoomPan{4, 0.5, -0.5}, checks);
        bytes = layers.size() + named.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MapViewData5MB)->Unit(benchmark::kMillisecond);

// The labels of a view the page settled on (`/carte/vue`), the labels gathered once.
void BM_MapViewLabels5MB(benchmark::State& state)
{
    MapPackValidation pack = validateMapPack("NER_ADM1.geojson", mapPackText());
    std::vector<land::VisiblePack> packs{{&pack.pack, 1, false}};
    land::View base = packBaseView(pack.pack);
    land::MapLabels labels = land::mapLabels(packs);
    double zoom = 1;
    for (auto _ : state) {
        zoom = zoom >= 60 ? 1 : zoom * 1.2;
        benchmark::DoNotOptimize(land::labelsSvg(labels, base, land::ZoomPan{zoom, 0.3, 0.2}, land::MapChecks{}));
    }
}
BENCHMARK(BM_MapViewLabels5MB)->Unit(benchmark::kMillisecond);

// A view the page settled on (`/carte/vue`): its geometry cut and simplified for it and its labels, the pack's
// shapes and labels read once (target < 50 ms); zooms from the whole pack to 64; the answer's size as a
// counter (of the last view, and the largest).
void BM_MapSettledView5MB(benchmark::State& state)
{
    MapPackValidation pack = validateMapPack("NER_ADM1.geojson", mapPackText());
    std::vector<land::VisiblePack> packs{{&pack.pack, 1, false}};
    land::View base = packBaseView(pack.pack);
    std::vector<land::PackShapes> shapes = land::packShapes(packs);
    land::MapLabels labels = land::mapLabels(packs);
    double zoom = 1;
    std::size_t bytes = 0, largest = 0;
    for (auto _ : state) {
        zoom = zoom >= 60 ? 1 : zoom * 1.2;
        land::ZoomPan zp{zoom, 0.3, 0.2};
        std::string geometry = land::layersSvg(packs, shapes, base, zp, land::MapChecks{});
        std::string named = land::labelsSvg(labels, base, zp, land::MapChecks{});
        bytes = geometry.size() + named.size();
        largest = std::max(largest, bytes);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["largest"] = static_cast<double>(largest);
}
BENCHMARK(BM_MapSettledView5MB)->Unit(benchmark::kMillisecond);

// The pack's shapes read from its file, once per change of the packs shown.
void BM_MapPackShapes5MB(benchmark::State& state)
{
    MapPackValidation pack = validateMapPack("NER_ADM1.geojson", mapPackText());
    std::vector<land::VisiblePack> packs{{&pack.pack, 1, false}};
    for (auto _ : state)
        benchmark::DoNotOptimize(land::packShapes(packs));
}
BENCHMARK(BM_MapPackShapes5MB)->Unit(benchmark::kMillisecond);

// ---- Rapid entry and imports ------------------------------------------------------------------------------

// The scan of a number to its animal: an identifier, then a code, among the 20,000 animals (the index is
// made once, before the timed loop, as the first scan after an edit of the animals makes it).
void BM_ScanLookup(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    Registers& registers = coop.app->state().registers;
    std::vector<std::string> numbers;
    for (const auto& row : *registers.rows(StorageKey::animaux)) {
        numbers.push_back(textOf(row.as_object(), "identifiant"));
        numbers.push_back(textOf(row.as_object(), "code"));
    }
    animalByNumber(registers, numbers.front(), true);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(animalByNumber(registers, numbers[i++ % numbers.size()], false));
    state.counters["animals"] = static_cast<double>(registers.rows(StorageKey::animaux)->size());
}
BENCHMARK(BM_ScanLookup)->Unit(benchmark::kMicrosecond);

// "Saisie rapide": the number typed and Enter (the animal found, the weight box drawn), then the weight and
// Enter (checks, commit, the number box drawn again), each a whole request.
void BM_RapidWeighingFind(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=pesees");
    std::vector<std::string> present;
    for (const auto& row : *coop.app->state().registers.rows(StorageKey::animaux))
        if (textOf(row.as_object(), "statut") == "Présent")
            present.push_back(textOf(row.as_object(), "identifiant"));
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(coop.send("POST", "/pesees/rapide/chercher",
                                           {{"numero", present[i++ % present.size()]},
                                            {"date", "2025-09-15"},
                                            {"methode", "Balance"},
                                            {"compte", "3"}}));
}
BENCHMARK(BM_RapidWeighingFind)->Unit(benchmark::kMillisecond);

void BM_RapidWeighingSave(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=pesees");
    std::vector<std::string> present;
    for (const auto& row : *coop.app->state().registers.rows(StorageKey::animaux))
        if (textOf(row.as_object(), "statut") == "Présent")
            present.push_back(textOf(row.as_object(), "id"));
    static std::size_t i = present.size() / 2; // away from the single form's benchmark, which weighs today too
    std::size_t refused = 0;
    for (auto _ : state) {
        Response response = coop.send("POST", "/pesees/rapide/enregistrer",
                                      {{"animalId", present[i++ % present.size()]},
                                       {"poids", "251,5"},
                                       {"date", "2025-09-14"},
                                       {"methode", "Balance"},
                                       {"compte", "3"}});
        refused += response.body.find("kg enregistré.") == std::string::npos;
    }
    state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_RapidWeighingSave)->Unit(benchmark::kMillisecond);

// A spreadsheet of 20,000 new animals (a tenth naming a mother among the file's earlier rows, some of them
// born after their calf and so refused), in Windows-1252 as a French spreadsheet writes it.
std::string animalsSpreadsheet(Registers& registers)
{
    std::string farm = textOf(registers.rows(StorageKey::elevages)->front().as_object(), "code");
    std::string text = "N\xB0 boucle;N\xB0 \xE9lectronique;Esp\xE8" "ce;Sexe;Date de naissance;M\xE8re;\xC9levage\r\n";
    for (int i = 0; i < 20'000; ++i) {
        std::string n = std::to_string(100000 + i);
        text += "IMP-" + n + ";999 000000" + n + ";Bovin;" + (i % 2 ? "M" : "F") + ";" +
                std::to_string(10 + i % 18) + "/0" + std::to_string(1 + i % 9) + "/2024;" +
                (i % 10 == 9 ? "IMP-" + std::to_string(100000 + i - 9) : std::string()) + ";" + farm + "\r\n";
    }
    return text;
}

Request importRequest(std::string_view action, const std::string& text)
{
    Request request;
    request.method = "POST";
    request.path = "/animaux/import/" + std::string(action);
    request.query["taille"] = std::to_string(text.size());
    request.body = base64Encode(text);
    return request;
}

// The preview: reading, checks of every row, the table of 20,000 rows.
void BM_ImportPreview20000(benchmark::State& state)
{
    auto& coop = Cooperative::get();
    coop.send("GET", "/module?id=animaux");
    Request request = importRequest("apercu", animalsSpreadsheet(coop.app->state().registers));
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = coop.app->handle(request).body.size();
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ImportPreview20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The confirmation, on a cooperative of its own each time (the rows would be updates the second time). The
// large cooperative's backup is near its 60,000,000-byte limit, which 20,000 more animals pass: the quota
// refuses that import whole, as it must. The figure is taken with the quota raised, to time the writing.
void BM_ImportConfirm20000(benchmark::State& state)
{
    std::size_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        FixedClock clock = fixedClockAt("2025-09-15");
        {
            Store store(dir.path / "stockage-local.sqlite3");
            writeLargeCooperative(store);
        }
        Application app(AppConfig{dir.path, &clock, nullptr, 200'000'000});
        Request request = importRequest("confirmer", animalsSpreadsheet(app.state().registers));
        state.ResumeTiming();
        std::string answer = app.handle(request).body;
        state.PauseTiming();
        written += answer.find("Import terminé") != std::string::npos ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["imported"] = static_cast<double>(written);
}
BENCHMARK(BM_ImportConfirm20000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace ornaki::bench
