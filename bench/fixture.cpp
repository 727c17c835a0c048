// Large cooperative generator: every register a screen lists, at the size of a large cooperative.
#include "fixture.hpp"

#include "commerce/sales_rules.hpp"
#include "core/helpers.hpp"
#include "inventory/production_rules.hpp"
#include "ledger/ledger_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace ornaki::bench {

namespace {

// The length of this table, like that of the three below, is the range handed to pick, so adding
// or removing an entry changes the generated records even though the seed stays the same.
constexpr std::array<const char*, 16> FIRST_NAMES = {"Moussa",   "Aïssa",    "Ibrahim", "Hadiza", "Abdou",   "Mariama",
                                                     "Issoufou", "Zeinabou", "Hamidou", "Fati",   "Oumarou", "Rakia",
                                                     "Souley",   "Balkissa", "Adamou",  "Haoua"};
constexpr std::array<const char*, 12> FAMILY_NAMES = {"Abdoulaye", "Maïga",  "Issa",  "Boubacar", "Souley",  "Hamani",
                                                      "Garba",     "Moussa", "Djibo", "Saidou",   "Idrissa", "Kané"};
constexpr std::array<const char*, 8> REGIONS = {"Niamey", "Tahoua",    "Maradi", "Zinder",
                                                "Dosso",  "Tillabéri", "Agadez", "Diffa"};
constexpr std::array<const char*, 10> VILLAGES = {"Koura",  "Dakoro", "Abalak",  "Filingué", "Tchintabaraden",
                                                  "Mayahi", "Tanout", "Ouallam", "Bermo",    "Gouré"};

// Repeatable source of sample values. A Gen remembers its place in the random sequence, and the
// builders take it by reference, so each continues where the previous one stopped: the order of
// the builder calls is part of the result. Record ids come from newUuid and do not use this
// sequence.
struct Gen
{
    // Fixed seed, so a plain Gen starts the same sequence on each run. Callers that need an
    // independent stream reseed this member after construction.
    std::mt19937 random{20261215};
    // Draws from 0 to n - 1 inclusive. n must be at least 1: with 0, n - 1 wraps to the largest
    // std::size_t and the result is useless as an index.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    // Copies the chosen entry into a std::string, so callers can append to it with + directly. The
    // table must not be empty, because its size goes to pick.
    template <class Array> std::string any(const Array& values) { return values[pick(values.size())]; }
    // Pads to four digits: ("ELV", 7) gives "ELV-0007" and ("ELV", 12345) gives "ELV-12345". The
    // prefix may itself hold a hyphen or a space, as in "TR-2025" or "Encaissement REC".
    std::string code(const char* prefix, std::size_t number)
    {
        std::string digits = std::to_string(number);
        // The test keeps the unsigned subtraction from wrapping: a five-digit number would
        // otherwise ask for 4 - 5 zeros, a huge count.
        if (digits.size() < 4)
            digits.insert(0, 4 - digits.size(), '0');
        return std::string(prefix) + "-" + digits;
    }
    // Both years are included. Year, month and day are drawn in separate statements, which fixes
    // the order of the three draws. The result is year-month-day with zero padding, so the
    // builders can compare dates as plain text.
    std::string date(int fromYear, int toYear)
    {
        // The + 1 makes toYear reachable: 2018 to 2024 asks pick for seven values, 0 to 6. When
        // both years are equal the range is one value and just the month and day vary.
        auto year = fromYear + static_cast<int>(pick(static_cast<std::size_t>(toYear - fromYear + 1)));
        auto month = 1 + static_cast<int>(pick(12));
        // Stopping at 28 makes the day valid in each month, February included, so no calendar
        // check is needed.
        auto day = 1 + static_cast<int>(pick(28));
        // Roomier than the ten characters expected: even three int values at full width, 11
        // characters each, with two hyphens and the terminator need 36 bytes.
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
        return text;
    }
};

// Creation time shared by most records, a constant rather than the clock, so the data does not
// depend on when it is generated.
constexpr const char* INSTANT = "2025-01-15T08:30:00.000Z";

// Departments of the farms, picked from the record's position so the random draws stay the same.
constexpr std::array<const char*, 6> DEPARTMENTS = {"Kollo", "Gaya", "Mirriah", "Dakoro", "Illéla", "Tchirozérine"};
// A region as a user may type it: every fourth record without accents and in lower case ("tillaberi").
std::string typedRegion(std::string region, std::size_t i)
{
    // Decided by the record's position, without a random draw: records 4, 8 and 12 are altered,
    // the ones between them are returned as they came.
    if (i % 4 != 0)
        return region;
    // Needs its own case because the byte-wise lowering below would leave the accented letter in
    // place. It is the one name in REGIONS with an accent; another such name would need a case
    // here too.
    if (region == "Tillabéri")
        return "tillaberi";
    // The cast to unsigned char is required: std::tolower has undefined behaviour for a negative
    // char, which is what the bytes of accented UTF-8 letters are where char is signed.
    std::transform(region.begin(), region.end(), region.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return region;
}
// Digits grouped by thousands with a space, as typed by hand ("1 234").
std::string typedThousands(std::size_t value)
{
    // One space is inserted, before the last three digits, so the grouping suits values below one
    // million; the lots pass at most 2049. 950 stays "950" and 1000 becomes "1 000".
    std::string digits = std::to_string(value);
    return value >= 1000 ? digits.substr(0, digits.size() - 3) + " " + digits.substr(digits.size() - 3) : digits;
}

// Numbers run down from n, so the first row has the highest code, as in a register stored newest
// first. With n at 0 the result is empty, and farms could then not draw an owner from it.
json::array breeders(Gen& g, std::size_t n)
{
    json::array rows;
    // Counting down to 1 rather than 0 lets an unsigned counter end the loop without wrapping.
    // Inside the braces the fields are evaluated in the order written, so inserting, removing or
    // moving a draw changes the values of the fields and records after it.
    for (std::size_t i = n; i >= 1; --i)
        rows.push_back(json::object{{"id", newUuid()},
                                    {"code", g.code("ELV", i)},
                                    {"prenom", g.any(FIRST_NAMES)},
                                    {"nom", g.any(FAMILY_NAMES)},
                                    {"sexe", g.pick(3) == 0 ? "Femme" : "Homme"},
                                    {"categorieAge", g.pick(2) ? "Adulte" : "Jeune"},
                                    {"telephone", "90 " + std::to_string(10 + g.pick(89)) + " 00 00"},
                                    {"region", g.any(REGIONS)},
                                    {"commune", g.any(VILLAGES)},
                                    {"village", g.any(VILLAGES)},
                                    {"especePrincipale", "Bovins"},
                                    {"statut", g.pick(10) ? "Actif" : "Inactif"},
                                    {"createdAt", INSTANT}});
    return rows;
}

// Gives each farm an owner drawn from the breeders already built, so breederRows must hold at
// least one row when n is above 0. A breeder may end up with several farms or with none.
json::array farms(Gen& g, std::size_t n, const json::array& breederRows)
{
    json::array rows;
    for (std::size_t i = n; i >= 1; --i) {
        // Held by reference for this iteration, just to copy the id into eleveurId; the breeder
        // rows are not changed.
        const auto& breeder = breederRows[g.pick(breederRows.size())].as_object();
        // The region is drawn before typedRegion decides whether to alter it, so the altered
        // spelling costs no extra draw. The department depends on i alone: farm 5 gets entry 5 of
        // the table, while farm 6, a multiple of 3, is left blank. The area ranges from 0 to
        // 499.9.
        rows.push_back(json::object{{"id", newUuid()},
                                    {"code", g.code("ELG", i)},
                                    {"nom", "Campement de " + g.any(VILLAGES)},
                                    {"eleveurId", breeder.at("id")},
                                    {"type", "Familial"},
                                    {"systeme", g.pick(2) ? "Sédentaire" : "Transhumant"},
                                    {"superficie", static_cast<double>(g.pick(5000)) / 10},
                                    {"orientation", "Mixte lait-viande"},
                                    {"region", typedRegion(g.any(REGIONS), i)},
                                    {"departement", i % 3 == 0 ? "" : DEPARTMENTS[i % DEPARTMENTS.size()]},
                                    {"commune", g.any(VILLAGES)},
                                    {"village", g.any(VILLAGES)},
                                    {"statut", "Actif"},
                                    {"createdAt", INSTANT}});
    }
    return rows;
}

// Attaches each herd to a farm already built, which must exist when n is above 0. The species
// chosen here is later passed on to the animals of the herd.
json::array herds(Gen& g, std::size_t n, const json::array& farmRows)
{
    json::array rows;
    for (std::size_t i = n; i >= 1; --i) {
        std::string espece(SPECIES[g.pick(4)]); // cattle, sheep, goats and camels
        // paturageId starts empty and is filled later by rotations for herds with an open stay, so
        // herds must not be saved before that step. One herd in twelve is dissolved, which
        // excludes it from rotations and rations.
        rows.push_back(json::object{{"id", newUuid()},
                                    {"code", g.code("TRP", i)},
                                    {"nom", "Troupeau " + std::to_string(i) + " de " + g.any(VILLAGES)},
                                    {"type", g.pick(4) ? "Troupeau" : "Lot"},
                                    {"espece", espece},
                                    {"elevageId", farmRows[g.pick(farmRows.size())].as_object().at("id")},
                                    {"paturageId", ""},
                                    {"objectif", "Mixte"},
                                    {"responsable", g.any(FIRST_NAMES)},
                                    {"dateConstitution", g.date(2018, 2024)},
                                    {"statut", g.pick(12) ? "Actif" : "Dissous"},
                                    {"observations", ""},
                                    {"createdAt", INSTANT},
                                    {"updatedAt", INSTANT}});
    }
    return rows;
}

// Animals oldest first so parents exist before their young; stored newest first like the screen does.
json::array animals(Gen& g, std::size_t n, const json::array& herdRows)
{
    // Index 0 is the oldest animal. Parents are looked up in this vector while it grows, which is
    // why the reversal to newest first waits until the end.
    std::vector<json::object> made;
    made.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
        // The herd fixes the species and the farm of the animal, so the three registers agree.
        // herdRows must not be empty.
        const auto& herd = herdRows[g.pick(herdRows.size())].as_object();
        std::string espece(herd.at("espece").as_string());
        // Two animals in three are female.
        bool female = g.pick(3) != 0;
        std::string mereId, pereId;
        // The first 200 animals are founders without parents, which guarantees a pool to choose
        // from. Of the later ones about half look for parents; the others keep both ids empty.
        if (i > 200 && g.pick(2) == 0) {
            // Gives up after six draws, since the pool mixes species and sexes and may offer no
            // match. An animal can therefore end with both parents, one or none. While one parent
            // is still missing, a second match of the sex already found replaces the first.
            for (int tries = 0; tries < 6 && (mereId.empty() || pereId.empty()); ++tries) {
                // Drawing from the older half keeps a gap between generations. With n = 1200,
                // animal 401 is born in 2016 and chooses among animals 1 to 200, born in 2014 or
                // before.
                const auto& parent = made[g.pick(made.size() / 2)];
                if (parent.at("espece").as_string() != espece)
                    continue;
                (parent.at("sexe").as_string() == "Femelle" ? mereId : pereId) = parent.at("id").as_string();
            }
        }
        // The same year is passed twice, so just the month and day are random. Years rise with i
        // from 2012 to 2024: with n = 1200, animal 600 gives 600 * 12 / 1200 = 6, hence 2018, and
        // the last animal gives 2024.
        std::string birth = g.date(2012 + static_cast<int>(i * 12 / n), 2012 + static_cast<int>(i * 12 / n));
        // May be empty for a species; the race field below tests for that before calling pick,
        // which needs a range of at least 1.
        const auto& breeds = BREEDS(espece);
        std::string statut = "Présent";
        // One animal in three has left the herd. The status decides dateSortie below, and later
        // which animals can be sold, fed into pending services or counted as present.
        if (g.pick(3) == 0)
            statut = std::string(EXIT_STATUSES[g.pick(EXIT_STATUSES.size())]);
        // identifiant is unique because it grows by 7 per animal: number 3 gives NE-100021. The
        // origin depends on the mother alone, so an animal with just a known father is still
        // recorded as bought. Entry date and birth date are the same.
        made.push_back(json::object{{"id", newUuid()},
                                    {"code", g.code("ANI", i)},
                                    {"identifiant", "NE-" + std::to_string(100000 + i * 7)},
                                    {"nom", g.pick(4) == 0 ? g.any(FIRST_NAMES) : ""},
                                    {"espece", espece},
                                    {"race", breeds.empty() ? "" : std::string(breeds[g.pick(breeds.size())])},
                                    {"sexe", female ? "Femelle" : "Mâle"},
                                    {"dateNaissance", birth},
                                    {"naissanceEstimee", g.pick(5) == 0},
                                    {"mereId", mereId},
                                    {"pereId", pereId},
                                    {"troupeauId", herd.at("id")},
                                    {"elevageId", herd.at("elevageId")},
                                    {"origine", mereId.empty() ? "Acheté" : "Né sur place"},
                                    {"dateEntree", birth},
                                    {"statut", statut},
                                    {"dateSortie", statut == "Présent" ? "" : "2025-06-01"},
                                    {"motifSortie", ""},
                                    {"signes", g.pick(3) == 0 ? "robe blanche" : ""},
                                    {"observations", ""},
                                    {"createdAt", INSTANT},
                                    {"updatedAt", INSTANT}});
    }
    // Walks the vector backwards and moves each object out, so made holds emptied objects
    // afterwards and must not be read again.
    json::array rows;
    rows.reserve(n);
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        rows.push_back(std::move(*it));
    return rows;
}

// Health interventions, oldest first then stored newest first: a vaccination campaign on every herd
// each year (with its yearly reminder, so only the latest campaign's stays open; one herd in twenty missed
// this year's, whose reminder is overdue), herd dewormings, individual treatments and care, a few recent
// treatments whose withdrawal still runs on the benchmark day (2025-09-15), and some planned interventions.
json::array interventions(Gen& g, std::size_t n, const json::array& herdRows, const json::array& animalRows)
{
    // n is a target rather than a limit: the herd campaigns are added whatever n is, and
    // individual interventions then fill up to n. With many herds the result can be larger than n.
    std::vector<json::object> made;
    made.reserve(n);
    // Appends one intervention for either a herd or an animal; the other pointer is null. The
    // animal pointer decides the target label, the ids and the head count, so passing both would
    // label the record as an animal's while also storing the herd.
    auto add = [&](std::string date, const char* type, const json::object* herd, const json::object* animal,
                   double delai, std::string rappel, const char* statut) {
        // From 0 to 19500 in steps of 500.
        double cout = static_cast<double>(g.pick(40)) * 500;
        // The code stays blank until the records are sorted, because numbers must follow the
        // dates. For a herd, nbAnimaux is a drawn figure from 20 to 49, not a count of the animals
        // that belong to it.
        made.push_back(json::object{{"id", newUuid()},
                                    {"code", ""},
                                    {"date", std::move(date)},
                                    {"type", type},
                                    {"cible", animal ? "Animal" : "Troupeau"},
                                    {"animalId", animal ? animal->at("id") : json::value("")},
                                    {"troupeauId", herd ? herd->at("id") : json::value("")},
                                    {"motif", g.pick(2) ? "Pasteurellose" : "Parasitisme gastro-intestinal"},
                                    {"produit", g.pick(2) ? "Pastovax" : "Ivermectine 1 %"},
                                    {"dose", "2 ml / animal"},
                                    {"voie", "Injectable sous-cutanée"},
                                    {"veterinaire", "Dr " + g.any(FAMILY_NAMES)},
                                    {"cout", cout},
                                    {"delaiAttenteJours", delai},
                                    {"prochainRappel", std::move(rappel)},
                                    {"statut", statut},
                                    {"observations", ""},
                                    {"nbAnimaux", animal ? 1.0 : static_cast<double>(20 + g.pick(30))},
                                    {"financeId", ""},
                                    {"createdAt", INSTANT}});
    };
    // Formats a chosen date without touching the generator, unlike Gen::date.
    auto day = [](int year, int month, int dayOfMonth) {
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, dayOfMonth);
        return std::string(text);
    };
    // The position h, not a random draw, decides which herds miss a campaign, are under withdrawal
    // or have a planned visit, so these groups have a known size for a given number of herds.
    for (std::size_t h = 0; h < herdRows.size(); ++h) {
        const json::object& herd = herdRows[h].as_object();
        for (int year = 2019; year <= 2025; ++year) {
            // Herds 0, 20, 40 and so on stop at 2024. Herd 0 was vaccinated on 2024-01-10 with a
            // reminder for 2025-01-10, and no later vaccination answers it.
            if (year == 2025 && h % 20 == 0)
                continue;
            // Months 1 to 6 spread the campaigns over half the year. The deworming comes three
            // months later, so it stays within months 4 to 9 and the last one, 2025-09-12, still
            // lies before the benchmark day.
            int month = 1 + static_cast<int>(h % 6);
            // The reminder falls exactly on the date of the next year's campaign, so each campaign
            // closes the one before. For herd 2 the 2023-03-10 vaccination asks for 2024-03-10.
            add(day(year, month, 10), "Vaccination", &herd, nullptr, 0, day(year + 1, month, 10), "Réalisé");
            add(day(year, month + 3, 12), "Déparasitage", &herd, nullptr, 0, "", "Réalisé");
        }
        // Fourteen days from 2025-09-08 run to 2025-09-22, past the benchmark day.
        if (h % 60 == 0) // a herd treated last week: its animals are under withdrawal
            add("2025-09-08", "Traitement", &herd, nullptr, 14, "", "Réalisé");
        // Planned visits fall in October 2025, after the benchmark day, and carry no reminder.
        // Herd 12 gets 2025-10-13, and the modulo keeps the day within 1 to 28.
        if (h % 12 == 0)
            add(day(2025, 10, 1 + static_cast<int>(h % 28)), "Vaccination", &herd, nullptr, 0, "", "Planifié");
    }
    const char* individual[] = {"Traitement", "Soin", "Diagnostic", "Visite vétérinaire"};
    // Runs on the size of made rather than on i, and adds one record per turn, so it ends at
    // exactly n, or adds nothing if the herds already supplied that many. animalRows must have a
    // row when it runs.
    for (std::size_t i = 0; made.size() < n; ++i) {
        const json::object& animal = animalRows[g.pick(animalRows.size())].as_object();
        // The first individual record and then one in 400 are recent.
        bool recent = i % 400 == 0;
        // A recent treatment dates from 2025-09-01 to 2025-09-14 with a 21-day withdrawal. Even
        // the earliest runs until 2025-09-22. The others date from 2024 at the latest, with 0, 7
        // or 14 days.
        add(recent ? day(2025, 9, 1 + static_cast<int>(g.pick(14))) : g.date(2019, 2024), individual[g.pick(4)],
            nullptr, &animal, recent ? 21 : static_cast<double>(g.pick(3) * 7), "", "Réalisé");
    }
    // Text order equals date order for zero-padded dates. The stable sort keeps records of the
    // same day in the order they were added, so the codes given next are repeatable.
    std::stable_sort(made.begin(), made.end(), [](const json::object& a, const json::object& b) {
        return a.at("date").as_string() < b.at("date").as_string();
    });
    json::array rows;
    rows.reserve(made.size());
    // The test decrements before the body runs, so i goes from the last index down to 0 without an
    // unsigned wrap.
    for (std::size_t i = made.size(); i-- > 0;) {
        // Numbered from the sorted position: the oldest record is SAN-0001 and ends as the last
        // row, while the first row carries the highest number.
        made[i]["code"] = g.code("SAN", i + 1);
        rows.push_back(std::move(made[i]));
    }
    return rows;
}

