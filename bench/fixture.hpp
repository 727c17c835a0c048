// The "large cooperative" data set: a realistic register for benchmarks, written straight into a store.
// Deterministic (fixed seed), so figures compare run to run. Registers not built yet stay empty; each new
// module extends the generator with its own records.
#pragma once

#include "core/store.hpp"

#include <cstddef>
#include <filesystem>

namespace ornaki::bench {

// Raised whenever the generator changes what it writes: the stores cached from an earlier one are made again.
inline constexpr int FIXTURE_VERSION = 1;

// One year of a large cooperative's history (58 MB of backup). The sizes below were first held down to fit
// an early 60 MB ceiling on the backup; they stay as they are so figures compare from run to run.
struct FixtureSize
{
    // Years of history: the herd, the farms and the people stay the same, while the weighings, interventions,
    // reproduction, production, stock movements and rations, sales, receipts, purchases, finances,
    // maintenances, deliveries, processing lots and quality checks are this many times as many (`historyOf`),
    // the weighings, finances, movements, sales and productions spread over as many more years back.
    std::size_t years = 1;
    std::size_t breeders = 2000;
    std::size_t farms = 2500;
    std::size_t herds = 600;
    std::size_t animals = 20000;
    std::size_t interventions = 12000;
    std::size_t financeOperations = 10000;
    std::size_t trainings = 3000;
    std::size_t qualityChecks = 4000;
    std::size_t events = 8000; // reproduction
    std::size_t equipment = 2000;
    std::size_t maintenances = 4000;
    std::size_t deliveries = 3000;
    std::size_t processingLots = 3000;
    std::size_t users = 2000;
    // 30,000 movements and 5,000 rations would take the backup to 65.6 MB: scaled down to stay under 60 MB.
    std::size_t stockArticles = 500;
    std::size_t stockMovements = 10000; // the rations' own movements included
    std::size_t distributions = 2000;
    std::size_t pastures = 800; // with about five occupations per active herd
    // 8,000 sales, 10,000 receipts and 1,500 clients would add about 9 MB to the backup: scaled down to the
    // 2.5 MB the commercial registers may take (each receipt also adds its income to the finances).
    std::size_t sales = 2000;
    std::size_t receipts = 1600;
    std::size_t clients = 400;
    // 10,000 productions would add about 4.5 MB of backup to a store already near its 60 MB limit: scaled
    // down so the productions (about 400 bytes each), their stock entries and the entries' batches and
    // movements stay within 2.5 MB (2.4 MB).
    std::size_t productions = 4500;
    std::size_t productionEntries = 600; // each with its batch and its "Entrée" movement
    std::size_t employees = 3000;
    std::size_t attendance = 10000; // 250 employees a day over 40 days
    // 600 purchases (about 450 bytes each) and their expenses (about 400 bytes) add 0.5 MB of backup.
    std::size_t purchases = 600;
};

// The large cooperative with `years` years of history.
FixtureSize historyOf(std::size_t years);

// Writes every register of the data set into the store, replacing what was there.
void writeLargeCooperative(Store& store, const FixtureSize& size = {});

// The data set with `years` of history copied into `file` (no store may have it open), from a store generated
// once into `cacheDir` and kept there under a name that holds the years and FIXTURE_VERSION.
void copyCachedCooperative(const std::filesystem::path& cacheDir, std::size_t years, const std::filesystem::path& file);

} // namespace ornaki::bench
