// The breeders' screen ("eleveurs"): header, indicator cards over the whole register, filters, the table
// shown a page at a time, the breeder form and its deletion confirmation. Also the pieces the farms'
// screen composes the same way (forms with their own submit label, the deletion sentence with the name
// in bold, empty states with a pictogram).
#include "breeders.hpp"

#include "core/helpers.hpp"
#include "core/http.hpp"
#include "core/search.hpp"

#include <algorithm>

namespace ornaki::breeders {

// ---- Shared pieces --------------------------------------------------------------------------------------

Html rowActions(std::string_view editUrl, std::string_view deleteUrl)
{
    return el(
        "td", {{"class", "row-actions"}},
        el("button",
           {{"type", "button"}, {"class", "btn btn-ghost btn-small"}, {"hx-get", editUrl}, {"hx-swap", "none"}},
           "Modifier") +
            el("button",
               {{"type", "button"}, {"class", "btn btn-danger btn-small"}, {"hx-get", deleteUrl}, {"hx-swap", "none"}},
               "Supprimer"));
}

Html statusPill(std::string_view statut)
{
    return ui::pill(statut, statut == "Actif" ? "ok" : "neutral");
}

Html filterControls(std::string_view search, std::string_view placeholder, std::string_view status)
{
    Html options;
    for (auto choice : FILTER_STATUSES) {
        Attrs attrs;
        attrs.add("value", choice).flag("selected", choice == status);
        options += el("option", attrs, Html(choice));
    }
    return ui::searchInput("recherche", search, placeholder) +
           el("select", {{"id", "f-filtreStatut"}, {"name", "filtreStatut"}, {"aria-label", "Statut"}}, options);
}

std::string filterValue(AppState& state, std::string_view screen, std::string_view name, std::string_view fallback)
{
    std::string value = textOf(state.form(screen), name);
    return value.empty() ? std::string(fallback) : value;
}

// ---- Breeders ----------------------------------------------------------------------------------------------

namespace {

constexpr int COLUMNS = 7;

// Indices of the breeders the filters keep, in stored order.
std::vector<std::size_t> visibleBreeders(AppState& state)
{
    // Keyed on the register's identity, so one cache serves every render until the register changes.
    static SearchTexts texts;
    const json::array& rows = *state.eleveurs;
    std::string needle = searchNeedle(filterValue(state, "eleveurs", "recherche", ""));
    static const std::vector<std::string> none;
    const auto& lowered = needle.empty() ? none : texts.get({state.eleveurs}, breederSearchText);
    return filterRows(rows, lowered, needle, filterValue(state, "eleveurs", "statut", "Tous"));
}

Html breederRow(const json::object& breeder)
{
    std::string id = urlEncode(textOf(breeder, "id"));
    std::string prenom = textOf(breeder, "prenom");
    std::string nom = textOf(breeder, "nom");
    std::string telephone = textOf(breeder, "telephone");
    Html who = el("span", {{"class", "avatar"}, {"aria-hidden", "true"}}, initials(prenom, nom)) +
               el("strong", {}, prenom + " " + nom) + el("small", {}, textOf(breeder, "sexe"));
    std::string place =
        placeText({textField(breeder, "village"), textField(breeder, "commune"), textField(breeder, "region")});
    return el("tr", {},
              el("td", {}, el("strong", {}, textOf(breeder, "code"))) + el("td", {}, who) +
                  el("td", {}, telephone.empty() ? "—" : telephone) + el("td", {}, place) +
                  el("td", {}, textOf(breeder, "especePrincipale")) +
                  el("td", {}, statusPill(textField(breeder, "statut"))) +
                  rowActions("/eleveurs/formulaire?id=" + id, "/eleveurs/supprimer/confirmer?id=" + id));
}

Html rowsFrom(const json::array& rows, const std::vector<std::size_t>& visible, std::size_t from)
{
    Html out;
    std::size_t end = std::min(visible.size(), from + ui::PAGE_SIZE);
    for (std::size_t i = from; i < end; ++i)
        out += breederRow(rows[visible[i]].as_object());
    if (end < visible.size())
        out += ui::moreRowsTrigger("/eleveurs/lignes?depuis=" + std::to_string(end), COLUMNS);
    return out;
}

} // namespace

Html breederResults(AppState& state, bool oob)
{
    const json::array& rows = *state.eleveurs;
    std::vector<std::size_t> visible = visibleBreeders(state);
    Html body;
    if (!visible.empty())
        body = ui::table({"Code", "Éleveur", "Contact", "Localisation", "Espèce principale", "Statut", "Actions"},
                         rowsFrom(rows, visible, 0), "eleveurs-lignes");
    else if (!rows.empty())
        body = ui::emptyStateWithIcon("🧑🏾", "Aucun résultat", "Modifiez les critères de recherche.");
    else
        body = ui::emptyStateWithIcon("🧑🏾", "Votre registre est vide",
                                      "Enregistrez votre premier éleveur pour commencer.",
                                      ui::actionButton("Ajouter un éleveur", "get", "/eleveurs/formulaire"));
    Attrs attrs;
    attrs.add("id", "eleveurs-resultats");
    if (oob)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("div", attrs, body);
}

Html breederRowsPage(AppState& state, std::size_t from)
{
    return rowsFrom(*state.eleveurs, visibleBreeders(state), from);
}

Html breedersScreen(AppState& state)
{
    BreederCards counts = breederCards(*state.eleveurs);
    Html header = ui::pageHeader("REGISTRE MÉTIER", "Éleveurs",
                                 "Gérez les éleveurs, leurs coordonnées et les principales espèces qu’ils élèvent.",
                                 ui::actionButton("+ Ajouter un éleveur", "get", "/eleveurs/formulaire"));
    Html cards = ui::cardRow(ui::card("Total", std::to_string(counts.total), "fiches enregistrées") +
                             ui::card("Actifs", std::to_string(counts.actifs), "éleveurs suivis") +
                             ui::card("Femmes", std::to_string(counts.femmes), "dans le registre") +
                             ui::card("Régions", std::to_string(counts.regions), "couverture actuelle"));
    Html filters = ui::filterBar("/eleveurs/filtre",
                                 filterControls(filterValue(state, "eleveurs", "recherche", ""),
                                                "Rechercher par nom, code, téléphone, commune…",
                                                filterValue(state, "eleveurs", "statut", "Tous")),
                                 "/eleveurs/reinitialiser");
    return header + cards + filters + breederResults(state, false);
}

Html breederForm(const json::object& values, std::string_view id)
{
    bool editing = !id.empty();
    auto text = [&](std::string_view label, std::string_view name, bool required = false,
                    std::string_view placeholder = {}) {
        return ui::field(label, ui::textBox(name, textOf(values, name), placeholder, required));
    };
    auto choice = [&](std::string_view label, std::string_view name, const std::vector<ui::Option>& options) {
        return ui::field(label, ui::select(name, options, textOf(values, name)));
    };
    Html fields =
        ui::hidden("id", id) + text("Prénom", "prenom", true) + text("Nom", "nom", true) +
        choice("Sexe", "sexe", ui::optionsOf(SEXES)) +
        choice("Tranche d’âge", "categorieAge", {{"", "Non renseignée"}, {"Jeune", "Jeune"}, {"Adulte", "Adulte"}}) +
        text("Téléphone", "telephone", false, "Ex. 90 00 00 00") + text("Région", "region") +
        text("Commune", "commune") + text("Village / campement", "village") +
        choice("Espèce principale", "especePrincipale", ui::optionsOf(BREEDER_MAIN_SPECIES)) +
        choice("Statut", "statut", ui::optionsOf(STATUSES));
    ui::FormDialogOptions options;
    options.submitLabel = editing ? "Enregistrer les modifications" : "Créer l’éleveur";
    return ui::formDialog("MODULE ÉLEVEURS", editing ? "Modifier l’éleveur" : "Nouvel éleveur", "/eleveurs/enregistrer",
                          fields, options);
}

Html breederDeletionDialog(const json::object& breeder)
{
    Html sentence = Html("La fiche de ") + el("strong", {}, textOf(breeder, "prenom") + " " + textOf(breeder, "nom")) +
                    Html(" sera supprimée de cet ordinateur.");
    return ui::deletionDialog("Supprimer cet éleveur ?", sentence, "/eleveurs/supprimer", textOf(breeder, "id"));
}

} // namespace ornaki::breeders
