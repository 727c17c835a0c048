// The veterinary cabinet drawn by treatments: an intervention may name a stock article of the veterinary
// kind and a dose per animal; realised, it takes dose × animals treated out of that article in the same
// operation as the intervention itself. An edit corrects the quantity drawn by one more movement (movements
// are never changed), a deletion returns it; each movement names the intervention (`interventionId`).
#pragma once

#include "core/json.hpp"
#include "core/registers.hpp"
#include "core/store.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ornaki::treatment {

// The units a dose per animal is written in; a dose is converted into its article's unit when they measure
// the same thing (ml into litres, g into kg or tonnes), refused otherwise.
inline constexpr std::array<std::string_view, 9> DOSE_UNITS = {"ml",    "litres", "g",    "kg",    "tonnes",
                                                               "doses", "unités", "sacs", "bottes"};

// How many of the article's unit one dose unit makes; nullopt when they measure different things.
std::optional<double> doseFactor(std::string_view doseUnit, std::string_view articleUnit);

// What an intervention (stored or drafted) draws: the article and the quantity in its unit.
struct Draw
{
    std::string stockId;
    double quantity = 0;
};
// What a stored intervention holds drawn (`stockId`, `quantiteStock`).
Draw storedDraw(const json::object& intervention);

// Why the draft's draw is refused ("" when it may be saved): an article that is no veterinary article of the
// register, a dose that is not a positive number, units that differ, a stock too short. `heads` is the
// number of animals treated; `stored` the intervention edited (null for a new one), whose draw is given back
// first. On success `draw` holds what the draft takes (nothing for a planned intervention).
std::string drawRefusal(Registers& registers, const json::object& draft, const json::object* stored, double heads,
                        Draw& draw);

// Adds to the operation the movements that bring the stock from the stored intervention's draw to `draw`
// (one "Sortie" for a new draw, one correction for a changed dose or head count, a return and a draw when
// the article changed) and sets the record's `stockId`, `doseParAnimal`, `uniteDose`, `quantiteStock` and
// `mouvementId`. False with nothing added when a balance would be invalid (checked by `drawRefusal` first).
bool postDraw(Registers& registers, MultiKeyWrite& op, json::object& record, const json::object& draft,
              const json::object* stored, const Draw& draw, std::string_view createdAt);

// Gives back what a deleted intervention drew (nothing when it drew nothing or its article is gone).
void returnDraw(Registers& registers, MultiKeyWrite& op, const json::object& intervention, std::string_view createdAt);

// The quantity moved, as the success message tells it ("0,4 litres"), or "" when nothing moved.
std::string drawnText(Registers& registers, const Draw& draw);

// The line under the product's choice: what is left of the chosen article and how many treatments like
// this one it still covers; "" with no article chosen.
std::string cabinetLine(Registers& registers, const json::object& values, const json::object* stored, double heads);

} // namespace ornaki::treatment
