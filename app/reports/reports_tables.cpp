// The reports' tables over the registers as stored. Stored fields go into cells as they are (texts stay
// texts, numbers numbers, a missing field an empty cell); links to breeders, farms, animals and herds are
// looked up through the store's index by id, and a link to nothing reads "Non rattaché" or "—".
#include "reports/reports_tables.hpp"

#include "core/helpers.hpp"
#include "core/store.hpp"
#include "dashboard/dashboard_indicators.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace ornaki {

namespace {

namespace K = StorageKey;

// The first string of an entry is its key: it travels in the export requests, names the CSV file
// and selects the branch in reportDescription and buildReport. A new entry needs a branch in both,
// since a key they don't test falls through to the finance report. The array size must follow too:
// too many entries won't compile, and too few leave blank ones at the end. The order is that of
// the cards, with the general report first for the screen's header button.
constexpr std::array<ReportKind, 12> KINDS = {{
    {"rapport-general-elevage", "Rapport général", "📊", "Rapport général ORNAKI Bovara"},
    {"eleveurs-elevage", "Éleveurs", "🧑🏾", "Rapport des éleveurs"},
    {"elevages-elevage", "Élevages", "🏡", "Rapport des élevages"},
    {"animaux-elevage", "Cheptel", "🏷️", "Rapport du cheptel"},
    {"sante-elevage", "Santé", "💉", "Rapport sanitaire"},
    {"reproduction-elevage", "Reproduction", "🐣", "Rapport de reproduction"},
    {"pesees-elevage", "Pesées", "⚖️", "Rapport des pesées"},
    {"production-elevage", "Production", "🥛", "Rapport de production"},
    {"stocks-elevage", "Stocks", "📦", "Rapport des stocks"},
    {"ventes-elevage", "Ventes", "🛒", "Rapport des ventes"},
    {"achats-elevage", "Achats", "🧾", "Rapport des achats"},
    {"finances-elevage", "Finances", "💰", "Rapport financier"},
}};

// What the reports read of the animals register in one pass, kept until an animal changes.
struct ReportAnimals
{
    std::size_t present = 0;
    // A vector keeps the order of first appearance, which a hash map would lose; each lookup is a
    // linear search over the distinct species.
    std::vector<std::pair<std::string, std::size_t>> species; // present animals, in order of first appearance
    // Keyed by the animal's elevageId as stored, whether or not such a farm exists in the
    // register.
    std::unordered_map<std::string, std::size_t> presentByFarm;
};

// The figures are cached under "reports.animals" and depend on the animals register alone. The
// lambda must therefore read no other register, or a change there would leave the cached result
// out of date. Callers get a reference to the kept value, so it should be used at once and not
// held across a change to an animal.
const ReportAnimals& reportAnimals(Registers& registers)
{
    return registers.derived<ReportAnimals>("reports.animals", {K::animaux}, [&] {
        ReportAnimals figures;
        Rows animals = registers.rows(K::animaux);
        for (const auto& row : *animals) {
            const json::object& animal = row.as_object();
            // The comparison is exact: an animal with another status, or with none, counts in
            // neither the total, the species nor the farms.
            if (textField(animal, "statut") != "Présent")
                continue;
            ++figures.present;
            std::string espece = textOf(animal, "espece");
            // Present animals with the species Bovin, Ovin, Bovin give two entries, Bovin with 2
            // and Ovin with 1. The name is moved into the vector only when no entry has it yet.
            auto found = std::find_if(figures.species.begin(), figures.species.end(),
                                      [&](const auto& s) { return s.first == espece; });
            if (found == figures.species.end())
                figures.species.emplace_back(std::move(espece), 1);
            else
                ++found->second;
            ++figures.presentByFarm[std::string(textField(animal, "elevageId"))];
        }
        return figures;
    });
}

// Joins the counts in their stored order, for example "Bovin : 2 · Ovin : 1". With no present
// animal the text is "aucun", so the cell or summary line is never blank.
std::string speciesBreakdown(const ReportAnimals& animals)
{
    std::string text;
    for (const auto& [espece, count] : animals.species) {
        if (!text.empty())
            text += " · ";
        text += espece + " : " + std::to_string(count);
    }
    return text.empty() ? "aucun" : text;
}

// A number read from a record; unreadable counts as 0.
double amount(const json::object& record, std::string_view field)
{
    // One NaN added to a sum would turn the whole total into NaN, so NaN and infinities become 0
    // here. This is for sums and formatted amounts; cell() keeps the stored value instead.
    double value = jsNumberField(record, field);
    return std::isfinite(value) ? value : 0;
}

// French format with grouped thousands, as the dashboard writes amounts.
std::string fr(double value)
{
    return formatNumberFr(value, 3);
}
std::string frFcfa(double value)
{
    return fr(value) + " FCFA";
}

// Keeps a count as a JSON number, so that the CSV gets a number and not a text.
json::value count(std::size_t n)
{
    return json::value(static_cast<std::uint64_t>(n));
}

// A stored field as a cell: texts and numbers as they are, missing or null empty, anything else as its text
// (so a spreadsheet reads it as text, guarded like any other).
json::value cell(const json::object& record, std::string_view field)
{
    // The pointer is null when the field is missing, and that case ends as the same JSON null as a
    // stored null. A stored 0 or empty text is kept, so "not entered" and "zero" stay distinct in
    // the table.
    const json::value* value = record.if_contains(field);
    if (!value || value->is_null())
        return nullptr;
    if (value->is_string() || value->is_number())
        return *value;
    return json::value(jsString(*value));
}

json::value text(std::string value)
{
    return json::value(std::move(value));
}

// Links to other registers.
struct Links
{
    // Holds a reference only, so a Links must not outlive the registers; each builder makes one on
    // its own stack.
    Registers& registers;

