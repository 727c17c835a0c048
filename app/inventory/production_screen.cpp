// The production screen ("production") as a list-kit description: the four cards over the whole register,
// the searched table with each production's stock entry (its batch, "À écarter" while a withdrawal runs on
// its production day, or the button that enters it into stock), its form (production_form.cpp), and the
// deletion that a stock entry forbids.
#include "production.hpp"

#include "production_screens.hpp"

#include "core/helpers.hpp"
#include "core/livestock_rules.hpp"
#include "health/health.hpp"
#include "livestock/animals.hpp"

#include <cmath>

namespace ornaki::production {

namespace {

namespace K = StorageKey;

// The cards' tally, followed record by record: a production put in place of itself or added is counted in and
// out; a removal, or an edit that changes a unit, may change the units' order and counts the register again.
const CardTally& cardTally(Registers& registers)
{
    // The first callback counts the whole register when no tally is kept yet. The second adjusts
    // the kept tally in place after an edit and returns false when it cannot, which calls for the
    // full count again.
    return registers.derived<CardTally>(
        "production:cartes", {K::production}, [&] { return tallyProductions(*registers.rows(K::production)); },
        [](CardTally& tally, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            return followProductions(tally, changes, rows);
        });
}

// A lookup that finds no record gives the same text as a production with no breeder, so a row
// whose breeder is gone still draws.
std::string breederLabel(Registers& registers, std::string_view id)
{
    const json::object* breeder = registers.recordById(K::eleveurs, id);
    return breeder ? textOf(*breeder, "prenom") + " " + textOf(*breeder, "nom") : "Non rattaché";
}

std::string farmLabel(Registers& registers, std::string_view id)
{
    const json::object* farm = registers.recordById(K::elevages, id);
    return farm ? textOf(*farm, "nom") : "Non rattaché";
}

kit::Deletion productionDeletion()
{
    // The dialog's wording is built from the production being deleted, while `refusal` looks at
    // the stock entries.
    kit::Deletion deletion;
    deletion.dialogName = "production-suppression";
    deletion.title = [](const json::object&) { return std::string("Supprimer cette production ?"); };
    deletion.sentence = [](const json::object& production) {
        return Html("La production ") +
               el("strong", {}, textOf(production, "code") + " · " + textOf(production, "produit")) +
               Html(" sera supprimée de cet ordinateur.");
    };
    // Read from the entries as stored at the moment of deleting.
    deletion.refusal = [](const kit::View& view, const json::object& production) {
        // `editable` already governs the row's button, but a page drawn before the stock entry can
        // still send the request, so the test is made again here. An empty string lets the
        // deletion go on.
        return postingIndex(view.state.registers).find(textField(production, "id"))
                   ? std::string("Suppression refusée : production liée à une entrée en stock")
                   : std::string();
    };
    deletion.done = "Production supprimée";
    deletion.failed = SAVE_FAILED;
    return deletion;
}

// ---- Register ----------------------------------------------------------------------------------------------

Html productCell(const json::object& production, const kit::View& view)
{
    // The muted line takes the first of these that exists: the observations, then the linked
    // animal, then "Sans observation". With observations typed, a linked animal is not named in
    // the cell.
    std::string produit = textOf(production, "produit");
    std::string under = textOf(production, "observations");
    if (under.empty()) {
        // An animal id whose record is not found reads "Animal non retrouvé", which keeps a broken
        // link apart from no link.
        if (std::string_view animalId = textField(production, "animalId"); !animalId.empty()) {
            const json::object* animal = view.state.registers.recordById(K::animaux, animalId);
            under = animal ? "Animal " + animalText(*animal) : "Animal non retrouvé";
        } else {
            under = "Sans observation";
        }
    }
    return el("span", {{"aria-hidden", "true"}}, productIcon(produit)) + Html(" ") + el("strong", {}, produit) +
           el("div", {{"class", "muted"}}, under);
}

Html farmCell(const json::object& production, const kit::View& view)
{
    Registers& registers = view.state.registers;
    Html out = Html(farmLabel(registers, textField(production, "elevageId")));
    // The herd is a second line, drawn just when its record is found; the farm line is there in
    // both cases.
    if (const json::object* herd = registers.recordById(K::troupeaux, textField(production, "troupeauId")))
        out += el("div", {{"class", "muted"}}, textOf(*herd, "nom"));
    return out;
}

// The three outcomes are tested in order: already in stock, kept off the market, free to enter. A
// posted production therefore shows its batch even if a withdrawal period covers its production
// day, and the withdrawal test is not run for it.
Html stockEntryCell(const json::object& production, const kit::View& view)
{
    Registers& registers = view.state.registers;
    std::string_view id = textField(production, "id");
    // The code comes from the posting itself, not from the batch's record, so it shows without a
    // lookup in the stocks.
    if (const json::object* posting = postingIndex(registers).find(id))
        return el("strong", {{"class", "posted"}}, "✓ " + textOf(*posting, "stockCode"));
    if (std::string end = withdrawalEnd(registers, production); !end.empty())
        return el("span", {{"class", "pill pill-warn"}, {"title", "Délai d'attente jusqu'au " + formatDateFr(end)}},
                  "À écarter");
    const json::value* quantity = production.if_contains("quantite");
    // The question quotes the stored quantity through `jsString`, without the French formatting of
    // the quantity column; a production with no such field reads "undefined".
    std::string question = "Entrer " + (quantity ? jsString(*quantity) : std::string("undefined")) + " " +
                           textOf(production, "unite") + " de " + textOf(production, "code") +
                           " dans un nouveau lot de stock ? Cette opération est irréversible.";
    // htmx asks `hx-confirm` before sending anything. With `hx-swap` at "none" the answer does not
    // replace the button, and what changes on the page comes from the out-of-band parts of the
    // answer.
    return el("button",
              {{"type", "button"},
               {"class", "btn btn-small btn-primary"},
               {"title", "Créer un lot de stock traçable"},
               {"hx-post", "/production/entree-stock?id=" + urlEncode(id)},
               {"hx-confirm", question},
               {"hx-swap", "none"}},
              "+ Entrer en stock");
}

std::vector<kit::Column> productionColumns()
{
    // A missing field is passed to the formatter as a JSON null. The cell functions below capture
    // this lambda by value because they outlive the call that builds the columns.
    auto number = [](const json::object& record, std::string_view field) {
        const json::value* value = record.if_contains(field);
        return formatNumberFr(value ? *value : json::value());
    };
    return {
        kit::textColumn("Code", "code", true),
        {"Produit", productCell},
        {"Éleveur",
         [](const json::object& production, const kit::View& view) {
             return Html(breederLabel(view.state.registers, textField(production, "eleveurId")));
         }},
        {"Élevage / troupeau", farmCell},
        {"Date", [](const json::object& production,
                    const kit::View&) { return Html(formatDateFr(textField(production, "dateProduction"))); }},
        {"Quantité",
         [number](const json::object& production, const kit::View&) {
             return Html(number(production, "quantite") + " " + textOf(production, "unite"));
         }},
        {"Prix unitaire",
         [number](const json::object& production, const kit::View&) {
             // `storedFields` writes 0 for a price that is not a number, so the dash stands for
             // both an unpriced production and one priced at 0.
             return Html(jsNumberField(production, "prixUnitaire") == 0 ? std::string("—")
                                                                        : number(production, "prixUnitaire") + " FCFA");
         }},
        {"Entrée stock", stockEntryCell},
    };
}

// Gathers the words a search can match. The date goes in as stored, not as the date column formats
// it, and the linked animal is left out. Each other register read here has to be listed in the
// `dependsOn` of `productionScreen`.
std::string searchedText(const json::object& production, const kit::View& view)
{
    Registers& registers = view.state.registers;
    std::vector<std::string> parts;
    for (std::string_view field : {"code", "produit", "dateProduction", "unite"})
        parts.push_back(textOf(production, field));
    if (const json::object* breeder = registers.recordById(K::eleveurs, textField(production, "eleveurId"))) {
        parts.push_back(textOf(*breeder, "nom"));
        parts.push_back(textOf(*breeder, "prenom"));
    }
    if (const json::object* farm = registers.recordById(K::elevages, textField(production, "elevageId")))
        parts.push_back(textOf(*farm, "nom"));
    if (const json::object* herd = registers.recordById(K::troupeaux, textField(production, "troupeauId")))
        parts.push_back(textOf(*herd, "nom"));
    std::string text;
    for (const auto& part : parts) {
        // Empty parts are dropped so that they leave no double space: "Lait", "", "litres" gives
        // "Lait litres".
        if (part.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += part;
    }
    return text;
}

Html productionCardsHtml(const kit::View& view)
{
    Cards cards = production::cardsOf(cardTally(view.state.registers));
    // The value adds quantity × price production by production, a missing price counting as 0: 120
    // litres at 500 and 35 kg without a price give 60000. The quantities stay separate per unit
    // because litres and kilograms cannot be summed.
    return ui::cardRow(ui::card("Relevés", std::to_string(cards.count), "productions enregistrées") +
                       ui::card("Quantités", cards.quantities, "totaux par unité, sans conversion") +
                       ui::card("Produits", std::to_string(cards.products), "produits différents") +
                       ui::card("Valeur estimée", formatNumberFr(cards.value) + " FCFA", "quantité × prix unitaire"));
}

// A production stops being editable as soon as a posting names it, since the batch and its
// movement were made from its figures. Both row actions use this test.
bool editable(const json::object& production, const kit::View& view)
{
    return !postingIndex(view.state.registers).find(textField(production, "id"));
}

} // namespace

std::string animalText(const json::object& animal)
{
    std::string text = textOf(animal, "identifiant");
    if (std::string nom = textOf(animal, "nom"); !nom.empty())
        text += " · " + nom;
    return text;
}

// The pointer returned leads into the index's own rows, so it must not be kept after the index is
// built again.
const json::object* PostingIndex::find(std::string_view productionId) const
{
    // A posting whose productionId is empty is indexed under "". Without this test, a production
    // with no id would match it and look already entered.
    if (productionId.empty())
        return nullptr;
    auto it = byProduction.find(std::string(productionId));
    return it == byProduction.end() ? nullptr : &postings.rows[it->second].as_object();
}

// Kept under its own name and built from the posting register alone, so the rows of the table
// share one index instead of scanning the postings for each production.
const PostingIndex& postingIndex(Registers& registers)
{
    return registers.derived<PostingIndex>("production:entrees", {K::productionEntrees}, [&] {
        PostingIndex index;
        // The raw text is read from the store, not through `rows`, because `readPostings` must
        // tell unreadable text from an absent register; the `unreadable` flag stays in the index
        // for its callers.
        index.postings = readPostings(registers.store().get(K::productionEntrees));
        // Positions are kept rather than pointers, so the map stays right when the index is moved.
        // `emplace` keeps the first posting when two name the same production. `as_object` can be
        // called on each row because `readPostings` keeps objects only.
        for (std::size_t i = 0; i < index.postings.rows.size(); ++i)
            index.byProduction.emplace(textOf(index.postings.rows[i].as_object(), "productionId"), i);
        return index;
    });
}

// Collects the animals the production may come from, then leaves the date comparison to
// `productionWithdrawalEnd`.
std::string withdrawalEnd(Registers& registers, const json::object& production)
{
    // Products other than milk and meat leave here, before the herd and care indexes are asked
    // for.
    if (!watchedForWithdrawal(textField(production, "produit")))
        return {};
    std::vector<const json::object*> animals;
    std::string_view animalId = textField(production, "animalId");
    std::string_view herdId = textField(production, "troupeauId");
    // A linked animal takes precedence over the herd: with both set, a treated neighbour in the
    // herd does not hold back the production of the one animal named. With neither set the list
    // stays empty.
    if (!animalId.empty()) {
        animals.push_back(registers.recordById(K::animaux, animalId));
    } else if (!herdId.empty()) {
        const PresentByHerd& present = presentByHerd(registers);
        if (auto it = present.find(std::string(herdId)); it != present.end())
            for (const auto& id : it->second)
                animals.push_back(registers.recordById(K::animaux, id));
    }
    const CareIndex& care = careIndex(registers);
    // The test is made for the production day, not for today: milk of 3 March from an animal under
    // withdrawal until 5 March is still set aside when the table is opened on 10 March.
    std::string day = textOf(production, "dateProduction");
    return productionWithdrawalEnd(production, animals,
                                   [&](const json::object& animal) { return runningWithdrawal(animal, care, day); });
}

kit::ListScreen productionScreen()
{
    kit::ListScreen screen;
    screen.module = std::string(MODULE);
    screen.key = K::production;
    screen.kicker = "PRODUCTION";
    screen.title = "Production";
    screen.sentence = "Enregistrez le lait, la viande, la laine, les œufs ou les peaux, et créez des lots de stock "
                      "traçables.";
    screen.addLabel = "+ Nouvelle production";
    screen.cards = productionCardsHtml;
    // `dependsOn` names the registers that `searchedText` reads besides the productions, so that a
    // renamed breeder, farm or herd is found under its new name.
    screen.search = kit::Search{.placeholder = "Rechercher par code, produit, éleveur, élevage, troupeau…",
                                .dependsOn = {K::eleveurs, K::elevages, K::troupeaux},
                                .text = searchedText};
    screen.columns = productionColumns();
    // "Supprimer" is a GET because it just opens the confirmation; the refusal in
    // `productionDeletion` applies at the deletion itself.
    screen.actions = {{.label = "Modifier", .path = "formulaire", .enabledIn = editable},
                      {.label = "Supprimer",
                       .path = "supprimer/confirmer",
                       .method = "get",
                       .tone = "danger",
                       .enabledIn = editable}};
    // Shown when the register holds no production at all, hence the button to add one; `noResult`
    // below answers a search that matches nothing.
    screen.emptyRegister = [](const kit::View&) {
        return ui::emptyStateWithIcon("🥛", "Aucune production enregistrée",
                                      "Ajoutez votre premier relevé (traite, abattage, tonte, ramassage d’œufs…).",
                                      ui::actionButton("Nouvelle production", "get", "/production/formulaire"));
    };
    screen.noResult = [](const kit::View&) { return ui::emptyState("Aucun résultat", "Modifiez votre recherche."); };
    // This sentence names the products that `watchedForWithdrawal` tests, so the two have to
    // change together.
    screen.footer = [](const kit::View&) {
        return el("p", {{"class", "note"}},
                  "Le lait et la viande d’animaux en délai d’attente sanitaire sont signalés « À écarter » et ne "
                  "peuvent pas entrer en stock commercialisable.");
    };
    screen.form = productionForm();
    screen.deletion = productionDeletion();
    return screen;
}

} // namespace ornaki::production
