// Pastures and grazing rotation: availability and load against capacity, the pasture form's checks, then
// both screens as a user goes through them — entry, transfer, exit, deletion of a wrong occupation — with
// refusals that write nothing, a store that refuses the write, a process killed in the middle of the
// paired write, and hostile text.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "land/land_context.hpp"
#include "land/pastures_rules.hpp"
#include "land/rotations_rules.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

using namespace land;

// Searches the raw response, so markup and entities count literally: an apostrophe or ampersand in
// the expected text must be written the way the page emits it.
bool has(const std::string& body, std::string_view text)
{
    return body.find(text) != std::string::npos;
}

// The dialog counts as closed only when the out-of-band swap of its root is immediately followed
// by the closing div, that is, when the swapped content is empty. A response that refills the root
// with a form fails the match, which is how the refusal tests tell a form kept open from an
// accepted one.
bool closesDialog(const std::string& body)
{
    return has(body, "id=\"dialog-root\" hx-swap-oob=\"innerHTML\"></div>");
}

// The defaults describe an active natural pasture with no capacity set and 30 days of rest, so a
// case names only the value it is about. The farm is left empty; a test that needs one overwrites
// elevageId afterwards.
json::object pasture(std::string id, std::string code, std::string nom, double capacity = 0, double rest = 30,
                     std::string statut = "Actif", std::string type = "Pâturage naturel")
{
    return {{"id", id},
            {"code", code},
            {"nom", nom},
            {"type", type},
            {"elevageId", ""},
            {"superficie", 12},
            {"capaciteUBT", capacity},
            {"pointEau", "Non"},
            {"reposMinJours", rest},
            {"statut", statut}};
}

// An empty exit marks the occupation as open. The code is derived from the id ("1" gives "ROT-1"),
// unlike the four-digit codes such as ROT-0001 that the screens assign.
json::object rotation(std::string id, std::string pastureId, std::string herdId, std::string entry,
                      std::string exit = "", std::string planned = "")
{
    return {{"id", id},
            {"code", "ROT-" + id},
            {"paturageId", pastureId},
            {"troupeauId", herdId},
            {"dateEntree", entry},
            {"dateSortiePrevue", planned},
            {"dateSortie", exit},
            {"observations", ""}};
}

// Makes n animals of one herd sharing one status and species. Each head of the default Bovin
// species weighs 0.8 UBT in the expectations below: 10 give 8 and 5 give 4.
json::array cattle(std::string herdId, int n, std::string statut = "Présent", std::string espece = "Bovin")
{
    json::array animals;
    // The status is part of the id, so present and sold animals of the same herd can be joined
    // without clashing: "t2-0Présent" and "t2-0Vendu" stay distinct.
    for (int i = 0; i < n; ++i)
        animals.push_back(json::object{{"id", herdId + "-" + std::to_string(i) + statut},
                                       {"troupeauId", herdId},
                                       {"espece", espece},
                                       {"statut", statut}});
    return animals;
}

