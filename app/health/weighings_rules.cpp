// Weighing rules: Crevat's formula, the checks of one weighing, herd-entry weights and new records.
#include "weighings_rules.hpp"

#include "core/helpers.hpp"

#include <cmath>

namespace ornaki {

// A perimeter of 180 cm gives 1.8 m, 80 × 5.832 = 466.56, so 467 kg.
double crevatWeight(double perimetreCm)
{
    double metres = perimetreCm / 100;
    return roundHalfUp(80 * metres * metres * metres);
}

// Scaling by ten before rounding keeps one decimal: 412.26 becomes 4122.6, then 4123, then 412.3.
double storedWeight(double poids)
{
    return roundHalfUp(poids * 10) / 10;
}

std::string weighingRefusal(const json::object* animal, std::string_view date, double poids, bool weighedThatDay,
                            std::string_view today)
{
    // This test comes first because the later messages are built from the animal's label and birth
    // date.
    if (!animal)
        return "Choisissez un animal.";
    // ISO dates sort as text, so plain string comparison orders them. A weighing dated today
    // passes.
    if (!isIsoDate(date) || date > today)
        return "La date de pesée ne peut pas être dans le futur.";
    std::string label = animalLabel(animal);
    std::string_view birth = textField(*animal, "dateNaissance");
    // A missing or malformed birth date skips this check, and a weighing on the day of birth is
    // accepted.
    if (isIsoDate(birth) && date < birth)
        return label + " : pesée antérieure à la naissance.";
    // Checked as it will be stored: a weight that rounds to 0 would be kept as no weight at all.
    double kept = storedWeight(poids);
    // With rounding, 0.04 becomes 0 and is refused, while 2000.04 becomes 2000 and passes. The
    // finite test is needed because NaN fails both comparisons and would slip through.
    if (!std::isfinite(poids) || kept <= 0 || kept > MAX_WEIGHT_KG)
        return label + " : poids invalide (0 à 2 000 kg).";
    if (weighedThatDay)
        return label + " : une pesée existe déjà à cette date.";
    return {};
}

namespace {

double numberOr(const json::object& record, std::string_view field, double fallback)
{
    double value = jsNumberField(record, field);
    return std::isfinite(value) ? value : fallback;
}

} // namespace

double weightOf(const json::object& weighing)
{
    return numberOr(weighing, "poids", 0);
}

double conditionScoreOf(const json::object& weighing)
{
    return numberOr(weighing, "noteEtat", 3);
}

std::string conditionScoreRefusal(double noteEtat)
{
    // NaN compares false with both bounds, so it has to be caught separately.
    if (!std::isfinite(noteEtat) || noteEtat < 1 || noteEtat > 5)
        return "La note d’état corporel va de 1 (très maigre) à 5 (très gras).";
    return {};
}

bool weighedOn(const std::vector<const json::object*>& weighings, std::string_view date)
{
    for (const json::object* weighing : weighings)
        if (weighing && textField(*weighing, "date") == date)
            return true;
    return false;
}

double herdEntryWeight(std::string_view typed)
{
    std::string text(typed);
    // "412,5" becomes "412.5". A second comma stays in place, so "1,234,5" does not read as a
    // number.
    if (auto comma = text.find(','); comma != std::string::npos)
        text[comma] = '.';
    return jsNumber(std::string_view(text));
}

std::string singleObservations(double perimetreCm, std::string_view observations)
{
    std::string out;
    if (std::isfinite(perimetreCm) && perimetreCm > 0)
        out = "Périmètre thoracique : " + jsNumberText(perimetreCm) + " cm";
    std::string text = trimmed(observations);
    // The separator is added only when a perimeter was written before it, so text alone starts
    // without one.
    if (!text.empty())
        out += (out.empty() ? "" : " · ") + text;
    return out;
}

json::object newWeighingRecord(const WeighingFields& fields, std::string id, std::string code, std::string createdAt)
{
    // The weight is rounded by the same function weighingRefusal used, so the value written is the
    // value that was checked.
    return json::object{{"id", std::move(id)},
                        {"code", std::move(code)},
                        {"animalId", fields.animalId},
                        {"date", fields.date},
                        {"poids", storedWeight(fields.poids)},
                        {"methode", fields.methode},
                        {"noteEtat", fields.noteEtat},
                        {"observations", fields.observations},
                        {"createdAt", std::move(createdAt)}};
}

} // namespace ornaki