    // A link that leads to no record still gives a readable cell: "Non rattaché" for a breeder or
    // farm, "—" for an animal or herd. The row itself is kept.
    std::string breeder(const json::object& record, std::string_view field)
    {
        const json::object* found = registers.recordById(K::eleveurs, textField(record, field));
        return found ? textOf(*found, "prenom") + " " + textOf(*found, "nom") : "Non rattaché";
    }
    std::string farm(const json::object& record, std::string_view field)
    {
        const json::object* found = registers.recordById(K::elevages, textField(record, field));
        return found ? textOf(*found, "nom") : "Non rattaché";
    }
    // Takes an id already read from a record, for a caller that has to test it first, as
    // reproductionReport does with the male.
    std::string animal(std::string_view id)
    {
        const json::object* found = registers.recordById(K::animaux, id);
        return found ? textOf(*found, "identifiant") : "—";
    }
    std::string animal(const json::object& record, std::string_view field) { return animal(textField(record, field)); }
    std::string herd(const json::object& record, std::string_view field)
    {
        const json::object* found = registers.recordById(K::troupeaux, textField(record, field));
        return found ? textOf(*found, "nom") : "—";
    }
};

std::string totalLine(std::string_view label, std::size_t n)
{
    return std::string(label) + " : " + std::to_string(n);
}

// ---- One builder per report ------------------------------------------------------------------------------

void generalReport(ReportTable& table, Registers& registers, std::string_view structureName, std::string_view today)
{
    DashboardFigures figures = dashboardFigures(registers, today);
    const ReportAnimals& animals = reportAnimals(registers);
    // The year is taken from the figures and not from today's date, so the labels name the very
    // year the births and deaths were counted for.
    std::string year = std::to_string(figures.annual.year);
    table.headers = {"Indicateur", "Valeur"};
    auto row = [&](std::string label, json::value value) { table.rows.push_back({text(std::move(label)), value}); };
    row("Éleveurs", count(figures.impact.breeders));
    row("Élevages", count(figures.impact.farms));
    row("Surface pastorale déclarée", text(fr(figures.impact.declaredSurface) + " ha"));
    row("Cheptel présent", count(animals.present));
    row("Répartition par espèce", text(speciesBreakdown(animals)));
    row("Naissances " + year, count(figures.annual.births));
    row("Mortalités " + year, count(figures.annual.deaths));
    // Counts the whole health register, unlike the births and deaths just above, which are for one
    // year.
    row("Interventions sanitaires", count(registers.rows(K::sante)->size()));
    row("Production enregistrée", text(figures.impact.productionQuantities));
    row("Valeur estimée de la production", text(frFcfa(figures.impact.productionValue)));
    row("Produits en stock", count(figures.economy.stockedProducts));
    row("Recettes", text(frFcfa(figures.economy.receipts)));
    row("Dépenses", text(frFcfa(figures.economy.expenses)));
    row("Solde", text(frFcfa(figures.economy.balance)));
    table.summary = {"Structure : " + std::string(structureName)};
}

void breedersReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Code", "Nom", "Téléphone", "Région", "Commune", "Village", "Espèce principale", "Statut"};
    // The handle stays in a local variable for as long as the array reference taken through it is
    // in use. The other builders that use rows() follow the same pattern.
    Rows breedersRows = registers.rows(K::eleveurs);
    const json::array& breeders = *breedersRows;
    for (const auto& row : breeders) {
        const json::object& b = row.as_object();
        table.rows.push_back({cell(b, "code"), text(textOf(b, "prenom") + " " + textOf(b, "nom")), cell(b, "telephone"),
                              cell(b, "region"), cell(b, "commune"), cell(b, "village"), cell(b, "especePrincipale"),
                              cell(b, "statut")});
    }
    table.summary = {totalLine("Total", breeders.size())};
}

