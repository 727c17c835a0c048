// Quality-control rules.
#include "quality_rules.hpp"

#include <algorithm>
#include <array>

namespace ornaki::quality {

namespace {

// Serves both as the list of texts a stored check must have and as the list of fields a save
// copies from the draft. A name added here would make existing checks without that text fail
// isRetainedCheck.
constexpr std::array<std::string_view, 4> FIELDS = {"date", "produitLot", "resultat", "observations"};

} // namespace

bool isRetainedCheck(const json::object& check)
{
    if (!std::all_of(FIELDS.begin(), FIELDS.end(), [&](auto f) { return isText(check, f); }) || !isText(check, "id"))
        return false;
    std::string_view resultat = textField(check, "resultat");
    return std::find(RESULTS.begin(), RESULTS.end(), resultat) != RESULTS.end();
}

void tallyCheck(QualityCounts& counts, const json::value& row, int step)
{
    // The same test applies when counting in and out, so a record that was never counted cannot
    // lower the counters.
    if (!row.is_object() || !isRetainedCheck(row.get_object()))
        return;
    // The counters are unsigned: counting out a check that was not counted in would wrap 0 round
    // to a huge number.
    auto add = [step](std::size_t& n) { n = step > 0 ? n + 1 : n - 1; };
    add(counts.total);
    std::string_view resultat = textField(row.get_object(), "resultat");
    if (resultat == "Conforme")
        add(counts.conformes);
    else if (resultat == "Non conforme")
        add(counts.nonConformes);
    else
        add(counts.aVerifier);
}

QualityCounts qualityCounts(const json::array& checks)
{
    QualityCounts counts;
    for (const auto& row : checks)
        tallyCheck(counts, row, +1);
    return counts;
}

json::object blankCheck(std::string_view today)
{
    return {{"date", today}, {"produitLot", ""}, {"resultat", std::string(RESULTS[0])}, {"observations", ""}};
}

std::string checkRefusal(const json::object& draft)
{
    if (!isIsoDate(textField(draft, "date")) || trimmed(textField(draft, "produitLot")).empty())
        return "Renseignez la date et le produit / lot avant d'enregistrer.";
    return {};
}

json::object checkRecord(const json::object& draft, const json::object* stored, std::string id)
{
    return recordFromDraft(draft, stored, std::move(id), FIELDS);
}

} // namespace ornaki::quality
