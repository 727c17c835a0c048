/*
 * Decides who occupies which pasture, whether a herd may enter, and which records an entry or an
 * exit produces. The rotations are folded into one PastureOccupations, built whole or patched
 * after a change, from which availability and load are read. For an entry, entryRefusal has to
 * pass before entryRecords, which closes the current stay, opens the next and points the herd at
 * its new pasture. An exit relies on validExit for the date, then on closedOccupation and
 * freedHerd for the records. The herd's own pasture id repeats what its open stay says, so the two
 * have to be saved together.
 */
#include "rotations_rules.hpp"

#include "core/helpers.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ornaki::land {

bool inRotation(const json::object& pasture)
{
    // Buildings stay out of the rotation even when active; every other type, water points
    // included, takes part.
    return textField(pasture, "statut") == "Actif" && textField(pasture, "type") != "Bâtiment";
}

bool isOpen(const json::object& rotation)
{
    const json::value* exit = rotation.if_contains("dateSortie");
    // A missing exit date, null and an empty text all mean that the herd is still there. Strings
    // are answered in place without making a copy; other kinds of value go through textOf.
    if (exit == nullptr || exit->is_null())
        return true;
    if (exit->is_string())
        return exit->get_string().empty();
    return textOf(rotation, "dateSortie").empty();
}

// Builds the whole index in register order. That order matters where a herd has several open
// stays, and patchPastureOccupations has to reproduce it.
PastureOccupations pastureOccupations(const json::array& rotations)
{
    PastureOccupations occupations;
    for (const auto& row : rotations) {
        const json::object* rotation = row.if_object();
        if (!rotation)
            continue;
        std::string pastureId = textOf(*rotation, "paturageId");
        // Closed stays are kept here too, since availabilityOf hands a pasture's full history to
        // the availability rule; the other members take open stays only.
        occupations.byPasture[pastureId].push_back(*rotation);
        if (isOpen(*rotation)) {
            std::string herdId = textOf(*rotation, "troupeauId");
            occupations.openHerds[pastureId].push_back(herdId);
            // `emplace` keeps the first entry: a herd with open stays on P1 and then P2 is mapped
            // to P1, while openHerds lists it under both.
            occupations.pastureOfHerd.emplace(herdId, pastureId);
            occupations.openStays.push_back({herdId, pastureId, textOf(*rotation, "dateSortiePrevue")});
            ++occupations.open;
        }
    }
    return occupations;
}

// Brings the index to what a full build over `rows` would give, regathering only the pastures and
// herds the changes touch. False means the patch cannot be made and a full build is needed; it is
// returned before anything is modified, so the index is then still the old one.
bool patchPastureOccupations(PastureOccupations& occupations, const Registers::Changes& changes,
                             const json::array& rows)
{
    auto positions = finalPositions(changes);
    if (!positions)
        return false;
    std::unordered_set<std::string> pastures, herds;
    auto touch = [&](const json::value& record) {
        if (const json::object* rotation = record.if_object()) {
            pastures.insert(textOf(*rotation, "paturageId"));
            herds.insert(textOf(*rotation, "troupeauId"));
        }
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Both the old and the new version of a row are noted: a stay moved from P1 to P2 has to
        // disappear from the first and appear on the second.
        touch(changes[i].before);
        // SIZE_MAX marks a change with no final row to read, so only its earlier version counts.
        if ((*positions)[i] != SIZE_MAX) {
            if ((*positions)[i] >= rows.size())
                return false;
            touch(rows[(*positions)[i]]);
        }
    }
    // Erasing first prevents duplicates in the pass below, and leaves no entry for a pasture whose
    // last stay is gone.
    for (const auto& pasture : pastures) {
        occupations.byPasture.erase(pasture);
        occupations.openHerds.erase(pasture);
    }
    // A touched herd may now have another row as its first open stay, so its pasture is searched
    // for again from the start of the register.
    for (const auto& herd : herds)
        occupations.pastureOfHerd.erase(herd);
    // One pass in register order, as the full build goes: the touched pastures' stays and the touched herds'
    // first open stay are gathered again; the open stays are taken afresh.
    occupations.open = 0;
    occupations.openStays.clear();
    for (const auto& row : rows) {
        const json::object* rotation = row.if_object();
        if (!rotation)
            continue;
        bool open = isOpen(*rotation);
        std::string pastureId = textOf(*rotation, "paturageId");
        if (pastures.contains(pastureId)) {
            occupations.byPasture[pastureId].push_back(*rotation);
            if (open)
                occupations.openHerds[pastureId].push_back(textOf(*rotation, "troupeauId"));
        }
        if (open) {
            std::string herdId = textOf(*rotation, "troupeauId");
            // Entries of untouched herds were not erased and remain valid; for the others,
            // `emplace` again keeps the first open stay.
            if (herds.contains(herdId))
                occupations.pastureOfHerd.emplace(herdId, pastureId);
            // The move empties `herdId`, so it has to stay after the lookups that use it.
            occupations.openStays.push_back({std::move(herdId), pastureId, textOf(*rotation, "dateSortiePrevue")});
            ++occupations.open;
        }
    }
    return true;
}

