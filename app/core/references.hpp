// Which records refer to which: one table of links, from which every deletion guard counts. A register
// that adds a link to another adds a row here instead of a counter of its own.
#pragma once

#include "registers.hpp"

#include <string_view>
#include <vector>

namespace ornaki {

struct Reference
{
    enum class Kind {
        Single, // the field holds one id as text
        List    // the field holds an array of ids
    };
    std::string_view from;  // storage key of the register holding the link
    std::string_view field; // its field
    Kind kind;
    std::string_view target; // storage key of the register whose `id` it names
    bool raw = false;        // counts every object of `from`, with or without an `id`
};

const std::vector<Reference>& REFERENCES();

// Records of one register that name the id through any of their links to `target`: a record linked
// twice (an animal whose mother and father are the same) counts once.
struct LinkCount
{
    std::string_view from;
    std::size_t records = 0;
};
// One entry per register linking to `target`, in the table's order; counts from the registers as stored.
std::vector<LinkCount> countLinks(Registers& registers, std::string_view target, std::string_view id);
// The count of one register among them (0 when it does not link to `target`).
std::size_t linksFrom(const std::vector<LinkCount>& counts, std::string_view from);
std::size_t totalLinks(const std::vector<LinkCount>& counts);

} // namespace ornaki
