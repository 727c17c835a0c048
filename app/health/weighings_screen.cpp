// The weighings screen as a list-kit description — one row per present animal with its growth, the cards
// and the weight-loss line over the rows shown, the curve of an animal — and the values it derives from
// the registers: the weighings grouped by animal with each animal's growth, and the sorted rows, both
// brought up to date by a save instead of being rebuilt from the 50,000 weighings of a large register.
#include "weighings.hpp"

#include "core/search.hpp"
#include "livestock/animals.hpp"

#include <algorithm>
#include <unordered_set>

namespace ornaki {

namespace {

// An empty string stands for "never weighed", both for an animal with no growth entry and for one
// whose summary has no latest weighing. The sort and the "À peser" card rely on it.
std::string lastDateOf(const AnimalGrowth* growth)
{
    return growth && growth->growth.dernier ? textOf(*growth->growth.dernier, "date") : std::string();
}

// Latest last weighing first, never weighed last, then register order.
bool before(const RowKey& a, const RowKey& b)
{
    // Dates are compared as text, which is chronological for ISO dates. An empty date goes after
    // every real one.
    if (a.lastDate != b.lastDate)
        return b.lastDate.empty() || (!a.lastDate.empty() && a.lastDate > b.lastDate);
    // Register positions are distinct, so no two rows tie. That makes the order total, and lets
    // the incremental merge in weighingRows end in the same order as a full sort.
    return a.animalPos < b.animalPos;
}

// The growth is looked up before the id is moved into the key; after the move, the id could no
// longer be used for the lookup.
RowKey keyOf(const GrowthIndex& index, std::string animalId, std::size_t animalPos)
{
    const AnimalGrowth* growth = growthOf(index, animalId);
    return {std::move(animalId), lastDateOf(growth), animalPos, growth ? growth->growth.gmqRecent : std::nullopt};
}

// A row carries just the id and the number of weighings. The other cells are looked up when drawn,
// so a row that keeps its place needs no rewriting when its animal's name or herd changes.
json::value rowOf(const GrowthIndex& index, const RowKey& key)
{
    const AnimalGrowth* growth = growthOf(index, key.animalId);
    return json::object{{"id", key.animalId}, {"pesees", growth ? growth->weighings.size() : 0}};
}

} // namespace

const WeighingRows& weighingRows(Registers& registers)
{
    // The list is derived from the animals and the weighings, with one function to build it and
    // one to update it after a change. Herds are not among its sources because herd names are read
    // at drawing time. In both functions keys[i] and rows[i] must describe the same animal, since
    // the cards use row positions to index the keys.
    return registers.derived<WeighingRows>(
        "pesees:lignes", {StorageKey::animaux, StorageKey::pesees},
        [&] {
            const GrowthIndex& index = growthIndex(registers);
            WeighingRows listed;
            Rows animals = registers.rows(StorageKey::animaux);
            for (std::size_t i = 0; i < animals->size(); ++i) {
                const json::object& animal = (*animals)[i].as_object();
                if (textField(animal, "statut") == "Présent")
                    listed.keys.push_back(keyOf(index, std::string(textField(animal, "id")), i));
            }
            std::sort(listed.keys.begin(), listed.keys.end(), before);
            listed.rows = std::make_shared<json::array>();
            listed.rows->reserve(listed.keys.size());
            // Rows are made after the sort, so they follow the order of the keys.
            for (const auto& key : listed.keys)
                listed.rows->push_back(rowOf(index, key));
            return listed;
        },
        [&](WeighingRows& listed, std::string_view key, const Registers::Changes& changes, const json::array& rows) {
            if (key != StorageKey::pesees)
                return false; // animals come and go: the rows are made again
            // When the changes cannot be expressed as weighings removed and added, returning false
            // gives up the update, as for a change of animals.
            std::optional<WeighingEdits> touched = weighingEdits(changes, rows);
            if (!touched)
                return false;
            // The animals those weighings are about, by their records: the animals register is unchanged here
            // (else the rows are made again), so each row's position finds its record without hashing its id.
            Rows present = registers.rows(StorageKey::animaux);
            // Records are compared by address. This holds because the set lives only for this
            // call, during which the animals register does not change.
            std::unordered_set<const json::object*> animals;
            auto touch = [&](std::string_view id) {
                // An id with no animal record is ignored: it has no row to move.
                if (const json::object* animal = registers.recordById(StorageKey::animaux, id))
                    animals.insert(animal);
            };
            // Removed weighings count as much as added ones: losing the latest weighing changes an
            // animal's last date, its recent gain and so its place. Their records come from the
            // edits because they are no longer in the register's rows.
            for (const json::object* gone : touched->gone)
                touch(textField(*gone, "animalId"));
            for (std::size_t at : touched->added)
                touch(textField(rows[at].as_object(), "animalId"));
            auto isTouched = [&](const RowKey& key) {
                // The bound is tested first so that the position is never used to index past the
                // end of the register.
                return key.animalPos < present->size() && animals.count(&(*present)[key.animalPos].as_object());
            };
            // The rows of those animals leave their places and come back in order: one pass of moves.
            const GrowthIndex& index = growthIndex(registers);
            std::vector<RowKey> moved;
            std::vector<std::size_t> kept;
            kept.reserve(listed.keys.size());
            for (std::size_t i = 0; i < listed.keys.size(); ++i) {
                // Touched keys are computed again from the growth index, since both the date and
                // the gain may differ. Untouched ones are noted by index, in ascending order, so
                // they are still sorted among themselves.
                if (isTouched(listed.keys[i]))
                    moved.push_back(keyOf(index, listed.keys[i].animalId, listed.keys[i].animalPos));
                else
                    kept.push_back(i);
            }
            if (moved.empty())
                return true; // none of them is present
            std::sort(moved.begin(), moved.end(), before);
            std::vector<RowKey> keys;
            // The new order is assembled apart because the old keys and rows are still being read.
            // At the end it is moved into the array that listed.rows already points to, so the
            // shared pointer itself does not change.
            auto fresh = std::make_shared<json::array>();
            keys.reserve(listed.keys.size());
            fresh->reserve(listed.keys.size());
            std::size_t m = 0;
            // This merges two sorted sequences. If the kept animals were last weighed 2 and 9 days
            // ago and a moved one 5 days ago, the 2-day row is copied over, the moved row goes in
            // ahead of the 9-day one, and the rest follows. Only the touched rows are sorted, so
            // the cost stays close to one pass over the list.
            for (std::size_t i : kept) {
                for (; m < moved.size() && before(moved[m], listed.keys[i]); ++m) {
                    // The row is made before its key is moved away, because rowOf reads the id
                    // from that key. The same order matters in the loop for the remaining rows.
                    fresh->push_back(rowOf(index, moved[m]));
                    keys.push_back(std::move(moved[m]));
                }
                // Kept rows are moved rather than rebuilt: their weighing count has not changed.
                fresh->push_back(std::move((*listed.rows)[i]));
                keys.push_back(std::move(listed.keys[i]));
            }
            // What remains sorts after every kept row, for example an animal whose only weighing
            // was deleted.
            for (; m < moved.size(); ++m) {
                fresh->push_back(rowOf(index, moved[m]));
                keys.push_back(std::move(moved[m]));
            }
            *listed.rows = std::move(*fresh);
            listed.keys = std::move(keys);
            return true;
        });
}

// ---- The list ------------------------------------------------------------------------------------------

namespace {

// What the cells, cards and search need for one view, gathered once instead of per row. The two
// pointers borrow values held by the registers, so a Context must not be kept beyond the view it
// was made for.
struct Context
{
    std::string today;
    const GrowthIndex* growth = nullptr;
    const RecordsById* herds = nullptr;
};

const json::object* animalOfRow(const kit::View& view, const json::object& row)
{
    return view.state.registers.recordById(StorageKey::animaux, textField(row, "id"));
}

const GrowthSummary* growthOfRow(const kit::View& view, const json::object& row)
{
    const AnimalGrowth* growth = growthOf(*view.ctx<Context>().growth, textField(row, "id"));
    return growth ? &growth->growth : nullptr;
}

std::string herdName(const RecordsById& herds, const json::object& animal)
{
    const json::object* herd = recordById(herds, textField(animal, "troupeauId"));
    return herd ? textOf(*herd, "nom") : std::string();
}

// A gain of zero is a real value and shows as "0 g/j"; the dash is reserved for an animal whose
// gain cannot be computed.
std::string gainText(const std::optional<long>& gain)
{
    return gain ? std::to_string(*gain) + " g/j" : "—";
}

Html recentGainCell(const std::optional<long>& gain)
{
    if (gain && *gain < 0)
        return el("span", {{"class", "gain-negative"}}, gainText(gain));
    return Html(gainText(gain));
}

std::vector<kit::Column> columns()
{
    using Row = const json::object&;
    using View = const kit::View&;
    // Wraps a drawing function that needs the animal's record: it does the lookup and shows a dash
    // when there is none, so the function inside can take a reference.
    auto withAnimal = [](auto draw) {
        return [draw](Row row, View view) {
            const json::object* animal = animalOfRow(view, row);
            return animal ? draw(*animal, view) : Html("—");
        };
    };
    // Unlike withAnimal, this still calls the drawing function when nothing is found, with a
    // default summary. Each cell therefore picks its own wording, such as "Jamais pesé" or a dash.
    auto withGrowth = [](auto draw) {
        return [draw](Row row, View view) {
            const GrowthSummary* growth = growthOfRow(view, row);
            return draw(growth ? *growth : GrowthSummary{});
        };
    };
    return {
        {"Animal",
         [](Row row, View view) {
             const json::object* animal = animalOfRow(view, row);
             return el("strong", {}, animalLabel(animal)) + el("small", {}, jsString(row.at("pesees")) + " pesée(s)");
         }},
        {"Espèce / âge", withAnimal([](const json::object& a, View view) {
             return Html(textOf(a, "espece")) +
                    el("small", {},
                       textOf(a, "sexe") + " · " + ageLabel(textField(a, "dateNaissance"), view.ctx<Context>().today));
         })},
        {"Troupeau", withAnimal([](const json::object& a, View view) {
             std::string name = herdName(*view.ctx<Context>().herds, a);
             return Html(name.empty() ? "—" : name);
         })},
        {"Dernière pesée", withGrowth([](const GrowthSummary& g) {
             return g.dernier ? Html(formatDateFr(textField(*g.dernier, "date"))) : ui::pill("Jamais pesé");
         })},
        {"Poids", withGrowth([](const GrowthSummary& g) {
             return g.dernier ? el("strong", {}, formatNumberFr(jsNumberField(*g.dernier, "poids"), 1) + " kg")
                              : Html("—");
         })},
        {"GMQ récent", withGrowth([](const GrowthSummary& g) { return recentGainCell(g.gmqRecent); })},
        {"GMQ global", withGrowth([](const GrowthSummary& g) { return Html(gainText(g.gmqGlobal)); })},
        {"État corporel", withGrowth([](const GrowthSummary& g) {
             return Html(g.dernier ? formatNumberFr(conditionScoreOf(*g.dernier), 1) + " / 5" : "—");
         })},
    };
}

std::string countText(std::size_t n)
{
    return formatNumberFr(static_cast<double>(n), 0);
}

// Cards: the first and fourth over every record, the second and third over the rows shown; then the
// animals of the rows shown that lose weight.
Html cards(const kit::View& view)
{
    Registers& registers = view.state.registers;
    const WeighingRows& listed = weighingRows(registers);
    const GrowthIndex& index = *view.ctx<Context>().growth;
    // These are positions in the full sorted list, not in the filtered one, which is why they can
    // index listed.keys directly.
    std::vector<std::size_t> shown = kit::shownRows(view);
    long sum = 0;
    std::size_t withGain = 0;
    std::vector<const RowKey*> losing;
    for (std::size_t i : shown) {
        const RowKey& key = listed.keys[i];
        // Animals without a recent gain are left out of both the sum and the divisor, so they do
        // not pull the mean towards zero.
        if (!key.gmqRecent)
            continue;
        sum += *key.gmqRecent;
        ++withGain;
        // The pointers stay valid because listed.keys is not modified while the cards are drawn.
        if (*key.gmqRecent < 0)
            losing.push_back(&key);
    }
    std::string cutoff = addDays(view.ctx<Context>().today, -90);
    std::size_t toWeigh = std::count_if(listed.keys.begin(), listed.keys.end(), [&](const RowKey& key) {
        // An animal weighed exactly 90 days ago is not counted; at 91 days it is. The count runs
        // over all keys, so filters do not change it.
        return key.lastDate.empty() || key.lastDate < cutoff;
    });
    // Gains of 350 and 401 give 751 / 2 = 375.5, shown as 376 g/j. With no gain at all the dash
    // avoids a division by zero.
    std::string mean =
        withGain ? jsNumberText(roundHalfUp(static_cast<double>(sum) / static_cast<double>(withGain))) + " g/j" : "—";
    Html out =
        ui::cardRow(ui::card("Pesées", countText(registers.rows(StorageKey::pesees)->size()),
                             countText(index.byAnimal.size()) + " animal(aux) pesé(s)") +
                    ui::card("GMQ moyen récent", mean, countText(withGain) + " animal(aux) avec 2 pesées ou plus") +
                    ui::card("Pertes de poids", countText(losing.size()), "GMQ récent négatif") +
                    ui::card("À peser", countText(toWeigh), "jamais pesés ou pesée de plus de 90 jours"));
    if (!losing.empty()) {
        std::string line = "⚠️ Perte de poids : ";
        for (std::size_t i = 0; i < losing.size(); ++i) {
            const json::object* animal = registers.recordById(StorageKey::animaux, losing[i]->animalId);
            // The gain can be dereferenced here because only keys that have one were put in the
            // losing list.
            line += (i ? " · " : "") + animalLabel(animal) + " (" + std::to_string(*losing[i]->gmqRecent) + " g/j)";
        }
        line += ". Vérifiez l’alimentation, l’abreuvement et l’état sanitaire.";
        out += ui::messageLine(line, "warn");
    }
    return out;
}

} // namespace

kit::ListScreen weighingsScreen()
{
    kit::ListScreen screen;
    screen.module = std::string(WEIGHINGS_SCREEN);
    screen.key = StorageKey::pesees;
    // The rows are animals, although the screen's key is the weighings register; row lookups must
    // therefore treat a row's id as an animal id.
    screen.rows = [](AppState& state) -> Rows { return weighingRows(state.registers).rows; };
    screen.context = [](kit::View& view) {
        Registers& registers = view.state.registers;
        return kit::makeContext(Context{todayIso(view.state.clock), &growthIndex(registers),
                                        &recordsById(registers, StorageKey::troupeaux)});
    };
    screen.kicker = "CHEPTEL · CROISSANCE";
    screen.title = "Pesées & croissance";
    screen.sentence = "Pesées individuelles ou de tout un troupeau, gain moyen quotidien (GMQ), note d’état corporel "
                      "et courbes de croissance.";
    screen.headerActions = [](const kit::View&) {
        return ui::actionButton("Saisie rapide", "get", "/pesees/rapide", "ghost") +
               ui::actionButton("Pesée d’un troupeau", "get", "/pesees/troupeau", "ghost") + weighingImportButtons();
    };
    screen.addLabel = "+ Nouvelle pesée";
    screen.cards = cards;
    // Needed because two of the cards and the weight-loss line are computed from the rows shown.
    screen.cardsFollowFilters = true;
    // The searched text comes from the animal and its herd, not from the row itself, so both
    // registers are named here: renaming a herd changes what its animals match.
    screen.search = kit::Search{"recherche",
                                "Rechercher un animal, une race, un troupeau…",
                                {StorageKey::animaux, StorageKey::troupeaux},
                                [](const json::object& row, const kit::View& view) {
                                    const json::object* animal = animalOfRow(view, row);
                                    if (!animal)
                                        return std::string();
                                    std::string text;
                                    for (auto field : {"identifiant", "nom", "espece", "race"})
                                        text += textOf(*animal, field) + " ";
                                    return text + herdName(*view.ctx<Context>().herds, *animal);
                                }};
    screen.columns = columns();
    screen.actions = {{"Peser", "peser", "get", "ghost", {}, {}},
                      {"Courbe", "courbe", "get", "ghost", {}, [](const json::object& row) {
                           // The curve is offered only for animals with at least one weighing,
                           // using the count that rowOf stored.
                           return jsNumberField(row, "pesees") > 0;
                       }}};
    screen.emptyRegister = [](const kit::View&) {
        return ui::emptyStateWithIcon("⚖️", "Aucun animal présent",
                                      "Créez des fiches dans le module Animaux pour suivre leur croissance.");
    };
    screen.afterResults = [](const kit::View&) {
        return el("p", {{"class", "note"}},
                  "GMQ = (poids final − poids initial) ÷ nombre de jours, en grammes par jour. Note d’état corporel : "
                  "1 très maigre · 3 bon état · 5 très gras.");
    };
    screen.form = weighingForm();
    return screen;
}

// ---- Curve ------------------------------------------------------------------------------------------------

Html curveDialog(AppState& state, const json::object& animal)
{
    std::vector<const json::object*> weighings = weighingsOf(state.registers, textField(animal, "id"));
    // The table needs the reverse order from the chart, so a copy of the pointers is sorted and
    // the list given to growthChart keeps its own order.
    std::vector<const json::object*> latestFirst = weighings;
    // A stable sort keeps weighings of the same date in the order weighingsOf returned them.
    std::stable_sort(latestFirst.begin(), latestFirst.end(), [](const json::object* a, const json::object* b) {
        return textField(*a, "date") > textField(*b, "date");
    });
    Html rows;
    for (const json::object* weighing : latestFirst) {
        std::string observations = textOf(*weighing, "observations");
        // The button only asks for a confirmation and deletes nothing itself. With "hx-swap" set
        // to "none", htmx does not put the response in place of the button's content.
        Html remove = el("button",
                         {{"type", "button"},
                          {"class", "btn btn-small btn-danger"},
                          {"hx-get", "/pesees/supprimer/confirmer?id=" + urlEncode(textField(*weighing, "id"))},
                          {"hx-swap", "none"}},
                         "Supprimer");
        // Weight and score go through weightOf and conditionScoreOf, so an older record lacking
        // them shows 0 kg and 3/5 here.
        rows += el("tr", {},
                   el("td", {}, textOf(*weighing, "code")) + el("td", {}, formatDateFr(textField(*weighing, "date"))) +
                       el("td", {}, el("strong", {}, formatNumberFr(weightOf(*weighing), 1) + " kg")) +
                       el("td", {}, textOf(*weighing, "methode")) +
                       el("td", {}, jsNumberText(conditionScoreOf(*weighing)) + "/5") +
                       el("td", {}, observations.empty() ? "—" : observations) + el("td", {}, remove));
    }
    Html body =
        growthChart(weighings) + ui::table({"Code", "Date", "Poids", "Méthode", "État", "Observations", ""}, rows);
    Html actions = el("div", {{"class", "dialog-actions"}}, ui::cancelButton("Fermer"));
    return ui::dialog("COURBE DE CROISSANCE", animalLabel(&animal), body, actions);
}

} // namespace ornaki
