// The links between registers and the counts deletion guards read.
#include "references.hpp"

#include <algorithm>

namespace ornaki {

const std::vector<Reference>& REFERENCES()
{
    namespace K = StorageKey;
    using Kind = Reference::Kind;
    static const std::vector<Reference> table = {
        {K::elevages, "eleveurId", Kind::Single, K::eleveurs},
        {K::animaux, "elevageId", Kind::Single, K::elevages},
        {K::troupeaux, "elevageId", Kind::Single, K::elevages},
        {K::paturages, "elevageId", Kind::Single, K::elevages},
        {K::animaux, "troupeauId", Kind::Single, K::troupeaux},
        {K::rotations, "troupeauId", Kind::Single, K::troupeaux},
        {K::sante, "troupeauId", Kind::Single, K::troupeaux},
        {K::distributions, "troupeauId", Kind::Single, K::troupeaux},
        {K::sante, "animalId", Kind::Single, K::animaux},
        {K::pesees, "animalId", Kind::Single, K::animaux},
        {K::reproduction, "femelleId", Kind::Single, K::animaux},
        {K::reproduction, "maleId", Kind::Single, K::animaux},
        {K::reproduction, "petitsIds", Kind::List, K::animaux},
        {K::animaux, "mereId", Kind::Single, K::animaux},
        {K::animaux, "pereId", Kind::Single, K::animaux},
        // Sales are read as stored: a sale without an id still holds its animals.
        {K::ventes, "animalIds", Kind::List, K::animaux, true},
        {K::troupeaux, "paturageId", Kind::Single, K::paturages},
        {K::rotations, "paturageId", Kind::Single, K::paturages},
        // The expense a health intervention created.
        {K::sante, "financeId", Kind::Single, K::finances},
        // Stock movements and the rations that drew them.
        {K::mouvements, "stockId", Kind::Single, K::stocks},
        {K::distributions, "stockId", Kind::Single, K::stocks},
        {K::distributions, "movementId", Kind::Single, K::mouvements},
        // Attendance entries name their employee by its registration number, the staff register's identity.
        {K::presences, "matricule", Kind::Single, K::personnel, true},
        // A maintenance entry names its equipment by code (neither register has ids).
        {K::maintenances, "equipementCode", Kind::Single, K::equipements, true},
        // A product sale and the article it took out; a receipt, its sale and the income it created.
        {K::ventes, "stockId", Kind::Single, K::stocks},
        {K::encaissements, "venteId", Kind::Single, K::ventes},
        {K::encaissements, "financeId", Kind::Single, K::finances},
        // Productions and their stock entries; an entry has no id of its own, so its register is read as stored.
        {K::production, "eleveurId", Kind::Single, K::eleveurs},
        {K::production, "elevageId", Kind::Single, K::elevages},
        {K::production, "troupeauId", Kind::Single, K::troupeaux},
        {K::production, "animalId", Kind::Single, K::animaux},
        {K::productionEntrees, "productionId", Kind::Single, K::production, true},
        {K::productionEntrees, "stockId", Kind::Single, K::stocks, true},
        {K::productionEntrees, "movementId", Kind::Single, K::mouvements, true},
        // A purchase and what it made: its expense, the article and movement of its stock entry, its animals.
        {K::achats, "financeId", Kind::Single, K::finances},
        {K::achats, "stockId", Kind::Single, K::stocks},
        {K::achats, "movementId", Kind::Single, K::mouvements},
        {K::achats, "animalIds", Kind::List, K::animaux},
    };
    return table;
}

namespace {

bool links(const json::object& record, const Reference& reference, std::string_view id)
{
    const json::value* value = record.if_contains(reference.field);
    if (value == nullptr)
        return false;
    if (reference.kind == Reference::Kind::Single)
        return value->is_string() && value->get_string() == id;
    if (!value->is_array())
        return false;
    const json::array& items = value->get_array();
    return std::any_of(items.begin(), items.end(),
                       [&](const json::value& item) { return item.is_string() && item.get_string() == id; });
}

} // namespace

std::vector<LinkCount> countLinks(Registers& registers, std::string_view target, std::string_view id)
{
    std::vector<LinkCount> counts;
    if (id.empty())
        return counts;
    const auto& table = REFERENCES();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Reference& reference = table[i];
        if (reference.target != target ||
            std::any_of(counts.begin(), counts.end(), [&](const LinkCount& c) { return c.from == reference.from; }))
            continue;
        // Every link of this register to the target, so a record is counted once.
        std::vector<const Reference*> fields;
        for (std::size_t j = i; j < table.size(); ++j)
            if (table[j].from == reference.from && table[j].target == target)
                fields.push_back(&table[j]);
        auto counted = [&](const json::object& record) {
            return std::any_of(fields.begin(), fields.end(), [&](const Reference* r) { return links(record, *r, id); });
        };
        LinkCount count{reference.from, 0};
        if (reference.raw) {
            RawRowsView view = registers.raw(reference.from);
            count.records = static_cast<std::size_t>(std::count_if(view.objects.begin(), view.objects.end(),
                                                                   [&](const json::object* r) { return counted(*r); }));
        } else {
            Rows rows = registers.rows(reference.from);
            count.records = static_cast<std::size_t>(std::count_if(
                rows->begin(), rows->end(), [&](const json::value& r) { return counted(r.as_object()); }));
        }
        counts.push_back(count);
    }
    return counts;
}

std::size_t linksFrom(const std::vector<LinkCount>& counts, std::string_view from)
{
    for (const auto& count : counts)
        if (count.from == from)
            return count.records;
    return 0;
}

std::size_t totalLinks(const std::vector<LinkCount>& counts)
{
    std::size_t total = 0;
    for (const auto& count : counts)
        total += count.records;
    return total;
}

} // namespace ornaki
