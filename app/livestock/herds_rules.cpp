// Herd rules: codes, head counts and cards, the form's values and checks, the records a save writes,
// assignment of animals and a herd's composition. Pure functions over the records passed in.
#include "herds_rules.hpp"

#include <algorithm>
#include <cctype>

namespace ornaki::herds {

namespace {

// Decides what herds and their animals look like, what may be saved and which animals may move,
// while the callers read and write the registers. A herd does not list its members: each animal
// carries a troupeauId, so counts, refusals, candidates and composition are found by scanning the
// animals and keeping those present. The functions that build records check nothing themselves, so
// herdSaveRefusal has to be asked first. Candidates and compositions hold pointers into the array
// passed in and are valid only while it stays unchanged.
constexpr std::string_view PRESENT = "Présent";

bool isPresent(const json::object& animal)
{
    return textField(animal, "statut") == PRESENT;
}

// `textOf(record, field) == text`, without building the text when the field is a string (registers of
// thousands of animals are scanned this way).
bool textIs(const json::object& record, std::string_view field, std::string_view text)
{
    const json::value* value = record.if_contains(field);
    if (value != nullptr && value->is_string())
        return value->get_string() == text;
    // Reached when the field is absent or not a string; going through textOf makes such values
    // compare exactly as they would be displayed.
    return textOf(record, field) == text;
}

// The digits right after the first "TRP-" (any case) that is followed by a digit; "" when none.
std::string_view herdCodeDigits(std::string_view code)
{
    // The bound leaves room for five characters, the four of the prefix and one digit, so every
    // index below stays inside the text. A bare "TRP-" is too short to enter the loop.
    for (std::size_t at = 0; at + 4 < code.size(); ++at) {
        bool prefix = std::tolower(static_cast<unsigned char>(code[at])) == 't' &&
                      std::tolower(static_cast<unsigned char>(code[at + 1])) == 'r' &&
                      std::tolower(static_cast<unsigned char>(code[at + 2])) == 'p' && code[at + 3] == '-';
        // Moves on instead of giving up, so a later match still counts: "TRP-X TRP-12" fails at
        // the first prefix and yields "12" from the second.
        if (!prefix || !std::isdigit(static_cast<unsigned char>(code[at + 4])))
            continue;
        // Runs to the end of the digits and ignores what follows: for "trp-0042b" it stops at 8
        // and the result is the four characters "0042".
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
    // Takes the largest number in use, not the count of herds, so gaps are not filled: with
    // TRP-0007 and TRP-0012 the next is 13, written TRP-0013. Codes without a readable number are
    // passed over, and an empty list gives TRP-0001.
    for (const auto& herd : herds) {
        if (!herd.is_object())
            continue;
        std::string_view digits = herdCodeDigits(textField(herd.as_object(), "code"));
        if (!digits.empty())
            largest = std::max(largest, jsNumber(digits));
    }
    std::string number = jsNumberText(largest + 1);
    // Four digits is a minimum width, not a limit: 9999 is followed by TRP-10000.
    if (number.size() < 4)
        number.insert(0, 4 - number.size(), '0');
    return "TRP-" + number;
}

json::array keptHerds(const json::array& stored)
{
    json::array kept;
    kept.reserve(stored.size());
    for (const auto& herd : stored)
        if (herd.is_object()) {
            // The name must be a string but may be empty. Anything else in the array is left out,
            // which is what lets herdCards treat every entry as an object.
            const auto* nom = herd.as_object().if_contains("nom");
            if (nom && nom->is_string())
                kept.push_back(herd);
        }
    return kept;
}

HeadCounts herdHeadCounts(const json::array& animals)
{
    HeadCounts counts;
    for (const auto& value : animals) {
        if (!value.is_object() || !isPresent(value.as_object()))
            continue;
        const json::object& animal = value.as_object();
        // The first animal of a herd creates its entry at zero. Animals with an empty troupeauId
        // are gathered under the key "", which herdCards later counts as unassigned.
        HeadCount& count = counts[std::string(textField(animal, "troupeauId"))];
        ++count.presents;
        if (textField(animal, "sexe") == "Femelle")
            ++count.femelles;
        count.ubt += LIVESTOCK_UNITS(textField(animal, "espece"));
    }
    return counts;
}

HeadCount headCountOf(const HeadCounts& counts, std::string_view herdId)
{
    auto it = counts.find(std::string(herdId));
    // A herd without present animals has no entry and gets a zero count; find also leaves the
    // const map as it is.
    return it == counts.end() ? HeadCount{} : it->second;
}

HerdCards herdCards(const json::array& herds, const HeadCounts& counts)
{
    HerdCards cards;
    cards.herds = herds.size();
    std::unordered_set<std::string_view> ids;
    for (const auto& value : herds) {
        // No test comes before as_object, which throws on anything else: the array must hold
        // objects only, as the one from keptHerds does.
        const json::object& herd = value.as_object();
        cards.actifs += textField(herd, "statut") == "Actif" ? 1 : 0;
        ids.insert(textField(herd, "id"));
    }
    // A key that is no listed herd's id, whether empty or left from a herd that is gone, goes to
    // unassigned. With the single herd h1 and counts of 5 for h1, 2 for "" and 1 for h9, assigned
    // is 5 and unassigned 3. Livestock units are summed for assigned animals only.
    for (const auto& [herdId, count] : counts) {
        if (ids.count(herdId)) {
            cards.assigned += count.presents;
            cards.ubt += count.ubt;
        } else {
            cards.unassigned += count.presents;
        }
    }
    return cards;
}

std::string herdSearchText(const json::object& herd, std::string_view farmName)
{
    std::string text;
    // The space after each field keeps the end of one from running into the start of the next and
    // forming a word that neither contains.
    for (auto field : {"code", "nom", "type", "espece", "objectif", "responsable"})
        text += textOf(herd, field) + " ";
    text += farmName;
    return text;
}

json::object blankHerdValues(const json::array& farms, std::string_view today)
{
    // Proposes the first farm. Without one the id stays empty, and herdSaveRefusal turns the draft
    // down until a farm is chosen.
    std::string farmId;
    if (!farms.empty() && farms.front().is_object())
        farmId = textField(farms.front().as_object(), "id");
    // Type and status start from the first entry of their lists, so reordering those lists changes
    // what a new herd proposes.
    return json::object{{"nom", ""},
                        {"type", TYPES.front()},
                        {"espece", DEFAULT_SPECIES},
                        {"elevageId", farmId},
                        {"objectif", DEFAULT_OBJECTIVE},
                        {"responsable", ""},
                        {"dateConstitution", today},
                        {"statut", STATUSES.front()},
                        {"observations", ""}};
}

json::object herdValues(const json::object& herd)
{
    json::object values;
    for (auto field : FORM_FIELDS)
        values[field] = textOf(herd, field);
    return values;
}

std::string herdSaveRefusal(const json::object& draft, bool farmExists, const json::object* stored,
                            const json::array& animals)
{
    // The name is trimmed before the test, so one made of spaces is refused. The caller looks the
    // farm up and passes the answer in.
    if (trimmed(textField(draft, "nom")).empty() || textField(draft, "elevageId").empty() || !farmExists)
        return "Nom et élevage sont obligatoires.";
    // A herd not yet saved has no animals, so the checks below have nothing to look at.
    if (stored == nullptr)
        return {};
    std::string espece = textOf(draft, "espece");
    bool speciesChanges = textOf(*stored, "espece") != espece;
    // Only the step from "Actif" to "Dissous" counts; saving an already dissolved herd again does
    // not trigger the check.
    bool dissolves = textField(*stored, "statut") == "Actif" && textField(draft, "statut") == "Dissous";
    if (!speciesChanges && !dissolves)
        return {}; // the herd's animals matter only then
    std::string_view herdId = textField(*stored, "id");
    std::size_t present = 0;
    bool otherSpecies = false;
    for (const auto& value : animals) {
        const json::object* animal = value.if_object();
        if (!animal || textField(*animal, "troupeauId") != herdId || !isPresent(*animal))
            continue;
        ++present;
        // Compares with the species asked for, not the stored one. A change from A to B is
        // accepted when every present animal is already B, and refused as soon as one is not.
        otherSpecies = otherSpecies || !textIs(*animal, "espece", espece);
    }
    // Tested before the dissolution, so a save that attempts both gets the message about the
    // species.
    if (speciesChanges && otherSpecies)
        return "Des animaux d’une autre espèce sont affectés : espèce non modifiable.";
    if (dissolves && present > 0)
        return "Dissolution refusée : " + std::to_string(present) + " animal(aux) présent(s). Réaffectez-les d’abord.";
    return {};
}

json::object newHerdRecord(const json::object& draft, std::string id, std::string code, std::string_view now)
{
    json::object herd;
    herd["id"] = std::move(id);
    herd["code"] = std::move(code);
    for (auto field : FORM_FIELDS) {
        herd[field] = textOf(draft, field);
        if (field == "elevageId")
            herd["paturageId"] = ""; // set and cleared only by the grazing rotation
    }
    // Replaces the untrimmed name that the loop has just copied, so it has to come after it.
    herd["nom"] = trimmed(textField(draft, "nom"));
    herd["createdAt"] = now;
    herd["updatedAt"] = now;
    return herd;
}

json::object editedHerdRecord(const json::object& stored, const json::object& draft, std::string_view now)
{
    // Starts from a full copy so that whatever FORM_FIELDS does not list survives the edit;
    // building from the draft alone would lose it. The default storage gives the copy memory of
    // its own.
    json::object herd(stored, json::storage_ptr());
    for (auto field : FORM_FIELDS)
        herd[field] = textOf(draft, field);
    herd["nom"] = trimmed(textField(draft, "nom"));
    herd["updatedAt"] = now;
    return herd;
}

std::string herdDeletionRefusal(std::size_t animaux, std::size_t rotations, std::size_t soins, std::size_t rations)
{
    // Only words the refusal: whether to refuse is up to the caller, and all four counts are shown
    // even when some are 0.
    return "Suppression refusée : " + std::to_string(animaux) + " animal(aux), " + std::to_string(rotations) +
           " rotation(s), " + std::to_string(soins) + " soin(s) et " + std::to_string(rations) +
           " ration(s) liés. Passez le troupeau en « Dissous ».";
}

std::vector<const json::object*> assignableAnimals(const json::array& animals, const json::object& herd)
{
    std::string_view herdId = textField(herd, "id");
    std::string espece = textOf(herd, "espece");
    std::vector<const json::object*> candidates;
    for (const auto& value : animals) {
        const json::object* animal = value.if_object();
        // Present, of the herd's species and not already in it. Animals of another herd qualify
        // too, so an assignment can also be a transfer.
        if (animal && isPresent(*animal) && textIs(*animal, "espece", espece) &&
            textField(*animal, "troupeauId") != herdId)
            candidates.push_back(animal);
    }
    return candidates;
}

std::vector<json::object> assignedAnimals(const json::array& animals, const json::object& herd,
                                          const std::unordered_set<std::string>& ids, std::string_view now)
{
    std::string herdId = textOf(herd, "id");
    std::string farmId = textOf(herd, "elevageId");
    std::vector<json::object> changed;
    // Starts again from the current candidates instead of trusting the ticked ids, so an animal
    // that was sold or has changed species since the dialog opened is dropped silently. The caller
    // learns from the size of the result how many really move.
    for (const json::object* animal : assignableAnimals(animals, herd)) {
        if (!ids.count(std::string(textField(*animal, "id"))))
            continue;
        json::object moved(*animal, json::storage_ptr()); // its own memory, not the register's block
        moved["troupeauId"] = herdId;
        // The animal follows its herd to the herd's farm; a herd without a farm leaves the
        // animal's own farm as it was.
        if (!farmId.empty())
            moved["elevageId"] = farmId;
        moved["updatedAt"] = now;
        changed.push_back(std::move(moved));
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
        // Young means under 365 whole days. Born on 2025-01-10, an animal is 355 days old on
        // 2025-12-31 and counts; on 2026-01-10 it reaches 365 and no longer does.
        if (age && *age < 365)
            ++composition.jeunes;
    }
    return composition;
}

} // namespace ornaki::herds