// One row per farm, with the surface summed along the way. The herd column comes from the cached
// animal figures, so the animals are not scanned again for each farm.
void farmsReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Code",         "Élevage",      "Éleveur",     "Type / système",
                     "Localisation", "Surface (ha)", "Orientation", "Cheptel"};
    Links links{registers};
    const ReportAnimals& animals = reportAnimals(registers);
    Rows farmsRows = registers.rows(K::elevages);
    const json::array& farms = *farmsRows;
    double surface = 0;
    for (const auto& row : farms) {
        const json::object& f = row.as_object();
        // The location is the commune, or the region when no commune is entered.
        std::string place = textOf(f, "commune");
        if (place.empty())
            place = textOf(f, "region");
        // A farm without present animals has no entry in the map, hence the 0 below. Animals whose
        // elevageId matches no farm appear in no row, so this column can add up to less than the
        // present herd.
        auto present = animals.presentByFarm.find(std::string(textField(f, "id")));
        // The total reads a missing surface as 0 while its cell stays empty: surfaces of 12, none
        // and 4 give a total of 16.
        surface += amount(f, "superficie");
        table.rows.push_back({cell(f, "code"), cell(f, "nom"), text(links.breeder(f, "eleveurId")),
                              text(textOf(f, "type") + " · " + textOf(f, "systeme")), text(place),
                              cell(f, "superficie"), cell(f, "orientation"),
                              count(present == animals.presentByFarm.end() ? 0 : present->second)});
    }
    table.summary = {totalLine("Total", farms.size()), "Surface : " + fr(surface) + " ha"};
}

