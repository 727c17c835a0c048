// The purchases on the "Ventes & achats" screen: the "Achats" panel and the "Nouvel achat" dialog, whose
// fields follow the nature (stock article or animals), the species (its herds) and the farm chosen. The
// dialog is redrawn from what is posted, so a refused save keeps everything typed.
#include "purchases.hpp"

#include "core/form_kit.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/lookup.hpp"
#include "core/record_lookup.hpp"
#include "core/ui.hpp"
#include "livestock/lookups.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace ornaki {

namespace {

// The opening route and the redraw route both pass this name to the reply, so a redraw addresses
// the dialog already open. The two must stay equal.
constexpr std::string_view PURCHASE_DIALOG = "achat";
// Used by the live selects, by the article and farm boxes and by the route registered below, so
// the address is changed here only.
constexpr std::string_view REDRAW_URL = "/ventes-achats/achat/formulaire";
constexpr std::string_view ARTICLES_URL = "/ventes-achats/achat/articles";

// An article as the purchase offers it: code · product (quantity unit).
std::string articleLabel(const json::object& article)
{
    // For example, an article coded "STK-4" with 12 sacks of product "Tourteau" reads "STK-4 ·
    // Tourteau (12 sacs)". The search matches and the box's chosen value share this text, so a
    // picked article reads the same after a redraw.
    return textOf(article, "code") + " · " + textOf(article, "produit") + " (" +
           formatNumberFr(jsNumberField(article, "quantite")) + " " + textOf(article, "unite") + ")";
}

const RecordChoices& articleChoices(Registers& registers)
{
    // The choices cover the whole stock register, whatever the category. The search route narrows
    // them to one category with its own test, so a single set serves feed and veterinary purchases
    // alike.
    return recordChoices(registers, "choix:achat-articles", StorageKey::stocks, articleLabel);
}

// ---- Panel ------------------------------------------------------------------------------------------------

Html purchaseRows(AppState& state, std::size_t from)
{
    // Gives one page of table rows starting at index `from`. The panel asks for the page at 0 and
    // the "depuis" route for the following ones, so both produce identical rows.
    Registers& registers = state.registers;
    Rows purchases = registers.rows(StorageKey::achats);
    std::size_t end = std::min(purchases->size(), from + ui::PAGE_SIZE);
    Html out;
    // Clamping the start to `end` makes a start beyond the register give no rows: with 120
    // purchases and `from` at 500, `end` is 120 and the loop begins and stops at 120.
    for (std::size_t i = std::min(from, end); i < end; ++i) {
        const json::object& purchase = (*purchases)[i].as_object();
        std::string_view stockId = textField(purchase, "stockId");
        // An empty stockId skips the lookup. An id whose article has gone also gives null, and
        // `purchaseLinks` still receives the purchase itself, which is how it can tell the two
        // cases apart.
        const json::object* article = stockId.empty() ? nullptr : registers.recordById(StorageKey::stocks, stockId);
        // May be non-finite when the stored field is not a number; the cell below then prints 0
        // instead of passing that on to the formatter.
        double montant = jsNumberField(purchase, "montant");
        out += el("tr", {},
                  el("td", {}, textOf(purchase, "code")) + el("td", {}, formatDateFr(textOf(purchase, "date"))) +
                      el("td", {}, textOf(purchase, "fournisseur")) + el("td", {}, textOf(purchase, "nature")) +
                      el("td", {}, textOf(purchase, "libelle")) +
                      el("td", {},
                         el("strong", {}, formatFcfa(std::isfinite(montant) ? montant : 0)) +
                             el("small", {}, textOf(purchase, "modePaiement"))) +
                      el("td", {}, purchaseLinks(purchase, article)));
    }
    // The trigger carries `end`, the index of the first row not yet shown, so pages join without
    // gap or overlap. No trigger is added after the last row, which ends the chain. The 7 matches
    // the seven cells of a row and the seven headings of the panel's table.
    if (end < purchases->size())
        out += ui::moreRowsTrigger("/ventes-achats/achats?depuis=" + std::to_string(end), 7);
    return out;
}

// ---- Dialog -----------------------------------------------------------------------------------------------

// The first article of a stock category, or "".
std::string firstArticle(AppState& state, std::string_view category)
{
    // Takes the first match in register order. An empty result is meaningful to the callers: put
    // in a draft's stockId, it makes the dialog ask for a new article.
    for (const auto& row : *state.registers.rows(StorageKey::stocks))
        if (textField(row.as_object(), "categorie") == category)
            return textOf(row.as_object(), "id");
    return {};
}

PurchaseDraft blankDraft(AppState& state)
{
    // Starts from the draft's own defaults and fills in what depends on the clock and the
    // registers. `draftFrom` also begins here, so a change to these values shows both at opening
    // and whenever a field was not posted.
    PurchaseDraft draft;
    draft.date = todayUtcIso(state.clock);
    // The first four characters of the date are the year: on 2025-03-14 the prefix is "ACH-2025",
    // and the animals would be numbered "ACH-2025-1", "ACH-2025-2" and so on.
    draft.prefixe = "ACH-" + draft.date.substr(0, 4);
    // "Aliment" is the stock category of the nature "Aliments". The redraw route falls back to the
    // same category for natures without stock, so the two must agree.
    draft.stockId = firstArticle(state, "Aliment");
    Rows farms = state.registers.rows(StorageKey::elevages);
    // With no farm registered the id stays as the draft has it, and the lookup by id in
    // `animalFields` is skipped when it is empty.
    if (!farms->empty())
        draft.elevageId = textOf(farms->front().as_object(), "id");
    return draft;
}

std::string numberText(double value)
{
    // NaN and infinity become an empty text, so a number not yet typed shows as a blank input and
    // not as "NaN".
    return std::isfinite(value) ? jsNumberText(value) : "";
}

// The draft as posted; a field the form did not show (the animal fields of a feed purchase) keeps the
// value a blank form starts from, so switching the nature shows them as at opening.
PurchaseDraft draftFrom(AppState& state, const Request& request)
{
    PurchaseDraft draft = blankDraft(state);
    // Tests whether the field was posted at all, not whether it has text. A field posted empty
    // does overwrite the starting value: clearing the article box posts an empty stockId, which
    // must not turn back into the first article.
    auto text = [&](std::string_view name, std::string& field) {
        if (!request.params(name).empty())
            field = request.param(name);
    };
    // Same rule as `text`, with the value read as a French-style number. A field that was not
    // posted leaves the number as the blank draft has it.
    auto number = [&](std::string_view name, double& field) {
        if (!request.params(name).empty())
            field = kit::readFrenchNumber(request.param(name));
    };
    text("nature", draft.nature);
    text("fournisseur", draft.fournisseur);
    text("date", draft.date);
    text("libelle", draft.libelle);
    number("montant", draft.montant);
    text("modePaiement", draft.modePaiement);
    text("observations", draft.observations);
    text("stockId", draft.stockId);
    text("nouveauProduit", draft.nouveauProduit);
    text("nouvelleUnite", draft.nouvelleUnite);
    number("quantite", draft.quantite);
    number("nombreTetes", draft.nombreTetes);
    text("espece", draft.espece);
    text("race", draft.race);
    text("sexe", draft.sexe);
    text("dateNaissance", draft.dateNaissance);
    text("prefixe", draft.prefixe);
    text("elevageId", draft.elevageId);
    text("troupeauId", draft.troupeauId);
    return draft;
}

// A select whose change redraws the dialog from the whole form.
Html liveSelect(std::string_view name, const std::vector<ui::Option>& options, std::string_view selected)
{
    // The whole form is included because `draftFrom` rebuilds the draft from the request alone; a
    // field left out would fall back to its starting value. The swap is "none" so that the select
    // is not replaced by the response, the reply itself placing the new dialog.
    Attrs attrs;
    attrs.add("id", "f-" + std::string(name))
        .add("name", name)
        .add("hx-post", REDRAW_URL)
        .add("hx-trigger", "change")
        .add("hx-include", "closest form")
        .add("hx-swap", "none");
    return el("select", attrs, ui::optionList(options, selected));
}

Html numberInput(std::string_view name, double value, std::string_view min, std::string_view step,
                 std::string_view max = {})
{
    // `min`, `step` and `max` are passed as text since `step` may be the word "any", as for the
    // quantity bought. These limits act in the browser only.
    Attrs attrs = ui::inputAttrs(name, numberText(value), "number");
    attrs.add("min", min).add("step", step);
    if (!max.empty())
        attrs.add("max", max);
    return voidEl("input", attrs);
}

Html hint(const PurchaseDraft& draft, bool oob)
{
    Attrs attrs;
    // The id must be the same in the form and in the reply to typing: with `oob` set, htmx finds
    // the paragraph to replace by this id. Inside the dialog `oob` stays false, as the paragraph
    // is then part of the form.
    attrs.add("id", "achat-indice").add("class", "note field-wide");
    if (oob)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("p", attrs, Html(identifiersHint(draft.prefixe, draft.nombreTetes)));
}

// An input whose typing redraws the identifiers hint only.
Html hintInput(Attrs attrs)
{
    // The request leaves 150 ms after the last keystroke, and only if the value has changed. The
    // whole form goes with it because the hint needs both the prefix and the head count, whichever
    // is being typed.
    attrs.add("hx-post", "/ventes-achats/achat/indice")
        .add("hx-trigger", "input changed delay:150ms")
        .add("hx-include", "closest form")
        .add("hx-swap", "none");
    return voidEl("input", attrs);
}

Html stockFields(AppState& state, const PurchaseDraft& draft)
{
    bool feed = draft.nature == "Aliments";
    std::string_view category = purchaseStockCategory(draft.nature);
    // The stock may hold thousands of articles: a type-to-filter box over the nature's category; emptied, a new
    // article.
    const json::object* article =
        draft.stockId.empty() ? nullptr : state.registers.recordById(StorageKey::stocks, draft.stockId);
    // An article counts as chosen only if it still exists and belongs to the nature's category. A
    // feed article kept in the draft while the nature is "Produits vétérinaires" is thus dropped,
    // and the box shows empty.
    bool chosen = article && textField(*article, "categorie") == category;
    std::string selected = chosen ? draft.stockId : std::string();
    std::string label = chosen ? articleLabel(*article) : std::string();
    std::string url = std::string(ARTICLES_URL) + "?categorie=" + urlEncode(category);
    // The box is given the redraw address because the fields after it depend on its value:
    // choosing or clearing an article changes whether the name and unit of a new one are asked
    // for.
    Html fields = ui::lookup({.name = "stockId",
                              .label = "Article de stock",
                              .value = selected,
                              .valueLabel = label,
                              .url = url,
                              .placeholder = "Nouvel article… (ou rechercher : code, produit)",
                              .emptyValue = ""},
                             REDRAW_URL) +
                  ui::field("Quantité achetée", numberInput("quantite", draft.quantite, "0.01", "any"));
    // Uses `selected` and not the draft's stockId, so an article that has gone or is of another
    // category also brings up the new article's name and unit.
    if (selected.empty())
        fields += ui::field("Nom du nouvel article", ui::textBox("nouveauProduit", draft.nouveauProduit,
                                                                 feed ? "Ex. tourteau de coton" : "Ex. vaccin PPR")) +
                  ui::field("Unité du nouvel article",
                            ui::select("nouvelleUnite", ui::optionsOf(NEW_ARTICLE_UNITS), draft.nouvelleUnite));
    return fields;
}

Html animalFields(AppState& state, const PurchaseDraft& draft)
{
    Registers& registers = state.registers;
    Attrs heads = ui::inputAttrs("nombreTetes", numberText(draft.nombreTetes), "number");
    // The bounds repeat the server's rule of 1 to 200 heads (MAX_HEADS_BOUGHT and
    // `validHeadCount`); change them together.
    heads.add("min", "1").add("max", "200").add("step", "1");
    Html breeds;
    // The species' breeds are only suggestions in a datalist: the input stays free text, so a
    // breed outside the list can be typed and is kept by a redraw.
    for (std::string_view breed : BREEDS(draft.espece))
        breeds += el("option", {{"value", breed}});
    const json::object* farm =
        draft.elevageId.empty() ? nullptr : registers.recordById(StorageKey::elevages, draft.elevageId);
    // The destination herd among the species' active herds, in a type-to-filter box ("" : no herd).
    kit::Field herdField = herdLookup(registers, {.name = "troupeauId"}, draft.espece);
    std::string herdLabel = herdField.lookupLabel(draft.troupeauId);
    // A herd id without a label among the offered herds is shown with a stale label, so the box
    // does not look empty while its value is still posted.
    if (herdLabel.empty() && !draft.troupeauId.empty())
        herdLabel = kit::staleOptionLabel(draft.troupeauId);
    Attrs birth = ui::inputAttrs("dateNaissance", draft.dateNaissance, "date");
    // Head count and prefix refresh the hint alone, while species and farm redraw the dialog,
    // since the breeds and herds offered come from the species. The herd box has no redraw address
    // because no other field is drawn from it. A farm that is not found shows its raw id.
    return ui::field("Nombre de têtes", hintInput(heads)) +
           ui::field("Espèce", liveSelect("espece", ui::optionsOf(SPECIES), draft.espece)) +
           ui::field("Race", ui::textBox("race", draft.race, "", false, "achat-races") +
                                 el("datalist", {{"id", "achat-races"}}, breeds)) +
           ui::field("Sexe", ui::select("sexe", ui::optionsOf(std::array<std::string_view, 2>{"Mâle", "Femelle"}),
                                        draft.sexe)) +
           ui::field("Naissance estimée (facultatif)", voidEl("input", birth)) +
           ui::field("Préfixe des identifiants", hintInput(ui::inputAttrs("prefixe", draft.prefixe))) +
           ui::lookup({.name = "elevageId",
                       .label = "Élevage de destination",
                       .value = draft.elevageId,
                       .valueLabel = farm ? farmChoiceLabel(*farm) : draft.elevageId,
                       .url = FARM_MATCHES_URL,
                       .placeholder = "Rechercher un élevage (code, nom)",
                       .emptyValue = ""},
                      REDRAW_URL, true) +
           ui::lookup({.name = "troupeauId",
                       .label = "Troupeau de destination",
                       .value = draft.troupeauId,
                       .valueLabel = herdLabel,
                       .url = herdField.lookupUrl,
                       .placeholder = "Sans troupeau (rechercher un troupeau)",
                       .emptyValue = ""}) +
           hint(draft, false);
}

Html purchaseDialog(AppState& state, const PurchaseDraft& draft)
{
    // Purchases of animals or stock have a default label to fall back on (`animalsLabel`,
    // `stockLabel`). These two natures have none, so their label is not marked optional.
    bool freeLabel = draft.nature == "Matériel" || draft.nature == "Autre";
    Attrs supplier = ui::inputAttrs("fournisseur", draft.fournisseur);
    supplier.add("placeholder", "Ex. marché à bétail de Tchadoua, pharmacie vétérinaire").flag("required");
    Attrs date = ui::inputAttrs("date", draft.date, "date");
    date.flag("required");
    // Whole francs from 1 upwards, as the browser enforces them. `numberText` keeps the input
    // blank until an amount has been typed.
    Attrs amount = ui::inputAttrs("montant", numberText(draft.montant), "number");
    amount.add("min", "1").add("step", "1").flag("required");
    Attrs label = ui::inputAttrs("libelle", draft.libelle);
    label.add("placeholder", "Ex. abreuvoir galvanisé");
    Html fields =
        ui::field("Nature de l’achat", liveSelect("nature", ui::optionsOf(PURCHASE_NATURES), draft.nature)) +
        ui::field("Fournisseur", voidEl("input", supplier)) + ui::field("Date", voidEl("input", date)) +
        ui::field("Montant total payé (FCFA)", voidEl("input", amount)) +
        ui::field("Mode de paiement", ui::select("modePaiement", ui::optionsOf(PAYMENT_MODES), draft.modePaiement)) +
        ui::field(freeLabel ? "Libellé " : "Libellé (facultatif)", voidEl("input", label));
    // Having a stock category decides first, so a nature given one later gets the article fields
    // without a change here. "Matériel" and "Autre" meet neither test and add no fields.
    if (!purchaseStockCategory(draft.nature).empty())
        fields += stockFields(state, draft);
    else if (draft.nature == "Animaux")
        fields += animalFields(state, draft);
    fields += ui::field("Observations", ui::textArea("observations", draft.observations), true);
    Html body = el("form", {{"class", "dialog-form"}, {"hx-post", "/ventes-achats/achat"}, {"hx-swap", "none"}},
                   // What the redraw compares with, to reset what depends on the nature and the species.
                   ui::hidden("natureAffichee", draft.nature) + ui::hidden("especeAffichee", draft.espece) +
                       el("div", {{"class", "form-grid"}}, fields) +
                       el("p", {{"class", "form-notice"}}, purchaseWarning(draft.nature)) +
                       el("div", {{"class", "dialog-actions"}},
                          ui::cancelButton() +
                              el("button", {{"type", "submit"}, {"class", "btn btn-primary"}}, "Enregistrer l’achat")));
    return ui::dialog("VENTES & ACHATS", "Nouvel achat", body, {});
}

std::size_t fromParam(const Request& request)
{
    // Stays 0 when the text is empty, does not start with a digit or overflows, so a bad address
    // shows the first page. Trailing text is ignored: "40abc" gives 40.
    std::size_t from = 0;
    std::string text = request.param("depuis");
    std::from_chars(text.data(), text.data() + text.size(), from);
    return from;
}

} // namespace

