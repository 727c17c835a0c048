// Codes made from all the digits of a register's codes (`nextCodeAllDigits`), the largest number kept by the
// register layer and followed record by record, so a save does not read every code again.
#pragma once

#include "registers.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace ornaki {

// The largest `number(element)` over every element of the register (0 when none), kept by the register layer
// under `name` and followed record by record: a record that held the largest and changed reads every one again.
double largestNumber(Registers& registers, const std::string& name, std::string_view key,
                     const std::function<double(const json::value&)>& number);

// `nextCodeAllDigits` over every element of the register.
std::string nextCodeAllDigits(Registers& registers, std::string_view key, std::string_view prefix);

} // namespace ornaki