// Lists the animals whatever their status, while the summary counts only those present. The total
// under the table can therefore be lower than its number of rows.
void herdRegisterReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Code", "Identifiant", "Espèce / race", "Sexe", "Naissance", "Mère", "Père", "Troupeau", "Statut"};
    Links links{registers};
    Rows animalsRows = registers.rows(K::animaux);
    const json::array& animals = *animalsRows;
    table.rows.reserve(animals.size());
    for (const auto& row : animals) {
        const json::object& a = row.as_object();
        std::string species = textOf(a, "espece");
        // The separator is added only with a race, so an animal without one shows its species
        // alone and no trailing dot.
        if (std::string race = textOf(a, "race"); !race.empty())
            species += " · " + race;
        // Parents and herd are resolved by id for each row, which is affordable because the lookup
        // goes through an index and does not scan the register.
        table.rows.push_back({cell(a, "code"), cell(a, "identifiant"), text(std::move(species)), cell(a, "sexe"),
                              cell(a, "dateNaissance"), text(links.animal(a, "mereId")),
                              text(links.animal(a, "pereId")), text(links.herd(a, "troupeauId")), cell(a, "statut")});
    }
    const ReportAnimals& figures = reportAnimals(registers);
    table.summary = {totalLine("Présents", figures.present), "Par espèce : " + speciesBreakdown(figures)};
}

void healthReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Code", "Date", "Type", "Cible", "Motif", "Produit", "Vétérinaire", "Rappel", "Coût"};
    Links links{registers};
    Rows interventionsRows = registers.rows(K::sante);
    const json::array& interventions = *interventionsRows;
    for (const auto& row : interventions) {
        const json::object& i = row.as_object();
        // A target other than "Animal" is treated as a herd and followed by the number of animals,
        // as in "Troupeau A (25)". If the herd is not found, the count still shows, as "— (25)".
        std::string target = textField(i, "cible") == "Animal"
                                 ? links.animal(i, "animalId")
                                 : links.herd(i, "troupeauId") + " (" + textOf(i, "nbAnimaux") + ")";
        table.rows.push_back({cell(i, "code"), cell(i, "date"), cell(i, "type"), text(std::move(target)),
                              cell(i, "motif"), cell(i, "produit"), cell(i, "veterinaire"), cell(i, "prochainRappel"),
                              cell(i, "cout")});
    }
    table.summary = {totalLine("Interventions", interventions.size())};
}

void reproductionReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Code",       "Femelle",         "Reproducteur", "Saillie",
                     "Diagnostic", "Mise bas prévue", "Issue",        "Vivants / nés"};
    Links links{registers};
    Rows eventsRows = registers.rows(K::reproduction);
    const json::array& events = *eventsRows;
    for (const auto& row : events) {
        const json::object& e = row.as_object();
        // With no male recorded, the column shows the method instead. A male id that matches no
        // animal is a different case and reads "—".
        std::string male = textOf(e, "maleId");
        table.rows.push_back({cell(e, "code"), text(links.animal(e, "femelleId")),
                              male.empty() ? cell(e, "methode") : text(links.animal(male)), cell(e, "dateSaillie"),
                              cell(e, "diagnostic"), cell(e, "dateMiseBasPrevue"), cell(e, "issue"),
                              text(textOf(e, "nbVivants") + "/" + textOf(e, "nbNes"))});
    }
    table.summary = {totalLine("Événements", events.size())};
}

void weighingsReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Code", "Animal", "Date", "Poids (kg)", "Méthode", "État corporel"};
    Links links{registers};
    Rows weighingsRows = registers.rows(K::pesees);
    const json::array& weighings = *weighingsRows;
    // One row per weighing, so the room is taken once and the vector does not reallocate while it
    // grows.
    table.rows.reserve(weighings.size());
    for (const auto& row : weighings) {
        const json::object& w = row.as_object();
        table.rows.push_back({cell(w, "code"), text(links.animal(w, "animalId")), cell(w, "date"), cell(w, "poids"),
                              cell(w, "methode"), cell(w, "noteEtat")});
    }
    table.summary = {totalLine("Pesées", weighings.size())};
}