json::array joined(std::initializer_list<json::array> parts)
{
    json::array all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each case is one pasture, a list of occupations and a day. The day is passed in rather than read
// from the clock, so the boundary dates stay exact.
TEST(LandRules, AvailabilityFollowsOccupationsAndRest)
{
    struct Case
    {
        const char* name;
        json::object pasture;
        json::array rotations;
        const char* day;
        const char* libelle;
        bool free;
        const char* detail;
    };
    // The rest cases sit on both sides of the boundary. An exit on 1 March plus 30 days gives 31
    // March: on the 30th the pasture still rests, on the 31st it is available. With a rest of 0
    // the exit day itself is already free. An open occupation and the inactive status each win
    // over the rest computation.
    const Case cases[] = {
        {"never used", pasture("p", "PAT-1", "A"), {}, "2025-03-14", "Disponible", true, "Jamais occupé"},
        {"open occupation, whatever the rest",
         pasture("p", "PAT-1", "A", 0, 90),
         {rotation("1", "p", "t", "2025-03-02")},
         "2025-03-14",
         "Occupé",
         false,
         "depuis le 02/03/2025"},
        {"inactive, whatever its occupations",
         pasture("p", "PAT-1", "A", 0, 30, "Inactif"),
         {rotation("1", "p", "t", "2025-03-02")},
         "2025-03-14",
         "Inactif",
         false,
         "Hors rotation"},
        {"30-day rest, the day before",
         pasture("p", "PAT-1", "A"),
         {rotation("1", "p", "t", "2025-02-01", "2025-03-01")},
         "2025-03-30",
         "En repos",
         false,
         "prêt le 31/03/2025"},
        {"30-day rest, the day it is ready",
         pasture("p", "PAT-1", "A"),
         {rotation("1", "p", "t", "2025-02-01", "2025-03-01")},
         "2025-03-31",
         "Disponible",
         true,
         "30 j de repos"},
        {"no rest, free the day the herd leaves",
         pasture("p", "PAT-1", "A", 0, 0),
         {rotation("1", "p", "t", "2025-03-01", "2025-03-14")},
         "2025-03-14",
         "Disponible",
         true,
         "0 j de repos"},
        {"another pasture's occupation is not its own",
         pasture("p", "PAT-1", "A"),
         {rotation("1", "q", "t", "2025-03-01")},
         "2025-03-14",
         "Disponible",
         true,
         "Jamais occupé"},
    };
    for (const auto& c : cases) {
        // The rows are first grouped into occupations, then the availability is looked up for this
        // pasture alone; the case with pasture "q" checks that a foreign row does not leak in.
        PastureAvailability availability = availabilityOf(c.pasture, pastureOccupations(c.rotations), c.day);
        EXPECT_EQ(availability.libelle, c.libelle) << c.name;
        EXPECT_EQ(availability.actif, c.free) << c.name;
        EXPECT_EQ(availability.detail, c.detail) << c.name;
    }
}

// Animals are turned into one load per herd, the loads of the named herds are summed, and the sum
// is compared with the capacity.
TEST(LandRules, LoadAgainstCapacity)
{
    // t2 appears twice, 5 present and 3 sold, so a load that ignored the status would give 6.4
    // instead of 4. t3 and t4 bring in other species: 20 sheep at 0.15 make 3, and the dromedary
    // takes the fallback weight.
    json::array animals = joined({cattle("t1", 10), cattle("t2", 5), cattle("t2", 3, "Vendu"),
                                  cattle("t3", 20, "Présent", "Ovin"), cattle("t4", 1, "Présent", "Dromadaire")});
    HerdLoads loads = herdLoads(animals);
    struct Case
    {
        const char* name;
        std::vector<std::string> herds;
        // In UBT; 0 means that no capacity was entered, which turns the overgrazing check off
        // instead of making every load excessive.
        double capacity;
        const char* load;
        bool over;
    };
    // The comparison is strict: 8 on a capacity of 8 passes while 8 on 7.5 does not. For two
    // herds, 8 + 4 = 12 exceeds 11.9. Naming t2 twice must still give 4, otherwise a pasture with
    // two rows for the same herd would look overloaded.
    const Case cases[] = {
        {"ten cattle on 7.5", {"t1"}, 7.5, "8", true},
        {"ten cattle on 8: equal is not overgrazing", {"t1"}, 8, "8", false},
        {"no capacity never overgrazes", {"t1"}, 0, "8", false},
        {"two herds sum; sold animals do not count", {"t1", "t2"}, 11.9, "12", true},
        {"a herd named twice counts once", {"t2", "t2"}, 4, "4", false},
        {"twenty sheep are 3 UBT", {"t3"}, 3, "3", false},
        {"a species outside the list counts 0.1", {"t4"}, 0.05, "0,1", true},
        {"no herd", {}, 1, "0", false},
    };
    for (const auto& c : cases) {
        double load = loadOf(loads, c.herds);
        // The text is what the screens show: whole loads without decimals, and a comma as decimal
        // separator, hence "0,1".
        EXPECT_EQ(loadText(load), c.load) << c.name;
        EXPECT_EQ(overgrazed(load, c.capacity), c.over) << c.name;
    }
}

// The refusal is a text, empty when the form is acceptable. Creation is checked first, then the
// change of a stored pasture that may be occupied.
TEST(LandRules, PastureFormChecksInOrder)
{
    // Starts from the blank form plus a name and an area, which is enough to be accepted, and then
    // applies the changes. Each case therefore carries a single fault, and the refusal can only
    // come from that one.
    auto draft = [](std::initializer_list<std::pair<const char*, json::value>> changes) {
        json::object values = blankPasture();
        values["nom"] = "Bas-fond";
        values["superficie"] = 4;
        for (const auto& [field, value] : changes)
            values[field] = value;
        return values;
    };
    const std::string nameArea = "Nom et superficie positive obligatoires.";
    const std::string numbers = "Capacité et durée de repos doivent être des nombres positifs.";
    const std::string gps = "Coordonnées GPS invalides : latitude -90 à 90, longitude -180 à 180.";
    // NaN is what an unreadable number becomes in these cases. Comparisons with NaN are false, so
    // a plain "area <= 0" test would let it through; the cases make sure it is refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        json::object draft;
        // The rule does not look the farm up itself: the caller says whether it is known. With an
        // empty elevageId the answer is ignored, since a common pasture belongs to no farm.
        bool farmKnown;
        std::string refusal;
    };
    // Coordinates are kept as text and go together: both or neither. The bounds are included (-90
    // and 180 pass), surrounding spaces are tolerated, and "2,1" is not a number here, although
    // the area field of the form does accept a decimal comma.
    const Case cases[] = {
        {"complete", draft({}), true, ""},
        {"name of spaces", draft({{"nom", "   "}}), true, nameArea},
        {"area 0", draft({{"superficie", 0}}), true, nameArea},
        {"area not a number", draft({{"superficie", nan}}), true, nameArea},
        {"negative capacity", draft({{"capaciteUBT", -1}}), true, numbers},
        {"rest not a number", draft({{"reposMinJours", nan}}), true, numbers},
        {"unknown farm", draft({{"elevageId", "x"}}), false, "Élevage inconnu."},
        {"common pasture", draft({{"elevageId", ""}}), false, ""},
        {"latitude without longitude", draft({{"latitude", "13.5"}}), true, gps},
        {"latitude out of range", draft({{"latitude", "91"}, {"longitude", "2"}}), true, gps},
        {"longitude not a number", draft({{"latitude", "13.5"}, {"longitude", "2,1"}}), true, gps},
        {"both within range, spaces around", draft({{"latitude", " -90 "}, {"longitude", "180"}}), true, ""},
    };
    // A null stored record stands for a creation, for which there are no occupations to consider.
    for (const auto& c : cases)
        EXPECT_EQ(pastureRefusal(c.draft, c.farmKnown, nullptr, {}), c.refusal) << c.name;

    // The same pasture is tried with an open and with a closed occupation. Only the open one
    // blocks the change to Inactif, and only that change is blocked: editing an occupied pasture
    // that stays active is accepted.
    json::object stored = pasture("p", "PAT-0001", "A");
    json::array open{rotation("1", "p", "t", "2025-03-01")};
    json::array closed{rotation("1", "p", "t", "2025-03-01", "2025-03-05")};
    EXPECT_EQ(pastureRefusal(draft({{"statut", "Inactif"}}), true, &stored, open),
              "Pâturage occupé par un troupeau : enregistrez d’abord sa sortie dans Rotation des pâturages.");
    EXPECT_EQ(pastureRefusal(draft({{"statut", "Inactif"}}), true, &stored, closed), "");
    EXPECT_EQ(pastureRefusal(draft({}), true, &stored, open), "") << "staying active while occupied";
}

