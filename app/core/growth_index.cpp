// The weighings of every animal with its growth, built once from the register and then followed record by
// record: a herd entry of 50 weighings recomputes the growth of those 50 animals only.
#include "growth_index.hpp"

#include "helpers.hpp"

#include <algorithm>
#include <optional>

namespace ornaki {

namespace {

using Kind = Store::RecordChange::Kind;

} // namespace

// Turns one batch of changes into positions to add and records to take out. An empty batch counts
// as all prepends and yields empty edits, not nullopt. The `gone` pointers point into `changes`,
// so the result must be used while that batch is alive.
std::optional<WeighingEdits> weighingEdits(const Registers::Changes& changes, const json::array& rows)
{
    WeighingEdits touched;
    bool prepends = std::all_of(changes.begin(), changes.end(), [](const auto& c) { return c.kind == Kind::Prepend; });
    // Relies on prepended records filling the front of `rows`: after three prepends they are rows
    // 0, 1 and 2, so counting the changes is enough and their own positions are not read.
    if (prepends) {
        for (std::size_t i = 0; i < changes.size() && i < rows.size(); ++i)
            touched.added.push_back(i);
        return touched;
    }
    // Outside the all-prepend case only a single change is followed. Two appends, or a prepend
    // mixed with a removal, give nullopt.
    if (changes.size() != 1)
        return std::nullopt;
    const auto& change = changes.front();
    if (change.kind == Kind::Append && change.at < rows.size())
        touched.added.push_back(change.at);
    else if (change.kind == Kind::Remove && change.before.is_object())
        touched.gone.push_back(&change.before.get_object());
    else
        return std::nullopt; // a weighing edited in place: never done by this screen
    return touched;
}

namespace {

// Keeps just the three fields the index needs. The id is stored as its own string, so it can serve
// later to find the record again.
WeighingEntry entryOf(const json::object& weighing)
{
    return {std::string(textField(weighing, "id")), textOf(weighing, "date"), jsNumberField(weighing, "poids")};
}

// The growth of an animal from its entries; the last valid weighing is read from the register.
GrowthSummary summaryOf(Registers& registers, const std::vector<WeighingEntry>& weighings)
{
    // One point per entry in the same order, so the position `growthOutline` returns in `last` can
    // be used directly as an index into `weighings`.
    std::vector<GrowthPoint> points;
    points.reserve(weighings.size());
    for (const auto& entry : weighings)
        points.push_back({entry.date, entry.poids});
    GrowthOutline outline = growthOutline(points);
    GrowthSummary summary;
    // Two conditions must hold before `dernier` is set: the outline found a last weighing, and the
    // register still has a record with that id. Otherwise it keeps its default while both growth
    // figures are still filled in.
    if (outline.last)
        if (const json::object* last = registers.recordById(StorageKey::pesees, weighings[*outline.last].id))
            summary.dernier = *last;
    summary.gmqRecent = outline.gmqRecent;
    summary.gmqGlobal = outline.gmqGlobal;
    return summary;
}

} // namespace

// The map is keyed by std::string, hence the temporary key. The pointer leads into the map itself:
// it survives the insertion of other animals but not the removal of this one.
const AnimalGrowth* growthOf(const GrowthIndex& index, std::string_view animalId)
{
    auto it = index.byAnimal.find(std::string(animalId));
    return it == index.byAnimal.end() ? nullptr : &it->second;
}

// Hands the register layer two functions: one builds the index from all the rows, the other
// updates it in place from a batch of changes and returns false when it cannot follow them.
const GrowthIndex& growthIndex(Registers& registers)
{
    return registers.derived<GrowthIndex>(
        "pesees:croissance", {StorageKey::pesees},
        [&] {
            GrowthIndex index;
            for (const auto& row : *registers.rows(StorageKey::pesees)) {
                const json::object& weighing = row.as_object();
                index.byAnimal[std::string(textField(weighing, "animalId"))].weighings.push_back(entryOf(weighing));
            }
            // Growth is computed in a second pass, once each animal's list is complete. Doing it
            // inside the first loop would recompute it for every row.
            for (auto& [animalId, growth] : index.byAnimal)
                growth.growth = summaryOf(registers, growth.weighings);
            return index;
        },
        [&](GrowthIndex& index, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            std::optional<WeighingEdits> touched = weighingEdits(changes, rows);
            // Leaves before anything in the index is modified, so a refused batch does not leave
            // it half updated.
            if (!touched)
                return false;
            std::vector<std::string> animals;
            // `operator[]` creates an empty entry if the animal is not in the index. That is
            // harmless here because the last loop erases animals left without weighings.
            for (const json::object* gone : touched->gone) {
                std::string animalId(textField(*gone, "animalId"));
                auto& weighings = index.byAnimal[animalId].weighings;
                std::string_view id = textField(*gone, "id");
                weighings.erase(std::remove_if(weighings.begin(), weighings.end(),
                                               [&](const WeighingEntry& entry) { return entry.id == id; }),
                                weighings.end());
                animals.push_back(animalId);
            }
            // `added` holds either prepends only or one append, so the first change settles which
            // end to insert at. For a removal `added` is empty and the value is not used.
            bool appended = !changes.empty() && changes.front().kind == Kind::Append;
            // Prepended records stand latest first: put them in front from the earliest on.
            for (auto it = touched->added.rbegin(); it != touched->added.rend(); ++it) {
                const json::object& weighing = rows[*it].as_object();
                std::string animalId(textField(weighing, "animalId"));
                auto& weighings = index.byAnimal[animalId].weighings;
                // With three prepends the loop takes rows 2, 1, then 0, each going to the front,
                // and the list ends up as 0, 1, 2, as in the register.
                weighings.insert(appended ? weighings.end() : weighings.begin(), entryOf(weighing));
                animals.push_back(animalId);
            }
            // An animal touched several times appears several times in the list. Sorting brings
            // the duplicates together for `unique`, so its growth is computed once, after all the
            // edits.
            std::sort(animals.begin(), animals.end());
            animals.erase(std::unique(animals.begin(), animals.end()), animals.end());
            for (const auto& animalId : animals) {
                auto it = index.byAnimal.find(animalId);
                if (it == index.byAnimal.end())
                    continue;
                // An animal whose last weighing is gone leaves the map, so `growthOf` gives null
                // for it just as for one that was not weighed.
                if (it->second.weighings.empty())
                    index.byAnimal.erase(it);
                else
                    it->second.growth = summaryOf(registers, it->second.weighings);
            }
            return true;
        });
}

// The index supplies the ids and their order, the register the full records. An id with no record
// is skipped, so the result can be shorter than the animal's list; an animal not in the index
// gives an empty one.
std::vector<const json::object*> weighingsOf(Registers& registers, std::string_view animalId)
{
    std::vector<const json::object*> weighings;
    if (const AnimalGrowth* growth = growthOf(growthIndex(registers), animalId))
        for (const auto& entry : growth->weighings)
            if (const json::object* weighing = registers.recordById(StorageKey::pesees, entry.id))
                weighings.push_back(weighing);
    return weighings;
}

// Dates are compared as exact text, so `date` must be written the way `textOf` gives it. An animal
// not in the index gives false.
bool weighedOn(const GrowthIndex& index, std::string_view animalId, std::string_view date)
{
    const AnimalGrowth* growth = growthOf(index, animalId);
    return growth && std::any_of(growth->weighings.begin(), growth->weighings.end(),
                                 [&](const WeighingEntry& entry) { return entry.date == date; });
}

} // namespace ornaki
