// Herd rules: herd codes, head counts, the form's values and save checks, assignment of animals and a
// herd's composition. Pure functions over the records passed in; no store, no HTML.
#include "herds.hpp"

#include "animals.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <cctype>

namespace ornaki {

namespace {

constexpr std::string_view PRESENT = "Présent";

bool isPresent(const json::object& animal)
{
    return textField(animal, "statut") == PRESENT;
}

template <std::size_t N> bool isOneOf(std::string_view value, const std::array<std::string_view, N>& list)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The digits right after the first "TRP-" (any case) that is followed by a digit; "" when none.
std::string_view herdCodeDigits(std::string_view code)
{
    for (std::size_t at = 0; at + 4 < code.size(); ++at) {
        bool prefix = std::tolower(static_cast<unsigned char>(code[at])) == 't' &&
                      std::tolower(static_cast<unsigned char>(code[at + 1])) == 'r' &&
                      std::tolower(static_cast<unsigned char>(code[at + 2])) == 'p' && code[at + 3] == '-';
        if (!prefix || !std::isdigit(static_cast<unsigned char>(code[at + 4])))
            continue;
        std::size_t end = at + 4;
        while (end < code.size() && std::isdigit(static_cast<unsigned char>(code[end])))
            ++end;
        return code.substr(at + 4, end - at - 4);
    }
    return {};
}

} // namespace

std::string nextHerdCode(const json::array& herds)
{
    // Read as JavaScript numbers, so a very long run of digits behaves as it always has.
    double largest = 0;
    for (const auto& herd : herds) {
        if (!herd.is_object())
            continue;
        std::string_view digits = herdCodeDigits(textField(herd.as_object(), "code"));
        if (!digits.empty())
            largest = std::max(largest, jsNumber(digits));
    }
    std::string number = jsNumberText(largest + 1);
    if (number.size() < 4)
        number.insert(0, 4 - number.size(), '0');
    return "TRP-" + number;
}

std::string_view herdIcon(std::string_view espece)
{
    // Herds of pigs and rabbits keep the generic pictogram.
    return espece == "Porcin" || espece == "Lapin" ? "🐄" : speciesIcon(espece);
}

json::array keptHerds(const json::array& stored)
{
    json::array kept;
    kept.reserve(stored.size());
    for (const auto& herd : stored)
        if (herd.is_object()) {
            const auto* nom = herd.as_object().if_contains("nom");
            if (nom && nom->is_string())
                kept.push_back(herd);
        }
    return kept;
}

std::unordered_map<std::string, HerdHeadCount> herdHeadCounts(const json::array& animals)
{
    std::unordered_map<std::string, HerdHeadCount> counts;
    for (const auto& value : animals) {
        if (!value.is_object() || !isPresent(value.as_object()))
            continue;
        const json::object& animal = value.as_object();
        HerdHeadCount& count = counts[std::string(textField(animal, "troupeauId"))];
        ++count.presents;
        if (textField(animal, "sexe") == "Femelle")
            ++count.femelles;
        count.ubt += LIVESTOCK_UNITS(textField(animal, "espece"));
    }
    return counts;
}

json::object blankHerdForm(const json::array& farms, std::string_view today)
{
    std::string farmId;
    if (!farms.empty() && farms.front().is_object())
        farmId = textField(farms.front().as_object(), "id");
    return json::object{{"nom", ""},           {"type", "Troupeau"}, {"espece", "Bovin"},         {"elevageId", farmId},
                        {"objectif", "Mixte"}, {"responsable", ""},  {"dateConstitution", today}, {"statut", "Actif"},
                        {"observations", ""}};
}

json::object herdFormOf(const json::object& herd)
{
    json::object form;
    for (auto field : HERD_FORM_FIELDS)
        form[field] = textOf(herd, field);
    return form;
}

json::object cleanHerdForm(const json::object& posted, const json::array& farms)
{
    json::object form;
    for (auto field : HERD_FORM_FIELDS)
        form[field] = textOf(posted, field);
    auto keep = [&form](std::string_view field, bool allowed, std::string_view fallback) {
        if (!allowed)
            form[field] = fallback;
    };
    keep("type", isOneOf(textField(form, "type"), HERD_TYPES), "Troupeau");
    keep("espece", isOneOf(textField(form, "espece"), SPECIES), "Bovin");
    keep("objectif", isOneOf(textField(form, "objectif"), HERD_OBJECTIVES), "Mixte");
    keep("statut", isOneOf(textField(form, "statut"), HERD_STATUSES), "Actif");
    keep("dateConstitution", isIsoDate(textField(form, "dateConstitution")), "");
    std::string_view farmId = textField(form, "elevageId");
    bool farmExists = std::any_of(farms.begin(), farms.end(), [farmId](const json::value& farm) {
        return farm.is_object() && textField(farm.as_object(), "id") == farmId;
    });
    keep("elevageId", farmExists, "");
    return form;
}

std::string herdSaveRefusal(const json::object& form, bool editing, const json::object* stored,
                            const json::array& animals)
{
    if (trimmed(textField(form, "nom")).empty() || textField(form, "elevageId").empty())
        return "Nom et élevage sont obligatoires.";
    if (!editing)
        return {};
    if (stored == nullptr)
        return "Troupeau introuvable : modification refusée.";
    std::string_view herdId = textField(*stored, "id");
    std::string_view espece = textField(form, "espece");
    bool speciesChanges = textOf(*stored, "espece") != espece;
    std::size_t present = 0;
    bool otherSpecies = false;
    for (const auto& value : animals) {
        const json::object* animal = value.if_object();
        if (!animal || !isPresent(*animal) || textField(*animal, "troupeauId") != herdId)
            continue;
        ++present;
        otherSpecies = otherSpecies || textOf(*animal, "espece") != espece;
    }
    if (speciesChanges && otherSpecies)
        return "Des animaux d’une autre espèce sont affectés : espèce non modifiable.";
    if (textField(*stored, "statut") == "Actif" && textField(form, "statut") == "Dissous" && present > 0)
        return "Dissolution refusée : " + std::to_string(present) + " animal(aux) présent(s). Réaffectez-les d’abord.";
    return {};
}

json::object newHerdRecord(const json::object& form, const json::array& herds, std::string id, std::string_view now)
{
    json::object herd;
    herd["id"] = id;
    herd["code"] = nextHerdCode(herds);
    for (auto field : HERD_FORM_FIELDS) {
        herd[field] = textOf(form, field);
        if (field == "elevageId")
            herd["paturageId"] = ""; // set and cleared only by the grazing rotation
    }
    herd["nom"] = trimmed(textField(form, "nom"));
    herd["createdAt"] = now;
    herd["updatedAt"] = now;
    return herd;
}

json::object editedHerdRecord(const json::object& stored, const json::object& form, std::string_view now)
{
    json::object herd = stored;
    for (auto field : HERD_FORM_FIELDS)
        herd[field] = textOf(form, field);
    herd["nom"] = trimmed(textField(form, "nom"));
    herd["updatedAt"] = now;
    return herd;
}

std::vector<const json::object*> assignableAnimals(const json::array& animals, const json::object& herd)
{
    std::string_view herdId = textField(herd, "id");
    std::string espece = textOf(herd, "espece");
    std::vector<const json::object*> candidates;
    for (const auto& value : animals) {
        const json::object* animal = value.if_object();
        if (animal && isPresent(*animal) && textOf(*animal, "espece") == espece &&
            textField(*animal, "troupeauId") != herdId)
            candidates.push_back(animal);
    }
    return candidates;
}

std::size_t assignAnimals(json::array& animals, const json::object& herd, const std::unordered_set<std::string>& ids,
                          std::string_view now)
{
    std::string herdId = textOf(herd, "id");
    std::string espece = textOf(herd, "espece");
    std::string farmId = textOf(herd, "elevageId");
    std::size_t changed = 0;
    for (auto& value : animals) {
        json::object* animal = value.if_object();
        if (!animal || !ids.count(std::string(textField(*animal, "id"))) || !isPresent(*animal) ||
            textOf(*animal, "espece") != espece)
            continue;
        (*animal)["troupeauId"] = herdId;
        if (!farmId.empty())
            (*animal)["elevageId"] = farmId;
        (*animal)["updatedAt"] = now;
        ++changed;
    }
    return changed;
}

HerdComposition herdComposition(const json::array& animals, std::string_view herdId, std::string_view today)
{
    HerdComposition composition;
    for (const auto& value : animals) {
        const json::object* animal = value.if_object();
        if (!animal || !isPresent(*animal) || textField(*animal, "troupeauId") != herdId)
            continue;
        composition.animaux.push_back(animal);
        if (textField(*animal, "sexe") == "Femelle")
            ++composition.femelles;
        // No valid birth date: not young.
        auto age = daysBetween(textField(*animal, "dateNaissance"), today);
        if (age && *age < 365)
            ++composition.jeunes;
    }
    return composition;
}

} // namespace ornaki
