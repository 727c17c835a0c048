// Quality-control rules.
#include "quality_rules.hpp"

#include <algorithm>
#include <array>

namespace ornaki::quality {

namespace {

constexpr std::array<std::string_view, 4> FIELDS = {"date", "produitLot", "resultat", "observations"};

} // namespace

bool isRetainedCheck(const json::object& check)
{
    if (!std::all_of(FIELDS.begin(), FIELDS.end(), [&](auto f) { return isText(check, f); }) || !isText(check, "id"))
        return false;
    std::string_view resultat = textField(check, "resultat");
    return std::find(RESULTS.begin(), RESULTS.end(), resultat) != RESULTS.end();
}

QualityCounts qualityCounts(const json::array& checks)
{
    QualityCounts counts;
    for (const auto& row : checks) {
        if (!row.is_object() || !isRetainedCheck(row.get_object()))
            continue;
        ++counts.total;
        std::string_view resultat = textField(row.get_object(), "resultat");
        if (resultat == "Conforme")
            ++counts.conformes;
        else if (resultat == "Non conforme")
            ++counts.nonConformes;
        else
            ++counts.aVerifier;
    }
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