// ---- Screens -------------------------------------------------------------------------------------------

// Two farms' worth of land: an active herd on nothing (t1, 10 cattle), another (t2, 5 cattle), a dissolved
// one (t3); pastures A (capacity 10), B (capacity 12), a building and an inactive pasture.
struct LandApp : test::AppFixture
{
    // Fills the store directly, then sends the start request. Rotations default to none, and an
    // empty list of pastures selects the four standard ones. The herds are seeded with no pasture
    // even when a test passes an open rotation for them, so such tests show what is deduced from
    // the rotations rather than from the herd record.
    explicit LandApp(json::array rotations = {}, json::array pastures = {})
    {
        Store& store = app->state().store;
        saveCollection(store, StorageKey::elevages,
                       json::array{json::object{{"id", "e1"}, {"code", "ELV-0001"}, {"nom", "Ferme de Kollo"}}});
        saveCollection(store, StorageKey::troupeaux,
                       json::array{herd("t1", "TRP-0001", "Zébus", ""), herd("t2", "TRP-0002", "Vaches", ""),
                                   with(herd("t3", "TRP-0003", "Ancien lot", ""), "statut", "Dissous")});
        saveCollection(store, StorageKey::animaux, joined({cattle("t1", 10), cattle("t2", 5)}));
        if (pastures.empty())
            pastures = {pasture("pa", "PAT-0001", "Mare A", 10), pasture("pb", "PAT-0002", "Bas-fond B", 12),
                        pasture("pc", "PAT-0003", "Étable", 0, 30, "Actif", "Bâtiment"),
                        pasture("pd", "PAT-0004", "Jachère", 5, 30, "Inactif")};
        saveCollection(store, StorageKey::paturages, std::move(pastures));
        saveCollection(store, StorageKey::rotations, std::move(rotations));
        // Sent after the collections are written, so that the application starts on the seeded
        // data.
        app->handle(get("/demarrage"));
    }
    // Static so that the crash test can build a herd record without starting an application. The
    // pasture id is the herd's own record of where it stands; an entry has to keep it in step with
    // the rotations.
    static json::object herd(std::string id, std::string code, std::string nom, std::string pastureId)
    {
        return {{"id", id},          {"code", code},           {"nom", nom}, {"espece", "Bovin"}, {"statut", "Actif"},
                {"elevageId", "e1"}, {"paturageId", pastureId}};
    }
    // Takes the record by value and returns the altered copy, so it can wrap a freshly built
    // record inside an initializer.
    static json::object with(json::object record, const char* field, json::value value)
    {
        record[field] = std::move(value);
        return record;
    }
    Store& store() { return app->state().store; }
    // Reads the store, not the registers the application holds in memory, so it shows what was
    // really written. The collection must exist, since the result is dereferenced unchecked. The
    // caller gets its own array.
    json::array stored(std::string_view key) { return *loadCollection(store(), key); }
    std::string body(const std::string& method, const std::string& path, FormFields form = {})
    {
        return send(method, path, std::move(form)).body;
    }
    // The two registers an entry writes, as stored.
    std::string storedText()
    {
        // Comparing the raw texts before and after also catches a rewritten order or a touched
        // field, which comparing a few values would miss. A collection that was never written
        // counts as empty text.
        return store().get(StorageKey::rotations).value_or("") + store().get(StorageKey::troupeaux).value_or("");
    }
    std::string herdPasture(std::string_view id)
    {
        for (const auto& row : stored(StorageKey::troupeaux))
            if (textField(row.as_object(), "id") == id)
                return textOf(row.as_object(), "paturageId");
        // Distinct from the empty text, which means a known herd that stands on no pasture.
        return "?";
    }
    // Goes through the dialog as a user does: opens the entry form, then posts it. The default
    // date is the latest accepted one, since the refusal cases show 15 March 2025 already counted
    // as the future. The observations carry outer spaces on purpose, so that a stored record shows
    // whether they were trimmed.
    std::string enter(std::string herdId, std::string pastureId, std::string date = "2025-03-14", bool confirm = false,
                      std::string planned = "")
    {
        app->handle(get("/rotation/entree"));
        FormFields form{{"troupeauId", herdId},
                        {"paturageId", pastureId},
                        {"dateEntree", date},
                        {"dateSortiePrevue", planned},
                        {"observations", "  berger présent "}};
        // An unticked checkbox sends no field at all, so the field is left out rather than sent as
        // empty.
        if (confirm)
            form.emplace("confirmationRepos", "1");
        return body("POST", "/rotation/enregistrer", std::move(form));
    }
};