PastureAvailability availabilityOf(const json::object& pasture, const PastureOccupations& occupations,
                                   std::string_view day)
{
    // Lets a pasture without any stay be judged on an empty history, with no copy made on either
    // branch.
    static const json::array none;
    auto it = occupations.byPasture.find(textOf(pasture, "id"));
    return pastureAvailability(pasture, it == occupations.byPasture.end() ? none : it->second, day);
}

double pastureLoad(const json::object& pasture, const PastureOccupations& occupations, const HerdLoads& loads,
                   std::string_view entering)
{
    std::vector<std::string> herds;
    if (auto it = occupations.openHerds.find(textOf(pasture, "id")); it != occupations.openHerds.end())
        herds = it->second;
    // A herd already on the pasture is not counted twice, as loadOf takes each id once. With A at
    // 8 on the pasture, entering B at 3 gives 11; entering A gives 8.
    if (!entering.empty())
        herds.emplace_back(entering);
    return loadOf(loads, herds);
}

// Available pastures come first, then the rest, each group in register order. The pointers refer
// into `pastures` and hold only while that array is unchanged.
std::vector<const json::object*> rotationPastures(const json::array& pastures,
                                                  const std::function<bool(const json::object&)>& available)
{
    std::vector<const json::object*> first, others;
    for (const auto& row : pastures) {
        const json::object* pasture = row.if_object();
        if (!pasture || !inRotation(*pasture))
            continue;
        (available(*pasture) ? first : others).push_back(pasture);
    }
    first.insert(first.end(), others.begin(), others.end());
    return first;
}

const json::object* openOccupationOf(const json::array& rotations, std::string_view herdId)
{
    for (const auto& row : rotations) {
        const json::object* rotation = row.if_object();
        // The first open stay in register order wins, the same choice as pastureOfHerd in the
        // index. An empty herd id finds nothing, even if a rotation has no herd.
        if (rotation && isOpen(*rotation) && textField(*rotation, "troupeauId") == herdId && !herdId.empty())
            return rotation;
    }
    return nullptr;
}

json::object blankEntry(std::string_view herdId, std::string_view pastureId, std::string_view today)
{
    // The planned exit is proposed a week ahead: entering on 28 March suggests 4 April. The rest
    // confirmation starts unticked, so it has to be given for each entry.
    return {{"troupeauId", herdId},       {"paturageId", pastureId},
            {"dateEntree", today},        {"dateSortiePrevue", addDays(today, 7)},
            {"confirmationRepos", false}, {"observations", ""}};
}

std::string entryRefusal(const json::object& draft, const json::object* herd, const json::object* pasture,
                         const PastureAvailability& availability, const json::object* current, std::string_view today)
{
    if (!herd || !pasture)
        return "Choisissez un troupeau actif et un pâturage actif.";
    std::string entry = textOf(draft, "dateEntree");
    // Dates in ISO form sort as text in calendar order, which is why the format is tested before
    // the comparison. Today itself is accepted.
    if (!isIsoDate(entry) || entry > today)
        return "La date d’entrée ne peut pas être dans le futur.";
    std::string planned = textOf(draft, "dateSortiePrevue");
    // The planned exit may be left empty, but if given it must be at least a day after the entry.
    if (!planned.empty() && planned <= entry)
        return "La sortie prévue doit suivre l’entrée.";
    const json::value* confirmed = draft.if_contains("confirmationRepos");
    // Rest is the one state that can be overridden, and only by a JSON true: the text "true" does
    // not count.
    if (availability.libelle == "En repos" && !(confirmed && confirmed->is_bool() && confirmed->get_bool()))
        return "Pâturage en repos (" + availability.detail + ") : cochez la confirmation pour l’occuper quand même.";
    if (current && textField(*current, "paturageId") == textField(*pasture, "id"))
        return "Ce troupeau occupe déjà ce pâturage.";
    // The current stay will be closed on the new entry date, so an earlier date would make it end
    // before it began. The same day is allowed.
    if (current && textOf(*current, "dateEntree") > entry)
        return "La date d’entrée précède l’entrée dans le pâturage actuel du troupeau.";
    return {};
}

