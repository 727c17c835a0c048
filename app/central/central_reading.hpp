// What the central read-only mode reads of the central database, in read-only transactions: the national
// dashboard's index and business intelligence's counts over the non-deleted records of every installation (or
// of one), each installation's kept until it pushes again, and the installations with their last push and
// record counts.
//
// The database groups and counts (by the texts as written); the local rules then run on those groups: names
// are normalised, trimmed and compared here by the same code as on an installation, so a place typed
// "tillaberi" in one installation and "Tillabéri" in another land in the same region. A record's holder,
// animal or herd is looked up within its own installation.
#pragma once

#include "consolidation/central_schema.hpp"
#include "decision/intelligence_rules.hpp"
#include "decision/national_rules.hpp"

#include <map>
#include <string>
#include <vector>

namespace ornaki::central {

struct InstallationRow
{
    std::string id, nom, region;
    std::string lastPush;     // "DD/MM/YYYY à HH:MM (UTC)", "" when it never completed one
    std::string lastPushDate; // YYYY-MM-DD, "" when none
    std::size_t records = 0;  // not deleted (when counted)
    std::string stamp;        // pass, position, last push, sequence: moves whenever its records may have
};

struct CentralReading
{
    std::vector<InstallationRow> installations; // by name, then identity
    decision::NationalIndex national;
    decision::Intelligence intelligence;
};

// One installation's figures as read at its stamp.
struct InstallationFigures
{
    std::string stamp;
    decision::NationalIndex national;
    decision::Intelligence intelligence;
};
using FiguresCache = std::map<std::string, InstallationFigures>; // by installation

// `installation` "" reads every installation; `withCounts` counts each installation's records (all of them are
// read: only for the table of installations). Each installation's figures are read in a snapshot of their own
// and kept in `cache` until its stamp moves (a push), then added together; the list of installations is one
// more snapshot. "" in `error` on success, else the server's first line.
CentralReading readCentral(PGconn* connection, const std::string& installation, bool withCounts, FiguresCache& cache,
                           std::string& error);

} // namespace ornaki::central