// A copy of the record with that code (empty when there is none).
json::object byCode(const json::array& rows, std::string_view code)
{
    for (const auto& row : rows)
        if (textField(row.as_object(), "code") == code)
            return row.as_object();
    return {};
}

// One continuous story on a single fixture: each step starts from the rows left by the previous
// one, so the order of the blocks matters, as do the codes ROT-0001 to ROT-0003 given out along
// the way.
TEST(RotationScreen, EntryTransferExitAndDeletion)
{
    LandApp f;
    // The occupations the screens keep follow each operation as a build from the stored rows would give.
    auto keptAsRebuilt = [&] {
        // The registers keep occupations and availabilities between requests. Rebuilding them from
        // the rows and comparing reveals an operation that updated the rows but left the kept
        // values stale.
        Registers& registers = f.app->state().registers;
        PastureOccupations rebuilt = pastureOccupations(*registers.rows(StorageKey::rotations));
        EXPECT_EQ(land::landOccupations(registers), rebuilt);
        const auto& kept = land::landAvailabilities(registers, "2025-03-14");
        for (const auto& row : *registers.rows(StorageKey::paturages)) {
            const json::object& pasture = row.as_object();
            // Checked before the calls to at(), which would throw on a missing pasture. A failed
            // assertion leaves the lambda only; the rest of the test goes on.
            ASSERT_TRUE(kept.contains(textOf(pasture, "id")));
            EXPECT_EQ(kept.at(textOf(pasture, "id")).detail, availabilityOf(pasture, rebuilt, "2025-03-14").detail);
        }
    };
    std::string screen = f.body("GET", "/module?id=rotation");
    EXPECT_EQ(test::cardValue(screen, "Pâturages en rotation"), "2") << "neither the building nor the inactive one";
    EXPECT_FALSE(has(screen, "Étable"));
    // Opened from a pasture, the form already proposes a herd. The label shows its load, 10 cattle
    // at 0.8 giving 8 UBT.
    std::string form = f.body("GET", "/rotation/entree?paturage=pb");
    EXPECT_TRUE(has(form, "name=\"troupeauId\" value=\"t1\"")) << form;
    EXPECT_TRUE(has(form, "value=\"TRP-0001 · Zébus (8 UBT)\"")) << form;
    std::string herds = f.body("GET", "/rotation/entree/troupeaux?q=");
    EXPECT_TRUE(has(herds, "TRP-0001 · Zébus (8 UBT)")) << herds;
    EXPECT_FALSE(has(herds, "TRP-0003")) << "a dissolved herd does not enter";

    std::string entered = f.enter("t1", "pa", "2025-03-10");
    EXPECT_TRUE(has(entered, "Zébus entre sur Mare A.")) << entered;
    EXPECT_TRUE(closesDialog(entered));
    EXPECT_EQ(f.herdPasture("t1"), "pa");
    keptAsRebuilt();
    json::object first = byCode(f.stored(StorageKey::rotations), "ROT-0001");
    EXPECT_EQ(textOf(first, "observations"), "berger présent");

    // The second herd joins: 8 + 4 UBT on a capacity of 10.
    std::string second = f.enter("t2", "pa", "2025-03-11");
    EXPECT_TRUE(has(second, "Vaches entre sur Mare A · ATTENTION surpâturage : 12 UBT pour 10 UBT de capacité."))
        << second;
    screen = f.body("POST", "/rotation/filtre?reinitialiser=1");
    EXPECT_TRUE(has(screen, "Surpâturage"));
    // The card counts pastures, not herds: two herds on Mare A make one occupied pasture.
    EXPECT_EQ(test::cardValue(screen, "Occupés"), "1");

    // A transfer on the day of the entry closes the first occupation the same day.
    std::string transfer = f.enter("t1", "pb", "2025-03-10");
    EXPECT_TRUE(has(transfer, "Zébus entre sur Bas-fond B (sortie automatique du pâturage précédent).")) << transfer;
    json::array rotations = f.stored(StorageKey::rotations);
    // Three rows after three entries: the transfer closes the existing occupation in place and
    // adds a new one. The size is asserted because the next line reads the first row.
    ASSERT_EQ(rotations.size(), 3u);
    EXPECT_EQ(textOf(rotations[0].as_object(), "code"), "ROT-0003") << "the new occupation comes first";
    first = byCode(rotations, "ROT-0001");
    EXPECT_EQ(textOf(first, "dateSortie"), "2025-03-10");
    // The closing note is appended to the observations already there and names the destination by
    // its code.
    EXPECT_EQ(textOf(first, "observations"), "berger présent · Transfert vers PAT-0002");
    EXPECT_EQ(f.herdPasture("t1"), "pb");
    keptAsRebuilt();

    // Exit of the second herd: A rests 30 days from its exit.
    std::string exitId = textOf(byCode(rotations, "ROT-0002"), "id");
    EXPECT_TRUE(has(f.body("GET", "/rotation/sortie?id=" + exitId), "Pâturage : Mare A · entrée le 11/03/2025."));
    // The herd entered on the 11th, so the 10th is refused, and the occupation must still be open
    // afterwards. Leaving on the entry day itself is accepted just below.
    std::string refused =
        f.body("POST", "/rotation/sortie/enregistrer", {{"id", exitId}, {"dateSortie", "2025-03-10"}});
    EXPECT_TRUE(has(refused, "Date de sortie invalide."));
    EXPECT_FALSE(closesDialog(refused));
    EXPECT_TRUE(textOf(byCode(f.stored(StorageKey::rotations), "ROT-0002"), "dateSortie").empty());
    std::string left = f.body("POST", "/rotation/sortie/enregistrer", {{"id", exitId}, {"dateSortie", "2025-03-11"}});
    // 11 March plus 30 days of rest is 10 April. The same date has to appear in the confirmation
    // and, further down, in the table.
    EXPECT_TRUE(has(left, "Sortie enregistrée · Mare A au repos jusqu’au 10/04/2025.")) << left;
    EXPECT_EQ(f.herdPasture("t2"), "");
    keptAsRebuilt();
    screen = f.body("POST", "/rotation/filtre?reinitialiser=1");
    EXPECT_TRUE(has(screen, "prêt le 10/04/2025"));
    // The history counts the open occupation as well: two closed ones and ROT-0003.
    EXPECT_TRUE(has(screen, "Historique des occupations (3)"));

    // Deleting the open occupation of t1 frees the herd; B was never left, so it is available again.
    std::string openId = textOf(byCode(f.stored(StorageKey::rotations), "ROT-0003"), "id");
    EXPECT_TRUE(has(f.body("GET", "/rotation/occupation/confirmer?id=" + openId),
                    "Supprimer l’occupation ROT-0003 (saisie erronée) ?"));
    EXPECT_TRUE(has(f.body("POST", "/rotation/occupation/supprimer", {{"id", openId}}), "Occupation supprimée."));
    EXPECT_EQ(f.herdPasture("t1"), "");
    keptAsRebuilt();
    EXPECT_EQ(availabilityOf(byCode(f.stored(StorageKey::paturages), "PAT-0002"),
                             pastureOccupations(f.stored(StorageKey::rotations)), "2025-03-14")
                  .libelle,
              "Disponible");
    // Deleting a closed occupation changes no herd.
    f.enter("t2", "pb");
    std::string closedId = textOf(byCode(f.stored(StorageKey::rotations), "ROT-0001"), "id");
    f.body("POST", "/rotation/occupation/supprimer", {{"id", closedId}});
    EXPECT_EQ(f.herdPasture("t2"), "pb");
    keptAsRebuilt();
}