// Works on the raw view, whose objects are pointers to the records; the same list is then handed
// to quantitiesByUnit for the summary.
void productionReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Code", "Produit", "Éleveur", "Élevage", "Date", "Quantité", "Unité", "Prix unitaire"};
    Links links{registers};
    RawRowsView production = registers.raw(K::production);
    double value = 0;
    for (const json::object* p : production.objects) {
        // Each record adds quantity times unit price, and a missing factor makes the product 0: 20
        // at 500 plus 10 without a price gives 10000.
        value += amount(*p, "quantite") * amount(*p, "prixUnitaire");
        // The quantity cell stays empty when missing, but the price passes through amount(), so a
        // missing price is written as 0 FCFA.
        table.rows.push_back({cell(*p, "code"), cell(*p, "produit"), text(links.breeder(*p, "eleveurId")),
                              text(links.farm(*p, "elevageId")), cell(*p, "dateProduction"), cell(*p, "quantite"),
                              cell(*p, "unite"), text(frFcfa(amount(*p, "prixUnitaire")))});
    }
    table.summary = {"Quantités : " + quantitiesByUnit(production.objects), "Valeur estimée : " + fr(value) + " FCFA"};
}

void stocksReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Code", "Produit", "Catégorie", "Quantité", "Unité", "Emplacement", "Seuil"};
    RawRowsView stocks = registers.raw(K::stocks);
    std::size_t alerts = 0;
    for (const json::object* s : stocks.objects) {
        // The test result is added as 0 or 1, so the sum is the number of lines at their
        // threshold.
        alerts += stockAtThreshold(*s);
        table.rows.push_back({cell(*s, "code"), cell(*s, "produit"), cell(*s, "categorie"), cell(*s, "quantite"),
                              cell(*s, "unite"), cell(*s, "emplacement"), cell(*s, "seuilAlerte")});
    }
    table.summary = {totalLine("Lignes", stocks.objects.size()), totalLine("Alertes", alerts)};
}

// Payments are totalled by sale before the sales are walked, so each sale needs one lookup and not
// a scan of the payments. Payments of 40000 and 10000 for one sale appear as 50000 received.
void salesReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Facture", "Date", "Client", "Objet", "Quantité", "Total TTC (FCFA)", "Encaissé (FCFA)"};
    std::unordered_map<std::string, double> paid; // by sale id
    Rows payments = registers.rows(K::encaissements);
    for (const auto& row : *payments) {
        const json::object& payment = row.as_object();
        // A sale id seen for the first time starts at 0.0. A payment whose id matches no sale is
        // summed here but reaches no row.
        paid[std::string(textField(payment, "venteId"))] += amount(payment, "montant");
    }
    Rows salesRows = registers.rows(K::ventes);
    const json::array& sales = *salesRows;
    for (const auto& row : sales) {
        const json::object& s = row.as_object();
        // A sale without payments is not in the map and shows 0, a number like the other amounts
        // received, not an empty cell.
        auto received = paid.find(std::string(textField(s, "id")));
        table.rows.push_back({cell(s, "code"), cell(s, "date"), cell(s, "client"), cell(s, "produit"),
                              text(textOf(s, "quantite") + " " + textOf(s, "unite")), cell(s, "total"),
                              json::value(received == paid.end() ? 0.0 : received->second)});
    }
    table.summary = {totalLine("Ventes", sales.size())};
}

// The amount stays as stored, so a missing one leaves an empty cell. The summary gives the number
// of purchases and no sum.
void purchasesReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Code", "Date", "Fournisseur", "Nature", "Objet", "Montant (FCFA)", "Écriture"};
    Rows purchasesRows = registers.rows(K::achats);
    const json::array& purchases = *purchasesRows;
    for (const auto& row : purchases) {
        const json::object& p = row.as_object();
        table.rows.push_back({cell(p, "code"), cell(p, "date"), cell(p, "fournisseur"), cell(p, "nature"),
                              cell(p, "libelle"), cell(p, "montant"), cell(p, "financeCode")});
    }
    table.summary = {totalLine("Achats", purchases.size())};
}

