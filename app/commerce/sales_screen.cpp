// The "Ventes & achats" screen: header buttons, cards, the sales table with what each sale received, the
// client register with its search, the receipts, and the dialogs of a sale, a client, a receipt and the
// tax settings. Every dialog keeps what was typed when its save is refused.
#include "documents.hpp"
#include "finances.hpp"
#include "purchases.hpp"
#include "sales.hpp"

#include "core/form_kit.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/livestock_rules.hpp"
#include "core/lookup.hpp"
#include "core/record_lookup.hpp"
#include "core/ui.hpp"
#include "inventory/stocks_rules.hpp"
#include "livestock/animals.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>

namespace ornaki {

namespace {

constexpr std::string_view MODULE = "ventes-achats";
constexpr std::string_view SALE_DIALOG = "vente";
constexpr std::string_view CLIENT_DIALOG = "client";
constexpr std::string_view RECEIPT_DIALOG = "encaissement";
constexpr std::string_view TAX_DIALOG = "fiscalite";

// One object per module holds all that this screen remembers between requests: the client and
// payment mode of the sale being typed, the client search, the last receipt mode and the tax being
// typed. The dialogs share it, so a new key must not reuse one of their names.
json::object& screenState(AppState& state)
{
    return state.form(MODULE);
}

// The index of the first row wanted by a "more rows" request. from_chars leaves its target alone
// when it fails, so a missing, negative, non-numeric or overflowing value gives 0, the first page.
std::size_t fromParam(const Request& request)
{
    std::size_t from = 0;
    std::string text = request.param("depuis");
    std::from_chars(text.data(), text.data() + text.size(), from);
    return from;
}

// Sums and comparisons go through here: a field that does not read as a finite number counts as 0,
// so one damaged record cannot turn a whole total into NaN.
double number(const json::object& record, std::string_view field)
{
    double value = jsNumberField(record, field);
    return std::isfinite(value) ? value : 0;
}

// ---- Figures kept over the sales ----------------------------------------------------------------------

struct SalesFigures
{
    std::size_t count = 0;
    // The amount invoiced, whatever was received; the receipts play no part in these figures.
    double revenue = 0;
    double animalsSold = 0;
    std::unordered_map<std::string, std::size_t> byClient; // lowered client name → sales
};

// Both the full count and the update after a new sale go through this function, so the two ways of
// reaching the figures cannot drift apart. A new figure belongs here.
void countSale(SalesFigures& figures, const json::object& sale)
{
    ++figures.count;
    figures.revenue += number(sale, "total");
    // For an animal sale the quantity is a number of heads; product quantities come in other units
    // and are left out.
    if (saleNature(sale) == "Animal")
        figures.animalsSold += number(sale, "quantite");
    // Sales are tied to a client by name, not by id, so letter case is levelled: "Ferme du Lac"
    // and "ferme du lac" add up to 2 under one key. clientRows must lower the name in the same way
    // to find the entry.
    ++figures.byClient[lowerFr(textField(sale, "client"))];
}

// The figures are kept by the register layer under a key of their own and depend on the sales
// alone. The first function counts every sale; the second tries to bring figures already counted
// up to date and answers false when it cannot.
const SalesFigures& salesFigures(Registers& registers)
{
    return registers.derived<SalesFigures>(
        "ventes:figures", {StorageKey::ventes},
        [&] {
            SalesFigures figures;
            for (const auto& row : *loadSales(registers))
                countSale(figures, row.as_object());
            return figures;
        },
        [](SalesFigures& figures, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // Sales are only ever added.
            if (changes.size() != 1 || changes.front().kind != Store::RecordChange::Kind::Prepend)
                return false;
            // The change gives the place of the new sale in the updated rows, so one sale is added
            // to the figures instead of counting them all again. Accepting an edit or a removal
            // here would leave the old amounts in the sums.
            countSale(figures, rows.at(changes.front().at).as_object());
            return true;
        });
}

// A sale with no receipt has no entry and has received 0. The lookup uses find because the totals
// are shared and constant, and reading them must not add entries.
double receivedFor(const ReceiptTotals& totals, std::string_view saleId)
{
    auto found = totals.bySale.find(std::string(saleId));
    return found == totals.bySale.end() ? 0 : found->second;
}

// ---- Sales table ----------------------------------------------------------------------------------------

// The day of a sale's instant as a local French date; other text as it is.
std::string saleDay(const std::string& instant)
{
    // A 16-character result that differs from the input counts as a converted instant, and its
    // first ten characters are the day: "12/03/2025 14:05" becomes "12/03/2025". Anything else
    // goes through the plain date formatter.
    std::string shown = stocks::instantFr(instant);
    return shown.size() == 16 && shown != instant ? shown.substr(0, 10) : formatDateFr(instant);
}

// One line of the sales table. The receipt totals are passed in, so a page of sales reads them
// once and every line is judged on the same figures.
Html saleRow(AppState& state, const json::object& sale, const ReceiptTotals& receipts)
{
    Registers& registers = state.registers;
    double total = number(sale, "total");
    // Receipts are matched on the sale's id; its code is only shown.
    double received = receivedFor(receipts, textField(sale, "id"));
    Html object = Html(textOf(sale, "produit"));
    if (saleNature(sale) == "Animal") {
        // The animals are looked up at each display, so the label follows their current record. An
        // id that is not text, or that no record answers to, is passed over.
        std::string label;
        if (const json::value* ids = sale.if_contains("animalIds"); ids && ids->is_array())
            for (const auto& id : ids->get_array())
                if (id.is_string())
                    if (const json::object* animal = registers.recordById(StorageKey::animaux, id.get_string()))
                        label += (label.empty() ? "" : ", ") + soldAnimalLabel(*animal);
        object += el("small", {}, label);
    }
    // For a total of 50 000 with 20 000 received, this shows 20 000, "Reste : 30 000" and
    // "Partiellement payée". The remainder stops at 0 if more was received than invoiced. The pill
    // also requires an amount above 0, since a sale with a total of 0 would otherwise look settled
    // while its state says "À confirmer".
    Html balance = el("strong", {}, formatFcfa(received)) +
                   el("small", {}, "Reste : " + formatFcfa(std::max(0.0, total - received))) +
                   ui::pill(saleState(total, received), received >= total && received > 0 ? "ok" : "neutral");
    // The button stays in place once the sale is settled, but disabled, by the same canReceive
    // rule the sales rules define. hx-swap is "none" because the answer brings a dialog and
    // nothing should replace the button.
    Attrs receive;
    receive.add("type", "button")
        .add("class", "btn btn-primary")
        .add("hx-get", "/ventes-achats/encaisser?id=" + urlEncode(textField(sale, "id")))
        .add("hx-swap", "none")
        .flag("disabled", !canReceive(total, received));
    Html actions = ui::actionButton("Imprimer facture", "get",
                                    "/ventes-achats/facture?id=" + urlEncode(textField(sale, "id")), "ghost") +
                   el("button", receive, Html("+ Encaisser"));
    return el("tr", {},
              el("td", {}, el("strong", {}, textOf(sale, "code"))) + el("td", {}, saleDay(textOf(sale, "createdAt"))) +
                  el("td", {}, textOf(sale, "client")) + el("td", {}, object) +
                  el("td", {}, formatNumberFr(jsNumberField(sale, "quantite")) + " " + textOf(sale, "unite")) +
                  el("td", {}, el("strong", {}, formatFcfa(total))) + el("td", {}, balance) +
                  el("td", {{"class", "row-actions"}}, actions));
}

// Serves both the first page drawn by salesPanel and the later pages asked for by the trigger row,
// so their lines are built alike.
Html saleRows(AppState& state, std::size_t from)
{
    const ReceiptTotals& receipts = shownReceiptTotals(state.registers); // may complete a journal first
    Rows sales = loadSales(state.registers);
    // Both bounds are held to the number of sales, so a start beyond the end gives no line instead
    // of reading outside the array.
    std::size_t end = std::min(sales->size(), from + ui::PAGE_SIZE);
    Html out;
    for (std::size_t i = std::min(from, end); i < end; ++i)
        out += saleRow(state, (*sales)[i].as_object(), receipts);
    // The trigger is added only when sales remain, and carries the index of the next one: if a
    // page held 50 lines, 120 sales would give triggers at 50 and 100, then none. The 8 matches
    // the eight headings in salesPanel and should change with them.
    if (end < sales->size())
        out += ui::moreRowsTrigger("/ventes-achats/lignes?depuis=" + std::to_string(end), 8);
    return out;
}

// The common frame of the panels on this screen. The id attribute is left out when none is given,
// rather than written empty.
Html panel(std::string_view title, const Html& body, const Html& actions = {}, std::string_view id = {})
{
    Attrs attrs;
    attrs.add("class", "panel");
    if (!id.empty())
        attrs.add("id", id);
    return el("section", attrs, el("div", {{"class", "panel-head"}}, el("h3", {}, title) + actions) + body);
}

// Without a sale the table gives way to a message with a button that opens the animal sale dialog.
// The id "ventes-lignes" goes to the table helper along with the first page.
Html salesPanel(AppState& state)
{
    if (loadSales(state.registers)->empty())
        return panel("Ventes",
                     ui::emptyStateWithIcon(
                         "🛒", "Aucune vente enregistrée",
                         "Vendez des animaux présents dans le cheptel ou un produit présent dans Stocks.",
                         ui::actionButton("Vendre des animaux", "get", "/ventes-achats/vente?nature=Animal")));
    return panel("Ventes", ui::table({"Facture", "Date", "Client", "Objet", "Quantité", "Montant TTC",
                                      "Encaissé / Solde", "Action"},
                                     saleRows(state, 0), "ventes-lignes"));
}

// ---- Client register --------------------------------------------------------------------------------------

std::string clientSearchText(const json::object& client)
{
    // The fields are joined by spaces and searched as one text, so typing the end of a code
    // followed by the start of a name also matches. The observations are not searched.
    return textOf(client, "code") + " " + textOf(client, "nom") + " " + textOf(client, "telephone") + " " +
           textOf(client, "adresse");
}

std::string dashIfEmpty(std::string text)
{
    return text.empty() ? "—" : text;
}

// The clients the search keeps, from the `from`-th of them: one page, then the trigger of the next.
Html clientRows(AppState& state, std::size_t from)
{
    Rows clients = loadClients(state.registers);
    // The search text comes from the screen state and not from the request, which is why the
    // trigger's address carries only a position: later pages follow the search last typed.
    std::string needle = lowerFr(textOf(screenState(state), "rechercheClient"));
    const SalesFigures& figures = salesFigures(state.registers);
    Html rows;
    // Counts the clients that match, not the rows read, since `from` is a position among the
    // matches.
    std::size_t kept = 0;
    for (const auto& row : *clients) {
        const json::object& client = row.as_object();
        if (!needle.empty() && !containsFr(clientSearchText(client), needle))
            continue;
        // Matches already sent by earlier pages are counted and skipped.
        if (kept++ < from)
            continue;
        // Reached by the first match beyond this page, which proves there is more to show. With a
        // page of 50 and a start of 50, matches 51 to 100 are drawn and the 101st only adds the
        // trigger for 100. Stopping here spares the rest of the register.
        if (kept > from + ui::PAGE_SIZE) {
            rows +=
                ui::moreRowsTrigger("/ventes-achats/clients/lignes?depuis=" + std::to_string(from + ui::PAGE_SIZE), 6);
            break;
        }
        // The name is lowered exactly as countSale lowers it. Since the link is the name, sales
        // made before the client was registered count too, and two spellings of a name count
        // apart.
        auto sales = figures.byClient.find(lowerFr(textField(client, "nom")));
        rows += el("tr", {},
                   el("td", {}, textOf(client, "code")) + el("td", {}, el("strong", {}, textOf(client, "nom"))) +
                       el("td", {}, dashIfEmpty(textOf(client, "telephone"))) +
                       el("td", {}, dashIfEmpty(textOf(client, "adresse"))) +
                       el("td", {}, std::to_string(sales == figures.byClient.end() ? 0 : sales->second)) +
                       el("td", {}, dashIfEmpty(textOf(client, "observations"))));
    }
    return rows;
}

Html clientResults(AppState& state)
{
    // The whole register is tested here, not the result of the search: a search that finds nobody
    // leaves the table with its headings and no line, and the message is kept for a register
    // without clients.
    if (loadClients(state.registers)->empty())
        return el("p", {{"class", "empty"}},
                  "Aucune fiche client. Les clients des ventes restent visibles dans l'historique des ventes.");
    return ui::table({"Code", "Client", "Téléphone", "Adresse", "Ventes associées au nom", "Observations"},
                     clientRows(state, 0), "ventes-clients-lignes");
}

// The search box sits outside the "ventes-clients" block that filterClients replaces, so the
// user's cursor and text are untouched while results change. The number in the title is that of
// the whole register, whatever the search.
Html clientsPanel(AppState& state)
{
    std::size_t count = loadClients(state.registers)->size();
    Attrs search = ui::inputAttrs("rechercheClient", textOf(screenState(state), "rechercheClient"), "search");
    // Requests wait for 120 ms without typing, so a word typed quickly costs one search and not
    // one per letter. The answer replaces the results out of band, hence hx-swap "none".
    search.add("placeholder", "Rechercher un client par nom, code, téléphone ou adresse…")
        .add("aria-label", "Rechercher un client")
        .add("hx-post", "/ventes-achats/clients/filtre")
        .add("hx-trigger", "input changed delay:120ms")
        .add("hx-swap", "none");
    return panel("Registre des clients (" + std::to_string(count) + ")",
                 voidEl("input", search) + el("div", {{"id", "ventes-clients"}}, clientResults(state)));
}

// ---- Receipts ---------------------------------------------------------------------------------------------

Html receiptRows(const std::vector<const json::object*>& receipts, std::size_t from)
{
    // The list comes from the caller, so receiptsPanel can use a single reading for both its count
    // and its first page. Both bounds are held to the list's size, as in saleRows.
    std::size_t end = std::min(receipts.size(), from + ui::PAGE_SIZE);
    Html out;
    for (std::size_t i = std::min(from, end); i < end; ++i) {
        const json::object& receipt = *receipts[i];
        out += el("tr", {},
                  el("td", {}, el("strong", {}, textOf(receipt, "code"))) + el("td", {}, textOf(receipt, "venteCode")) +
                      el("td", {}, textOf(receipt, "date")) + el("td", {}, formatFcfa(number(receipt, "montant"))) +
                      el("td", {}, textOf(receipt, "mode")) +
                      el("td", {},
                         ui::actionButton("Imprimer reçu", "get",
                                          "/ventes-achats/recu?id=" + urlEncode(textField(receipt, "id")), "ghost")));
    }
    // The 6 matches the six headings given by receiptsPanel.
    if (end < receipts.size())
        out += ui::moreRowsTrigger("/ventes-achats/recus?depuis=" + std::to_string(end), 6);
    return out;
}

Html receiptsPanel(AppState& state)
{
    // Read through the recovery. While a journal cannot be completed the list is empty, so the
    // panel shows its message and a count of 0 even if receipts are stored, in agreement with the
    // sales table, where every sale then shows 0 received.
    std::vector<const json::object*> receipts = loadReceipts(state.registers);
    Html body = receipts.empty()
                    ? el("p", {{"class", "empty"}},
                         "Aucun paiement confirmé. Le mode de paiement déclaré sur une vente ne constitue pas une "
                         "preuve d’encaissement.")
                    : ui::table({"Reçu", "Facture", "Date", "Montant", "Mode", "Action"}, receiptRows(receipts, 0),
                                "ventes-recus");
    return panel("Reçus des encaissements confirmés (" + std::to_string(receipts.size()) + ")", body);
}

// ---- The screen -------------------------------------------------------------------------------------------

Html headerButtons()
{
    return ui::actionButton("⚙ Fiscalité", "get", "/ventes-achats/fiscalite", "ghost") +
           ui::actionButton("+ Nouveau client", "get", "/ventes-achats/client", "ghost") +
           ui::actionButton("+ Nouvel achat", "get", "/ventes-achats/achat", "ghost") +
           ui::actionButton("+ Vendre un produit", "get", "/ventes-achats/vente?nature=Produit", "ghost") +
           ui::actionButton("+ Vendre des animaux", "get", "/ventes-achats/vente?nature=Animal");
}

Html cards(AppState& state)
{
    const SalesFigures& figures = salesFigures(state.registers);
    // Purchases are added up again at each display, unlike the sales figures, which are kept.
    double purchases = 0;
    Rows achats = state.registers.rows(StorageKey::achats);
    for (const auto& row : *achats)
        purchases += number(row.as_object(), "montant");
    return ui::cardRow(
        ui::card("Ventes", formatNumberFr(static_cast<double>(figures.count), 0), "opérations validées") +
        ui::card("Chiffre d'affaires", formatFcfa(figures.revenue),
                 "montant des ventes, non encaissé automatiquement") +
        ui::card("Animaux vendus", formatNumberFr(figures.animalsSold), "têtes sorties par vente") +
        ui::card("Achats", formatFcfa(purchases), std::to_string(achats->size()) + " achat(s) · dépenses liées"));
}

// Drawing this screen may write: receiptsPanel, and salesPanel when there are sales, read the
// receipts through the recovery, which can complete a journal left behind.
Html salesScreen(AppState& state)
{
    return ui::pageHeader("GESTION DE L’ÉLEVAGE", "Ventes & achats",
                          "Ventes d’animaux sur pied et de produits, factures, encaissements ; achats d’animaux, "
                          "d’aliments et de produits vétérinaires.",
                          headerButtons()) +
           cards(state) + salesPanel(state) + purchasesPanel(state) + clientsPanel(state) + receiptsPanel(state) +
           el("p", {{"class", "note"}},
              "Une vente de produit déduit le stock une seule fois ; une vente d’animaux les sort du cheptel "
              "(statut « Vendu »). Les animaux en délai d’attente sanitaire ne peuvent pas être vendus. Un "
              "versement confirmé crée une recette protégée dans Finances ; un achat crée une dépense protégée.");
}

// ---- Sale dialog ------------------------------------------------------------------------------------------

struct SaleForm
{
    SaleDraft draft;
    bool fresh = true; // opened, not yet posted
};

// Reads the sale form as posted. The calculation, the choice of an animal and the save all start
// here, so the amounts shown and the sale recorded come from the same reading. Nothing is refused
// at this stage.
SaleDraft draftFrom(const Request& request)
{
    SaleDraft draft;
    // Anything but the exact word "Animal", a missing field included, makes a product sale.
    draft.nature = request.param("nature") == "Animal" ? "Animal" : "Produit";
    draft.client = request.param("client");
    draft.animalIds = request.params("animalIds");
    draft.stockId = request.param("stockId");
    // The numbers may come out non-finite when the text cannot be read. They are kept so: the
    // dialog then shows an empty box and a dash instead of a made-up 0.
    draft.quantite = kit::readFrenchNumber(request.param("quantite"));
    draft.prixUnitaire = kit::readFrenchNumber(request.param("prixUnitaire"));
    std::string paiement = request.param("paiement");
    // An unknown mode leaves the default of SaleDraft in place. saveSale therefore checks the
    // posted mode before calling this function, as the replacement would hide a wrong value.
    for (auto mode : SALE_PAYMENT_MODES)
        if (mode == paiement)
            draft.paiement = paiement;
    // Each ticked box posts its own "taxes" value, so no tick at all gives an empty list and no
    // tax.
    draft.taxIds = request.params("taxes");
    return draft;
}

bool contains(const std::vector<std::string>& list, std::string_view item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// What the unit price is multiplied by: three animals chosen count as 3 whatever the quantity
// field holds, while a product sale uses the quantity typed.
double saleCount(const SaleDraft& draft)
{
    return draft.nature == "Animal" ? static_cast<double>(draft.animalIds.size()) : draft.quantite;
}

// A dash stands for an amount that cannot be worked out, for instance while the price box is
// empty.
std::string amountText(double amount)
{
    return std::isfinite(amount) ? formatFcfa(amount) : "—";
}

// The parts of the dialog that follow what is typed; `oob` makes them replace the ones shown.
Html selectionHeading(const SaleDraft& draft, bool oob)
{
    Attrs attrs;
    attrs.add("id", "vente-selection");
    // The id is the same in the first drawing and in the update, because htmx finds the element to
    // replace by its id.
    if (oob)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("h4", attrs, Html("Animaux vendus (" + std::to_string(draft.animalIds.size()) + " sélectionné(s))"));
}

// The element is drawn inside the dialog first, then sent again by each calculation under the same
// id. aria-live lets a screen reader announce the new amount without moving the focus.
Html totalOutput(std::string_view id, std::string_view text, bool oob)
{
    Attrs attrs;
    attrs.add("id", id).add("class", "computed").add("aria-live", "polite");
    if (oob)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("output", attrs, Html(text));
}

// The two amounts sent back after each keystroke. saleDialog works out the same pair for its first
// display, so a change to the calculation has to be made in both places.
Html totals(AppState& state, const SaleDraft& draft, bool oob)
{
    double amount = saleCount(draft) * draft.prixUnitaire;
    ParametresFiscaux settings = loadTaxSettings(state.registers);
    // The taxes are worked out from the unrounded amount, while the amount before tax is rounded
    // only for display: 2.5 at 333 gives 832.5 to the breakdown and 833 on screen.
    VentilationFiscale fiscal = computeTaxBreakdown(amount, settings, draft.taxIds);
    std::string ht = std::isfinite(amount) ? formatFcfa(roundHalfUp(amount)) : "—";
    return totalOutput("f-totalHT", ht, oob) + totalOutput("f-totalTTC", amountText(fiscal.ttc), oob);
}

// Stops at the first article with a quantity above 0; it only tells whether a product sale is
// possible at all.
bool hasAvailableArticle(AppState& state)
{
    for (const auto& row : *state.registers.rows(StorageKey::stocks))
        if (number(row.as_object(), "quantite") > 0)
            return true;
    return false;
}

Html submitButton(AppState& state, const SaleDraft& draft, bool oob)
{
    bool animal = draft.nature == "Animal";
    // An animal sale needs at least one animal. A product sale only needs something in stock: the
    // article picked and the quantity asked are not looked at here, but when recordSale checks the
    // draft.
    bool enabled = animal ? !draft.animalIds.empty() : hasAvailableArticle(state);
    Attrs attrs;
    attrs.add("type", "submit").add("id", "vente-valider").add("class", "btn btn-primary").flag("disabled", !enabled);
    if (oob)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("button", attrs,
              Html(animal ? "Valider la vente et sortir du cheptel" : "Valider la vente et sortir du stock"));
}

// The lookup box and the route that answers it both take the address from here, so they cannot
// part.
constexpr std::string_view ARTICLES_URL = "/ventes-achats/vente/articles";

// An article as the sale offers it: code · product · quantity unit available.
std::string saleArticleLabel(const json::object& article)
{
    return textOf(article, "code") + " · " + textOf(article, "produit") + " · " +
           formatNumberFr(jsNumberField(article, "quantite")) + " " + textOf(article, "unite") + " disponibles";
}

// The labels come from saleArticleLabel, so typed text is compared with the very words the user
// sees in the list.
const RecordChoices& saleArticleChoices(Registers& registers)
{
    return recordChoices(registers, "choix:vente-articles", StorageKey::stocks, saleArticleLabel);
}

// The articles in stock whose label holds the typed text.
std::vector<ui::Option> saleArticleMatches(Registers& registers, std::string_view typed)
{
    // The quantity is read from the article's record at the time of the search, so an article that
    // has run out is not offered. One whose record is gone is dropped as well.
    return recordMatches(saleArticleChoices(registers), typed, [&](std::string_view id) {
        const json::object* article = registers.recordById(StorageKey::stocks, id);
        return article && number(*article, "quantite") > 0;
    });
}

// One present animal as the sale lists it: identifier (· name) · species sex (· breed), and the end of a
// running withdrawal.
std::string saleAnimalLabel(const json::object& animal, std::string_view withdrawalEnd)
{
    // The name and the breed bring their own separator, so an animal without them leaves no stray
    // dot. A full label reads "A-14 · Belle · Bovin femelle · Zébu".
    std::string label = textOf(animal, "identifiant");
    if (std::string nom = textOf(animal, "nom"); !nom.empty())
        label += " · " + nom;
    label += " · " + textOf(animal, "espece") + " " + lowerFr(textField(animal, "sexe"));
    if (std::string race = textOf(animal, "race"); !race.empty())
        label += " · " + race;
    if (!withdrawalEnd.empty())
        label += " — délai d’attente jusqu’au " + formatDateFr(withdrawalEnd);
    return label;
}

// The animals chosen so far, each a ticked box (untick to drop it), then the lookup box that adds one: a
// herd of thousands is searched as the user types instead of being listed. An animal under withdrawal that
// was picked is shown in amber with a box that cannot be ticked.
Html animalChoices(AppState& state, const SaleDraft& draft, std::string_view blockedId)
{
    Registers& registers = state.registers;
    // Without a present animal there is nothing to pick, so the lookup box is left out along with
    // the list.
    if (animalIndex(registers).counts.present == 0)
        return el("p", {{"class", "empty"}}, "Aucun animal présent.");
    std::string today = todayIso(state.clock);
    Html items;
    // Draws one animal as a ticked box, or as a disabled one when it is blocked. Browsers do not
    // post disabled controls, so a blocked animal is shown once and never comes back among the
    // animalIds of the next request.
    auto item = [&](const json::object& animal, bool blocked) {
        std::string end = runningWithdrawalEnd(registers, animal, today);
        Attrs box;
        box.add("type", "checkbox").add("name", "animalIds").add("value", textField(animal, "id"));
        box.flag("checked", !blocked).flag("disabled", blocked);
        items += el("label", {{"class", blocked ? "check warn-line" : "check"}},
                    voidEl("input", box) + Html(saleAnimalLabel(animal, end)));
    };
    // The chosen animals live only in these boxes: the server keeps no list, and each request
    // posts the ticked ids back. An id without a record draws no box.
    for (const auto& id : draft.animalIds)
        if (const json::object* animal = registers.recordById(StorageKey::animaux, id))
            item(*animal, false);
    if (!blockedId.empty())
        if (const json::object* animal = registers.recordById(StorageKey::animaux, blockedId))
            item(*animal, true);
    Html chosen =
        el("div", {{"class", "herd-weight-lines"}, {"role", "group"}, {"aria-label", "Animaux vendus"}}, items);
    // The box starts empty at each drawing, ready for the next animal. Its first address answers
    // the search and the last argument is the one chooseSaleAnimal answers.
    return chosen + ui::lookup({.name = "ajoutAnimal",
                                .label = "Ajouter un animal présent",
                                .value = "",
                                .valueLabel = "",
                                .url = "/ventes-achats/vente/animaux",
                                .placeholder = "Rechercher par identifiant, nom, espèce…",
                                .emptyValue = ""},
                               "/ventes-achats/vente/choix");
}

// The present animals whose label holds the typed text, each with its running withdrawal.
std::vector<ui::Option> saleMatches(AppState& state, std::string_view typed)
{
    // Animals under withdrawal are listed too, with the end date in their label, so the user
    // learns why one cannot be sold; chooseSaleAnimal is what keeps them out of the sale.
    Registers& registers = state.registers;
    std::string today = todayIso(state.clock);
    std::vector<ui::Option> matches;
    for (const auto& match : presentMatches(registers, typed)) {
        // The match supplies the id only; the label is built again from the record, because the
        // sale shows the withdrawal period.
        const json::object* animal = registers.recordById(StorageKey::animaux, match.value);
        if (!animal)
            continue;
        matches.push_back({match.value, saleAnimalLabel(*animal, runningWithdrawalEnd(registers, *animal, today))});
    }
    return matches;
}

// The dialog is drawn entirely from the draft, so it can be drawn again after an animal is picked
// without losing the client, the price or the ticked taxes. `blockedId` names an animal just
// refused, shown for this drawing only.
Html saleDialog(AppState& state, const SaleDraft& draft, std::string_view blockedId = {})
{
    Registers& registers = state.registers;
    bool animal = draft.nature == "Animal";
    // Registered names are offered as suggestions in a datalist, which leaves the field free: a
    // client without a record can be typed.
    Html names;
    for (const auto& row : *loadClients(registers))
        names += el("option", {{"value", textField(row.as_object(), "nom")}});
    Html fields = ui::field(
        "Client",
        ui::textBox("client", draft.client, "Nom du client ou choisir une fiche", true, "ventes-noms-clients") +
            el("datalist", {{"id", "ventes-noms-clients"}}, names),
        true);
    if (animal) {
        fields += el("div", {{"class", "field field-wide"}},
                     selectionHeading(draft, false) + animalChoices(state, draft, blockedId));
    } else {
        // Thousands of articles may be in stock: a type-to-filter box rather than a select listing them all.
        const json::object* article =
            draft.stockId.empty() ? nullptr : registers.recordById(StorageKey::stocks, draft.stockId);
        fields += ui::lookup({.name = "stockId",
                              .label = "Article du stock",
                              .value = draft.stockId,
                              .valueLabel = article ? saleArticleLabel(*article) : draft.stockId,
                              .url = ARTICLES_URL,
                              .placeholder = "Rechercher un article (code, produit)",
                              .emptyValue = ""},
                             {}, true);
        // A quantity that could not be read gives an empty box rather than "NaN".
        Attrs quantity =
            ui::inputAttrs("quantite", std::isfinite(draft.quantite) ? jsNumberText(draft.quantite) : "", "number");
        // step "any" admits fractions such as 2.5 kg, which a step of 1 would make the browser
        // reject.
        quantity.add("min", "0.01").add("step", "any").flag("required");
        fields += ui::field("Quantité", voidEl("input", quantity));
    }
    Attrs price = ui::inputAttrs("prixUnitaire",
                                 std::isfinite(draft.prixUnitaire) ? jsNumberText(draft.prixUnitaire) : "", "number");
    // A price is a whole number of francs, and 0 passes the browser's own check.
    price.add("min", "0").add("step", "1").flag("required");
    fields += ui::field(animal ? "Prix par tête (FCFA)" : "Prix unitaire (FCFA)", voidEl("input", price));
    fields += ui::field("Mode de paiement prévu (aucun encaissement automatique)",
                        ui::select("paiement", ui::optionsOf(SALE_PAYMENT_MODES), draft.paiement));
    // The taxes come from the current settings and the ticks from the draft. A sale just opened
    // has no tax id, so no box is ticked, as the note below the list tells the user.
    ParametresFiscaux settings = loadTaxSettings(registers);
    Html taxes;
    for (const auto& taxe : settings.taxes) {
        Attrs box;
        box.add("type", "checkbox")
            .add("name", "taxes")
            .add("value", taxe.id)
            .flag("checked", contains(draft.taxIds, taxe.id));
        taxes += el("label", {{"class", "check"}},
                    voidEl("input", box) + Html(taxe.nom + " — " + formatNumberFr(taxe.taux) + " %"));
    }
    if (settings.taxes.empty())
        taxes = el("p", {{"class", "empty"}}, "Aucune taxe configurée. Utilisez « Fiscalité » dans Ventes & achats.");
    // These outputs carry the ids that `totals` sends back, so later calculations replace them in
    // place. They are filled here too because a dialog drawn after a pick already has a count and
    // perhaps a price.
    Html ht = totalOutput("f-totalHT",
                          std::isfinite(saleCount(draft) * draft.prixUnitaire)
                              ? formatFcfa(roundHalfUp(saleCount(draft) * draft.prixUnitaire))
                              : "—",
                          false);
    VentilationFiscale fiscal = computeTaxBreakdown(saleCount(draft) * draft.prixUnitaire, settings, draft.taxIds);
    fields += ui::field("Total HT", ht);
    fields += el("fieldset", {{"class", "field field-wide"}},
                 el("legend", {}, "Taxes applicables (sélection manuelle)") +
                     el("p", {{"class", "note"}},
                        "Aucune taxe n’est appliquée par défaut. Les taux sont saisis par l’administrateur, sans "
                        "validation fiscale automatique.") +
                     el("div", {{"class", "choices"}}, taxes));
    fields += ui::field("Total TTC calculé", totalOutput("f-totalTTC", amountText(fiscal.ttc), false));
    // One element listens for the whole group: input and change events rise from the fields to
    // this div, which posts the form to the calculation. The form is included as a whole because
    // the sale's nature is a hidden field outside the grid. The answer only replaces parts out of
    // band, so the box being typed in is left alone.
    Html grid = el("div",
                   {{"class", "form-grid"},
                    {"hx-post", "/ventes-achats/vente/calcul"},
                    {"hx-trigger", "input changed, change"},
                    {"hx-include", "closest form"},
                    {"hx-swap", "none"}},
                   fields);
    std::string warning =
        std::string(animal ? "La validation sort immédiatement les animaux du cheptel (statut « Vendu »)."
                           : "La validation déduit immédiatement la quantité vendue de Stocks.") +
        " Cette vente ne crée pas automatiquement une recette dans Finances. Encaissez ensuite "
        "uniquement les montants réellement reçus.";
    // The nature travels as a hidden field because the form shows no control for it, and draftFrom
    // would read its absence as a product sale. The submit button has its own id so that each
    // calculation can enable or disable it.
    Html body =
        el("form", {{"class", "dialog-form"}, {"hx-post", "/ventes-achats/vente"}, {"hx-swap", "none"}},
           ui::hidden("nature", draft.nature) + grid + el("p", {{"class", "form-notice"}}, warning) +
               el("div", {{"class", "dialog-actions"}}, ui::cancelButton() + submitButton(state, draft, false)));
    return ui::dialog("VENTES & ACHATS", animal ? "Vente d’animaux" : "Vente de produit", body, {});
}

// The article a product sale starts on: the first "Production" article in stock, else the first in stock.
std::string preselectedArticle(AppState& state)
{
    // One pass serves both rules: the first article in stock is remembered while the search for a
    // "Production" one goes on. With another category at 5, a "Production" article at 0 and
    // another at 8, the third is chosen. Empty when nothing is in stock.
    std::string first;
    for (const auto& row : *state.registers.rows(StorageKey::stocks)) {
        const json::object& article = row.as_object();
        if (!(number(article, "quantite") > 0))
            continue;
        if (textField(article, "categorie") == "Production")
            return textOf(article, "id");
        if (first.empty())
            first = textOf(article, "id");
    }
    return first;
}

// A new sale takes up the client and payment mode last typed on this screen; the animals, price
// and taxes start from the defaults.
Response openSale(AppState& state, const Request& request)
{
    json::object& kept = screenState(state);
    SaleDraft draft;
    draft.nature = request.param("nature") == "Animal" ? "Animal" : "Produit";
    draft.client = textOf(kept, "client");
    // Nothing is kept before the first sale is typed, and the default mode of SaleDraft must then
    // stand.
    if (std::string paiement = textOf(kept, "paiement"); !paiement.empty())
        draft.paiement = paiement;
    // Set for both natures, though the animal dialog neither shows nor posts it.
    draft.stockId = preselectedArticle(state);
    return Reply(state).dialog(SALE_DIALOG, saleDialog(state, draft)).done();
}

// Called by each request that carries the sale form, before anything can be refused, so a dialog
// closed halfway opens again with the same client and payment mode. The mode has been through
// draftFrom and is one of the listed ones.
void keepSaleChoices(AppState& state, const SaleDraft& draft)
{
    json::object& kept = screenState(state);
    kept["client"] = draft.client;
    kept["paiement"] = draft.paiement;
}

Response saleCalculation(AppState& state, const Request& request)
{
    // A pick in the lookup box is answered by the dialog redrawn with it (`chooseSaleAnimal`).
    if (!request.param("ajoutAnimal").empty())
        return Reply(state).done();
    // The answer to each change in the form: only the count, the totals and the button are sent,
    // never the fields, so typing is not interrupted.
    SaleDraft draft = draftFrom(request);
    keepSaleChoices(state, draft);
    Reply reply(state);
    // The heading exists only in the animal dialog; for a product there would be no element to
    // replace.
    if (draft.nature == "Animal")
        reply.oob(selectionHeading(draft, true));
    // The button goes with the totals because unticking the last animal must disable it, and
    // ticking one again enable it.
    return reply.oob(totals(state, draft, true)).oob(submitButton(state, draft, true)).done();
}

// A pick in the lookup box: the animal joins the chosen ones unless it is under withdrawal, when it is
// shown in amber and left out.
Response chooseSaleAnimal(AppState& state, const Request& request)
{
    // The animals already chosen arrive as ticked boxes in the same form, so the draft is complete
    // before the new one is added.
    SaleDraft draft = draftFrom(request);
    keepSaleChoices(state, draft);
    std::string picked = request.param("ajoutAnimal");
    std::string blocked;
    const json::object* animal = picked.empty() ? nullptr : state.registers.recordById(StorageKey::animaux, picked);
    // The record is read again here, since the animal may have left the herd after the list was
    // shown. An animal already chosen is ignored: added twice, it would count as two heads in the
    // total.
    if (animal && textField(*animal, "statut") == "Présent" && !contains(draft.animalIds, picked)) {
        if (runningWithdrawalEnd(state.registers, *animal, todayIso(state.clock)).empty())
            draft.animalIds.push_back(picked);
        else
            blocked = picked;
    }
    // The dialog is drawn again even when the pick was ignored, which empties the lookup box for
    // the next search.
    return Reply(state).dialog(SALE_DIALOG, saleDialog(state, draft, blocked)).done();
}

// Records the sale from the posted form. On a refusal only the message is sent, so the dialog
// stays open with what was typed; on success it closes and the screen is drawn again.
Response saveSale(AppState& state, const Request& request)
{
    // The mode is checked on the raw form, before draftFrom can turn an unknown one into the
    // default and let it be recorded.
    kit::Fields choices{{.name = "paiement",
                         .label = "Mode de paiement prévu",
                         .kind = kit::FieldKind::Choice,
                         .choices = ui::optionsOf(SALE_PAYMENT_MODES)}};
    if (std::string refusal = kit::postedRefusal(choices, request.form); !refusal.empty())
        return Reply(state).refusal(refusal).done();
    SaleDraft draft = draftFrom(request);
    keepSaleChoices(state, draft);
    Outcome outcome = recordSale(state, draft);
    if (!outcome.ok)
        return Reply(state).refusal(outcome.message).done();
    // The next sale starts without this client, but keeps the payment mode. The client is cleared
    // only once the sale is recorded.
    screenState(state)["client"] = "";
    return Reply(state).closeDialog().screen().toast(outcome.message).done();
}

// ---- Client dialog ----------------------------------------------------------------------------------------

kit::Fields clientFields()
{
    using kit::FieldKind;
    // The same list draws the dialog and reads the posted form, so lengths, trimming and the
    // required name are stated once for both.
    return {
        {.name = "nom", .label = "Nom / raison sociale", .required = true, .trim = true, .maxLength = 160},
        {.name = "telephone", .label = "Téléphone", .trim = true, .inputType = "tel", .maxLength = 60},
        {.name = "adresse", .label = "Adresse", .trim = true, .maxLength = 200},
        {.name = "observations",
         .label = "Observations",
         .kind = FieldKind::TextArea,
         .trim = true,
         .wide = true,
         .maxLength = 500},
    };
}

// The empty object gives blank fields: this dialog only adds clients and never edits one.
Response openClient(AppState& state, const Request&)
{
    ui::FormDialogOptions options;
    options.submitLabel = "Enregistrer le client";
    return Reply(state)
        .dialog(CLIENT_DIALOG, ui::formDialog("VENTES & ACHATS", "Nouveau client", "/ventes-achats/client",
                                              kit::fieldControls(clientFields(), json::object()), options))
        .done();
}

Response saveClient(AppState& state, const Request& request)
{
    json::object values = kit::readForm(clientFields(), request.form);
    // The draft is filled by position and its four members are all strings, so changing their
    // order in ClientDraft would mix up the fields without a compile error.
    Outcome outcome = recordClient(state, {textOf(values, "nom"), textOf(values, "telephone"),
                                           textOf(values, "adresse"), textOf(values, "observations")});
    if (!outcome.ok)
        return Reply(state).refusal(outcome.message).done();
    return Reply(state).closeDialog().screen().toast(outcome.message).done();
}

// The text is stored before the results are built because clientRows reads it from the screen
// state. It stays there afterwards, so the search survives a new drawing of the screen and applies
// to the following pages.
Response filterClients(AppState& state, const Request& request)
{
    screenState(state)["rechercheClient"] = request.param("rechercheClient");
    return Reply(state)
        .oob(el("div", {{"id", "ventes-clients"}, {"hx-swap-oob", "outerHTML"}}, clientResults(state)))
        .done();
}

// ---- Receipt dialog ---------------------------------------------------------------------------------------

Response openReceipt(AppState& state, const Request& request)
{
    // The page may be older than the registers, so the sale is looked up again and its absence
    // answered with a message.
    const json::object* sale = state.registers.recordById(StorageKey::ventes, request.param("id"));
    if (!sale)
        return Reply(state).refusal("Vente liée introuvable").done();
    double total = number(*sale, "total");
    // The totals are those of the sales table, recovery included, so the dialog and the line it
    // was opened from agree on what remains.
    double received = receivedFor(shownReceiptTotals(state.registers), textField(*sale, "id"));
    // The remainder is both the proposed amount and the browser's upper limit: for 50 000 invoiced
    // and 20 000 received, the box opens on 30 000 and accepts from 1 to 30 000. Held at 0 when
    // more was received than invoiced.
    double remaining = std::max(0.0, total - received);
    // The mode of the last receipt recorded, as saveReceipt left it; the first of the list before
    // any.
    std::string mode = textOf(screenState(state), "modeEncaissement");
    if (mode.empty())
        mode = std::string(PAYMENT_MODES.front());
    Attrs amount = ui::inputAttrs("montant", jsNumberText(remaining), "number");
    amount.add("min", "1").add("step", "1").add("max", jsNumberText(remaining)).flag("required");
    // The proposed day is the UTC one, whereas the withdrawal checks of the sale dialog use
    // todayIso. The user can change it.
    Attrs date = ui::inputAttrs("date", todayUtcIso(state.clock), "date");
    date.flag("required");
    Html fields = ui::hidden("venteId", textOf(*sale, "id")) +
                  el("p", {{"class", "form-notice field-wide"}},
                     el("strong", {}, textOf(*sale, "code")) + Html(" · " + textOf(*sale, "client"))) +
                  el("p", {{"class", "form-notice field-wide"}},
                     "Total facture : " + formatFcfa(total) + " · Déjà encaissé : " + formatFcfa(received) +
                         " · Reste : " + formatFcfa(remaining)) +
                  ui::field("Montant réellement reçu (FCFA)", voidEl("input", amount)) +
                  ui::field("Date du paiement", voidEl("input", date)) +
                  ui::field("Mode de paiement", ui::select("mode", ui::optionsOf(PAYMENT_MODES), mode)) +
                  el("p", {{"class", "warn-line field-wide"}},
                     "Confirmer uniquement une somme réellement reçue. Cette action crée une recette protégée dans "
                     "Finances et un reçu numéroté, sans mouvement de stock. Aucun paiement fictif pour les essais.");
    ui::FormDialogOptions options;
    options.submitLabel = "Confirmer l’encaissement réel";
    return Reply(state)
        .dialog(RECEIPT_DIALOG,
                ui::formDialog("ENCAISSEMENT", "Confirmer un versement", "/ventes-achats/encaisser", fields, options))
        .done();
}

// Passes the posted values to recordReceipt, which does the checks on the sale, the amount and the
// date; the limits set in the dialog bind only the browser.
Response saveReceipt(AppState& state, const Request& request)
{
    // The draft takes the mode as posted, without draftFrom's filtering, so this check is what
    // keeps an unlisted mode out of the receipt.
    kit::Fields choices{{.name = "mode",
                         .label = "Mode de paiement",
                         .kind = kit::FieldKind::Choice,
                         .choices = ui::optionsOf(PAYMENT_MODES)}};
    if (std::string refusal = kit::postedRefusal(choices, request.form); !refusal.empty())
        return Reply(state).refusal(refusal).done();
    ReceiptDraft draft;
    draft.venteId = request.param("venteId");
    draft.montant = kit::readFrenchNumber(request.param("montant"));
    draft.date = request.param("date");
    draft.mode = request.param("mode");
    Outcome outcome = recordReceipt(state, draft);
    if (!outcome.ok)
        return Reply(state).refusal(outcome.message).done();
    // Remembered only after a success, so a refused receipt does not change the mode proposed next
    // time.
    screenState(state)["modeEncaissement"] = draft.mode;
    return Reply(state).closeDialog().screen().toast(outcome.message).done();
}

// ---- Tax settings dialog ----------------------------------------------------------------------------------

// The tax being typed goes with every request that redraws the dialog, so a redraw keeps it.
constexpr std::string_view TYPED_TAX = "#f-taxeNom, #f-taxeTaux";

// Stores the half-typed tax before the dialog is drawn again, since taxDialog fills its two boxes
// from the screen state.
void keepTypedTax(AppState& state, const Request& request)
{
    for (const char* name : {"taxeNom", "taxeTaux"})
        if (!request.params(name).empty())
            screenState(state)[name] = request.param(name);
}

Html taxDialog(AppState& state)
{
    ParametresFiscaux settings = loadTaxSettings(state.registers);
    json::object& kept = screenState(state);
    // The test is on presence, not on emptiness: "TVA" and "0" are proposed only until something
    // is stored. After that an emptied box stays empty instead of filling up again.
    std::string nom = kept.contains("taxeNom") ? textOf(kept, "taxeNom") : "TVA";
    std::string taux = kept.contains("taxeTaux") ? textOf(kept, "taxeTaux") : "0";
    std::vector<ui::Option> countries = ui::optionsOf(TAX_COUNTRIES);
    // Choosing a country saves at once and redraws the dialog, so the request takes along the tax
    // identifier and the tax being typed; left behind, they would be overwritten by the redraw.
    Attrs pays;
    pays.add("id", "f-pays")
        .add("name", "pays")
        .add("hx-post", "/ventes-achats/fiscalite/pays")
        .add("hx-trigger", "change")
        .add("hx-include", "#f-identifiantFiscal, " + std::string(TYPED_TAX))
        .add("hx-swap", "none");
    Html options;
    bool listed = false;
    for (const auto& option : countries) {
        Attrs attrs;
        attrs.add("value", option.value).flag("selected", option.value == settings.pays);
        listed = listed || option.value == settings.pays;
        options += el("option", attrs, Html(option.label));
    }
    // A saved country that is not in the list gets an option of its own. Without it the browser
    // would show the first country as selected, and closing the dialog would save that one over
    // the stored value.
    if (!listed) {
        Attrs attrs;
        attrs.add("value", settings.pays).flag("selected");
        options += el("option", attrs, Html(settings.pays));
    }
    // Saved as soon as the field is left after a change. The country need not go along, because
    // each change of it has already been saved by its own request.
    Attrs identifiant = ui::inputAttrs("identifiantFiscal", settings.identifiantFiscal);
    identifiant.add("placeholder", "À renseigner si applicable")
        .add("hx-post", "/ventes-achats/fiscalite/identifiant")
        .add("hx-trigger", "change")
        .add("hx-include", TYPED_TAX)
        .add("hx-swap", "none");
    Attrs taxName = ui::inputAttrs("taxeNom", nom);
    taxName.add("placeholder", "TVA, taxe locale…");
    Attrs taxRate = ui::inputAttrs("taxeTaux", taux, "number");
    taxRate.add("min", "0").add("max", "100").add("step", "0.01");
    Html list;
    // Each tax is removed by its id, so two taxes with the same name stay distinct. The typed tax
    // goes with the request because the removal redraws the dialog.
    for (const auto& taxe : settings.taxes)
        list += el("li", {},
                   Html(taxe.nom + " — " + formatNumberFr(taxe.taux) + " %") +
                       ui::actionButton("Retirer", "post", "/ventes-achats/fiscalite/retirer?id=" + urlEncode(taxe.id),
                                        "ghost", TYPED_TAX));
    // This is not a form: each control posts for itself with the fields it names, so a field added
    // here must be named by every request that has to carry it.
    Html body =
        el("div", {{"class", "form-grid"}},
           ui::field("Pays", el("select", pays, options)) +
               ui::field("Identifiant fiscal de la structure", voidEl("input", identifiant)) +
               ui::field("Nom de taxe", voidEl("input", taxName)) + ui::field("Taux (%)", voidEl("input", taxRate)) +
               el("p", {{"class", "note field-wide"}},
                  "Les taux ne sont pas préremplis : vérifiez leur base légale et leur applicabilité avant "
                  "utilisation. Chaque taxe est calculée sur le montant HT, puis arrondie au franc entier.") +
               el("div", {{"class", "field-wide"}},
                  ui::actionButton("+ Ajouter cette taxe", "post", "/ventes-achats/fiscalite/taxe", "ghost",
                                   "#f-taxeNom, #f-taxeTaux")) +
               el("ul", {{"class", "field-wide"}, {"id", "fiscalite-taxes"}}, list) +
               el("p", {{"class", "warn-line field-wide"}},
                  "ORNAKI Bovara n’est pas un système de facturation certifié SECeF/DGI. Aucun taux n’est "
                  "réputé légal sans vérification."));
    // Only the country and the identifier are sent. A tax typed but not added with its own button
    // is not saved by closing.
    Html actions = el("div", {{"class", "dialog-actions"}},
                      ui::actionButton("Enregistrer et fermer", "post", "/ventes-achats/fiscalite/fermer", "primary",
                                       "#f-pays, #f-identifiantFiscal"));
    return ui::dialog("FISCALITÉ", "Paramètres fiscaux", body, actions);
}

// The settings are written as one operation, and the result of its commit is handed back so that
// changeSettings can answer a failed write with a refusal.
bool saveSettings(AppState& state, const ParametresFiscaux& settings)
{
    MultiKeyWrite op = state.registers.operation();
    saveTaxSettings(op, settings);
    return op.commit();
}

// Saves the settings changed by `change` and answers the dialog redrawn with the toast.
template <typename Change> Response changeSettings(AppState& state, Change change, bool close = false)
{
    // The settings are loaded again for each request and `change` touches only its own fields, so
    // saving the country cannot undo a tax added a moment before.
    ParametresFiscaux settings = loadTaxSettings(state.registers);
    // `change` edits the copy and returns a text: empty to go on, otherwise the refusal to show,
    // in which case nothing is saved.
    if (std::string refusal = change(settings); !refusal.empty())
        return Reply(state).refusal(refusal).done();
    if (!saveSettings(state, settings))
        return Reply(state).refusal(TAX_SETTINGS_FAILED).done();
    // From here the write has succeeded. The dialog is drawn after it, so taxDialog reads the new
    // settings back from the registers.
    Reply reply(state);
    if (close)
        reply.closeDialog();
    else
        reply.dialog(TAX_DIALOG, taxDialog(state));
    return reply.toast(TAX_SETTINGS_SAVED).done();
}

} // namespace

// Ties each address to its handler. Handlers that open, save or redraw a dialog answer through
// Reply, while those that supply table rows or lookup matches return the bare fragment as the
// body. An address used twice opens its dialog on GET and records on POST.
void registerSalesScreens(Router& router)
{
    router.screen(MODULE, salesScreen);
    registerPurchaseScreens(router);
    registerDocumentRoutes(router);
    // The body is only the next rows, with a further trigger if any remain, to be added to the
    // table already shown.
    router.get("/ventes-achats/lignes", [](AppState& state, const Request& request) {
        Response response;
        response.body = saleRows(state, fromParam(request)).release();
        return response;
    });
    router.get("/ventes-achats/clients/lignes", [](AppState& state, const Request& request) {
        Response response;
        response.body = clientRows(state, fromParam(request)).release();
        return response;
    });
    router.get("/ventes-achats/recus", [](AppState& state, const Request& request) {
        Response response;
        // The list is read again for each page. The temporary vector lives until the end of the
        // statement, long enough for receiptRows to use its pointers.
        response.body = receiptRows(loadReceipts(state.registers), fromParam(request)).release();
        return response;
    });
    router.get("/ventes-achats/vente", openSale);
    router.post("/ventes-achats/vente/calcul", saleCalculation);
    router.post("/ventes-achats/vente/choix", chooseSaleAnimal);
    // Searched while the user types, with the text in "q"; the pick itself is posted to the
    // "choix" address above.
    router.get("/ventes-achats/vente/animaux", [](AppState& state, const Request& request) {
        Response response;
        response.body = ui::lookupMatches(saleMatches(state, request.param("q"))).release();
        return response;
    });
    router.get(std::string(ARTICLES_URL), [](AppState& state, const Request& request) {
        Response response;
        response.body = ui::lookupMatches(saleArticleMatches(state.registers, request.param("q"))).release();
        return response;
    });
    router.post("/ventes-achats/vente", saveSale);
    router.get("/ventes-achats/client", openClient);
    router.post("/ventes-achats/client", saveClient);
    router.post("/ventes-achats/clients/filtre", filterClients);
    router.get("/ventes-achats/encaisser", openReceipt);
    router.post("/ventes-achats/encaisser", saveReceipt);
    router.get("/ventes-achats/fiscalite", [](AppState& state, const Request&) {
        return Reply(state).dialog(TAX_DIALOG, taxDialog(state)).done();
    });
    router.post("/ventes-achats/fiscalite/pays", [](AppState& state, const Request& request) {
        keepTypedTax(state, request);
        std::string pays = request.param("pays");
        // Read as a list to tell a missing identifier, which leaves the saved one alone, from a
        // blank one, which clears it.
        auto identifiant = request.params("identifiantFiscal");
        // The function given to changeSettings runs before that call returns, so it can refer to
        // the local values instead of copying them.
        return changeSettings(state, [&](ParametresFiscaux& s) {
            s.pays = pays;
            if (!identifiant.empty())
                s.identifiantFiscal = identifiant.front();
            return std::string();
        });
    });
    // Changes the identifier alone; a blank value clears it.
    router.post("/ventes-achats/fiscalite/identifiant", [](AppState& state, const Request& request) {
        keepTypedTax(state, request);
        std::string identifiant = request.param("identifiantFiscal");
        return changeSettings(state, [&](ParametresFiscaux& s) {
            s.identifiantFiscal = identifiant;
            return std::string();
        });
    });
    router.post("/ventes-achats/fiscalite/taxe", [](AppState& state, const Request& request) {
        std::string nom = request.param("taxeNom");
        double taux = kit::readFrenchNumber(request.param("taxeTaux"));
        // On a refusal the two texts are kept exactly as typed, the rate included, so the next
        // drawing shows what has to be corrected and not a converted number.
        if (!validTax(nom, taux)) {
            screenState(state)["taxeNom"] = nom;
            screenState(state)["taxeTaux"] = request.param("taxeTaux");
            return Reply(state).refusal(TAX_INVALID).done();
        }
        // Added: the fields are emptied for the next tax.
        screenState(state)["taxeNom"] = "";
        // Reset before changeSettings is called, because the dialog is drawn inside that call and
        // reads these two values.
        screenState(state)["taxeTaux"] = "0";
        return changeSettings(state, [&](ParametresFiscaux& s) {
            // Each tax gets a new id, which the sale form posts and the removal button uses, so
            // neither depends on the name.
            s.taxes.push_back({newUuid(), trimmed(nom), taux});
            return std::string();
        });
    });
    router.post("/ventes-achats/fiscalite/retirer", [](AppState& state, const Request& request) {
        keepTypedTax(state, request);
        std::string id = request.param("id");
        return changeSettings(state, [&](ParametresFiscaux& s) {
            // An id that is no longer in the list removes nothing, so a button pressed twice does
            // no harm to the other taxes.
            std::erase_if(s.taxes, [&](const Taxe& t) { return t.id == id; });
            return std::string();
        });
    });
    router.post("/ventes-achats/fiscalite/fermer", [](AppState& state, const Request& request) {
        std::string pays = request.param("pays");
        std::string identifiant = request.param("identifiantFiscal");
        return changeSettings(
            state,
            [&](ParametresFiscaux& s) {
                // An empty country keeps the saved one, whereas the identifier is always taken as
                // posted, so it can be cleared from here.
                if (!pays.empty())
                    s.pays = pays;
                s.identifiantFiscal = identifiant;
                return std::string();
            },
            true);
    });
    // A receipt left half done is completed whenever the frame re-reads its registers.
    router.onReload.push_back([](AppState& state) { loadFinances(state.registers); });
}

} // namespace ornaki
