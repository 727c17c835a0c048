// The "large cooperative" data set: a realistic register for benchmarks, written straight into a store.
// Deterministic (fixed seed), so figures compare run to run. Registers not built yet stay empty; each new
// module extends the generator with its own records.
#pragma once

#include "core/store.hpp"

#include <cstddef>

namespace ornaki::bench {

struct FixtureSize
{
    std::size_t breeders = 2000;
    std::size_t farms = 2500;
    std::size_t herds = 600;
    std::size_t animals = 20000;
    std::size_t interventions = 25000; // with the rest, the backup stays under its 60 MB limit
    std::size_t financeOperations = 20000;
    std::size_t trainings = 3000;
    std::size_t qualityChecks = 4000;
    std::size_t events = 8000; // reproduction
    std::size_t processingLots = 3000;
    std::size_t users = 2000;
    std::size_t equipment = 2000;
    std::size_t maintenances = 4000;
    std::size_t deliveries = 3000;
};

// Writes every register of the data set into the store, replacing what was there.
void writeLargeCooperative(Store& store, const FixtureSize& size = {});

} // namespace ornaki::bench
