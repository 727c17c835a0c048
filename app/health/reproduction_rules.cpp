// Reproduction rules: pure functions over events and animals.
#include "reproduction_rules.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace ornaki {

namespace {

// The outcomes for which applyOutcome empties the young list and liveYoung returns nothing. They
// part ways elsewhere: "Mort-né" still counts as a birth and needs a number born, "Avortement"
// does neither.
bool noLiveYoung(std::string_view issue)
{
    return issue == "Avortement" || issue == "Mort-né";
}

// k is the place in the litter counted from 1, so stem "A12-2025" with k = 2 gives "A12-2025-2".
// The sex is only a starting value for the form.
Young defaultYoung(std::string_view stem, std::size_t k)
{
    return {std::string(stem) + "-" + std::to_string(k), "Femelle"};
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const auto& text : texts)
        out += (out.empty() ? "" : ", ") + text;
    return out;
}

} // namespace

// The species is normalised before the gestation length is looked up; expectedLine does the same,
// so the date and the number of days shown agree.
std::string expectedBirthDate(std::string_view dateSaillie, std::string_view espece)
{
    return addDays(dateSaillie, GESTATION_DAYS(normaliseSpecies(espece)));
}

// Only the outcome decides whether an event is open. A "Vide" diagnosis closes it because
// diagnosedEvent also changes the outcome.
bool isOngoing(const json::object& event)
{
    return textField(event, "issue") == ONGOING;
}

// A stillbirth is a birth here, while an abortion or a failed mating is closed without being one.
// The gap between the two counts is what lowers the fertility rate.
bool isBirthOutcome(std::string_view issue)
{
    return issue == "Mise bas normale" || issue == "Mise bas difficile" || issue == "Mort-né";
}

bool eventFilterKeeps(std::string_view filter, const json::object& event)
{
    if (filter == "En cours")
        return isOngoing(event);
    if (filter == "Terminés")
        return !isOngoing(event);
    // Any other filter text, the empty one included, keeps every event.
    return true;
}

// ---- Figures -------------------------------------------------------------------------------------------------

void tallyEvent(ReproductionFigures& figures, const json::object& event, std::string_view year, int step)
{
    // Only the sign of step matters for the counters, which are unsigned: an event may be
    // withdrawn only if it was added before, with the same content and the same year, or a counter
    // would wrap below zero.
    auto add = [step](std::size_t& n) { n = step > 0 ? n + 1 : n - 1; };
    std::string_view issue = textField(event, "issue");
    if (issue == ONGOING) {
        // An event still open but diagnosed empty counts nowhere, neither as a gestation nor as
        // closed.
        if (textField(event, "diagnostic") == "Vide")
            return;
        add(figures.gestations);
        if (textField(event, "diagnostic") == "Gestante")
            add(figures.confirmed);
        return;
    }
    add(figures.closed);
    if (!isBirthOutcome(issue))
        return;
    double nbNes = jsNumberField(event, "nbNes");
    double nbVivants = jsNumberField(event, "nbVivants");
    // A missing or unreadable number counts as zero. A NaN would stay in the running sums, and
    // withdrawing the event later could not remove it.
    nbNes = std::isfinite(nbNes) ? nbNes : 0;
    nbVivants = std::isfinite(nbVivants) ? nbVivants : 0;
    add(figures.births);
    figures.born += step * nbNes;
    figures.alive += step * nbVivants;
    // The length test keeps an event without a birth date from matching when the year passed is
    // itself empty.
    if (textField(event, "dateMiseBas").substr(0, 4) == year && textField(event, "dateMiseBas").size() >= 4) {
        add(figures.birthsThisYear);
        figures.aliveThisYear += step * nbVivants;
    }
}

// Appends the event when its birth is expected by the horizon, that day included, and tells
// whether it did. The list is left unsorted, and it holds a pointer to the event, not a copy.
bool addDueSoon(ReproductionFigures& figures, const json::object& event, std::string_view today,
                std::string_view horizon)
{
    if (!isOngoing(event) || textField(event, "diagnostic") == "Vide")
        return false;
    std::string_view expected = textField(event, "dateMiseBasPrevue");
    // ISO dates compare as text in calendar order. There is no lower bound, so overdue births stay
    // listed; an empty date would sort before today and pass for overdue, hence its own test.
    if (expected.empty() || expected > horizon)
        return false;
    figures.dueSoon.push_back(&event);
    // A birth expected today is due but not overdue.
    if (expected < today)
        ++figures.overdue;
    return true;
}

