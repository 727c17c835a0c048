// Rules of the purchases: the natures and what each one makes, the refusals of the form, the identifiers
// and records of the animals bought, the new stock article, the default labels and the texts of the panel.
// Pure functions over records; no store, no HTML.
#pragma once

#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

// The natures, in the form's order, and the finance category of the expense each one makes.
inline constexpr std::array<std::string_view, 5> PURCHASE_NATURES = {"Animaux", "Aliments", "Produits vétérinaires",
                                                                     "Matériel", "Autre"};
inline constexpr std::string_view DEFAULT_PURCHASE_NATURE = "Aliments";
inline constexpr std::string_view PURCHASE_PREFIX = "ACH";
inline constexpr std::array<std::string_view, 7> NEW_ARTICLE_UNITS = {"sacs",   "kg",    "tonnes", "bottes",
                                                                      "litres", "doses", "unités"};
inline constexpr std::size_t MAX_HEADS_BOUGHT = 200;

inline constexpr std::string_view PURCHASE_INVALID = "Achat refusé : fournisseur, date ou montant invalide";
inline constexpr std::string_view PURCHASE_NO_ARTICLE = "Choisissez un article existant ou nommez le nouvel article";
inline constexpr std::string_view PURCHASE_QUANTITY = "Indiquez la quantité achetée";
inline constexpr std::string_view PURCHASE_HEADS = "Nombre d'animaux invalide (1 à 200)";
inline constexpr std::string_view PURCHASE_NO_FARM = "Choisissez l'élevage de destination";
inline constexpr std::string_view PURCHASE_HERD = "Troupeau de destination incompatible avec l'espèce";
inline constexpr std::string_view PURCHASE_BIRTH = "Date de naissance estimée postérieure à l'achat";
inline constexpr std::string_view PURCHASE_PREFIX_TAKEN =
    "Préfixe d'identification vide ou identifiants déjà attribués";
inline constexpr std::string_view PURCHASE_NO_LABEL = "Décrivez l'objet de l'achat";
inline constexpr std::string_view PURCHASE_FAILED = "Enregistrement impossible : aucun achat validé";

// "Achat d'animaux", "Alimentation", "Santé vétérinaire", "Matériel" or "Autre".
std::string_view purchaseCategory(std::string_view nature);
// The stock category a nature enters ("Aliment", "Vétérinaire"), or "" for the natures without stock.
std::string_view purchaseStockCategory(std::string_view nature);
// The place a new article of that stock category is kept.
std::string_view newArticlePlace(std::string_view stockCategory);

// The first refusal of the fields every purchase checks (supplier, date not after today, amount rounded
// to a safe integer above 0), or "".
std::string purchaseBasicRefusal(std::string_view fournisseur, std::string_view date, double montant,
                                 std::string_view today);

// A head count the form accepts: a whole number from 1 to 200.
bool validHeadCount(double count);
// "{prefix}-1" … "{prefix}-{n}", the prefix trimmed.
std::vector<std::string> boughtIdentifiers(std::string_view prefix, std::size_t count);
// "Identifiants créés : …" under the animal fields; "PRÉFIXE" for an empty prefix, 1 for an empty count.
std::string identifiersHint(std::string_view prefix, double count);

struct BoughtAnimal
{
    std::string identifiant, code, espece, race, sexe, dateNaissance, troupeauId, elevageId;
};
// One animal record of a purchase, dated by the purchase and saying where it was bought.
json::object boughtAnimalRecord(const BoughtAnimal& animal, std::string id, std::string_view date,
                                std::string_view fournisseur, std::string_view purchaseCode,
                                std::string_view createdAt);
// The label of a purchase of animals left without one: "3 ovin(s) Peul".
std::string animalsLabel(std::size_t count, std::string_view espece, std::string_view race);
// The label of a stock purchase left without one: "Tourteau (12 sacs)".
std::string stockLabel(std::string_view produit, double quantite, std::string_view unite);

// A stock article created by a purchase, at quantity 0 (its entry is the purchase's movement).
json::object newArticleRecord(std::string id, std::string code, std::string_view produit,
                              std::string_view stockCategory, std::string_view unite, std::string_view purchaseCode,
                              std::string_view createdAt);

// The warning under the form's fields.
std::string purchaseWarning(std::string_view nature);
// The "Liens" cell: the expense code, the stock article's code (or "stock" when gone) and the animals made.
std::string purchaseLinks(const json::object& purchase, const json::object* article);

} // namespace ornaki
