// The individual sheet ("FICHE ANIMAL") and the growth curve. The sheet always shows the stored record
// as it is now, assembled with its genealogy, weighings, health acts, reproduction events and production.
#include "animals.hpp"

#include "core/growth_index.hpp"
#include "core/livestock_rules.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ornaki {

namespace {

// Coordinates with two decimals: enough for the view box, short in the markup.
std::string coordinate(double value)
{
    // Scaling by 100 before rounding keeps two decimals: 12.3456 becomes 1234.56, then 1235, then
    // 12.35.
    return jsNumberText(std::round(value * 100) / 100);
}

// Opens another animal's sheet from this one. With `hx-swap` set to none, htmx does not put the
// answer inside the button that asked for it.
Html sheetButton(const json::object& animal)
{
    return el("button",
              {{"type", "button"},
               {"class", "link"},
               {"hx-get", "/animaux/fiche?id=" + urlEncode(textField(animal, "id"))},
               {"hx-swap", "none"}},
              animalLabel(&animal));
}

Html line(std::string_view label, const Html& value)
{
    return el("p", {}, el("strong", {}, label) + value);
}

Html heading(std::string_view title)
{
    return el("h3", {}, title);
}

Html summaryCards(const json::object& animal, const std::vector<const json::object*>& weighings,
                  const json::array& herds, std::string_view today)
{
    std::string race = textOf(animal, "race");
    // The birth date counts as estimated only when the field is there and is a true boolean; a
    // missing field or one of another kind reads as not estimated. The kind is tested first
    // because `get_bool` requires a boolean.
    const json::value* estimee = animal.if_contains("naissanceEstimee");
    bool estimated = estimee && estimee->is_bool() && estimee->get_bool();
    std::string age = ageLabel(textOf(animal, "dateNaissance"), today) + (estimated ? " (estimé)" : "") + " · né le " +
                      formatDateFr(textOf(animal, "dateNaissance"));
    // The last weight and the recent gain are tested separately, as either may be missing: the
    // card can show a weight while saying that the gain cannot be computed.
    GrowthSummary growth = growthSummary(weighings);
    std::string weight = growth.dernier ? formatNumberFr(jsNumberField(*growth.dernier, "poids"), 1) + " kg" : "—";
    std::string gain = growth.gmqRecent
                           ? "GMQ récent : " + formatNumberFr(static_cast<double>(*growth.gmqRecent), 0) + " g/j"
                           : "GMQ non calculable";
    std::string statut = textOf(animal, "statut");
    std::string where;
    // The last card's second line depends on the status. A present animal shows its herd, or "Sans
    // troupeau" when its herd id finds no record; with any other status the exit date and reason
    // are shown instead.
    if (statut == "Présent") {
        const json::object* herd = findById(herds, textField(animal, "troupeauId"));
        where = herd ? textOf(*herd, "nom") : "Sans troupeau";
    } else {
        std::string motif = textOf(animal, "motifSortie");
        where = formatDateFr(textOf(animal, "dateSortie")) + " · " + (motif.empty() ? "sans motif" : motif);
    }
    return ui::cardRow(ui::card("Espèce / race", textOf(animal, "espece"), race.empty() ? "Race non précisée" : race) +
                       ui::card("Sexe / âge", textOf(animal, "sexe"), age) + ui::card("Dernier poids", weight, gain) +
                       ui::card("Statut", statut, where));
}

Html identification(const json::object& animal, const json::array& farms)
{
    // Used for the values that may be empty, so that their line still shows something. The
    // electronic number is first put in its displayed form, and the dash then replaces an empty
    // result.
    auto orDash = [](std::string text) { return text.empty() ? std::string("—") : text; };
    const json::object* farm = findById(farms, textField(animal, "elevageId"));
    return heading("Identification") + line("Identifiant : ", Html(textOf(animal, "identifiant"))) +
           line("N° électronique : ", Html(orDash(electronicNumberShown(textField(animal, "numeroElectronique"))))) +
           line("Nom : ", Html(orDash(textOf(animal, "nom")))) +
           line("Élevage : ", Html(orDash(farm ? textOf(*farm, "nom") : std::string()))) +
           line("Origine : ",
                Html(textOf(animal, "origine") + " · entrée le " + formatDateFr(textOf(animal, "dateEntree")))) +
           line("Signes particuliers : ", Html(orDash(textOf(animal, "signes"))));
}

// `byId` leads up to the parents and `offspring` leads down to the children. Offspring are grouped
// under either parent's id, so the same lookup serves a male and a female.
Html genealogy(const json::object& animal, const RecordsById& byId, const RecordGroups& offspring)
{
    const json::object* mother = recordById(byId, textField(animal, "mereId"));
    const json::object* father = recordById(byId, textField(animal, "pereId"));
    std::string grandparents;
    // Goes through the mother's mother, the mother's father, then the father's two parents,
    // passing over those without a record. Either parent may be null, hence the test inside the
    // loops. An ancestor found on both sides is listed twice, and the labels are plain text rather
    // than buttons.
    for (const json::object* parent : {mother, father})
        for (std::string_view field : {"mereId", "pereId"})
            if (parent)
                if (const json::object* grandparent = recordById(byId, textField(*parent, field)))
                    grandparents += (grandparents.empty() ? "" : ", ") + animalLabel(grandparent);
    Html descendants;
    for (const json::object* child : groupOf(offspring, textField(animal, "id")))
        descendants += sheetButton(*child) + Html(" ");
    return heading("Généalogie") + line("Mère : ", mother ? sheetButton(*mother) : Html("inconnue / extérieure")) +
           line("Père : ", father ? sheetButton(*father) : Html("inconnu / extérieur")) +
           line("Grands-parents connus : ", Html(grandparents.empty() ? "—" : grandparents)) +
           line("Descendants : ", descendants.empty() ? Html("aucun") : descendants);
}

Html cell(std::string_view text)
{
    return el("td", {}, text);
}

Html healthSection(const json::object& animal, const CareIndex& care)
{
    // A copy, because the herd's acts are appended and the whole is sorted; the shared index must
    // keep its own order. An animal without a herd adds nothing here, since `groupOf` gives no
    // records for an empty key.
    std::vector<const json::object*> acts = groupOf(care.byAnimal, textField(animal, "id"));
    const auto& herdActs = groupOf(care.byHerd, textField(animal, "troupeauId"));
    acts.insert(acts.end(), herdActs.begin(), herdActs.end());
    // Back to register order (records of one array lie in order in memory), then newest date first.
    std::sort(acts.begin(), acts.end(), std::less<const json::object*>());
    // Dates are compared as text, which follows time for dates written year first. The sort must
    // be stable to keep the register order among acts of one day. An act without a date goes last,
    // the empty text being the smallest.
    std::stable_sort(acts.begin(), acts.end(), [](const json::object* a, const json::object* b) {
        return textOf(*a, "date") > textOf(*b, "date");
    });
    Html body = el("p", {}, "Aucune intervention sanitaire enregistrée.");
    if (!acts.empty()) {
        Html rows;
        for (const json::object* act : acts) {
            std::string type = textOf(*act, "type") + (textField(*act, "statut") == "Planifié" ? " (planifié)" : "");
            std::string motif = textOf(*act, "motif");
            std::string produit = textOf(*act, "produit");
            // The separator is added only when both parts are present, so a reason alone or a
            // product alone has no stray dot beside it.
            std::string reason = motif + (!motif.empty() && !produit.empty() ? " · " : "") + produit;
            std::string vet = textOf(*act, "veterinaire");
            rows += el("tr", {},
                       cell(formatDateFr(textOf(*act, "date"))) + cell(type) + cell(reason.empty() ? "—" : reason) +
                           cell(vet.empty() ? "—" : vet) + cell(formatDateFr(textOf(*act, "prochainRappel"))) +
                           cell(textField(*act, "cible") == "Troupeau" ? "Troupeau" : "Individuel"));
        }
        body = ui::table({"Date", "Type", "Motif / produit", "Vétérinaire", "Rappel", "Portée"}, rows);
    }
    return heading("Santé (" + std::to_string(acts.size()) + ")") + body;
}

Html reproductionSection(const json::object& animal, const json::array& events, const RecordsById& byId)
{
    std::string_view id = textField(animal, "id");
    std::vector<const json::object*> own;
    // Every event is read, and the animal may stand on either side of it. The pointers kept in
    // `own` lead into `events`, which the caller holds until the section is built.
    for (const auto& row : events)
        if (textField(row.as_object(), "femelleId") == id || textField(row.as_object(), "maleId") == id)
            own.push_back(&row.as_object());
    std::stable_sort(own.begin(), own.end(), [](const json::object* a, const json::object* b) {
        return textOf(*a, "dateSaillie") > textOf(*b, "dateSaillie");
    });
    Html body = el("p", {}, "Aucun événement de reproduction.");
    if (!own.empty()) {
        Html rows;
        for (const json::object* event : own) {
            // The animal's own side is settled for each event, and the partner is read from the
            // other side: when the animal is the `femelleId`, the partner is the `maleId`, and the
            // reverse.
            bool female = textField(*event, "femelleId") == id;
            const json::object* partner = recordById(byId, textField(*event, female ? "maleId" : "femelleId"));
            // A field that is absent is passed on as a JSON null, so the formatter handles both
            // cases. The last column puts the living before the born: 2 living out of 3 born, in
            // that order.
            auto count = [&](std::string_view field) {
                const json::value* value = event->if_contains(field);
                return formatNumberFr(value ? *value : json::value(), 2);
            };
            rows +=
                el("tr", {},
                   cell(formatDateFr(textOf(*event, "dateSaillie"))) + cell(animalLabel(partner)) +
                       cell(textOf(*event, "diagnostic")) + cell(formatDateFr(textOf(*event, "dateMiseBasPrevue"))) +
                       cell(textOf(*event, "issue")) + cell(count("nbVivants") + "/" + count("nbNes")));
        }
        body = ui::table({"Saillie", "Partenaire", "Diagnostic", "Mise bas prévue", "Issue", "Petits"}, rows);
    }
    return heading("Reproduction (" + std::to_string(own.size()) + ")") + body;
}

Html productionLine(Registers& registers, std::string_view id)
{
    RawRowsView production = registers.raw(StorageKey::production);
    // Only the number of records is needed, so the raw rows are counted and nothing is gathered.
    // With none, the result is empty markup that the caller can append without a test.
    std::size_t n = static_cast<std::size_t>(
        std::count_if(production.objects.begin(), production.objects.end(),
                      [&](const json::object* row) { return textField(*row, "animalId") == id; }));
    if (n == 0)
        return {};
    return el("p", {{"class", "note"}},
              "Production individuelle enregistrée : " + std::to_string(n) + " relevé(s) dans le module Production.");
}

} // namespace