// Amounts are written as text with FCFA, and since the CSV reuses these rows it carries the same
// text.
void financesReport(ReportTable& table, Registers& registers)
{
    table.headers = {"Code", "Date", "Type", "Libellé", "Catégorie", "Montant", "Paiement"};
    Rows operationsRows = registers.rows(K::finances);
    const json::array& operations = *operationsRows;
    table.rows.reserve(operations.size());
    for (const auto& row : operations) {
        const json::object& o = row.as_object();
        table.rows.push_back({cell(o, "code"), cell(o, "dateOperation"), cell(o, "type"), cell(o, "libelle"),
                              cell(o, "categorie"), text(frFcfa(amount(o, "montant"))), cell(o, "modePaiement")});
    }
    // The totals come from the dashboard's indicator function, applied to the same array as the
    // rows, so the rules for receipts and expenses are not repeated here.
    EconomicIndicators economy = economicIndicators(operations, {});
    table.summary = {"Recettes : " + frFcfa(economy.receipts), "Dépenses : " + frFcfa(economy.expenses),
                     "Solde : " + frFcfa(economy.balance)};
}

} // namespace

// The span views a constant with static storage, so it stays valid for the whole run and callers
// may keep pointers into it.
std::span<const ReportKind> reportKinds()
{
    return KINDS;
}

// The match is exact and case-sensitive. The loop variable has to be a reference: the address of a
// copy would dangle once the function returned.
const ReportKind* findReport(std::string_view name)
{
    for (const ReportKind& kind : KINDS)
        if (kind.name == name)
            return &kind;
    return nullptr;
}

// Combines the dashboard's figures with plain register sizes, so a card's count matches its table
// without the table being built.
ReportsOverview reportsOverview(Registers& registers, std::string_view today)
{
    DashboardFigures figures = dashboardFigures(registers, today);
    ReportsOverview overview;
    overview.breeders = figures.impact.breeders;
    overview.farms = figures.impact.farms;
    overview.surface = figures.impact.declaredSurface;
    overview.presentAnimals = figures.impact.presentAnimals;
    // All animal records, whatever their status, next to the present ones above. The card then
    // reads, for example, "120 animal(aux) présent(s) sur 150 fiche(s)."
    overview.animals = registers.rows(K::animaux)->size();
    overview.interventions = registers.rows(K::sante)->size();
    overview.reproductionEvents = registers.rows(K::reproduction)->size();
    overview.weighings = registers.rows(K::pesees)->size();
    overview.productionRecords = figures.impact.productionRecords;
    overview.stockLines = registers.raw(K::stocks).objects.size();
    overview.stockAlerts = figures.economy.thresholdAlerts;
    overview.sales = registers.rows(K::ventes)->size();
    overview.purchases = registers.rows(K::achats)->size();
    overview.balance = figures.economy.balance;
    return overview;
}

// Picks the sentence by the report's key. The last return has no test and serves the finance
// report, the one key not compared above.
std::string reportDescription(const ReportKind& kind, const ReportsOverview& o)
{
    auto n = [](std::size_t value) { return formatNumberFr(static_cast<double>(value)); };
    std::string_view name = kind.name;
    if (name == "rapport-general-elevage")
        return "Synthèse des principaux indicateurs de l’élevage.";
    if (name == "eleveurs-elevage")
        return n(o.breeders) + " fiche(s) enregistrée(s).";
    if (name == "elevages-elevage")
        return n(o.farms) + " élevage(s), " + fr(o.surface) + " ha.";
    if (name == "animaux-elevage")
        return n(o.presentAnimals) + " animal(aux) présent(s) sur " + n(o.animals) + " fiche(s).";
    if (name == "sante-elevage")
        return n(o.interventions) + " intervention(s) sanitaire(s).";
    if (name == "reproduction-elevage")
        return n(o.reproductionEvents) + " événement(s) de reproduction.";
    if (name == "pesees-elevage")
        return n(o.weighings) + " pesée(s) enregistrée(s).";
    if (name == "production-elevage")
        return n(o.productionRecords) + " relevé(s) de production.";
    if (name == "stocks-elevage")
        return n(o.stockLines) + " ligne(s), " + n(o.stockAlerts) + " alerte(s).";
    if (name == "ventes-elevage")
        return n(o.sales) + " vente(s).";
    if (name == "achats-elevage")
        return n(o.purchases) + " achat(s).";
    return "Solde : " + fr(o.balance) + " FCFA.";
}

