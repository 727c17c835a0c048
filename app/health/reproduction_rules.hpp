// Rules of the reproduction register: expected births from the species' gestation length, the figures of
// the cards and of the expected-births panel, the list's order, the mating checks, the diagnosis, and the
// birth declaration (its outcome rules, its checks, the young's records and the closed event). Pure
// functions over the records passed in: no store, no HTML, no routing.
#pragma once

#include "core/helpers.hpp"
#include "core/json.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ornaki {

inline constexpr std::array<std::string_view, 4> BIRTH_OUTCOMES = {"Mise bas normale", "Mise bas difficile",
                                                                   "Avortement", "Mort-né"};
inline constexpr std::array<std::string_view, 2> MATING_METHODS = {"Saillie naturelle", "Insémination artificielle"};
inline constexpr std::array<std::string_view, 2> YOUNG_SEXES = {"Femelle", "Mâle"};
// List filter: "En cours" keeps ongoing events, "Terminés" closed ones, "Tous" everything.
inline constexpr std::array<std::string_view, 3> EVENT_FILTERS = {"En cours", "Terminés", "Tous"};
inline constexpr std::string_view ONGOING = "En attente";
inline constexpr std::string_view REPRODUCTION_SAVE_ERROR = "Erreur : impossible de sauvegarder.";
inline constexpr int MAX_LITTER = 20;
// Expected births this many days ahead (or overdue) are "due soon".
inline constexpr int DUE_SOON_DAYS = 30;

// `dateSaillie` plus the gestation length of the species (normalised: unknown counts as "Autre"); "" for no date.
std::string expectedBirthDate(std::string_view dateSaillie, std::string_view espece);

bool isOngoing(const json::object& event);
// A birth for the figures: a stillbirth counts, an abortion does not.
bool isBirthOutcome(std::string_view issue);
bool eventFilterKeeps(std::string_view filter, const json::object& event);

// ---- Figures ---------------------------------------------------------------------------------------------

struct ReproductionFigures
{
    std::size_t gestations = 0; // ongoing, diagnosis not "Vide"
    std::size_t confirmed = 0;  // ongoing, "Gestante"
    std::size_t overdue = 0;    // due soon, expected before today
    std::size_t births = 0;
    std::size_t birthsThisYear = 0;
    double aliveThisYear = 0;
    std::size_t closed = 0;
    double born = 0;  // `nbNes` over births
    double alive = 0; // `nbVivants` over births
    // Ongoing events not diagnosed empty, expected within DUE_SOON_DAYS (overdue ones included), soonest first.
    std::vector<const json::object*> dueSoon;
};
ReproductionFigures reproductionFigures(const json::array& events, std::string_view today);
// One event counted in (`step` +1) or out (-1) of every figure but the due-soon ones; `year` is today's.
void tallyEvent(ReproductionFigures& figures, const json::object& event, std::string_view year, int step);
// Adds the event to the due-soon ones (and the overdue count) when it is one, up to `horizon`
// (today + DUE_SOON_DAYS); false when it is not.
bool addDueSoon(ReproductionFigures& figures, const json::object& event, std::string_view today,
                std::string_view horizon);
// "67 %" (births over closed events, no decimals), "—" when nothing is closed.
std::string fertilityText(const ReproductionFigures& figures);
// "{moyenne} né(s) par mise bas · {vivants} % vivants", or "aucune mise bas enregistrée".
std::string prolificacyText(const ReproductionFigures& figures);
// The pill of an expected birth `d` days from today: "dépassée de 3 j", "aujourd’hui", "dans 5 j".
std::string dueInText(int days);

// Ongoing events first, soonest expected birth first; then closed ones, latest service first. Equal keys
// keep their order.
bool listedBefore(const json::object& a, const json::object& b);

// ---- Mating ------------------------------------------------------------------------------------------------

// The first failed check of a mating draft (`femelleId`, `maleId`, `methode`, `dateSaillie`), or "".
// `female` and `male` are the animals the draft names (null when absent from the register).
std::string matingRefusal(const json::object& draft, const json::object* female, const json::object* male,
                          const json::array& events, std::string_view today);
// The expected-date line of the form: "19/10/2024 · 283 jours (Bovin)", or the invitation to choose.
std::string expectedLine(const json::object* female, std::string_view dateSaillie);
json::object newEvent(const json::object& draft, const json::object& female, std::string id, std::string code,
                      const std::string& now);

// The event after a diagnosis ("Gestante" or "Vide"; "Vide" closes it as "Échec").
json::object diagnosedEvent(const json::object& event, std::string_view diagnostic);

// ---- Birth -------------------------------------------------------------------------------------------------

struct Young
{
    std::string identifiant;
    std::string sexe = "Femelle";
};
struct BirthDraft
{
    std::string date;
    std::string issue = "Mise bas normale";
    double nbNes = 1;
    std::vector<Young> young; // live young, in litter order
};

// "{mother's identifier}-{year}", "PETIT-{year}" without a mother (or without her identifier).
std::string youngStem(const json::object* mother, std::string_view today);
BirthDraft blankBirth(std::string_view stem, std::string_view today);
// Abortions and stillbirths have no live young; another outcome with none gets one default young back.
void applyOutcome(BirthDraft& draft, std::string_view stem);
// The list resized to `count` bounded to 0..MAX_LITTER, typed entries kept, defaults added.
void resizeYoung(BirthDraft& draft, double count, std::string_view stem);

// The first failed check of a birth, or "". `takenIdentifiers` counts the register's identifiers as
// `identifierKey` compares them (trimmed, lowered).
std::string birthRefusal(const BirthDraft& draft, const json::object* mother, const json::object& event,
                         const std::unordered_map<std::string, std::size_t>& takenIdentifiers, std::string_view today);
// The live young a valid draft creates records for (none for an abortion or a stillbirth).
std::vector<Young> liveYoung(const BirthDraft& draft);
// Young number `k` (from 1) of the litter, as the animals register stores it.
json::object youngAnimal(const json::object& mother, const json::object& event, const BirthDraft& draft,
                         const Young& young, std::size_t k, std::string id, std::string code, const std::string& now);
json::object bornEvent(const json::object& event, const BirthDraft& draft, const std::vector<std::string>& youngIds);
// "{code} : 2 fiche(s) animal créée(s) (A, B)." or "{code} clôturée : mort-né."
std::string birthMessage(std::string_view code, std::string_view issue, const std::vector<std::string>& identifiers);

} // namespace ornaki