// The cash book, newest first; about one operation in eight was written by another module, with its origin.
json::array financeOperations(Gen& g, std::size_t n, int firstYear)
{
    // Labels are drawn independently of whether the operation is an income or an expense; the
    // category is what follows the type.
    constexpr std::array<const char*, 6> LABELS = {"Achat de tourteau",  "Salaire du berger", "Vente de lait",
                                                   "Location de camion", "Cotisation",        "Vente de taurillons"};
    constexpr std::array<const char*, 4> MODES = {"Espèces", "Mobile Money", "Virement", "Autre"};
    json::array rows;
    for (std::size_t i = n; i >= 1; --i) {
        // Kept in a variable because the type, the category and the kind of origin must all agree
        // with it.
        bool income = g.pick(3) == 0;
        // Amounts run from 500 to 200000 in steps of 500. The date is drawn independently of i, so
        // rows are ordered by code and not by date.
        json::object operation{{"id", newUuid()},
                               {"code", g.code("FIN", i)},
                               {"type", income ? "Recette" : "Dépense"},
                               {"dateOperation", g.date(firstYear, 2025)},
                               {"libelle", g.any(LABELS)},
                               {"categorie", income ? "Vente de produits" : "Alimentation"},
                               {"montant", static_cast<double>(500 * (1 + g.pick(400)))},
                               {"modePaiement", g.any(MODES)},
                               {"observations", g.pick(2) ? "" : "Réglé au marché"},
                               {"createdAt", INSTANT}};
        // Gen::code is used with a prefix of two words: income number 42 gets "Encaissement
        // REC-0042". The number is the operation's own and is not looked up among the receipts or
        // interventions. Rows without an origin lack the key altogether.
        if (g.pick(8) == 0)
            operation["origine"] = income ? g.code("Encaissement REC", i) : g.code("Santé SAN", i);
        rows.push_back(std::move(operation));
    }
    return rows;
}

