// The veterinary cabinet drawn by treatments: checks, movements and the line the form shows.
#include "treatment_stock.hpp"

#include "core/helpers.hpp"
#include "health_rules.hpp"
#include "movements/movements.hpp"

#include <cmath>

namespace ornaki::treatment {

namespace {

// What a unit measures and how many of the measure's base unit it makes.
struct Measure
{
    std::string_view dimension;
    double base;
};

// Litres and kilograms are the base units, so ml and g count 0.001 and tonnes 1000. A unit that is
// not listed becomes its own dimension with base 1, so "sacs" converts only into "sacs".
Measure measureOf(std::string_view unit)
{
    if (unit == "ml")
        return {"volume", 0.001};
    if (unit == "litres")
        return {"volume", 1};
    if (unit == "g")
        return {"masse", 0.001};
    if (unit == "kg")
        return {"masse", 1};
    if (unit == "tonnes")
        return {"masse", 1000};
    // The dimension here is a view of the caller's string, so the result must not outlive the unit
    // it was made from.
    return {unit, 1}; // doses, units, bags, bales: only themselves
}

// Quantities are kept to the millionth, so 2 ml × 3 animals reads 0.006 litres and not a binary neighbour.
double rounded(double quantity)
{
    return std::round(quantity * 1e6) / 1e6;
}

std::string amount(double quantity, std::string_view unit)
{
    return formatNumberFr(quantity, 6) + " " + std::string(unit);
}

std::string nameOf(const json::object& article)
{
    return "« " + textOf(article, "produit") + " »";
}

bool realised(const json::object& values)
{
    // Another status takes nothing out of stock: drawRefusal then keeps the article chosen but
    // sets the quantity to 0.
    return textField(values, "statut") == REALISED;
}

// The draw of the values before any check: the article's quantity for dose × heads, or nullopt when the
// dose or the units do not allow one.
std::optional<double> perTreatment(const json::object& values, const json::object& article, double heads)
{
    double dose = jsNumberField(values, "doseParAnimal");
    std::optional<double> factor = doseFactor(textField(values, "uniteDose"), textField(article, "unite"));
    // The finite test is needed beside the comparison, because NaN <= 0 is false and an unreadable
    // dose would pass.
    if (!std::isfinite(dose) || dose <= 0 || !factor)
        return std::nullopt;
    // For 2 ml, 3 heads and an article in litres the factor is 0.001, so 2 × 3 × 0.001 gives
    // 0.006.
    return rounded(dose * heads * *factor);
}

} // namespace

std::optional<double> doseFactor(std::string_view doseUnit, std::string_view articleUnit)
{
    // Without this test two empty units would share the same dimension and convert with a factor
    // of 1.
    if (doseUnit.empty() || articleUnit.empty())
        return std::nullopt;
    Measure dose = measureOf(doseUnit), article = measureOf(articleUnit);
    if (dose.dimension != article.dimension)
        return std::nullopt;
    // A dose in g for an article in tonnes gives 0.001 / 1000 = 0.000001, so 500 g make 0.0005
    // tonnes.
    return dose.base / article.base;
}

Draw storedDraw(const json::object& intervention)
{
    double quantity = jsNumberField(intervention, "quantiteStock");
    // The article is returned even when nothing was drawn, which is how a planned intervention
    // still names its product. An unreadable or negative quantity counts as 0, so it is never
    // given back.
    return {textOf(intervention, "stockId"), std::isfinite(quantity) && quantity > 0 ? quantity : 0};
}

std::string drawRefusal(Registers& registers, const json::object& draft, const json::object* stored, double heads,
                        Draw& draw)
{
    // Cleared first, so that a refusal leaves the caller with an empty draw whatever was in it.
    draw = {};
    Draw before = stored ? storedDraw(*stored) : Draw{};
    std::string stockId = textOf(draft, "stockId");
    // Replacing the article means giving the old quantity back, which needs a readable balance on
    // the old one. An old article no longer in the register does not block the save, since
    // postDraw skips its return.
    if (before.quantity > 0 && before.stockId != stockId)
        if (const json::object* old = registers.recordById(StorageKey::stocks, before.stockId);
            old && !std::isfinite(jsNumberField(*old, "quantite")))
            return "Quantité illisible pour l’article " + nameOf(*old) + " : rien n’a été enregistré.";
    if (stockId.empty())
        return {};
    const json::object* article = registers.recordById(StorageKey::stocks, stockId);
    bool kept = stored && before.stockId == stockId; // an article since moved to another category stays
    if (!article || (textField(*article, "categorie") != stocks::VETERINARY && !kept))
        return "Choisissez un article de stock vétérinaire.";
    double dose = jsNumberField(draft, "doseParAnimal");
    // Dose and units are checked before the status is looked at, so a planned intervention with an
    // article needs them valid too.
    if (!std::isfinite(dose) || dose <= 0)
        return "Dose par animal invalide : indiquez un nombre positif pour sortir le produit du stock.";
    std::string_view unit = textField(draft, "uniteDose");
    std::string_view articleUnit = textField(*article, "unite");
    if (!doseFactor(unit, articleUnit))
        return "Unités différentes : la dose est en " + std::string(unit.empty() ? "—" : unit) + " et l’article " +
               nameOf(*article) + " est suivi en " + std::string(articleUnit) + ".";
    // Dereferencing is sound only because the dose and the unit pair were checked above; these
    // checks must stay before this line.
    double quantity = realised(draft) ? *perTreatment(draft, *article, heads) : 0;
    double available = jsNumberField(*article, "quantite");
    // The balance already lacks what this intervention drew earlier. With 1 litre left and 0.4
    // drawn before, a new total of 1.2 fits in 1.4, and postDraw then takes only the 0.8 more.
    if (before.stockId == stockId)
        available += before.quantity;
    // The 1e-9 margin lets binary noise through and matches the one in postDraw, which brings such
    // a draw back to the balance. An unreadable balance is refused even when the quantity is 0.
    if (!std::isfinite(available) || quantity > available + 1e-9)
        return "Stock insuffisant : " + nameOf(*article) + " n’a plus que " +
               amount(std::isfinite(available) ? rounded(available) : 0, articleUnit) + " pour " +
               amount(quantity, articleUnit) + " à sortir.";
    draw = {stockId, quantity};
    return {};
}

bool postDraw(Registers& registers, MultiKeyWrite& op, json::object& record, const json::object& draft,
              const json::object* stored, const Draw& draw, std::string_view createdAt)
{
    Draw before = stored ? storedDraw(*stored) : Draw{};
    std::string code = textOf(record, "code");
    json::object reference{{"interventionId", textOf(record, "id")}};
    // Starts from the stored movement, so a return or an unchanged quantity keeps the link to the
    // last draw; only a new "Sortie" replaces it.
    std::string movementId = stored ? textOf(*stored, "mouvementId") : std::string();
    auto post = [&](const std::string& stockId, std::string_view type, double quantity, const std::string& motif) {
        const json::object* article = registers.recordById(StorageKey::stocks, stockId);
        if (!article)
            return type == "Entrée"; // nothing to give back to an article gone
        // What a rounding left over the balance is taken as the balance itself.
        double current = jsNumberField(*article, "quantite");
        // With 0.3 in stock and 0.3000000001 asked, 0.3 is drawn and the balance ends at zero
        // instead of just below.
        if (type == "Sortie" && quantity > current && quantity - current < 1e-9)
            quantity = current;
        std::string id = stocks::postMovement(op, *article, type, quantity, motif, createdAt, reference);
        if (!id.empty() && type == "Sortie")
            movementId = id;
        return !id.empty();
    };
    std::string first = "Santé " + code + " · " + textOf(record, "type");
    if (draw.stockId == before.stockId) {
        // Rounding keeps subtraction noise out of the movement: 0.6 - 0.4 is slightly under 0.2 in
        // binary and is posted as 0.2. Equal quantities give 0 and post nothing.
        double change = rounded(draw.quantity - before.quantity);
        if (change != 0) {
            // A stored quantity of 0, as when a planned intervention becomes realised, makes this
            // its first draw and not a correction.
            std::string motif = before.quantity == 0 ? first : "Santé " + code + " · correction";
            if (!post(draw.stockId, change > 0 ? "Sortie" : "Entrée", std::abs(change), motif))
                return false;
        }
    } else {
        // The draw first: refused, the operation holds nothing yet.
        if (draw.quantity > 0 && !post(draw.stockId, "Sortie", draw.quantity, first))
            return false;
        if (before.quantity > 0 &&
            !post(before.stockId, "Entrée", before.quantity, "Santé " + code + " · retour, article remplacé"))
            return false;
    }
    double dose = jsNumberField(draft, "doseParAnimal");
    // The record is filled only once the movements are accepted, so a failed post leaves these
    // fields untouched.
    record["stockId"] = draw.stockId;
    // The dose may still be missing or unreadable here when no article is chosen, since
    // drawRefusal returns before checking it; it is then stored as 0.
    record["doseParAnimal"] = std::isfinite(dose) && dose > 0 ? dose : 0.0;
    record["uniteDose"] = textOf(draft, "uniteDose");
    record["quantiteStock"] = draw.quantity;
    record["mouvementId"] = draw.stockId.empty() ? std::string() : movementId;
    return true;
}

void returnDraw(Registers& registers, MultiKeyWrite& op, const json::object& intervention, std::string_view createdAt)
{
    // The quantity returned is the one stored when it was drawn, not a new calculation from dose
    // and heads.
    Draw drawn = storedDraw(intervention);
    if (drawn.quantity <= 0)
        return;
    if (const json::object* article = registers.recordById(StorageKey::stocks, drawn.stockId))
        stocks::postMovement(op, *article, "Entrée", drawn.quantity,
                             "Santé " + textOf(intervention, "code") + " · intervention supprimée", createdAt,
                             json::object{{"interventionId", textOf(intervention, "id")}});
}

std::string drawnText(Registers& registers, const Draw& draw)
{
    const json::object* article = registers.recordById(StorageKey::stocks, draw.stockId);
    if (!article || draw.quantity <= 0)
        return {};
    return amount(draw.quantity, textField(*article, "unite"));
}

std::string cabinetLine(Registers& registers, const json::object& values, const json::object* stored, double heads)
{
    const json::object* article = registers.recordById(StorageKey::stocks, textField(values, "stockId"));
    if (!article)
        return {};
    std::string_view unit = textField(*article, "unite");
    double left = jsNumberField(*article, "quantite");
    if (!std::isfinite(left))
        return "Quantité en stock illisible.";
    std::string line = "Stock restant : " + amount(rounded(left), unit);
    // An empty dose unit is not reported as a mismatch: perTreatment then gives nothing and the
    // plain stock line is shown.
    if (!doseFactor(textField(values, "uniteDose"), unit) && !textField(values, "uniteDose").empty())
        return line + " · unités différentes : l’article est suivi en " + std::string(unit) + ".";
    std::optional<double> each = perTreatment(values, *article, heads);
    // A tiny dose can round to 0 and heads can be 0; stopping here also avoids dividing by zero
    // below.
    if (!each || *each <= 0)
        return line + ".";
    Draw before = stored ? storedDraw(*stored) : Draw{};
    // The line shows the balance as it stands, but the count adds back this intervention's own
    // draw, as drawRefusal does.
    double available = left + (before.stockId == textField(values, "stockId") ? before.quantity : 0);
    // The margin keeps floor from losing a whole treatment: 0.3 / 0.1 comes out just under 3 in
    // binary and must count as 3.
    auto covered = static_cast<long long>(std::floor(available / *each + 1e-9));
    return line + " · couvre encore " + std::to_string(covered) + " traitement(s) comme celui-ci (" +
           amount(*each, unit) + " pour " + formatNumberFr(heads, 0) + " tête(s)).";
}

} // namespace ornaki::treatment
