// Positions of the records an operation of several record edits put or added, as the values derived from
// a register follow them instead of being rebuilt.
#include "core/registers.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

// Each step gives a position valid at the moment of that step, and the result has one final
// position per step. Two prepends at 0 end as 1 and 0, because the second record pushes the first
// down. An append at 9 followed by a removal at 3 ends at 8.
TEST(RegisterPatches, FinalPositionsOfAnOperationsSteps)
{
    using Kind = Store::RecordChange::Kind;
    using Steps = std::vector<std::pair<Kind, std::size_t>>;
    // Fills the slot of a removal, which leaves no record to point at, so that results stay
    // aligned with steps.
    constexpr std::size_t NONE = SIZE_MAX;
    struct Case
    {
        const char* name;
        Steps steps;
        // No value means that the caller must rebuild, here because a later step touches a record
        // added by an earlier one.
        std::optional<std::vector<std::size_t>> positions;
    } cases[] = {
        {"one record put in place", {{Kind::Put, 4}}, std::vector<std::size_t>{4}},
        {"a litter of two put first: the first young ends second",
         {{Kind::Prepend, 0}, {Kind::Prepend, 0}},
         std::vector<std::size_t>{1, 0}},
        {"two young and an edit further on",
         {{Kind::Prepend, 0}, {Kind::Prepend, 0}, {Kind::Put, 7}},
         std::vector<std::size_t>{1, 0, 7}},
        {"a removal before an added record moves it up",
         {{Kind::Append, 9}, {Kind::Remove, 3}},
         std::vector<std::size_t>{8, NONE}},
        {"a removal after it leaves it", {{Kind::Prepend, 0}, {Kind::Remove, 5}}, std::vector<std::size_t>{0, NONE}},
        {"a record added then replaced: rebuild", {{Kind::Prepend, 0}, {Kind::Put, 0}}, std::nullopt},
        {"a record added then removed: rebuild", {{Kind::Append, 3}, {Kind::Remove, 3}}, std::nullopt},
    };
    for (const auto& c : cases) {
        Registers::Changes changes;
        for (const auto& [kind, at] : c.steps)
            changes.push_back({kind, at, {}});
        EXPECT_EQ(finalPositions(changes), c.positions) << c.name;
    }
}

} // namespace
} // namespace ornaki