// Training courses, appended in date order as the screen adds them.
json::array trainings(Gen& g, std::size_t n)
{
    // The theme, the trainer and the status are drawn separately, so a status says nothing about
    // the dates of the course.
    constexpr std::array<const char*, 6> THEMES = {
        "Santé animale",         "Alimentation du bétail",           "Hygiène de la traite",
        "Gestion des pâturages", "Vaccination des petits ruminants", "Gestion de coopérative"};
    constexpr std::array<const char*, 3> STATUSES = {"Planifiée", "En cours", "Terminée"};
    json::array rows;
    for (std::size_t i = 0; i < n; ++i) {
        // Kept because the end date is computed from it.
        std::string start = g.date(2020, 2025);
        // Adding 0 to 4 days means a course lasts one to five days, and its end cannot come before
        // its start.
        rows.push_back(json::object{{"id", newUuid()},
                                    {"theme", g.any(THEMES)},
                                    {"formateur", "Dr " + g.any(FIRST_NAMES) + " " + g.any(FAMILY_NAMES)},
                                    {"lieu", g.any(VILLAGES)},
                                    {"dateDebut", start},
                                    {"dateFin", addDays(start, static_cast<double>(g.pick(5)))},
                                    {"statut", g.any(STATUSES)}});
    }
    return rows;
}

// Imitates free typing for the checks that pass through it: one value loses its capital and gains
// a trailing space, another loses its accent and capital. Readers of these rows must normalise the
// text to match the standard values.
std::string lowerResult(std::string result)
{
    if (result == "Non conforme")
        return "non conforme ";
    if (result == "À vérifier")
        return "a verifier";
    // "Conforme" reaches this point and is returned as is, so not every record sent here differs
    // from the standard spelling.
    return result;
}

// Appends in ascending lot number while the dates are drawn freely, so the rows are not sorted by
// date.
json::array qualityChecks(Gen& g, std::size_t n)
{
    constexpr std::array<const char*, 5> PRODUCTS = {"Lait cru", "Lait caillé", "Viande bovine", "Fromage peul",
                                                     "Beurre"};
    constexpr std::array<const char*, 3> RESULTS = {"À vérifier", "Conforme", "Non conforme"};
    json::array rows;
    // Both branches of the result draw once from RESULTS, so the altered spelling does not shift
    // the sequence. The lot number i + 1 makes each label distinct even when the product and the
    // year repeat.
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back(json::object{{"id", newUuid()},
                                    {"date", g.date(2022, 2025)},
                                    {"produitLot", g.any(PRODUCTS) + " – Lot " + std::to_string(2022 + g.pick(4)) +
                                                       "-" + std::to_string(i + 1)},
                                    // Now and then a result typed in lower case with a trailing space.
                                    {"resultat", i % 11 == 0 ? lowerResult(g.any(RESULTS)) : g.any(RESULTS)},
                                    {"observations", g.pick(3) == 0 ? "Acidité à surveiller" : ""}});
    return rows;
}

// About 2 weighings per animal (present or gone), a month or more apart from mid-2024 on, mostly gaining;
// stored newest first like the screen does.
json::array weighings(Gen& g, const json::array& animalRows, std::size_t years)
{
    // Longer histories start 365 days earlier per extra year, leap days not counted: two years
    // begin on 2023-06-02.
    const std::string from = years == 1 ? "2024-06-01" : addDays("2024-06-01", -365.0 * static_cast<double>(years - 1));
    constexpr const char* METHODS[] = {"Balance", "Ruban barymétrique", "Estimation visuelle"};
    // Reference weight per species, scaled for each animal below. std::less<> makes the lookup
    // heterogeneous, so find accepts the JSON string without a temporary std::string.
    const std::map<std::string, double, std::less<>> adultWeight = {
        {"Bovin", 300}, {"Ovin", 35}, {"Caprin", 28}, {"Camelin", 420}};
    std::vector<json::object> made;
    for (const auto& row : animalRows) {
        const auto& animal = row.as_object();
        // The later of birth and start of history, compared as text, so an animal is not weighed
        // before it was born.
        std::string date = std::max(std::string(animal.at("dateNaissance").as_string()), from);
        auto base = adultWeight.find(animal.at("espece").as_string());
        // Starts at 60 to 99 percent of the reference, so 180 to 297 for "Bovin". A species
        // missing from the table falls back to 50.
        double poids = (base == adultWeight.end() ? 50 : base->second) * (0.6 + static_cast<double>(g.pick(40)) / 100);
        // The draw of 0 to 4 is made once, on entry, then multiplied by the years. That averages
        // two weighings per year of history, and some animals get none.
        for (std::size_t n = g.pick(5) * years; n > 0; --n) {
            // Each gap is counted from the previous weighing, 20 to 119 days, so the dates of one
            // animal strictly increase.
            date = addDays(date, static_cast<double>(20 + g.pick(100)));
            // Nothing is recorded from the benchmark day on. The dates only grow, so once one is
            // too late the rest of this animal's weighings are dropped, which can leave it with
            // fewer than drawn.
            if (date > "2025-09-14")
                break;
            // The code counts all weighings so far and therefore follows the animals one after
            // another, not the dates. The stored weight is rounded to one decimal while poids
            // keeps its full precision for the next step. Condition scores go from 2 to 4 by
            // halves.
            made.push_back(json::object{{"id", newUuid()},
                                        {"code", g.code("PES", made.size() + 1)},
                                        {"animalId", animal.at("id")},
                                        {"date", date},
                                        {"poids", std::round(poids * 10) / 10},
                                        {"methode", METHODS[g.pick(3)]},
                                        {"noteEtat", 2 + static_cast<double>(g.pick(5)) / 2},
                                        {"observations", ""},
                                        {"createdAt", INSTANT}});
            // Prepares the next weighing: one time in twenty a loss of 5 percent, otherwise a gain
            // of 2 to 9 percent. An animal at 200 goes to 190 or to between 204 and 218.
            poids *= g.pick(20) == 0 ? 0.95 : 1.02 + static_cast<double>(g.pick(8)) / 100;
        }
    }
    // Reversal of the whole list: animals come in the opposite order to animalRows, with the
    // latest weighing of each one first.
    json::array rows;
    rows.reserve(made.size());
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        rows.push_back(std::move(*it));
    return rows;
}

// Reproduction events of the females: every young whose mother is recorded was born of a closed birth
// (its record among the event's young), then failures, abortions and stillbirths up to `n`, and a pending
// service for some present females without one. Codes follow the service dates; stored newest first.
json::array reproductionEvents(std::size_t n, const json::array& animalRows)
{
    // A private generator, so this function's draws depend on its input alone and leave the
    // caller's sequence untouched.
    Gen g;
    g.random.seed(4242);
    // These pointers, and the text views used as keys below, refer into animalRows, which must
    // stay unchanged until the function returns.
    std::vector<const json::object*> females, presentFemales;
    std::unordered_map<std::string_view, const json::object*> byId;
    for (const auto& row : animalRows) {
        const json::object& animal = row.as_object();
        byId.emplace(textField(animal, "id"), &animal);
        // Males are indexed by id above but go no further, since events belong to females.
        if (textField(animal, "sexe") != "Femelle")
            continue;
        females.push_back(&animal);
        if (textField(animal, "statut") == "Présent")
            presentFemales.push_back(&animal);
    }
    std::vector<json::object> made;
    // Builds an event in its open state: service done, expected birth one gestation later, nothing
    // born. Callers overwrite the fields that differ, so a new kind of event needs just its
    // differences. An empty male id means insemination. The lambda draws nothing from the
    // generator.
    auto event = [&](const json::object& female, const std::string& saillie, std::string_view maleId) {
        return json::object{{"id", newUuid()},
                            {"code", ""},
                            {"femelleId", female.at("id")},
                            {"maleId", maleId},
                            {"methode", maleId.empty() ? "Insémination artificielle" : "Saillie naturelle"},
                            {"dateSaillie", saillie},
                            {"diagnostic", "Gestante"},
                            {"dateMiseBasPrevue", addDays(saillie, GESTATION_DAYS(textField(female, "espece")))},
                            {"dateMiseBas", ""},
                            {"issue", "En attente"},
                            {"nbNes", 0},
                            {"nbVivants", 0},
                            {"petitsIds", json::array()},
                            {"observations", ""},
                            {"createdAt", INSTANT}};
    };
    // Births of the recorded young.
    for (auto it = animalRows.rbegin(); it != animalRows.rend() && made.size() < n; ++it) {
        // Rows are newest first, so the reverse walk handles the oldest young first; if n is
        // reached, the births left out are the most recent.
        const json::object& young = it->as_object();
        auto mother = byId.find(textField(young, "mereId"));
        // An empty or unknown mother id is not in the index, so founders and animals without a
        // recorded mother are skipped here.
        if (mother == byId.end())
            continue;
        std::string birth(textField(young, "dateNaissance"));
        const json::object& female = *mother->second;
        // Working back from the birth by the gestation of the mother's species makes the expected
        // date equal the actual one.
        json::object e =
            event(female, addDays(birth, -GESTATION_DAYS(textField(female, "espece"))), textField(young, "pereId"));
        // A twin birth counts two born and one alive, because the register has one animal for this
        // event and petitsIds lists just that one.
        bool twins = g.pick(10) == 0;
        e["dateMiseBas"] = birth;
        e["issue"] = g.pick(8) ? "Mise bas normale" : "Mise bas difficile";
        e["nbNes"] = twins ? 2 : 1;
        e["nbVivants"] = 1;
        e["petitsIds"] = json::array{young.at("id")};
        made.push_back(std::move(e));
    }
    // Services that ended without a recorded young.
    std::size_t pending = std::min<std::size_t>(600, presentFemales.size());
    // Room is kept for the pending services to come. Adding on the left avoids n - pending, which
    // would wrap when n is smaller. If births have already used that room the loop does not run,
    // and the pending services are still added, so the total can exceed n.
    while (made.size() + pending < n) {
        const json::object& female = *females[g.pick(females.size())];
        std::string saillie = g.date(2016, 2024);
        // A service must come after the female's birth. Rejected pairs are not counted: the loop
        // draws another female and another date.
        if (saillie <= textField(female, "dateNaissance"))
            continue;
        json::object e = event(female, saillie, "");
        // Three equally likely endings. 0 is a failure with a negative diagnosis and no end date;
        // 1 is an abortion and 2 a stillbirth, both dated 120 days after the service, the latter
        // with one born and none alive.
        std::size_t kind = g.pick(3);
        e["issue"] = kind == 0 ? "Échec" : kind == 1 ? "Avortement" : "Mort-né";
        e["diagnostic"] = kind == 0 ? "Vide" : "Gestante";
        if (kind != 0)
            e["dateMiseBas"] = addDays(saillie, 120);
        if (kind == 2)
            e["nbNes"] = 1;
        made.push_back(std::move(e));
    }
    // Pending services, one per female.
    std::unordered_map<std::string_view, bool> served;
    // Tries this many females rather than adding this many events: the ones rejected below are not
    // replaced, so the result may hold fewer.
    for (std::size_t i = 0; i < pending; ++i) {
        // A fixed stride scatters the choice over the list without a draw. With 1000 present
        // females the positions are 0, 919, 838 and so on. If the list size were a multiple of
        // 7919 the same position would return, which the served check handles.
        const json::object& female = *presentFemales[(i * 7919) % presentFemales.size()];
        // Served within one gestation before the benchmarks' day, a few of them overdue.
        int gestation = GESTATION_DAYS(textField(female, "espece"));
        // Normally less than one gestation back, so the birth is expected on 2025-09-15 or later.
        // One time in twenty a full gestation is added, which puts the expected date on 2025-09-14
        // or before, with the event still open.
        int back = static_cast<int>(g.pick(static_cast<std::size_t>(gestation))) + (g.pick(20) == 0 ? gestation : 0);
        json::object e = event(female, addDays("2025-09-14", -back), "");
        // The order of the two tests matters: a female rejected for a service dated before her
        // birth is not marked as served, because the emplace is then not evaluated. A failed
        // emplace means she already has a pending service.
        if (textField(e, "dateSaillie") <= textField(female, "dateNaissance") ||
            !served.emplace(textField(female, "id"), true).second)
            continue;
        // Half are confirmed and half not yet examined; the issue keeps its waiting value from
        // event.
        e["diagnostic"] = g.pick(2) ? "Gestante" : "Non fait";
        made.push_back(std::move(e));
    }
    // Merges the three groups into one timeline. It must come before the codes are given, as they
    // number the sorted positions.
    std::stable_sort(made.begin(), made.end(), [](const json::object& a, const json::object& b) {
        return textField(a, "dateSaillie") < textField(b, "dateSaillie");
    });
    json::array rows;
    rows.reserve(made.size());
    // i is one more than the index, which makes it both the loop bound that ends cleanly at 1 and
    // the number in the code.
    for (std::size_t i = made.size(); i >= 1; --i) {
        made[i - 1]["code"] = g.code("REP", i);
        rows.push_back(std::move(made[i - 1]));
    }
    return rows;
}

