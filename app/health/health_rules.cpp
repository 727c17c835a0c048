// Rules of the health register: reminders, supersession, the form's checks and the records a save writes.
#include "health_rules.hpp"

#include <algorithm>
#include <cmath>

namespace ornaki {

namespace {

// Exact match on the accented label: a status spelled otherwise counts as not realised, so it
// raises no reminder, supersedes nothing and creates no expense.
bool realised(const json::object& intervention)
{
    return textField(intervention, "statut") == REALISED;
}

// Reads only the id that goes with `cible`, so a leftover id of the other kind cannot change the
// group. Whatever is not "Animal" is treated as a herd.
std::string targetId(const json::object& intervention)
{
    return textOf(intervention, textField(intervention, "cible") == "Animal" ? "animalId" : "troupeauId");
}

// A text field trimmed, as the form stores it.
std::string trimmedText(const json::object& record, std::string_view field)
{
    return trimmed(textOf(record, field));
}

} // namespace

// A linear search on the exact name. The fallback takes the last entry, so the list must not be
// empty. The returned view points into a constant array and stays valid.
std::string_view typeColour(std::string_view type)
{
    for (const auto& entry : INTERVENTION_TYPES)
        if (entry.name == type)
            return entry.colour;
    return INTERVENTION_TYPES.back().colour;
}

std::string reminderGroup(const json::object& intervention)
{
    // The unit separator cannot be typed in a form field, so two different triples never meet.
    return textOf(intervention, "type") + '\x1f' + textOf(intervention, "cible") + '\x1f' + targetId(intervention);
}

// Dates are compared as text, which follows the calendar only while they are written year first
// with fixed widths. The comparison is strict: with vaccinations of one herd on 2024-03-01 and
// 2024-05-01 the March one is superseded, but two on the same day leave each other open.
bool isSuperseded(const json::object& intervention, const json::array& interventions)
{
    std::string group = reminderGroup(intervention);
    std::string_view id = textField(intervention, "id");
    std::string_view date = textField(intervention, "date");
    return std::any_of(interventions.begin(), interventions.end(), [&](const json::value& value) {
        const json::object* other = value.if_object();
        // The group is compared last because it builds a new string for each candidate; the
        // cheaper tests discard most rows first.
        return other && textField(*other, "id") != id && realised(*other) && textField(*other, "date") > date &&
               reminderGroup(*other) == group;
    });
}

// With today at 2024-03-01 the limit is 2024-03-16: a reminder of 29 February is overdue, those of
// 1 to 16 March are near, and 17 March gives none.
ReminderState reminderState(std::string_view prochainRappel, std::string_view today)
{
    // Must come first: an empty string sorts before any date and would otherwise count as overdue.
    if (prochainRappel.empty())
        return ReminderState::None;
    if (prochainRappel < today)
        return ReminderState::Overdue;
    return prochainRappel <= addDays(today, REMINDER_NOTICE_DAYS) ? ReminderState::Near : ReminderState::None;
}

// The result points into `interventions` and copies nothing, so that array must outlive it and
// stay unchanged meanwhile.
std::vector<const json::object*> dueReminders(const json::array& interventions, std::string_view today)
{
    std::vector<const json::object*> due;
    for (const auto& value : interventions) {
        const json::object* intervention = value.if_object();
        // The supersession test walks the whole array again, so it runs only for realised records
        // whose reminder is already due.
        if (intervention && realised(*intervention) &&
            reminderState(textField(*intervention, "prochainRappel"), today) != ReminderState::None &&
            !isSuperseded(*intervention, interventions))
            due.push_back(intervention);
    }
    std::stable_sort(due.begin(), due.end(), [](const json::object* a, const json::object* b) {
        return textField(*a, "prochainRappel") < textField(*b, "prochainRappel");
    });
    return due;
}

std::vector<const json::object*> plannedInterventions(const json::array& interventions)
{
    std::vector<const json::object*> planned;
    for (const auto& value : interventions)
        if (const json::object* intervention = value.if_object();
            intervention && textField(*intervention, "statut") == PLANNED)
            planned.push_back(intervention);
    // A stable sort, so interventions planned for the same day keep the order of the array.
    std::stable_sort(planned.begin(), planned.end(), [](const json::object* a, const json::object* b) {
        return textField(*a, "date") < textField(*b, "date");
    });
    return planned;
}

std::string interventionWithdrawalEnd(const json::object& intervention)
{
    double days = jsNumberField(intervention, "delaiAttenteJours");
    // Written as a negation so that NaN also means no period; `days <= 0` would let it through. A
    // date of 2024-03-01 with 10 days gives 2024-03-11.
    if (!(days > 0))
        return {};
    return addDays(textField(intervention, "date"), days);
}

// The order of the checks decides which message the user sees first, and later checks rely on
// earlier ones: the reminder comparison needs a date that is not empty.
std::string interventionRefusal(const json::object& draft, const TargetLinks& links, std::string_view today)
{
    std::string_view date = textField(draft, "date");
    if (date.empty())
        return "Date obligatoire.";
    // Today itself is accepted. Only realised interventions are limited; a planned one may carry
    // any date.
    if (realised(draft) && date > today)
        return "Une intervention réalisée ne peut pas être datée dans le futur : choisissez « Planifié ».";
    bool animal = textField(draft, "cible") == "Animal";
    if (animal && !links.animalExists)
        return "Choisissez l’animal soigné.";
    if (!animal && !links.herdExists)
        return "Choisissez le troupeau concerné.";
    double cout = jsNumberField(draft, "cout");
    double delai = jsNumberField(draft, "delaiAttenteJours");
    // NaN compares false with everything, so `cout < 0` alone would accept it; hence the
    // finiteness tests. Zero passes.
    if (!std::isfinite(cout) || cout < 0 || !std::isfinite(delai) || delai < 0)
        return "Coût et délai d’attente doivent être positifs.";
    std::string_view rappel = textField(draft, "prochainRappel");
    // A reminder on the day of the intervention is refused too.
    if (!rappel.empty() && rappel <= date)
        return "Le rappel doit être postérieur à l’intervention.";
    return {};
}

// Checks nothing itself, so the draft should have passed `interventionRefusal` first. Any status
// other than realised is stored as planned, and for a single animal `nbAnimaux` is ignored in
// favour of 1.
json::object interventionStoredFields(const json::object& draft, double nbAnimaux)
{
    bool animal = textField(draft, "cible") == "Animal";
    json::object fields;
    fields["date"] = textOf(draft, "date");
    fields["type"] = textOf(draft, "type");
    fields["cible"] = animal ? "Animal" : "Troupeau";
    fields["animalId"] = animal ? textOf(draft, "animalId") : std::string();
    fields["troupeauId"] = animal ? std::string() : textOf(draft, "troupeauId");
    fields["motif"] = trimmedText(draft, "motif");
    fields["produit"] = trimmedText(draft, "produit");
    fields["dose"] = textOf(draft, "dose");
    fields["voie"] = textOf(draft, "voie");
    fields["veterinaire"] = trimmedText(draft, "veterinaire");
    fields["cout"] = jsNumberField(draft, "cout");
    fields["delaiAttenteJours"] = jsNumberField(draft, "delaiAttenteJours");
    fields["prochainRappel"] = textOf(draft, "prochainRappel");
    fields["statut"] = realised(draft) ? REALISED : PLANNED;
    fields["observations"] = textOf(draft, "observations");
    fields["nbAnimaux"] = animal ? 1.0 : nbAnimaux;
    return fields;
}

// The box must hold a real boolean true; a missing value or a text does not count as ticked.
bool createsExpense(const json::object& draft)
{
    const json::value* ticked = draft.if_contains("depense");
    return ticked && ticked->is_bool() && ticked->get_bool() && realised(draft) && jsNumberField(draft, "cout") > 0;
}

// The amount is rounded to a whole number, halves upwards: 1250.5 becomes 1251 and 1250.4 becomes
// 1250. The reason joins the label only when there is one, as in "Vaccination", the code, then "·
// Gale".
json::object expenseFields(const json::object& intervention, std::string_view code)
{
    std::string libelle = textOf(intervention, "type") + " " + std::string(code);
    if (std::string motif = textOf(intervention, "motif"); !motif.empty())
        libelle += " · " + motif;
    std::string veterinaire = textOf(intervention, "veterinaire");
    return json::object{
        {"type", "Dépense"},
        {"dateOperation", textOf(intervention, "date")},
        {"libelle", libelle},
        {"categorie", "Santé vétérinaire"},
        {"montant", std::floor(jsNumberField(intervention, "cout") + 0.5)},
        {"modePaiement", "Espèces"},
        {"observations", "Écriture créée par le module Santé (" +
                             (veterinaire.empty() ? std::string("vétérinaire non précisé") : veterinaire) + ")"},
        {"origine", "Santé " + std::string(code)}};
}

std::string expenseEditRefusal(const json::object& stored, const json::object& draft)
{
    // Without a linked expense, cost and status stay free to change.
    if (textField(stored, "financeId").empty())
        return {};
    // Compared as numbers: a stored 5000 and a typed "5 000" are the same cost.
    bool sameCost = jsNumberField(stored, "cout") == jsNumberField(draft, "cout");
    bool sameStatus = textField(stored, "statut") == textField(draft, "statut");
    return sameCost && sameStatus ? std::string()
                                  : "Coût déjà comptabilisé dans Finances : montant et statut non modifiables.";
}

// The expense box starts ticked, yet nothing is created until a cost is entered, since
// `createsExpense` also wants a cost above 0.
json::object blankIntervention(std::string_view statut, std::string_view troupeauId, std::string_view today)
{
    return json::object{{"type", "Vaccination"},
                        {"statut", statut},
                        {"date", today},
                        {"cible", "Troupeau"},
                        {"animalId", ""},
                        {"troupeauId", troupeauId},
                        {"motif", ""},
                        {"produit", ""},
                        {"dose", ""},
                        {"voie", "Injectable sous-cutanée"},
                        {"veterinaire", ""},
                        {"cout", 0},
                        {"delaiAttenteJours", 0},
                        {"prochainRappel", ""},
                        {"stockId", ""},
                        {"doseParAnimal", ""},
                        {"uniteDose", "ml"},
                        {"depense", true},
                        {"observations", ""}};
}

// With today at 2024-03-20, a reminder of 15 March opens as realised and dated 20 March, while one
// of 25 March opens as planned for the 25th. A realised draft is thus never dated in the future,
// which `interventionRefusal` would reject.
json::object reminderValues(const json::object& reminded, std::string_view today)
{
    std::string rappel = textOf(reminded, "prochainRappel");
    json::object values = blankIntervention(rappel <= today ? REALISED : PLANNED, "", today);
    // Cost, withdrawal days, next reminder and observations are left out on purpose of this list
    // and keep the blank defaults, as they belong to the new act.
    for (auto field : {"type", "cible", "animalId", "troupeauId", "motif", "produit", "dose", "voie", "veterinaire",
                       "stockId", "doseParAnimal", "uniteDose"})
        values[field] = textOf(reminded, field);
    values["date"] = rappel < today ? std::string(today) : rappel;
    return values;
}

// A space follows each field so that the end of one and the start of the next do not form a false
// match.
std::string interventionSearchText(const json::object& intervention, std::string_view targetLabel)
{
    std::string text;
    for (auto field : {"code", "type", "motif", "produit", "veterinaire"}) {
        text += textOf(intervention, field);
        text += ' ';
    }
    text += targetLabel;
    return text;
}

} // namespace ornaki
