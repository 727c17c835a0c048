// The herds screen: header, summary cards, filters, the herd list with live head counts, and the herd
// form, composition, assignment and deletion dialogs. Renders only what it is given.
#include "herds.hpp"

#include "core/helpers.hpp"
#include "core/http.hpp"
#include "core/search.hpp"
#include "core/ui.hpp"

#include <unordered_set>

namespace ornaki {

namespace {

constexpr std::string_view RESULTS_ID = "troupeaux-resultats";
constexpr std::string_view ASSIGN_BUTTON_ID = "troupeaux-affecter-bouton";
constexpr std::size_t ASSIGN_PAGE_SIZE = 200; // check boxes sent at once in the assignment dialog

std::string orDash(std::string text)
{
    return text.empty() ? "—" : text;
}

// Names by id, for the farms and pastures columns.
std::unordered_map<std::string, std::string> namesById(const json::array& rows)
{
    std::unordered_map<std::string, std::string> names;
    names.reserve(rows.size());
    for (const auto& row : rows)
        if (const auto* record = row.if_object())
            names.emplace(textOf(*record, "id"), textOf(*record, "nom"));
    return names;
}

std::string nameOf(const std::unordered_map<std::string, std::string>& names, std::string_view id)
{
    auto it = names.find(std::string(id));
    return it == names.end() ? std::string() : it->second;
}

Html smallButton(std::string_view label, std::string_view url, std::string_view tone = "ghost", bool enabled = true)
{
    Attrs attrs;
    attrs.add("type", "button").add("class", "btn btn-small btn-" + std::string(tone));
    attrs.add("hx-get", url).add("hx-swap", "none").flag("disabled", !enabled);
    return el("button", attrs, Html(label));
}

Html newHerdButton()
{
    return ui::actionButton("+ Nouveau troupeau", "get", "/troupeaux/nouveau");
}

std::string herdUrl(std::string_view action, const json::object& herd)
{
    return "/troupeaux/" + std::string(action) + "?id=" + urlEncode(textField(herd, "id"));
}

// ---- List ------------------------------------------------------------------------------------------

std::vector<const json::object*> filteredHerds(const HerdRegisters& registers, const HerdFilters& filters,
                                               const std::unordered_map<std::string, std::string>& farms)
{
    std::string needle = searchNeedle(filters.search);
    std::vector<const json::object*> shown;
    for (const auto& value : registers.herds) {
        const json::object& herd = value.as_object();
        if (filters.statut != "Tous" && textField(herd, "statut") != filters.statut)
            continue;
        if (!needle.empty()) {
            std::string text;
            for (auto field : {"code", "nom", "type", "espece", "objectif", "responsable"})
                text += textOf(herd, field) + " ";
            text += nameOf(farms, textField(herd, "elevageId"));
            if (lowerFr(text).find(needle) == std::string::npos)
                continue;
        }
        shown.push_back(&herd);
    }
    return shown;
}

Html herdRow(const json::object& herd, const HerdRegisters& registers,
             const std::unordered_map<std::string, std::string>& farms,
             const std::unordered_map<std::string, std::string>& pastures)
{
    HerdHeadCount count;
    if (auto it = registers.counts.find(std::string(textField(herd, "id"))); it != registers.counts.end())
        count = it->second;
    std::string espece = textOf(herd, "espece");
    std::string statut = textOf(herd, "statut");
    bool actif = statut == "Actif";
    Html name = el("span", {{"aria-hidden", "true"}}, herdIcon(espece)) + Html(" ") +
                el("strong", {}, textOf(herd, "nom")) + el("small", {}, textOf(herd, "type") + " · " + espece);
    Html heads = el("strong", {}, std::to_string(count.presents)) + Html(" tête(s)") +
                 el("small", {},
                    std::to_string(count.femelles) + " F · " + std::to_string(count.presents - count.femelles) + " M");
    Html actions = smallButton("Composition", herdUrl("composition", herd)) +
                   smallButton("Affecter", herdUrl("affecter", herd), "ghost", actif) +
                   smallButton("Modifier", herdUrl("modifier", herd)) +
                   smallButton("Supprimer", herdUrl("supprimer", herd), "danger");
    return el("tr", {},
              el("td", {}, el("strong", {}, textOf(herd, "code"))) + el("td", {}, name) +
                  el("td", {}, orDash(nameOf(farms, textField(herd, "elevageId")))) + el("td", {}, heads) +
                  el("td", {}, orDash(nameOf(pastures, textField(herd, "paturageId")))) +
                  el("td", {}, textOf(herd, "objectif")) + el("td", {}, orDash(textOf(herd, "responsable"))) +
                  el("td", {}, ui::pill(statut, actif ? "ok" : "neutral")) +
                  el("td", {{"class", "row-actions"}}, actions));
}

constexpr int LIST_COLUMNS = 9;

Html rowsFrom(const HerdRegisters& registers, const std::vector<const json::object*>& shown, std::size_t page)
{
    auto farms = namesById(*registers.farms);
    auto pastures = namesById(*registers.pastures);
    std::size_t first = page * ui::PAGE_SIZE;
    std::size_t last = std::min(shown.size(), first + ui::PAGE_SIZE);
    Html rows;
    for (std::size_t i = first; i < last; ++i)
        rows += herdRow(*shown[i], registers, farms, pastures);
    if (last < shown.size())
        rows += ui::moreRowsTrigger("/troupeaux/lignes?page=" + std::to_string(page + 1), LIST_COLUMNS);
    return rows;
}

Html emptyList()
{
    return el("div", {{"class", "empty"}},
              el("div", {{"aria-hidden", "true"}}, "🐄") + el("strong", {}, "Aucun troupeau") +
                  el("p", {}, "Ajoutez votre premier troupeau ou lot, ou modifiez les filtres de recherche.") +
                  newHerdButton());
}

// ---- Summary ----------------------------------------------------------------------------------------

Html summaryCards(const HerdRegisters& registers)
{
    std::size_t actifs = 0, assigned = 0, present = 0;
    double ubt = 0;
    std::unordered_set<std::string> ids;
    for (const auto& value : registers.herds) {
        const json::object& herd = value.as_object();
        actifs += textField(herd, "statut") == "Actif" ? 1 : 0;
        ids.insert(std::string(textField(herd, "id")));
    }
    for (const auto& [herdId, count] : registers.counts) {
        present += count.presents;
        if (ids.count(herdId)) {
            assigned += count.presents;
            ubt += count.ubt;
        }
    }
    return ui::cardRow(
        ui::card("Troupeaux & lots", std::to_string(registers.herds.size()), std::to_string(actifs) + " actif(s)") +
        ui::card("Effectif", formatNumberFr(static_cast<double>(assigned), 0), "animaux présents affectés") +
        ui::card("Charge", formatNumberFr(ubt, 1) + " UBT", "unités bétail tropical") +
        ui::card("Non affectés", std::to_string(present - assigned), "animaux sans troupeau"));
}

Html filters(const HerdFilters& filters)
{
    std::vector<ui::Option> statuses = {{"Tous", "Tous"}, {"Actif", "Actif"}, {"Dissous", "Dissous"}};
    return ui::filterBar("/troupeaux/filtrer",
                         ui::searchInput("q", filters.search, "Rechercher par code, nom, espèce, objectif, berger...") +
                             ui::select("filtreStatut", statuses, filters.statut),
                         "/troupeaux/reinitialiser");
}

// ---- Form -----------------------------------------------------------------------------------------

Html farmSelect(const json::array& farms, std::string_view selected)
{
    std::vector<ui::Option> options = {{"", "Sélectionner un élevage"}};
    for (const auto& value : farms)
        if (const auto* farm = value.if_object())
            options.push_back({textOf(*farm, "id"), textOf(*farm, "code") + " · " + textOf(*farm, "nom")});
    return ui::select("elevageId", options, selected, true);
}

Html herderField(std::string_view value, const std::vector<std::string>& suggestions)
{
    Html list;
    for (const auto& name : suggestions)
        list += el("option", {{"value", name}});
    return ui::field("Berger / responsable",
                     ui::textBox("responsable", value, "Facultatif", false, "ornaki-elevage-bergers") +
                         el("datalist", {{"id", "ornaki-elevage-bergers"}}, list));
}

} // namespace

Html herdResults(const HerdRegisters& registers, const HerdFilters& filters, bool outOfBand)
{
    auto shown = filteredHerds(registers, filters, namesById(*registers.farms));
    Html body = shown.empty() ? emptyList()
                              : ui::table({"Code", "Troupeau / lot", "Élevage", "Effectif", "Pâturage actuel",
                                           "Objectif", "Berger / responsable", "Statut", "Actions"},
                                          rowsFrom(registers, shown, 0), "troupeaux-lignes");
    Attrs attrs;
    attrs.add("id", RESULTS_ID);
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("div", attrs, body);
}

Html herdRowsPage(const HerdRegisters& registers, const HerdFilters& filters, std::size_t page)
{
    return rowsFrom(registers, filteredHerds(registers, filters, namesById(*registers.farms)), page);
}

Html herdScreen(const HerdRegisters& registers, const HerdFilters& herdFilters)
{
    Html header = ui::pageHeader("CHEPTEL", "Troupeaux & lots",
                                 "Constituez vos troupeaux et lots (engraissement, laitières, renouvellement…) et "
                                 "suivez leurs effectifs en temps réel.",
                                 newHerdButton());
    Html note = el("p", {{"class", "note"}},
                   "Le pâturage actuel est mis à jour par le module Rotation des pâturages. Un troupeau qui possède "
                   "un historique ne se supprime pas : passez-le en « Dissous ».");
    return header + summaryCards(registers) + filters(herdFilters) + herdResults(registers, herdFilters, false) + note;
}

Html herdFormDialog(const json::object& form, bool editing, std::string_view editId, const json::array& farms,
                    const std::vector<std::string>& suggestions)
{
    auto value = [&form](std::string_view field) { return textOf(form, field); };
    Html fields =
        ui::field("Nom", ui::textBox("nom", value("nom"), "Ex. Vaches laitières de saison sèche", true)) +
        ui::field("Type", ui::select("type", ui::optionsOf(HERD_TYPES), value("type"))) +
        ui::field("Espèce", ui::select("espece", ui::optionsOf(SPECIES), value("espece"))) +
        ui::field("Élevage", farmSelect(farms, value("elevageId"))) +
        ui::field("Objectif de production", ui::select("objectif", ui::optionsOf(HERD_OBJECTIVES), value("objectif"))) +
        herderField(value("responsable"), suggestions) +
        ui::field("Date de constitution", ui::textInput("dateConstitution", value("dateConstitution"), false, "date")) +
        ui::field("Statut", ui::select("statut", ui::optionsOf(HERD_STATUSES), value("statut"))) +
        ui::field("Observations", ui::textBox("observations", value("observations"), "Facultatif"), true);
    Html notice;
    if (farms.empty())
        notice = ui::messageLine("Créez d’abord un élevage dans le module Élevages.", "info");
    Attrs save;
    save.add("type", "submit").add("class", "btn btn-primary").flag("disabled", farms.empty());
    Html actions =
        el("div", {{"class", "dialog-actions"}},
           ui::cancelButton() + el("button", save, Html(editing ? "Enregistrer les modifications" : "Enregistrer")));
    Html body = el("form", {{"class", "dialog-form"}, {"hx-post", "/troupeaux/enregistrer"}, {"hx-swap", "none"}},
                   ui::hidden("editId", editId) + el("div", {{"class", "form-grid"}}, fields) + notice + actions);
    return ui::dialog("TROUPEAUX & LOTS", editing ? "Modifier le troupeau" : "Nouveau troupeau", body, {});
}

Html herdCompositionDialog(const json::object& herd, const HerdComposition& composition, std::string_view today)
{
    std::size_t total = composition.animaux.size();
    auto number = [](std::size_t n) { return formatNumberFr(static_cast<double>(n), 0); };
    Html cards = ui::cardRow(ui::card("Effectif", number(total), "présents") +
                             ui::card("Femelles", number(composition.femelles), "reproductrices potentielles") +
                             ui::card("Mâles", number(total - composition.femelles), "géniteurs et jeunes") +
                             ui::card("Jeunes", number(composition.jeunes), "moins d’un an"));
    Html list;
    if (composition.animaux.empty()) {
        list = el("p", {{"class", "dialog-text"}}, "Aucun animal présent dans ce troupeau.");
    } else {
        Html rows;
        for (const json::object* animal : composition.animaux)
            rows += el("tr", {},
                       el("td", {}, el("strong", {}, animalLabel(animal))) +
                           el("td", {}, orDash(textOf(*animal, "race"))) + el("td", {}, textOf(*animal, "sexe")) +
                           el("td", {}, ageLabel(textField(*animal, "dateNaissance"), today)) +
                           el("td", {}, formatDateFr(textField(*animal, "dateEntree"))));
        list = ui::table({"Identifiant", "Race", "Sexe", "Âge", "Entrée"}, rows);
    }
    Html actions = el("div", {{"class", "dialog-actions"}}, ui::cancelButton("Fermer"));
    return ui::dialog("COMPOSITION", textOf(herd, "code") + " · " + textOf(herd, "nom"), cards + list, actions);
}

Html herdAssignButton(std::size_t ticked, bool outOfBand)
{
    Attrs attrs;
    attrs.add("type", "submit").add("id", ASSIGN_BUTTON_ID).add("class", "btn btn-primary");
    attrs.flag("disabled", ticked == 0);
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("button", attrs, Html("Affecter " + std::to_string(ticked) + " animal(aux)"));
}

Html herdAssignmentPage(const json::object& herd, const std::vector<const json::object*>& candidates,
                        const json::array& herds, std::string_view today, std::size_t page)
{
    std::unordered_map<std::string, std::string> codes;
    for (const auto& value : herds)
        codes.emplace(textOf(value.as_object(), "id"), textOf(value.as_object(), "code"));
    // Many animals share a birth date: each age is worked out once.
    std::unordered_map<std::string, std::string> ages;
    std::size_t first = page * ASSIGN_PAGE_SIZE;
    std::size_t last = std::min(candidates.size(), first + ASSIGN_PAGE_SIZE);
    Html boxes;
    for (std::size_t i = first; i < last; ++i) {
        const json::object& animal = *candidates[i];
        std::string birth(textField(animal, "dateNaissance"));
        auto age = ages.find(birth);
        if (age == ages.end())
            age = ages.emplace(birth, ageLabel(birth, today)).first;
        std::string current = nameOf(codes, textField(animal, "troupeauId"));
        std::string label = animalLabel(&animal) + " · " + textOf(animal, "sexe") + " · " + age->second +
                            " · actuellement : " + (current.empty() ? "sans troupeau" : current);
        boxes += el("label", {{"class", "check"}},
                    voidEl("input", {{"type", "checkbox"}, {"name", "a:" + textOf(animal, "id")}, {"value", "1"}}) +
                        Html(label));
    }
    if (last < candidates.size()) {
        std::string url =
            "/troupeaux/affecter/suite?id=" + urlEncode(textField(herd, "id")) + "&page=" + std::to_string(page + 1);
        boxes +=
            el("div", {{"class", "more-rows"}, {"hx-get", url}, {"hx-trigger", "revealed"}, {"hx-swap", "outerHTML"}},
               "Chargement…");
    }
    return boxes;
}

Html herdAssignmentDialog(const json::object& herd, const std::vector<const json::object*>& candidates,
                          const json::array& herds, std::string_view today)
{
    Html list;
    if (candidates.empty()) {
        list = el("p", {{"class", "dialog-text"}}, "Aucun animal disponible. Créez des fiches dans le module Animaux.");
    } else {
        // Ticking posts the ticked boxes; the answer redraws only the confirmation button. Long lists
        // arrive by pages as they scroll into view; boxes already ticked stay in the form.
        list = el("div",
                  {{"class", "assign-list"},
                   {"hx-post", "/troupeaux/affecter/compte"},
                   {"hx-trigger", "change"},
                   {"hx-include", "closest form"},
                   {"hx-swap", "none"}},
                  herdAssignmentPage(herd, candidates, herds, today, 0));
    }
    Html intro = el("p", {{"class", "dialog-text"}},
                    "Animaux présents de l’espèce " + textOf(herd, "espece") +
                        " hors de ce troupeau : " + std::to_string(candidates.size()));
    Html actions = el("div", {{"class", "dialog-actions"}}, ui::cancelButton() + herdAssignButton(0, false));
    Html body =
        el("form", {{"class", "dialog-form"}, {"hx-post", "/troupeaux/affecter/confirmer"}, {"hx-swap", "none"}},
           ui::hidden("herdId", textOf(herd, "id")) + intro + list + actions);
    return ui::dialog("AFFECTATION", "Affecter des animaux à " + textOf(herd, "code"), body, {});
}

Html herdDeletionDialog(const json::object& herd)
{
    return ui::deletionDialog("Supprimer " + textOf(herd, "code") + " ?",
                              Html("Le troupeau " + textOf(herd, "nom") + " sera supprimé de cet ordinateur."),
                              "/troupeaux/supprimer/confirmer", textOf(herd, "id"), "Supprimer");
}

} // namespace ornaki