// Processing lots newest first, a few cancelled or with quantities left empty.
json::array processingLots(Gen& g, std::size_t n)
{
    // This table and PRODUCTS are parallel: one index selects the material and what is made from
    // it, so an entry added to one needs its partner in the other, and a look at the unit chosen
    // below.
    constexpr std::array<const char*, 4> MATERIALS = {"Lait cru", "Viande bovine", "Peaux", "Lait de chamelle"};
    constexpr std::array<const char*, 4> PRODUCTS = {"Fromage wagashi", "Kilichi", "Cuir tanné", "Yaourt"};
    constexpr std::array<const char*, 4> STATUSES = {"Planifiée", "En cours", "Terminée", "Annulée"};
    json::array rows;
    for (std::size_t i = n; i >= 1; --i) {
        // Also selects the unit: 2, the hides, counts in "unités", 1, the meat, in kg, and both
        // milks in litres.
        std::size_t kind = g.pick(MATERIALS.size());
        // From 50 to 2049, so some values are long enough for the thousands space and others are
        // not.
        std::size_t input = 50 + g.pick(2000);
        // Quantities are text as typed by hand. For an input of 1234 the entry is "1 234", and
        // with a divisor of 3 the output is 1234 / 3 = 411 in whole numbers, written "411,5" with
        // a decimal comma. One entry in twenty is blank, while its output is still derived from
        // the input.
        rows.push_back(json::object{{"id", newUuid()},
                                    {"date", g.date(2022, 2025)},
                                    {"reference", g.code("TR-2025", i)},
                                    {"matiere", MATERIALS[kind]},
                                    {"produitFini", PRODUCTS[kind]},
                                    {"quantiteEntree", g.pick(20) == 0 ? std::string() : typedThousands(input)},
                                    {"quantiteSortie", std::to_string(input / (2 + g.pick(4))) + ",5"},
                                    {"unite", kind == 2   ? "unités"
                                              : kind == 1 ? "kg"
                                                          : "litres"},
                                    {"atelier", "Atelier de " + g.any(VILLAGES)},
                                    {"responsable", g.any(FIRST_NAMES) + " " + g.any(FAMILY_NAMES)},
                                    {"statut", STATUSES[g.pick(STATUSES.size())]},
                                    {"observations", ""}});
    }
    return rows;
}

// The login name is built from the unpadded number and is therefore unique, while first and last
// names may repeat.
json::array users(Gen& g, std::size_t n)
{
    constexpr std::array<const char*, 6> ROLES = {"Administrateur", "Responsable", "Agent de terrain",
                                                  "Vétérinaire",    "Comptable",   "Consultant"};
    json::array rows;
    for (std::size_t i = n; i >= 1; --i)
        rows.push_back(json::object{{"id", newUuid()},
                                    {"nom", g.any(FAMILY_NAMES)},
                                    {"prenom", g.any(FIRST_NAMES)},
                                    {"identifiant", "agent" + std::to_string(i)},
                                    {"fonction", "Agent d'élevage"},
                                    {"structure", "Coopérative de " + g.any(REGIONS)},
                                    {"role", ROLES[g.pick(ROLES.size())]},
                                    {"statut", g.pick(8) == 0 ? "Suspendu" : "Actif"},
                                    {"createdAt", INSTANT}});
    return rows;
}

// Stock articles, their movements and the feed rations, built in time order so that every movement's
// before and after follow each other and each article ends at its last movement's balance; written
// newest first. A third of the articles are feeds; each ration is one of the movements.
struct StockRegisters
{
    // All three are handed back newest first. productionRegisters later puts its own rows in front
    // of the articles and movements.
    json::array articles, movements, rations;
};

