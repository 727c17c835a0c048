// The smart advisor's screen: counters by priority, the unreadable-source banner, the recommendations
// with their priority choice (the choice redraws the list only), the sources read and the refresh button.
#include "decision/advisor_rules.hpp"
#include "decision/decision.hpp"

#include "alerts/alerts_rules.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/ui.hpp"

#include <algorithm>
#include <array>

namespace ornaki {

namespace {

using namespace decision;

// Names the screen for the router and also keys its form state, which holds the priority choice.
// The two post paths below spell the same name out in full, so a rename has to change them too.
constexpr std::string_view MODULE = "conseiller-intelligent";
constexpr std::string_view LIST_ID = "conseils-liste";
// The first entry means no filter and is the fallback of chosenPriority. The others are compared
// letter for letter with Conseil::priorite, so their spelling has to match what the rules write.
constexpr std::array<std::string_view, 4> PRIORITIES = {"Toutes", "Urgent", "Attention", "Information"};

// What one request needs to draw the screen. The list belongs to this object, but `sources` points
// into the derived value held by the registers, so an Advice is built for each request and not
// stored.
struct Advice
{
    const std::vector<Source>* sources = nullptr; // kept by the register layer
    std::vector<Conseil> conseils;
    std::size_t animals = 0;
};

// The three sources and what the operational rules find in them, kept until one of them changes.
struct Operational
{
    // The rows are pointers into register data. Each Source carries its own `keep`, which is what
    // lets this value be held from one request to the next.
    std::vector<Source> sources;
    std::vector<Conseil> conseils;
};

// Joins a kept part with a fresh one. The operational advice is derived from three registers and
// recomputed when one of them changes. The livestock advice also depends on today's date and on
// other registers, so it is worked out at each call.
Advice adviceOf(AppState& state)
{
    Registers& registers = state.registers;
    const Operational& operational = registers.derived<Operational>(
        "conseiller:operations", {StorageKey::qualite, StorageKey::logistique, StorageKey::transformation}, [&] {
            // The indexes 0, 1 and 2 follow the order of advisorSources: quality, logistics,
            // processing. Changing that order would hand rows to the wrong rules without a compile
            // error.
            Operational read{advisorSources(registers), {}};
            read.conseils = operationalAdvice(read.sources[0].rows, read.sources[1].rows, read.sources[2].rows);
            return read;
        });
    Advice advice;
    advice.sources = &operational.sources;
    // A flagged source has no rows, so one unreadable register beside two empty ones also counts
    // as nothing to analyse.
    bool noSourceRows = std::all_of(operational.sources.begin(), operational.sources.end(),
                                    [](const Source& source) { return source.rows.empty(); });
    // withLivestockAdvice takes its first list by value, so the livestock entries are appended to
    // a copy. The kept operational list stays without them and does not grow from one request to
    // the next.
    advice.conseils =
        withLivestockAdvice(operational.conseils, buildLivestockAdvice(registers, todayIso(state.clock)), noSourceRows);
    advice.animals = registers.rows(StorageKey::animaux)->size();
    return advice;
}

// A missing or unknown stored value falls back to "Toutes", so the list cannot end up filtered on
// a priority that no card has.
std::string chosenPriority(AppState& state)
{
    std::string chosen = textOf(state.form(MODULE), "priorite");
    return std::find(PRIORITIES.begin(), PRIORITIES.end(), chosen) == PRIORITIES.end() ? std::string(PRIORITIES[0])
                                                                                       : chosen;
}

// The three priorities upper-cased once, not card by card.
std::string priorityUpper(std::string_view priorite)
{
    if (priorite == URGENT)
        return "URGENT";
    if (priorite == ATTENTION)
        return "ATTENTION";
    if (priorite == INFORMATION)
        return "INFORMATION";
    return upperFr(priorite);
}

// Border, background and heading colour come from the same palette as the counters, so a priority
// looks alike in both places.
Html adviceCard(const Conseil& conseil)
{
    PriorityColours colours = priorityColours(conseil.priorite);
    return el("article",
              {{"class", "advice-card"},
               {"data-conseil", conseil.id},
               {"style", "padding:12px 14px;border-radius:10px;border:1px solid " + std::string(colours.border) +
                             ";background:" + std::string(colours.background)}},
              el("small", {{"style", "font-weight:700;letter-spacing:.08em;color:" + std::string(colours.text)}},
                 priorityUpper(conseil.priorite) + " · " + conseil.domaine) +
                  el("strong", {{"style", "display:block;margin:4px 0"}}, conseil.titre) +
                  el("p", {}, el("b", {}, "Constat : ") + Html(conseil.explication)) +
                  el("p", {}, el("b", {}, "Conseil : ") + Html(conseil.recommandation)));
}

// Draws the list for the full page and for the filter's reply, which differ only by `oob`.
// Filtering keeps the order of `conseils`, already sorted by priority.
Html adviceList(AppState& state, const std::vector<Conseil>& conseils, bool oob)
{
    std::string chosen = chosenPriority(state);
    Html cards;
    for (const auto& conseil : conseils)
        if (chosen == PRIORITIES[0] || conseil.priorite == chosen)
            cards += adviceCard(conseil);
    // Reached when the chosen priority has no entry, for example "Urgent" on a day with
    // "Information" entries alone.
    if (cards.str().empty())
        cards = el("p", {{"class", "empty"}}, "Aucun conseil pour ce niveau de priorité.");
    Attrs attrs;
    attrs.add("id", LIST_ID).add("style", "display:grid;gap:10px");
    // With this attribute htmx replaces the element of the same id already on the page, so LIST_ID
    // must be identical in both renderings.
    if (oob)
        attrs.add("hx-swap-oob", "true");
    return el("div", attrs, cards);
}

// An empty colour leaves the style attribute out, as for the neutral "Enregistrements analysés"
// card.
Html counter(std::string_view label, std::size_t n, std::string_view note, std::string_view colour)
{
    Attrs value;
    value.add("class", "card-value");
    if (!colour.empty())
        value.add("style", "color:" + std::string(colour));
    return el("div", {{"class", "card"}, {"data-compteur", label}},
              el("span", {{"class", "card-label"}}, label) + el("strong", value, Html(formatNumberFr(double(n), 0))) +
                  el("small", {{"class", "card-note"}}, note));
}

Html advisorScreen(AppState& state)
{
    Advice advice = adviceOf(state);
    // Counts over the unfiltered list. The totals do not depend on the chosen priority, which is
    // why the filter's reply can send the list without the counters.
    auto countOf = [&](std::string_view priorite) {
        return static_cast<std::size_t>(std::count_if(advice.conseils.begin(), advice.conseils.end(),
                                                      [&](const Conseil& c) { return c.priorite == priorite; }));
    };
    // Animals plus the rows of the three sources: 40 animals with 5, 0 and 3 rows show 48.
    std::size_t analysed = advice.animals;
    for (const auto& source : *advice.sources)
        analysed += source.rows.size();

    Html counters;
    for (std::string_view priorite : {URGENT, ATTENTION, INFORMATION})
        counters += counter(priorite, countOf(priorite), "recommandation(s)", priorityColours(priorite).text);
    counters += counter("Enregistrements analysés", analysed, "cheptel et modules opérationnels", {});

    Html banner;
    if (std::string flagged = flaggedTitles(*advice.sources); !flagged.empty())
        banner = el("p", {{"class", "message message-error"}, {"role", "alert"}},
                    "Format de stockage non reconnu : " + flagged +
                        ". Ces données sont exclues des conseils. Aucun enregistrement n'a été modifié.");

    std::vector<ui::Option> options = ui::optionsOf(PRIORITIES);
    // A change of the select posts the form. "none" discards the main content of the reply while
    // the out-of-band list is still applied, and the onsubmit handler stops a native submit from
    // reloading the page.
    Html choice = el("form",
                     {{"class", "toolbar"},
                      {"hx-post", "/conseiller-intelligent/filtre"},
                      {"hx-trigger", "change"},
                      {"hx-swap", "none"},
                      {"onsubmit", "return false"}},
                     el("label", {{"for", "f-priorite"}}, "Priorité : ") +
                         ui::select("priorite", options, chosenPriority(state)));

    Html tags;
    for (const auto& source : *advice.sources) {
        std::string count = std::to_string(source.rows.size());
        tags += ui::pill(std::string(source.title) + " : " +
                             (source.flagged ? count + " · format à vérifier" : count + " enregistrement(s)"),
                         source.flagged ? "danger" : "neutral");
    }

    Html actions = el("span", {{"class", "pill"}}, "100 % hors ligne · Lecture seule") +
                   ui::actionButton("↻ Actualiser les conseils", "post", "/conseiller-intelligent/actualiser", "ghost");
    return ui::pageHeader("AIDE À LA DÉCISION EN ÉLEVAGE", "Conseiller Intelligent",
                          "Recommandations explicables calculées sur cet appareil, à partir de vos données ORNAKI "
                          "Bovara.",
                          actions) +
           ui::cardRow(counters) + banner +
           ui::section({}, "Recommandations et priorités",
                       el("p", {{"class", "hint"}}, "Chaque conseil indique le constat et l'action proposée.") +
                           choice + adviceList(state, advice.conseils, false)) +
           ui::section({}, "Sources consultées", el("div", {{"class", "pills"}}, tags)) +
           el("p", {{"class", "hint"}},
              "Moteur de règles local, sans IA générative ni appel réseau. Les conseils sont indicatifs et ne "
              "remplacent pas un diagnostic vétérinaire, un contrôle qualité ou une décision professionnelle.");
}

} // namespace

void registerAdvisorScreens(Router& router)
{
    router.screen(MODULE, advisorScreen);
    // A reload drops the stored choice, so the list shows "Toutes" again.
    router.onReload.push_back([](AppState& state) { state.form(MODULE).clear(); });
    router.post("/conseiller-intelligent/filtre", [](AppState& state, const Request& request) {
        // Stored as received, since chosenPriority checks it at each reading. It must be set
        // before adviceList runs, because the list takes its filter from this state and not from
        // the request.
        state.form(MODULE)["priorite"] = request.param("priorite");
        return Reply(state).oob(adviceList(state, adviceOf(state).conseils, true)).done();
    });
    // The sources are read again as stored, the priority choice kept.
    router.post("/conseiller-intelligent/actualiser",
                [](AppState& state, const Request&) { return Reply(state).screen().done(); });
}

} // namespace ornaki
