// Record identities: codes made from all the digits of existing codes, and lookups by id.
#include "helpers.hpp"
#include "register_codes.hpp"

#include <algorithm>

namespace ornaki {

namespace {

// All the digits of the record's code read as one number, 0 when it has none.
double allDigitsNumber(const json::value& row)
{
    if (!row.is_object())
        return 0;
    std::string digits;
    // Digits are joined across separators, so a code such as "X-2024-007" counts as 2024007, not
    // 7.
    for (char c : textOf(row.get_object(), "code"))
        if (c >= '0' && c <= '9')
            digits += c;
    return digits.empty() ? 0 : jsNumber(digits);
}

std::string codeAfterAllDigits(std::string_view prefix, double largest)
{
    std::string number = jsNumberText(largest + 1);
    // Four digits is a minimum, not a limit: a largest of 7 gives "0008", while 12345 gives
    // "12346" in full.
    if (number.size() < 4)
        number.insert(0, 4 - number.size(), '0');
    return std::string(prefix) + "-" + number;
}

} // namespace

std::string nextCodeAllDigits(const json::array& rows, std::string_view prefix)
{
    // Starting from 0 makes the first code end in 0001 when there are no rows or none has digits.
    double largest = 0;
    for (const auto& row : rows)
        largest = std::max(largest, allDigitsNumber(row));
    return codeAfterAllDigits(prefix, largest);
}

double largestNumber(Registers& registers, const std::string& name, std::string_view key,
                     const std::function<double(const json::value&)>& number)
{
    return registers.derived<double>(
        name, {key},
        [&] {
            double found = 0;
            Rows all = registers.everyElement(key); // kept alive while it is walked
            for (const auto& row : *all)
                found = std::max(found, number(row));
            return found;
        },
        [&](double& found, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // Without final positions the changed records cannot be found in the new rows, so the
            // update is declined.
            auto positions = finalPositions(changes);
            if (!positions)
                return false;
            for (std::size_t i = 0; i < changes.size(); ++i) {
                const auto& change = changes[i];
                // A record that held the maximum may have lost it, and the next largest is not
                // known from the changes alone. With 12 found, removing 12 declines the update,
                // while removing 9 leaves 12 standing.
                if (!change.before.is_null() && number(change.before) >= found)
                    return false;
                // A removed record has no new row to read; for the others the number comes from
                // the row as it now stands.
                if (change.kind != Store::RecordChange::Kind::Remove)
                    found = std::max(found, number(rows.at((*positions)[i])));
            }
            return true;
        });
}

std::string nextCodeAllDigits(Registers& registers, std::string_view key, std::string_view prefix)
{
    double largest = largestNumber(registers, "code-chiffres:" + std::string(key), key, allDigitsNumber);
    return codeAfterAllDigits(prefix, largest);
}

const json::object* findById(const json::array& rows, std::string_view id)
{
    // An empty id finds nothing, even if some record's own id reads as empty.
    if (id.empty())
        return nullptr;
    // With duplicate ids the first record wins. The pointer leads into `rows`, so it is valid only
    // while that array lives unchanged.
    for (const auto& row : rows)
        if (const auto* record = row.if_object(); record && textField(*record, "id") == id)
            return record;
    return nullptr;
}

} // namespace ornaki