// Replays the movements one by one against a running balance kept in each article, so the final
// stock is the result of its history and not a separate draw.
StockRegisters stockRegisters(Gen& g, const FixtureSize& size, const json::array& herdRows)
{
    constexpr std::array<const char*, 4> CATEGORIES = {"Production", "Aliment", "Vétérinaire", "Autre"};
    constexpr std::array<const char*, 6> FEEDS = {"Foin de brousse", "Tourteau d'arachide", "Son de blé",
                                                  "Paille de mil",   "Pierre à lécher",     "Fanes de niébé"};
    constexpr std::array<const char*, 5> OTHERS = {"Lait caillé", "Vaccin PPR", "Ivermectine", "Beurre", "Cordes"};
    constexpr std::array<const char*, 4> UNITS = {"kg", "sacs", "bottes", "litres"};
    StockRegisters out;
    std::vector<json::object> articles;
    // Positions rather than pointers, because the articles vector is still growing while this list
    // is filled.
    std::vector<std::size_t> feeds;
    for (std::size_t i = 1; i <= size.stockArticles; ++i) {
        // Articles 1, 4, 7 and so on are feeds by construction, which ensures that rations have
        // something to draw on as soon as there is one article.
        bool feed = i % 3 == 1;
        std::string categorie = feed ? "Aliment" : CATEGORIES[g.pick(CATEGORIES.size())];
        // The drawn categories include feed as well, so some of the other articles join the list.
        // The position is taken before the push, when it equals the index the new article will
        // get.
        if (feed || categorie == "Aliment")
            feeds.push_back(articles.size());
        // The quantity starts at 0 and is set by the movements; an article that receives none
        // stays at 0. The number at the end of the product name keeps names distinct. One article
        // in four has an alert threshold of 50.
        articles.push_back(json::object{{"id", newUuid()},
                                        {"code", g.code("STK", i)},
                                        {"produit", (feed ? g.any(FEEDS) : g.any(OTHERS)) + " " + std::to_string(i)},
                                        {"categorie", categorie},
                                        {"quantite", 0},
                                        {"unite", UNITS[g.pick(UNITS.size())]},
                                        {"emplacement", "Magasin de " + g.any(VILLAGES)},
                                        {"seuilAlerte", g.pick(4) ? 0 : 50},
                                        {"observations", g.pick(3) ? "" : "Contrôle mensuel"},
                                        {"createdAt", INSTANT}});
    }
    // Rations go to active herds. The pointers refer into herdRows, and at least one active herd
    // must exist once a ration is made.
    std::vector<const json::object*> activeHerds;
    for (const auto& row : herdRows)
        if (textField(row.as_object(), "statut") == "Actif")
            activeHerds.push_back(&row.as_object());
    // Movements spread from 2024-01-01 to the benchmarks' day, 2025-09-15 (623 days); a ration every
    // stockMovements / distributions movements.
    std::size_t n = size.stockMovements;
    // Spacing between rations: 1000 movements for 300 rations gives 3. The minimum of 1 avoids a
    // modulo by zero when there are fewer movements than rations, and n + 1 is a spacing that the
    // loop cannot reach when no ration is wanted.
    std::size_t every = size.distributions ? std::max<std::size_t>(1, n / size.distributions) : n + 1;
    std::size_t rationNumber = 0;
    // Further years of history start that many years earlier.
    const std::size_t span = 623 + 365 * (size.years - 1);
    const std::string first = addDays("2024-01-01", -365.0 * static_cast<double>(size.years - 1));
    for (std::size_t m = 0; m < n; ++m) {
        // Whole-number division spreads the movements evenly: number 500 of 1000 over 623 days
        // falls on day 311. As m stays below n the result stays below span, so the last date is
        // 2025-09-14 at the latest.
        std::string day = addDays(first, static_cast<double>(m * span / n));
        char instant[40];
        // Hours run from 6 to 17 and minutes from 0 to 59, both taken from m. They do not rise
        // steadily within a day, so it is the position in the array that carries the order of
        // movements on the same date.
        std::snprintf(instant, sizeof instant, "%sT%02zu:%02zu:00.000Z", day.c_str(), 6 + m % 12, m % 60);
        // Picks the last movement of each group, so with a spacing of 3 movements 2, 5 and 8. It
        // is a wish at this stage: the state of the stock can still turn it into a delivery.
        bool ration = m % every == every - 1 && rationNumber < size.distributions && !feeds.empty();
        json::object& article = articles[ration ? feeds[g.pick(feeds.size())] : g.pick(articles.size())];
        // The balance left by the previous movement. to_number accepts both the integer 0 set at
        // creation and the floating values written later.
        double before = article.at("quantite").to_number<double>();
        std::string type = "Entrée";
        double quantity = static_cast<double>(20 + g.pick(200));
        std::string motif = "Réception fournisseur";
        // An empty article must be filled before anything can leave it, so this case comes first,
        // even for a planned ration. The quantity of 20 to 219 is multiplied by 20, which gives
        // 400 to 4380 and lets many withdrawals follow.
        if (before == 0) {
            motif = "Stock initial";
            quantity *= 20;
        } else if (ration || g.pick(4) == 0) {
            type = "Sortie";
            // A quarter of the draw, 5 to 54.75, capped at the balance so that stock cannot go
            // below zero. Taking everything brings the balance to 0 and makes the next movement a
            // refill.
            quantity = std::min(quantity / 4, before);
            motif = "Consommation";
        } else if (g.pick(10) == 0) {
            type = "Ajustement";
            // For an adjustment the quantity is the counted balance, not a difference: 430 in the
            // books becomes 408.
            quantity = std::floor(before * 0.95);
            motif = "Inventaire";
        }
        // Drops the ration if the article was empty and the movement became an entry. That slot is
        // not made up later, so there may be fewer rations than asked for.
        ration = ration && type == "Sortie";
        // The three types read the quantity differently: it is added for an entry, subtracted for
        // a withdrawal, and replaces the balance for an adjustment.
        double after = type == "Entrée" ? before + quantity : type == "Sortie" ? before - quantity : quantity;
        // Made ahead of both records because the ration stores the id of its movement.
        std::string movementId = newUuid();
        if (ration) {
            const json::object& herd = *activeHerds[g.pick(activeHerds.size())];
            // Incremented just for rations that really take place, so their codes have no gaps.
            std::string code = g.code("ALI", ++rationNumber);
            // Replaces the general reason, so the movement names the herd that was fed. The
            // movement is written after this block in order to pick up the new text.
            motif = "Ration " + textOf(herd, "code") + " · " + textOf(herd, "nom");
            out.rations.push_back(json::object{{"id", newUuid()},
                                               {"code", code},
                                               {"date", day},
                                               {"troupeauId", herd.at("id")},
                                               {"stockId", article.at("id")},
                                               {"stockCode", article.at("code")},
                                               {"aliment", article.at("produit")},
                                               {"quantite", quantity},
                                               {"unite", article.at("unite")},
                                               {"movementId", movementId},
                                               {"observations", g.pick(4) ? "" : "Complément de saison sèche"},
                                               {"createdAt", instant}});
        }
        out.movements.push_back(json::object{{"id", movementId},
                                             {"stockId", article.at("id")},
                                             {"stockCode", article.at("code")},
                                             {"produit", article.at("produit")},
                                             {"type", type},
                                             {"quantite", quantity},
                                             {"avant", before},
                                             {"apres", after},
                                             {"motif", motif},
                                             {"createdAt", instant}});
        // Carries the balance to the next movement of the same article. Without this line the
        // chain of before and after values would break and the article would stay at 0.
        article["quantite"] = after;
    }
    // Runs once all movements are applied, since moving the articles out empties them and their
    // balances must be final.
    for (auto it = articles.rbegin(); it != articles.rend(); ++it)
        out.articles.push_back(std::move(*it));
    // Reversed in place, as these two were appended from the oldest on.
    std::reverse(out.movements.begin(), out.movements.end());
    std::reverse(out.rations.begin(), out.rations.end());
    return out;
}

// Pastures of the farms and commons, and each active herd's grazing history: four closed stays, then, for
// two herds in three, the stay still open (some past their planned exit), which the herd names as its own.
// A generator of its own, so the other registers come out as before.
json::array pastures(Gen& g, std::size_t n, const json::array& farmRows)
{
    constexpr std::array<const char*, 6> TYPES = {"Pâturage naturel", "Prairie",  "Enclos",
                                                  "Parc de nuit",     "Bâtiment", "Point d'eau"};
    json::array rows;
    for (std::size_t i = n; i >= 1; --i) {
        // One pasture in five is common land. It has no farm, and in that case no farm is drawn at
        // all, so the two cases use a different number of draws.
        bool common = g.pick(5) == 0;
        // The type is weighted: three chances in eight go straight to the first entry and the rest
        // draw among all six, so a little under half are natural pasture. One capacity in six is
        // 0, the others are 10 to 159. Coordinates are stored as text.
        rows.push_back(json::object{
            {"id", newUuid()},
            {"code", g.code("PAT", i)},
            {"nom", "Parcours " + std::to_string(i) + " de " + g.any(VILLAGES)},
            {"type", TYPES[g.pick(8) < 3 ? 0 : g.pick(TYPES.size())]},
            {"elevageId", common ? json::value("") : farmRows[g.pick(farmRows.size())].as_object().at("id")},
            {"superficie", static_cast<double>(5 + g.pick(400))},
            {"capaciteUBT", static_cast<double>(g.pick(6) == 0 ? 0 : 10 + g.pick(150))},
            {"pointEau", g.pick(3) == 0 ? "Oui" : "Non"},
            {"reposMinJours", static_cast<double>(g.pick(46))},
            {"region", g.any(REGIONS)},
            {"commune", g.any(VILLAGES)},
            {"village", g.any(VILLAGES)},
            {"latitude", std::to_string(12 + g.pick(8)) + "." + std::to_string(g.pick(1000))},
            {"longitude", std::to_string(1 + g.pick(12)) + "." + std::to_string(g.pick(1000))},
            {"statut", g.pick(15) == 0 ? "Inactif" : "Actif"},
            {"observations", ""},
            {"createdAt", INSTANT},
            {"updatedAt", INSTANT}});
    }
    return rows;
}

// Takes herdRows by non-const reference and writes the current pasture into it, so it must run
// after the herds are built and before they are saved. Dissolved herds are passed over and get no
// stay.
json::array rotations(Gen& g, json::array& herdRows, const json::array& pastureRows)
{
    std::vector<std::string> grazed;
    for (const auto& row : pastureRows) {
        const json::object& pasture = row.as_object();
        // Just active pastures that are not buildings can receive a herd. At least one must remain
        // if there is an active herd, as the stays draw from this list.
        if (pasture.at("statut").as_string() == "Actif" && pasture.at("type").as_string() != "Bâtiment")
            grazed.push_back(json::value_to<std::string>(pasture.at("id")));
    }
    std::vector<json::object> made;
    for (auto& row : herdRows) {
        json::object& herd = row.as_object();
        if (herd.at("statut").as_string() != "Actif")
            continue;
        // Month 1 to 6 and day 1 to 9 are single digits, so the fixed zeros are enough to keep the
        // date sortable as text.
        std::string day = "2024-0" + std::to_string(1 + g.pick(6)) + "-0" + std::to_string(1 + g.pick(9));
        // Five stays means the last one is open; the third of the herds that get four have no
        // current pasture.
        int stays = g.pick(3) == 0 ? 4 : 5;
        for (int k = 0; k < stays; ++k) {
            std::string pasture = grazed[g.pick(grazed.size())];
            // Index 4 exists just for the herds with five stays, so a stay is open exactly when it
            // is the fifth.
            bool open = k == 4;
            // Closed stays last 20 to 79 days. Even the slowest chain, starting on 2024-06-09 with
            // four stays of 79 days and gaps of two, opens the fifth on 2025-04-29, so open stays
            // have begun before the benchmark day.
            std::string exit = open ? std::string() : addDays(day, static_cast<double>(20 + g.pick(60)));
            // Closed stays were planned for 30 days whatever they lasted. Open ones get 60 to 259
            // days, short enough for some to be past their planned exit and long enough for others
            // to be still within it.
            std::string planned = addDays(day, static_cast<double>(open ? 60 + g.pick(200) : 30));
            made.push_back(json::object{{"id", newUuid()},
                                        {"paturageId", pasture},
                                        {"troupeauId", herd.at("id")},
                                        {"dateEntree", day},
                                        {"dateSortiePrevue", planned},
                                        {"dateSortie", exit},
                                        {"observations", open ? "" : "Transfert vers un autre parcours"},
                                        {"createdAt", INSTANT}});
            // The open stay is the last of the herd, so its pasture goes on the herd record. After
            // a closed one the next entry comes 0 to 2 days after the exit, so stays of one herd
            // do not overlap.
            if (open)
                herd["paturageId"] = pasture;
            else
                day = addDays(exit, static_cast<double>(g.pick(3)));
        }
    }
    // Codes in order of entry; stored newest first.
    std::stable_sort(made.begin(), made.end(), [](const json::object& a, const json::object& b) {
        return a.at("dateEntree").as_string() < b.at("dateEntree").as_string();
    });
    json::array rows;
    for (std::size_t i = made.size(); i >= 1; --i) {
        // Must follow the sort: i - 1 is the sorted position, so the earliest stay becomes
        // ROT-0001 and is written last.
        made[i - 1]["code"] = g.code("ROT", i);
        rows.push_back(std::move(made[i - 1]));
    }
    return rows;
}

