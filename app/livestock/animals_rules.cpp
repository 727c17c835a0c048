// Rules of the animal register: head counts and mortality, list filters, reading and checking the form,
// exits, the links that forbid a deletion and the geometry of the growth curve. Pure functions over
// records passed in; no store, no HTML.
#include "animals.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <optional>
#include <set>

namespace ornaki {

std::string_view speciesIcon(std::string_view espece)
{
    if (espece == "Volaille")
        return "🐔";
    if (espece == "Ovin")
        return "🐑";
    if (espece == "Caprin")
        return "🐐";
    if (espece == "Camelin")
        return "🐪";
    if (espece == "Équin" || espece == "Asin")
        return "🐴";
    if (espece == "Porcin")
        return "🐖";
    if (espece == "Lapin")
        return "🐇";
    return "🐄";
}

// ---- Counts and filters ----------------------------------------------------------------------------------

AnimalFacts animalFacts(const json::object& animal)
{
    return {textField(animal, "statut"), textField(animal, "espece"), textField(animal, "sexe")};
}

AnimalCounts countAnimals(const std::vector<AnimalFacts>& animals)
{
    AnimalCounts counts;
    std::set<std::string_view> species;
    for (const AnimalFacts& animal : animals) {
        ++counts.total;
        if (animal.statut != "Présent") {
            ++counts.exited;
            counts.deaths += animal.statut == "Mort" ? 1 : 0;
            continue;
        }
        ++counts.present;
        species.insert(animal.espece);
        counts.females += animal.sexe == "Femelle" ? 1 : 0;
        counts.males += animal.sexe == "Mâle" ? 1 : 0;
    }
    counts.species = species.size();
    return counts;
}

AnimalCounts countAnimals(const json::array& animals)
{
    std::vector<AnimalFacts> facts;
    facts.reserve(animals.size());
    for (const auto& row : animals)
        facts.push_back(animalFacts(row.as_object()));
    return countAnimals(facts);
}

std::string mortalityNote(const AnimalCounts& counts)
{
    double rate = counts.total == 0 ? 0 : static_cast<double>(counts.deaths) / static_cast<double>(counts.total) * 100;
    return "dont " + formatNumberFr(static_cast<double>(counts.deaths), 0) + " mort(s) · mortalité " +
           formatNumberFr(rate, 1) + " %";
}

bool statusFilterKeeps(std::string_view filter, std::string_view statut)
{
    if (filter == "Tous")
        return true;
    if (filter == "Sortis")
        return statut != "Présent";
    return statut == "Présent";
}

std::string animalSearchText(const json::object& animal, std::string_view herdName)
{
    std::string text;
    for (std::string_view field : {"code", "identifiant", "nom", "espece", "race", "sexe", "signes"}) {
        text += textOf(animal, field);
        text += ' ';
    }
    text += herdName;
    return text;
}

// ---- The form ------------------------------------------------------------------------------------------

namespace {

std::string posted(const FormFields& form, const char* name)
{
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

std::string postedDate(const FormFields& form, const char* name)
{
    std::string value = posted(form, name);
    return isIsoDate(value) ? value : std::string();
}

std::string postedChoice(const FormFields& form, const char* name,
                         const std::vector<std::string_view>& choices)
{
    std::string value = posted(form, name);
    return std::find(choices.begin(), choices.end(), value) != choices.end() ? value : std::string(choices.front());
}

// A parent is acceptable when it exists, is not the animal itself, has the sex and the species.
bool validParent(const json::object* parent, std::string_view editedId, std::string_view sexe, std::string_view espece)
{
    return parent != nullptr && textField(*parent, "id") != editedId && textField(*parent, "sexe") == sexe &&
           textField(*parent, "espece") == espece;
}

bool bornOnOrAfter(const json::object* parent, std::string_view birth)
{
    if (parent == nullptr)
        return false;
    std::string parentBirth = textOf(*parent, "dateNaissance");
    return !parentBirth.empty() && parentBirth >= birth;
}

bool identifierTaken(std::string_view identifiant, std::string_view editedId, const json::array& animals)
{
    std::string wanted = lowerFr(trimmed(identifiant));
    for (const auto& row : animals) {
        const json::object& other = row.as_object();
        if (textField(other, "id") != editedId && lowerFr(trimmed(textOf(other, "identifiant"))) == wanted)
            return true;
    }
    return false;
}

} // namespace

json::object animalDraftFromForm(const FormFields& form)
{
    std::string espece(normaliseSpecies(posted(form, "espece")));
    std::vector<std::string_view> origins(ANIMAL_ORIGINS.begin(), ANIMAL_ORIGINS.end());
    std::string estimee = posted(form, "naissanceEstimee");
    return json::object{{"identifiant", posted(form, "identifiant")},
                        {"nom", posted(form, "nom")},
                        {"espece", espece},
                        {"race", posted(form, "race")},
                        {"sexe", postedChoice(form, "sexe", {"Femelle", "Mâle"})},
                        {"dateNaissance", postedDate(form, "dateNaissance")},
                        {"naissanceEstimee", !estimee.empty() && estimee != "0" && estimee != "false"},
                        {"mereId", posted(form, "mereId")},
                        {"pereId", posted(form, "pereId")},
                        {"troupeauId", posted(form, "troupeauId")},
                        {"elevageId", posted(form, "elevageId")},
                        {"origine", postedChoice(form, "origine", origins)},
                        {"dateEntree", postedDate(form, "dateEntree")},
                        {"signes", posted(form, "signes")},
                        {"observations", posted(form, "observations")}};
}

std::string animalRefusal(const json::object& draft, std::string_view editedId, const json::array& animals,
                          const json::array& herds, const json::array& farms, std::string_view today)
{
    std::string_view identifiant = textField(draft, "identifiant");
    if (trimmed(identifiant).empty())
        return "L’identifiant (numéro de boucle, marque ou puce) est obligatoire.";
    if (identifierTaken(identifiant, editedId, animals))
        return "Cet identifiant est déjà attribué à un autre animal.";
    // A farm id that names no farm is no farm either.
    if (findById(farms, textField(draft, "elevageId")) == nullptr)
        return "Rattachez l’animal à un élevage.";
    std::string_view birth = textField(draft, "dateNaissance");
    std::string_view entry = textField(draft, "dateEntree");
    if (!birth.empty() && birth > today)
        return "La date de naissance ne peut pas être dans le futur.";
    if (!birth.empty() && !entry.empty() && entry < birth)
        return "La date d’entrée doit suivre la date de naissance.";
    std::string_view espece = textField(draft, "espece");
    std::string_view mereId = textField(draft, "mereId");
    std::string_view pereId = textField(draft, "pereId");
    const json::object* mother = findById(animals, mereId);
    const json::object* father = findById(animals, pereId);
    if (!mereId.empty() && !validParent(mother, editedId, "Femelle", espece))
        return "La mère doit être une femelle de la même espèce.";
    if (!pereId.empty() && !validParent(father, editedId, "Mâle", espece))
        return "Le père doit être un mâle de la même espèce.";
    if (!birth.empty() && (bornOnOrAfter(mother, birth) || bornOnOrAfter(father, birth)))
        return "Un parent ne peut pas être plus jeune que l’animal.";
    std::string_view troupeauId = textField(draft, "troupeauId");
    const json::object* herd = findById(herds, troupeauId);
    if (!troupeauId.empty() &&
        (herd == nullptr || textField(*herd, "espece") != espece || textField(*herd, "statut") != "Actif"))
        return "Le troupeau choisi doit être actif et de la même espèce.";
    return {};
}

json::object animalStoredFields(const json::object& draft, const json::array& herds)
{
    json::object fields = draft;
    for (std::string_view field : {"identifiant", "nom", "race"})
        fields[field] = trimmed(textField(draft, field));
    if (const json::object* herd = findById(herds, textField(draft, "troupeauId"))) {
        std::string_view farm = textField(*herd, "elevageId");
        if (!farm.empty())
            fields["elevageId"] = farm;
    }
    return fields;
}

std::string exitRefusal(std::string_view date, std::string_view today, std::string_view dateEntree)
{
    bool beforeEntry = !dateEntree.empty() && date < dateEntree;
    if (!isIsoDate(date) || date > today || beforeEntry)
        return "Date de sortie invalide.";
    return {};
}

// ---- Links ---------------------------------------------------------------------------------------------

namespace {

bool listContains(const json::object& record, std::string_view field, std::string_view id)
{
    const json::value* list = record.if_contains(field);
    if (list == nullptr || !list->is_array())
        return false;
    const json::array& items = list->get_array();
    return std::any_of(items.begin(), items.end(),
                       [&](const json::value& item) { return item.is_string() && item.get_string() == id; });
}

std::size_t countWhere(const json::array& rows, const std::function<bool(const json::object&)>& test)
{
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const json::value& row) { return test(row.as_object()); }));
}

} // namespace