// Tallies all events in one pass. The due list points into the events array, so the figures must
// not be used after that array is changed or destroyed.
ReproductionFigures reproductionFigures(const json::array& events, std::string_view today)
{
    ReproductionFigures figures;
    std::string horizon = addDays(today, DUE_SOON_DAYS);
    std::string_view year = today.substr(0, 4);
    for (const auto& row : events) {
        tallyEvent(figures, row.as_object(), year, +1);
        addDueSoon(figures, row.as_object(), today, horizon);
    }
    // The stable sort leaves events expected on the same day in the order of the array.
    std::stable_sort(figures.dueSoon.begin(), figures.dueSoon.end(), [](const json::object* a, const json::object* b) {
        return textField(*a, "dateMiseBasPrevue") < textField(*b, "dateMiseBasPrevue");
    });
    return figures;
}

// Births as a share of closed events: 7 births out of 10 closed give 70 %. Ongoing events weigh on
// neither side, and the dash avoids a division by zero.
std::string fertilityText(const ReproductionFigures& figures)
{
    if (figures.closed == 0)
        return "—";
    return formatNumberFr(static_cast<double>(figures.births) / static_cast<double>(figures.closed) * 100, 0) + " %";
}

std::string prolificacyText(const ReproductionFigures& figures)
{
    if (figures.births == 0)
        return "aucune mise bas enregistrée";
    double mean = figures.born / static_cast<double>(figures.births);
    // Births may all carry zero born, so this division needs its own guard. With 4 births, 10 born
    // and 9 alive, the mean is 2.5 and the live share 90 %.
    double alive = figures.born > 0 ? figures.alive / figures.born * 100 : 0;
    return formatNumberFr(mean, 2) + " né(s) par mise bas · " + formatNumberFr(alive, 0) + " % vivants";
}

std::string dueInText(int days)
{
    if (days < 0)
        return "dépassée de " + std::to_string(-days) + " j";
    if (days == 0)
        return "aujourd’hui";
    return "dans " + std::to_string(days) + " j";
}

// Ongoing events come first, the soonest expected birth on top; closed ones follow, the latest
// mating on top. Equal dates give false both ways, as a sort's comparison requires.
bool listedBefore(const json::object& a, const json::object& b)
{
    bool ongoingA = isOngoing(a), ongoingB = isOngoing(b);
    if (ongoingA != ongoingB)
        return ongoingA;
    if (ongoingA)
        return textField(a, "dateMiseBasPrevue") < textField(b, "dateMiseBasPrevue");
    return textField(a, "dateSaillie") > textField(b, "dateSaillie");
}

// ---- Mating ----------------------------------------------------------------------------------------------------

std::string matingRefusal(const json::object& draft, const json::object* female, const json::object* male,
                          const json::array& events, std::string_view today)
{
    if (!female || textField(*female, "sexe") != "Femelle" || textField(*female, "statut") != "Présent")
        return "Choisissez une femelle présente.";
    // Any method other than artificial insemination, a missing one included, is held to the
    // natural rule and needs a male.
    bool natural = textField(draft, "methode") != "Insémination artificielle";
    bool maleChosen = !textField(draft, "maleId").empty();
    // Only present males are offered: an exited one is no valid choice.
    bool maleValid = male && textField(*male, "sexe") == "Mâle" && textField(*male, "statut") == "Présent" &&
                     textField(*male, "espece") == textField(*female, "espece");
    if (natural && !maleValid)
        return "Pour une saillie naturelle, choisissez un mâle de la même espèce.";
    // Insemination may name no male, but one that is named must pass the same test. An id that
    // matched no animal arrives here as a null male and is refused.
    if (maleChosen && !maleValid)
        return "Le reproducteur doit être un mâle de la même espèce.";
    std::string_view date = textField(draft, "dateSaillie");
    if (!isIsoDate(date) || date > today)
        return "La date de saillie ne peut pas être dans le futur.";
    std::string_view birth = textField(*female, "dateNaissance");
    // The birth date is compared only when it is a full ISO date, so a female of unknown age can
    // still be mated. A mating on the day of birth is refused.
    if (isIsoDate(birth) && date <= birth)
        return "Date de saillie antérieure à la naissance de la femelle.";
    std::string_view femaleId = textField(*female, "id");
    for (const auto& row : events) {
        const json::object& event = row.as_object();
        if (textField(event, "femelleId") == femaleId && isOngoing(event) && textField(event, "diagnostic") != "Vide")
            return "Cette femelle a déjà une gestation en cours : clôturez-la d’abord (mise bas, avortement ou "
                   "diagnostic vide).";
    }
    return {};
}

