// Codes made from all the digits of a register's codes (`nextCodeAllDigits`), the largest number kept by the
// register layer and followed record by record, so a save does not read every code again.
#pragma once

#include "registers.hpp"

#include <string>
#include <string_view>

namespace ornaki {

// `nextCodeAllDigits` over every element of the register.
std::string nextCodeAllDigits(Registers& registers, std::string_view key, std::string_view prefix);

} // namespace ornaki
