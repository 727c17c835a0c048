// The business-intelligence screen: five cards, activity by source with its category choice (the choice
// redraws the bars only), the operational counters and yield, and the state of each source.
#include "decision/decision.hpp"
#include "decision/decision_views.hpp"

#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/ui.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace ornaki {

namespace decision {

namespace {

// The category route replaces the element bearing this id, so the full page and the lone fragment
// must both use it.
constexpr std::string_view BARS_ID = "decision-activite";
// The first entry stands for no filter and is the fallback; the code refers to it by position. The
// others must be spelt exactly as the categories of the source table, or their choice would show
// no bar.
constexpr std::array<std::string_view, 4> CATEGORIES = {"Toutes", "Cheptel", "Opérations", "Organisation"};

std::string count(std::size_t n)
{
    return formatNumberFr(static_cast<double>(n), 0);
}

// A width for CSS: a point, never the French comma.
std::string cssPercent(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

std::string intelligenceCategory(const json::object& form)
{
    // The form may hold any text, so it is checked at reading. The selector and the bars both go
    // through this function and therefore agree.
    std::string chosen = textOf(form, "domaine");
    return std::find(CATEGORIES.begin(), CATEGORIES.end(), chosen) == CATEGORIES.end() ? std::string(CATEGORIES[0])
                                                                                       : chosen;
}

// Takes two passes: the first finds the largest count among the shown sources, the second scales
// each bar to it. Counts of 40 and 10 give widths of 100.00 % and 25.00 %. The scale follows the
// category, so the same source can have a longer bar once larger ones are filtered out.
Html intelligenceBars(const Intelligence& bi, std::string_view chosen, bool oob)
{
    auto shown = [&](const IntelligenceSource& s) { return chosen == CATEGORIES[0] || s.category == chosen; };
    // Starts at 1 so that a category without any record gives bars of zero width instead of a
    // division by zero.
    std::size_t largest = 1;
    for (const auto& s : bi.sources)
        if (shown(s))
            largest = std::max(largest, s.count);
    Html bars;
    for (const auto& s : bi.sources) {
        if (!shown(s))
            continue;
        double width = static_cast<double>(s.count) / static_cast<double>(largest) * 100.0;
        bars += el("div", {{"class", "bar-row"}, {"data-source", s.source.title}},
                   el("div", {{"style", "display:flex;justify-content:space-between"}},
                      el("span", {}, s.source.title) + el("strong", {}, count(s.count))) +
                       el("div", {{"style", "height:8px;border-radius:4px;background:#edf3ef"}},
                          el("div", {{"style", "height:8px;border-radius:4px;background:#1d8656;width:" +
                                                   cssPercent(width) + "%"}})));
    }
    Attrs attrs;
    attrs.add("id", BARS_ID).add("style", "display:grid;gap:8px");
    if (oob)
        attrs.add("hx-swap-oob", "true");
    return el("div", attrs, bars);
}

// Works from the figures passed in and does not touch registers or form. It shows each source's
// `count` and not the size of its rows, so figures that come with counts alone display just as
// well. The category affects the bars and the selector; cards, counters and the table of sources
// cover everything.
Html intelligenceView(const Intelligence& bi, std::string_view category, const IntelligenceWording& wording)
{
    Html cards =
        ui::card("Enregistrements analysés", count(bi.total), "Toutes sources confondues") +
        ui::card("Sources avec données", count(bi.withData) + " / " + count(bi.sources.size()), "Modules détectés") +
        ui::card("Cheptel présent", count(bi.present), count(bi.exits) + " sortie(s) enregistrée(s)") +
        ui::card("Livraisons effectuées", count(bi.delivered), count(bi.deliveries) + " livraison(s) au total") +
        ui::card("Lots terminés", count(bi.finished), count(bi.lots) + " lot(s) au total");

    // The selector's change event bubbles up to the form, which posts the choice. Nothing is
    // swapped in place because the reply brings the bars out of band, and `onsubmit` stops the
    // browser from reloading the page on Enter.
    Html choice =
        el("form",
           {{"class", "toolbar"},
            {"hx-post", "/decision/filtre"},
            {"hx-trigger", "change"},
            {"hx-swap", "none"},
            {"onsubmit", "return false"}},
           el("label", {{"for", "f-domaine"}}, "Domaine") + ui::select("domaine", ui::optionsOf(CATEGORIES), category));

    Html counters;
    for (const auto& c : bi.counters)
        counters += el("div", {{"class", "card"}, {"data-compteur", c.label}},
                       el("span", {{"class", "card-label"}}, c.label) +
                           el("strong", {{"class", "card-value"}}, count(c.count)) +
                           el("small", {{"class", "card-note"}}, c.area));
    // An empty average is shown as a dash, since "0 %" would read as a measured result. The number
    // of lots beside it tells how much the mean rests on.
    Html yield =
        el("div", {{"class", "card"}, {"data-rendement", ""}},
           el("span", {{"class", "card-label"}}, "Rendement moyen des lots renseignés") +
               el("strong", {{"class", "card-value"}},
                  bi.averageYield ? formatNumberFr(*bi.averageYield, 1) + " %" : std::string("—")) +
               el("small", {{"class", "card-note"}},
                  count(bi.yieldLots) + " lot(s) avec quantités entrante et sortante valides · moyenne des rendements "
                                        "individuels, à unité identique par lot"));

    Html rows;
    std::vector<Source> flagged;
    for (const auto& s : bi.sources) {
        // The flag is tested before the count: an unreadable source may have no rows, and would
        // otherwise pass for one that is simply empty.
        Html state_ = s.source.flagged ? el("span", {{"style", "color:#b34130;font-weight:700"}}, "Format à vérifier")
                                       : el("span", {{"style", "color:#27734e"}},
                                            s.count == 0 ? "Aucune donnée" : "Données disponibles");
        rows += el("tr", {{"data-source", s.source.title}},
                   el("td", {}, s.source.title) + el("td", {}, s.category) + el("td", {}, count(s.count)) +
                       el("td", {}, state_));
        // Carries the title and key without the rows, since this list serves just to have
        // flaggedTitles write the names.
        if (s.source.flagged)
            flagged.push_back({s.source.title, s.source.key, {}, true, {}});
    }
    Html warning;
    // With no flagged source the text is empty and `warning` stays blank, so nothing is added
    // under the table.
    if (std::string titles = flaggedTitles(flagged); !titles.empty())
        warning = ui::messageLine("Attention : " + titles +
                                  " — format de stockage non reconnu. Ces sources sont exclues des calculs.");

    return ui::pageHeader("PILOTAGE & ANALYSE", "Business Intelligence", wording.sentence,
                          ui::actionButton("↻ Actualiser les indicateurs", "post", "/decision/actualiser", "ghost")) +
           ui::cardRow(cards) +
           ui::section({}, "Activité par module",
                       el("p", {{"class", "hint"}},
                          "Nombre d'enregistrements par source, sans addition de quantités incompatibles.") +
                           choice + intelligenceBars(bi, category, false)) +
           ui::section({}, "Indicateurs opérationnels", ui::cardRow(counters) + yield) +
           ui::section({}, "État des sources de données",
                       el("p", {{"class", "hint"}},
                          "Cet écran lit les registres sans jamais les modifier. Les modules sans enregistrement "
                          "affichent zéro.") +
                           ui::table({"Module", "Domaine", "Enregistrements", "État"}, rows) + warning) +
           el("p", {{"class", "hint"}}, wording.footer);
}

} // namespace decision

namespace {

// Names the screen and the form that holds the category, so the filter route and the full page
// read the same choice.
constexpr std::string_view MODULE = "decision";

// Uses the default wording, which speaks of local data, with the figures kept by the register
// layer; a redraw does not count again while the registers are unchanged.
Html intelligenceScreen(AppState& state)
{
    return decision::intelligenceView(decision::currentIntelligence(state.registers),
                                      decision::intelligenceCategory(state.form(MODULE)));
}

} // namespace

void registerIntelligenceScreens(Router& router)
{
    router.screen(MODULE, intelligenceScreen);
    // Emptying the form brings the category back to "Toutes".
    router.onReload.push_back([](AppState& state) { state.form(MODULE).clear(); });
    // The choice is stored first, then read back through intelligenceCategory, so an unknown value
    // redraws all the sources. The form keeps it for the next full drawing of the screen.
    router.post("/decision/filtre", [](AppState& state, const Request& request) {
        state.form(MODULE)["domaine"] = request.param("domaine");
        return Reply(state)
            .oob(decision::intelligenceBars(decision::currentIntelligence(state.registers),
                                            decision::intelligenceCategory(state.form(MODULE)), true))
            .done();
    });
    router.post("/decision/actualiser", [](AppState& state, const Request&) { return Reply(state).screen().done(); });
}

} // namespace ornaki