Html purchasesPanel(AppState& state)
{
    Rows purchases = state.registers.rows(StorageKey::achats);
    Html body = purchases->empty()
                    ? el("p", {{"class", "empty"}},
                         "Aucun achat enregistré. Un achat crée la dépense correspondante dans Finances et, selon sa "
                         "nature, une entrée de stock ou les fiches des animaux achetés.")
                    : ui::table({"Code", "Date", "Fournisseur", "Nature", "Objet", "Montant", "Liens"},
                                purchaseRows(state, 0), "ventes-achats-lignes");
    // The count in the heading is that of the whole register, not of the rows loaded so far. The
    // section's id and the table's are fixed names in the page.
    return el("section", {{"class", "panel"}, {"id", "ventes-achats-panneau"}},
              el("div", {{"class", "panel-head"}}, el("h3", {}, "Achats (" + std::to_string(purchases->size()) + ")")) +
                  body);
}

void registerPurchaseScreens(Router& router)
{
    // Returns bare table rows with no surrounding page, to follow the rows already in the table. A
    // start past the end gives an empty body.
    router.get("/ventes-achats/achats", [](AppState& state, const Request& request) {
        Response response;
        response.body = purchaseRows(state, fromParam(request)).release();
        return response;
    });
    router.get("/ventes-achats/achat", [](AppState& state, const Request&) {
        return Reply(state).dialog(PURCHASE_DIALOG, purchaseDialog(state, blankDraft(state))).done();
    });
    router.post(std::string(REDRAW_URL), [](AppState& state, const Request& request) {
        PurchaseDraft draft = draftFrom(state, request);
        // The hidden field tells which nature the form was drawn for. Going from "Aliments" to
        // "Produits vétérinaires" selects the first "Vétérinaire" article, or none if there is
        // none, and the form then asks for a new one. An unchanged nature leaves the user's
        // article, or the emptied box, alone.
        if (draft.nature != request.param("natureAffichee")) {
            std::string_view category = purchaseStockCategory(draft.nature);
            draft.stockId = firstArticle(state, category.empty() ? "Aliment" : category);
        }
        // Herds are offered by species, so one picked for the previous species is cleared before
        // the dialog is drawn. Otherwise it would stay in the form and be posted with a species it
        // does not fit.
        if (draft.espece != request.param("especeAffichee"))
            draft.troupeauId.clear();
        return Reply(state).dialog(PURCHASE_DIALOG, purchaseDialog(state, draft)).done();
    });
    router.get(std::string(ARTICLES_URL), [](AppState& state, const Request& request) {
        std::string category = request.param("categorie");
        Response response;
        response.body =
            ui::lookupMatches(recordMatches(articleChoices(state.registers), request.param("q"),
                                            [&](std::string_view id) {
                                                // The category is read from the current record and
                                                // not from the label. An id no longer in the
                                                // register is left out of the matches.
                                                const json::object* article =
                                                    state.registers.recordById(StorageKey::stocks, id);
                                                return article && textField(*article, "categorie") == category;
                                            }))
                .release();
        return response;
    });
    router.post("/ventes-achats/achat/indice", [](AppState& state, const Request& request) {
        // Only the hint is sent back. Redrawing the dialog here would replace the very input the
        // user is typing in.
        return Reply(state).oob(hint(draftFrom(state, request), true)).done();
    });
    router.post("/ventes-achats/achat", [](AppState& state, const Request& request) {
        // The save reads the form through `draftFrom`, exactly as a redraw does, so what is
        // recorded is what the dialog would show.
        Outcome outcome = recordPurchase(state, draftFrom(state, request));
        if (!outcome.ok)
            return Reply(state).refusal(outcome.message).done();
        // On success the dialog closes, the screen is redrawn so that the new purchase appears,
        // and the message is shown. A refusal sends only its message and does not close the
        // dialog.
        return Reply(state).closeDialog().screen().toast(outcome.message).done();
    });
}

} // namespace ornaki
