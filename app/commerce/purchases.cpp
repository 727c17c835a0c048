// Recording a purchase: the checks of its nature, then one operation holding the stock article and its
// movement or the animals bought, the expense in the finance register and the purchase itself.
#include "purchases.hpp"

#include "finances.hpp"

#include "core/helpers.hpp"
#include "core/register_codes.hpp"
#include "inventory/stocks_rules.hpp"
#include "livestock/animals.hpp"

#include <algorithm>
#include <cmath>

namespace ornaki {

namespace {

// Turns a message into a failed outcome with no purchase code. recordPurchase returns it before
// any successful commit, so the purchase's pending writes are not confirmed.
Outcome refused(std::string_view message)
{
    return {false, std::string(message), {}};
}

// An empty list gives an empty array rather than a missing member, so a purchase without animals
// still has `animalIds`.
json::array textArray(const std::vector<std::string>& texts)
{
    json::array out;
    for (const auto& text : texts)
        out.emplace_back(text);
    return out;
}

// What a purchase made besides its expense, for the record and the closing message.
struct Effects
{
    // Each text stays empty when the nature does not concern it, and is stored that way in the
    // purchase. `libelle` is only a fallback for a label left blank by the user.
    std::string stockId, movementId, unite, libelle, suffix;
    // The quantity of the article or the number of heads, depending on the nature; 0 when the
    // purchase makes neither.
    double quantite = 0;
    std::vector<std::string> animalIds;
};

// Feed or veterinary products: the entry into the chosen article of the nature's category, or into a new
// article made for it. Returns the refusal, or "".
std::string enterStock(AppState& state, MultiKeyWrite& op, const PurchaseDraft& draft, std::string_view code,
                       std::string_view fournisseur, std::string_view createdAt, Effects& effects)
{
    Registers& registers = state.registers;
    // Infinity is stopped by the first test, and zero or a negative quantity by the second.
    if (!std::isfinite(draft.quantite) || !(draft.quantite > 0))
        return std::string(PURCHASE_QUANTITY);
    std::string_view category = purchaseStockCategory(draft.nature);
    const json::object* chosen =
        draft.stockId.empty() ? nullptr : registers.recordById(StorageKey::stocks, draft.stockId);
    // An article of another category is treated as if none had been chosen. A "Vétérinaire"
    // article sent with the nature "Aliments" therefore leads to the new article branch, which
    // then requires a product name. An unknown id ends the same way.
    if (chosen && textField(*chosen, "categorie") != category)
        chosen = nullptr;
    std::string motif = "Achat " + std::string(code) + " · " + std::string(fournisseur);
    json::object article;
    if (chosen) {
        // Works on a copy, because `chosen` points to a constant record of the register.
        article = *chosen;
        effects.movementId = stocks::postMovement(op, article, "Entrée", draft.quantite, motif, createdAt);
        // An empty movement id is how postMovement's refusal is recognised here; it is reported as
        // a quantity problem.
        if (effects.movementId.empty())
            return std::string(PURCHASE_QUANTITY);
    } else {
        std::string produit = trimmed(draft.nouveauProduit);
        if (produit.empty())
            return std::string(PURCHASE_NO_ARTICLE);
        std::string unite = draft.nouvelleUnite;
        // A unit outside the list is replaced by the first one instead of refusing the purchase.
        if (std::find(NEW_ARTICLE_UNITS.begin(), NEW_ARTICLE_UNITS.end(), unite) == NEW_ARTICLE_UNITS.end())
            unite = std::string(NEW_ARTICLE_UNITS.front());
        article = newArticleRecord(newUuid(), nextCodeAllDigits(registers, StorageKey::stocks, "STK"), produit,
                                   category, unite, code, createdAt);
        // The new article goes in at its balance after the entry, so its only movement reads 0 → quantity.
        effects.movementId = newUuid();
        // Only the copy receives the quantity; `article` keeps its 0. For 20 bags, the stored
        // article holds 20 and its movement goes from 0 to 20.
        json::object entered = article;
        entered["quantite"] = draft.quantite;
        op.records(StorageKey::stocks).prepend(std::move(entered));
        op.records(StorageKey::mouvements)
            .prepend(stocks::movementRecord(article, effects.movementId, "Entrée", draft.quantite, 0, draft.quantite,
                                            motif, createdAt));
    }
    // Both branches leave the article's id and unit in `article`, so the effects are filled once
    // for the two cases.
    effects.stockId = textOf(article, "id");
    effects.unite = textOf(article, "unite");
    effects.quantite = draft.quantite;
    effects.libelle = stockLabel(textField(article, "produit"), draft.quantite, effects.unite);
    effects.suffix = " · entrée en stock";
    return {};
}

// Animals: the checks of the destination and identifiers, then one record per head with consecutive
// codes. Returns the refusal, or "".
std::string createAnimals(AppState& state, MultiKeyWrite& op, const PurchaseDraft& draft, std::string_view code,
                          std::string_view fournisseur, std::string_view createdAt, Effects& effects)
{
    Registers& registers = state.registers;
    // Checked first because the count is later converted to an unsigned integer and used to size
    // the list of identifiers.
    if (!validHeadCount(draft.nombreTetes))
        return std::string(PURCHASE_HEADS);
    if (draft.elevageId.empty() || !registers.recordById(StorageKey::elevages, draft.elevageId))
        return std::string(PURCHASE_NO_FARM);
    std::string espece(normaliseSpecies(draft.espece));
    std::string elevageId = draft.elevageId;
    // The herd is optional. When given, it must exist, be active and hold the same species, and
    // its own farm, if it has one, replaces the farm chosen in the draft so that animal and herd
    // agree.
    if (!draft.troupeauId.empty()) {
        const json::object* herd = registers.recordById(StorageKey::troupeaux, draft.troupeauId);
        if (!herd || textField(*herd, "espece") != espece || textField(*herd, "statut") != "Actif")
            return std::string(PURCHASE_HERD);
        if (!textField(*herd, "elevageId").empty())
            elevageId = textOf(*herd, "elevageId");
    }
    // Dates written year first compare as text in calendar order. A birth on the day of the
    // purchase is accepted, and so is an unknown birth date.
    if (!draft.dateNaissance.empty() && draft.dateNaissance > draft.date)
        return std::string(PURCHASE_BIRTH);
    auto count = static_cast<std::size_t>(draft.nombreTetes);
    std::vector<std::string> identifiers = boughtIdentifiers(draft.prefixe, count);
    const IdentifierCounts& taken = animalIndex(registers).identifiers;
    // A blank prefix is refused with the same message as a taken one; it would otherwise give
    // identifiers such as "-1" and "-2".
    bool clash = trimmed(draft.prefixe).empty();
    // One identifier already in use refuses the whole batch, so a purchase never creates only some
    // of its animals.
    for (const auto& identifiant : identifiers)
        clash = clash || taken.contains(identifierKey(identifiant));
    if (clash)
        return std::string(PURCHASE_PREFIX_TAKEN);
    // Consecutive codes after the register's largest, as if each animal were added in turn.
    double first = trailingCodeNumber(nextCode(registers, StorageKey::animaux, "ANI"));
    std::string race = trimmed(draft.race);
    // Anything other than "Femelle" is recorded as "Mâle".
    std::string sexe = draft.sexe == "Femelle" ? "Femelle" : "Mâle";
    RecordEdit& animals = op.records(StorageKey::animaux);
    for (std::size_t k = 0; k < count; ++k) {
        // codeAfter takes the number that precedes the wanted code. If the next free number is 8,
        // three animals pass 7, 8 and 9 and receive 8, 9 and 10. The values must follow the member
        // order of BoughtAnimal.
        BoughtAnimal animal{identifiers[k],
                            codeAfter("ANI", first - 1 + static_cast<double>(k)),
                            espece,
                            race,
                            sexe,
                            draft.dateNaissance,
                            draft.troupeauId,
                            elevageId};
        std::string id = newUuid();
        // The id is copied into the record here and moved into the effects only afterwards; the
        // other way round, the record would get a moved-from id.
        animals.prepend(boughtAnimalRecord(animal, id, draft.date, fournisseur, code, createdAt));
        effects.animalIds.push_back(std::move(id));
    }
    effects.quantite = static_cast<double>(count);
    effects.unite = "tête(s)";
    effects.libelle = animalsLabel(count, espece, race);
    effects.suffix = " · " + std::to_string(count) + " fiche(s) animal créée(s)";
    return {};
}

} // namespace

// Runs in a fixed order: general checks, the effects of the nature, the expense, then the purchase
// that refers to them. All of these writes go into one operation, committed at the very end.
Outcome recordPurchase(AppState& state, const PurchaseDraft& draft)
{
    Registers& registers = state.registers;
    // An unknown nature becomes the default one before anything depends on it.
    std::string nature =
        std::find(PURCHASE_NATURES.begin(), PURCHASE_NATURES.end(), draft.nature) != PURCHASE_NATURES.end()
            ? draft.nature
            : std::string(DEFAULT_PURCHASE_NATURE);
    if (std::string refusal =
            purchaseBasicRefusal(draft.fournisseur, draft.date, draft.montant, todayUtcIso(state.clock));
        !refusal.empty())
        return refused(refusal);
    // Taken once and passed on, so the purchase, its stock movement and its animals carry the same
    // creation time.
    std::string createdAt = nowIsoUtc(state.clock);
    // The purchase code is needed before the other records because the movement, the animals and
    // the expense all quote it in their texts.
    std::string code = nextCodeAllDigits(registers, StorageKey::achats, PURCHASE_PREFIX);
    std::string fournisseur = trimmed(draft.fournisseur);
    std::string libelle = trimmed(draft.libelle);
    double montant = roundHalfUp(draft.montant);
    // The helpers read the nature from the draft, so they are given a copy holding the corrected
    // value.
    PurchaseDraft checked = draft;
    checked.nature = nature;

    MultiKeyWrite op = registers.operation();
    Effects effects;
    std::string refusal;
    // The label is compulsory only in the last case: animals and stock entries supply one of their
    // own when the user left it blank.
    if (nature == "Animaux")
        refusal = createAnimals(state, op, checked, code, fournisseur, createdAt, effects);
    else if (!purchaseStockCategory(nature).empty())
        refusal = enterStock(state, op, checked, code, fournisseur, createdAt, effects);
    else if (libelle.empty())
        refusal = std::string(PURCHASE_NO_LABEL);
    if (!refusal.empty())
        return refused(refusal);
    if (libelle.empty())
        libelle = effects.libelle;

    std::string mode = std::find(PAYMENT_MODES.begin(), PAYMENT_MODES.end(), draft.modePaiement) != PAYMENT_MODES.end()
                           ? draft.modePaiement
                           : std::string(PAYMENT_MODES.front());
    loadFinances(registers); // completes a receipt left half done before the next finance code is taken
    // The expense names the purchase in its `origine`, which is what locks it on the finances
    // screen.
    json::object fields{{"type", "Dépense"},
                        {"dateOperation", draft.date},
                        {"libelle", "Achat " + code + " · " + libelle + " · " + fournisseur},
                        {"categorie", purchaseCategory(nature)},
                        {"montant", montant},
                        {"modePaiement", mode},
                        {"observations", "Écriture créée par l'achat " + code + " — écriture protégée"},
                        {"origine", "Achat " + code}};
    std::optional<json::object> expense =
        addFinanceRecord(registers, op, std::move(fields), state.clock, FinanceCodeRule::AllDigits);
    if (!expense)
        return refused(PURCHASE_FAILED);
    // Built after the expense because it stores the expense's id and code. The links that do not
    // apply to the nature are written empty, so each purchase has the same members.
    json::object purchase{{"id", newUuid()},
                          {"code", code},
                          {"date", draft.date},
                          {"fournisseur", fournisseur},
                          {"nature", nature},
                          {"libelle", libelle},
                          {"quantite", effects.quantite},
                          {"unite", effects.unite},
                          {"montant", montant},
                          {"modePaiement", mode},
                          {"financeId", textOf(*expense, "id")},
                          {"financeCode", textOf(*expense, "code")},
                          {"stockId", effects.stockId},
                          {"movementId", effects.movementId},
                          {"animalIds", textArray(effects.animalIds)},
                          {"observations", trimmed(draft.observations)},
                          {"createdAt", createdAt}};
    op.records(StorageKey::achats).prepend(std::move(purchase));
    // A failed commit is reported like a failed expense, and no purchase code is returned.
    if (!op.commit())
        return refused(PURCHASE_FAILED);
    return {true, "Achat " + code + " enregistré · dépense " + textOf(*expense, "code") + effects.suffix, code};
}

} // namespace ornaki