// The same two pastures are compared in two places: the table lists them as stored, while the
// form's search offers the free one ahead of the occupied one.
TEST(RotationScreen, TheTableKeepsTheStoredOrderAndOnlyTheFormsChoicesPutTheFreeFirst)
{
    LandApp f({rotation("r1", "pa", "t1", "2025-03-10")}); // PAT-0001 occupied, PAT-0002 free
    std::string screen = f.body("GET", "/module?id=rotation");
    // find() returns npos, the largest value, when the text is missing, and the "less than" below
    // would then pass without proof. Asserting that the later of the two is present closes that
    // gap; the same goes for the offered list.
    ASSERT_NE(screen.find("PAT-0002"), std::string::npos);
    EXPECT_LT(screen.find("PAT-0001"), screen.find("PAT-0002"));
    std::string offered = f.body("GET", "/rotation/entree/paturages?q=pat");
    ASSERT_NE(offered.find("PAT-0001"), std::string::npos);
    EXPECT_LT(offered.find("PAT-0002"), offered.find("PAT-0001"));
}

TEST(RotationScreen, ManyOverdueExitsFoldAfterTheFirstFive)
{
    // Puts the given number of herds on one pasture, each with a planned exit already past, and
    // returns only the warning. Cutting it out of the page keeps identical dates shown in the
    // table from being counted.
    auto overdueScreen = [](int herds) {
        json::array rotations;
        // The planned day is 2 + i % 7, so it runs from 2 to 8 and starts again: i = 7 gives
        // 2025-03-02. It keeps to one digit, as the "0" in front requires, and stays after the
        // entry on the 1st.
        for (int i = 0; i < herds; ++i)
            rotations.push_back(rotation("r" + std::to_string(i), "pa", "x" + std::to_string(i), "2025-03-01", "",
                                         "2025-03-0" + std::to_string(2 + i % 7)));
        LandApp f(std::move(rotations));
        std::string screen = f.body("GET", "/module?id=rotation");
        auto at = screen.find("⚠️ Sortie prévue dépassée : ");
        return screen.substr(at, screen.find("Risque de surpâturage.", at) - at);
    };
    // Counts the occurrences that start before the given end; by default the whole text is
    // searched.
    auto count = [](const std::string& text, std::string_view part, std::size_t end = std::string::npos) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos && at < end; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    std::string six = overdueScreen(6);
    EXPECT_EQ(count(six, "(prévue le "), 6u) << "a single further one is not folded away";
    EXPECT_FALSE(has(six, "<details"));
    // Eight exits leave five in view and three behind the fold, hence "3 autres". Were the fold
    // missing, the search for it would give npos, and the next count would find 8 instead of 5.
    std::string eight = overdueScreen(8);
    EXPECT_EQ(count(eight, "(prévue le "), 8u) << "every one is still there, behind the fold";
    EXPECT_EQ(count(eight, "(prévue le ", eight.find("<details")), 5u);
    EXPECT_TRUE(has(eight, "<summary>… et 3 autres</summary>"));
}

