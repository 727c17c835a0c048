// Large cooperative generator: breeders, farms, herds and animals with genealogy.
#include "fixture.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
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

// Reproduction events of the females: every young whose mother is recorded was born of a closed birth
// (its record among the event's young), then failures, abortions and stillbirths up to `n`, and a pending
// service for some present females without one. Codes follow the service dates; stored newest first.
json::array reproductionEvents(std::size_t n, const json::array& animalRows)
{
    Gen g;
    g.random.seed(4242);
    std::vector<const json::object*> females, presentFemales;
    std::unordered_map<std::string_view, const json::object*> byId;
    for (const auto& row : animalRows) {
        const json::object& animal = row.as_object();
        byId.emplace(textField(animal, "id"), &animal);
        if (textField(animal, "sexe") != "Femelle")
            continue;
        females.push_back(&animal);
        if (textField(animal, "statut") == "Présent")
            presentFemales.push_back(&animal);
    }
    std::vector<json::object> made;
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
        const json::object& young = it->as_object();
        auto mother = byId.find(textField(young, "mereId"));
        if (mother == byId.end())
            continue;
        std::string birth(textField(young, "dateNaissance"));
        const json::object& female = *mother->second;
        json::object e =
            event(female, addDays(birth, -GESTATION_DAYS(textField(female, "espece"))), textField(young, "pereId"));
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
    while (made.size() + pending < n) {
        const json::object& female = *females[g.pick(females.size())];
        std::string saillie = g.date(2016, 2024);
        if (saillie <= textField(female, "dateNaissance"))
            continue;
        json::object e = event(female, saillie, "");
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
    for (std::size_t i = 0; i < pending; ++i) {
        const json::object& female = *presentFemales[(i * 7919) % presentFemales.size()];
        // Served within one gestation before the benchmarks' day, a few of them overdue.
        int gestation = GESTATION_DAYS(textField(female, "espece"));
        int back = static_cast<int>(g.pick(static_cast<std::size_t>(gestation))) + (g.pick(20) == 0 ? gestation : 0);
        json::object e = event(female, addDays("2025-09-14", -back), "");
        if (textField(e, "dateSaillie") <= textField(female, "dateNaissance") ||
            !served.emplace(textField(female, "id"), true).second)
            continue;
        e["diagnostic"] = g.pick(2) ? "Gestante" : "Non fait";
        made.push_back(std::move(e));
    }
    std::stable_sort(made.begin(), made.end(), [](const json::object& a, const json::object& b) {
        return textField(a, "dateSaillie") < textField(b, "dateSaillie");
    });
    json::array rows;
    rows.reserve(made.size());
    for (std::size_t i = made.size(); i >= 1; --i) {
        made[i - 1]["code"] = g.code("REP", i);
        rows.push_back(std::move(made[i - 1]));
    }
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
              saveCollection(store, StorageKey::reproduction, reproductionEvents(size.events, animalRows));
    if (!ok)
        throw std::runtime_error("the data set does not fit in the store");
}

} // namespace ornaki::bench