EntryRecords entryRecords(const json::object& draft, const json::object& herd, const json::object& pasture,
                          const json::object* current, std::string_view id, std::string_view code, std::string_view now)
{
    std::string entry = textOf(draft, "dateEntree");
    EntryRecords records;
    if (current) {
        // The old stay ends on the day the new one starts, leaving no gap between them.
        json::object closed = closedOccupation(*current, entry);
        std::string notes = textOf(*current, "observations");
        std::string transfer = "Transfert vers " + textOf(pasture, "code");
        // Earlier notes are kept: "Sec" becomes "Sec · Transfert vers " followed by the code of
        // the new pasture.
        closed["observations"] = notes.empty() ? transfer : notes + " · " + transfer;
        records.closed = std::move(closed);
    }
    // The empty exit date is what makes isOpen see this stay as in progress.
    records.opened = {{"id", id},
                      {"code", code},
                      {"paturageId", textOf(pasture, "id")},
                      {"troupeauId", textOf(herd, "id")},
                      {"dateEntree", entry},
                      {"dateSortiePrevue", textOf(draft, "dateSortiePrevue")},
                      {"dateSortie", ""},
                      {"observations", trimmed(textField(draft, "observations"))},
                      {"createdAt", now}};
    records.herd = herd;
    // Keeps the herd's pasture in step with the stay just opened; freedHerd later compares against
    // this value.
    records.herd["paturageId"] = textOf(pasture, "id");
    records.herd["updatedAt"] = now;
    return records;
}

// `load` has to include the entering herd already, since it is compared with the capacity and
// shown as it is.
std::string entryMessage(const json::object& herd, const json::object& pasture, bool transfer, double load)
{
    std::string text = textOf(herd, "nom") + " entre sur " + textOf(pasture, "nom");
    if (transfer)
        text += " (sortie automatique du pâturage précédent)";
    double capacity = jsNumberField(pasture, "capaciteUBT");
    if (overgrazed(load, capacity))
        text += " · ATTENTION surpâturage : " + loadText(load) + " UBT pour " + formatNumberFr(capacity) +
                " UBT de capacité";
    return text + ".";
}

std::string entryWarning(const json::object& pasture, double load)
{
    double capacity = jsNumberField(pasture, "capaciteUBT");
    if (!overgrazed(load, capacity))
        return {};
    return "Charge prévue " + loadText(load) + " UBT pour une capacité de " + formatNumberFr(capacity) +
           " UBT : risque de surpâturage.";
}

bool validExit(std::string_view date, const json::object& rotation, std::string_view today)
{
    // Leaving on the day of entry is accepted, leaving before it or after today is not.
    return isIsoDate(date) && date <= today && std::string(date) >= textOf(rotation, "dateEntree");
}

json::object closedOccupation(const json::object& rotation, std::string_view date)
{
    // Works on a copy and takes the date as given; checking it is the task of validExit.
    json::object closed = rotation;
    closed["dateSortie"] = date;
    return closed;
}

std::optional<json::object> freedHerd(const json::object* herd, std::string_view pastureId, std::string_view now)
{
    // The herd is released only if it still points at this pasture. Had it moved on to P2, ending
    // a stay on P1 must not wipe its new place. An empty result means there is no herd record to
    // save.
    if (!herd || pastureId.empty() || textField(*herd, "paturageId") != pastureId)
        return std::nullopt;
    json::object freed = *herd;
    freed["paturageId"] = "";
    freed["updatedAt"] = now;
    return freed;
}

std::string exitMessage(const json::object* pasture, std::string_view date)
{
    double rest = pasture ? jsNumberField(*pasture, "reposMinJours") : 0;
    // Without a readable rest period the pasture is announced as resting until the exit date
    // itself. With 30 days, an exit on 10 March gives 9 April.
    if (!std::isfinite(rest))
        rest = 0;
    std::string name = pasture ? textOf(*pasture, "nom") : std::string();
    return "Sortie enregistrée · " + (name.empty() ? std::string("pâturage") : name) + " au repos jusqu’au " +
           formatDateFr(addDays(date, rest)) + ".";
}

int daysFrom(std::string_view from, std::string_view to)
{
    // 0 stands both for the same day and for dates that give no difference, so a caller cannot
    // tell the two apart.
    return daysBetween(from, to).value_or(0);
}

} // namespace ornaki::land
