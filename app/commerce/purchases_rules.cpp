// Rules of the purchases: what each nature makes, the refusals and the records a purchase writes.
#include "purchases_rules.hpp"

#include "core/helpers.hpp"

#include <cmath>

namespace ornaki {

// Maps the nature to the finance category of its expense. The comparison is on the exact text,
// accents included, and a nature not listed falls under "Autre".
std::string_view purchaseCategory(std::string_view nature)
{
    if (nature == "Animaux")
        return "Achat d'animaux";
    if (nature == "Aliments")
        return "Alimentation";
    if (nature == "Produits vétérinaires")
        return "Santé vétérinaire";
    if (nature == "Matériel")
        return "Matériel";
    return "Autre";
}

// An empty result means that the nature makes no stock entry. recordPurchase and purchaseWarning
// both decide on that, so giving a category to another nature also turns on its stock entry and
// changes its warning.
std::string_view purchaseStockCategory(std::string_view nature)
{
    if (nature == "Aliments")
        return "Aliment";
    if (nature == "Produits vétérinaires")
        return "Vétérinaire";
    return {};
}

// Every category other than "Aliment" goes to the pharmacy, so a third stock category would need
// its own case here.
std::string_view newArticlePlace(std::string_view stockCategory)
{
    return stockCategory == "Aliment" ? "Hangar à fourrage" : "Pharmacie vétérinaire";
}

// Supplier, date and amount share one message, so the caller learns that something is invalid but
// not which value.
std::string purchaseBasicRefusal(std::string_view fournisseur, std::string_view date, double montant,
                                 std::string_view today)
{
    double rounded = roundHalfUp(montant);
    // The limit is 2^53 - 1, up to which a double holds every whole number exactly.
    bool safe = std::isfinite(rounded) && std::fabs(rounded) <= 9007199254740991.0;
    // The rounded amount is the one tested, since it is the one stored: 0.4 rounds to 0 and is
    // refused. A purchase dated today is accepted.
    if (trimmed(fournisseur).empty() || !isIsoDate(date) || date > today || !safe || !(rounded > 0))
        return std::string(PURCHASE_INVALID);
    return {};
}

// Accepts whole numbers from 1 to MAX_HEADS_BOUGHT, both included. 2.5 fails because its floor is
// 2, and NaN is not finite. createAnimals relies on this before converting the count to an
// integer.
bool validHeadCount(double count)
{
    return std::isfinite(count) && count == std::floor(count) && count >= 1 &&
           count <= static_cast<double>(MAX_HEADS_BOUGHT);
}

// Numbers start at 1: the prefix "LOT" with 3 heads gives LOT-1, LOT-2 and LOT-3. The caller must
// refuse a blank prefix and identifiers already taken.
std::vector<std::string> boughtIdentifiers(std::string_view prefix, std::size_t count)
{
    std::string base = trimmed(prefix);
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t k = 1; k <= count; ++k)
        out.push_back(base + "-" + std::to_string(k));
    return out;
}

std::string identifiersHint(std::string_view prefix, double count)
{
    std::string shown = prefix.empty() ? std::string("PRÉFIXE") : std::string(prefix);
    // The form may still be incomplete when the hint is shown, so a count of 0 or one that is not
    // a number is displayed as 1.
    std::string n = std::isfinite(count) && count != 0 ? jsNumberText(count) : "1";
    return "Identifiants créés : " + shown + "-1 à " + shown + "-" + n +
           ", modifiables ensuite dans Animaux (boucles définitives).";
}

json::object boughtAnimalRecord(const BoughtAnimal& animal, std::string id, std::string_view date,
                                std::string_view fournisseur, std::string_view purchaseCode, std::string_view createdAt)
{
    // Members with nothing to record are written as empty texts so the animal has its full set. A
    // birth date given at purchase is marked as estimated, and the entry date is the purchase
    // date.
    return json::object{
        {"id", std::move(id)},
        {"code", animal.code},
        {"identifiant", animal.identifiant},
        {"nom", ""},
        {"espece", animal.espece},
        {"race", animal.race},
        {"sexe", animal.sexe},
        {"dateNaissance", animal.dateNaissance},
        {"naissanceEstimee", !animal.dateNaissance.empty()},
        {"mereId", ""},
        {"pereId", ""},
        {"troupeauId", animal.troupeauId},
        {"elevageId", animal.elevageId},
        {"origine", "Acheté"},
        {"dateEntree", date},
        {"statut", "Présent"},
        {"dateSortie", ""},
        {"motifSortie", ""},
        {"signes", ""},
        {"observations", "Acheté à " + std::string(fournisseur) + " (" + std::string(purchaseCode) + ")"},
        {"createdAt", createdAt},
        {"updatedAt", createdAt}};
}

// For 3 heads of "Ovin" without a breed this gives "3 ovin(s)"; a breed is added after a space.
std::string animalsLabel(std::size_t count, std::string_view espece, std::string_view race)
{
    std::string label = std::to_string(count) + " " + lowerFr(espece) + "(s)";
    if (!race.empty())
        label += " " + std::string(race);
    return label;
}

// For example, "Foin", 20 and "sacs" give "Foin (20 sacs)".
std::string stockLabel(std::string_view produit, double quantite, std::string_view unite)
{
    return std::string(produit) + " (" + jsNumberText(quantite) + " " + std::string(unite) + ")";
}

json::object newArticleRecord(std::string id, std::string code, std::string_view produit,
                              std::string_view stockCategory, std::string_view unite, std::string_view purchaseCode,
                              std::string_view createdAt)
{
    // The quantity starts at 0 because this record stands for the state before the entry;
    // enterStock sets the bought quantity on the copy it stores.
    return json::object{{"id", std::move(id)},
                        {"code", std::move(code)},
                        {"produit", produit},
                        {"categorie", stockCategory},
                        {"quantite", 0},
                        {"unite", unite},
                        {"emplacement", newArticlePlace(stockCategory)},
                        {"seuilAlerte", 0},
                        {"observations", "Créé par l'achat " + std::string(purchaseCode)},
                        {"createdAt", createdAt}};
}

// Follows the same order of tests as recordPurchase, so the announced effects match what will be
// written. A nature without stock or animals announces only the expense.
std::string purchaseWarning(std::string_view nature)
{
    std::string text = "L’achat est considéré comme payé : il crée une dépense protégée dans Finances";
    if (nature == "Animaux")
        text += " et les fiches des animaux (origine « Acheté »)";
    else if (!purchaseStockCategory(nature).empty())
        text += " et une entrée dans Stocks";
    return text + ".";
}

std::string purchaseLinks(const json::object& purchase, const json::object* article)
{
    std::string links = textOf(purchase, "financeCode");
    // A null `article` means the caller has no record for the link; the word "stock" then replaces
    // its code, so the link remains visible.
    if (!textField(purchase, "stockId").empty())
        links += " · " + (article ? textOf(*article, "code") : std::string("stock"));
    const json::value* ids = purchase.if_contains("animalIds");
    // The array is read only once its presence and type are established, and an empty one adds
    // nothing to the text.
    if (ids && ids->is_array() && !ids->get_array().empty())
        links += " · " + std::to_string(ids->get_array().size()) + " animal(aux)";
    return links;
}

} // namespace ornaki
