// Rules of the breeders' and farms' registers: names by id, the indicator cards, search and status
// filters, reading and checking the two forms, building the changed registers and the deletion refusals.
// Pure functions over the records passed in: no store, no HTML.
#include "breeders.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace ornaki {

std::string breederName(const json::array& breeders, std::string_view breederId)
{
    const json::object* breeder = findById(breeders, breederId);
    if (!breeder)
        return "Non rattaché";
    return textOf(*breeder, "prenom") + " " + textOf(*breeder, "nom");
}

std::string farmName(const json::array& farms, std::string_view farmId)
{
    const json::object* farm = findById(farms, farmId);
    return farm ? textOf(*farm, "nom") : "Non rattaché";
}

namespace breeders {

namespace {

template <std::size_t N>
std::string_view oneOf(const std::array<std::string_view, N>& choices, std::string_view value,
                       std::string_view fallback)
{
    return std::find(choices.begin(), choices.end(), value) != choices.end() ? value : fallback;
}

std::string formValue(const FormFields& form, std::string_view name)
{
    auto it = form.find(std::string(name));
    return it == form.end() ? std::string() : it->second;
}

} // namespace

std::unordered_map<std::string_view, const json::object*> indexById(const json::array& rows)
{
    std::unordered_map<std::string_view, const json::object*> index;
    index.reserve(rows.size());
    for (const auto& row : rows)
        if (row.is_object())
            index.emplace(textField(row.get_object(), "id"), &row.get_object()); // the first of a duplicate id wins
    return index;
}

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
        cards.rattaches += !textOf(farm, "eleveurId").empty();
        double surface = jsNumberField(farm, "superficie");
        if (std::isfinite(surface))
            cards.surface += surface;
    }
    return cards;
}

std::string breederSearchText(const json::object& breeder)
{
    std::string text = textOf(breeder, "code");
    for (auto field : {"nom", "prenom", "telephone", "region", "commune", "village", "especePrincipale"})
        text += ' ' + textOf(breeder, field);
    return text;
}

std::string farmSearchText(const json::object& farm,
                           const std::unordered_map<std::string_view, const json::object*>& breedersById)
{
    std::vector<std::string> parts;
    for (auto field : {"code", "nom", "type", "systeme", "region", "departement", "commune", "village", "orientation"})
        parts.push_back(textOf(farm, field));
    auto breeder = breedersById.find(textField(farm, "eleveurId"));
    if (breeder != breedersById.end()) {
        parts.push_back(textOf(*breeder->second, "nom"));
        parts.push_back(textOf(*breeder->second, "prenom"));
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

std::vector<std::size_t> filterRows(const json::array& rows, const std::vector<std::string>& lowered,
                                    std::string_view needle, std::string_view status)
{
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (status != "Tous" && textField(rows[i].as_object(), "statut") != status)
            continue;
        if (needle.empty() || (i < lowered.size() && lowered[i].find(needle) != std::string::npos))
            kept.push_back(i);
    }
    return kept;
}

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
        std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        return text.substr(0, std::min(length, text.size()));
    };
    return std::string(first(prenom)) + std::string(first(nom));
}

FormRead breederFromForm(const FormFields& form)
{
    FormRead read;
    std::string prenom = formValue(form, "prenom");
    std::string nom = formValue(form, "nom");
    if (prenom.empty() || nom.empty()) {
        read.error = "Le prénom et le nom sont obligatoires.";
        return read;
    }
    // Choices outside their lists (only a forged request sends them) take the default.
    read.fields = json::object{
        {"prenom", prenom},
        {"nom", nom},
        {"sexe", oneOf(SEXES, formValue(form, "sexe"), SEXES[0])},
        {"categorieAge", oneOf(AGE_GROUPS, formValue(form, "categorieAge"), AGE_GROUPS[0])},
        {"telephone", formValue(form, "telephone")},
        {"region", formValue(form, "region")},
        {"commune", formValue(form, "commune")},
        {"village", formValue(form, "village")},
        {"especePrincipale", oneOf(BREEDER_MAIN_SPECIES, formValue(form, "especePrincipale"), DEFAULT_SPECIES)},
        {"statut", oneOf(STATUSES, formValue(form, "statut"), STATUSES[0])},
    };
    return read;
}