TEST(RotationScreen, EveryRefusalKeepsTheFormAndWritesNothing)
{
    // t2 is on B since the 12th; A rests until the 31st.
    json::array rotations{rotation("r1", "pb", "t2", "2025-03-12"),
                          rotation("r0", "pa", "t1", "2025-02-01", "2025-03-01")};
    struct Case
    {
        const char* name;
        const char* herd;
        const char* pasture;
        const char* entry;
        const char* planned;
        bool confirm;
        std::string refusal;
    };
    // The last case ticks the confirmation because pasture A still rests on 11 March; without it
    // the rest refusal could answer in place of the one about dates. "Same pasture again" relies
    // on the open rotation of t2, since the herd record itself names no pasture.
    const Case cases[] = {
        {"no herd", "", "pb", "2025-03-14", "", false, "Choisissez un troupeau actif et un pâturage actif."},
        {"dissolved herd", "t3", "pb", "2025-03-14", "", false, "Choisissez un troupeau actif et un pâturage actif."},
        {"building", "t1", "pc", "2025-03-14", "", false, "Choisissez un troupeau actif et un pâturage actif."},
        {"inactive pasture", "t1", "pd", "2025-03-14", "", false, "Choisissez un troupeau actif et un pâturage actif."},
        {"future entry", "t1", "pb", "2025-03-15", "", false, "La date d’entrée ne peut pas être dans le futur."},
        {"no entry date", "t1", "pb", "", "", false, "La date d’entrée ne peut pas être dans le futur."},
        {"planned exit on the entry day", "t1", "pb", "2025-03-14", "2025-03-14", false,
         "La sortie prévue doit suivre l’entrée."},
        {"resting pasture unconfirmed", "t1", "pa", "2025-03-14", "", false,
         "Pâturage en repos (prêt le 31/03/2025) : cochez la confirmation pour l’occuper quand même."},
        {"same pasture again", "t2", "pb", "2025-03-14", "", false, "Ce troupeau occupe déjà ce pâturage."},
        {"transfer before the current entry", "t2", "pa", "2025-03-11", "", true,
         "La date d’entrée précède l’entrée dans le pâturage actuel du troupeau."},
    };
    for (const auto& c : cases) {
        // A new application for each case, so that neither a row nor an open dialog from one
        // refusal can influence the next.
        LandApp f(rotations);
        f.app->handle(f.get("/module?id=rotation"));
        std::string before = f.storedText();
        std::string answer = f.enter(c.herd, c.pasture, c.entry, c.confirm, c.planned);
        EXPECT_TRUE(has(answer, c.refusal)) << c.name << ": " << answer;
        EXPECT_FALSE(closesDialog(answer)) << c.name;
        EXPECT_EQ(f.app->state().openDialog, "rotation-entree") << c.name;
        EXPECT_EQ(f.storedText(), before) << c.name;
    }
    // The confirmation lets a herd onto the resting pasture; it is shown only for that pasture.
    LandApp f(rotations);
    EXPECT_TRUE(has(f.body("POST", "/rotation/entree/paturage", {{"troupeauId", "t1"}, {"paturageId", "pa"}}),
                    "Je confirme l’entrée malgré un repos insuffisant"));
    // The tick is sent along although the pasture has changed to B: a confirmation given for a
    // resting pasture must not stay on screen for another one.
    EXPECT_FALSE(has(f.body("POST", "/rotation/entree/paturage",
                            {{"troupeauId", "t1"}, {"paturageId", "pb"}, {"confirmationRepos", "1"}}),
                     "Je confirme"));
    EXPECT_TRUE(has(f.enter("t1", "pa", "2025-03-14", true), "Zébus entre sur Mare A."));
}

// An entry writes two collections. When the second write fails, the first must be undone too,
// otherwise the rotations would show a transfer that the herd record ignores.
TEST(RotationScreen, ARefusedWriteKeepsTheFormAndTheRegisters)
{
    LandApp f({rotation("r1", "pa", "t1", "2025-03-01")});
    f.app->handle(f.get("/module?id=rotation"));
    std::string before = f.storedText();
    // Armed after the seeding and the first screen, so that the failing write belongs to the
    // entry.
    f.store().failNthWrite(2); // the herd, after the occupations
    std::string answer = f.enter("t1", "pb");
    EXPECT_TRUE(has(answer, "Erreur : impossible de sauvegarder.")) << answer;
    EXPECT_FALSE(closesDialog(answer));
    EXPECT_EQ(f.app->state().openDialog, "rotation-entree");
    EXPECT_EQ(f.storedText(), before);
    // Empty is the seeded value: the fixture gives t1 no pasture, even though r1 is open. Finding
    // "pb" here would mean that half of the transfer was kept.
    EXPECT_EQ(f.herdPasture("t1"), "");
}