// Sets the title and subtitle for each report, then hands the table to one builder, which fills
// the headers, rows and summary. Only the general report uses the date, and only it repeats the
// structure name in its summary.
ReportTable buildReport(const ReportKind& kind, Registers& registers, std::string_view structureName,
                        std::string_view today)
{
    ReportTable table;
    table.title = std::string(kind.pdfTitle);
    table.subtitle = std::string(structureName);
    std::string_view name = kind.name;
    // The final else stands for the finance report. Callers get their kind from the report table,
    // so an unknown name has already been turned away by findReport.
    if (name == "rapport-general-elevage")
        generalReport(table, registers, structureName, today);
    else if (name == "eleveurs-elevage")
        breedersReport(table, registers);
    else if (name == "elevages-elevage")
        farmsReport(table, registers);
    else if (name == "animaux-elevage")
        herdRegisterReport(table, registers);
    else if (name == "sante-elevage")
        healthReport(table, registers);
    else if (name == "reproduction-elevage")
        reproductionReport(table, registers);
    else if (name == "pesees-elevage")
        weighingsReport(table, registers);
    else if (name == "production-elevage")
        productionReport(table, registers);
    else if (name == "stocks-elevage")
        stocksReport(table, registers);
    else if (name == "ventes-elevage")
        salesReport(table, registers);
    else if (name == "achats-elevage")
        purchasesReport(table, registers);
    else
        financesReport(table, registers);
    return table;
}

CsvTable buildReportCsv(const ReportKind& kind, Registers& registers, std::string_view today)
{
    // Reports other than the general one export the same headers and rows as their PDF. The title,
    // subtitle and summary are dropped, which is why an empty structure name can be passed;
    // headers and rows are moved out because the table ends here.
    if (kind.name != "rapport-general-elevage") {
        ReportTable table = buildReport(kind, registers, {}, today);
        return {std::move(table.headers), std::move(table.rows)};
    }
    // Plain numbers, and no line for health interventions, recorded production or stocked products.
    DashboardFigures figures = dashboardFigures(registers, today);
    const ReportAnimals& animals = reportAnimals(registers);
    std::string year = std::to_string(figures.annual.year);
    CsvTable csv{{"Indicateur", "Valeur"}, {}};
    // Units stand in the labels and values stay numeric, so a spreadsheet can calculate with them:
    // a surface of 12.5 is the number 12.5 under "Surface (ha)", where the PDF has a text ending
    // in "ha". The species breakdown is the one text value.
    auto row = [&](std::string label, json::value value) { csv.rows.push_back({text(std::move(label)), value}); };
    row("Éleveurs", count(figures.impact.breeders));
    row("Élevages", count(figures.impact.farms));
    row("Surface (ha)", json::value(figures.impact.declaredSurface));
    row("Cheptel présent", count(animals.present));
    row("Répartition par espèce", text(speciesBreakdown(animals)));
    row("Naissances " + year, count(figures.annual.births));
    row("Mortalités " + year, count(figures.annual.deaths));
    row("Valeur production (FCFA)", json::value(figures.impact.productionValue));
    row("Recettes (FCFA)", json::value(figures.economy.receipts));
    row("Dépenses (FCFA)", json::value(figures.economy.expenses));
    row("Solde (FCFA)", json::value(figures.economy.balance));
    return csv;
}

} // namespace ornaki