std::size_t countLinksIn(std::string_view animalId, const json::array& sante, const json::array& pesees,
                         const json::array& reproduction, const json::array& animals,
                         const std::vector<const json::object*>& ventes)
{
    if (animalId.empty())
        return 0;
    auto is = [&](const json::object& record, std::string_view field) { return textField(record, field) == animalId; };
    std::size_t links = countWhere(sante, [&](const json::object& r) { return is(r, "animalId"); });
    links += countWhere(pesees, [&](const json::object& r) { return is(r, "animalId"); });
    links += countWhere(reproduction, [&](const json::object& r) {
        return is(r, "femelleId") || is(r, "maleId") || listContains(r, "petitsIds", animalId);
    });
    links += countWhere(animals, [&](const json::object& r) { return is(r, "mereId") || is(r, "pereId"); });
    links += static_cast<std::size_t>(std::count_if(
        ventes.begin(), ventes.end(), [&](const json::object* r) { return listContains(*r, "animalIds", animalId); }));
    return links;
}

// ---- Growth curve ----------------------------------------------------------------------------------------

namespace {

constexpr double CHART_WIDTH = 640;
constexpr double CHART_MARGIN = 38;

// The date at 12:00 local time, in seconds, as the curve places it; nullopt for no date.
std::optional<double> localNoon(std::string_view date)
{
    if (!isIsoDate(date))
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(std::string(date.substr(0, 4))) - 1900;
    tm.tm_mon = std::stoi(std::string(date.substr(5, 2))) - 1;
    tm.tm_mday = std::stoi(std::string(date.substr(8, 2)));
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

} // namespace

std::vector<ChartPoint> growthChartPoints(const std::vector<const json::object*>& weighings, double height)
{
    std::vector<const json::object*> valid;
    for (const json::object* weighing : weighings) {
        double poids = weighing ? jsNumberField(*weighing, "poids") : NAN;
        if (std::isfinite(poids) && poids > 0 && localNoon(textField(*weighing, "date")))
            valid.push_back(weighing);
    }
    std::stable_sort(valid.begin(), valid.end(), [](const json::object* a, const json::object* b) {
        return textField(*a, "date") < textField(*b, "date");
    });
    std::vector<ChartPoint> points;
    if (valid.size() < 2)
        return points;
    double tmin = *localNoon(textField(*valid.front(), "date"));
    double tmax = *localNoon(textField(*valid.back(), "date"));
    double wmin = INFINITY;
    double wmax = 0;
    for (const json::object* weighing : valid) {
        wmin = std::min(wmin, jsNumberField(*weighing, "poids"));
        wmax = std::max(wmax, jsNumberField(*weighing, "poids"));
    }
    double hi = 1.1 * wmax;
    double lo = 0.9 * wmin;
    for (const json::object* weighing : valid) {
        ChartPoint point;
        point.date = textOf(*weighing, "date");
        point.poids = jsNumberField(*weighing, "poids");
        double f = tmax == tmin ? 0.5 : (*localNoon(point.date) - tmin) / (tmax - tmin);
        point.x = CHART_MARGIN + f * (CHART_WIDTH - 2 * CHART_MARGIN);
        // The divisor of at least 1 kg flattens the curve of light animals.
        point.y =
            height - CHART_MARGIN + 10 - (point.poids - lo) / std::max(1.0, hi - lo) * (height - 1.4 * CHART_MARGIN);
        points.push_back(std::move(point));
    }
    return points;
}

} // namespace ornaki
