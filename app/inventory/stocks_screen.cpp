// The stocks screen ("stocks") as a list-kit description: the four cards over the whole register, the
// searched table of articles with their movement, edit and delete actions, the article form and the
// movement history under the table.
#include "stocks.hpp"

#include "stocks_rules.hpp"
#include "stocks_screens.hpp"

#include "core/helpers.hpp"
#include "core/references.hpp"
#include "core/register_codes.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace ornaki::stocks {

namespace {

using kit::FieldKind;

// Describes the stocks screen to the list kit as data and callbacks, then registers it with its
// extra routes. A submitted form goes through the refusal check and then the save callback, which
// adds its changes to a MultiKeyWrite instead of storing them itself. Quantity follows a separate
// path: it is typed once at creation, recorded as an opening movement, and left untouched by later
// edits. Cards, table cells and the history panel are built from the registers when their
// callbacks run. The form, pill and quantity text have external linkage because the feeding screen
// uses them too.
constexpr std::string_view KEY = StorageKey::stocks;
constexpr const char* SAVE_FAILED = "Enregistrement impossible : stockage local plein ou indisponible.";

kit::Fields articleFields()
{
    // As the fallback for a number field, NaN is caught by the std::isfinite tests in
    // articleRefusal; a fallback of 0 would pass there as a real quantity.
    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    return {
        {.name = "produit",
         .label = "Produit",
         .required = true,
         .trim = true,
         .placeholder = "Ex. Lait caillé, foin, tourteau, vaccin"},
        {.name = "categorie", .label = "Catégorie", .kind = FieldKind::Choice, .choices = ui::optionsOf(CATEGORIES)},
        {.name = "quantite",
         .label = "Quantité initiale (modifications via « Mouvement »)",
         .kind = FieldKind::Number,
         .required = true,
         .inputType = "0.01",
         .numberFallback = NOT_A_NUMBER,
         .min = "0"},
        {.name = "unite", .label = "Unité", .kind = FieldKind::Choice, .choices = ui::optionsOf(UNITS)},
        {.name = "emplacement", .label = "Emplacement", .placeholder = "Ex. Magasin principal, hangar à fourrage"},
        {.name = "seuilAlerte",
         .label = "Seuil d’alerte",
         .kind = FieldKind::Number,
         .inputType = "0.01",
         .numberFallback = NOT_A_NUMBER,
         .min = "0"},
        {.name = "observations", .label = "Observations", .placeholder = "Facultatif"},
    };
}

// Editing shows the quantity but leaves it to movements: the control is disabled, so it is not posted.
Html articleLayout(const kit::View&, const kit::Fields& fields, const json::object& values, std::string_view id)
{
    Html out;
    for (const auto& field : fields) {
        // An empty id means a new article, the one case where the quantity can be typed. The
        // disabled input is built by hand here because the other fields go through the kit's own
        // control.
        if (!id.empty() && field.name == "quantite") {
            Attrs attrs = ui::inputAttrs(field.name, textOf(values, field.name), "number");
            attrs.flag("disabled");
            out += ui::field(field.label, voidEl("input", attrs));
        } else {
            out += kit::fieldControl(field, values);
        }
    }
    return el("div", {{"class", "form-grid"}}, out);
}

// Checks a draft before saveArticle runs; an empty string lets it through. The product is trimmed
// first, so a name made of spaces is refused, while a quantity or threshold of exactly 0 is
// accepted.
std::string articleRefusal(const json::object& draft, const json::object* stored)
{
    double quantity = jsNumberField(draft, "quantite");
    double threshold = jsNumberField(draft, "seuilAlerte");
    if (trimmed(textField(draft, "produit")).empty() || !std::isfinite(quantity) || quantity < 0 ||
        !std::isfinite(threshold) || threshold < 0)
        return "Vérifiez le produit et les quantités.";
    // stored is null for a new article, which may take any unit. On an edit, turning 40 sacs into
    // 40 kg would change what the quantity means without any movement to explain it.
    if (stored && textOf(draft, "unite") != textOf(*stored, "unite"))
        return "Changement d’unité interdit : créez une nouvelle fiche pour éviter une incohérence d’historique.";
    return {};
}

// Builds the record to store and queues it in op. Validation belongs to articleRefusal, so the
// numbers are taken here as already checked.
kit::Saved saveArticle(const kit::View& view, const json::object& draft, const json::object* stored, MultiKeyWrite& op)
{
    // Starting from the stored record keeps its id, code, quantity and creation date, as well as
    // any field this form does not know.
    json::object article = stored ? *stored : json::object();
    // The quantity is left out of this list on purpose: on an edit the stored one must survive,
    // and on a creation it is set further down. Because at() throws on a missing key, the draft
    // has to carry each field named here.
    for (std::string_view field : {"produit", "categorie", "unite", "emplacement", "seuilAlerte", "observations"})
        article[field] = draft.at(field);
    article["produit"] = trimmed(textField(draft, "produit"));
    if (stored) {
        op.records(KEY).put(std::move(article));
        return {"Fiche article modifiée"};
    }
    std::string now = nowIsoUtc(view.state.clock);
    double quantity = jsNumberField(draft, "quantite");
    // The id, code and quantity are filled in before movementRecord is called, since it receives
    // the article and needs it complete.
    article["id"] = newUuid();
    article["code"] = nextCodeAllDigits(view.state.registers, KEY, "STK");
    article["quantite"] = quantity;
    article["createdAt"] = now;
    // The opening movement makes the history account for the first quantity: creating with 12.5
    // records an "Entrée" of 12.5, from 0 to 12.5. Starting at 0 changes nothing, so no movement
    // is written.
    if (quantity > 0)
        op.records(StorageKey::mouvements)
            .prepend(movementRecord(article, newUuid(), "Entrée", quantity, 0, quantity, "Stock initial", now));
    // The move comes last because movementRecord above still reads the article. Both records go
    // into the same op, so the article and its opening movement belong to one write.
    op.records(KEY).prepend(std::move(article));
    return {"Article créé"};
}

kit::Deletion articleDeletion()
{
    kit::Deletion deletion;
    deletion.dialogName = "stock-suppression";
    deletion.title = [](const json::object&) { return std::string("Supprimer ce stock ?"); };
    deletion.sentence = [](const json::object& article) {
        return Html("Le stock ") + el("strong", {}, textOf(article, "code") + " · " + textOf(article, "produit")) +
               Html(" sera supprimé de cet ordinateur.");
    };
    // Movements are never deleted: an article with any stays, so its history keeps its article.
    deletion.refusal = [](const kit::View& view, const json::object& article) {
        // countLinks reports how many records refer to this article, and a single one is enough to
        // refuse. The empty string below lets the deletion go on.
        for (const auto& link : countLinks(view.state.registers, KEY, textField(article, "id")))
            if (link.records > 0)
                return std::string("Suppression refusée : cet article possède un historique");
        return std::string();
    };
    deletion.done = "Article supprimé";
    deletion.failed = SAVE_FAILED;
    deletion.writes = [](const kit::View&, const json::object& article, MultiKeyWrite& op) {
        op.records(KEY).remove(textField(article, "id"));
    };
    return deletion;
}

// Reads the register once and derives the four cards from that same set of rows, so the figures
// agree with each other. The search does not narrow them.
Html articleCards(const kit::View& view)
{
    Rows rows = view.state.registers.rows(KEY);
    TotalQuantity total = totalQuantity(*rows);
    std::size_t alerts = 0;
    for (const auto& row : *rows)
        alerts += stockAtThreshold(row.as_object()) ? 1 : 0;
    return ui::cardRow(ui::card("Lignes de stock", std::to_string(rows->size()), "enregistrements locaux") +
                       ui::card("Quantité totale", total.value, total.note) +
                       ui::card("Produits", std::to_string(distinctProducts(*rows)), "références différentes") +
                       ui::card("Alertes", std::to_string(alerts), "au seuil minimum"));
}

// Joins the searchable fields with single spaces so that words of neighbouring fields stay apart:
// "Foin" and "Aliment" give "Foin Aliment". Empty fields are skipped and leave no double space.
std::string searchedText(const json::object& article)
{
    std::string text;
    for (std::string_view field : {"code", "produit", "categorie", "unite", "emplacement", "observations"}) {
        std::string value = textOf(article, field);
        if (value.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += value;
    }
    return text;
}

std::vector<kit::Column> articleColumns()
{
    return {
        kit::textColumn("Code", "code", true),
        {"Produit",
         [](const json::object& article, const kit::View&) {
             std::string observations = textOf(article, "observations");
             return el("strong", {}, textOf(article, "produit")) +
                    el("div", {{"class", "muted"}}, observations.empty() ? "Sans observation" : observations);
         }},
        kit::textColumn("Catégorie", "categorie"),
        {"Quantité", [](const json::object& article, const kit::View&) { return Html(quantityText(article)); }},
        kit::textColumn("Emplacement", "emplacement", false, true),
        {"Alerte", [](const json::object& article, const kit::View&) { return thresholdPill(article); }},
    };
}

kit::ListScreen stocksScreen()
{
    kit::ListScreen screen;
    screen.module = "stocks";
    screen.key = KEY;
    screen.kicker = "GESTION";
    screen.title = "Stocks";
    screen.sentence = "Suivez les produits d’élevage, aliments, produits vétérinaires et fournitures : mouvements, "
                      "emplacements et seuils d’alerte.";
    screen.addLabel = "+ Nouveau stock";
    screen.cards = articleCards;
    screen.search =
        kit::Search{.placeholder = "Rechercher par produit, code, catégorie ou emplacement…",
                    .text = [](const json::object& article, const kit::View&) { return searchedText(article); }};
    screen.columns = articleColumns();
    // "mouvement" is answered by the routes that registerMovementRoutes adds under /stocks, so the
    // name here has to match the path used there.
    screen.actions = {
        {"Mouvement", "mouvement"}, {"Modifier", "formulaire"}, {"Supprimer", "supprimer/confirmer", "get", "danger"}};
    // Shown for a register without articles, hence the button to create one; noResult below covers
    // a search that matches nothing.
    screen.emptyRegister = [](const kit::View&) {
        return ui::emptyState("Aucun stock enregistré", "Ajoutez votre premier produit en stock.",
                              ui::actionButton("Nouveau stock", "get", "/stocks/formulaire"));
    };
    screen.noResult = [](const kit::View&) { return ui::emptyState("Aucun résultat", "Modifiez votre recherche."); };
    screen.footer = [](const kit::View& view) { return historyPanel(view.state); };
    screen.form = articleForm(blankArticle());
    screen.deletion = articleDeletion();
    return screen;
}

} // namespace

// The category and unit must be entries of CATEGORIES and UNITS, since the form offers those lists
// as choices. The empty product makes an untouched form fail articleRefusal, and the threshold of
// 0 leaves the alert off.
json::object blankArticle()
{
    return json::object{{"produit", ""},     {"categorie", "Production"},          {"quantite", 0},
                        {"unite", "kg"},     {"emplacement", "Magasin principal"}, {"seuilAlerte", 0},
                        {"observations", ""}};
}

// Everything but the starting values is fixed here, so each screen that uses the form gets the
// same checks and the same save.
kit::FormScreen articleForm(json::object blank)
{
    kit::FormScreen form;
    form.dialogName = "stock-article";
    form.kicker = "MODULE STOCKS";
    form.titleNew = "Nouveau stock";
    form.titleEdit = "Modifier le stock";
    form.submitNew = "Créer le stock";
    form.submitEdit = "Enregistrer les modifications";
    form.fields = [](const kit::View&) { return articleFields(); };
    // The callback owns the blank record and returns a copy, so the form can be opened repeatedly
    // from the same starting values.
    form.blank = [blank = std::move(blank)](const kit::View&) { return blank; };
    form.layout = articleLayout;
    form.refusal = [](const kit::View&, const json::object& draft, const json::object* stored) {
        return articleRefusal(draft, stored);
    };
    form.save = saveArticle;
    form.notFound = "Article introuvable";
    form.saveFailed = SAVE_FAILED;
    return form;
}

// With a threshold of 10, a quantity of 10 already shows the warning. With a threshold of 0 the
// article shows as available even when its quantity is 0.
Html thresholdPill(const json::object& article)
{
    return stockAtThreshold(article) ? ui::pill("À réapprovisionner", "warn") : ui::pill("Disponible", "ok");
}

std::string quantityText(const json::object& article)
{
    // A record without the field is formatted as a JSON null instead of being dereferenced.
    const json::value* quantity = article.if_contains("quantite");
    return formatNumberFr(quantity ? *quantity : json::value()) + " " + textOf(article, "unite");
}

} // namespace ornaki::stocks

namespace ornaki {

void registerStockScreens(Router& router)
{
    kit::registerListScreen(router, stocks::stocksScreen());
    stocks::registerMovementRoutes(router, "/stocks");
    router.get("/stocks/intervention", [](AppState& state, const Request& request) {
        return stocks::openIntervention(state, request.param("id"));
    });
    router.get("/stocks/historique", [](AppState& state, const Request& request) {
        // from_chars leaves from untouched when the text is empty, not a number or too large, so
        // those requests get the first page. Digits followed by other text, such as "20abc", are
        // read as 20.
        std::size_t from = 0;
        std::string text = request.param("depuis");
        std::from_chars(text.data(), text.data() + text.size(), from);
        Response response;
        response.body = stocks::historyRows(state, from).release();
        return response;
    });
}

} // namespace ornaki
