// Purchases ("achats") on the "Ventes & achats" screen: something bought and paid, recorded in one operation
// with its protected expense and, by nature, a stock entry into a new or existing article or the records
// of the animals bought. A purchase is never edited or deleted.
#pragma once

#include "purchases_rules.hpp"
#include "sales.hpp"

#include "core/app_state.hpp"
#include "core/html.hpp"
#include "core/router.hpp"

#include <string>

namespace ornaki {

struct PurchaseDraft
{
    std::string nature = std::string(DEFAULT_PURCHASE_NATURE);
    std::string fournisseur;
    std::string date;
    std::string libelle;
    double montant = 0;
    std::string modePaiement = "Espèces";
    std::string observations;
    // Feed and veterinary products: the article entered ("" for a new one) and the quantity bought.
    std::string stockId;
    std::string nouveauProduit;
    std::string nouvelleUnite = "sacs";
    double quantite = 0;
    // Animals.
    double nombreTetes = 1;
    std::string espece = "Ovin";
    std::string race;
    std::string sexe = "Mâle";
    std::string dateNaissance;
    std::string prefixe;
    std::string elevageId;
    std::string troupeauId;
};

// Checks and records a purchase: the stock article and its "Entrée" movement or the animals, the expense
// and the purchase, all in one commit.
Outcome recordPurchase(AppState& state, const PurchaseDraft& draft);

// The "Achats" panel of the sales screen.
Html purchasesPanel(AppState& state);
// The dialog and the routes of a purchase (under /ventes-achats/achat).
void registerPurchaseScreens(Router& router);

} // namespace ornaki