std::string expectedLine(const json::object* female, std::string_view dateSaillie)
{
    if (!female || !isIsoDate(dateSaillie))
        return "Choisissez la femelle et la date";
    std::string_view espece = textField(*female, "espece");
    return formatDateFr(expectedBirthDate(dateSaillie, espece)) + " · " +
           std::to_string(GESTATION_DAYS(normaliseSpecies(espece))) + " jours (" + std::string(espece) + ")";
}

// Expects a draft that matingRefusal has accepted. The expected date is worked out once and
// stored, so later changes to the female's species do not move it.
json::object newEvent(const json::object& draft, const json::object& female, std::string id, std::string code,
                      const std::string& now)
{
    std::string date = textOf(draft, "dateSaillie");
    return json::object{{"id", std::move(id)},
                        {"code", std::move(code)},
                        {"femelleId", textOf(female, "id")},
                        {"maleId", textOf(draft, "maleId")},
                        {"methode", textOf(draft, "methode")},
                        {"dateSaillie", date},
                        {"diagnostic", "Non fait"},
                        {"dateMiseBasPrevue", expectedBirthDate(date, textField(female, "espece"))},
                        {"dateMiseBas", ""},
                        {"issue", ONGOING},
                        {"nbNes", 0},
                        {"nbVivants", 0},
                        {"petitsIds", json::array()},
                        {"observations", trimmed(textField(draft, "observations"))},
                        {"createdAt", now}};
}

json::object diagnosedEvent(const json::object& event, std::string_view diagnostic)
{
    json::object record = event;
    record["diagnostic"] = diagnostic;
    // Closing the event here takes it out of the ongoing list and frees the female for a new
    // mating; "Gestante" leaves the outcome as it was.
    if (diagnostic == "Vide")
        record["issue"] = "Échec";
    return record;
}

// ---- Birth -------------------------------------------------------------------------------------------------------

std::string youngStem(const json::object* mother, std::string_view today)
{
    // Without a mother, or with a mother lacking an identifier, the stem becomes for example
    // "PETIT-2025". The year is that of today, not of the birth date entered.
    std::string identifiant = mother ? textOf(*mother, "identifiant") : std::string();
    return (identifiant.empty() ? std::string("PETIT") : identifiant) + "-" + std::string(today.substr(0, 4));
}

BirthDraft blankBirth(std::string_view stem, std::string_view today)
{
    BirthDraft draft;
    draft.date = today;
    draft.young.push_back(defaultYoung(stem, 1));
    return draft;
}

// Young already entered survive a change between live outcomes; one default row is added only when
// the list is empty. Applying it twice changes nothing, which lets saveBirth repeat it on the
// posted draft.
void applyOutcome(BirthDraft& draft, std::string_view stem)
{
    if (noLiveYoung(draft.issue))
        draft.young.clear();
    else if (draft.young.empty())
        draft.young.push_back(defaultYoung(stem, 1));
}

void resizeYoung(BirthDraft& draft, double count, std::string_view stem)
{
    // Finiteness is tested first because converting a NaN to an integer is undefined. A count of
    // 2.7 gives 2, a negative one 0, and a large one stops at MAX_LITTER.
    double bounded = std::isfinite(count) ? std::clamp(std::floor(count), 0.0, static_cast<double>(MAX_LITTER)) : 0;
    auto n = static_cast<std::size_t>(bounded);
    if (draft.young.size() > n)
        draft.young.resize(n);
    // Rows are cut from the end and new ones are numbered by position, so growing from 2 to 4
    // keeps the first two as typed and adds "-3" and "-4".
    while (draft.young.size() < n)
        draft.young.push_back(defaultYoung(stem, draft.young.size() + 1));
}

std::vector<Young> liveYoung(const BirthDraft& draft)
{
    return noLiveYoung(draft.issue) ? std::vector<Young>() : draft.young;
}

