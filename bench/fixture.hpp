// The "large cooperative" data set: a realistic register for benchmarks, written straight into a store.
// Deterministic (fixed seed), so figures compare run to run. Registers not built yet stay empty; each new
// module extends the generator with its own records.
#pragma once

#include "core/store.hpp"

#include <cstddef>

namespace ornaki::bench {

// Every register together must stay a store the application accepts: its backup under the 60 MB limit.
// The largest registers are therefore held below what a big cooperative could reach.
struct FixtureSize
{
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

// Writes every register of the data set into the store, replacing what was there.
void writeLargeCooperative(Store& store, const FixtureSize& size = {});

} // namespace ornaki::bench
