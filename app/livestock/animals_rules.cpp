// Rules of the animal register: head counts and mortality, list filters, the form's checks, the records
// written by a save, an exit or a reinstatement, and the geometry of the growth curve.
#include "animals_rules.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <set>

namespace ornaki {

// The names must match exactly, accents included; any other value, even an empty one, gets the
// cow.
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

AnimalCounts countAnimals(const json::array& animals)
{
    AnimalCounts counts;
    std::set<std::string_view> species;
    for (const auto& row : animals) {
        const json::object& animal = row.as_object();
        std::string_view statut = textField(animal, "statut");
        ++counts.total;
        // Whatever is not "Présent" counts as an exit, so total always equals present plus exited.
        // Deaths are a part of the exits, not a third group.
        if (statut != "Présent") {
            ++counts.exited;
            counts.deaths += statut == "Mort" ? 1 : 0;
            continue;
        }
        ++counts.present;
        // Species and sexes are counted among present animals only: a species whose last animal
        // has left no longer counts.
        species.insert(textField(animal, "espece"));
        std::string_view sexe = textField(animal, "sexe");
        // A sex that is neither of the two values adds to neither count, so females plus males can
        // be less than present.
        counts.females += sexe == "Femelle" ? 1 : 0;
        counts.males += sexe == "Mâle" ? 1 : 0;
    }
    counts.species = species.size();
    return counts;
}

std::string mortalityNote(const AnimalCounts& counts)
{
    // The rate is taken over all registered animals, exited ones included: 5 deaths among 200
    // records give 2.5 %. An empty register gives 0 instead of dividing zero by zero.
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
    // An unknown or empty filter ends here and shows the present animals, as the default view.
    return statut == "Présent";
}

std::string animalSearchText(const json::object& animal, std::string_view herdName)
{
    std::string text;
    for (std::string_view field : {"code", "identifiant", "nom", "espece", "race", "sexe", "signes"}) {
        // The space after each value keeps the end of one field from running into the start of the
        // next, which would create matches found in neither.
        text += textOf(animal, field);
        text += ' ';
    }
    // The electronic number as stored and as shown, so either way of typing it finds the animal.
    if (std::string_view puce = textField(animal, "numeroElectronique"); !puce.empty()) {
        text += puce;
        text += ' ';
        text += electronicNumberShown(puce);
        text += ' ';
    }
    // The record holds only the herd's id, so the caller supplies the name to search by.
    text += herdName;
    return text;
}

// ---- The form ------------------------------------------------------------------------------------------

std::string identifierKey(std::string_view identifiant)
{
    // Counting and lookup both go through this key, so " FR12 " and "fr12" are the same
    // identifier. Changing it on one side only would let duplicates through.
    return lowerFr(trimmed(identifiant));
}

IdentifierCounts identifierCounts(const json::array& animals)
{
    // Holders are counted, not just noted as present, so that identifierTaken can take the edited
    // animal out and still see another one with the same identifier.
    IdentifierCounts counts;
    counts.reserve(animals.size());
    for (const auto& row : animals)
        ++counts[identifierKey(textField(row.as_object(), "identifiant"))];
    return counts;
}

// The counts must include the stored animal when one is given. If it keeps FR12 and is the sole
// holder, 1 - 1 = 0 and the identifier is free; with two holders 1 remains and it is taken. If it
// changes to FR13, held by another animal, nothing is subtracted.
bool identifierTaken(const IdentifierCounts& counts, std::string_view identifiant, const json::object* stored)
{
    std::string wanted = identifierKey(identifiant);
    auto it = counts.find(wanted);
    std::size_t holders = it == counts.end() ? 0 : it->second;
    // The edited animal holding it already is no other animal.
    if (stored != nullptr && holders > 0 && identifierKey(textField(*stored, "identifiant")) == wanted)
        --holders;
    return holders > 0;
}

// Reduces a typed number to its bare 15 digits, or gives nullopt at the first character that is
// neither a digit, an accepted space nor the one allowed dot. Both the format check and the
// duplicate check rely on this single form.
std::optional<std::string> canonicalElectronicNumber(std::string_view typed)
{
    std::string digits;
    bool dot = false;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(typed[i]);
        if (c >= '0' && c <= '9') {
            digits += static_cast<char>(c);
        } else if (c == ' ' || c == '\t') {
            continue;
        } else if (typed.substr(i, 2) == "\xC2\xA0" || typed.substr(i, 3) == "\xE2\x80\xAF") {
            // The loop's own increment passes the first byte, so this skips the one or two bytes
            // left of the UTF-8 sequence.
            i += c == 0xC2 ? 1 : 2; // no-break spaces, as a French spreadsheet groups digits
        } else if (c == '.' && !dot && digits.size() == 3) {
            // A single dot is accepted, and only after the third digit: "250.123456789012" passes,
            // "25.0123456789012" does not.
            dot = true;
        } else {
            return std::nullopt;
        }
    }
    // The length is checked on the digits kept, after spaces and dot are gone; a number starting
    // with 000 is refused even at full length.
    if (digits.size() != 15 || digits.compare(0, 3, "000") == 0)
        return std::nullopt;
    return digits;
}

