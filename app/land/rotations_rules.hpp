// Grazing rotation: which pastures are in rotation and in what order they are offered, each pasture's
// occupations, the entry's and the exit's checks, the records a paired write puts and the messages.
// JSON and helpers only.
#pragma once

#include "pastures_rules.hpp"

#include "core/livestock_rules.hpp"
#include "core/registers.hpp"

#include <functional>
#include <optional>

namespace ornaki::land {

// Active pastures that are not buildings.
bool inRotation(const json::object& pasture);
bool isOpen(const json::object& rotation);

// The occupations of each pasture (copies, in register order) and the herds of its open ones.
struct PastureOccupations
{
    std::unordered_map<std::string, json::array> byPasture;
    std::unordered_map<std::string, std::vector<std::string>> openHerds;
    // Each grazing herd's pasture: that of its first open occupation in register order.
    std::unordered_map<std::string, std::string> pastureOfHerd;
    std::size_t open = 0;
    // Every open occupation, in register order: its herd, pasture and planned exit.
    struct OpenStay
    {
        std::string herd, pasture, planned;
        bool operator==(const OpenStay&) const = default;
    };
    std::vector<OpenStay> openStays;
    bool operator==(const PastureOccupations&) const = default;
};
PastureOccupations pastureOccupations(const json::array& rotations);
// Brings `occupations` up to date after one operation's record edits of the rotations (`rows` as they are
// now): only the pastures and herds those edits touched are gathered again. False when the edits cannot be
// followed (rebuild then).
bool patchPastureOccupations(PastureOccupations& occupations, const Registers::Changes& changes,
                             const json::array& rows);
// `pastureAvailability` over the pasture's own occupations.
PastureAvailability availabilityOf(const json::object& pasture, const PastureOccupations& occupations,
                                   std::string_view day);
// The load of the herds grazing the pasture, with `entering` counted once more when given.
double pastureLoad(const json::object& pasture, const PastureOccupations& occupations, const HerdLoads& loads,
                   std::string_view entering = {});

// The pastures in rotation, the available ones first (as `available` tells), otherwise in stored order.
std::vector<const json::object*> rotationPastures(const json::array& pastures,
                                                  const std::function<bool(const json::object&)>& available);

// The herd's open occupation (the first in register order), or null.
const json::object* openOccupationOf(const json::array& rotations, std::string_view herdId);

// The values of a blank entry form.
json::object blankEntry(std::string_view herdId, std::string_view pastureId, std::string_view today);

// The first refused check of an entry, or "". `herd` is the chosen herd when it is active, `pasture` the
// chosen pasture when it is in rotation (null otherwise); `current` the herd's open occupation.
std::string entryRefusal(const json::object& draft, const json::object* herd, const json::object* pasture,
                         const PastureAvailability& availability, const json::object* current, std::string_view today);

// The records of an entry: the closed occupation (after a transfer), the new one and the herd.
struct EntryRecords
{
    std::optional<json::object> closed;
    json::object opened;
    json::object herd;
};
EntryRecords entryRecords(const json::object& draft, const json::object& herd, const json::object& pasture,
                          const json::object* current, std::string_view id, std::string_view code,
                          std::string_view now);
std::string entryMessage(const json::object& herd, const json::object& pasture, bool transfer, double load);
// The form's warning while the load with the entering herd exceeds the capacity; "" otherwise.
std::string entryWarning(const json::object& pasture, double load);

// An exit date: not empty, not after today, not before the entry.
bool validExit(std::string_view date, const json::object& rotation, std::string_view today);
// The occupation closed on that day.
json::object closedOccupation(const json::object& rotation, std::string_view date);
// The herd without its pasture when it still names this one (null: the herd is left as it is).
std::optional<json::object> freedHerd(const json::object* herd, std::string_view pastureId, std::string_view now);
std::string exitMessage(const json::object* pasture, std::string_view date);

// Days between two dates, 0 when not computable.
int daysFrom(std::string_view from, std::string_view to);

} // namespace ornaki::land