// Staff keyed by their typed registration numbers (no id), appended in order; most are active.
json::array staff(Gen& g, std::size_t n)
{
    constexpr std::array<const char*, 5> JOBS = {"Berger", "Vacher", "Trayeur", "Gardien", "Chamelier"};
    constexpr std::array<const char*, 4> CONTRACTS = {"CDI", "CDD", "Saisonnier", "Journalier"};
    json::array rows;
    // Counts upwards, unlike the registers stored newest first, so the first rows have the lowest
    // numbers; attendance relies on the first rows for its employees.
    for (std::size_t i = 1; i <= n; ++i) {
        std::string start = g.date(2019, 2024);
        // One draw split into tenths: one on leave, one inactive, eight active.
        std::size_t kind = g.pick(10);
        // Adding 1000000 keeps the last part of the telephone number at seven digits. The end date
        // is drawn apart from the contract type, so either may occur with the other.
        rows.push_back(json::object{{"matricule", g.code("MAT-2025", i)},
                                    {"nom", g.any(FIRST_NAMES) + " " + g.any(FAMILY_NAMES)},
                                    {"fonction", g.any(JOBS)},
                                    {"affectation", "Élevage de " + g.any(VILLAGES)},
                                    {"telephone", "+227 9" + std::to_string(1000000 + g.pick(8999999))},
                                    {"statut", kind == 0   ? "En congé"
                                               : kind == 1 ? "Inactif"
                                                           : "Actif"},
                                    {"typeContrat", CONTRACTS[g.pick(CONTRACTS.size())]},
                                    {"dateDebut", start},
                                    {"dateFin", g.pick(3) == 0 ? "2025-12-31" : ""}});
    }
    return rows;
}

// Attendance, one entry per employee and day: the first employees, day after day from 1 January 2025.
json::array attendance(Gen& g, std::size_t n, const json::array& staffRows)
{
    constexpr std::array<const char*, 3> STATUSES = {"Présent", "Absent", "Congé"};
    json::array rows;
    // At most 250 employees are followed, or all of them if there are fewer.
    std::size_t perDay = std::min<std::size_t>(staffRows.size(), 250);
    // The test on perDay guards the division and the modulo below: with no staff the register is
    // simply empty.
    for (std::size_t i = 0; i < n && perDay > 0; ++i) {
        // The quotient is the day and the remainder the employee. With 250 a day, entry 600 is day
        // 2, so 2025-01-03, for employee 100.
        std::size_t day = i / perDay;
        char date[16];
        // Months are treated as 28 days long, so day 28 is 2025-02-01 and days 29 to 31 do not
        // occur. The dates start over after 336 days, so one entry per employee and date holds up
        // to 336 times perDay entries, 84000 for 250 employees.
        std::snprintf(date, sizeof date, "2025-%02zu-%02zu", 1 + (day / 28) % 12, 1 + day % 28);
        // One draw in twenty is an absence, which also gets the remark, and one in twenty a leave;
        // the index chosen below refers to the order of STATUSES.
        std::size_t kind = g.pick(20);
        rows.push_back(json::object{{"code", newUuid()},
                                    {"matricule", staffRows[i % perDay].as_object().at("matricule")},
                                    {"date", date},
                                    {"statut", STATUSES[kind == 0   ? 1
                                                        : kind == 1 ? 2
                                                                    : 0]},
                                    {"observation", kind == 0 ? "Malade" : ""}});
    }
    return rows;
}

// Equipment with their codes (no ids), appended in code order, and their maintenance log.
json::array equipmentItems(Gen& g, std::size_t n)
{
    constexpr std::array<const char*, 6> NAMES = {"Trayeuse mobile",  "Abreuvoir",     "Couloir de contention",
                                                  "Balance à bétail", "Citerne à eau", "Motopompe"};
    constexpr std::array<const char*, 5> CATEGORIES = {"Traite", "Abreuvement", "Contention", "Pesée", "Transport"};
    constexpr std::array<const char*, 4> STATES = {"Disponible", "En service", "En panne", "Hors service"};
    json::array rows;
    // Codes run without gaps from EQP-0001 to n, which is what lets maintenanceLog build a valid
    // code from a number alone.
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back(json::object{{"code", g.code("EQP", i + 1)},
                                    {"nom", g.any(NAMES) + " " + std::to_string(i + 1)},
                                    {"categorie", g.any(CATEGORIES)},
                                    {"etat", g.any(STATES)},
                                    {"affectation", g.pick(3) == 0 ? "" : "Élevage de " + g.any(VILLAGES)}});
    return rows;
}

// equipmentCount must be the count given to equipmentItems, and at least 1 when n is above 0. With
// a larger value the log would refer to equipment that does not exist.
json::array maintenanceLog(Gen& g, std::size_t n, std::size_t equipmentCount)
{
    constexpr std::array<const char*, 4> WORKS = {"Vidange et graissage", "Remplacement des joints",
                                                  "Contrôle de l'étanchéité", "Réglage de la pompe"};
    constexpr std::array<const char*, 3> STATUSES = {"Prévue", "En cours", "Terminée"};
    json::array rows;
    // Rows follow the code, while their dates are drawn freely. One piece of equipment can have
    // several entries, or none.
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back(json::object{{"code", g.code("MNT", i + 1)},
                                    {"equipementCode", g.code("EQP", 1 + g.pick(equipmentCount))},
                                    {"date", g.date(2023, 2025)},
                                    {"description", g.any(WORKS)},
                                    {"statut", g.any(STATUSES)}});
    return rows;
}

// Quantities are text with their unit, such as "25 têtes", whatever the product drawn, so a reader
// has to parse the number out of them.
json::array deliveries(Gen& g, std::size_t n)
{
    constexpr std::array<const char*, 5> PRODUCTS = {"Moutons", "Bovins", "Lait cru", "Viande bovine",
                                                     "Aliment bétail"};
    constexpr std::array<const char*, 4> STATUSES = {"Planifiée", "En cours", "Livrée", "Annulée"};
    json::array rows;
    // The year in the reference is drawn apart from the delivery date. The final number i + 1
    // keeps references distinct.
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back(
            json::object{{"id", newUuid()},
                         {"date", g.date(2023, 2025)},
                         {"reference", "BL-" + std::to_string(2023 + g.pick(3)) + "-" + std::to_string(i + 1)},
                         {"produit", g.any(PRODUCTS)},
                         {"quantite", std::to_string(5 + g.pick(200)) + " têtes"},
                         {"origine", g.pick(4) == 0 ? "" : "Campement de " + g.any(VILLAGES)},
                         {"destination", "Marché de " + g.any(REGIONS)},
                         {"transporteur", g.pick(2) == 0 ? "" : g.any(FIRST_NAMES) + " " + g.any(FAMILY_NAMES)},
                         {"statut", g.any(STATUSES)},
                         {"observations", g.pick(3) == 0 ? "Laissez-passer sanitaire vérifié" : ""}});
    return rows;
}

// Sales of the animals already sold (two in three) and of stock articles, with their breakdowns; receipts
// of one or two instalments per sale from the oldest on, each with its protected income; clients whose
// names the sales use.
struct CommerceRegisters
{
    // Filled newest first. An income and its receipt hold the same position in their arrays, since
    // both are appended together and reversed together.
    json::array sales, receipts, incomes, clients;
};

// firstFinanceCode is the last number already used, as it is incremented before use: with 500
// operations in the cash book the first income is FIN-0501. animalRows and articleRows are read
// through pointers and must outlive the call.
CommerceRegisters commerceRegisters(Gen& g, const FixtureSize& size, const json::array& animalRows,
                                    const json::array& articleRows, double firstFinanceCode)
{
    constexpr std::array<const char*, 4> SALE_MODES = {"Espèces", "Mobile Money", "Virement", "À crédit"};
    constexpr std::array<const char*, 4> MODES = {"Espèces", "Mobile Money", "Virement", "Autre"};
    CommerceRegisters out;
    std::vector<std::string> names;
    for (std::size_t i = size.clients; i >= 1; --i) {
        // The number at the end makes client names unique, which matters because a sale refers to
        // its client by name and not by id.
        std::string nom = g.any(FIRST_NAMES) + " " + g.any(FAMILY_NAMES) + " " + std::to_string(i);
        names.push_back(nom);
        out.clients.push_back(json::object{{"id", newUuid()},
                                           {"code", g.code("CLI", i)},
                                           {"nom", nom},
                                           {"telephone", "+227 9" + std::to_string(1000000 + g.pick(8999999))},
                                           {"adresse", g.any(VILLAGES)},
                                           {"observations", ""},
                                           {"createdAt", INSTANT}});
    }
    std::vector<const json::object*> sold, articles;
    for (const auto& row : animalRows)
        if (row.as_object().at("statut").as_string() == "Vendu")
            sold.push_back(&row.as_object());
    for (const auto& row : articleRows)
        articles.push_back(&row.as_object());
    // Moves forward through the sold animals and does not go back, so an animal appears in one
    // sale at most.
    std::size_t nextSold = 0;
    for (std::size_t i = size.sales; i >= 1; --i) {
        // Two sales in three are of animals until the sold ones run out; after that the remainder
        // are of stock articles, so articleRows needs at least one row.
        bool animal = g.pick(3) != 0 && nextSold < sold.size();
        // One buyer in five is a passing customer. The empty test comes first because pick cannot
        // draw from an empty list.
        std::string client =
            names.empty() || g.pick(5) == 0 ? std::string("Client de passage") : names[g.pick(names.size())];
        // A history of one year draws from 2023 on; a longer one starts at 2026 - years, so five
        // years cover 2021 to 2025.
        json::object sale{
            {"id", newUuid()},
            {"code", g.code("VTE", i)},
            {"date", g.date(size.years == 1 ? 2023 : 2026 - static_cast<int>(size.years), 2025)},
            {"client", client}};
        double quantity = 0, price = 0;
        if (animal) {
            // One to three heads, cut down to what is left, so the cursor cannot run past the end
            // of the list.
            std::size_t heads = std::min<std::size_t>(1 + g.pick(3), sold.size() - nextSold);
            json::array ids;
            std::vector<const json::object*> chosen;
            for (std::size_t k = 0; k < heads; ++k) {
                chosen.push_back(sold[nextSold++]);
                ids.emplace_back(chosen.back()->at("id").as_string());
            }
            quantity = static_cast<double>(heads);
            // A price per head, from 50000 to 345000 in steps of 5000.
            price = 5000.0 * static_cast<double>(10 + g.pick(60));
            sale["nature"] = "Animal";
            sale["stockId"] = "";
            sale["stockCode"] = "";
            // The product text is derived from the animals chosen, which is why their records are
            // collected beside the ids.
            sale["produit"] = speciesOnFoot(chosen);
            sale["quantite"] = quantity;
            sale["unite"] = "tête(s)";
            sale["animalIds"] = std::move(ids);
        } else {
            // The sale copies the id, code, name and unit of the article. It does not reduce the
            // article's balance and adds no movement, so the stock registers stay as they were
            // generated.
            const json::object& article = *articles[g.pick(articles.size())];
            quantity = static_cast<double>(1 + g.pick(40));
            price = static_cast<double>(100 * (1 + g.pick(50)));
            sale["nature"] = "Produit";
            sale["stockId"] = article.at("id");
            sale["stockCode"] = article.at("code");
            sale["produit"] = article.at("produit");
            sale["quantite"] = quantity;
            sale["unite"] = article.at("unite");
        }
        // Fresh for each sale, so a tax set for one does not carry over to the next. One sale in
        // four gets the 19 percent tax; the others keep the default settings.
        ParametresFiscaux settings;
        if (g.pick(4) == 0)
            settings.taxes = {{"tva", "TVA", 19}};
        // The breakdown is computed from quantity times price. Its ttc becomes the total of the
        // sale, and so the amount that the receipts have to settle.
        VentilationFiscale fiscal = computeTaxBreakdown(quantity * price, settings, {"tva"});
        // Copied before the sale is moved into the array, and used for its creation time.
        std::string date(sale.at("date").as_string());
        sale["prixUnitaire"] = price;
        sale["total"] = fiscal.ttc;
        sale["paiement"] = g.any(SALE_MODES);
        sale["createdAt"] = date + "T09:00:00.000Z";
        sale["fiscal"] = ventilationJson(fiscal);
        out.sales.push_back(std::move(sale));
    }
    // Receipts from the oldest sale on: two instalments for one sale in three, the second settling it.
    std::size_t number = 0;
    double financeCode = firstFinanceCode;
    // Filled from the oldest on, then reversed into the result at the end.
    json::array receipts, incomes;
    // out.sales begins with the highest code, so walking from the back settles the lowest codes
    // first. Once enough receipts exist, the later sales simply stay unpaid.
    for (std::size_t s = out.sales.size(); s-- > 0 && number < size.receipts;) {
        const json::object& sale = out.sales[s].as_object();
        double total = sale.at("total").to_number<double>();
        // Below 2 the first half would round down to 0 and give an instalment of nothing.
        if (total < 2)
            continue;
        std::vector<double> parts = {total};
        // Split just when two more receipts still fit, so a sale is not left with a lone first
        // half. A total of 15001 gives 7500 and 7501: taking the second as the remainder makes the
        // sum exact.
        if (g.pick(3) == 0 && number + 1 < size.receipts)
            parts = {std::floor(total / 2), total - std::floor(total / 2)};
        for (double montant : parts) {
            std::string code = g.code("REC", ++number);
            std::string mode = g.any(MODES);
            std::string date(sale.at("date").as_string());
            // Built before the receipt because the receipt copies its id and code. The same date
            // serves for the sale, the receipt and the income, so both instalments fall on the day
            // of the sale.
            std::optional<json::object> income = buildFinanceRecord(
                receiptFinanceFields(sale, code, montant, mode, date), newUuid(),
                g.code("FIN", static_cast<std::size_t>(++financeCode)), date, date + "T10:00:00.000Z");
            json::object receipt{{"id", newUuid()},
                                 {"code", code},
                                 {"venteId", sale.at("id")},
                                 {"venteCode", sale.at("code")},
                                 {"montant", montant},
                                 {"mode", mode},
                                 {"date", date},
                                 {"createdAt", date + "T10:00:00.000Z"},
                                 {"financeId", income->at("id")},
                                 {"financeCode", income->at("code")}};
            receipts.push_back(std::move(receipt));
            // Moved last, after the receipt has read the id and the code from it.
            incomes.push_back(std::move(*income));
        }
    }
    // New records go to the front: the latest receipt first.
    out.receipts = json::array(receipts.rbegin(), receipts.rend());
    out.incomes = json::array(incomes.rbegin(), incomes.rend());
    return out;
}

