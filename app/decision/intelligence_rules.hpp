// Business intelligence: the records of eighteen registers counted by source and category, a few
// operational counters and the average yield of processing lots. Texts are compared exactly as stored.
#pragma once

#include "decision/decision_rules.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace ornaki::decision {

struct IntelligenceSource
{
    Source source;
    std::string_view category; // "Cheptel", "Opérations" or "Organisation"
    std::size_t count = 0;     // its records (the source's rows when read here)
};

// The eighteen sources in their order: title, register, category.
struct IntelligenceEntry
{
    std::string_view title, key, category;
};
const std::vector<IntelligenceEntry>& INTELLIGENCE_SOURCES();

struct Counter
{
    std::string_view label, area;
    std::size_t count = 0;
};

struct Intelligence
{
    std::vector<IntelligenceSource> sources; // in their fixed order
    // Builds the totals from each source's count.
    void countSources();
    std::size_t total = 0, withData = 0;
    std::size_t present = 0, exits = 0;
    std::size_t delivered = 0, deliveries = 0;
    std::size_t finished = 0, lots = 0;
    std::vector<Counter> counters;      // the seven operational counters
    std::optional<double> averageYield; // mean of the individual yields, in %
    std::size_t yieldLots = 0;
};

Intelligence buildIntelligence(Registers& registers);
// The same, kept by the register layer until one of its registers changes.
const Intelligence& currentIntelligence(Registers& registers);

} // namespace ornaki::decision
