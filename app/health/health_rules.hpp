// Rules of the health register: the reference lists, reminders and when a later intervention supersedes
// one, the form's checks, the stored fields of an intervention and its expense, and withdrawal boundaries.
// Pure functions over the records passed in: no store, no HTML, no routing.
#pragma once

#include "core/helpers.hpp"
#include "core/json.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki {

struct InterventionType
{
    std::string_view name;
    std::string_view colour; // background of the type's pill in the list
};
inline constexpr std::array<InterventionType, 6> INTERVENTION_TYPES = {{{"Vaccination", "#e4f4e8"},
                                                                        {"Traitement", "#fff3df"},
                                                                        {"Déparasitage", "#eaf2ff"},
                                                                        {"Visite vétérinaire", "#f1f1f1"},
                                                                        {"Soin", "#f1f1f1"},
                                                                        {"Diagnostic", "#f1f1f1"}}};
inline constexpr std::array<std::string_view, 7> ADMINISTRATION_ROUTES = {"Injectable intramusculaire",
                                                                          "Injectable sous-cutanée",
                                                                          "Injectable intraveineuse",
                                                                          "Orale",
                                                                          "Cutanée (pour-on)",
                                                                          "Intramammaire",
                                                                          "Autre"};
// Suggestions only: any reason is accepted.
inline constexpr std::array<std::string_view, 18> HEALTH_REASONS = {"Péripneumonie contagieuse bovine (PPCB)",
                                                                    "Pasteurellose",
                                                                    "Charbon bactéridien",
                                                                    "Charbon symptomatique",
                                                                    "Peste des petits ruminants (PPR)",
                                                                    "Clavelée",
                                                                    "Variole caméline",
                                                                    "Fièvre aphteuse",
                                                                    "Maladie de Newcastle",
                                                                    "Trypanosomose",
                                                                    "Parasitisme gastro-intestinal",
                                                                    "Gale",
                                                                    "Tiques",
                                                                    "Mammite",
                                                                    "Boiterie",
                                                                    "Blessure",
                                                                    "Diarrhée",
                                                                    "Contrôle général"};
inline constexpr std::string_view REALISED = "Réalisé";
inline constexpr std::string_view PLANNED = "Planifié";
// Reminders are shown from this many days before their date.
inline constexpr int REMINDER_NOTICE_DAYS = 15;

// The pill colour of a type (the last colour for a type outside the list).
std::string_view typeColour(std::string_view type);

// What identifies the target of an intervention for reminders: type, target kind and target id.
std::string reminderGroup(const json::object& intervention);
// Another realised intervention (different id) of the same type on the same target has a later date.
bool isSuperseded(const json::object& intervention, const json::array& interventions);

enum class ReminderState { None, Overdue, Near };
// Where a reminder date stands: before today, from today to today + 15 days inclusive, or neither.
ReminderState reminderState(std::string_view prochainRappel, std::string_view today);
// Realised, not superseded interventions whose reminder is overdue or near, by `prochainRappel` ascending.
std::vector<const json::object*> dueReminders(const json::array& interventions, std::string_view today);
// Planned interventions by `date` ascending.
std::vector<const json::object*> plannedInterventions(const json::array& interventions);

// End of the withdrawal period of one intervention: `date` plus `delaiAttenteJours`; "" without a period.
std::string interventionWithdrawalEnd(const json::object& intervention);

// What the checks of a draft read from the other registers, looked up by the caller.
struct TargetLinks
{
    bool animalExists = false;
    bool herdExists = false;
};
// The first refused check of the form, in order, or "".
std::string interventionRefusal(const json::object& draft, const TargetLinks& links, std::string_view today);

// The fields an intervention stores from the form: the other target emptied, texts trimmed, the head count.
json::object interventionStoredFields(const json::object& draft, double nbAnimaux);
// Whether a new intervention creates an expense: the box ticked, realised, a cost above 0.
bool createsExpense(const json::object& draft);
// The fields of the expense of a new intervention with that code, as the finance register takes them.
json::object expenseFields(const json::object& intervention, std::string_view code);
// Why an edit of an intervention holding an expense is refused ("" when it may be saved).
std::string expenseEditRefusal(const json::object& stored, const json::object& draft);

// The values of a new form: defaults, the given status and herd.
json::object blankIntervention(std::string_view statut, std::string_view troupeauId, std::string_view today);
// The values of the form recording the reminder of an intervention.
json::object reminderValues(const json::object& reminded, std::string_view today);

// What a search looks into: code, type, reason, product, veterinarian and the target's label.
std::string interventionSearchText(const json::object& intervention, std::string_view targetLabel);

} // namespace ornaki