std::string electronicNumberShown(std::string_view canonical)
{
    // Splits after the third digit, so 250123456789012 reads "250 123456789012", which
    // canonicalElectronicNumber accepts back. A value of another length is shown unchanged.
    if (canonical.size() != 15)
        return std::string(canonical);
    return std::string(canonical.substr(0, 3)) + " " + std::string(canonical.substr(3));
}

// Animals without a number are left out, otherwise they would all look like duplicates of one
// another. Stored values are used as they are, since animalStoredFields has already put them in
// canonical form.
IdentifierCounts electronicCounts(const json::array& animals)
{
    IdentifierCounts counts;
    for (const auto& row : animals)
        if (std::string_view puce = textField(row.as_object(), "numeroElectronique"); !puce.empty())
            ++counts[std::string(puce)];
    return counts;
}

bool electronicTaken(const IdentifierCounts& counts, std::string_view typed, const json::object* stored)
{
    std::optional<std::string> wanted = canonicalElectronicNumber(typed);
    // An unreadable number is not reported as taken; animalRefusal gives it the format message
    // instead.
    if (!wanted)
        return false;
    auto it = counts.find(*wanted);
    std::size_t holders = it == counts.end() ? 0 : it->second;
    // As in identifierTaken, the edited animal does not count as another holder of its own number.
    if (stored != nullptr && holders > 0 && textField(*stored, "numeroElectronique") == *wanted)
        --holders;
    return holders > 0;
}

namespace {

// A parent is acceptable when it exists, is not the animal itself, has the sex and the species.
bool validParent(const json::object* parent, std::string_view editedId, std::string_view sexe, std::string_view espece)
{
    return parent != nullptr && textField(*parent, "id") != editedId && textField(*parent, "sexe") == sexe &&
           textField(*parent, "espece") == espece;
}

// ISO dates sort as text in calendar order, so comparing strings is enough. A parent born the same
// day counts as too young, while a missing parent or an unknown birth date raises no objection.
bool bornOnOrAfter(const json::object* parent, std::string_view birth)
{
    if (parent == nullptr)
        return false;
    std::string parentBirth = textOf(*parent, "dateNaissance");
    return !parentBirth.empty() && parentBirth >= birth;
}

// Key order of a new record, and also its filter: newAnimalRecord copies only the keys named here.
// A new form field must be added to this list, and the array size raised, or it will be lost on
// creation.
constexpr std::array<std::string_view, 23> RECORD_ORDER = {
    "id",        "code",          "identifiant",      "numeroElectronique", "nom",      "espece",     "race",
    "sexe",      "dateNaissance", "naissanceEstimee", "mereId",   "pereId",     "troupeauId",
    "elevageId", "origine",       "dateEntree",       "statut",   "dateSortie", "motifSortie",
    "signes",    "observations",  "createdAt",        "updatedAt"};

} // namespace