FormRead farmFromForm(const FormFields& form, const json::array& breeders)
{
    FormRead read;
    std::string nom = formValue(form, "nom");
    std::string eleveurId = formValue(form, "eleveurId");
    // Blank reads 0 and so does any other non-numeric entry; only a negative surface is refused.
    double superficie = jsNumber(formValue(form, "superficie"));
    if (!std::isfinite(superficie))
        superficie = 0;
    if (nom.empty())
        read.error = "Le nom de l’élevage est obligatoire.";
    else if (eleveurId.empty() || !findById(breeders, eleveurId))
        read.error = "Sélectionnez l’éleveur responsable.";
    else if (superficie < 0)
        read.error = "La surface pastorale ne peut pas être négative.";
    if (!read.error.empty())
        return read;
    read.fields = json::object{
        {"nom", nom},
        {"eleveurId", eleveurId},
        {"type", oneOf(FARM_TYPES, formValue(form, "type"), FARM_TYPES[0])},
        {"systeme", oneOf(FARM_SYSTEMS, formValue(form, "systeme"), FARM_SYSTEMS[0])},
        {"superficie", superficie == 0 ? 0.0 : superficie}, // no negative zero
        {"orientation", oneOf(FARM_ORIENTATIONS, formValue(form, "orientation"), DEFAULT_ORIENTATION)},
        {"region", formValue(form, "region")},
        {"departement", formValue(form, "departement")},
        {"commune", formValue(form, "commune")},
        {"village", formValue(form, "village")},
        {"statut", oneOf(STATUSES, formValue(form, "statut"), STATUSES[0])},
    };
    return read;
}

json::object newBreederValues(const json::object& structure)
{
    return json::object{
        {"prenom", ""},
        {"nom", ""},
        {"sexe", SEXES[0]},
        {"categorieAge", AGE_GROUPS[0]},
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

json::object formValuesOf(const json::object& record)
{
    json::object values;
    for (const auto& member : record)
        if (member.key() != "id" && member.key() != "code" && member.key() != "createdAt")
            values[member.key()] = member.value();
    return values;
}

json::array withNewRecord(const json::array& rows, std::string id, std::string code, const json::object& fields,
                          std::string createdAt)
{
    json::object record{{"id", std::move(id)}, {"code", std::move(code)}};
    for (const auto& member : fields)
        record[member.key()] = member.value();
    record["createdAt"] = std::move(createdAt);
    json::array out;
    out.reserve(rows.size() + 1);
    out.push_back(std::move(record));
    for (const auto& row : rows)
        out.push_back(row);
    return out;
}

json::array withRecordEdited(const json::array& rows, std::string_view id, const json::object& fields)
{
    json::array out = rows;
    for (auto& row : out) {
        json::object& record = row.as_object();
        if (textField(record, "id") != id)
            continue;
        for (const auto& member : fields)
            record[member.key()] = member.value();
    }
    return out;
}

json::array withoutRecord(const json::array& rows, std::string_view id)
{
    json::array out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        if (textField(row.as_object(), "id") != id)
            out.push_back(row);
    return out;
}

std::string breederDeletionRefusal(std::size_t farms)
{
    return "Suppression refusée : " + std::to_string(farms) + " élevage(s) rattaché(s) à cet éleveur";
}

std::string farmDeletionRefusal(const FarmLinks& links)
{
    return "Suppression refusée : " + std::to_string(links.animaux) + " animal(aux), " +
           std::to_string(links.troupeaux) + " troupeau(x) et " + std::to_string(links.paturages) +
           " pâturage(s) rattachés";
}

bool hasLinks(const FarmLinks& links)
{
    return links.animaux + links.troupeaux + links.paturages > 0;
}

} // namespace breeders
} // namespace ornaki
