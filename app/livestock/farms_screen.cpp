// The farms' screen ("elevages"): header, indicator cards over the whole register, filters, the table
// shown a page at a time with each farm's breeder and present heads, the farm form and its deletion
// confirmation.
#include "breeders.hpp"

#include "core/helpers.hpp"
#include "core/http.hpp"
#include "core/search.hpp"

#include <algorithm>

namespace ornaki::breeders {

namespace {

constexpr int COLUMNS = 10;

// Indices of the farms the filters keep, in stored order.
std::vector<std::size_t> visibleFarms(AppState& state)
{
    // The texts name each farm's breeder: they depend on both registers' identities.
    static SearchTexts texts;
    std::string needle = searchNeedle(filterValue(state, "elevages", "recherche", ""));
    static const std::vector<std::string> none;
    if (needle.empty())
        return filterRows(*state.elevages, none, needle, filterValue(state, "elevages", "statut", "Tous"));
    auto breedersById = indexById(*state.eleveurs);
    const auto& lowered = texts.get({state.elevages, state.eleveurs},
                                    [&](const json::object& farm) { return farmSearchText(farm, breedersById); });
    return filterRows(*state.elevages, lowered, needle, filterValue(state, "elevages", "statut", "Tous"));
}

// What a page of rows needs besides the farms: names of breeders and present heads, built once per answer.
struct RowContext
{
    std::unordered_map<std::string_view, const json::object*> breedersById;
    std::unordered_map<std::string_view, std::size_t> heads;
};

Html farmRow(const json::object& farm, const RowContext& context)
{
    std::string id = urlEncode(textOf(farm, "id"));
    std::string_view village = textField(farm, "village");
    std::string_view commune = textField(farm, "commune");
    std::string_view under = !village.empty() ? village : !commune.empty() ? commune : "Localisation à préciser";
    Html name =
        el("span", {{"aria-hidden", "true"}}, "🏡 ") + el("strong", {}, textOf(farm, "nom")) + el("small", {}, under);
    auto breeder = context.breedersById.find(textField(farm, "eleveurId"));
    std::string breederText = breeder == context.breedersById.end()
                                  ? "Non rattaché"
                                  : textOf(*breeder->second, "prenom") + " " + textOf(*breeder->second, "nom");
    // As stored: absent reads 0, a text that is not a number shows "NaN" (only the card counts it as 0).
    const json::value* surface = farm.if_contains("superficie");
    auto heads = context.heads.find(textField(farm, "id"));
    std::size_t count = heads == context.heads.end() ? 0 : heads->second;
    return el(
        "tr", {},
        el("td", {}, textOf(farm, "code")) + el("td", {}, name) + el("td", {}, breederText) +
            el("td", {}, Html(textOf(farm, "type")) + el("small", {}, textOf(farm, "systeme"))) +
            el("td", {}, placeText({village, commune, textField(farm, "departement"), textField(farm, "region")})) +
            el("td", {}, formatNumberFr(surface ? *surface : json::value()) + " ha") +
            el("td", {}, textOf(farm, "orientation")) + el("td", {}, std::to_string(count) + " tête(s)") +
            el("td", {}, statusPill(textField(farm, "statut"))) +
            rowActions("/elevages/formulaire?id=" + id, "/elevages/supprimer/confirmer?id=" + id));
}

Html rowsFrom(AppState& state, const std::vector<std::size_t>& visible, std::size_t from)
{
    const json::array& rows = *state.elevages;
    std::size_t end = std::min(visible.size(), from + ui::PAGE_SIZE);
    RowContext context{indexById(*state.eleveurs), presentHeadsByFarm(*state.animaux)};
    Html out;
    for (std::size_t i = from; i < end; ++i)
        out += farmRow(rows[visible[i]].as_object(), context);
    if (end < visible.size())
        out += ui::moreRowsTrigger("/elevages/lignes?depuis=" + std::to_string(end), COLUMNS);
    return out;
}

Html noFarmState(const AppState& state)
{
    if (state.eleveurs->empty())
        return ui::emptyStateWithIcon("🏡", "Aucun élevage enregistré", "Créez d’abord un éleveur, puis son élevage.",
                                      el("button",
                                         {{"type", "button"},
                                          {"class", "btn btn-primary"},
                                          {"hx-get", "/module?id=eleveurs"},
                                          {"hx-swap", "none"}},
                                         "Ouvrir Éleveurs"));
    return ui::emptyStateWithIcon("🏡", "Aucun élevage enregistré",
                                  "Ajoutez le premier élevage et rattachez-le à un éleveur.",
                                  ui::actionButton("Ajouter un élevage", "get", "/elevages/formulaire"));
}

} // namespace

Html farmResults(AppState& state, bool oob)
{
    std::vector<std::size_t> visible = visibleFarms(state);
    Html body;
    if (!visible.empty())
        body = ui::table({"Code", "Élevage", "Éleveur", "Type / système", "Localisation", "Surface", "Orientation",
                          "Cheptel", "Statut", "Actions"},
                         rowsFrom(state, visible, 0), "elevages-lignes");
    else if (!state.elevages->empty())
        body = ui::emptyStateWithIcon("🏡", "Aucun résultat", "Modifiez les critères de recherche.");
    else
        body = noFarmState(state);
    Attrs attrs;
    attrs.add("id", "elevages-resultats");
    if (oob)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("div", attrs, body);
}

Html farmRowsPage(AppState& state, std::size_t from)
{
    return rowsFrom(state, visibleFarms(state), from);
}

Html farmsScreen(AppState& state)
{
    FarmCards counts = farmCards(*state.elevages);
    Html header = ui::pageHeader("REGISTRE MÉTIER", "Élevages",
                                 "Rattachez les fermes, campements et unités d’élevage aux éleveurs et suivez leur "
                                 "implantation, leur surface et leur cheptel.",
                                 ui::actionButton("+ Ajouter un élevage", "get", "/elevages/formulaire"));
    Html cards =
        ui::cardRow(ui::card("Total", std::to_string(counts.total), "élevages enregistrés") +
                    ui::card("Actifs", std::to_string(counts.actifs), "unités en activité") +
                    ui::card("Surface totale", formatNumberFr(counts.surface) + " ha", "surface pastorale déclarée") +
                    ui::card("Rattachés", std::to_string(counts.rattaches), "à un éleveur"));
    Html filters = ui::filterBar("/elevages/filtre",
                                 filterControls(filterValue(state, "elevages", "recherche", ""),
                                                "Rechercher par nom, code, éleveur, commune…",
                                                filterValue(state, "elevages", "statut", "Tous")),
                                 "/elevages/reinitialiser");
    return header + cards + filters + farmResults(state, false);
}

Html farmForm(const json::object& values, std::string_view id, const json::array& breeders)
{
    bool editing = !id.empty();
    auto text = [&](std::string_view label, std::string_view name, bool required = false,
                    std::string_view placeholder = {}) {
        return ui::field(label, ui::textBox(name, textOf(values, name), placeholder, required));
    };
    auto choice = [&](std::string_view label, std::string_view name, const std::vector<ui::Option>& options,
                      bool required = false) {
        return ui::field(label, ui::select(name, options, textOf(values, name), required));
    };
    std::vector<ui::Option> breederOptions{{"", "Sélectionner un éleveur"}};
    for (const auto& row : breeders) {
        const json::object& breeder = row.as_object();
        breederOptions.push_back({textOf(breeder, "id"), textOf(breeder, "code") + " · " + textOf(breeder, "prenom") +
                                                             " " + textOf(breeder, "nom")});
    }
    Html surface = voidEl("input", {{"type", "number"},
                                    {"id", "f-superficie"},
                                    {"name", "superficie"},
                                    {"value", textOf(values, "superficie")},
                                    {"min", "0"},
                                    {"step", "0.01"},
                                    {"required"}});
    Html fields = ui::hidden("id", id) + text("Nom de l’élevage", "nom", true, "Ex. Campement de Dakoro") +
                  choice("Éleveur responsable", "eleveurId", breederOptions, true) +
                  choice("Type", "type", ui::optionsOf(FARM_TYPES)) +
                  choice("Système d’élevage", "systeme", ui::optionsOf(FARM_SYSTEMS)) +
                  ui::field("Surface pastorale (ha)", surface) +
                  choice("Orientation principale", "orientation", ui::optionsOf(FARM_ORIENTATIONS)) +
                  text("Région", "region") + text("Département", "departement") + text("Commune", "commune") +
                  text("Village / campement", "village") + choice("Statut", "statut", ui::optionsOf(STATUSES));
    Html notice;
    if (breeders.empty())
        notice = ui::messageLine("Créez au moins un éleveur avant d’enregistrer un élevage.");
    ui::FormDialogOptions options;
    options.submitLabel = editing ? "Enregistrer les modifications" : "Créer l’élevage";
    options.submitEnabled = !breeders.empty();
    options.notice = notice;
    return ui::formDialog("MODULE ÉLEVAGES", editing ? "Modifier l’élevage" : "Nouvel élevage", "/elevages/enregistrer",
                          fields, options);
}

Html farmDeletionDialog(const json::object& farm)
{
    Html sentence = Html("L’élevage ") + el("strong", {}, textOf(farm, "nom")) +
                    Html(" sera supprimé de cet ordinateur. L’éleveur rattaché restera conservé.");
    return ui::deletionDialog("Supprimer cet élevage ?", sentence, "/elevages/supprimer", textOf(farm, "id"));
}

} // namespace ornaki::breeders