// Productions of the farms from 2024 on, newest first: half of them milk, often linked to a herd of the farm.
// The oldest `productionEntries` among those linked to no herd entered stock: each has its posting, and its
// batch and movement are put in front of the stocks and movements, their codes following the articles'.
struct ProductionRegisters
{
    // Both newest first. A posting exists just for the productions that entered stock.
    json::array productions, postings;
};

// Changes stock as well as returning its own registers, so it must run after stockRegisters and
// before the articles and movements are saved.
ProductionRegisters productionRegisters(Gen& g, const FixtureSize& size, const json::array& farmRows,
                                        const json::array& herdRows, StockRegisters& stock)
{
    // Repeated entries act as weights: milk fills five of the ten places and is therefore drawn
    // half the time.
    constexpr std::array<const char*, 10> PRODUCTS = {"Lait",   "Lait", "Lait",           "Lait",  "Lait",
                                                      "Viande", "Œufs", "Peaux et cuirs", "Laine", "Fumier"};
    // The views refer to ids held in herdRows, which must stay in place during the call. The index
    // offers a production just the herds of its own farm.
    std::unordered_map<std::string_view, std::vector<std::string_view>> herdsOfFarm;
    for (const auto& row : herdRows)
        herdsOfFarm[textField(row.as_object(), "elevageId")].push_back(textField(row.as_object(), "id"));
    std::vector<json::object> made; // oldest first
    for (std::size_t i = 1; i <= size.productions; ++i) {
        const json::object& farm = farmRows[g.pick(farmRows.size())].as_object();
        std::string produit = g.any(PRODUCTS);
        // The index operator adds an empty list for a farm without herds, so the reference is
        // valid in that case too.
        const auto& herds = herdsOfFarm[textField(farm, "id")];
        // Milk and meat can be linked to a herd, and two times in three they are when the farm has
        // one. The order of the tests keeps the later pick from drawing among zero herds.
        bool linked = (produit == "Lait" || produit == "Viande") && !herds.empty() && g.pick(3) != 0;
        // Milk ranges from 5 to 79.5 in halves, the other products from 1 to 300 in whole numbers.
        double quantity = produit == "Lait" ? 5 + static_cast<double>(g.pick(150)) / 2 : 1 + g.pick(300);
        char date[48];
        // The year rises with i. For one year and 1000 productions, number 500 gives 1000 / 1001 =
        // 0, so 2024, and number 501 gives 1, so 2025. Dividing by productions + 1 keeps the last
        // one in 2025, and months 1 to 8 keep the dates before the benchmark day.
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2025 - static_cast<int>(size.years) +
                          static_cast<int>(i * (size.years + 1) / (size.productions + 1)),
                      1 + static_cast<int>(g.pick(8)), 1 + static_cast<int>(g.pick(28)));
        // The unit comes from the production rules, so it fits the product. One price in four is
        // 0; the others run from 150 to 600 in steps of 50.
        made.push_back(json::object{{"id", newUuid()},
                                    {"code", g.code("PRD", i)},
                                    {"eleveurId", textOf(farm, "eleveurId")},
                                    {"elevageId", textOf(farm, "id")},
                                    {"produit", produit},
                                    {"troupeauId", linked ? std::string(herds[g.pick(herds.size())]) : ""},
                                    {"animalId", ""},
                                    {"dateProduction", date},
                                    {"quantite", quantity},
                                    {"unite", std::string(production::defaultUnit(produit))},
                                    {"prixUnitaire", g.pick(4) ? 150 + 50 * static_cast<int>(g.pick(10)) : 0},
                                    {"observations", g.pick(5) ? "" : "Traite du matin"},
                                    {"createdAt", INSTANT}});
    }
    ProductionRegisters out;
    std::vector<json::object> batches, movements, postings; // oldest first
    // Continues after the generated articles: with 300 of them the first batch is STK-0301.
    std::size_t stockNumber = size.stockArticles;
    for (const auto& production : made) {
        // Walks from the oldest and stops at the requested count, or earlier if too few
        // productions are free of a herd.
        if (postings.size() == size.productionEntries)
            break;
        if (!textField(production, "troupeauId").empty())
            continue;
        // The farm is looked up for its name; if it is not found an empty name is passed on.
        const json::object* farm = findById(farmRows, textField(production, "elevageId"));
        // The two new ids go to the builder so that the batch, the movement and the posting it
        // returns can refer to one another. The entry is timed at 18:00 on the day of production.
        production::StockEntry entry =
            production::buildStockEntry(production, farm ? textOf(*farm, "nom") : "", g.code("STK", ++stockNumber),
                                        newUuid(), newUuid(), textOf(production, "dateProduction") + "T18:00:00.000Z");
        batches.push_back(std::move(entry.stock));
        movements.push_back(std::move(entry.movement));
        postings.push_back(std::move(entry.posting));
    }
    // New arrays, because the batches must come before the existing rows. The batches are reversed
    // first, so the highest code leads.
    json::array articles, moves;
    for (auto it = batches.rbegin(); it != batches.rend(); ++it)
        articles.push_back(std::move(*it));
    for (auto it = movements.rbegin(); it != movements.rend(); ++it)
        moves.push_back(std::move(*it));
    for (auto it = postings.rbegin(); it != postings.rend(); ++it)
        out.postings.push_back(std::move(*it));
    // The existing rows are moved behind the new ones in their present order, then the rebuilt
    // arrays replace the emptied ones.
    for (auto& row : stock.articles)
        articles.push_back(std::move(row));
    for (auto& row : stock.movements)
        moves.push_back(std::move(row));
    stock.articles = std::move(articles);
    stock.movements = std::move(moves);
    // Comes last because the postings loop above still reads made.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        out.productions.push_back(std::move(*it));
    return out;
}

struct PurchaseRegisters
{
    // Same order in both: a purchase and its expense are appended in the same turn.
    json::array purchases, expenses;
};