Html growthChart(const std::vector<const json::object*>& weighings, double height)
{
    // `growthChartPoints` chooses and places the points; this function only draws them. No points
    // means there is no curve to draw, and the sentence takes its place.
    std::vector<ChartPoint> points = growthChartPoints(weighings, height);
    if (points.empty())
        return el("p", {{"class", "note"}},
                  "Au moins deux pesées sont nécessaires pour tracer la courbe de croissance.");
    // The axis lies 28 above the bottom: at the default height of 170 it is at 142, with the dates
    // written below it at 162. Running from 38 to 602, it leaves 38 free on both sides of the
    // 640-wide view box.
    std::string base = coordinate(height - 38 + 10);
    Html body = voidEl("line", {{"x1", "38"}, {"x2", "602"}, {"y1", base}, {"y2", base}, {"stroke", "#c9d8cd"}});
    std::string polyline;
    Html marks;
    // One pass builds both the text of the curve, pairs such as "38,120 602,40", and the marks of
    // each point: its circle, its weight 10 above it and its date at the foot of the chart.
    for (const ChartPoint& point : points) {
        std::string x = coordinate(point.x);
        polyline += (polyline.empty() ? "" : " ") + x + "," + coordinate(point.y);
        marks += voidEl("circle", {{"cx", x},
                                   {"cy", coordinate(point.y)},
                                   {"r", "5"},
                                   {"fill", "#f3a326"},
                                   {"stroke", "#ffffff"},
                                   {"stroke-width", "2"}});
        marks += el("text",
                    {{"x", x},
                     {"y", coordinate(point.y - 10)},
                     {"text-anchor", "middle"},
                     {"font-weight", "bold"},
                     {"font-size", "12"}},
                    formatNumberFr(point.poids) + " kg");
        marks += el("text", {{"x", x}, {"y", coordinate(height - 8)}, {"text-anchor", "middle"}, {"font-size", "11"}},
                    formatDateFr(point.date));
    }
    body += voidEl("polyline", {{"points", polyline},
                                {"fill", "none"},
                                {"stroke", "#0d6538"},
                                {"stroke-width", "3"},
                                {"stroke-linejoin", "round"}});
    // SVG paints in document order, so the marks are added after the curve to lie on top of it.
    body += marks;
    return el("svg",
              {{"class", "chart"},
               {"viewBox", "0 0 640 " + coordinate(height)},
               {"role", "img"},
               {"aria-label", "Courbe de croissance"},
               {"xmlns", "http://www.w3.org/2000/svg"}},
              body);
}

