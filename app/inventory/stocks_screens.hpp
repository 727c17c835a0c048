// The pieces the stocks and feeding screens share: the article form (a feed is an article of category
// "Aliment") and the movement dialog, which both screens open on an article.
#pragma once

#include "core/list_kit.hpp"

#include <string>

namespace ornaki::stocks {

inline constexpr std::string_view MOVEMENT_DIALOG = "mouvement";

// The article form, opening blank on `blank`; the unit of a stored article cannot change.
kit::FormScreen articleForm(json::object blank);
// The blank article of the stocks screen.
json::object blankArticle();

// A status chip: "À réapprovisionner" (warning) or "Disponible" (active), by `stockAtThreshold`.
Html thresholdPill(const json::object& article);
// The quantity and its unit, "12,5 kg".
std::string quantityText(const json::object& article);

// The movement dialog under `base` ("/stocks", "/alimentation"): GET mouvement?id= opens it, POST
// mouvement/type redraws it for the chosen operation, POST mouvement records the movement.
void registerMovementRoutes(Router& router, const std::string& base);
// The movement history page from `from` on, and its panel (first page) under the stocks table.
Html historyRows(AppState& state, std::size_t from);
Html historyPanel(AppState& state);
// A treatment's movement leads back to its intervention: the health screen with its form open on it.
Response openIntervention(AppState& state, std::string_view id);

} // namespace ornaki::stocks