// Purchases of equipment and other goods, each with its protected expense (codes after `lastFinanceCode`).
// They touch no stock and no animal, so the other registers stay as generated; the stock and animal
// purchases are measured by the save benchmarks instead.
PurchaseRegisters purchaseRegisters(Gen& g, std::size_t n, std::size_t lastFinanceCode)
{
    constexpr std::array<const char*, 5> OBJECTS = {"Abreuvoir galvanisé", "Clôture barbelée", "Seaux et cordes",
                                                    "Transport de bétail", "Pompe solaire"};
    constexpr std::array<const char*, 4> MODES = {"Espèces", "Mobile Money", "Virement", "Autre"};
    PurchaseRegisters out;
    for (std::size_t i = n; i >= 1; --i) {
        // Sets the nature of the purchase and the category of the expense together, so the two
        // records agree.
        bool equipment = g.pick(3) != 0;
        std::string code = g.code("ACH", i);
        // The highest purchase gets the highest finance code and comes first: after 700 finance
        // rows, 50 purchases start at FIN-0750 and end at FIN-0701.
        std::string financeCode = g.code("FIN", lastFinanceCode + i);
        std::string object = g.any(OBJECTS);
        std::string supplier = "Quincaillerie de " + g.any(VILLAGES);
        std::string date = g.date(2023, 2025);
        std::string mode = g.any(MODES);
        double montant = static_cast<double>(1000 * (5 + g.pick(300)));
        // Made here and not inside the expense, since the purchase stores it as its link to that
        // expense.
        std::string financeId = newUuid();
        // The date, amount, mode and object are drawn once above and written in both records, so
        // the cash book and the purchase register match.
        out.expenses.push_back(
            json::object{{"id", financeId},
                         {"code", financeCode},
                         {"type", "Dépense"},
                         {"dateOperation", date},
                         {"libelle", "Achat " + code + " · " + object + " · " + supplier},
                         {"categorie", equipment ? "Matériel" : "Autre"},
                         {"montant", montant},
                         {"modePaiement", mode},
                         {"observations", "Écriture créée par l'achat " + code + " — écriture protégée"},
                         {"createdAt", INSTANT},
                         {"origine", "Achat " + code}});
        // The zero quantity and the empty stock, movement and animal links mark a purchase that
        // brought nothing into those registers.
        out.purchases.push_back(json::object{{"id", newUuid()},
                                             {"code", code},
                                             {"date", date},
                                             {"fournisseur", supplier},
                                             {"nature", equipment ? "Matériel" : "Autre"},
                                             {"libelle", object},
                                             {"quantite", 0},
                                             {"unite", ""},
                                             {"montant", montant},
                                             {"modePaiement", mode},
                                             {"financeId", financeId},
                                             {"financeCode", financeCode},
                                             {"stockId", ""},
                                             {"movementId", ""},
                                             {"animalIds", json::array()},
                                             {"observations", ""},
                                             {"createdAt", INSTANT}});
    }
    return out;
}

} // namespace

// Multiplies what accumulates with time and leaves standing registers such as farms, animals,
// staff and articles at their default size. years must be at least 1, because the builders
// subtract 1 from it as an unsigned number.
FixtureSize historyOf(std::size_t years)
{
    FixtureSize size;
    size.years = years;
    // The list of counts that grow with the years. A new count added to FixtureSize keeps its
    // one-year value unless it is named here.
    for (std::size_t* count : {&size.interventions, &size.financeOperations, &size.events, &size.stockMovements,
                               &size.distributions, &size.sales, &size.receipts, &size.productions,
                               &size.productionEntries, &size.purchases, &size.maintenances, &size.deliveries,
                               &size.processingLots, &size.qualityChecks})
        *count *= years;
    return size;
}

// Generates the store once per number of years and hands out copies, so a benchmark can write to
// its file without changing the cached one.
void copyCachedCooperative(const std::filesystem::path& cacheDir, std::size_t years, const std::filesystem::path& file)
{
    // Does nothing when the directory already exists.
    std::filesystem::create_directories(cacheDir);
    // The version is part of the name, so a change to the generated data needs a new
    // FIXTURE_VERSION; with the old number the existing cached file would go on being used.
    const std::string name =
        "cooperative-" + std::to_string(years) + "-ans-v" + std::to_string(FIXTURE_VERSION) + ".sqlite3";
    const std::filesystem::path cached = cacheDir / name;
    if (!std::filesystem::exists(cached)) {
        // Made under a name of its own and renamed once whole, so an interrupted run leaves no half store.
        const std::filesystem::path making = cacheDir / (name + ".en-cours");
        // Clears what an interrupted run may have left, so the new store does not open on old
        // content. It is no error if nothing is there.
        std::filesystem::remove(making);
        {
            // The inner block destroys the Store before its side files are removed and the file is
            // renamed.
            Store store(making);
            writeLargeCooperative(store, historyOf(years));
        }
        // These are the names SQLite gives its write-ahead log and shared-memory files. They carry
        // the temporary name, so they would not follow the database through the rename.
        for (const char* suffix : {"-wal", "-shm"})
            std::filesystem::remove(making.string() + suffix);
        // Earlier versions of this data set are of no more use.
        for (const auto& entry : std::filesystem::directory_iterator(cacheDir))
            if (entry.path() != making &&
                entry.path().filename().string().starts_with("cooperative-" + std::to_string(years) + "-ans-v"))
                std::filesystem::remove(entry.path());
        // Both names are in the same directory, so this is a rename and not a copy. If the
        // generation throws, this line is not reached and the cached name does not appear.
        std::filesystem::rename(making, cached);
    }
    // An existing target is replaced, so each call starts again from the unmodified data.
    std::filesystem::copy_file(cached, file, std::filesystem::copy_options::overwrite_existing);
}

// Builds the registers in dependency order, then saves them. Breeders come before farms, farms
// before herds and herds before animals, because each draws its links from the one before. The
// builders that share g also depend on this order for their values, so a new register is best
// given a generator of its own.
void writeLargeCooperative(Store& store, const FixtureSize& size)
{
    Gen g;
    json::array breederRows = breeders(g, size.breeders);
    json::array farmRows = farms(g, size.farms, breederRows);
    json::array herdRows = herds(g, size.herds, farmRows);
    json::array animalRows = animals(g, size.animals, herdRows);
    json::array healthRows = interventions(g, size.interventions, herdRows, animalRows);
    json::array weighingRows = weighings(g, animalRows, size.years);
    Gen stockGen; // a generator of its own, so the other registers stay as they were
    // Without a new seed this generator would repeat the sequence that g started with.
    stockGen.random.seed(20261216);
    StockRegisters stock = stockRegisters(stockGen, size, herdRows);
    Gen land;
    land.random.seed(5);
    json::array pastureRows = pastures(land, size.pastures, farmRows);
    // Writes the current pasture into herdRows, which is why the herds are saved further down and
    // not right after they are built.
    json::array rotationRows = rotations(land, herdRows, pastureRows);
    Gen productionGen;
    productionGen.random.seed(62);
    // Adds the production batches to stock, so it too must come before the stock registers are
    // saved.
    ProductionRegisters production = productionRegisters(productionGen, size, farmRows, herdRows, stock);
    // The && chain runs strictly from left to right, which fixes the order of the draws made
    // inside it, and it stops at the first failed save. The postings are written as JSON text
    // through store.set rather than through saveCollection.
    bool ok = saveCollection(store, StorageKey::eleveurs, breederRows) &&
              saveCollection(store, StorageKey::elevages, farmRows) &&
              saveCollection(store, StorageKey::troupeaux, herdRows) &&
              saveCollection(store, StorageKey::animaux, animalRows) &&
              saveCollection(store, StorageKey::sante, healthRows) &&
              saveCollection(store, StorageKey::finances, financeOperations(g, size.financeOperations, size.years == 1 ? 2022 : 2026 - static_cast<int>(size.years))) &&
              saveCollection(store, StorageKey::formations, trainings(g, size.trainings)) &&
              saveCollection(store, StorageKey::qualite, qualityChecks(g, size.qualityChecks)) &&
              saveCollection(store, StorageKey::pesees, weighingRows) &&
              saveCollection(store, StorageKey::reproduction, reproductionEvents(size.events, animalRows)) &&
              saveCollection(store, StorageKey::transformation, processingLots(g, size.processingLots)) &&
              saveCollection(store, StorageKey::utilisateurs, users(g, size.users)) &&
              saveCollection(store, StorageKey::stocks, std::move(stock.articles)) &&
              saveCollection(store, StorageKey::mouvements, std::move(stock.movements)) &&
              saveCollection(store, StorageKey::distributions, std::move(stock.rations)) &&
              saveCollection(store, StorageKey::paturages, pastureRows) &&
              saveCollection(store, StorageKey::rotations, rotationRows) &&
              saveCollection(store, StorageKey::production, std::move(production.productions)) &&
              store.set(StorageKey::productionEntrees, toJsonText(production.postings));
    // Kept in a variable because attendance needs the registration numbers.
    json::array staffRows = staff(g, size.employees);
    ok = ok && saveCollection(store, StorageKey::personnel, staffRows) &&
         saveCollection(store, StorageKey::presences, attendance(g, size.attendance, staffRows)) &&
         saveCollection(store, StorageKey::equipements, equipmentItems(g, size.equipment)) &&
         saveCollection(store, StorageKey::maintenances, maintenanceLog(g, size.maintenances, size.equipment)) &&
         saveCollection(store, StorageKey::logistique, deliveries(g, size.deliveries));
    // Commerce: its own generator, and the incomes of the receipts in front of the finances.
    Gen commerce;
    commerce.random.seed(71);
    // The cash book was passed straight to the save and not kept, so it is read back. Its size
    // gives the last finance code in use.
    Rows financeRows = loadCollection(store, StorageKey::finances);
    // The articles read from the store include the production batches, so these can be sold as
    // well. The loaded collections are temporaries that live until this statement ends, long
    // enough for the pointers used inside the call.
    CommerceRegisters trade =
        commerceRegisters(commerce, size, *loadCollection(store, StorageKey::animaux),
                          *loadCollection(store, StorageKey::stocks), static_cast<double>(financeRows->size()));
    json::array finances = std::move(trade.incomes);
    // The incomes have the higher codes and come first, with the older operations behind them;
    // saving then replaces the whole collection.
    finances.insert(finances.end(), financeRows->begin(), financeRows->end());
    ok = ok && saveCollection(store, StorageKey::finances, std::move(finances)) &&
         saveCollection(store, StorageKey::ventes, std::move(trade.sales)) &&
         saveCollection(store, StorageKey::encaissements, std::move(trade.receipts)) &&
         saveCollection(store, StorageKey::clients, std::move(trade.clients));
    // Purchases: their own generator, and their expenses in front of the finances.
    Gen purchasing;
    purchasing.random.seed(72);
    // Read again after the incomes went in, so the purchase codes continue after theirs: with 500
    // operations and 80 incomes the first purchase gets FIN-0581.
    Rows financesNow = loadCollection(store, StorageKey::finances);
    PurchaseRegisters bought = purchaseRegisters(purchasing, size.purchases, financesNow->size());
    json::array withExpenses = std::move(bought.expenses);
    // The same pattern as for the incomes: the expenses in front, the rest behind in unchanged
    // order.
    withExpenses.insert(withExpenses.end(), financesNow->begin(), financesNow->end());
    ok = ok && saveCollection(store, StorageKey::finances, std::move(withExpenses)) &&
         saveCollection(store, StorageKey::achats, std::move(bought.purchases));
    // One check for all the saves. A failure leaves the store partly filled, and the exception
    // tells the caller not to use it; copyCachedCooperative then leaves before its rename.
    if (!ok)
        throw std::runtime_error("the data set does not fit in the store");
}

} // namespace ornaki::bench