// Returns the first reason to refuse, or an empty text. The keys of takenIdentifiers must be
// trimmed and lower-cased like the key built below, or a clash would go unnoticed.
std::string birthRefusal(const BirthDraft& draft, const json::object* mother, const json::object& event,
                         const std::unordered_map<std::string, std::size_t>& takenIdentifiers, std::string_view today)
{
    if (!mother)
        return "Mère introuvable.";
    if (!isIsoDate(draft.date) || draft.date > today || draft.date < textField(event, "dateSaillie"))
        return "Date de mise bas invalide.";
    std::vector<Young> young = liveYoung(draft);
    // An abortion skips this test since bornEvent records zero born for it. Otherwise 3 born with
    // 2 alive passes, while 2.5 born, or 1 born with 2 alive, is refused.
    if (draft.issue != "Avortement" && (!std::isfinite(draft.nbNes) || std::floor(draft.nbNes) != draft.nbNes ||
                                        draft.nbNes < 1 || draft.nbNes < static_cast<double>(young.size())))
        return "Nombre de nés invalide ou inférieur au nombre de petits vivants.";
    std::set<std::string> seen;
    for (const auto& one : young) {
        std::string key = lowerFr(trimmed(one.identifiant));
        auto taken = takenIdentifiers.find(key);
        // The set catches twins given the same identifier, "B7" and "b7 " being equal here. A map
        // entry whose count is zero leaves the identifier free.
        if (key.empty() || !seen.insert(key).second || (taken != takenIdentifiers.end() && taken->second > 0))
            return "Chaque petit vivant doit avoir un identifiant unique et non attribué.";
    }
    return {};
}

json::object youngAnimal(const json::object& mother, const json::object& event, const BirthDraft& draft,
                         const Young& young, std::size_t k, std::string id, std::string code, const std::string& now)
{
    std::string observations = "Né(e) lors de " + textOf(event, "code");
    // The litter size counts all born, whereas k numbers the live young only: 3 born with 2 alive
    // gives "portée de 3" with numbers 1 and 2.
    if (draft.nbNes > 1)
        observations += " (portée de " + jsNumberText(draft.nbNes) + ", petit n° " + std::to_string(k) + ")";
    return json::object{{"id", std::move(id)},
                        {"code", std::move(code)},
                        {"identifiant", trimmed(young.identifiant)},
                        {"nom", ""},
                        {"espece", textOf(mother, "espece")},
                        {"race", textOf(mother, "race")},
                        {"sexe", young.sexe},
                        {"dateNaissance", draft.date},
                        {"naissanceEstimee", false},
                        {"mereId", textOf(mother, "id")},
                        {"pereId", textOf(event, "maleId")},
                        {"troupeauId", textOf(mother, "troupeauId")},
                        {"elevageId", textOf(mother, "elevageId")},
                        {"origine", "Né sur place"},
                        {"dateEntree", draft.date},
                        {"statut", "Présent"},
                        {"dateSortie", ""},
                        {"motifSortie", ""},
                        {"signes", ""},
                        {"observations", observations},
                        {"createdAt", now},
                        {"updatedAt", now}};
}

// Closes a copy of the event. The live count is taken from the ids passed, so it always agrees
// with the list of young stored beside it.
json::object bornEvent(const json::object& event, const BirthDraft& draft, const std::vector<std::string>& youngIds)
{
    json::object record = event;
    json::array ids;
    for (const auto& id : youngIds)
        ids.emplace_back(id);
    record["dateMiseBas"] = draft.date;
    record["issue"] = draft.issue;
    // The conversion relies on birthRefusal having accepted the draft, which rules out fractions
    // and non-finite values.
    record["nbNes"] = draft.issue == "Avortement" ? 0 : static_cast<std::int64_t>(draft.nbNes);
    record["nbVivants"] = static_cast<std::int64_t>(youngIds.size());
    record["petitsIds"] = std::move(ids);
    // The outcome itself shows there was a gestation, so an event never diagnosed is marked as
    // confirmed too.
    record["diagnostic"] = "Gestante";
    return record;
}

std::string birthMessage(std::string_view code, std::string_view issue, const std::vector<std::string>& identifiers)
{
    // Covers a live outcome declared with no live young as well as abortion and stillbirth.
    if (identifiers.empty())
        return std::string(code) + " clôturée : " + lowerFr(issue) + ".";
    return std::string(code) + " : " + std::to_string(identifiers.size()) + " fiche(s) animal créée(s) (" +
           joined(identifiers) + ").";
}

} // namespace ornaki