Html animalSheet(AppState& state, const json::object& animal)
{
    // One `today` serves both the age and the running withdrawal, so the two cannot disagree
    // around midnight.
    std::string today = todayIso(state.clock);
    std::string_view id = textField(animal, "id");
    Registers& registers = state.registers;
    Rows herds = registers.rows(StorageKey::troupeaux);
    Rows events = registers.rows(StorageKey::reproduction);
    Rows farms = registers.rows(StorageKey::elevages);
    // These indexes hold pointers into the registers and are valid only while those are unchanged,
    // so nothing may be saved between here and the end of the assembly.
    const RecordsById& byId = recordsById(registers, StorageKey::animaux);
    const RecordGroups& offspring = offspringByParent(registers);
    const CareIndex& care = careIndex(registers);
    std::vector<const json::object*> weighings = weighingsOf(registers, id);
    Html body;
    // An empty result means no withdrawal is running. Otherwise the banner is added first, which
    // puts it above the cards and every section.
    std::string withdrawal = runningWithdrawal(animal, care, today);
    if (!withdrawal.empty())
        body += el("p", {{"class", "sheet-banner"}, {"role", "alert"}},
                   "⚠️ Délai d’attente sanitaire en cours jusqu’au " + formatDateFr(withdrawal) +
                       " : lait et viande non commercialisables.");
    // The same weighings feed the cards, the number in the heading and the curve. The production
    // line comes last and adds nothing when the animal has no production records.
    body += summaryCards(animal, weighings, *herds, today) + identification(animal, *farms) +
            genealogy(animal, byId, offspring) +
            heading("Croissance (" + std::to_string(weighings.size()) + " pesée(s))") + growthChart(weighings) +
            healthSection(animal, care) + reproductionSection(animal, *events, byId) + productionLine(registers, id);
    Html actions = el(
        "div", {{"class", "dialog-actions"}},
        el("button",
           {{"type", "button"},
            {"class", "btn btn-primary"},
            {"hx-get", "/animaux/formulaire?id=" + urlEncode(id)},
            {"hx-swap", "none"}},
           "Modifier la fiche") +
            el("button",
               {{"type", "button"}, {"class", "btn btn-ghost"}, {"hx-post", "/dialogue/fermer"}, {"hx-swap", "none"}},
               "Fermer"));
    std::string title = std::string(speciesIcon(textField(animal, "espece"))) + " " + animalLabel(&animal);
    return ui::dialog("FICHE ANIMAL · " + textOf(animal, "code"), title, body, actions);
}

} // namespace ornaki
