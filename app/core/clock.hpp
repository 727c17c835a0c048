// The one source of "now". Everything that reads today or the current instant takes a Clock, so
// tests can fix the day.
#pragma once

#include <chrono>

namespace ornaki {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock final : public Clock
{
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

class FixedClock final : public Clock
{
public:
    explicit FixedClock(std::chrono::system_clock::time_point at) : at_(at) {}
    std::chrono::system_clock::time_point now() const override { return at_; }
    void set(std::chrono::system_clock::time_point at) { at_ = at; }

private:
    std::chrono::system_clock::time_point at_;
};

// A fixed clock at 12:00 UTC on the given ISO date (noon keeps the local date the same in every time
// zone between UTC-11 and UTC+11).
FixedClock fixedClockAt(const char* isoDate);

} // namespace ornaki
