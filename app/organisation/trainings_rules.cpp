// Trainings rules.
#include "trainings_rules.hpp"

#include <algorithm>
#include <array>

namespace ornaki::trainings {

namespace {

// Used both to accept a stored course and to copy the form's fields on a save, so adding a name
// here also makes courses lacking that text be passed over.
constexpr std::array<std::string_view, 6> FIELDS = {"theme", "formateur", "lieu", "dateDebut", "dateFin", "statut"};

} // namespace

bool isRetainedCourse(const json::object& course)
{
    if (!isText(course, "id") || !std::all_of(FIELDS.begin(), FIELDS.end(), [&](auto f) { return isText(course, f); }))
        return false;
    std::string_view statut = textField(course, "statut");
    return std::find(STATUSES.begin(), STATUSES.end(), statut) != STATUSES.end();
}

std::size_t courseCount(const json::array& courses)
{
    // Elements that are no objects are skipped before `get_object` is called on them.
    return static_cast<std::size_t>(std::count_if(courses.begin(), courses.end(), [](const json::value& row) {
        return row.is_object() && isRetainedCourse(row.get_object());
    }));
}

json::object blankCourse()
{
    return {{"theme", ""},     {"formateur", ""}, {"lieu", ""},
            {"dateDebut", ""}, {"dateFin", ""},   {"statut", std::string(STATUSES[0])}};
}

std::string courseRefusal(const json::object& draft)
{
    // Trimming first makes a field of blanks count as empty.
    for (auto field : {"theme", "formateur", "lieu"})
        if (trimmed(textField(draft, field)).empty())
            return "Veuillez renseigner tous les champs obligatoires.";
    std::string_view start = textField(draft, "dateDebut");
    std::string_view end = textField(draft, "dateFin");
    // ISO dates sort as text in date order, "2026-03-09" before "2026-03-10", but only in that
    // format, hence the two tests before the comparison. Equal dates pass, which allows a one-day
    // course.
    if (!isIsoDate(start) || !isIsoDate(end) || end < start)
        return "Les dates de formation sont invalides.";
    return {};
}

json::object courseRecord(const json::object& draft, const json::object* stored, std::string id)
{
    return recordFromDraft(draft, stored, std::move(id), FIELDS);
}

} // namespace ornaki::trainings
