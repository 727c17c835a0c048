// Large cooperative generator: breeders, farms, herds and animals with genealogy, processing lots and users.
#include "fixture.hpp"

#include "core/helpers.hpp"

#include <array>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ornaki::bench {

namespace {

constexpr std::array<const char*, 16> FIRST_NAMES = {"Moussa",   "Aïssa",    "Ibrahim", "Hadiza", "Abdou",   "Mariama",
                                                     "Issoufou", "Zeinabou", "Hamidou", "Fati",   "Oumarou", "Rakia",
                                                     "Souley",   "Balkissa", "Adamou",  "Haoua"};
constexpr std::array<const char*, 12> FAMILY_NAMES = {"Abdoulaye", "Maïga",  "Issa",  "Boubacar", "Souley",  "Hamani",
                                                      "Garba",     "Moussa", "Djibo", "Saidou",   "Idrissa", "Kané"};
constexpr std::array<const char*, 8> REGIONS = {"Niamey", "Tahoua",    "Maradi", "Zinder",
                                                "Dosso",  "Tillabéri", "Agadez", "Diffa"};
constexpr std::array<const char*, 10> VILLAGES = {"Koura",  "Dakoro", "Abalak",  "Filingué", "Tchintabaraden",
                                                  "Mayahi", "Tanout", "Ouallam", "Bermo",    "Gouré"};

struct Gen
{
    std::mt19937 random{20261215};
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    template <class Array> std::string any(const Array& values) { return values[pick(values.size())]; }
    std::string code(const char* prefix, std::size_t number)
    {
        std::string digits = std::to_string(number);
        if (digits.size() < 4)
            digits.insert(0, 4 - digits.size(), '0');
        return std::string(prefix) + "-" + digits;
    }
    std::string date(int fromYear, int toYear)
    {
        auto year = fromYear + static_cast<int>(pick(static_cast<std::size_t>(toYear - fromYear + 1)));
        auto month = 1 + static_cast<int>(pick(12));
        auto day = 1 + static_cast<int>(pick(28));
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
        return text;
    }
};

constexpr const char* INSTANT = "2025-01-15T08:30:00.000Z";

json::array breeders(Gen& g, std::size_t n)
{
    json::array rows;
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

json::array farms(Gen& g, std::size_t n, const json::array& breederRows)
{
    json::array rows;
    for (std::size_t i = n; i >= 1; --i) {
        const auto& breeder = breederRows[g.pick(breederRows.size())].as_object();
        rows.push_back(json::object{{"id", newUuid()},
                                    {"code", g.code("ELG", i)},
                                    {"nom", "Campement de " + g.any(VILLAGES)},
                                    {"eleveurId", breeder.at("id")},
                                    {"type", "Familial"},
                                    {"systeme", g.pick(2) ? "Sédentaire" : "Transhumant"},
                                    {"superficie", static_cast<double>(g.pick(5000)) / 10},
                                    {"orientation", "Mixte lait-viande"},
                                    {"region", g.any(REGIONS)},
                                    {"departement", ""},
                                    {"commune", g.any(VILLAGES)},
                                    {"village", g.any(VILLAGES)},
                                    {"statut", "Actif"},
                                    {"createdAt", INSTANT}});
    }
    return rows;
}

json::array herds(Gen& g, std::size_t n, const json::array& farmRows)
{
    json::array rows;
    for (std::size_t i = n; i >= 1; --i) {
        std::string espece(SPECIES[g.pick(4)]); // cattle, sheep, goats and camels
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
    std::vector<json::object> made;
    made.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
        const auto& herd = herdRows[g.pick(herdRows.size())].as_object();
        std::string espece(herd.at("espece").as_string());
        bool female = g.pick(3) != 0;
        std::string mereId, pereId;
        if (i > 200 && g.pick(2) == 0) {
            for (int tries = 0; tries < 6 && (mereId.empty() || pereId.empty()); ++tries) {
                const auto& parent = made[g.pick(made.size() / 2)];
                if (parent.at("espece").as_string() != espece)
                    continue;
                (parent.at("sexe").as_string() == "Femelle" ? mereId : pereId) = parent.at("id").as_string();
            }
        }
        std::string birth = g.date(2012 + static_cast<int>(i * 12 / n), 2012 + static_cast<int>(i * 12 / n));
        const auto& breeds = BREEDS(espece);
        std::string statut = "Présent";
        if (g.pick(3) == 0)
            statut = std::string(EXIT_STATUSES[g.pick(EXIT_STATUSES.size())]);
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
    json::array rows;
    rows.reserve(n);
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        rows.push_back(std::move(*it));
    return rows;
}

// Processing lots newest first, a few cancelled or with quantities left empty.
json::array processingLots(Gen& g, std::size_t n)
{
    constexpr std::array<const char*, 4> MATERIALS = {"Lait cru", "Viande bovine", "Peaux", "Lait de chamelle"};
    constexpr std::array<const char*, 4> PRODUCTS = {"Fromage wagashi", "Kilichi", "Cuir tanné", "Yaourt"};
    constexpr std::array<const char*, 4> STATUSES = {"Planifiée", "En cours", "Terminée", "Annulée"};
    json::array rows;
    for (std::size_t i = n; i >= 1; --i) {
        std::size_t kind = g.pick(MATERIALS.size());
        std::size_t input = 50 + g.pick(2000);
        rows.push_back(json::object{{"id", newUuid()},
                                    {"date", g.date(2022, 2025)},
                                    {"reference", g.code("TR-2025", i)},
                                    {"matiere", MATERIALS[kind]},
                                    {"produitFini", PRODUCTS[kind]},
                                    {"quantiteEntree", g.pick(20) == 0 ? std::string() : std::to_string(input)},
                                    {"quantiteSortie", std::to_string(input / (2 + g.pick(4))) + ",5"},
                                    {"unite", kind == 2 ? "unités" : "kg"},
                                    {"atelier", "Atelier de " + g.any(VILLAGES)},
                                    {"responsable", g.any(FIRST_NAMES) + " " + g.any(FAMILY_NAMES)},
                                    {"statut", STATUSES[g.pick(STATUSES.size())]},
                                    {"observations", ""}});
    }
    return rows;
}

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

} // namespace

void writeLargeCooperative(Store& store, const FixtureSize& size)
{
    Gen g;
    json::array breederRows = breeders(g, size.breeders);
    json::array farmRows = farms(g, size.farms, breederRows);
    json::array herdRows = herds(g, size.herds, farmRows);
    json::array animalRows = animals(g, size.animals, herdRows);
    bool ok = saveCollection(store, StorageKey::eleveurs, breederRows) &&
              saveCollection(store, StorageKey::elevages, farmRows) &&
              saveCollection(store, StorageKey::troupeaux, herdRows) &&
              saveCollection(store, StorageKey::animaux, animalRows) &&
              saveCollection(store, StorageKey::transformation, processingLots(g, size.processingLots)) &&
              saveCollection(store, StorageKey::utilisateurs, users(g, size.users));
    if (!ok)
        throw std::runtime_error("the data set does not fit in the store");
}

} // namespace ornaki::bench
