// The forecasts screen: the two percentages, the four tabs and the table of the chosen tab. Moving a slider
// or switching a tab redraws the tab's panel only, from the groups the register layer keeps.
#include "decision/decision.hpp"
#include "decision/forecasts_rules.hpp"

#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/ui.hpp"

#include <array>

namespace ornaki {

namespace {

using namespace decision;

// Serves both as the screen's name and as the key of its form, so the routes and the screen share
// the same choices.
constexpr std::string_view MODULE = "previsions";
// Out-of-band replies find the element to replace by this id.
constexpr std::string_view PANEL_ID = "previsions-panneau";
// Has to satisfy the rule of percentOf itself: a multiple of 5 that fits under both limits, 80 and
// 100.
constexpr int DEFAULT_PERCENT = 20;

// `first` and `third` are the headings of the first and third table columns, the ones that change
// with the tab.
struct Tab
{
    std::string_view id, label, title, description, first, third;
};
// The ids are compared literally in panel() and sent back in the tab URLs. An id that panel() does
// not test would fall through to the processing groups, so a new tab needs a branch there too.
constexpr std::array<Tab, 4> TABS = {{
    {"production", "🥛 Production", "Simulation de la production",
     "Quantités regroupées par produit et unité, sans conversion implicite.", "Produit", "Référence"},
    {"cheptel", "🐄 Cheptel", "Simulation des effectifs",
     "Effectifs présents par espèce ; les variations traduisent naissances, achats, ventes ou pertes hypothétiques.",
     "Espèce", "Référence"},
    {"stocks", "📦 Stocks", "Simulation des stocks",
     "Seuils cumulés par produit et unité. L'alerte compare chaque scénario au seuil correspondant.", "Produit",
     "Référence"},
    {"transformation", "🏭 Transformation", "Simulation de transformation",
     "Rendement historique = somme des sorties / somme des entrées pour chaque produit et unité.", "Produit",
     "Rendement"},
}};

struct Choices
{
    int pessimiste = DEFAULT_PERCENT, optimiste = DEFAULT_PERCENT;
    // Points into the static table, so it is never null, stays valid after the function returns
    // and can be compared by address.
    const Tab* tab = &TABS[0];
};

// A percentage as kept: a whole multiple of 5 within 0…max, else the default.
int percentOf(const json::object& form, std::string_view field, int max)
{
    std::string text = trimmed(textOf(form, field));
    // Digits only, and three at most, so std::stoi can neither throw nor overflow; "-5" and "12.5"
    // are refused here.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return DEFAULT_PERCENT;
    int value = std::stoi(text);
    // An unfit value is replaced, not clamped or rounded: with a limit of 80, "85" gives 20 and so
    // does "37", while "35" is kept.
    return value <= max && value % 5 == 0 ? value : DEFAULT_PERCENT;
}

// The form holds the texts as received, and they are checked here at each reading. Code that needs
// a percentage or the tab should come through this function and not read the form directly.
Choices choicesOf(AppState& state)
{
    const json::object& form = state.form(MODULE);
    Choices choices;
    choices.pessimiste = percentOf(form, "pessimiste", 80);
    choices.optimiste = percentOf(form, "optimiste", 100);
    std::string tab = textOf(form, "onglet");
    // An absent or unknown id matches nothing and leaves the first tab, production.
    for (const auto& t : TABS)
        if (t.id == tab)
            choices.tab = &t;
    return choices;
}

std::string number(double value)
{
    return formatNumberFr(value, 2);
}

// A zero threshold means no alert at all. Reaching the threshold exactly already counts: with a
// threshold of 50 and a stock of 60, a fall of 20 % gives 48 and is marked, while the central 60
// is not.
Html scenarioCell(double value, double threshold)
{
    if (threshold > 0 && value <= threshold)
        return el("td", {},
                  el("strong", {{"style", "color:#b34130"}, {"title", "Stock au seuil d'alerte ou en dessous"}},
                     number(value) + " ⚠️"));
    return el("td", {}, number(value));
}

// The bar lives inside the panel, so each redraw also moves the highlighted button. The buttons
// swap nothing themselves because the reply carries the panel out of band.
Html tabsBar(const Choices& choices)
{
    Html buttons;
    for (const auto& tab : TABS) {
        bool chosen = &tab == choices.tab;
        buttons += el("button",
                      {{"type", "button"},
                       {"role", "tab"},
                       {"class", chosen ? "btn btn-primary" : "btn btn-ghost"},
                       {"aria-selected", chosen ? "true" : "false"},
                       {"hx-post", "/previsions/onglet?onglet=" + std::string(tab.id)},
                       {"hx-swap", "none"}},
                      tab.label);
    }
    return el("div", {{"class", "toolbar"}, {"role", "tablist"}, {"aria-label", "Simulations"}}, buttons);
}

// `oob` is false when the panel is built into the full page and true when it is sent alone to
// replace the one already displayed.
Html panel(AppState& state, bool oob)
{
    const Forecast& forecast = currentForecast(state.registers);
    Choices choices = choicesOf(state);
    // With the default 20 and 20 the factors are 0.8 and 1.2. The limits on the choices keep `low`
    // between 0.2 and 1 and `high` between 1 and 2, so no scenario turns negative.
    double low = 1.0 - choices.pessimiste / 100.0, high = 1.0 + choices.optimiste / 100.0;
    const Tab& tab = *choices.tab;
    // All the branches are members of the kept forecast, so this binds to the chosen list without
    // copying it.
    const std::vector<QuantityGroup>& groups = tab.id == "production" ? forecast.production
                                               : tab.id == "cheptel"  ? forecast.herd
                                               : tab.id == "stocks"   ? forecast.stocks
                                                                      : forecast.processing;
    bool lots = tab.id == "transformation";
    Html rows;
    for (const auto& g : groups) {
        Html name = el("strong", {}, g.name);
        if (lots)
            name += el("small", {{"style", "display:block"}}, "Entrée : " + number(g.input) + " " + g.unit);
        else if (g.threshold > 0)
            name += el("small", {{"style", "display:block"}}, "Seuil : " + number(g.threshold) + " " + g.unit);
        if (lots) {
            // The division is sound because buildForecast accepts rows with a positive input only.
            // The yield is that of the summed lots: an input of 200 and an output of 50 give 25 %,
            // then 40, 50 and 60 for the three scenarios at 20 % each way.
            double yield = g.output / g.input;
            rows += el("tr", {},
                       el("td", {}, name) + el("td", {}, g.unit) + el("td", {}, number(yield * 100) + " %") +
                           el("td", {}, number(g.input * low * yield)) + el("td", {}, number(g.output)) +
                           el("td", {}, number(g.input * high * yield)));
        } else {
            // The threshold stays fixed while the quantity is scaled. Only the stocks are grouped
            // with thresholds, so in the production and herd tabs it is zero and no cell is
            // marked.
            rows += el("tr", {},
                       el("td", {}, name) + el("td", {}, g.unit) + el("td", {}, number(g.quantity)) +
                           scenarioCell(g.quantity * low, g.threshold) + scenarioCell(g.quantity, g.threshold) +
                           scenarioCell(g.quantity * high, g.threshold));
        }
    }
    // Rows may exist in the register and still give no group, when their units or quantities were
    // refused; hence the advice to check them.
    Html body = groups.empty() ? el("p", {{"class", "empty"}},
                                    "Aucune donnée exploitable pour cette simulation. Vérifiez les quantités et leurs "
                                    "unités dans le module d'origine.")
                               : ui::table({tab.first, "Unité", tab.third, "Pessimiste", "Central", "Optimiste"}, rows);
    Attrs attrs;
    attrs.add("id", PANEL_ID);
    if (oob)
        attrs.add("hx-swap-oob", "true");
    return el("div", attrs,
              tabsBar(choices) + el("section", {{"class", "panel"}, {"role", "tabpanel"}},
                                    el("h3", {}, tab.title) + el("p", {{"class", "hint"}}, tab.description) + body));
}

// Kept apart from the slider so that a move replaces the text alone: swapping the input itself
// would interrupt the drag.
Html sliderLabel(std::string_view id, std::string_view text, bool oob)
{
    Attrs attrs;
    attrs.add("id", id);
    if (oob)
        attrs.add("hx-swap-oob", "true");
    return el("span", attrs, Html(text));
}
std::string pessimisticText(const Choices& c)
{
    return "🔻 Pessimiste : baisse de " + std::to_string(c.pessimiste) + " %";
}
std::string optimisticText(const Choices& c)
{
    return "🔺 Optimiste : hausse de " + std::to_string(c.optimiste) + " %";
}

// The id must match the `for` of the label around it, and the name the parameter read by the
// scenario route. `max` has to equal the limit given in choicesOf, otherwise the far end of the
// slider would fall back to the default.
Html slider(std::string_view name, int value, int max, std::string_view label)
{
    return voidEl("input", {{"type", "range"},
                            {"id", "f-" + std::string(name)},
                            {"name", name},
                            {"min", "0"},
                            {"max", std::to_string(max)},
                            {"step", "5"},
                            {"value", std::to_string(value)},
                            {"aria-label", label}});
}

// Shows the rows read from the register, before any is left out for its unit, quantity or status.
Html counter(std::string_view label, std::size_t n)
{
    return ui::card(std::string(label) + " enregistrés", formatNumberFr(static_cast<double>(n), 0));
}

Html forecastsScreen(AppState& state)
{
    // The same kept forecast serves the counters here and the table in panel(), so both describe
    // the same reading of the registers.
    const Forecast& forecast = currentForecast(state.registers);
    Choices choices = choicesOf(state);
    Html flagged;
    if (!forecast.flagged.empty())
        flagged = ui::messageLine("Données illisibles pour : " + forecast.flagged + ". Ces sources sont ignorées.");
    // The short delay groups the events of a drag, and `this:replace` drops a request still under
    // way when a newer one starts, so an older answer does not overwrite a newer one. Both sliders
    // sit in one form, so each request sends both percentages.
    Html sliders = el("form",
                      {{"class", "form-grid"},
                       {"hx-post", "/previsions/scenario"},
                       {"hx-trigger", "input delay:60ms, change"},
                       {"hx-swap", "none"},
                       {"hx-sync", "this:replace"},
                       {"onsubmit", "return false"}},
                      el("label", {{"for", "f-pessimiste"}, {"style", "display:grid;gap:4px"}},
                         sliderLabel("previsions-pessimiste", pessimisticText(choices), false) +
                             slider("pessimiste", choices.pessimiste, 80, "Baisse pessimiste")) +
                          el("label", {{"for", "f-optimiste"}, {"style", "display:grid;gap:4px"}},
                             sliderLabel("previsions-optimiste", optimisticText(choices), false) +
                                 slider("optimiste", choices.optimiste, 100, "Hausse optimiste")));
    return ui::pageHeader({}, "📈 Prévisions et simulations d’élevage",
                          "Scénarios indicatifs, calculés localement à partir des données enregistrées.",
                          ui::actionButton("↻ Actualiser les données", "post", "/previsions/actualiser", "ghost")) +
           el("div", {{"class", "notice"}, {"style", "padding:12px 14px;border-radius:10px;background:#eff7f2"}},
              el("strong", {}, "🔒 Simulation uniquement — aucune modification des données réelles") +
                  el("p", {},
                     "Aucune écriture dans le stockage local. Les scénarios ne sont ni des prévisions météorologiques "
                     "ni des engagements de production. Les unités ne sont jamais mélangées et les productions déjà "
                     "entrées en stock ne sont pas additionnées aux stocks.")) +
           flagged +
           ui::cardRow(counter("Relevés de production", forecast.productionRows) +
                       counter("Animaux", forecast.animalRows) + counter("Stocks", forecast.stockRows) +
                       counter("Transformations", forecast.processingRows)) +
           ui::section({}, "Hypothèses des scénarios",
                       sliders + el("p", {{"class", "hint"}},
                                    "Central = données observées (0 %). Les variations s'appliquent aux quantités, pas "
                                    "aux prix. Pour la transformation, le rendement historique reste constant et seule "
                                    "la quantité d'entrée varie.")) +
           panel(state, false) +
           el("p", {{"class", "hint"}},
              "Valeurs indicatives arrondies à deux décimales. Aucune transaction, entrée de stock, fiche animal ou "
              "modification de production n'est créée.");
}

} // namespace

void registerForecastScreens(Router& router)
{
    router.screen(MODULE, forecastsScreen);
    // An emptied form brings back 20 % on both sides and the production tab.
    router.onReload.push_back([](AppState& state) { state.form(MODULE).clear(); });
    // Stores the two texts unchecked, then reads them back through choicesOf, so the labels and
    // the table show the same accepted values even when a text is refused. The sliders are not
    // sent back.
    router.post("/previsions/scenario", [](AppState& state, const Request& request) {
        json::object& form = state.form(MODULE);
        form["pessimiste"] = request.param("pessimiste");
        form["optimiste"] = request.param("optimiste");
        Choices choices = choicesOf(state);
        return Reply(state)
            .oob(sliderLabel("previsions-pessimiste", pessimisticText(choices), true))
            .oob(sliderLabel("previsions-optimiste", optimisticText(choices), true))
            .oob(panel(state, true))
            .done();
    });
    // An unknown tab may be stored too; panel() then draws production. The percentages stay in the
    // form and apply to the new tab.
    router.post("/previsions/onglet", [](AppState& state, const Request& request) {
        state.form(MODULE)["onglet"] = request.param("onglet");
        return Reply(state).oob(panel(state, true)).done();
    });
    // The percentages and the tab are kept; the registers are read again as stored.
    router.post("/previsions/actualiser", [](AppState& state, const Request&) { return Reply(state).screen().done(); });
}

} // namespace ornaki