// Returns the message of the first rule broken, or an empty string when the draft is accepted. The
// caller resolves the links beforehand, with null for a parent or herd that was not found, so this
// function reads no register. Dates are compared as ISO text.
std::string animalRefusal(const json::object& draft, std::string_view editedId, const AnimalLinks& links,
                          std::string_view today)
{
    if (trimmed(textField(draft, "identifiant")).empty())
        return "L’identifiant (numéro de boucle, marque ou puce) est obligatoire.";
    if (links.identifierTaken)
        return "Cet identifiant est déjà attribué à un autre animal.";
    // The electronic number is optional: blank passes, but anything typed must be readable. This
    // comes before the duplicate check, which stays silent on unreadable numbers.
    if (std::string_view puce = textField(draft, "numeroElectronique");
        !trimmed(puce).empty() && !canonicalElectronicNumber(puce))
        return std::string(ELECTRONIC_NUMBER_REFUSAL);
    if (links.electronicTaken)
        return "Ce numéro électronique est déjà attribué à un autre animal.";
    // A farm id that names no farm is no farm either.
    if (!links.farmExists)
        return "Rattachez l’animal à un élevage.";
    std::string_view birth = textField(draft, "dateNaissance");
    std::string_view entry = textField(draft, "dateEntree");
    if (!birth.empty() && birth > today)
        return "La date de naissance ne peut pas être dans le futur.";
    // Entry on the day of birth is accepted, as for an animal born on the farm; the check needs
    // both dates.
    if (!birth.empty() && !entry.empty() && entry < birth)
        return "La date d’entrée doit suivre la date de naissance.";
    std::string_view espece = textField(draft, "espece");
    // The id decides whether a mother was chosen, the link whether she was found: an id that leads
    // to no animal arrives with a null link and is refused by validParent.
    if (!textField(draft, "mereId").empty() && !validParent(links.mother, editedId, "Femelle", espece))
        return "La mère doit être une femelle de la même espèce.";
    if (!textField(draft, "pereId").empty() && !validParent(links.father, editedId, "Mâle", espece))
        return "Le père doit être un mâle de la même espèce.";
    if (!birth.empty() && (bornOnOrAfter(links.mother, birth) || bornOnOrAfter(links.father, birth)))
        return "Un parent ne peut pas être plus jeune que l’animal.";
    const json::object* herd = links.herd;
    // No herd is allowed, but a chosen one must exist; the null test has to come first because the
    // next two conditions read the herd.
    if (!textField(draft, "troupeauId").empty() &&
        (herd == nullptr || textField(*herd, "espece") != espece || textField(*herd, "statut") != "Actif"))
        return "Le troupeau choisi doit être actif et de la même espèce.";
    return {};
}

// Turns an accepted draft into the values to store. It must follow animalRefusal, because an
// unreadable electronic number would become an empty one here without any message.
json::object animalStoredFields(const json::object& draft, const json::object* herd)
{
    json::object fields = draft;
    for (std::string_view field : {"identifiant", "nom", "race"})
        fields[field] = trimmed(textField(draft, field));
    // A draft without this field stays without it, so editedAnimal leaves the stored number alone;
    // a blank text empties it.
    if (const json::value* puce = draft.if_contains("numeroElectronique"); puce && puce->is_string())
        fields["numeroElectronique"] = canonicalElectronicNumber(puce->get_string()).value_or("");
    if (herd != nullptr) {
        std::string_view farm = textField(*herd, "elevageId");
        // The herd's farm wins over the one chosen in the form, so that animal and herd agree. A
        // herd without a farm leaves the form's choice in place.
        if (!farm.empty())
            fields["elevageId"] = farm;
    }
    return fields;
}

json::object newAnimalRecord(const json::object& fields, std::string id, std::string code, const std::string& now)
{
    json::object values = fields;
    // Set after the copy, so that whatever the form fields hold under these keys is overwritten: a
    // new animal starts present, with no exit, and with equal creation and update times.
    values["id"] = std::move(id);
    values["code"] = std::move(code);
    values["statut"] = "Présent";
    values["dateSortie"] = "";
    values["motifSortie"] = "";
    values["createdAt"] = now;
    values["updatedAt"] = now;
    json::object record;
    // Copying key by key gives new records the same field order; a key the form did not supply is
    // left out, not written as null.
    for (std::string_view key : RECORD_ORDER)
        if (const json::value* value = values.if_contains(key))
            record[key] = *value;
    return record;
}

json::object editedAnimal(const json::object& stored, const json::object& fields, const std::string& now)
{
    // Starting from the stored record preserves what the form does not carry.
    json::object record = stored;
    // The skipped keys cannot be changed by an edit: identity and creation time are fixed, and the
    // status with its exit fields goes through exitedAnimal and reinstatedAnimal, after their own
    // checks.
    for (const auto& field : fields)
        if (field.key() != "statut" && field.key() != "dateSortie" && field.key() != "motifSortie" &&
            field.key() != "id" && field.key() != "code" && field.key() != "createdAt")
            record[field.key()] = field.value();
    record["updatedAt"] = now;
    return record;
}

// ---- Exits ---------------------------------------------------------------------------------------------

