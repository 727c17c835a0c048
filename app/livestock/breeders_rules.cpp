// Rules of the breeders' and farms' registers: names by id, the indicator cards, searched texts, places,
// the blank forms, the farm's checks, building records and the deletion refusals. Pure functions.
#include "breeders_rules.hpp"

#include "breeders.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace ornaki {

// The fallback text applies only when the id is not found. A breeder with one empty name still
// gets the separating space.
std::string breederName(const json::array& breeders, std::string_view breederId)
{
    const json::object* breeder = findById(breeders, breederId);
    if (!breeder)
        return "Non rattaché";
    return textOf(*breeder, "prenom") + " " + textOf(*breeder, "nom");
}

// A farm that exists without a name gives an empty string, not "Non rattaché".
std::string farmName(const json::array& farms, std::string_view farmId)
{
    const json::object* farm = findById(farms, farmId);
    return farm ? textOf(*farm, "nom") : "Non rattaché";
}

namespace breeders {

// Computes the four figures in one pass. Each comparison adds 0 or 1, and the set keeps a region
// once however many breeders share it; a blank region is not counted.
BreederCards breederCards(const json::array& breeders)
{
    BreederCards cards;
    std::set<std::string> regions;
    for (const auto& row : breeders) {
        const json::object& breeder = row.as_object();
        ++cards.total;
        cards.actifs += textField(breeder, "statut") == "Actif";
        cards.femmes += textField(breeder, "sexe") == "Femme";
        // Trimmed but case-sensitive: "Tahoua " and "Tahoua" are one region, "tahoua" another.
        std::string region = trimmed(textOf(breeder, "region"));
        if (!region.empty())
            regions.insert(std::move(region));
    }
    cards.regions = regions.size();
    return cards;
}

FarmCards farmCards(const json::array& farms)
{
    FarmCards cards;
    for (const auto& row : farms) {
        const json::object& farm = row.as_object();
        ++cards.total;
        cards.actifs += textField(farm, "statut") == "Actif";
        // Only the presence of an id counts here; the breeder itself is not looked up.
        cards.rattaches += !textOf(farm, "eleveurId").empty();
        double surface = jsNumberField(farm, "superficie");
        // One NaN or infinite surface would spoil the whole sum, so such a farm counts in the
        // total but adds no hectares.
        if (std::isfinite(surface))
            cards.surface += surface;
    }
    return cards;
}

// Empty fields still add their space here, unlike in farmSearchText, so the text may hold several
// spaces in a row.
std::string breederSearchText(const json::object& breeder)
{
    std::string text = textOf(breeder, "code");
    for (auto field : {"nom", "prenom", "telephone", "region", "commune", "village", "especePrincipale"})
        text += ' ' + textOf(breeder, field);
    return text;
}

// A farm with no present animal has no entry, so callers must treat a missing key as zero. Present
// animals with an empty farm id are gathered under the empty key.
std::unordered_map<std::string_view, std::size_t> presentHeadsByFarm(const json::array& animals)
{
    std::unordered_map<std::string_view, std::size_t> heads;
    for (const auto& row : animals) {
        const json::object& animal = row.as_object();
        if (textField(animal, "statut") == "Présent")
            ++heads[textField(animal, "elevageId")];
    }
    return heads;
}

// Compares ids exactly over the whole register. An empty breederId would count the farms whose own
// breeder id is empty, so pass a real one.
std::size_t farmsOfBreeder(const json::array& farms, std::string_view breederId)
{
    return static_cast<std::size_t>(std::count_if(farms.begin(), farms.end(), [&](const json::value& row) {
        return textField(row.as_object(), "eleveurId") == breederId;
    }));
}

std::string placeText(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (auto part : parts) {
        if (part.empty())
            continue;
        // The separator depends on the text built so far, not on the position, so an empty first
        // part leaves no leading comma: "", "A", "B" gives "A, B".
        if (!text.empty())
            text += ", ";
        text += part;
    }
    return text.empty() ? "—" : text;
}

std::string initials(std::string_view prenom, std::string_view nom)
{
    // One whole UTF-8 character: its lead byte tells how many bytes follow.
    auto first = [](std::string_view text) {
        if (text.empty())
            return std::string_view();
        auto lead = static_cast<unsigned char>(text[0]);
        // For example "É" begins with byte 0xC3, which falls between 0xC0 and 0xE0, so two bytes
        // are taken. Cutting after one would leave an invalid character.
        std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        return text.substr(0, std::min(length, text.size()));
    };
    return std::string(first(prenom)) + std::string(first(nom));
}

// Region and commune start from the structure's own place, and the species and statuses from the
// defaults. There is no id, code or createdAt: newRecord supplies those on creation.
json::object newBreederValues(const json::object& structure)
{
    return json::object{
        {"prenom", ""},
        {"nom", ""},
        {"sexe", SEXES[0]},
        {"categorieAge", ""},
        {"telephone", ""},
        {"region", textOf(structure, "region")},
        {"commune", textOf(structure, "commune")},
        {"village", ""},
        {"especePrincipale", DEFAULT_SPECIES},
        {"statut", STATUSES[0]},
    };
}

json::object newFarmValues(const json::object& structure, const json::array& breeders)
{
    // The first breeder of the register is the most recently created one.
    std::string eleveurId = breeders.empty() ? std::string() : textOf(breeders.front().as_object(), "id");
    return json::object{
        {"nom", ""},
        {"eleveurId", eleveurId},
        {"type", FARM_TYPES[0]},
        {"systeme", FARM_SYSTEMS[0]},
        {"superficie", 0},
        {"orientation", DEFAULT_ORIENTATION},
        {"region", textOf(structure, "region")},
        {"departement", ""},
        {"commune", textOf(structure, "commune")},
        {"village", ""},
        {"statut", STATUSES[0]},
    };
}

// Only words the refusal. The caller decides whether to refuse, from a count such as
// farmsOfBreeder gives.
std::string breederDeletionRefusal(std::size_t farms)
{
    return "Suppression refusée : " + std::to_string(farms) + " élevage(s) rattaché(s) à cet éleveur";
}

// The breeder's names are included so that a farm can be found by who runs it; with a null
// breeder, the farm's own fields are searched alone.
std::string farmSearchText(const json::object& farm, const json::object* breeder)
{
    std::vector<std::string> parts;
    for (auto field : {"code", "nom", "type", "systeme", "region", "departement", "commune", "village", "orientation"})
        parts.push_back(textOf(farm, field));
    if (breeder) {
        parts.push_back(textOf(*breeder, "nom"));
        parts.push_back(textOf(*breeder, "prenom"));
    }
    std::string text;
    for (const auto& part : parts) {
        if (part.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += part;
    }
    return text;
}

// Assigning a member replaces one of the same name, so the fields should carry neither "id" nor
// "code". createdAt is set last and therefore wins over any value in the fields.
json::object newRecord(std::string id, std::string code, const json::object& fields, std::string createdAt)
{
    json::object record{{"id", std::move(id)}, {"code", std::move(code)}};
    for (const auto& member : fields)
        record[member.key()] = member.value();
    record["createdAt"] = std::move(createdAt);
    return record;
}

// Works on a copy, so the stored record is untouched until the result is written. Members absent
// from the fields, such as id and createdAt, survive the edit.
json::object editedRecord(const json::object& stored, const json::object& fields)
{
    json::object record = stored;
    for (const auto& member : fields)
        record[member.key()] = member.value();
    return record;
}

// The first failed check gives the message. The caller looks the breeder up and passes the answer,
// which keeps this function free of register access.
std::string farmRefusal(const json::object& draft, bool breederExists)
{
    if (textField(draft, "nom").empty())
        return "Le nom de l’élevage est obligatoire.";
    if (!breederExists)
        return "Sélectionnez l’éleveur responsable.";
    // Blank and any other non-numeric entry read 0; only a negative surface is refused.
    if (jsNumberField(draft, "superficie") < 0)
        return "La surface pastorale ne peut pas être négative.";
    return {};
}

// All three counts appear even when some are zero; the decision to refuse is the caller's.
std::string farmDeletionRefusal(std::size_t animaux, std::size_t troupeaux, std::size_t paturages)
{
    return "Suppression refusée : " + std::to_string(animaux) + " animal(aux), " + std::to_string(troupeaux) +
           " troupeau(x) et " + std::to_string(paturages) + " pâturage(s) rattachés";
}

} // namespace breeders
} // namespace ornaki
