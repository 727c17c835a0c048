// The animals screen: header, summary cards over the whole register, the filter bar and the list, shown
// a page at a time; and the lookups the screen and the sheet share (animals by id, offspring, weighings
// and interventions by animal), each built in one pass and kept until its register is replaced.
#include "animals.hpp"

#include "core/helpers.hpp"
#include "core/livestock_rules.hpp"
#include "core/search.hpp"
#include "core/ui.hpp"

#include <optional>

namespace ornaki {

// ---- Lookups kept per register snapshot ------------------------------------------------------------------

namespace {

// One value built from a register, rebuilt only when the register is replaced.
template <typename T> class SnapshotCache
{
public:
    template <typename Build> const T& get(const Rows& rows, Build build)
    {
        if (!value_ || rows != rows_) {
            value_.reset();
            value_ = build(rows);
            rows_ = rows;
        }
        return *value_;
    }

private:
    Rows rows_;
    std::optional<T> value_;
};

const std::vector<const json::object*> NO_RECORDS;

} // namespace

const std::vector<const json::object*>& groupOf(const RecordGroups& groups, std::string_view key)
{
    if (key.empty())
        return NO_RECORDS;
    auto it = groups.find(key);
    return it == groups.end() ? NO_RECORDS : it->second;
}

const json::object* recordById(const RecordsById& index, std::string_view id)
{
    if (id.empty())
        return nullptr;
    auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
}

const AnimalIndex& animalIndex(const Rows& animals)
{
    static SnapshotCache<AnimalIndex> cache;
    return cache.get(animals, [](const Rows& rows) {
        AnimalIndex index;
        index.animals = rows;
        index.facts.reserve(rows->size());
        index.byId.reserve(rows->size());
        for (const auto& row : *rows) {
            const json::object& animal = row.as_object();
            index.facts.push_back(animalFacts(animal));
            index.byId.emplace(textField(animal, "id"), &animal);
            std::string_view mereId = textField(animal, "mereId");
            std::string_view pereId = textField(animal, "pereId");
            if (!mereId.empty())
                index.offspring[mereId].push_back(&animal);
            if (!pereId.empty() && pereId != mereId)
                index.offspring[pereId].push_back(&animal);
        }
        index.counts = countAnimals(index.facts);
        return index;
    });
}

const RecordGroups& weighingsByAnimal(const Rows& pesees)
{
    static SnapshotCache<RecordGroups> cache;
    return cache.get(pesees, [](const Rows& rows) {
        RecordGroups groups;
        for (const auto& row : *rows)
            groups[textField(row.as_object(), "animalId")].push_back(&row.as_object());
        return groups;
    });
}

const CareIndex& careIndex(const Rows& sante)
{
    static SnapshotCache<CareIndex> cache;
    return cache.get(sante, [](const Rows& rows) {
        CareIndex index;
        index.sante = rows;
        for (const auto& row : *rows) {
            const json::object& care = row.as_object();
            std::string_view cible = textField(care, "cible");
            if (cible == "Animal")
                index.byAnimal[textField(care, "animalId")].push_back(&care);
            else if (cible == "Troupeau" && !textField(care, "troupeauId").empty())
                index.byHerd[textField(care, "troupeauId")].push_back(&care);
        }
        return index;
    });
}

std::string runningWithdrawal(const json::object& animal, const CareIndex& care, std::string_view today)
{
    json::array reaching;
    for (const auto* group :
         {&groupOf(care.byAnimal, textField(animal, "id")), &groupOf(care.byHerd, textField(animal, "troupeauId"))})
        for (const json::object* record : *group)
            reaching.push_back(*record);
    return reaching.empty() ? std::string() : withdrawalEndDate(animal, reaching, today);
}

// ---- The list ------------------------------------------------------------------------------------------

namespace {

constexpr int COLUMNS = 9;

std::string herdNameOf(const RecordsById& herds, const json::object& animal)
{
    const json::object* herd = recordById(herds, textField(animal, "troupeauId"));
    return herd ? textOf(*herd, "nom") : std::string();
}

struct Filters
{
    std::string recherche;
    std::string espece;
    std::string statut;
};

Filters currentFilters(AppState& state)
{
    const json::object& form = state.form(ANIMALS_SCREEN);
    Filters filters{textOf(form, "recherche"), textOf(form, "espece"), textOf(form, "statut")};
    if (filters.espece.empty())
        filters.espece = "Toutes";
    if (filters.statut.empty())
        filters.statut = "Présents";
    return filters;
}

// The lowered search texts, kept until the animals or the herds change.
SearchTexts& searchTexts()
{
    static SearchTexts texts;
    return texts;
}

// The filtered animals in stored order, with the registers they were drawn from.
struct Listing
{
    Rows animals;
    Rows herds;
    RecordsById herdById;
    std::vector<const json::object*> rows;
};

Listing filteredAnimals(AppState& state)
{
    Listing listing;
    listing.animals = state.animaux;
    listing.herds = loadCollection(state.store, StorageKey::troupeaux);
    for (const auto& row : *listing.herds)
        listing.herdById.emplace(textField(row.as_object(), "id"), &row.as_object());
    Filters filters = currentFilters(state);
    std::string needle = searchNeedle(filters.recherche);
    // The lowered texts are built only once something is searched.
    const std::vector<std::string>* texts = nullptr;
    if (!needle.empty())
        texts = &searchTexts().get({listing.animals, listing.herds}, [&](const json::object& animal) {
            return animalSearchText(animal, herdNameOf(listing.herdById, animal));
        });
    const AnimalIndex& index = animalIndex(listing.animals);
    const json::array& animals = *listing.animals;
    for (std::size_t i = 0; i < animals.size(); ++i) {
        const AnimalFacts& facts = index.facts[i];
        if (!statusFilterKeeps(filters.statut, facts.statut))
            continue;
        if (filters.espece != "Toutes" && facts.espece != filters.espece)
            continue;
        if (texts == nullptr || (*texts)[i].find(needle) != std::string::npos)
            listing.rows.push_back(&animals[i].as_object());
    }
    return listing;
}

// What the rows of one page need from the other registers.
struct PageContext
{
    std::string today;
    const AnimalIndex* animals = nullptr;
    const RecordsById* herdById = nullptr;
    Rows pesees;
    Rows sante;
    const RecordGroups* weighings = nullptr;
    const CareIndex* care = nullptr;
};

std::string lastWeight(const json::object& animal, const PageContext& context)
{
    GrowthSummary growth = growthSummary(groupOf(*context.weighings, textField(animal, "id")));
    return growth.dernier ? formatNumberFr(jsNumberField(*growth.dernier, "poids"), 1) + " kg" : "—";
}

std::string parentTag(const PageContext& context, const json::object& animal, std::string_view field)
{
    const json::object* parent = recordById(context.animals->byId, textField(animal, field));
    std::string tag = parent ? textOf(*parent, "identifiant") : std::string();
    return tag.empty() ? "—" : tag;
}

std::string orDash(std::string text)
{
    return text.empty() ? "—" : text;
}

Html rowButton(std::string_view label, std::string_view method, const std::string& url, std::string_view tone = "ghost")
{
    return el("button",
              {{"type", "button"},
               {"class", "btn btn-small btn-" + std::string(tone)},
               {method == "post" ? "hx-post" : "hx-get", url},
               {"hx-swap", "none"}},
              label);
}

Html rowActions(const json::object& animal)
{
    std::string id = urlEncode(textField(animal, "id"));
    Html actions = rowButton("Fiche", "get", "/animaux/fiche?id=" + id) +
                   rowButton("Modifier", "get", "/animaux/modifier?id=" + id);
    if (textField(animal, "statut") == "Présent")
        actions += rowButton("Sortie", "get", "/animaux/sortie?id=" + id);
    else
        actions += rowButton("Réintégrer", "post", "/animaux/reintegrer?id=" + id);
    actions += rowButton("Supprimer", "get", "/animaux/supprimer?id=" + id, "danger");
    return el("td", {{"class", "row-actions"}}, actions);
}

Html animalRow(const json::object& animal, const PageContext& context)
{
    std::string espece = textOf(animal, "espece");
    std::string statut = textOf(animal, "statut");
    std::string nom = textOf(animal, "nom");
    std::string below = !nom.empty() ? nom : orDash(textOf(animal, "signes"));
    Html status = ui::pill(statut, statut == "Présent" ? "ok" : "neutral");
    std::string withdrawal = runningWithdrawal(animal, *context.care, context.today);
    if (!withdrawal.empty())
        status += el("small", {{"class", "warn-line"}}, "Attente → " + formatDateFr(withdrawal));
    const json::object* herd = recordById(*context.herdById, textField(animal, "troupeauId"));
    Html cells =
        el("td", {}, el("strong", {}, textOf(animal, "code"))) +
        el("td", {},
           el("span", {{"aria-hidden", "true"}}, speciesIcon(espece)) + Html(" ") +
               el("strong", {}, textOf(animal, "identifiant")) + el("small", {}, below)) +
        el("td", {}, Html(espece) + el("small", {}, orDash(textOf(animal, "race")))) +
        el("td", {},
           Html(textOf(animal, "sexe")) + el("small", {}, ageLabel(textOf(animal, "dateNaissance"), context.today))) +
        el("td", {},
           el("div", {}, "♀ " + parentTag(context, animal, "mereId")) +
               el("div", {}, "♂ " + parentTag(context, animal, "pereId"))) +
        el("td", {}, herd ? orDash(textOf(*herd, "nom")) : "—") + el("td", {}, lastWeight(animal, context)) +
        el("td", {}, status) + rowActions(animal);
    return el("tr", {}, cells);
}

Html pageRows(AppState& state, const Listing& listing, std::size_t offset)
{
    offset = std::min(offset, listing.rows.size());
    std::size_t end = std::min(listing.rows.size(), offset + ui::PAGE_SIZE);
    PageContext context;
    context.today = todayIso(state.clock);
    context.animals = &animalIndex(listing.animals);
    context.herdById = &listing.herdById;
    context.pesees = loadCollection(state.store, StorageKey::pesees);
    context.sante = loadCollection(state.store, StorageKey::sante);
    context.weighings = &weighingsByAnimal(context.pesees);
    context.care = &careIndex(context.sante);
    Html rows;
    for (std::size_t i = offset; i < end; ++i)
        rows += animalRow(*listing.rows[i], context);
    if (end < listing.rows.size())
        rows += ui::moreRowsTrigger("/animaux/page?offset=" + std::to_string(end), COLUMNS);
    return rows;
}

Html noRows(bool registerHasAnimals)
{
    Html icon = el("div", {{"aria-hidden", "true"}}, "🏷️");
    if (registerHasAnimals)
        return el("div", {{"class", "empty"}},
                  icon + el("strong", {}, "Aucun résultat") + el("p", {}, "Modifiez les filtres."));
    return el("div", {{"class", "empty"}},
              icon + el("strong", {}, "Aucun animal enregistré") +
                  el("p", {}, "Créez la fiche de votre premier animal.") +
                  ui::actionButton("Nouvel animal", "get", "/animaux/nouveau"));
}

Html summaryCards(const Rows& animals)
{
    const AnimalCounts& counts = animalIndex(animals).counts;
    auto number = [](std::size_t n) { return formatNumberFr(static_cast<double>(n), 0); };
    return ui::cardRow(ui::card("Cheptel présent", number(counts.present), number(counts.species) + " espèce(s)") +
                       ui::card("Femelles", number(counts.females), "présentes") +
                       ui::card("Mâles", number(counts.males), "présents") +
                       ui::card("Sorties", number(counts.exited), mortalityNote(counts)));
}

Html filterSelect(std::string_view name, std::string_view label, const std::vector<std::string_view>& choices,
                  std::string_view selected)
{
    Html options;
    for (std::string_view choice : choices) {
        Attrs attrs;
        attrs.add("value", choice).flag("selected", choice == selected);
        options += el("option", attrs, Html(choice));
    }
    return el("select", {{"name", name}, {"id", "filtre-" + std::string(name)}, {"aria-label", label}}, options);
}

Html filters(AppState& state)
{
    Filters current = currentFilters(state);
    std::vector<std::string_view> species{"Toutes"};
    species.insert(species.end(), SPECIES.begin(), SPECIES.end());
    Html controls =
        ui::searchInput("recherche", current.recherche, "Rechercher par identifiant, nom, race, troupeau…") +
        filterSelect("espece", "Espèce", species, current.espece) +
        filterSelect("statut", "Statut", {"Présents", "Sortis", "Tous"}, current.statut);
    return ui::filterBar("/animaux/filtres", controls, "/animaux/filtres/reinitialiser");
}

} // namespace

Html animalRowsPage(AppState& state, std::size_t offset)
{
    return pageRows(state, filteredAnimals(state), offset);
}

Html animalResults(AppState& state, bool outOfBand)
{
    Listing listing = filteredAnimals(state);
    Html body;
    if (listing.rows.empty())
        body = noRows(!listing.animals->empty());
    else
        body = ui::table(
            {"Code", "Animal", "Espèce / race", "Sexe · âge", "Parents", "Troupeau", "Poids", "Statut", "Actions"},
            pageRows(state, listing, 0), "animaux-lignes");
    body += el("p", {{"class", "note"}},
               "Une vente se déclare dans Ventes & achats ; une mise bas enregistrée dans Reproduction crée "
               "automatiquement les fiches des petits avec leurs parents.");
    Attrs attrs;
    attrs.add("id", "animaux-resultats");
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("div", attrs, body);
}

Html animalsScreen(AppState& state)
{
    Html header = ui::pageHeader("CHEPTEL · IDENTIFICATION", "Animaux",
                                 "Fiche individuelle de chaque animal : identifiant, race, sexe, naissance, parents, "
                                 "troupeau, santé, reproduction et croissance.",
                                 ui::actionButton("+ Nouvel animal", "get", "/animaux/nouveau"));
    return header + summaryCards(state.animaux) + filters(state) + animalResults(state, false);
}

} // namespace ornaki
