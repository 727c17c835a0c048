// The national dashboard's screen: the value chains, the place and species choices, the cards and panels of
// the chosen chain and the per-region synthesis. Every choice redraws the screen from the registers as
// stored (read through the register layer's parse cache).
#include "decision/decision.hpp"
#include "decision/decision_views.hpp"

#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/ui.hpp"

#include <algorithm>
#include <cstdio>

namespace ornaki {

namespace decision {

namespace {

// These limits cut the rows drawn, not the counts. Volumes arrive sorted, so the largest
// quantities are kept; alerts keep the register's order, so the first ones are shown.
constexpr std::size_t VOLUMES_SHOWN = 12;
constexpr std::size_t STOCK_ALERTS_SHOWN = 8;

} // namespace

// Turns the stored form into filters that can be drawn. A chain that is not in the table becomes
// "toutes", while department, commune and species pass through as stored and are normalised later
// by `buildNational`.
NationalFilters nationalFilters(const json::object& form)
{
    NationalFilters filters;
    filters.filiere = std::string(filiereOf(textOf(form, "filiere")).id);
    filters.region = textOf(form, "region");
    // The comparison is exact, accents and case included. The region list offers these very names,
    // so a value chosen on the screen passes and any other becomes "all regions".
    if (std::none_of(NIGER_REGIONS.begin(), NIGER_REGIONS.end(), [&](auto r) { return r == filters.region; }))
        filters.region.clear();
    filters.departement = textOf(form, "departement");
    filters.commune = textOf(form, "commune");
    filters.espece = textOf(form, "espece");
    return filters;
}

// The request carries all the place choices at once, so the stored form is compared with it to
// find which one changed. The widest place is tested first, because a new region makes the
// department and commune sent along with it outdated. With Zinder, D and C stored, a request for
// Maradi, D and C leaves only Maradi.
void chooseNationalPlace(json::object& form, const Request& request)
{
    std::string region = request.param("region"), departement = request.param("departement");
    if (region != textOf(form, "region")) {
        form["region"] = region;
        form["departement"] = "";
        form["commune"] = "";
    } else if (departement != textOf(form, "departement")) {
        // The commune sent belongs to the previous department, so it is dropped rather than
        // stored.
        form["departement"] = departement;
        form["commune"] = "";
    } else {
        form["commune"] = request.param("commune");
    }
    // Stored in every case, so a change of place keeps the species, and a change of species alone
    // goes through the last branch with the commune unchanged.
    form["espece"] = request.param("espece");
}

// Clears the species because the new chain may not contain it: Ovin kept under "bovins" would
// match no animal. The place choices are left as they are.
void chooseNationalChain(json::object& form, std::string_view id)
{
    form["filiere"] = std::string(filiereOf(id).id);
    form["espece"] = "";
}

void resetNationalChoices(json::object& form)
{
    // Copied before the form is emptied, as the chain is the one choice that survives the reset.
    std::string filiere = textOf(form, "filiere");
    form.clear();
    form["filiere"] = filiere;
}

namespace {

std::string number(double value)
{
    return formatNumberFr(value, 2);
}
// Counts are whole, so no decimals are shown; the conversion to double is exact up to 2^53.
std::string count(std::size_t n)
{
    return formatNumberFr(static_cast<double>(n), 0);
}

// Builds one labelled list. The first option has an empty value, which the filters read as no
// restriction. The other options post the written name, and `buildNational` normalises it before
// comparing.
Html choice(std::string_view name, std::string_view label, std::string_view all, const std::vector<std::string>& values,
            std::string_view selected)
{
    std::vector<ui::Option> options{{"", std::string(all)}};
    for (const auto& value : values)
        options.push_back({value, value});
    // A kept choice no longer offered stays shown, so the figures never filter on something hidden.
    if (!selected.empty() && std::none_of(values.begin(), values.end(), [&](const auto& v) { return v == selected; }))
        options.push_back({std::string(selected), std::string(selected)});
    return ui::field(label, ui::select(name, options, selected));
}

// The icon is hidden from assistive technology, so a screen reader announces the label alone. The
// label also serves as the card's `data-carte` value, so rewording it changes that attribute too.
Html iconCard(std::string_view label, std::string_view value, std::string_view note, std::string_view icon)
{
    return el(
        "div", {{"class", "card"}, {"data-carte", label}},
        el("span", {{"class", "card-label"}}, el("span", {{"aria-hidden", "true"}}, icon) + Html(" ") + Html(label)) +
            el("strong", {{"class", "card-value"}}, value) + el("small", {{"class", "card-note"}}, note));
}

// Separate from `number` because CSS requires a dot as decimal mark and no French formatting.
// `snprintf` takes its decimal mark from the C locale, so that locale must use a dot. The widths
// passed run from 0.00 to 100.00 and fit the buffer easily.
std::string cssPercent(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Draws the figures as they come, without filtering again. The tables are built as row fragments
// first, so an empty fragment can be replaced by a sentence instead of an empty table.
Html chainPanels(const National& n, const Filiere& chain)
{
    Html cards = iconCard("Éleveurs", count(n.breeders), "Personnes enregistrées", "👥") +
                 iconCard("Élevages", count(n.farms), "Unités enregistrées", "🏡") +
                 iconCard("Surface pastorale", number(n.surface), "Hectares déclarés, non certifiés", "📐") +
                 iconCard("Cheptel présent", count(n.present), chain.species.empty() ? "Toutes espèces" : chain.label,
                          chain.icon) +
                 iconCard("Relevés de production", count(n.productionRecords), "Enregistrements filtrés", "🥛") +
                 (n.locationFiltered
                      ? iconCard("Stocks en alerte", "—", "Non ventilables par territoire", "⚠️")
                      : iconCard("Stocks en alerte", count(n.stockAlerts.size()), "Seuils du registre", "⚠️"));

    Html volumes;
    // Each row names the unit beside the product, since the same product may appear once per unit.
    // The order compares bare quantities, whatever their units.
    for (std::size_t i = 0; i < n.volumes.size() && i < VOLUMES_SHOWN; ++i)
        volumes += el("tr", {},
                      el("td", {}, n.volumes[i].produit + " · " + n.volumes[i].unit) +
                          el("td", {}, number(n.volumes[i].quantity) + " " + n.volumes[i].unit));
    Html species;
    for (const auto& [name, heads] : n.bySpecies)
        species += el("tr", {}, el("td", {}, name) + el("td", {}, count(heads) + " tête(s)"));
    Html production =
        el("p", {{"class", "hint"}}, "Volumes regroupés par produit et par unité, sans conversion implicite.") +
        (volumes.empty() ? el("p", {{"class", "empty"}}, "Aucune production correspondant à la sélection.")
                         : el("table", {{"class", "table"}}, el("tbody", {}, volumes))) +
        el("h3", {}, "Cheptel par espèce") +
        (species.empty() ? el("p", {{"class", "empty"}}, "Aucun animal présent pour cette sélection.")
                         : el("table", {{"class", "table"}}, el("tbody", {}, species)));

    // Starting from 1 keeps the division below defined when no region has animals; every bar then
    // has width 0.
    std::size_t largest = 1;
    for (const auto& row : n.regions)
        largest = std::max(largest, row.animals);
    Html bars, synthesis;
    for (const auto& row : n.regions) {
        // Widths are relative to the largest region, not to the national total. With 40 animals in
        // the largest region, one with 10 gets 25.00 and the largest gets 100.00.
        double width = static_cast<double>(row.animals) / static_cast<double>(largest) * 100.0;
        bars += el("div", {{"class", "bar-row"}, {"data-region", row.region}},
                   el("div", {{"style", "display:flex;justify-content:space-between"}},
                      el("span", {}, row.region) + el("strong", {}, count(row.animals))) +
                       el("div", {{"style", "height:8px;border-radius:4px;background:#edf3ef"}},
                          el("div", {{"style", "height:8px;border-radius:4px;background:#1d8656;width:" +
                                                   cssPercent(width) + "%"}})));
        // Any one of the three counts is enough, so a region with a breeder but no animal of the
        // chosen chain is still marked as having data. This keeps a true zero apart from a region
        // where nothing is recorded.
        bool known = row.breeders + row.farms + row.animals > 0;
        synthesis += el("tr", {{"data-region", row.region}},
                        el("td", {}, row.region) + el("td", {}, count(row.breeders)) + el("td", {}, count(row.farms)) +
                            el("td", {}, count(row.animals)) +
                            el("td", {},
                               known ? el("span", {{"style", "color:#27734e;font-weight:700"}}, "Données locales")
                                     : el("span", {{"style", "color:#8a5a2b;font-weight:700"}}, "Non renseigné")));
    }

    Html stocks;
    // Must test the same flag as the alert card above, or the card and this panel would contradict
    // each other.
    if (n.locationFiltered) {
        stocks = el("p", {{"class", "hint"}},
                    "Les stocks du registre ne possèdent pas de rattachement territorial fiable. Les alertes par "
                    "région, département ou commune ne sont donc pas calculées.");
    } else {
        // Gives the full number of alerts, so the reader can tell when the list below has been cut
        // short.
        stocks = el("p", {},
                    count(n.stockRows) + " ligne(s) de stock · " + count(n.stockAlerts.size()) +
                        " alerte(s) au regard des seuils enregistrés.");
        Html lines;
        // With 11 alerts, the sentence above says 11 and the list stops after the eighth.
        for (std::size_t i = 0; i < n.stockAlerts.size() && i < STOCK_ALERTS_SHOWN; ++i) {
            const StockAlert& a = n.stockAlerts[i];
            lines += el("li", {},
                        "⚠️ " + a.produit + " — " + number(a.quantite) + " " + a.unit +
                            " · Seuil : " + number(a.seuil) + " " + a.unit);
        }
        stocks += lines.empty() ? el("p", {{"class", "empty"}}, "Aucune alerte détectée selon les seuils enregistrés.")
                                : el("ul", {}, lines);
    }

    return ui::cardRow(cards) + ui::section({}, "Production par produit", production) +
           ui::section({}, "Couverture territoriale",
                       el("p", {{"class", "hint"}}, "Cheptel présent enregistré dans les huit régions du Niger.") +
                           el("div", {{"style", "display:grid;gap:8px"}}, bars)) +
           ui::section({}, "Synthèse par région",
                       el("p", {{"class", "hint"}},
                          "Un territoire sans donnée enregistrée n'est pas assimilé à un cheptel nul.") +
                           ui::table({"Région", "Éleveurs", "Élevages", "Cheptel", "Couverture"}, synthesis)) +
           ui::section({}, "Vigilance sur les stocks", stocks);
}

// Takes the place of the usual panels for the processing chain. The lot count is its only figure
// and follows no filter, which is why the text says it is not broken down by place. Where the lots
// come from is left to `wording`, so the panel itself assumes no particular source.
Html processingPanel(const National& n, const Filiere& chain, const NationalWording& wording)
{
    return ui::section(
        {}, std::string(chain.icon) + " " + std::string(chain.label),
        el("p", {},
           "Espace de pilotage des unités de transformation (laiteries, boucheries, tanneries) et de leurs lots. Les "
           "registres spécialisés et leurs indicateurs devront être développés et vérifiés avant toute consolidation "
           "nationale.") +
            el("div", {{"class", "notice"}, {"style", "padding:12px 14px;border-radius:10px;background:#eff7f2"}},
               count(n.lots) + " lot(s) de transformation " + wording.lotsWhere +
                   " (non ventilés "
                   "géographiquement).") +
            el("p", {{"class", "hint"}},
               "Architecture prête pour une future extension multi-pays, après intégration de référentiels "
               "administratifs vérifiés."));
}

} // namespace

// Builds the page from its arguments alone, without reading registers or form. `n` must have been
// computed with the same `filters`, otherwise the selected choices would not describe the figures
// beneath them.
Html nationalView(const National& n, const NationalFilters& filters, const NationalWording& wording)
{
    // Resolved through the table again, so an unknown chain id still highlights a button and draws
    // a panel.
    const Filiere& chain = filiereOf(filters.filiere);

    Html chains;
    // The chosen chain is marked by class, by outline and by `aria-pressed`, so the state does not
    // depend on colour alone. With `hx-swap` set to none, htmx does not put the response into the
    // button; only out-of-band parts of a reply can change the page.
    for (const auto& c : FILIERES()) {
        bool chosen = c.id == chain.id;
        chains += el("button",
                     {{"type", "button"},
                      {"class", chosen ? "btn btn-primary" : "btn btn-ghost"},
                      {"aria-pressed", chosen ? "true" : "false"},
                      {"data-filiere", c.id},
                      {"style", chosen ? "outline:2px solid #1d8656" : ""},
                      {"hx-post", "/national/filiere?id=" + std::string(c.id)},
                      {"hx-swap", "none"}},
                     el("span", {{"aria-hidden", "true"}}, c.icon) + Html(" ") + el("b", {}, c.label) +
                         el("small", {{"style", "display:block"}}, c.subtitle));
    }

    // Copied into strings because `choice` takes a vector of strings. All the regions are offered,
    // even those without records.
    std::vector<std::string> regions(NIGER_REGIONS.begin(), NIGER_REGIONS.end());
    // Change events bubble up from the lists to the form, so altering any one of them posts them
    // all together. `chooseNationalPlace` relies on that to tell which one changed. Returning
    // false on submit stops the browser from sending the form itself and leaving the page. The
    // country list has a single option, and its value is not read when the choices are stored.
    Html choices =
        el("form",
           {{"class", "form-grid"},
            {"hx-post", "/national/filtre"},
            {"hx-trigger", "change"},
            {"hx-swap", "none"},
            {"onsubmit", "return false"}},
           ui::field("Pays", ui::select("pays", {{"NE", "🇳🇪 Niger"}}, "NE")) +
               choice("region", "Région", "Toutes les régions", regions, filters.region) +
               choice("departement", "Département", "Tous les départements", n.departements, filters.departement) +
               choice("commune", "Commune", "Toutes les communes", n.communes, filters.commune) +
               choice("espece", "Espèce", "Toutes les espèces", n.especes, filters.espece));

    constexpr std::string_view LIGHT = "color:#e3efe7;margin:0";
    constexpr std::string_view TAG = "background:#24583f;color:#fff;font-weight:700";
    Html header = el("header",
                     {{"class", "national-header"},
                      {"style", "display:grid;gap:8px;background:#123d2a;color:#fff;padding:20px "
                                "24px;border-radius:12px;margin-bottom:14px"}},
                     el("small", {{"style", "color:#f0b35a;font-weight:700;letter-spacing:.08em"}},
                        "ORNAKI BOVARA · OBSERVATOIRE TERRITORIAL") +
                         el("h2", {{"style", "color:#fff;margin:0"}}, "🇳🇪 Tableau national du Niger") +
                         el("p", {{"style", LIGHT}},
                            "Pilotage pastoral · Territoires · Filières animales · Indicateurs opérationnels") +
                         el("p", {{"style", "display:flex;gap:8px;margin:0"}},
                            el("span", {{"class", "pill"}, {"style", TAG}}, wording.tag) +
                                el("span", {{"class", "pill"}, {"style", TAG}}, "LECTURE SEULE")) +
                         el("p", {{"style", LIGHT}, {"data-perimetre", ""}}, wording.perimeter));

    // The panel is picked by the literal id "transformation", which must match the entry in
    // `FILIERES`. If that id were renamed in one place only, the chain would silently get the
    // ordinary panels.
    return header + el("div", {{"class", "toolbar"}, {"role", "group"}, {"aria-label", "Filières"}}, chains) +
           ui::section({}, "Explorer le territoire",
                       el("p", {{"class", "hint"}},
                          "Référentiel : 8 régions du Niger · Départements et communes disponibles dans les registres "
                          "locaux") +
                           choices +
                           el("p", {{"class", "hint"}},
                              "Les départements et communes ne constituent pas encore un référentiel national "
                              "exhaustif. Les noms issus des registres sont rapprochés sans distinction de casse ou "
                              "d'accents. Une région sans enregistrement reste visible."),
                       ui::actionButton("↻ Actualiser / Réinitialiser", "post", "/national/actualiser", "ghost")) +
           (chain.id == "transformation" ? processingPanel(n, chain, wording) : chainPanels(n, chain)) +
           el("p", {{"class", "hint"}}, wording.footer);
}

} // namespace decision

namespace {

// Names both the screen and the form that holds its choices. The handlers and the drawing code
// must use the same name, or choices would be stored where the screen does not look.
constexpr std::string_view MODULE = "national";

// Draws from the stored form at each call, so the form is the only state the choices have. The
// index comes from the register layer and does not depend on the filters; only the filtering is
// repeated for a new choice.
Html nationalScreen(AppState& state)
{
    decision::NationalFilters filters = decision::nationalFilters(state.form(MODULE));
    return decision::nationalView(decision::buildNational(decision::currentNationalIndex(state.registers), filters),
                                  filters);
}

} // namespace

// Each post handler follows the same order: update the form, then build the reply. The screen
// reads its choices from the form, so a reply built first would show the previous ones.
void registerNationalScreens(Router& router)
{
    router.screen(MODULE, nationalScreen);
    // A reload empties the whole form, chain included, and the screen falls back on "toutes" with
    // no restriction. The reset button is milder, as it keeps the chain.
    router.onReload.push_back([](AppState& state) { state.form(MODULE).clear(); });
    router.post("/national/filtre", [](AppState& state, const Request& request) {
        decision::chooseNationalPlace(state.form(MODULE), request);
        return Reply(state).screen().done();
    });
    router.post("/national/filiere", [](AppState& state, const Request& request) {
        // The id comes from the query string that the chain buttons put in their address. An
        // unknown one is stored as "toutes" rather than as received.
        decision::chooseNationalChain(state.form(MODULE), request.param("id"));
        return Reply(state).screen().done();
    });
    // The registers read again as stored.
    router.post("/national/actualiser", [](AppState& state, const Request&) {
        decision::resetNationalChoices(state.form(MODULE));
        return Reply(state).screen().done();
    });
}

} // namespace ornaki
