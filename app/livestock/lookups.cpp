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

const RecordChoices& farmChoices(Registers& registers)
{
    return recordChoices(registers, "choix:elevages", StorageKey::elevages, farmChoiceLabel);
}

const RecordChoices& breederChoices(Registers& registers)
{
    return recordChoices(registers, "choix:eleveurs", StorageKey::eleveurs, breederChoiceLabel);
}

Response matchesAnswer(const std::vector<ui::Option>& matches)
{
    Response response;
    response.body = ui::lookupMatches(matches).release();
    return response;
}

} // namespace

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

void registerLookupRoutes(Router& router)
{
    router.get(std::string(FARM_MATCHES_URL), [](AppState& state, const Request& request) {
        return matchesAnswer(recordMatches(farmChoices(state.registers), request.param("q")));
    });
    router.get(std::string(BREEDER_MATCHES_URL), [](AppState& state, const Request& request) {
        return matchesAnswer(recordMatches(breederChoices(state.registers), request.param("q")));
    });
}

} // namespace ornaki
