// The alerts screen. The list comes from `currentAlerts` of the day; the filters (priority, domain) are
// the screen's form state, put back to their defaults each time a module is opened.
#include "alerts/alerts.hpp"

#include "alerts/alerts_rules.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/ui.hpp"


#include <algorithm>
#include <array>

namespace ornaki {

namespace {

// One key serves as the router's screen name and the form state's name, so the reload hook, the
// filter handler and `filtersOf` reach the same object.
constexpr std::string_view MODULE = "alertes";
constexpr std::string_view ALL_PRIORITIES = "Toutes";
constexpr std::string_view ALL_DOMAINS = "Tous";
// The page and the filter reply both build their region with this id, which is how htmx finds the
// element to replace out of band.
constexpr std::string_view RESULTS_ID = "alertes-resultats";

PriorityColours coloursOf(std::string_view priorite)
{
    return priorityColours(priorite);
}

// The domains in French collation order (accents weigh after the letters: "Équipements" among the E).
constexpr std::array<std::string_view, 10> DOMAINS_IN_ORDER = {
    "Alimentation", "Cheptel", "Croissance", "Équipements", "Pâturages",
    "Reproduction", "Santé",   "Sauvegarde", "Stocks",      "Ventes"};
// A domain outside the list gets the array's size, 10, and so sorts after "Ventes" at 9.
std::size_t domainRank(std::string_view domaine)
{
    auto it = std::find(DOMAINS_IN_ORDER.begin(), DOMAINS_IN_ORDER.end(), domaine);
    return static_cast<std::size_t>(it - DOMAINS_IN_ORDER.begin());
}

// Keeps the first occurrence of each domain, then sorts by `domainRank`. The result feeds both the
// select's options and the "Domaines" counter.
std::vector<std::string> domainsOf(const std::vector<Alerte>& alerts)
{
    std::vector<std::string> domains;
    for (const auto& alert : alerts)
        if (std::find(domains.begin(), domains.end(), alert.domaine) == domains.end())
            domains.push_back(alert.domaine);
    std::stable_sort(domains.begin(), domains.end(), [](const std::string& a, const std::string& b) {
        std::size_t ra = domainRank(a), rb = domainRank(b);
        // Listed names have distinct ranks, so the text comparison decides only between domains
        // missing from the list, which share rank 10. It keeps their order the same from one
        // display to the next.
        return ra != rb ? ra < rb : a < b;
    });
    return domains;
}

// The screen, the results region and the badge go through here with the clock's day, so they work
// on the same list.
const std::vector<Alerte>& alertsOf(AppState& state)
{
    return currentAlerts(state.registers, todayIso(state.clock));
}

// The kept choices, each read back as one the selects offer: a priority outside the list, or a domain no
// alert has any more, is the default, so the list always matches what the selects show.
struct Filters
{
    std::string priorite, domaine;
};
// The form is read but not corrected: if a chosen domain loses its last alert and later gets one
// again, the old choice applies again.
Filters filtersOf(AppState& state, const std::vector<Alerte>& alerts)
{
    const json::object& form = state.form(MODULE);
    Filters filters{textOf(form, "priorite"), textOf(form, "domaine")};
    // "Toutes" is not a priority either, so it also ranks above 2 and is simply replaced by
    // itself.
    if (priorityRank(filters.priorite) > 2)
        filters.priorite = ALL_PRIORITIES;
    // With no alerts at all the test is true for whatever was kept, and the filter falls back to
    // "Tous".
    if (std::none_of(alerts.begin(), alerts.end(), [&](const Alerte& a) { return a.domaine == filters.domaine; }))
        filters.domaine = ALL_DOMAINS;
    return filters;
}

// The option's text is also its value, so the request brings back the exact words that `filtersOf`
// and `results` compare. `name` is the parameter the filter route reads.
Html choice(std::string_view name, std::string_view label, const std::vector<std::string>& options,
            std::string_view selected)
{
    Html body;
    for (const auto& option : options) {
        Attrs attrs;
        attrs.add("value", option).flag("selected", option == selected);
        body += el("option", attrs, Html(option));
    }
    return el("select", {{"id", "f-" + std::string(name)}, {"name", name}, {"aria-label", label}}, body);
}

// `canOpen` tells whether the alert's module is known to the router's module lookup; without it
// the card has no button. The button uses "none" as its swap because htmx then leaves the card
// alone and applies just the out-of-band parts of the reply.
Html alertCard(const Alerte& alert, bool canOpen)
{
    PriorityColours colours = coloursOf(alert.priorite);
    Html text = el("small",
                   {{"class", "alert-kicker"},
                    {"style", "font-weight:700;letter-spacing:.08em;color:" + std::string(colours.text)}},
                   upperFr(alert.priorite) + " · " + upperFr(alert.domaine)) +
                el("strong", {{"class", "alert-title"}}, alert.titre) +
                el("p", {{"class", "alert-detail"}, {"style", "color:#4f5d54"}}, alert.detail);
    Html open;
    if (canOpen)
        open = el("button",
                  {{"type", "button"},
                   {"class", "btn btn-ghost"},
                   {"hx-get", "/module?id=" + alert.module},
                   {"hx-swap", "none"}},
                  "Ouvrir le module");
    return el("article",
              {{"class", "alert-card"},
               {"data-alerte", alert.id},
               {"style", "display:flex;justify-content:space-between;gap:12px;align-items:center;padding:12px 14px;"
                         "border-radius:10px;border:1px solid " +
                             std::string(colours.border) + ";background:" + std::string(colours.background)}},
              el("div", {}, text) + open);
}

// Walks the alerts in the order received, so the priority order set by the rules survives the
// filtering.
Html results(AppState& state)
{
    const std::vector<Alerte>& alerts = alertsOf(state);
    auto [priorite, domaine] = filtersOf(state, alerts);
    Html cards;
    bool any = false;
    for (const auto& alert : alerts) {
        // Both filters must accept an alert: with "Urgent" and "Stocks" chosen, an urgent "Santé"
        // alert is skipped, and so is a "Stocks" alert of priority "Attention".
        if ((priorite != ALL_PRIORITIES && alert.priorite != priorite) ||
            (domaine != ALL_DOMAINS && alert.domaine != domaine))
            continue;
        any = true;
        cards += alertCard(alert, findModule(alert.module) != nullptr);
    }
    // Two cases end without a card: no alert exists, or the filters exclude them all. The second
    // can happen with valid choices, since "Urgent" stays selectable when nothing is urgent, so
    // the message then points to the filters.
    if (!any)
        cards = alerts.empty()
                    ? ui::emptyStateWithIcon("🔔", "Aucune alerte",
                                             "Les règles actuelles ne détectent aucun point de vigilance. L’absence "
                                             "d’alerte ne garantit pas l’absence de risque.")
                    : ui::emptyStateWithIcon("🔔", "Aucune alerte dans ce filtre", "Modifiez les filtres.");
    return cards;
}

Html resultsRegion(AppState& state, bool oob)
{
    Attrs attrs;
    attrs.add("id", RESULTS_ID).add("class", "alert-list").add("style", "display:grid;gap:10px");
    // The mark goes on the reply to a filter change and not on the full page, where the region is
    // already in its place.
    if (oob)
        attrs.add("hx-swap-oob", "true");
    return el("div", attrs, results(state));
}

// An empty `colour` leaves out the style attribute, so the value keeps the colour of its class;
// the "Domaines" card uses this.
Html counter(std::string_view label, std::size_t count, std::string_view note, std::string_view colour)
{
    Attrs value;
    value.add("class", "card-value");
    if (!colour.empty())
        value.add("style", "color:" + std::string(colour));
    return el("div", {{"class", "card"}},
              el("span", {{"class", "card-label"}}, label) + el("strong", value, Html(std::to_string(count))) +
                  el("small", {{"class", "card-note"}}, note));
}

// The counters are taken from the whole list before any filter, so they stay the same while the
// user narrows the cards below.
Html alertsScreen(AppState& state)
{
    const std::vector<Alerte>& alerts = alertsOf(state);
    auto count = [&](std::string_view priorite) {
        return static_cast<std::size_t>(
            std::count_if(alerts.begin(), alerts.end(), [&](const Alerte& a) { return a.priorite == priorite; }));
    };
    std::vector<std::string> domains = domainsOf(alerts);
    Html counters = counter("Urgentes", count(URGENT), "à traiter immédiatement", coloursOf(URGENT).text) +
                    counter("À surveiller", count(ATTENTION), "dans les prochains jours", coloursOf(ATTENTION).text) +
                    counter("Informations", count(INFORMATION), "pour mémoire", coloursOf(INFORMATION).text) +
                    counter("Domaines", domains.size(), "concernés", {});

    Filters chosen = filtersOf(state, alerts);
    // "Tous" comes first, followed by the domains that have an alert now. These are the same
    // values `filtersOf` accepts, so the select has an option to mark as selected.
    std::vector<std::string> domainOptions{std::string(ALL_DOMAINS)};
    domainOptions.insert(domainOptions.end(), domains.begin(), domains.end());
    Html filters = ui::filterBar(
        "/alertes/filtre",
        choice("priorite", "Filtrer par priorité",
               {std::string(ALL_PRIORITIES), std::string(URGENT), std::string(ATTENTION), std::string(INFORMATION)},
               chosen.priorite) +
            choice("domaine", "Filtrer par domaine", domainOptions, chosen.domaine),
        "/alertes/filtre?reinitialiser=1");

    return ui::pageHeader("VIGILANCE", "Alertes",
                          "Échéances sanitaires, mises bas, rotation, stocks, alimentation et santé du troupeau : "
                          "calculées automatiquement à partir de vos registres.",
                          ui::actionButton("↻ Actualiser", "post", "/alertes/actualiser", "ghost")) +
           ui::cardRow(counters) + filters + resultsRegion(state, false) +
           el("p", {{"class", "hint"}},
              "Moteur de règles local, sans réseau. Seuils indicatifs : rappels et mises bas à 15 jours, autonomie "
              "alimentaire inférieure à 15 jours, mortalité de 3 animaux ou 5 % sur 30 jours, factures non soldées "
              "après 30 jours.");
}

} // namespace

void registerAlertScreens(Router& router)
{
    router.screen(MODULE, alertsScreen);
    // The badge count is worked out from the same list as the screen, but leaves out the
    // informative alerts that the screen shows.
    router.alertCount = [](AppState& state) { return alertsToFollow(alertsOf(state)); };
    // The screen opens on the default filters.
    router.onReload.push_back([](AppState& state) { state.form(MODULE).clear(); });
    router.post("/alertes/filtre", [](AppState& state, const Request& request) {
        json::object& form = state.form(MODULE);
        // A reset redraws the whole screen because the selects must go back to their defaults too.
        // An ordinary filter change replaces the results alone, as the browser's selects already
        // show the new choice.
        if (request.param("reinitialiser") == "1") {
            form.clear();
            return Reply(state).screen().done();
        }
        // The parameters are stored as received. They are checked at each reading by `filtersOf`,
        // so an unknown value shows the full list instead of an empty one.
        form["priorite"] = request.param("priorite");
        form["domaine"] = request.param("domaine");
        return Reply(state).oob(resultsRegion(state, true)).done();
    });
    // The list is worked out again from the registers as stored, with the badge that follows it.
    router.post("/alertes/actualiser",
                [](AppState& state, const Request&) { return Reply(state).screen().chrome().done(); });
}

} // namespace ornaki
