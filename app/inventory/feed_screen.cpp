// The feeding screen ("alimentation") as a list-kit description over the "Aliment" articles of the stock
// register: its cards, the feed table with each feed's autonomy, the indicative needs of the active herds
// and the distributed rations. Feeds are created, edited and moved with the article form and the movement
// dialog of the stocks screen; rations are recorded by the distribution dialog.
#include "stocks.hpp"

#include "feed_rules.hpp"
#include "feed_screens.hpp"
#include "stocks_rules.hpp"
#include "stocks_screens.hpp"

#include "core/helpers.hpp"

#include <unordered_map>

namespace ornaki::feed {

namespace {

namespace K = StorageKey;

// Builds the feeding page from a filtered view of the stock register, so a feed is an ordinary
// article whose category passes this test. For each drawing, recentRations makes one pass over the
// distributions and its result becomes the view's context, which the autonomy cells, cards and
// needs panel read back. The feed list, the movement count and the herd loads are instead derived
// values tied to the registers they depend on. The footer joins herds, loads and recent rations by
// herd id.
bool isFeed(const json::object& article)
{
    return textField(article, "categorie") == "Aliment";
}

// The feed articles, in stored order.
Rows feedArticles(AppState& state)
{
    Registers& registers = state.registers;
    // Depends on the stock register alone. No update function is given here, unlike the movement
    // count below, because the filter is a single cheap pass.
    return registers.derived<Rows>("alimentation:aliments", {K::stocks}, [&] {
        auto feeds = std::make_shared<json::array>();
        for (const auto& row : *registers.rows(K::stocks))
            if (isFeed(row.as_object()))
                feeds->push_back(row);
        // The rows are handed out as a shared pointer, so a caller that keeps its Rows keeps the
        // array alive while it reads it.
        return Rows(std::move(feeds));
    });
}

// Movements of feed articles. Follows the operations that add movements; an article changing category
// (which regroups its whole history) rebuilds it.
std::size_t feedMovementCount(AppState& state)
{
    Registers& registers = state.registers;
    // A movement carries no category of its own, so it is classified through its article. A
    // movement whose article can't be found is not counted.
    auto isFeedMovement = [&](const json::object& movement) {
        const json::object* article = registers.recordById(K::stocks, textField(movement, "stockId"));
        return article && isFeed(*article);
    };
    // Two registers feed this value: movements add to the count, while articles decide which
    // movements belong to it. The first function counts from scratch; the second adjusts the count
    // and returns false when it can't.
    return registers.derived<std::size_t>(
        "alimentation:mouvements", {K::stocks, K::mouvements},
        [&] {
            std::size_t count = 0;
            for (const auto& row : *registers.rows(K::mouvements))
                count += isFeedMovement(row.as_object()) ? 1 : 0;
            return count;
        },
        [&](std::size_t& count, std::string_view key, const Registers::Changes& changes, const json::array& rows) {
            using Kind = Store::RecordChange::Kind;
            // An edit that keeps the category, such as a new balance, can't alter the count. A put
            // with no earlier object, or with a position outside the rows, can't be compared and
            // also asks for a rebuild.
            if (key == K::stocks) {
                // A new article has no earlier movement and a deleted one had none; a category is kept.
                for (const auto& change : changes)
                    if (change.kind == Kind::Put &&
                        (!change.before.is_object() || change.at >= rows.size() ||
                         isFeed(change.before.as_object()) != isFeed(rows[change.at].as_object())))
                        return false;
                return true;
            }
            // The rows passed in already hold the result of the whole batch, so each record must
            // be read at its final index. With two prepends, the first record ends at index 1 and
            // not at 0.
            std::optional<std::vector<std::size_t>> positions = finalPositions(changes);
            if (!positions)
                return false;
            // The count may already have been raised when a later change returns false. That is
            // acceptable because false means the partial result is replaced by a full count.
            for (std::size_t i = 0; i < changes.size(); ++i) {
                if (changes[i].kind != Kind::Prepend && changes[i].kind != Kind::Append)
                    return false; // movements are never edited nor removed
                std::size_t at = (*positions)[i];
                // Without a readable object at the expected place the added movement can't be
                // classified, so counting again is the fallback.
                if (at >= rows.size() || !rows[at].is_object())
                    return false;
                // Adds one for a feed's movement and zero for another article's, using the same
                // test as the full count so that both ways agree.
                count += isFeedMovement(rows[at].as_object()) ? 1 : 0;
            }
            return true;
        });
}

struct HerdLoad
{
    std::size_t heads = 0;
    double units = 0; // UBT
};

// Present animals per herd, with their livestock units.
const std::unordered_map<std::string, HerdLoad>& herdLoads(AppState& state)
{
    Registers& registers = state.registers;
    // Keyed by herd id and dependent on the animals alone. Herd names and statuses are read later
    // by needsPanel, so changing them does not affect this value.
    return registers.derived<std::unordered_map<std::string, HerdLoad>>("alimentation:charges", {K::animaux}, [&] {
        std::unordered_map<std::string, HerdLoad> loads;
        for (const auto& row : *registers.rows(K::animaux)) {
            const json::object& animal = row.as_object();
            std::string_view herd = textField(animal, "troupeauId");
            // Animals without a herd would otherwise be gathered under an empty key, and those no
            // longer present must not add to the feed need.
            if (herd.empty() || textField(animal, "statut") != "Présent")
                continue;
            // The first animal of a herd creates its entry with zero heads and zero units. A herd
            // with no present animal therefore has no entry, which needsPanel has to handle.
            HerdLoad& load = loads[std::string(herd)];
            ++load.heads;
            // The species is normalised first because the unit lookup takes the normalised form
            // and not the stored text.
            load.units += LIVESTOCK_UNITS(normaliseSpecies(textField(animal, "espece")));
        }
        return loads;
    });
}

// What one drawing needs from the rations of the last 30 days.
struct Recent
{
    // The UTC day from which the window is counted back, taken once so that one drawing uses a
    // single date.
    std::string today;
    std::size_t rations = 0;
    // Quantities keyed by article id, added without regard to the ration's unit. The per-herd sums
    // are split by unit because a herd can receive several feeds.
    std::unordered_map<std::string, double> byFeed;
    std::unordered_map<std::string, std::map<std::string, double>> byHerd; // unit → quantity
    std::vector<std::string> units;                                        // in order of first appearance
};

Recent recentRations(AppState& state)
{
    Recent recent;
    recent.today = todayUtcIso(state.clock);
    // The first day is included: for 2025-03-31 the window opens on 2025-03-01.
    std::string from = addDays(recent.today, -RECENT_DAYS);
    for (const auto& row : *state.registers.rows(K::distributions)) {
        const json::object& ration = row.as_object();
        std::string_view date = textField(ration, "date");
        if (date.empty() || date < std::string_view(from))
            continue;
        ++recent.rations;
        double quantity = jsNumberField(ration, "quantite");
        // Indexing creates a missing entry at zero, so the first ration of a feed needs no special
        // case.
        recent.byFeed[std::string(textField(ration, "stockId"))] += quantity;
        std::string unit = textOf(ration, "unite");
        // A linear search keeps the order of first appearance, which sumsByUnitText needs for
        // printing. A unit is listed here before its sum is added below, so no sum lacks a place
        // in the order.
        if (std::find(recent.units.begin(), recent.units.end(), unit) == recent.units.end())
            recent.units.push_back(unit);
        recent.byHerd[std::string(textField(ration, "troupeauId"))][unit] += quantity;
    }
    return recent;
}

Html autonomyCell(const json::object& article, const kit::View& view)
{
    const Recent& recent = view.ctx<Recent>();
    auto found = recent.byFeed.find(std::string(textField(article, "id")));
    // A feed with no recent ration passes 0, which yields no estimate and so the dash below rather
    // than an endless autonomy.
    std::optional<long long> days =
        feedAutonomyDays(jsNumberField(article, "quantite"), found == recent.byFeed.end() ? 0 : found->second);
    if (!days)
        return Html("—");
    // The warning stops at 15 days. With 60 given over 30 days the rate is 2 a day: a stock of 29
    // gives 14 days and warns, while 30 gives 15 and does not.
    return ui::pill(std::to_string(*days) + " jour(s)", *days < 15 ? "warn" : "ok");
}

Html feedCards(const kit::View& view)
{
    Rows feeds = feedArticles(view.state);
    std::size_t alerts = 0;
    // The threshold rule comes from the stocks module, so the alert card follows the rule used
    // there.
    for (const auto& row : *feeds)
        alerts += stocks::stockAtThreshold(row.as_object()) ? 1 : 0;
    // The ration card covers the recent window, whereas the movement card counts the whole history
    // of feed articles.
    return ui::cardRow(
        ui::card("Aliments", std::to_string(feeds->size()), "articles de catégorie Aliment") +
        ui::card("Alertes", std::to_string(alerts), "au seuil ou en dessous") +
        ui::card("Rations (30 j)", std::to_string(view.ctx<Recent>().rations), "distributions récentes") +
        ui::card("Mouvements", std::to_string(feedMovementCount(view.state)), "historique partagé avec Stocks"));
}

Html needsPanel(const kit::View& view)
{
    const Recent& recent = view.ctx<Recent>();
    const auto& loads = herdLoads(view.state);
    Html rows;
    for (const auto& row : *view.state.registers.rows(K::troupeaux)) {
        const json::object& herd = row.as_object();
        // Herds with another status get no row, even if animals are still attached to them or they
        // received rations in the window.
        if (textField(herd, "statut") != "Actif")
            continue;
        std::string id = textOf(herd, "id");
        auto load = loads.find(id);
        // An active herd without present animals is still listed, with zero heads, units and need.
        HerdLoad counted = load == loads.end() ? HerdLoad{} : load->second;
        auto given = recent.byHerd.find(id);
        // The need comes from the units and not from the head count: 8 units times 6.25 give 50 kg
        // of dry matter a day. The last column shows what was given over the whole window, so it
        // is not a daily figure to set against that need.
        rows +=
            el("tr", {},
               el("td", {}, el("strong", {}, textOf(herd, "code")) + Html(" · " + textOf(herd, "nom"))) +
                   el("td", {}, std::to_string(counted.heads) + " tête(s)") +
                   el("td", {}, formatNumberFr(counted.units, 2) + " UBT") +
                   el("td", {}, formatNumberFr(counted.units * DRY_MATTER_PER_UNIT_KG, 1) + " kg MS / jour") +
                   el("td", {},
                      given == recent.byHerd.end() ? std::string("—") : sumsByUnitText(given->second, recent.units)));
    }
    Html body = rows.empty()
                    ? el("p", {{"class", "empty"}}, "Aucun troupeau actif.")
                    : ui::table({"Troupeau", "Effectif", "Charge", "Besoin journalier", "Distribué (30 j)"}, rows);
    return el("section", {{"class", "panel"}},
              el("div", {{"class", "panel-head"}}, el("h3", {}, "Besoins indicatifs par troupeau")) +
                  el("p", {{"class", "muted"}},
                     "Base indicative : 6,25 kg de matière sèche par UBT et par jour (2,5 % du poids vif d’un animal "
                     "de 250 kg). À ajuster selon la saison, l’état des pâturages et le stade physiologique.") +
                  body);
}

Html rationsPanel(AppState& state)
{
    // Counts the whole register, unlike the recent card, so the two figures can differ.
    std::size_t count = state.registers.rows(K::distributions)->size();
    // Starts the table at offset 0; later pages are fetched through the trigger that rationRows
    // appends. The table id names this table on the page.
    Html body = count == 0 ? el("p", {{"class", "empty"}}, "Aucune ration distribuée.")
                           : ui::table({"Code", "Date", "Troupeau", "Aliment", "Quantité", "Observations"},
                                       rationRows(state, 0), "alimentation-rations");
    return el(
        "section", {{"class", "panel"}},
        el("div", {{"class", "panel-head"}}, el("h3", {}, "Rations distribuées (" + std::to_string(count) + ")")) +
            body +
            el("p", {{"class", "muted"}},
               "Chaque ration crée une sortie de stock traçable (motif « Ration »). Les achats d’aliments se "
               "saisissent dans Ventes & achats : ils créent l’entrée de stock et la dépense correspondante."));
}

json::object blankFeed()
{
    json::object blank = stocks::blankArticle();
    // Without this category the saved article would fail isFeed and would not appear on this
    // screen.
    blank["categorie"] = "Aliment";
    blank["unite"] = "bottes";
    blank["emplacement"] = "Hangar à fourrage";
    return blank;
}

kit::ListScreen feedScreen()
{
    kit::ListScreen screen;
    screen.module = "alimentation";
    // The key names the full stock register while the rows below are its filtered part, so a feed
    // stays the same record on both screens.
    screen.key = K::stocks;
    screen.rows = feedArticles;
    // Computed once per drawing and shared. Readers ask for it with ctx<Recent>(), so the type
    // built here and the one requested there must stay the same.
    screen.context = [](kit::View& view) { return kit::makeContext(recentRations(view.state)); };
    screen.kicker = "GESTION DE L’ÉLEVAGE";
    screen.title = "Alimentation";
    screen.sentence = "Fourrages, aliments concentrés, compléments minéraux et rations distribuées : un seul stock "
                      "partagé avec le module Stocks.";
    screen.headerActions = [](const kit::View&) {
        return ui::actionButton("+ Nouvel aliment", "get", "/alimentation/formulaire") +
               ui::actionButton("+ Distribuer une ration", "get", "/alimentation/distribuer");
    };
    screen.cards = feedCards;
    screen.columns = {
        kit::textColumn("Code", "code", true),
        {"Aliment",
         [](const json::object& article, const kit::View&) {
             return el("strong", {}, textOf(article, "produit")) +
                    el("div", {{"class", "muted"}}, textOf(article, "observations"));
         }},
        {"Quantité", [](const json::object& article, const kit::View&) { return Html(stocks::quantityText(article)); }},
        kit::textColumn("Emplacement", "emplacement", false, true),
        {"Autonomie", autonomyCell},
        {"Seuil", [](const json::object& article, const kit::View&) { return stocks::thresholdPill(article); }},
    };
    // Each second value is a route segment: the movement dialog answers under this screen's path
    // because registerFeedScreens registers its routes with that prefix.
    screen.actions = {{"Entrée / sortie", "mouvement"}, {"Modifier", "formulaire"}};
    screen.emptyRegister = [](const kit::View&) {
        return ui::emptyStateWithIcon(
            "🥣", "Aucun aliment enregistré",
            "Créez votre premier aliment (foin, paille, tourteau, son, pierre à lécher…). Il apparaîtra également "
            "dans Stocks.",
            ui::actionButton("Créer un aliment", "get", "/alimentation/formulaire"));
    };
    screen.footer = [](const kit::View& view) { return needsPanel(view) + rationsPanel(view.state); };
    // Reuses the article form with feed defaults, so a feed is saved through the same form logic
    // as other stock articles.
    screen.form = stocks::articleForm(blankFeed());
    return screen;
}

} // namespace

} // namespace ornaki::feed

namespace ornaki {

void registerFeedScreens(Router& router)
{
    // The list, movement and distribution routes are registered together because the page's
    // buttons and row actions lead to all three groups.
    kit::registerListScreen(router, feed::feedScreen());
    stocks::registerMovementRoutes(router, "/alimentation");
    feed::registerDistributionRoutes(router);
}

} // namespace ornaki