// A transfer run by a child process killed after each of its writes leaves, reopened, either the herd on A
// with one open occupation, or the herd on B with A's occupation closed and B's open.
TEST(RotationCrash, ATransferKilledAfterAnyWriteIsWhollyThereOrAbsent)
{
    int killed = 0;
    // Goes past the writes the transfer is expected to need, so the later rounds may run to
    // completion, and those check the undisturbed result.
    for (int killedAt = 1; killedAt <= 6; ++killedAt) {
        test::TempDir dir;
        {
            // The inner block closes the store before the child process opens the same file. The
            // directory is new in each round, so every transfer starts from the same state.
            Store store(dir.path() / "stockage-local.sqlite3");
            saveCollection(store, StorageKey::troupeaux, json::array{LandApp::herd("t1", "TRP-0001", "Zébus", "pa")});
            saveCollection(store, StorageKey::paturages,
                           json::array{pasture("pa", "PAT-0001", "A"), pasture("pb", "PAT-0002", "B")});
            saveCollection(store, StorageKey::rotations, json::array{rotation("r1", "pa", "t1", "2025-03-01")});
        }
        test::ChildEnd end = test::requestKilledAtWrite(
            dir.path(), killedAt,
            test::post("/rotation/enregistrer",
                       {{"troupeauId", "t1"}, {"paturageId", "pb"}, {"dateEntree", "2025-03-14"}}),
            "Zébus entre sur B (sortie automatique");
        // Opened only once the child has ended, so the checks see what a restarted application
        // would find on disk.
        Store store(dir.path() / "stockage-local.sqlite3");
        json::array rotations = *loadCollection(store, StorageKey::rotations);
        std::string on = textOf(loadCollection(store, StorageKey::troupeaux)->at(0).as_object(), "paturageId");
        const json::object* a = findById(rotations, "r1");
        // The pointer leads into the rotations array and is dereferenced below, so a missing r1
        // has to stop the test here.
        ASSERT_NE(a, nullptr);
        // All three facts must agree: the number of rows, the herd's pasture and the exit date of
        // r1. Any mixture, such as two rows with the herd still on "pa", satisfies neither
        // description and fails.
        bool whole = rotations.size() == 2 && on == "pb" && textOf(*a, "dateSortie") == "2025-03-14";
        bool none = rotations.size() == 1 && on == "pa" && textOf(*a, "dateSortie").empty();
        EXPECT_TRUE(whole || none) << "killed after write " << killedAt;
        if (end != test::ChildEnd::Killed) {
            EXPECT_TRUE(whole) << "the transfer completes when not killed";
        }
        killed += end == test::ChildEnd::Killed ? 1 : 0;
    }
    // Guards against a loop that proves nothing: if the child were hardly ever killed, each round
    // would simply see a finished transfer.
    EXPECT_GE(killed, 3) << "the closed occupation, the new one and the herd are three writes at least";
}

TEST(PasturesScreen, SavingGuardsAndTheStatusLine)
{
    LandApp f({rotation("r1", "pa", "t1", "2025-03-01")});
    std::string screen = f.body("GET", "/module?id=paturages");
    EXPECT_EQ(test::cardValue(screen, "Pâturages &amp; enclos"), "4");
    // 10 + 12 from the two open pastures and 0 from the building; the 5 of the inactive one is not
    // added, although the card above counts all four records.
    EXPECT_EQ(test::cardValue(screen, "Capacité"), "22 UBT") << "the inactive pasture's capacity is left out";
    EXPECT_TRUE(has(screen, "depuis le 01/03/2025"));

    // Typed as a user might: outer spaces around the name and latitude, and a decimal comma in the
    // area. The stored record must hold the trimmed texts and the number 2.5.
    FormFields form{{"nom", "  Bas-fond de Tagriss "},
                    {"type", "Prairie"},
                    {"elevageId", "e1"},
                    {"superficie", "2,5"},
                    {"capaciteUBT", "3"},
                    {"reposMinJours", "21"},
                    {"pointEau", "Oui"},
                    {"statut", "Actif"},
                    {"latitude", " 14.2 "},
                    {"longitude", "5.3"},
                    {"region", "Tahoua"}};
    f.app->handle(f.get("/paturages/ouvrir"));
    std::string saved = f.body("POST", "/paturages/enregistrer", form);
    EXPECT_TRUE(has(saved, "Enregistrement effectué.")) << saved;
    EXPECT_TRUE(has(saved, "id=\"paturages-message\"")) << "a status line, not a toast";
    // The new pasture is stored first, and its code follows the highest of the four seeded ones.
    json::object created = f.stored(StorageKey::paturages)[0].as_object();
    EXPECT_EQ(textOf(created, "code"), "PAT-0005");
    EXPECT_EQ(textOf(created, "nom"), "Bas-fond de Tagriss");
    EXPECT_EQ(textOf(created, "latitude"), "14.2");
    EXPECT_EQ(jsNumberField(created, "superficie"), 2.5);

    // Refusals keep the form; an occupied pasture may not be made inactive.
    f.app->handle(f.get("/paturages/ouvrir?id=pa"));
    FormFields edit = form;
    // Erased before being added again, because emplace does not replace a value that is already
    // present.
    edit.erase("statut");
    edit.emplace("statut", "Inactif");
    std::string refused = f.body("POST", "/paturages/enregistrer?id=pa", edit);
    EXPECT_TRUE(has(refused, "Pâturage occupé par un troupeau : enregistrez d’abord sa sortie"));
    EXPECT_EQ(f.app->state().openDialog, "paturage");
    // The draft still asks for the inactive status on an occupied pasture, yet the answer is about
    // the coordinates: they are checked before the occupation.
    edit.erase("longitude");
    EXPECT_TRUE(has(f.body("POST", "/paturages/enregistrer?id=pa", edit), "Coordonnées GPS invalides"));
    // A farm outside the list is refused, never saved as "no farm".
    FormFields strayFarm = form;
    strayFarm.erase("elevageId");
    strayFarm.emplace("elevageId", "zz");
    std::size_t before = f.stored(StorageKey::paturages).size();
    EXPECT_TRUE(has(f.body("POST", "/paturages/enregistrer", strayFarm), "Élevage inconnu."));
    EXPECT_EQ(f.stored(StorageKey::paturages).size(), before);

    // Deletion: refused while a rotation names the pasture, done otherwise.
    EXPECT_TRUE(has(f.body("GET", "/paturages/supprimer/confirmer?id=pa"),
                    "Suppression refusée : 0 troupeau(x) et 1 rotation(s) liés."));
    std::string asked = f.body("GET", "/paturages/supprimer/confirmer?id=pb");
    EXPECT_TRUE(has(asked, "Supprimer définitivement le pâturage PAT-0002 ?"));
    EXPECT_TRUE(has(asked, "MODULE PÂTURAGES")) << "the screen's own caption";
    EXPECT_FALSE(has(asked, "CONFIRMATION"));
    EXPECT_TRUE(has(f.body("POST", "/paturages/supprimer", {{"id", "pb"}}), "Pâturage supprimé."));
    // Four seeded, one created, one deleted.
    EXPECT_EQ(f.stored(StorageKey::paturages).size(), 4u);

    // A refused write: the list and the register stay as they were.
    f.app->handle(f.get("/paturages/ouvrir"));
    // Saving a pasture is expected to fail at its very first write; the dialog then stays open so
    // that the input is not lost.
    f.store().failNthWrite(1);
    std::string failed = f.body("POST", "/paturages/enregistrer", form);
    EXPECT_TRUE(has(failed, "Erreur : impossible de sauvegarder. Les modifications n’ont pas été appliquées."));
    EXPECT_EQ(f.stored(StorageKey::paturages).size(), 4u);
    EXPECT_EQ(f.app->state().openDialog, "paturage");
}

