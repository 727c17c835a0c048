/*
 * Lets forms pick a farm, a breeder or a herd by typing instead of loading a full list. The field
 * builders set a matches address and a function that labels a stored id; the routes answer those
 * addresses with the records matching the typed text. Each pair shares its address constant and,
 * for farms and breeders, its label function. Herds are also filtered by status and species, with
 * one test used on both sides.
 */
#include "lookups.hpp"

#include "core/record_lookup.hpp"

namespace ornaki {

std::string farmChoiceLabel(const json::object& farm)
{
    return textOf(farm, "code") + " · " + textOf(farm, "nom");
}

std::string breederChoiceLabel(const json::object& breeder)
{
    return textOf(breeder, "code") + " · " + textOf(breeder, "prenom") + " " + textOf(breeder, "nom");
}

namespace {

std::string codeAndName(const json::object& record)
{
    return textOf(record, "code") + " · " + textOf(record, "nom");
}

// An empty species accepts every species, but the herd must still be active.
bool herdOffered(const json::object& herd, std::string_view espece)
{
    return textField(herd, "statut") == "Actif" && (espece.empty() || textField(herd, "espece") == espece);
}

const RecordChoices& farmChoices(Registers& registers)
{
    return recordChoices(registers, "choix:elevages", StorageKey::elevages, farmChoiceLabel);
}

const RecordChoices& breederChoices(Registers& registers)
{
    return recordChoices(registers, "choix:eleveurs", StorageKey::eleveurs, breederChoiceLabel);
}

const RecordChoices& herdChoices(Registers& registers)
{
    return recordChoices(registers, "choix:troupeaux", StorageKey::troupeaux, codeAndName);
}

Response matchesAnswer(const std::vector<ui::Option>& matches)
{
    Response response;
    response.body = ui::lookupMatches(matches).release();
    return response;
}

} // namespace

// Takes the caller's field by value and overrides only the lookup parts, so its name and messages
// stay. The label function keeps a reference to the registers, which must outlive the field.
kit::Field farmLookup(Registers& registers, kit::Field field)
{
    field.kind = kit::FieldKind::Lookup;
    field.choices.clear();
    field.lookupUrl = std::string(FARM_MATCHES_URL);
    field.lookupLabel = [&registers](std::string_view id) {
        return recordLabel(registers, StorageKey::elevages, id, farmChoiceLabel);
    };
    return field;
}

kit::Field breederLookup(Registers& registers, kit::Field field)
{
    field.kind = kit::FieldKind::Lookup;
    field.choices.clear();
    field.lookupUrl = std::string(BREEDER_MATCHES_URL);
    field.lookupLabel = [&registers](std::string_view id) {
        return recordLabel(registers, StorageKey::eleveurs, id, breederChoiceLabel);
    };
    return field;
}

kit::Field herdLookup(Registers& registers, kit::Field field, std::string_view espece, HerdLabel label)
{
    field.kind = kit::FieldKind::Lookup;
    field.choices.clear();
    field.lookupUrl = std::string(HERD_MATCHES_URL);
    // The species travels in the address, so the route filters as the field does; without it, the
    // route reads an empty species.
    if (!espece.empty())
        field.lookupUrl += "?espece=" + urlEncode(espece);
    // The species is copied because the view passed in may be gone when the label is asked for.
    field.lookupLabel = [&registers, espece = std::string(espece), label = std::move(label)](std::string_view id) {
        const json::object* herd = registers.recordById(StorageKey::troupeaux, id);
        // A herd since dissolved, or of another species, gets the same empty label as an unknown
        // id.
        if (herd == nullptr || !herdOffered(*herd, espece))
            return std::string();
        return label ? label(*herd) : codeAndName(*herd);
    };
    return field;
}

void registerLookupRoutes(Router& router)
{
    router.get(std::string(HERD_MATCHES_URL), [](AppState& state, const Request& request) {
        Registers& registers = state.registers;
        std::string espece = request.param("espece");
        // The choices hold herds of any status, so each match is checked against its record here.
        return matchesAnswer(recordMatches(herdChoices(registers), request.param("q"), [&](std::string_view id) {
            const json::object* herd = registers.recordById(StorageKey::troupeaux, id);
            return herd != nullptr && herdOffered(*herd, espece);
        }));
    });

    router.get(std::string(FARM_MATCHES_URL), [](AppState& state, const Request& request) {
        return matchesAnswer(recordMatches(farmChoices(state.registers), request.param("q")));
    });
    router.get(std::string(BREEDER_MATCHES_URL), [](AppState& state, const Request& request) {
        return matchesAnswer(recordMatches(breederChoices(state.registers), request.param("q")));
    });
}

} // namespace ornaki
