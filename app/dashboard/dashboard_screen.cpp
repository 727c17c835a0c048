// The dashboard screen and the routes of its buttons and rows.
#include "dashboard.hpp"
#include "dashboard_indicators.hpp"

#include "alerts/alerts_rules.hpp"
#include "core/fixed_decimals.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/http.hpp"
#include "core/ui.hpp"
#include "livestock/breeders.hpp"

#include <cmath>
#include <cstdio>

namespace ornaki {

// Copies the current alerts for today's date, in the order currentAlerts gives them. Nothing is
// filtered or cut here: priorityAlertsPanel needs the full list for its total and does its own
// selection. The braces fill DashboardAlert by position, so the five values must follow the order
// of its fields.
std::vector<DashboardAlert> dashboardAlerts(AppState& state)
{
    std::vector<DashboardAlert> shown;
    for (const Alerte& alert : currentAlerts(state.registers, todayIso(state.clock)))
        shown.push_back({alert.priorite, alert.domaine, alert.titre, alert.detail, alert.module});
    return shown;
}

namespace {

// Limits the rows only, not the figures: with 8 alerts to follow, the panel head says 8 and five
// rows are drawn.
constexpr std::size_t SHOWN_ALERTS = 5;
// The breeders shown are the first four in register order; nothing here sorts them by date.
constexpr std::size_t SHOWN_BREEDERS = 4;

// Numbers are written in the French format with at most three decimals, units with at most one.
std::string count(std::size_t n)
{
    return formatNumberFr(static_cast<double>(n));
}

// One decimal with a decimal point, as `toFixed(1)` writes it.
std::string oneDecimal(double value)
{
    return toFixedText(value, 1);
}

// A row that switches to a module (or runs another GET) when pressed.
Html rowButton(std::string_view url, const Html& body)
{
    // With hx-swap set to none, htmx puts nothing into the button itself, so whatever the answer
    // changes on the page has to come as out-of-band parts. The explicit button type keeps a press
    // from submitting a surrounding form.
    return el("button", {{"type", "button"}, {"class", "dash-row"}, {"hx-get", url}, {"hx-swap", "none"}}, body);
}

std::string switchUrl(std::string_view module)
{
    return "/module?id=" + urlEncode(module);
}

// The label becomes the accessible name of the group, since the cards alone do not tell a screen
// reader what they have in common.
Html cardGroup(std::string_view label, const Html& cards)
{
    return el("div", {{"class", "cards"}, {"role", "group"}, {"aria-label", label}}, cards);
}

Html welcomeBand()
{
    // The first button goes through the /dashboard/nouvel-elevage route registered below, which
    // changes module and opens the form in one answer; the second only changes module.
    Html actions = ui::actionButton("Enregistrer un élevage", "get", "/dashboard/nouvel-elevage") +
                   ui::actionButton("Ouvrir le registre des animaux", "get", switchUrl("animaux"), "ghost") +
                   ui::actionButton("Configurer la structure", "get", "/structure/dialogue", "ghost");
    return el("section", {{"class", "welcome"}},
              el("div", {{"class", "welcome-text"}},
                 el("span", {{"class", "welcome-badge"}}, "✓ ORNAKI Bovara v1.0 · Pilotage") +
                     el("h2", {}, "Pilotez votre cheptel et vos pâturages") +
                     el("p", {},
                        "Les indicateurs ci-dessous sont calculés automatiquement à partir des données déjà "
                        "enregistrées dans ORNAKI Bovara : animaux, santé, reproduction, production et finances.") +
                     el("div", {{"class", "welcome-actions"}}, actions)) +
                  voidEl("img", {{"class", "welcome-logo"}, {"src", "/logo-ornaki.png"}, {"alt", "Logo ORNAKI"}}));
}

Html impactSection(const ImpactIndicators& impact)
{
    // Each card pairs a total with its detail line. Surface and value keep up to three decimals
    // and livestock units one, while productionQuantities arrives already worded per unit and is
    // inserted as it is.
    Html cards =
        ui::card("Éleveurs", count(impact.breeders),
                 count(impact.femaleBreeders) + " femme(s) · " + count(impact.youngBreeders) + " jeune(s)") +
        ui::card("Élevages", count(impact.farms),
                 count(impact.activeFarms) + " actif(s) · " + formatNumberFr(impact.declaredSurface, 3) + " ha") +
        ui::card("Cheptel présent", count(impact.presentAnimals),
                 formatNumberFr(impact.livestockUnits, 1) + " UBT · " + count(impact.activeHerds) + " troupeau(x)") +
        ui::card("Femelles reproductrices", count(impact.presentFemales), "femelles présentes") +
        ui::card("Production enregistrée", count(impact.productionRecords), impact.productionQuantities) +
        ui::card("Valeur estimée", formatNumberFr(impact.productionValue, 3) + " FCFA", "quantité × prix unitaire");
    return ui::section("IMPACT", "Indicateurs essentiels", cardGroup("Indicateurs d’impact", cards));
}

Html speciesSection(const std::vector<SpeciesCount>& species)
{
    Html cards;
    // The cards keep the order of the vector, so any ranking of the species has to be done before
    // this call.
    for (const SpeciesCount& s : species)
        cards += ui::card(s.espece, count(s.count),
                          count(s.females) + " F · " + count(s.males) + " M · " + formatNumberFr(s.livestockUnits, 1) +
                              " UBT");
    return ui::section("CHEPTEL", "Effectifs par espèce", ui::cardRow(cards));
}

Html economySection(const EconomicIndicators& economy)
{
    Html cards =
        ui::card("Recettes", formatNumberFr(economy.receipts, 3) + " FCFA", "opérations enregistrées") +
        ui::card("Dépenses", formatNumberFr(economy.expenses, 3) + " FCFA", "charges enregistrées") +
        ui::card("Solde", formatNumberFr(economy.balance, 3) + " FCFA", "recettes − dépenses") +
        ui::card("Stocks", count(economy.stockedProducts), count(economy.thresholdAlerts) + " alerte(s) de seuil");
    return ui::section("GESTION", "Impact économique", cardGroup("Indicateurs économiques", cards));
}

Html annualSection(const AnnualComparison& annual)
{
    std::string year = std::to_string(annual.year);
    // This text stays when milkEvolution is empty, which is the case when the previous year has no
    // milk to divide by.
    std::string evolution = "Ajoutez des données sur deux années";
    // The plus sign is added by hand for zero and above, because a negative number already brings
    // its own minus: 8 gives "+8.0 %" and -12.5 gives "-12.5 %".
    if (annual.milkEvolution)
        evolution = "évolution " + std::string(*annual.milkEvolution >= 0 ? "+" : "") +
                    oneDecimal(*annual.milkEvolution) + " %";
    // hasLifeEvents separates a true zero from missing data: three births and no death give "0.0 %
    // du cheptel", whereas a year with neither gives "aucune donnée".
    std::string mortality =
        annual.hasLifeEvents ? oneDecimal(annual.mortalityRate) + " % du cheptel" : std::string("aucune donnée");
    Html cards =
        ui::card("Lait " + year, formatNumberFr(annual.milk, 3) + " L", "litres enregistrés") +
        ui::card("Lait " + std::to_string(annual.year - 1), formatNumberFr(annual.previousMilk, 3) + " L", evolution) +
        ui::card("Naissances " + year, count(annual.births), "petits nés sur place") +
        ui::card("Mortalités " + year, count(annual.deaths), mortality);
    return ui::section("PRODUCTION", "Comparaison annuelle", ui::cardRow(cards));
}

// Common frame of the movements and breeders panels. The alerts panel builds the same markup
// itself, because its section also needs an id and sometimes an out-of-band attribute.
Html panel(const Html& head, const Html& body)
{
    return el("section", {{"class", "panel dash-panel"}}, el("div", {{"class", "panel-head"}}, head) + body);
}

// Shared by priorityAlertsLater and priorityAlertsPanel. htmx finds the element to replace by this
// id, so the waiting panel and the answer that takes its place must carry the same one.
constexpr std::string_view ALERTS_PANEL = "tableau-alertes";

Html movementsPanel(const std::vector<HerdMovement>& movements)
{
    Html head = el("div", {}, el("h3", {}, "Mouvements du cheptel") + el("small", {}, "Entrées et sorties"));
    // Returning here keeps an empty list from producing a panel with a head and no rows; the user
    // gets a button towards the animals module instead.
    if (movements.empty())
        return panel(head, ui::emptyStateWithIcon(
                               "🏷️", "Aucun animal enregistré",
                               "Créez les fiches de vos animaux pour suivre les naissances, achats, ventes et pertes.",
                               ui::actionButton("Ouvrir Animaux", "get", switchUrl("animaux"))));
    Html rows;
    // Every row leads to the animals module as a whole, since a HerdMovement carries no animal id
    // to link to. The list is already limited and ordered by the figures.
    for (const HerdMovement& movement : movements)
        rows += rowButton(switchUrl("animaux"),
                          el("span", {{"class", "dash-icon"}, {"aria-hidden", "true"}}, movement.icon) +
                              el("span", {{"class", "dash-text"}},
                                 el("b", {}, movement.text) +
                                     el("small", {}, formatDateFr(movement.date) + " · " + movement.detail)));
    return panel(head, el("div", {{"class", "dash-rows"}}, rows));
}

std::string initialOf(std::string_view text)
{
    // The first character, whole (a letter may take several bytes).
    if (text.empty())
        return {};
    // One byte is right for plain ASCII; the lead byte of a UTF-8 sequence raises it below. For
    // "Élodie" the lead byte is 0xC3, so two bytes are kept; cutting after one would leave an
    // invalid character in the page.
    std::size_t length = 1;
    // Plain char may be signed, in which case 0xC3 would be negative and fail all three
    // comparisons.
    auto lead = static_cast<unsigned char>(text[0]);
    // The tests run from the highest bound down because the ranges are open above: 0xE2 also
    // passes the 0xC0 test and would be cut to two bytes if that came first.
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    // substr stops at the end of the text, so a sequence cut short does not read past it.
    return std::string(text.substr(0, length));
}

Html breedersPanel(const json::array& breeders)
{
    Html head = el("div", {}, el("h3", {}, "Activité récente") + el("small", {}, "Éleveurs"));
    if (breeders.empty())
        return panel(head, ui::emptyStateWithIcon(
                               "🧑🏾", "Aucun éleveur enregistré", "Commencez par créer la première fiche.",
                               ui::actionButton("Ajouter un éleveur", "get", "/dashboard/nouvel-eleveur")));
    Html rows;
    // Both bounds are needed: the register may hold fewer breeders than the panel can show.
    for (std::size_t i = 0; i < breeders.size() && i < SHOWN_BREEDERS; ++i) {
        const json::object& breeder = breeders[i].as_object();
        std::string prenom = textOf(breeder, "prenom");
        std::string nom = textOf(breeder, "nom");
        std::string place = textOf(breeder, "commune");
        // The place falls back from commune to region, then to a fixed wording, so the line under
        // the name does not end on a bare separator.
        if (place.empty())
            place = textOf(breeder, "region");
        if (place.empty())
            place = "Localisation non renseignée";
        std::string statut = textOf(breeder, "statut");
        // The id is encoded because it travels in a query string; the /dashboard/eleveur route
        // reads it back and opens that breeder's form. The avatar simply has fewer letters when a
        // name is empty, as initialOf then returns nothing. Only the exact status "Actif" gets the
        // "ok" pill.
        rows += rowButton(
            "/dashboard/eleveur?id=" + urlEncode(textOf(breeder, "id")),
            el("span", {{"class", "avatar"}, {"aria-hidden", "true"}}, initialOf(prenom) + initialOf(nom)) +
                el("span", {{"class", "dash-text"}},
                   el("b", {}, prenom + " " + nom) + el("small", {}, textOf(breeder, "code") + " · " + place)) +
                ui::pill(statut, statut == "Actif" ? "ok" : "neutral"));
    }
    return panel(head, el("div", {{"class", "dash-rows"}}, rows));
}

} // namespace

// `outOfBand`: answering the follow-up request of a start screen, in place of `priorityAlertsLater`.
Html priorityAlertsPanel(const std::vector<DashboardAlert>& alerts, bool outOfBand)
{
    // Holds pointers into alerts rather than copies, which works because the caller's vector stays
    // unchanged for the whole call.
    std::vector<const DashboardAlert*> followed;
    // "Information" alerts are left out of the rows and of the head's count, but still count in
    // the button at the bottom.
    for (const DashboardAlert& alert : alerts)
        if (alert.priorite != "Information")
            followed.push_back(&alert);
    Html head = el("div", {},
                   el("h3", {},
                      Html("Alertes prioritaires ") +
                          el("span", {{"class", "dash-count"}}, count(followed.size()) + " à suivre")));
    Html body;
    if (followed.empty()) {
        body = ui::emptyStateWithIcon("✅", "Aucune alerte urgente",
                                      "Les échéances sanitaires, mises bas, rotations et stocks sont à jour.");
    } else {
        Html rows;
        for (std::size_t i = 0; i < followed.size() && i < SHOWN_ALERTS; ++i) {
            const DashboardAlert& alert = *followed[i];
            bool urgent = alert.priorite == "Urgent";
            // An alert whose module findModule does not know leads to the alerts module, so the
            // row still has a valid destination.
            std::string_view module = findModule(alert.module) ? std::string_view(alert.module) : "alertes";
            rows += rowButton(switchUrl(module),
                              el("span", {{"class", "dash-icon"}, {"aria-hidden", "true"}}, urgent ? "⚠️" : "🔔") +
                                  el("span", {{"class", "dash-text"}},
                                     el("b", {}, alert.titre) + el("small", {}, alert.domaine + " · " + alert.detail)) +
                                  ui::pill(alert.priorite, urgent ? "urgent" : "ok"));
        }
        body = el("div", {{"class", "dash-rows"}}, rows);
    }
    // Tests the full list, not the followed one. With two "Information" alerts only, the panel
    // shows the all-clear message, "0 à suivre" and a button announcing 2 alerts.
    if (!alerts.empty())
        body += el("div", {{"class", "dash-more"}},
                   ui::actionButton("Voir toutes les alertes (" + count(alerts.size()) + ")", "get",
                                    switchUrl("alertes"), "ghost"));
    Attrs attrs;
    attrs.add("id", ALERTS_PANEL).add("class", "panel dash-panel");
    // Set only when the panel answers the follow-up request, where htmx must replace the waiting
    // section. The new section has no hx-get or hx-trigger, so the swap does not start another
    // request.
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("section", attrs, el("div", {{"class", "panel-head"}}, head) + body);
}

// The panel's place while the alerts are counted by a follow-up request.
Html priorityAlertsLater()
{
    // The section requests its own replacement. Its swap is none because the answer carries the
    // finished panel out of band under the same id; a normal swap would compete with it.
    return el("section",
              {{"id", ALERTS_PANEL},
               {"class", "panel dash-panel"},
               {"hx-get", "/dashboard/alertes"},
               {"hx-trigger", AFTER_PAINT},
               {"hx-swap", "none"}},
              el("div", {{"class", "panel-head"}}, el("div", {}, el("h3", {}, "Alertes prioritaires"))) +
                  el("p", {{"class", "muted"}, {"role", "status"}}, "Calcul des alertes…"));
}

Html dashboardScreen(AppState& state)
{
    // One call supplies every section except the alerts and the breeders, which are read
    // separately below.
    DashboardFigures figures = dashboardFigures(state.registers, todayIso(state.clock));
    Html screen = welcomeBand() + impactSection(figures.impact);
    // Without a present animal there would be a heading above an empty row of cards, so the whole
    // section is dropped.
    if (figures.impact.presentAnimals > 0)
        screen += speciesSection(figures.species);
    screen += economySection(figures.economy) + annualSection(figures.annual);
    // When alertsLater is set, the screen goes out with the waiting panel and dashboardAlerts is
    // not called until /dashboard/alertes is requested; otherwise the alerts are computed within
    // this rendering.
    screen += el("div", {{"class", "dash-panels"}},
                 (state.alertsLater ? priorityAlertsLater() : priorityAlertsPanel(dashboardAlerts(state))) +
                     movementsPanel(figures.movements) + breedersPanel(*state.registers.rows(StorageKey::eleveurs)));
    return screen;
}

namespace {

// Switches to a module and adds the answer of a form opened there (its dialog, or its message).
Response inModule(AppState& state, std::string_view module, Response (*open)(AppState&, std::string_view),
                  std::string_view id)
{
    // The order matters: the module is switched first, then the form is opened, and the screen is
    // drawn last so that it shows the state both steps have left.
    switchModule(state, module);
    Response opened = open(state, id);
    Response answer = Reply(state).screen().chrome().done();
    // Only the body of the opened answer is kept, placed after the screen so that page and dialog
    // arrive together.
    answer.body += opened.body;
    return answer;
}

} // namespace

void registerDashboardScreens(Router& router)
{
    router.screen("dashboard", dashboardScreen);
    // Second half of the deferred alerts: the same panel as in a direct rendering, marked out of
    // band so that it takes the place of the waiting section.
    router.get("/dashboard/alertes", [](AppState& state, const Request&) {
        return Reply(state).oob(priorityAlertsPanel(dashboardAlerts(state), true)).done();
    });
    router.get("/dashboard/nouvel-elevage", [](AppState& state, const Request&) {
        // inModule expects a function that takes an id. A new form has none, so this lambda, which
        // captures nothing and can therefore become a function pointer, ignores the argument; the
        // empty id is never read.
        return inModule(state, "elevages", [](AppState& s, std::string_view) { return openNewFarmForm(s); }, {});
    });
    router.get("/dashboard/nouvel-eleveur", [](AppState& state, const Request&) {
        return inModule(state, "eleveurs", [](AppState& s, std::string_view) { return openNewBreederForm(s); }, {});
    });
    router.get("/dashboard/eleveur", [](AppState& state, const Request& request) {
        // openBreederEditForm already has the expected signature, so it is passed directly with
        // the id taken from the row's link.
        return inModule(state, "eleveurs", openBreederEditForm, request.param("id"));
    });
}

} // namespace ornaki