// Names and observations containing markup go through both screens, the forms and the deletion
// guards. The same records then show how a pasture holds back the deletion of its farm.
TEST(LandScreens, FarmGuardCountsPasturesAndHostileTextShowsLiterally)
{
    LandApp f(
        {LandApp::with(rotation("r1", "px", "tx", "2025-03-01", "", "2025-03-05"), "observations", "<img src=x>")},
        {LandApp::with(pasture("px", "PAT-0001", "<script>alert(1)</script>", 1), "elevageId", "e1")});
    // Replaces the fixture's herds, and the next lines its animals, before any land screen is
    // requested. Two cattle weigh 1.6 UBT on a capacity of 1, so the pasture is overgrazed as well
    // as overdue.
    saveCollection(f.store(), StorageKey::troupeaux,
                   json::array{LandApp::herd("tx", "TRP-0001", "\"><b>lot</b>", "px")});
    saveCollection(f.store(), StorageKey::animaux, cattle("tx", 2));
    for (const char* module : {"paturages", "rotation"}) {
        std::string screen = f.body("GET", std::string("/module?id=") + module);
        // Looks for the script tag together with its content, since the page may have script tags
        // of its own. The check for the escaped form below shows that the name is displayed and
        // not merely dropped.
        EXPECT_FALSE(has(screen, "<script>alert")) << module;
        EXPECT_FALSE(has(screen, "<b>lot</b>")) << module;
        EXPECT_FALSE(has(screen, "<img src=x>")) << module;
        EXPECT_TRUE(has(screen, "&lt;script&gt;alert(1)&lt;/script&gt;")) << module;
    }
    std::string screen = f.body("GET", "/module?id=rotation");
    // The herd's name begins with a quote and a closing bracket, which would end an attribute
    // value if printed raw, so quotes must be escaped as well as angle brackets.
    EXPECT_TRUE(has(screen, "⚠️ Sortie prévue dépassée : &quot;&gt;&lt;b&gt;lot&lt;/b&gt; sur "
                            "&lt;script&gt;alert(1)&lt;/script&gt; (prévue le 05/03/2025). Risque de surpâturage."))
        << screen;
    EXPECT_FALSE(has(f.body("GET", "/rotation/entree"), "<script>alert"));
    // Here the herd record does name the pasture, so both counts are 1, unlike the earlier refusal
    // with 0 herds.
    EXPECT_TRUE(has(f.body("GET", "/paturages/supprimer/confirmer?id=px"),
                    "Suppression refusée : 1 troupeau(x) et 1 rotation(s) liés."));
    // The farm of the pasture counts it among what holds the farm.
    EXPECT_TRUE(has(f.body("POST", "/elevages/supprimer", {{"id", "e1"}}),
                    "Suppression refusée : 0 animal(aux), 1 troupeau(x) et 1 pâturage(s) rattachés"));
}

} // namespace
} // namespace ornaki
