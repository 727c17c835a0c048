// Staff and attendance rules.
#include "personnel_rules.hpp"

#include <algorithm>

namespace ornaki::personnel {

namespace {

// The employee's fields a save writes, in the record's order; the number is set apart.
constexpr std::array<std::string_view, 8> FIELDS = {"nom",    "fonction",    "affectation", "telephone",
                                                    "statut", "typeContrat", "dateDebut",   "dateFin"};

} // namespace

// Gives the form in which two numbers are compared: " EMP-01 " and "emp-01" yield the same key.
// The stored number keeps the case the user typed.
std::string matriculeKey(std::string_view matricule)
{
    return lowerFr(trimmed(matricule));
}

std::string employeeRefusal(const json::object& draft, std::string_view editing,
                            const std::vector<const json::object*>& employees)
{
    // When an employee is being edited, the number comes from `editing` and any number in the
    // draft is ignored.
    std::string matricule = trimmed(editing.empty() ? textField(draft, "matricule") : editing);
    if (matricule.empty() || trimmed(textField(draft, "nom")).empty() || trimmed(textField(draft, "fonction")).empty())
        return "Renseignez le matricule, le nom complet et la fonction.";
    std::string_view start = textField(draft, "dateDebut");
    std::string_view end = textField(draft, "dateFin");
    // The dates are compared as texts, which gives the right order for year-month-day dates:
    // "2026-03-01" comes before "2026-10-01". An end equal to the start is accepted; an end
    // without a start is refused.
    if (!end.empty() && (start.empty() || end < start))
        return "La date de fin doit être postérieure ou égale à la date de début.";
    // Duplicates are sought only for a new employee; during an edit the employee's own stored
    // number would match and block every save.
    if (editing.empty()) {
        std::string key = lowerFr(matricule);
        if (std::any_of(employees.begin(), employees.end(),
                        [&](const json::object* e) { return matriculeKey(textField(*e, "matricule")) == key; }))
            return "Ce matricule existe déjà. Utilisez le matricule officiel de cet autre employé.";
    }
    return {};
}

json::object savedEmployee(const json::object* stored, const json::object& draft)
{
    // An edit starts from a copy of the stored record, so its number and any field outside FIELDS
    // survive. Only a new record takes the number from the draft.
    json::object employee = stored ? *stored : json::object{{"matricule", trimmed(textField(draft, "matricule"))}};
    for (auto field : FIELDS)
        employee[field] = trimmed(textField(draft, field));
    return employee;
}

Counts employeeCounts(const std::vector<const json::object*>& employees)
{
    Counts counts;
    counts.total = employees.size();
    for (const json::object* employee : employees) {
        std::string_view statut = textField(*employee, "statut");
        // Each comparison adds 1 or 0. An employee with another status counts in the total alone.
        counts.active += statut == "Actif";
        counts.onLeave += statut == "En congé";
    }
    return counts;
}

std::string presenceRefusal(const json::object& draft, const std::vector<const json::object*>& log)
{
    std::string_view matricule = textField(draft, "employe");
    std::string_view date = textField(draft, "date");
    if (matricule.empty() || date.empty())
        return "Sélectionnez un employé et une date.";
    // One entry is allowed per employee and day. Number and date are compared exactly, without
    // matriculeKey, so the case of the number matters here.
    if (std::any_of(log.begin(), log.end(), [&](const json::object* entry) {
            return textField(*entry, "matricule") == matricule && textField(*entry, "date") == date;
        }))
        return "Une présence existe déjà pour cet employé à cette date.";
    return {};
}

json::object newPresence(const json::object& draft, std::string code)
{
    // The form's "employe" and "presence" are stored as "matricule" and "statut", the names the
    // duplicate check and later readers of the log use.
    return {{"code", std::move(code)},
            {"matricule", textOf(draft, "employe")},
            {"date", textOf(draft, "date")},
            {"statut", textOf(draft, "presence")},
            {"observation", trimmed(textField(draft, "observation"))}};
}

std::optional<json::array> withoutPresence(const json::array& stored, std::string_view code)
{
    json::array kept;
    std::size_t removed = 0;
    for (const auto& row : stored) {
        const json::object* entry = row.if_object();
        if (entry && textField(*entry, "code") == code)
            ++removed;
        else
            kept.push_back(row);
    }
    // The shortened log is returned only if exactly one entry had the code. An unknown code, or
    // one shared by two entries, gives nullopt, so there is no array to write. Rows that are not
    // objects are kept as they are.
    if (removed != 1)
        return std::nullopt;
    return kept;
}

} // namespace ornaki::personnel