bool isExitMotive(std::string_view statut)
{
    // A sale is an exit status but not one to be picked by hand, as it is tied to an invoice;
    // saveExit relies on this to turn it away.
    return isExitStatus(statut) && statut != "Vendu";
}

std::string exitRefusal(std::string_view date, std::string_view today, std::string_view dateEntree)
{
    // Both limits are included: an animal that entered on 2024-03-10 may leave that same day but
    // not on 2024-03-09, and today is the latest date. Without an entry date there is no lower
    // limit.
    bool beforeEntry = !dateEntree.empty() && date < dateEntree;
    if (!isIsoDate(date) || date > today || beforeEntry)
        return "Date de sortie invalide.";
    return {};
}

// Works on a copy and checks nothing: status and date must already have passed isExitMotive and
// exitRefusal. The other fields, herd included, are kept.
json::object exitedAnimal(const json::object& stored, std::string_view statut, std::string_view date,
                          std::string_view motif, const std::string& now)
{
    json::object record = stored;
    record["statut"] = statut;
    record["dateSortie"] = date;
    record["motifSortie"] = trimmed(motif);
    record["updatedAt"] = now;
    return record;
}

json::object reinstatedAnimal(const json::object& stored, const std::string& now)
{
    json::object record = stored;
    record["statut"] = "Présent";
    // The exit fields are emptied, not removed, which gives the same shape as a newly created
    // animal.
    record["dateSortie"] = "";
    record["motifSortie"] = "";
    record["updatedAt"] = now;
    return record;
}

// ---- Growth curve ----------------------------------------------------------------------------------------

namespace {

constexpr double CHART_WIDTH = 640;
// Kept free on the left and right: the points run from x = 38 to x = 640 - 38 = 602.
constexpr double CHART_MARGIN = 38;

// The date at 12:00 local time, in seconds, as the curve places it; nullopt for no date.
std::optional<double> localNoon(std::string_view date)
{
    if (!isIsoDate(date))
        return std::nullopt;
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 2024-03-15 becomes 124, 2 and 15.
    tm.tm_year = std::stoi(std::string(date.substr(0, 4))) - 1900;
    tm.tm_mon = std::stoi(std::string(date.substr(5, 2))) - 1;
    tm.tm_mday = std::stoi(std::string(date.substr(8, 2)));
    tm.tm_hour = 12;
    // Lets mktime work out whether summer time applies on that date; a fixed value could shift the
    // result by an hour.
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

} // namespace

std::vector<ChartPoint> growthChartPoints(const std::vector<const json::object*>& weighings, double height)
{
    std::vector<const json::object*> valid;
    for (const json::object* weighing : weighings) {
        // A null weighing becomes NAN, which fails the isfinite test below before its date is
        // read.
        double poids = weighing ? jsNumberField(*weighing, "poids") : NAN;
        if (std::isfinite(poids) && poids > 0 && localNoon(textField(*weighing, "date")))
            valid.push_back(weighing);
    }
    // Weighings of the same day keep the order in which they were given, because the sort is
    // stable.
    std::stable_sort(valid.begin(), valid.end(), [](const json::object* a, const json::object* b) {
        return textField(*a, "date") < textField(*b, "date");
    });
    std::vector<ChartPoint> points;
    // One point makes no curve, so the caller gets an empty list.
    if (valid.size() < 2)
        return points;
    // The optional can be read directly here and below: a weighing entered valid only if localNoon
    // accepted its date.
    double tmin = *localNoon(textField(*valid.front(), "date"));
    double tmax = *localNoon(textField(*valid.back(), "date"));
    double wmin = INFINITY;
    double wmax = 0;
    for (const json::object* weighing : valid) {
        wmin = std::min(wmin, jsNumberField(*weighing, "poids"));
        wmax = std::max(wmax, jsNumberField(*weighing, "poids"));
    }
    // Leaves 10 % of room above the heaviest and below the lightest weight: 20 and 30 kg give a
    // scale from 18 to 33. At a height of 200, y is 172 for lo and 25.2 for hi, so 30 kg lands at
    // 172 - 12 / 15 * 146.8 = 54.56; heavier means a smaller y.
    double hi = 1.1 * wmax;
    double lo = 0.9 * wmin;
    for (const json::object* weighing : valid) {
        ChartPoint point;
        point.date = textOf(*weighing, "date");
        point.poids = jsNumberField(*weighing, "poids");
        // When all the weighings share one date the time span is zero; 0.5 avoids the division and
        // stacks the points in the middle, at x = 320.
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
