// The twelve reports of the reports screen: what each card says and the table each one writes, as a PDF
// (title, summary bands, headers, rows) and as a CSV (the same headers and rows, except the general report,
// whose CSV is its own shorter list of plain numbers). Built from the registers as stored; nothing is written.
#pragma once

#include "core/csv.hpp"
#include "core/pdf_report.hpp"
#include "core/registers.hpp"

#include <span>
#include <string>
#include <string_view>

namespace ornaki {

struct ReportKind
{
    std::string_view name; // the file names' base, "animaux-elevage"; also the report's id in URLs
    std::string_view cardTitle;
    std::string_view icon;
    std::string_view pdfTitle;
};

// In the order of the screen's cards, the general report first.
std::span<const ReportKind> reportKinds();
const ReportKind* findReport(std::string_view name);

// What the screen's counters and cards read.
struct ReportsOverview
{
    std::size_t breeders = 0;
    std::size_t farms = 0;
    double surface = 0; // hectares
    std::size_t presentAnimals = 0;
    std::size_t animals = 0; // every status
    std::size_t interventions = 0;
    std::size_t reproductionEvents = 0;
    std::size_t weighings = 0;
    std::size_t productionRecords = 0;
    std::size_t stockLines = 0;
    std::size_t stockAlerts = 0;
    std::size_t sales = 0;
    std::size_t purchases = 0;
    double balance = 0; // FCFA
};
ReportsOverview reportsOverview(Registers& registers, std::string_view today);

// The card's line under its title ("3 fiche(s) enregistrée(s).").
std::string reportDescription(const ReportKind& kind, const ReportsOverview& overview);

// The report as its PDF lays it out; `structureName` is the subtitle, `today` (YYYY-MM-DD) gives the year.
ReportTable buildReport(const ReportKind& kind, Registers& registers, std::string_view structureName,
                        std::string_view today);

struct CsvTable
{
    std::vector<std::string> headers;
    std::vector<CsvRow> rows;
};
// The report's CSV: the PDF's headers and rows, or for the general report its own list.
CsvTable buildReportCsv(const ReportKind& kind, Registers& registers, std::string_view today);

} // namespace ornaki
