// The pieces the production screen and its routes share: the stock entries as stored, indexed by
// production, and the withdrawal test of a production read through the register layer's indexes.
#pragma once

#include "production_rules.hpp"

#include "core/list_kit.hpp"

#include <string>
#include <unordered_map>

namespace ornaki::production {

inline constexpr std::string_view MODULE = "production";
inline constexpr const char* SAVE_FAILED = "Enregistrement impossible : stockage local plein ou indisponible.";

// The stock entries as stored and, for each production that has one, its position among them.
struct PostingIndex
{
    Postings postings;
    std::unordered_map<std::string, std::size_t> byProduction;
    const json::object* find(std::string_view productionId) const;
};
const PostingIndex& postingIndex(Registers& registers);

// `productionWithdrawalEnd` of a production or a draft, over the stored animals and interventions.
std::string withdrawalEnd(Registers& registers, const json::object& production);

// "Identifiant · nom" of an animal (the identifier alone when it has no name).
std::string animalText(const json::object& animal);

// A changed choice empties those that depended on it (a breeder's first farm is taken); a changed product
// takes its default unit. "Changed" is against the `avant-<name>` value the form was last drawn with, when
// posted: the form's redraw and its save both follow it.
void followChangedChoices(Registers& registers, json::object& draft, const FormFields& posted);
kit::FormScreen productionForm();
kit::ListScreen productionScreen();

// POST /production/entree-stock?id=: the stock entry of one production, in one operation.
Response postProductionToStock(AppState& state, const kit::ListScreen& screen, std::string_view productionId);
// The start-up recovery of a stock entry left half done: "" when there was none or it is complete now, else
// the error that stops the start-up (nothing written then).
std::string recoverStockPosting(AppState& state);

} // namespace ornaki::production
