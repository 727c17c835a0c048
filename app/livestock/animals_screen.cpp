// The animals screen as a list-kit description: header, summary cards over the whole register, search,
// species and status filters, the list with its row actions, and the deletion guard; and the values the
// screen, the form and the sheet derive from the registers (kept by the register layer, rebuilt when one of
// their registers changes).
#include "animals.hpp"

#include "core/growth_index.hpp"
#include "core/livestock_rules.hpp"
#include "core/references.hpp"
#include "core/search.hpp"

namespace ornaki {

// ---- Derived values --------------------------------------------------------------------------------------

namespace {

// Shared empty results. The lookups below return const references, so a miss needs an object that
// outlives the call; a local empty vector would leave the caller with a dangling reference.
const std::vector<const json::object*> NO_RECORDS;
const std::vector<ParentChoice> NO_CHOICES;

} // namespace

// Returns the group itself, not a copy, and an empty group on a miss. An empty key is answered
// before the lookup, so an animal without a herd or an id never picks up records that were grouped
// under an empty id.
const std::vector<const json::object*>& groupOf(const RecordGroups& groups, std::string_view key)
{
    if (key.empty())
        return NO_RECORDS;
    auto it = groups.find(key);
    return it == groups.end() ? NO_RECORDS : it->second;
}

namespace {

// Counts one animal in (+1) or out (-1) of the index.
void tally(AnimalIndex& index, const json::object& animal, int sign)
{
    // The counts are unsigned, so taking one out at zero would wrap to a huge number. Each -1 must
    // therefore match an earlier +1 made with the same field values, which is why the caller
    // passes the record as it was before the change.
    auto step = [sign](std::size_t& n) { n = sign > 0 ? n + 1 : n - 1; };
    AnimalCounts& counts = index.counts;
    std::string_view statut = textField(animal, "statut");
    step(counts.total);
    // A blank identifier is counted like any other, under the key its text gives, whereas an
    // animal without an electronic number adds nothing to the electronic counts. An entry that
    // falls to zero is erased, so the map keeps just the identifiers still held.
    std::string identifier = identifierKey(textField(animal, "identifiant"));
    if (sign > 0)
        ++index.identifiers[identifier];
    else if (auto it = index.identifiers.find(identifier); it != index.identifiers.end() && --it->second == 0)
        index.identifiers.erase(it);
    if (std::string_view puce = textField(animal, "numeroElectronique"); !puce.empty()) {
        if (sign > 0)
            ++index.electronic[std::string(puce)];
        else if (auto it = index.electronic.find(std::string(puce)); it != index.electronic.end() && --it->second == 0)
            index.electronic.erase(it);
    }
    // An exited animal stops here: it weighs on the total, the exits and perhaps the deaths, but
    // not on sexes or species. Registering a "Mort" moves total, exited and deaths by one each and
    // leaves present unchanged. The identifiers above are counted first, so an exited animal still
    // holds its own.
    if (statut != "Présent") {
        step(counts.exited);
        if (statut == "Mort")
            step(counts.deaths);
        return;
    }
    step(counts.present);
    std::string_view sexe = textField(animal, "sexe");
    if (sexe == "Femelle")
        step(counts.females);
    if (sexe == "Mâle")
        step(counts.males);
    // Species are counted per present animal so that one can leave without losing the species.
    // With two present animals of a species, taking one out brings its entry from 2 to 1 and the
    // species stays; taking out the second erases the entry.
    std::string_view espece = textField(animal, "espece");
    auto it = index.presentBySpecies.find(espece);
    if (sign > 0 && it == index.presentBySpecies.end())
        index.presentBySpecies.emplace(std::string(espece), 1);
    else if (sign > 0)
        ++it->second;
    else if (it != index.presentBySpecies.end() && --it->second == 0)
        index.presentBySpecies.erase(it);
    // Read from the map's size after the entry was added or erased, so it must stay last. The
    // early return for exited animals can skip it because they never touch the map.
    counts.species = index.presentBySpecies.size();
}

} // namespace

// Built in one pass over the register, then followed change by change through the second function,
// so an edit costs a few tallies instead of a full count. Both paths go through tally, which keeps
// them in agreement: a field counted there is handled on the way in and on the way out.
const AnimalIndex& animalIndex(Registers& registers)
{
    return registers.derived<AnimalIndex>(
        "animaux:index", {StorageKey::animaux},
        [&] {
            AnimalIndex index;
            for (const auto& row : *registers.rows(StorageKey::animaux))
                tally(index, row.as_object(), +1);
            return index;
        },
        [](AnimalIndex& index, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // Out with what was replaced or removed, in with what stands now (a litter adds several records).
            auto positions = finalPositions(changes);
            // Given up before anything is tallied, so the index is never left half updated when it
            // reports false.
            if (!positions)
                return false;
            // A change with a null previous record is an addition: there is nothing to take out.
            // For an edit, the old values go out here and the new ones come in below, so an animal
            // going from "Présent" to "Mort" leaves present and enters exited while the total ends
            // where it began.
            for (const auto& change : changes)
                if (!change.before.is_null())
                    tally(index, change.before.as_object(), -1);
            // The standing record is read from the rows at its final position, since later changes
            // in the same batch may have shifted it. A removal has no standing record, so its part
            // ended with the loop above.
            for (std::size_t i = 0; i < changes.size(); ++i)
                if (changes[i].kind != Store::RecordChange::Kind::Remove)
                    tally(index, rows.at((*positions)[i]).as_object(), +1);
            return true;
        });
}

// Children grouped under each parent's id, mothers and fathers in the same map. The groups hold
// pointers to the register's own records, not copies, so they are good only as long as those rows
// are.
const RecordGroups& offspringByParent(Registers& registers)
{
    return registers.derived<RecordGroups>("animaux:descendance", {StorageKey::animaux}, [&] {
        RecordGroups offspring;
        for (const auto& row : *registers.rows(StorageKey::animaux)) {
            const json::object& animal = row.as_object();
            std::string_view mereId = textField(animal, "mereId");
            std::string_view pereId = textField(animal, "pereId");
            if (!mereId.empty())
                offspring[mereId].push_back(&animal);
            // A record naming the same animal as mother and father is listed once under it, not
            // twice.
            if (!pereId.empty() && pereId != mereId)
                offspring[pereId].push_back(&animal);
        }
        return offspring;
    });
}

// Splits the care records by what they target: one animal or a whole herd. A record with another
// target is left out of both groups. The pointers lead into the health register's rows.
const CareIndex& careIndex(Registers& registers)
{
    return registers.derived<CareIndex>("animaux:sante", {StorageKey::sante}, [&] {
        CareIndex index;
        for (const auto& row : *registers.rows(StorageKey::sante)) {
            const json::object& care = row.as_object();
            std::string_view cible = textField(care, "cible");
            // An animal care without an animal id lands under the empty key, which groupOf never
            // looks up; a herd care without a herd id is dropped here instead.
            if (cible == "Animal")
                index.byAnimal[textField(care, "animalId")].push_back(&care);
            else if (cible == "Troupeau" && !textField(care, "troupeauId").empty())
                index.byHerd[textField(care, "troupeauId")].push_back(&care);
        }
        return index;
    });
}

std::string runningWithdrawal(const json::object& animal, const CareIndex& care, std::string_view today)
{
    // Gathers the animal's own care and that of the herd it belongs to now, since a treatment
    // given to the herd reaches it too. Both groups are copied into one list so that
    // withdrawalEndDate weighs them together; with no care at all the result is empty without
    // asking it.
    std::vector<const json::object*> reaching;
    for (const auto* group :
         {&groupOf(care.byAnimal, textField(animal, "id")), &groupOf(care.byHerd, textField(animal, "troupeauId"))})
        reaching.insert(reaching.end(), group->begin(), group->end());
    return reaching.empty() ? std::string() : withdrawalEndDate(animal, reaching, today);
}

// Animals of one species and sex, for choosing a parent. The status is not looked at, so an exited
// animal stays among the choices. Both texts must match the stored ones exactly; a pair nobody has
// gives the shared empty list.
const std::vector<ParentChoice>& parentChoices(Registers& registers, std::string_view espece, std::string_view sexe)
{
    using Choices = std::map<std::pair<std::string, std::string>, std::vector<ParentChoice>, std::less<>>;
    const Choices& all = registers.derived<Choices>("animaux:parents", {StorageKey::animaux}, [&] {
        Choices choices;
        for (const auto& row : *registers.rows(StorageKey::animaux)) {
            const json::object& animal = row.as_object();
            std::string label = animalLabel(&animal);
            // Lowered once here, so that a search need not do it again for each keystroke. It must
            // come before the label is moved into the choice below.
            std::string lowered = lowerFr(label);
            choices[{textOf(animal, "espece"), textOf(animal, "sexe")}].push_back(
                {textField(animal, "id"), std::move(label), std::move(lowered)});
        }
        return choices;
    });
    auto it = all.find(std::pair<std::string, std::string>(espece, sexe));
    return it == all.end() ? NO_CHOICES : it->second;
}

// Finds the animal a typed or scanned number designates, trying the electronic number, then the
// identifier, then the code. With presentOnly, exited animals are passed over. The result has a
// null animal when nothing matches, and says whether several animals share the number that
// matched.
NumberMatch animalByNumber(Registers& registers, std::string_view typed, bool presentOnly)
{
    // Each number an animal answers to, prefixed by its kind, with the positions of its holders. Animals
    // change seldom while numbers are scanned (a weighing or an intervention leaves them as they are), so
    // the index is made again after an edit rather than followed.
    using Numbers = std::unordered_map<std::string, std::vector<std::size_t>>;
    const Numbers& numbers = registers.derived<Numbers>("animaux:numeros", {StorageKey::animaux}, [&] {
        Numbers made;
        Rows animals = registers.rows(StorageKey::animaux);
        // Up to three keys per animal: electronic number, identifier and code.
        made.reserve(animals->size() * 3);
        for (std::size_t i = 0; i < animals->size(); ++i) {
            const json::object& animal = (*animals)[i].as_object();
            // The prefix keeps the kinds apart: an animal whose identifier is "12" is under "i:12"
            // and another whose code is "12" under "c:12", so they are not taken for two holders
            // of one number. Blank values get no key, so a blank entry finds nothing.
            if (std::string_view puce = textField(animal, "numeroElectronique"); !puce.empty())
                made["e:" + std::string(puce)].push_back(i);
            if (std::string key = identifierKey(textField(animal, "identifiant")); !key.empty())
                made["i:" + key].push_back(i);
            if (std::string code = lowerFr(trimmed(textField(animal, "code"))); !code.empty())
                made["c:" + code].push_back(i);
        }
        return made;
    });
    Rows animals = registers.rows(StorageKey::animaux);
    auto pick = [&](const std::string& key) -> NumberMatch {
        auto it = numbers.find(key);
        if (it == numbers.end())
            return {};
        NumberMatch match;
        std::size_t found = 0;
        for (std::size_t at : it->second) {
            // The index holds positions, not pointers, and they are checked against the rows read
            // for this call before use.
            if (at >= animals->size())
                continue;
            const json::object& animal = (*animals)[at].as_object();
            if (presentOnly && textField(animal, "statut") != "Présent")
                continue;
            // The first holder in register order is kept and the others are merely counted. If
            // positions 4, 9 and 15 hold the number and 4 has exited, a presentOnly search returns
            // the animal at 9 with several set to true.
            if (found++ == 0)
                match.animal = &animal;
        }
        match.several = found > 1;
        return match;
    };
    std::vector<std::string> keys;
    // Tried just when the text reads as an electronic number: "250 268500123456" is looked up as
    // "e:250268500123456", the form in which it is stored. The text is still tried as an
    // identifier and a code afterwards.
    if (std::optional<std::string> puce = canonicalElectronicNumber(typed))
        keys.push_back("e:" + *puce);
    keys.push_back("i:" + identifierKey(typed));
    keys.push_back("c:" + lowerFr(trimmed(typed)));
    // The order of the keys is the order of preference, and the first kind with an acceptable
    // holder wins. If the identifier belongs only to exited animals and presentOnly is set, the
    // search goes on to the code. Several therefore speaks of one kind, not of matches across
    // kinds.
    for (const std::string& key : keys)
        if (NumberMatch match = pick(key); match.animal)
            return match;
    return {};
}

std::string labelWithSpecies(const json::object& animal)
{
    return animalLabel(&animal) + " · " + textOf(animal, "espece");
}

// The present animals with their labels ready for lookup fields. The list is kept between calls
// and depends on the animal register alone, so nothing from another register may be put in a
// choice without adding that register to the keys.
const std::vector<PresentChoice>& presentChoices(Registers& registers)
{
    return registers.derived<std::vector<PresentChoice>>("animaux:presents", {StorageKey::animaux}, [&] {
        std::vector<PresentChoice> choices;
        for (const auto& row : *registers.rows(StorageKey::animaux)) {
            const json::object& animal = row.as_object();
            if (textField(animal, "statut") != "Présent")
                continue;
            std::string label = labelWithSpecies(animal);
            // Must precede the move of the label in the next statement, which leaves the string
            // unspecified.
            std::string lowered = lowerFr(label);
            choices.push_back({textOf(animal, "id"), std::move(label), std::move(lowered), textOf(animal, "espece"),
                               textOf(animal, "sexe")});
        }
        return choices;
    });
}

// Choices for a lookup field, in register order. An empty sex, species or needle means no
// restriction, so an empty field offers the first animals. The needle may fall anywhere in the
// lowered label, which includes the species, so typing a species name finds its animals.
std::vector<ui::Option> presentMatches(Registers& registers, std::string_view typed, std::string_view sexe,
                                       std::string_view espece)
{
    std::string needle = searchNeedle(typed);
    std::vector<ui::Option> matches;
    for (const PresentChoice& choice : presentChoices(registers)) {
        // Checked before the choice is tested, so the scan stops once the list is full and a large
        // register is not walked to its end.
        if (matches.size() >= ui::LOOKUP_MATCHES)
            break;
        if ((sexe.empty() || choice.sexe == sexe) && (espece.empty() || choice.espece == espece) &&
            (needle.empty() || choice.lowered.find(needle) != std::string::npos))
            matches.push_back({choice.id, choice.label});
    }
    return matches;
}

// ---- The list ------------------------------------------------------------------------------------------

namespace {

// What the rows of one drawing read from the other registers.
struct Context
{
    // Taken once per drawing, so that ages and withdrawal periods in all rows are reckoned from
    // the same day.
    std::string today;
    // Borrowed pointers, filled in by the screen's context function. The cells dereference them
    // without a check, so each must be set before a row is drawn.
    const RecordsById* animals = nullptr;
    const RecordsById* herds = nullptr;
    const GrowthIndex* growth = nullptr;
    const CareIndex* care = nullptr;
};

std::string orDash(std::string text)
{
    return text.empty() ? "—" : text;
}

std::string herdName(const RecordsById& herds, const json::object& animal)
{
    const json::object* herd = recordById(herds, textField(animal, "troupeauId"));
    return herd ? textOf(*herd, "nom") : std::string();
}

// A dash stands for three cases alike: no parent given, a parent id with no record, and a parent
// without an identifier.
std::string parentTag(const Context& context, const json::object& animal, std::string_view field)
{
    const json::object* parent = recordById(*context.animals, textField(animal, field));
    return orDash(parent ? textOf(*parent, "identifiant") : std::string());
}

// The dash covers an animal with no growth entry as well as one whose entry has no last weighing;
// both are tested before the weight is read.
std::string lastWeight(const json::object& animal, const Context& context)
{
    const AnimalGrowth* growth = growthOf(*context.growth, textField(animal, "id"));
    return growth && growth->growth.dernier ? formatNumberFr(jsNumberField(*growth->growth.dernier, "poids"), 1) + " kg"
                                            : "—";
}

// The withdrawal line does not depend on the status: it is added under the pill whenever a date
// comes back, for an exited animal too.
Html statusCell(const json::object& animal, const Context& context)
{
    std::string statut = textOf(animal, "statut");
    Html status = ui::pill(statut, statut == "Présent" ? "ok" : "neutral");
    std::string withdrawal = runningWithdrawal(animal, *context.care, context.today);
    if (!withdrawal.empty())
        status += el("small", {{"class", "warn-line"}}, "Attente → " + formatDateFr(withdrawal));
    return status;
}

std::vector<kit::Column> columns()
{
    // Reads the drawing's context from the view when a cell is drawn. The lambdas below capture
    // this helper by value because they outlive the call to columns.
    auto ctx = [](const kit::View& view) -> const Context& { return view.ctx<Context>(); };
    return {
        kit::textColumn("Code", "code", true),
        {"Animal",
         [](const json::object& a, const kit::View&) {
             // The small line shows the name, or failing that the distinctive marks, or failing
             // both a dash.
             std::string nom = textOf(a, "nom");
             return el("span", {{"aria-hidden", "true"}}, speciesIcon(textField(a, "espece"))) + Html(" ") +
                    el("strong", {}, textOf(a, "identifiant")) +
                    el("small", {}, !nom.empty() ? nom : orDash(textOf(a, "signes")));
         }},
        {"Espèce / race",
         [](const json::object& a, const kit::View&) {
             return Html(textOf(a, "espece")) + el("small", {}, orDash(textOf(a, "race")));
         }},
        {"Sexe · âge",
         [ctx](const json::object& a, const kit::View& view) {
             return Html(textOf(a, "sexe")) + el("small", {}, ageLabel(textOf(a, "dateNaissance"), ctx(view).today));
         }},
        {"Parents",
         [ctx](const json::object& a, const kit::View& view) {
             return el("div", {}, "♀ " + parentTag(ctx(view), a, "mereId")) +
                    el("div", {}, "♂ " + parentTag(ctx(view), a, "pereId"));
         }},
        {"Troupeau",
         [ctx](const json::object& a, const kit::View& view) { return Html(orDash(herdName(*ctx(view).herds, a))); }},
        {"Poids", [ctx](const json::object& a, const kit::View& view) { return Html(lastWeight(a, ctx(view))); }},
        {"Statut", [ctx](const json::object& a, const kit::View& view) { return statusCell(a, ctx(view)); }},
    };
}

bool present(const json::object& animal)
{
    return textField(animal, "statut") == "Présent";
}

std::vector<kit::RowAction> actions()
{
    // The fifth member decides whether a row offers the action; left empty, it sets no condition.
    // "Sortie" and "Réintégrer" use opposite tests, so a row shows one or the other. "Réintégrer"
    // is the one action here sent as a post; the others are gets.
    return {{"Fiche", "fiche", "get", "ghost", {}, {}},
            {"Modifier", "formulaire", "get", "ghost", {}, {}},
            {"Sortie", "sortie", "get", "ghost", present, {}},
            {"Réintégrer", "reintegrer", "post", "ghost", [](const json::object& a) { return !present(a); }, {}},
            {"Supprimer", "supprimer/confirmer", "get", "danger", {}, {}}};
}

std::vector<kit::Filter> filters()
{
    // "Toutes" is a choice of its own, ahead of the species, and is also the default value. The
    // filter compares against this very text, so the three must stay the same.
    std::vector<ui::Option> species{{"Toutes", "Toutes"}};
    for (const auto& option : ui::optionsOf(SPECIES))
        species.push_back(option);
    // The keepsText functions receive the record's value first and the chosen value second,
    // whereas statusFilterKeeps takes the filter first, hence the swap in the second one. With
    // "Présents" as default, exited animals stay out of the list until the user changes the
    // filter.
    return {{.name = "espece",
             .label = "Espèce",
             .choices = species,
             .defaultValue = "Toutes",
             .field = "espece",
             .keepsText = [](std::string_view espece,
                             std::string_view value) { return value == "Toutes" || espece == value; }},
            {.name = "statut",
             .label = "Statut",
             .choices = ui::optionsOf(STATUS_FILTERS),
             .defaultValue = "Présents",
             .field = "statut",
             .keepsText = [](std::string_view statut, std::string_view value) {
                 return statusFilterKeeps(value, statut);
             }}};
}

Html summaryCards(const kit::View& view)
{
    // Taken from the index of the whole register, so the cards do not move when the list is
    // searched or filtered.
    const AnimalCounts& counts = animalIndex(view.state.registers).counts;
    auto number = [](std::size_t n) { return formatNumberFr(static_cast<double>(n), 0); };
    return ui::cardRow(ui::card("Cheptel présent", number(counts.present), number(counts.species) + " espèce(s)") +
                       ui::card("Femelles", number(counts.females), "présentes") +
                       ui::card("Mâles", number(counts.males), "présents") +
                       ui::card("Sorties", number(counts.exited), mortalityNote(counts)));
}

Html emptyIcon(std::string_view title, std::string_view text, const Html& action = {})
{
    return ui::emptyStateWithIcon("🏷️", title, text, action);
}

// The code of the purchase the animal came in by (the first that lists it), or "" when none does.
std::string purchaseCodeOf(Registers& registers, std::string_view animalId)
{
    // Walks the purchases in register order and stops at the first one listing the id. Rows that
    // are not objects, a missing or non-array list and ids that are not strings are passed over
    // rather than raising an error.
    for (const auto& row : *registers.rows(StorageKey::achats)) {
        const json::object* purchase = row.if_object();
        const json::value* ids = purchase ? purchase->if_contains("animalIds") : nullptr;
        if (ids && ids->is_array())
            for (const auto& id : ids->get_array())
                if (id.is_string() && id.get_string() == animalId)
                    return textOf(*purchase, "code");
    }
    return {};
}

kit::Deletion deletion()
{
    kit::Deletion deletion;
    deletion.dialogName = "suppression-animal";
    deletion.title = [](const json::object&) { return std::string("Supprimer cette fiche ?"); };
    deletion.sentence = [](const json::object& animal) {
        return Html("La fiche " + animalLabel(&animal) + " sera supprimée de cet ordinateur.");
    };
    // Says why the record must stay, before the user is asked to confirm; an empty text lets the
    // confirmation go ahead. The links are counted across registers, then the purchases are set
    // apart so that the sentence can name one.
    deletion.refusalBeforeConfirm = [](const kit::View& view, const json::object& animal) -> std::string {
        std::string_view id = textField(animal, "id");
        std::vector<LinkCount> counts = countLinks(view.state.registers, StorageKey::animaux, id);
        std::size_t links = totalLinks(counts);
        if (links == 0)
            return {};
        // A bought animal is kept by its purchase: name it, rather than links it may not have.
        std::size_t purchases = linksFrom(counts, StorageKey::achats);
        std::string purchase = purchases > 0 ? "l’achat " + purchaseCodeOf(view.state.registers, id) : "";
        // When purchases are the only links, the sentence names the purchase alone. Otherwise they
        // are taken out of the number: 5 links of which 1 is a purchase give "4 enregistrement(s)
        // liés", followed by the purchase.
        if (purchases == links)
            return "Suppression refusée : animal entré par " + purchase + ". Déclarez plutôt une sortie.";
        return "Suppression refusée : " + std::to_string(links - purchases) +
               " enregistrement(s) liés (santé, pesées, reproduction, descendance, ventes)" +
               (purchases > 0 ? " et " + purchase : "") + ". Déclarez plutôt une sortie.";
    };
    // Counts the links afresh instead of relying on the earlier answer, since a record may have
    // been linked while the confirmation was open. The rule is the same, any link refuses, but the
    // sentence is short.
    deletion.refusal = [](const kit::View& view, const json::object& animal) -> std::string {
        bool linked = totalLinks(countLinks(view.state.registers, StorageKey::animaux, textField(animal, "id"))) > 0;
        return linked ? "Suppression refusée : historique lié." : std::string();
    };
    deletion.done = "Fiche supprimée.";
    deletion.failed = std::string(ANIMALS_SAVE_ERROR);
    return deletion;
}

} // namespace

// Puts together the description the list kit works from: the pieces built above are handed over as
// values and functions, and the functions run later, when the kit calls them with a view.
kit::ListScreen animalsScreen()
{
    kit::ListScreen screen;
    screen.module = std::string(ANIMALS_SCREEN);
    screen.key = StorageKey::animaux;
    screen.context = [](kit::View& view) {
        Registers& registers = view.state.registers;
        // The values follow the order of Context's fields. The two maps of records share a type,
        // so swapping them would compile and look up herds among the animals.
        return kit::makeContext(Context{todayIso(view.state.clock), &recordsById(registers, StorageKey::animaux),
                                        &recordsById(registers, StorageKey::troupeaux), &growthIndex(registers),
                                        &careIndex(registers)});
    };
    screen.kicker = "CHEPTEL · IDENTIFICATION";
    screen.title = "Animaux";
    screen.sentence = "Fiche individuelle de chaque animal : identifiant, race, sexe, naissance, parents, troupeau, "
                      "santé, reproduction et croissance.";
    screen.headerActions = [](const kit::View&) {
        return animalImportButtons() + ui::actionButton("Imprimer les étiquettes", "get", "/animaux/etiquettes");
    };
    screen.addLabel = "+ Nouvel animal";
    screen.cards = summaryCards;
    // The herd register is named here because the searched text includes the herd's name, which is
    // not in the animal's own record: renaming a herd changes what a search finds.
    screen.search = kit::Search{"recherche",
                                "Rechercher par identifiant, nom, race, troupeau…",
                                {StorageKey::troupeaux},
                                [](const json::object& animal, const kit::View& view) {
                                    return animalSearchText(animal, herdName(*view.ctx<Context>().herds, animal));
                                }};
    screen.filters = filters();
    screen.resetFiltersOnSwitch = true;
    screen.columns = columns();
    screen.actions = actions();
    screen.afterResults = [](const kit::View&) {
        return el("p", {{"class", "note"}},
                  "Une vente se déclare dans Ventes & achats ; une mise bas enregistrée dans Reproduction crée "
                  "automatiquement les fiches des petits avec leurs parents.");
    };
    // Two different empty states: this one, for a register without animals, offers to create the
    // first; the one below, for filters that keep nothing, suggests changing them.
    screen.emptyRegister = [](const kit::View&) {
        return emptyIcon("Aucun animal enregistré", "Créez la fiche de votre premier animal.",
                         ui::actionButton("Nouvel animal", "get", "/animaux/formulaire"));
    };
    screen.noResult = [](const kit::View&) { return emptyIcon("Aucun résultat", "Modifiez les filtres."); };
    screen.form = animalForm();
    screen.deletion = deletion();
    return screen;
}

} // namespace ornaki
