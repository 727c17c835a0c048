// The reports screen and its two export routes. A report is built from the registers as they are when its
// button is pressed; while it is written the report buttons are disabled and a status line says so, since a
// large register takes a moment to lay out.
#include "reports/reports.hpp"

#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/progress.hpp"
#include "core/ui.hpp"
#include "reports/reports_tables.hpp"

namespace ornaki {

namespace {

// The id serves twice: on the screen's root element and in the selector "#rapports button" that
// each export button uses to disable the others. Both must use this constant, or the selector
// would match nothing and the buttons would stay active during an export.
constexpr std::string_view SCREEN_ID = "rapports";
constexpr std::string_view PROGRESS_ID = "rapports-progression";

// A button that asks for one export; every report button stays disabled until its answer.
Html exportButton(std::string_view label, std::string_view format, std::string_view report, std::string_view tone,
                  std::string_view description)
{
    // With hx-swap set to none, htmx puts no response body in place of the button, so the screen
    // stays as it is. The report name goes into the query unescaped, which works because the names
    // in the report table hold only lowercase ASCII letters and hyphens.
    return el("button",
              {{"type", "button"},
               {"class", "btn btn-" + std::string(tone)},
               {"hx-post", "/rapports/" + std::string(format) + "?rapport=" + std::string(report)},
               {"hx-swap", "none"},
               {"hx-disabled-elt", "#" + std::string(SCREEN_ID) + " button"},
               {"hx-indicator", "#" + std::string(PROGRESS_ID)},
               {"aria-label", description}},
              Html(label));
}

Html reportCard(const ReportKind& kind, const ReportsOverview& overview)
{
    // The visible labels are just PDF and CSV on each card, so the title is added to the spoken
    // label, as in "Cheptel : PDF", to tell the buttons apart.
    std::string title(kind.cardTitle);
    return el("article", {{"class", "card report-card"}},
              el("span", {{"class", "report-icon"}, {"aria-hidden", "true"}}, kind.icon) +
                  el("h3", {{"class", "report-title"}}, title) +
                  el("p", {{"class", "card-note"}}, reportDescription(kind, overview)) +
                  el("div", {{"class", "report-actions"}},
                     exportButton("PDF", "pdf", kind.name, "primary", title + " : PDF") +
                         exportButton("CSV", "csv", kind.name, "ghost", title + " : CSV")));
}

Html counters(const ReportsOverview& overview)
{
    auto n = [](std::size_t value) { return formatNumberFr(static_cast<double>(value)); };
    return el("div", {{"class", "cards"}, {"role", "group"}, {"aria-label", "Compteurs des registres"}},
              ui::card("Cheptel", n(overview.presentAnimals), "animaux présents") +
                  ui::card("Production", n(overview.productionRecords), "relevés") +
                  ui::card("Stocks", n(overview.stockLines), "lignes disponibles") +
                  ui::card("Solde", formatNumberFr(overview.balance, 3), "FCFA"));
}

// The result points into the static report table, so it outlives the request. It is null for an
// unknown name, and both exports test that before any register is read.
const ReportKind* requestedReport(const Request& request)
{
    return findReport(request.param("rapport"));
}

Response exportPdf(AppState& state, const Request& request)
{
    Reply reply(state);
    const ReportKind* kind = requestedReport(request);
    if (!kind)
        return reply.alertBox("Impossible d'exporter le PDF : rapport inconnu.").done();
    // Reported without a fraction, because building the table gives no count of steps; the layout
    // callback below supplies one.
    progress::report("Préparation du rapport…");
    ReportTable table = buildReport(*kind, state.registers, textOf(state.structure, "nom"), todayIso(state.clock));
    exportReportPdf(reply, table, [](std::size_t done, std::size_t total) {
        // The casts come before the division: 3 of 12 gives 0.25, where integer division would
        // give 0 until the last step.
        progress::report("Mise en page du rapport PDF…", static_cast<double>(done) / static_cast<double>(total));
    });
    return reply.done();
}

Response exportReportCsv(AppState& state, const Request& request)
{
    Reply reply(state);
    const ReportKind* kind = requestedReport(request);
    if (!kind)
        return reply.alertBox("Impossible d'enregistrer le CSV : rapport inconnu.").done();
    CsvTable csv = buildReportCsv(*kind, state.registers, todayIso(state.clock));
    // The report's key doubles as the file name, for example "stocks-elevage.csv".
    exportCsv(reply, std::string(kind->name) + ".csv", csv.headers, csv.rows);
    return reply.done();
}

} // namespace

Html reportsScreen(AppState& state)
{
    // Computed once and shared by the counters and the cards, so the figures on one screen agree.
    ReportsOverview overview = reportsOverview(state.registers, todayIso(state.clock));
    Html cards;
    for (const ReportKind& kind : reportKinds())
        cards += reportCard(kind, overview);
    // The header button exports the first entry of the report table, so the general report must
    // stay first there.
    Html header = ui::pageHeader("RAPPORTS", "Rapports & exports",
                                 "Générez des documents simples à imprimer ou enregistrer en PDF, ou des tableaux CSV.",
                                 exportButton("Exporter le rapport général", "pdf", reportKinds().front().name,
                                              "primary", "Exporter le rapport général"));
    return el("div", {{"id", SCREEN_ID}, {"class", "reports"}},
              header + counters(overview) +
                  el("p", {{"id", PROGRESS_ID}, {"class", "htmx-indicator report-progress"}, {"role", "status"}},
                     "Export en cours… un rapport volumineux peut prendre quelques secondes.") +
                  el("div", {{"class", "report-cards"}}, cards) +
                  el("p", {{"class", "hint"}},
                     "PDF : enregistre un rapport A4 dans Téléchargements et l’ouvre (navigateur : téléchargement "
                     "direct). CSV : enregistre une copie pour tableur, sans modifier les registres."));
}

// The two POST paths must match those exportButton assembles from "/rapports/" and the format.
void registerReportScreens(Router& router)
{
    router.screen("rapports", reportsScreen);
    router.post("/rapports/pdf", exportPdf);
    router.post("/rapports/csv", exportReportCsv);
}

} // namespace ornaki
