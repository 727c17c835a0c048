// Tests of the reproduction register: expected births per species, the mating checks in their order, the
// birth's outcome rules and checks, the figures of the cards and panel, and the screen through the
// application — mating, diagnosis, the birth dialog and a birth that writes its young and its event all or
// nothing, also when the process dies after any write.
#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "health/reproduction_rules.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ornaki {
namespace {

// Plain substring search: case, accents and curly apostrophes must match the page exactly. An
// empty part is found in every text, so it would make a check meaningless.
bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// Builds a full animal record, by default a present female Bovin. The visible code and identifier
// derive from id: "9" gives ANI-0009 and NE-9, "f" gives ANI-000f and NE-f. The birth date stays
// empty unless given, so a case that depends on the female's age has to pass one.
json::object animal(const char* id, const char* espece = "Bovin", const char* sexe = "Femelle",
                    const char* naissance = "", const char* statut = "Présent")
{
    return json::object{{"id", id},
                        {"code", std::string("ANI-000") + id},
                        {"identifiant", std::string("NE-") + id},
                        {"nom", ""},
                        {"espece", espece},
                        {"race", "Azawak"},
                        {"sexe", sexe},
                        {"dateNaissance", naissance},
                        {"naissanceEstimee", false},
                        {"mereId", ""},
                        {"pereId", ""},
                        {"troupeauId", "t1"},
                        {"elevageId", "e1"},
                        {"origine", "Acheté"},
                        {"dateEntree", "2020-01-01"},
                        {"statut", statut},
                        {"dateSortie", ""},
                        {"motifSortie", ""},
                        {"signes", ""},
                        {"observations", ""},
                        {"createdAt", "2024-02-01T08:00:00.000Z"},
                        {"updatedAt", "2024-02-01T08:00:00.000Z"}};
}

// Builds a pending, undiagnosed insemination without male or young; the id goes into the code, so
// "1" gives REP-0001. The expected birth is stored as passed and not computed from the service
// date, which lets a test place a due date freely, even one that does not fit the gestation
// length.
json::object event(const char* id, const char* femelle, const char* issue = "En attente",
                   const char* diagnostic = "Non fait", const char* saillie = "2024-06-01", const char* prevue = "")
{
    return json::object{{"id", id},
                        {"code", std::string("REP-000") + id},
                        {"femelleId", femelle},
                        {"maleId", ""},
                        {"methode", "Insémination artificielle"},
                        {"dateSaillie", saillie},
                        {"diagnostic", diagnostic},
                        {"dateMiseBasPrevue", prevue},
                        {"dateMiseBas", ""},
                        {"issue", issue},
                        {"nbNes", 0},
                        {"nbVivants", 0},
                        {"petitsIds", json::array()},
                        {"observations", ""},
                        {"createdAt", "2024-06-01T08:00:00.000Z"}};
}

// Takes the record by value, so the caller's object is left alone and a changed copy comes back. A
// key already in the record gets the new value and an absent one is added, so a misspelt key would
// add a field without replacing the intended one.
json::object with(json::object record, std::initializer_list<std::pair<const char*, json::value>> fields)
{
    for (const auto& [key, value] : fields)
        record[key] = value;
    return record;
}

// ---- Rules ------------------------------------------------------------------------------------------------

TEST(ReproductionRules, ExpectedBirthFollowsTheSpeciesGestation)
{
    // The dates come from counting days of the year. 10 January is day 10; 283 days on is day 293,
    // which is 19 October in leap year 2024 but 20 October in 2025, the date the screen tests
    // expect. The camel reaches day 400, less 366 gives day 34 of 2025, 3 February. The rabbit row
    // crosses 29 February, so a month length fixed at 28 would show as 13 March.
    struct Case
    {
        // Printed when the row fails; all rows share one assertion, so without it the failing row
        // could not be told from the line number.
        const char* name;
        const char* espece;
        const char* saillie;
        const char* expected;
    } cases[] = {
        {"a cow served on 10 January 2024 calves on 19 October (283 days)", "Bovin", "2024-01-10", "2024-10-19"},
        {"a ewe served the same day lambs on 8 June (150 days)", "Ovin", "2024-01-10", "2024-06-08"},
        {"a species outside the list takes the 'Autre' length", "Yak", "2024-01-10", "2024-06-08"},
        {"a species written in lower case counts as 'Autre'", "bovin", "2024-01-10", "2024-06-08"},
        {"a camel 390 days", "Camelin", "2024-01-10", "2025-02-03"},
        {"poultry hatch after 21 days of incubation", "Volaille", "2024-01-10", "2024-01-31"},
        {"a rabbit 31 days across February", "Lapin", "2024-02-10", "2024-03-12"},
        {"no service date gives no expected birth", "Bovin", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expectedBirthDate(c.saillie, c.espece), c.expected) << c.name;
    // The text under the form needs both the female, for her species, and the service date. If
    // either is missing the prompt replaces the whole line, so no half-filled estimate is shown.
    json::object cow = animal("1");
    EXPECT_EQ(expectedLine(&cow, "2024-01-10"), "19/10/2024 · 283 jours (Bovin)");
    EXPECT_EQ(expectedLine(nullptr, "2024-01-10"), "Choisissez la femelle et la date");
    EXPECT_EQ(expectedLine(&cow, ""), "Choisissez la femelle et la date");
}

// The refusal is compared as a whole text, and an empty one means the mating is accepted. The same
// unsuitable male gets a different message by method: a natural service requires a male, while an
// insemination accepts none but still checks one that is named.
TEST(ReproductionRules, MatingChecksStopAtTheFirstFailure)
{
    const char* TODAY = "2025-03-14";
    json::object cow = animal("f", "Bovin", "Femelle", "2022-05-01");
    json::object bull = animal("m", "Bovin", "Mâle");
    json::object ram = animal("r", "Ovin", "Mâle");
    // A cow and a bull that fit by sex and species but are sold, so the rows using them can fail
    // on the status alone.
    json::object soldCow = animal("s", "Bovin", "Femelle", "", "Vendu");
    json::object soldBull = animal("sb", "Bovin", "Mâle", "", "Vendu");
    json::array none;
    // Three lists that separate the two fields deciding whether a gestation is still open. "En
    // attente" with "Non fait" blocks a new service. "Vide" lifts the block whether the issue is
    // already "Échec" or still "En attente", so testing the issue alone would refuse a cow known
    // to be empty.
    json::array ongoing{event("1", "f")};
    json::array diagnosedEmpty{event("1", "f", "Échec", "Vide")};
    json::array ongoingEmpty{event("1", "f", "En attente", "Vide")};
    struct Case
    {
        const char* name;
        const char* methode;
        const json::object* female;
        const json::object* male;
        // Kept apart from the male pointer because a null record has two meanings. With an empty
        // id no male was chosen, which an insemination allows; with "gone" an id was sent that
        // matches no animal, which is refused.
        const char* maleId;
        // Dates sit on the limits around 14 March 2025: that day is accepted and the 15th refused.
        // An empty date gets the same refusal as a future one. The cow was born on 1 May 2022 and
        // a service on that very day is refused, so the service must fall strictly after the
        // birth.
        const char* date;
        const json::array* events;
        const char* refusal;
    } cases[] = {
        {"no female", "Saillie naturelle", nullptr, &bull, "m", "2025-03-01", &none,
         "Choisissez une femelle présente."},
        {"a male chosen as female", "Saillie naturelle", &bull, &bull, "m", "2025-03-01", &none,
         "Choisissez une femelle présente."},
        {"a sold female", "Saillie naturelle", &soldCow, &bull, "m", "2025-03-01", &none,
         "Choisissez une femelle présente."},
        {"a natural service without male", "Saillie naturelle", &cow, nullptr, "", "2025-03-01", &none,
         "Pour une saillie naturelle, choisissez un mâle de la même espèce."},
        {"a natural service with a ram for a cow", "Saillie naturelle", &cow, &ram, "r", "2025-03-01", &none,
         "Pour une saillie naturelle, choisissez un mâle de la même espèce."},
        {"an insemination may go without male", "Insémination artificielle", &cow, nullptr, "", "2025-03-01", &none,
         ""},
        {"an insemination naming a ram", "Insémination artificielle", &cow, &ram, "r", "2025-03-01", &none,
         "Le reproducteur doit être un mâle de la même espèce."},
        {"an insemination naming a missing male", "Insémination artificielle", &cow, nullptr, "gone", "2025-03-01",
         &none, "Le reproducteur doit être un mâle de la même espèce."},
        {"an insemination naming a sold bull", "Insémination artificielle", &cow, &soldBull, "sb", "2025-03-01", &none,
         "Le reproducteur doit être un mâle de la même espèce."},
        {"a natural service with a sold bull", "Saillie naturelle", &cow, &soldBull, "sb", "2025-03-01", &none,
         "Pour une saillie naturelle, choisissez un mâle de la même espèce."},
        {"a service tomorrow", "Saillie naturelle", &cow, &bull, "m", "2025-03-15", &none,
         "La date de saillie ne peut pas être dans le futur."},
        {"no date", "Saillie naturelle", &cow, &bull, "m", "", &none,
         "La date de saillie ne peut pas être dans le futur."},
        {"a service on the female's birth day", "Saillie naturelle", &cow, &bull, "m", "2022-05-01", &none,
         "Date de saillie antérieure à la naissance de la femelle."},
        {"a second service while one is pending", "Saillie naturelle", &cow, &bull, "m", "2025-03-14", &ongoing,
         "Cette femelle a déjà une gestation en cours : clôturez-la d’abord (mise bas, avortement ou diagnostic "
         "vide)."},
        {"a second service after an empty diagnosis", "Saillie naturelle", &cow, &bull, "m", "2025-03-14",
         &diagnosedEmpty, ""},
        {"a pending event marked empty does not block", "Saillie naturelle", &cow, &bull, "m", "2025-03-14",
         &ongoingEmpty, ""},
    };
    for (const auto& c : cases) {
        // The draft carries ids, as a posted form would, while the records found for them are
        // passed beside it. The two must agree in each row, except where a row means the record to
        // be missing.
        json::object draft{{"femelleId", c.female ? textOf(*c.female, "id") : ""},
                           {"maleId", c.maleId},
                           {"methode", c.methode},
                           {"dateSaillie", c.date}};
        EXPECT_EQ(matingRefusal(draft, c.female, c.male, *c.events, TODAY), c.refusal) << c.name;
    }
}

// Flattens each young to "identifier/sex", in list order, so that one comparison covers content,
// order and length, and a failure prints readable text.
std::vector<std::string> identifiersOf(const BirthDraft& draft)
{
    std::vector<std::string> out;
    for (const auto& young : draft.young)
        out.push_back(young.identifiant + "/" + young.sexe);
    return out;
}

// Two operations share the table. A change of outcome looks at the outcome and at whether the list
// is empty; a resize looks at the count typed. Both fill gaps with a default young named from the
// stem and its position, female: growing one typed young to three with stem S adds S-2 and S-3,
// not S-1, because the typed one holds the first place.
TEST(ReproductionRules, OutcomeAndLitterSizeShapeTheYoungList)
{
    using List = std::vector<std::string>;
    struct Case
    {
        const char* name;
        const char* issue;
        List before;
        bool resize; // else a change of outcome
        // A floating-point number, since the count comes from typed text and may be NaN when
        // unreadable. NaN and negative values must give an empty list; converting them directly to
        // an unsigned size would be undefined or huge. Rows that change the outcome ignore this
        // field.
        double count;
        List after;
    } cases[] = {
        {"an abortion empties the list", "Avortement", {"A/Mâle", "B/Femelle"}, false, 0, {}},
        {"a stillbirth empties the list", "Mort-né", {"A/Mâle"}, false, 0, {}},
        {"another outcome with no young puts one default back", "Mise bas difficile", {}, false, 0, {"S-1/Femelle"}},
        {"another outcome keeps the typed young", "Mise bas normale", {"A/Mâle"}, false, 0, {"A/Mâle"}},
        {"growing keeps what was typed and adds defaults",
         "Mise bas normale",
         {"A/Mâle"},
         true,
         3,
         {"A/Mâle", "S-2/Femelle", "S-3/Femelle"}},
        {"shrinking drops the last ones", "Mise bas normale", {"A/Mâle", "B/Mâle"}, true, 1, {"A/Mâle"}},
        {"zero live young", "Mise bas normale", {"A/Mâle"}, true, 0, {}},
        {"a negative count gives none", "Mise bas normale", {"A/Mâle"}, true, -2, {}},
        {"an unreadable count gives none", "Mise bas normale", {"A/Mâle"}, true, std::nan(""), {}},
    };
    for (const auto& c : cases) {
        BirthDraft draft;
        draft.issue = c.issue;
        for (const auto& text : c.before) {
            // Reverses the "identifier/sex" form used by the table. The slash must be present:
            // without it the position would be npos and the sex would be cut from the wrong place.
            auto slash = text.find('/');
            draft.young.push_back({text.substr(0, slash), text.substr(slash + 1)});
        }
        // A resize obeys the count even when it is zero, whereas an outcome with live young puts
        // one row back into an empty list. That is why zero live young stays empty but a switch to
        // "Mise bas difficile" does not.
        if (c.resize)
            resizeYoung(draft, c.count, "S");
        else
            applyOutcome(draft, "S");
        EXPECT_EQ(identifiersOf(draft), c.after) << c.name;
    }
    // The cap bounds the rows a mistyped count can create: 35 requested gives 20.
    BirthDraft large;
    resizeYoung(large, 35, "S");
    EXPECT_EQ(large.young.size(), 20u) << "at most 20 young";
    // The stem joins the mother's identifier and the year of the date, so animal 7 gives NE-7-2025
    // and her first young NE-7-2025-1. Without a mother record the word PETIT takes her place, so
    // default names can still be formed. A blank birth starts with one young already listed.
    json::object mother = animal("7");
    EXPECT_EQ(youngStem(&mother, "2025-03-14"), "NE-7-2025");
    EXPECT_EQ(youngStem(nullptr, "2025-03-14"), "PETIT-2025");
    EXPECT_EQ(identifiersOf(blankBirth("NE-7-2025", "2025-03-14")), std::vector<std::string>{"NE-7-2025-1/Femelle"});
}

// The checks run from mother to date to counts to identifiers, and the outcome decides which of
// the later ones apply. A stillbirth still needs a number born but its list of young is not
// examined, so the duplicate X in that row passes. An abortion needs neither.
TEST(ReproductionRules, BirthChecksInTheirOrder)
{
    json::object mother = animal("f");
    // Its service date, 10 January 2025, is the earliest birth date accepted: the 9th is refused
    // and the 10th itself passes. The upper limit is the day given as today, 14 March.
    json::object pending = event("1", "f", "En attente", "Gestante", "2025-01-10");
    // Keys are in lower case, so a typed identifier has to be trimmed and lower-cased before the
    // lookup: " ne-5" becomes "ne-5" and is found. The same folding applies inside the litter,
    // where "ab-1" and "AB-1 " count as one.
    std::unordered_map<std::string, std::size_t> taken{{"ne-f", 1}, {"ne-5", 1}};
    const std::string invalidCount = "Nombre de nés invalide ou inférieur au nombre de petits vivants.";
    const std::string badIds = "Chaque petit vivant doit avoir un identifiant unique et non attribué.";
    struct Case
    {
        const char* name;
        bool motherKnown;
        const char* date;
        const char* issue;
        // Holds a fraction on purpose: 1.5 must be refused and not rounded to a valid count. The
        // number born has to be whole, at least 1 and not below the number of live young, so 2
        // born with one listed is a twin birth with one stillborn.
        double nbNes;
        std::vector<std::string> young;
        std::string refusal;
    } cases[] = {
        {"the mother left the register", false, "2025-03-01", "Mise bas normale", 1, {"X"}, "Mère introuvable."},
        {"a birth before the service", true, "2025-01-09", "Mise bas normale", 1, {"X"}, "Date de mise bas invalide."},
        {"a birth tomorrow", true, "2025-03-15", "Mise bas normale", 1, {"X"}, "Date de mise bas invalide."},
        {"no date", true, "", "Mise bas normale", 1, {"X"}, "Date de mise bas invalide."},
        {"a birth on the service date", true, "2025-01-10", "Mise bas normale", 1, {"X"}, ""},
        {"fewer born than alive", true, "2025-03-01", "Mise bas normale", 1, {"X", "Y"}, invalidCount},
        {"a fraction of a young", true, "2025-03-01", "Mise bas normale", 1.5, {"X"}, invalidCount},
        {"none born", true, "2025-03-01", "Mise bas normale", 0, {}, invalidCount},
        {"twins with one stillborn", true, "2025-03-01", "Mise bas normale", 2, {"X"}, ""},
        {"a stillbirth of two ignores the list", true, "2025-03-01", "Mort-né", 2, {"X", "X"}, ""},
        {"an abortion needs no count", true, "2025-03-01", "Avortement", 0, {}, ""},
        {"identifiers differing in case only", true, "2025-03-01", "Mise bas normale", 2, {"ab-1", "AB-1 "}, badIds},
        {"an empty identifier", true, "2025-03-01", "Mise bas normale", 1, {"  "}, badIds},
        {"an identifier already in the register", true, "2025-03-01", "Mise bas normale", 1, {" ne-5"}, badIds},
    };
    for (const auto& c : cases) {
        BirthDraft draft;
        draft.date = c.date;
        draft.issue = c.issue;
        draft.nbNes = c.nbNes;
        for (const auto& id : c.young)
            draft.young.push_back({id, "Femelle"});
        // A null mother stands for an animal that has gone from the register since the mating; the
        // row must then be refused whatever the date and young say.
        EXPECT_EQ(birthRefusal(draft, c.motherKnown ? &mother : nullptr, pending, taken, "2025-03-14"), c.refusal)
            << c.name;
    }
}

// Seven events chosen so that each limit has a row on either side: due dates 30 and 31 days ahead,
// births in this year and the last, and closed events that did or did not end in a birth.
TEST(ReproductionRules, FiguresOfTheCards)
{
    const char* TODAY = "2025-03-14";
    json::array events{
        event("1", "a", "En attente", "Gestante", "2024-06-01", "2025-03-04"), // overdue by 10 days
        event("2", "b", "En attente", "Non fait", "2024-06-01", "2025-04-14"), // 31 days ahead
        event("3", "c", "En attente", "Non fait", "2024-06-01", "2025-04-13"), // 30 days ahead
        with(event("4", "d", "Mort-né"), {{"nbNes", 2}, {"dateMiseBas", "2025-01-05"}}),
        with(event("5", "e", "Mise bas normale"), {{"nbNes", 2}, {"nbVivants", 1}, {"dateMiseBas", "2024-12-01"}}),
        event("6", "f", "Avortement"),
        event("7", "g", "Échec", "Vide"),
    };
    // Three events are pending and one of them is diagnosed "Gestante". The due list keeps events
    // 1 and 3: 13 April is exactly 30 days after 14 March and still counts, 14 April is one day
    // too far, and an overdue birth stays listed ahead of the others until it is closed.
    ReproductionFigures f = reproductionFigures(events, TODAY);
    EXPECT_EQ(f.gestations, 3u);
    EXPECT_EQ(f.confirmed, 1u);
    ASSERT_EQ(f.dueSoon.size(), 2u);
    EXPECT_EQ(textOf(*f.dueSoon[0], "id"), "1");
    EXPECT_EQ(f.overdue, 1u);
    // The sign carries the meaning: negative days are overdue, zero is today and positive days lie
    // ahead. The text drops the minus sign, so -10 reads as 10 days past.
    EXPECT_EQ(daysBetween(TODAY, "2025-03-04"), -10);
    EXPECT_EQ(dueInText(-10), "dépassée de 10 j");
    EXPECT_EQ(dueInText(0), "aujourd’hui");
    EXPECT_EQ(dueInText(30), "dans 30 j");
    EXPECT_EQ(f.births, 2u); // the stillbirth counts, the abortion does not
    EXPECT_EQ(f.birthsThisYear, 1u);
    // Fertility is births over closed events: events 4 and 5 out of 4 to 7 give 2/4, 50 %. Pending
    // events stay out of the divisor. Prolificacy is 2 + 2 born over 2 births, and one alive out
    // of four born gives 25 %.
    EXPECT_EQ(fertilityText(f), "50 %");
    EXPECT_EQ(prolificacyText(f), "2 né(s) par mise bas · 25 % vivants");

    // A register with only a stillbirth checks that zero live young yields 0 %, which is a real
    // figure and differs from the dash shown when there is nothing to divide by.
    json::array stillbirth{with(event("4", "d", "Mort-né"), {{"nbNes", 2}, {"dateMiseBas", "2025-01-05"}})};
    EXPECT_EQ(prolificacyText(reproductionFigures(stillbirth, TODAY)), "2 né(s) par mise bas · 0 % vivants");
    // With no events both ratios would divide by zero, so each text has its own wording for that
    // case.
    ReproductionFigures empty = reproductionFigures(json::array(), TODAY);
    EXPECT_EQ(fertilityText(empty), "—");
    EXPECT_EQ(prolificacyText(empty), "aucune mise bas enregistrée");
}

// ---- Screen ------------------------------------------------------------------------------------------------

// A whole application holding the given animals and events, with the reproduction screen shown.
struct ReproductionApp : test::AppFixture
{
    // Both collections are saved before the first request, so the application starts on the data
    // given. The startup page is requested next, then the reproduction module, which leaves the
    // application on this screen for the requests a test sends.
    explicit ReproductionApp(json::array animals = {}, json::array events = {})
    {
        saveCollection(store(), StorageKey::animaux, animals);
        saveCollection(store(), StorageKey::reproduction, events);
        app->handle(get("/demarrage"));
        app->handle(get("/module?id=reproduction"));
    }
    // The application's own store by reference, not a second one: a write failure armed through it
    // hits the writes made by later requests.
    Store& store() { return app->state().store; }
    // Reads the collection back from the store, so a check sees what was saved and not what a page
    // displayed. The result is dereferenced directly, so the collection must exist and be
    // readable.
    json::array stored(std::string_view key) { return *loadCollection(store(), key); }
    // Returns a copy taken at the time of the call; ask again after a request to see its effect.
    // An unknown id gives an empty object.
    json::object storedEvent(std::string_view id)
    {
        for (const auto& row : stored(StorageKey::reproduction))
            if (textField(row.as_object(), "id") == id)
                return row.as_object();
        return {};
    }
    // Takes two requests: the first sets the filter, which the application remembers, and the
    // second fetches the page with it. The filter stays in force for later requests, so each call
    // names the one it wants.
    std::string screen(const char* filtre = "Tous")
    {
        send("POST", "/reproduction/filtre", {{"filtre", filtre}});
        return send("GET", "/module?id=reproduction").body;
    }
    // Name of the dialog the application holds open, empty when none is. Comparing it shows
    // whether a request closed the dialog, independently of the markup returned.
    std::string openDialog() { return app->state().openDialog; }
};

// A cow with a readable identifier, a bull she can be mated with and a ram she cannot. Later
// counts rest on these three animals: a birth of twins must leave five.
json::array herd()
{
    return {with(animal("f", "Bovin", "Femelle", "2020-01-01"), {{"identifiant", "VACHE-1"}}),
            animal("m", "Bovin", "Mâle", "2019-01-01"), animal("r", "Ovin", "Mâle")};
}

// The full form for two live young, a male then a female. Rows are numbered from 1 in the field
// names. The id selects the event and the two names are replaceable, so the same form serves for
// valid, duplicate and already used identifiers.
FormFields twins(const char* id = "1", const char* a = "V-A", const char* b = "V-B")
{
    return {{"id", id},         {"date", "2025-03-10"}, {"issue", "Mise bas normale"},
            {"nbNes", "2"},     {"nbVivants", "2"},     {"identifiant-1", a},
            {"sexe-1", "Mâle"}, {"identifiant-2", b},   {"sexe-2", "Femelle"}};
}

// Follows one mating from the empty screen to the saved event, then posts it twice more to reach
// the two refusals that protect a recorded one.
TEST(ReproductionScreen, EmptyRegisterAndMatingSaved)
{
    ReproductionApp app(herd());
    std::string screen = app.screen();
    EXPECT_TRUE(contains(screen, "Aucune saillie enregistrée"));
    EXPECT_TRUE(contains(screen, "Durées de gestation indicatives : bovin 283 j · ovin/caprin 150 j · camelin 390 j"));
    EXPECT_EQ(test::cardValue(screen, "Fertilité / prolificité"), "—");

    // The opened form holds no animal names: they come from separate lookup requests, so a large
    // register does not swell the page.
    std::string form = app.send("GET", "/reproduction/formulaire").body;
    EXPECT_TRUE(contains(form, "Nouvelle saillie ou insémination"));
    EXPECT_TRUE(contains(form, "Choisissez la femelle et la date"));
    // Lookup boxes instead of lists: a pick of the female redraws the form.
    EXPECT_TRUE(contains(form, "data-lookup-url=\"/reproduction/femelles\""));
    EXPECT_TRUE(contains(form, "hx-post=\"/reproduction/formulaire/femelle\""));
    EXPECT_FALSE(contains(form, "VACHE-1"));
    // An empty query lists the candidates without filtering by text; the sex still applies.
    std::string females = app.send("GET", "/reproduction/femelles?q=").body;
    EXPECT_TRUE(contains(females, "VACHE-1 · Bovin"));
    EXPECT_FALSE(contains(females, "NE-m")) << "a male is no female";
    // With no female chosen, species cannot narrow the list, so bull and ram are both offered. The
    // query "ne" matches NE-m, so the search ignores case.
    std::string anyMale = app.send("GET", "/reproduction/males?femelleId=&q=ne").body;
    EXPECT_TRUE(contains(anyMale, "NE-m · Bovin"));
    EXPECT_TRUE(contains(anyMale, "NE-r · Ovin"));
    // Choosing the cow empties the male, keeps only the males of her species and fills the expected line.
    form =
        app.send("POST", "/reproduction/formulaire/femelle",
                 {{"femelleId", "f"}, {"methode", "Saillie naturelle"}, {"maleId", "r"}, {"dateSaillie", "2025-01-10"}})
            .body;
    EXPECT_TRUE(contains(form, "VACHE-1 · Bovin"));
    EXPECT_FALSE(contains(form, "NE-r · Ovin"));
    EXPECT_TRUE(contains(form, "/reproduction/males?femelleId=f"));
    std::string males = app.send("GET", "/reproduction/males?femelleId=f&q=").body;
    EXPECT_TRUE(contains(males, "NE-m · Bovin"));
    EXPECT_FALSE(contains(males, "NE-r · Ovin"));
    EXPECT_TRUE(contains(form, "20/10/2025 · 283 jours (Bovin)"));
    // Moving the service by one day moves the estimate by one day, which shows that the line is
    // computed from the posted values and not from a saved event.
    EXPECT_TRUE(contains(
        app.send("POST", "/reproduction/formulaire/prevue", {{"femelleId", "f"}, {"dateSaillie", "2025-01-11"}}).body,
        "21/10/2025 · 283 jours (Bovin)"));
    std::string insemination = app.send("POST", "/reproduction/formulaire/methode",
                                        {{"femelleId", "f"}, {"methode", "Insémination artificielle"}})
                                   .body;
    EXPECT_TRUE(contains(insemination, "Semence extérieure (préciser en observation)"));

    // An empty id asks for a new event. The natural service without male is refused first, to show
    // that nothing is stored on a refusal. The spaces around the observation are there to be
    // trimmed.
    FormFields mating{{"id", ""},
                      {"femelleId", "f"},
                      {"methode", "Saillie naturelle"},
                      {"maleId", ""},
                      {"dateSaillie", "2025-01-10"},
                      {"observations", "  chaleurs  "}};
    std::string refused = app.send("POST", "/reproduction/enregistrer", mating).body;
    EXPECT_TRUE(contains(refused, "Pour une saillie naturelle, choisissez un mâle de la même espèce."));
    EXPECT_TRUE(app.stored(StorageKey::reproduction).empty());

    // The old field is erased first because emplace does not replace an existing entry; without
    // this the empty male could still be read.
    mating.erase("maleId");
    mating.emplace("maleId", "m");
    std::string saved = app.send("POST", "/reproduction/enregistrer", mating).body;
    EXPECT_TRUE(contains(saved, "REP-0001 enregistrée · mise bas prévue le 20/10/2025."));
    json::array events = app.stored(StorageKey::reproduction);
    ASSERT_EQ(events.size(), 1u);
    const json::object& e = events[0].as_object();
    EXPECT_EQ(textOf(e, "diagnostic"), "Non fait");
    EXPECT_EQ(textOf(e, "issue"), "En attente");
    EXPECT_EQ(textOf(e, "dateMiseBasPrevue"), "2025-10-20");
    EXPECT_EQ(textOf(e, "observations"), "chaleurs");
    EXPECT_EQ(test::cardValue(saved, "Gestations en cours"), "1");
    // The same form again, still with an empty id, would be a second event for the cow, and her
    // first one is now pending.
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/enregistrer", mating).body,
                         "Cette femelle a déjà une gestation en cours"));
    // With the id of the saved event the form asks for a change instead. The answer must be that
    // recorded events are not editable, even though the cow's gestation is also still pending, and
    // the count stays at one.
    mating.erase("id");
    mating.emplace("id", textOf(e, "id"));
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/enregistrer", mating).body,
                         "Un événement enregistré ne se modifie pas."));
    EXPECT_EQ(app.stored(StorageKey::reproduction).size(), 1u);
}

// Pending events are sorted by expected birth and closed ones by service date, newest first, so
// the two filters need opposite orders. The remaining day count, 6 days to 20 March, shows that
// the application runs on 14 March 2025.
TEST(ReproductionScreen, DiagnosisAndTheListsOrder)
{
    // Event 2 names a female absent from the herd: the row must still be shown, with a replacement
    // text in place of her name, and can still be closed.
    ReproductionApp app(herd(), {event("1", "f", "En attente", "Non fait", "2025-01-01", "2025-10-11"),
                                 event("2", "x", "En attente", "Non fait", "2024-09-01", "2025-03-20"),
                                 with(event("3", "f", "Échec", "Vide", "2023-01-01"), {})});
    std::string screen = app.screen("En cours");
    EXPECT_LT(screen.find("REP-0002"), screen.find("REP-0001")); // the sooner expected birth first
    EXPECT_FALSE(contains(screen, "REP-0003"));
    EXPECT_TRUE(contains(screen, "Mises bas attendues"));
    EXPECT_TRUE(contains(screen, "REP-0002 · prévue le 20/03/2025 · diagnostic non fait"));
    EXPECT_TRUE(contains(screen, "dans 6 j"));
    EXPECT_TRUE(contains(screen, "Animal non retrouvé")); // the female of REP-0002 is not in the register

    EXPECT_TRUE(contains(app.send("POST", "/reproduction/gestante?id=1").body, "REP-0001 : gestation confirmée."));
    EXPECT_EQ(textOf(app.storedEvent("1"), "diagnostic"), "Gestante");
    // An empty diagnosis closes the event as a failure in one step, without passing through the
    // birth dialog. The expected date is kept as a record of what was foreseen.
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/vide?id=2").body, "REP-0002 clôturée : femelle vide."));
    json::object empty = app.storedEvent("2");
    EXPECT_EQ(textOf(empty, "issue"), "Échec");
    EXPECT_EQ(textOf(empty, "dateMiseBasPrevue"), "2025-03-20");

    screen = app.screen("Terminés");
    EXPECT_LT(screen.find("REP-0002"), screen.find("REP-0003")); // latest service first
    // Two closed events and no birth give 0 %, not the dash reserved for a register without closed
    // events.
    EXPECT_EQ(test::cardValue(screen, "Fertilité / prolificité"), "0 %");
    EXPECT_TRUE(contains(app.screen("Terminés"), "REP-0002"));
    // The answer to the filter request already carries the filtered list, so the browser needs no
    // second request.
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/filtre", {{"filtre", "Terminés"}}).body, "REP-0003"));
}

// The dialog is redrawn from the posted fields each time the count or the outcome changes, so what
// was typed must travel with the request and come back in the new markup.
TEST(ReproductionScreen, BirthDialogFollowsOutcomeAndLitterSize)
{
    ReproductionApp app(herd(), {event("1", "f", "En attente", "Gestante", "2024-06-01", "2025-03-10")});
    std::string dialog = app.send("GET", "/reproduction/mise-bas?id=1").body;
    EXPECT_TRUE(contains(dialog, "MISE BAS · REP-0001"));
    EXPECT_TRUE(contains(dialog, "VACHE-1-2025-1"));
    EXPECT_TRUE(contains(dialog, "Identifiant du petit n° 1"));

    // Three live young are asked for but one row is posted, as when the number has just been
    // raised. The typed name must survive and rows 2 and 3 take default names from the mother's
    // identifier and the year.
    FormFields typed{{"id", "1"},       {"date", "2025-03-10"}, {"issue", "Mise bas normale"},
                     {"nbNes", "3"},    {"nbVivants", "3"},     {"identifiant-1", "TYPED"},
                     {"sexe-1", "Mâle"}};
    dialog = app.send("POST", "/reproduction/mise-bas/vivants", typed).body;
    EXPECT_TRUE(contains(dialog, "value=\"TYPED\""));
    EXPECT_TRUE(contains(dialog, "VACHE-1-2025-2"));
    EXPECT_TRUE(contains(dialog, "VACHE-1-2025-3"));
    EXPECT_FALSE(contains(dialog, "Identifiant du petit n° 4"));

    // The posted count and the typed row are still in the form, yet the outcome prevails. An
    // abortion hides both counts and the young; a stillbirth brings back the number born but not
    // the number alive.
    typed.erase("issue");
    typed.emplace("issue", "Avortement");
    dialog = app.send("POST", "/reproduction/mise-bas/issue", typed).body;
    EXPECT_FALSE(contains(dialog, "Identifiant du petit"));
    EXPECT_FALSE(contains(dialog, "Nombre de nés"));
    typed.erase("issue");
    typed.emplace("issue", "Mort-né");
    dialog = app.send("POST", "/reproduction/mise-bas/issue", typed).body;
    EXPECT_TRUE(contains(dialog, "Nombre de nés (vivants et morts)"));
    EXPECT_FALSE(contains(dialog, "Nombre de petits vivants"));
}

// Runs a birth from the form to the stored records, then checks what may no longer be done to the
// closed event, and finally gives the second cow her litter to see that codes and taken
// identifiers have moved on.
TEST(ReproductionScreen, BirthOfTwinsCreatesConsecutiveYoungAndClosesTheEvent)
{
    json::array animals = herd();
    // Code 41 is above the other codes, so the next one can be predicted; deriving it from the
    // number of animals, four here, would give another result.
    animals.push_back(with(animal("9"), {{"code", "ANI-0041"}}));
    ReproductionApp app(animals, {with(event("1", "f", "En attente", "Gestante", "2024-06-01", "2025-03-10"),
                                       {{"maleId", "m"}, {"methode", "Saillie naturelle"}}),
                                  event("2", "9", "En attente", "Gestante", "2024-06-01", "2025-03-10")});
    // The identifiers and the largest code are known before the litter: they must follow its several records.
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/mise-bas/enregistrer", twins("2", "NE-9", "Z")).body,
                         "Chaque petit vivant doit avoir un identifiant unique et non attribué."));
    // The birth is saved straight from the posted form, without opening the dialog first.
    std::string answer = app.send("POST", "/reproduction/mise-bas/enregistrer", twins()).body;
    EXPECT_TRUE(contains(answer, "REP-0001 : 2 fiche(s) animal créée(s) (V-A, V-B)."));
    EXPECT_EQ(app.openDialog(), "");

    json::array stored = app.stored(StorageKey::animaux);
    ASSERT_EQ(stored.size(), 6u);
    const json::object& second = stored[0].as_object(); // each young put first: the second one leads
    const json::object& first = stored[1].as_object();
    // Codes continue from the largest one, 41, and must be raised between the two young: 42, then
    // 43. Taking the next code once for the whole litter would give both the same.
    EXPECT_EQ(textOf(first, "code"), "ANI-0042");
    EXPECT_EQ(textOf(second, "code"), "ANI-0043");
    EXPECT_EQ(textOf(first, "identifiant"), "V-A");
    EXPECT_EQ(textOf(first, "sexe"), "Mâle");
    // The parents come from the event's female and male. Breed and herd are filled in without
    // being asked for in the form, and the note ties the animal to its event, litter size and
    // rank.
    EXPECT_EQ(textOf(first, "mereId"), "f");
    EXPECT_EQ(textOf(first, "pereId"), "m");
    EXPECT_EQ(textOf(first, "race"), "Azawak");
    EXPECT_EQ(textOf(first, "troupeauId"), "t1");
    EXPECT_EQ(textOf(first, "dateNaissance"), "2025-03-10");
    EXPECT_EQ(textOf(first, "origine"), "Né sur place");
    EXPECT_EQ(textOf(first, "observations"), "Né(e) lors de REP-0001 (portée de 2, petit n° 1)");
    // Both records carry one creation time, so the litter reads as a single operation.
    EXPECT_EQ(textOf(first, "createdAt"), textOf(second, "createdAt"));

    json::object closed = app.storedEvent("1");
    EXPECT_EQ(textOf(closed, "issue"), "Mise bas normale");
    EXPECT_EQ(textOf(closed, "nbNes"), "2");
    EXPECT_EQ(textOf(closed, "nbVivants"), "2");
    // The event lists the young in birth order, the reverse of their order in the animal
    // collection. Code reading positions from one must not assume the other.
    EXPECT_EQ(toJsonText(closed.at("petitsIds")), "[\"" + textOf(first, "id") + "\",\"" + textOf(second, "id") + "\"]");
    std::string screen = app.screen("Tous");
    EXPECT_TRUE(contains(screen, "2 vivant(s) / 2"));
    EXPECT_TRUE(contains(screen, "V-A, V-B"));
    EXPECT_EQ(test::cardValue(screen, "Mises bas 2025"), "1");

    // An event with young is never deleted, even asked for directly.
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/supprimer", {{"id", "1"}}).body,
                         "Événement lié à des naissances : suppression refusée."));
    // Declaring the same birth again (a second click) creates nothing.
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/mise-bas/enregistrer", twins("1", "V-C", "V-D")).body,
                         "Événement déjà clôturé."));
    EXPECT_EQ(app.stored(StorageKey::animaux).size(), 6u);

    // "V-B" was registered by the birth just before, so "v-b" is refused: the set of taken
    // identifiers has to include the new young and ignore case.
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/mise-bas/enregistrer", twins("2", "v-b", "W")).body,
                         "Chaque petit vivant doit avoir un identifiant unique et non attribué."));
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/mise-bas/enregistrer", twins("2", "W-1", "W-2")).body,
                         "REP-0002 : 2 fiche(s) animal créée(s) (W-1, W-2)."));
    // The second litter takes 44 and 45, and its last young leads the collection.
    EXPECT_EQ(textOf(app.stored(StorageKey::animaux)[0].as_object(), "code"), "ANI-0045");
}

// A save that leaves before the dialog's redraw creates what the redraw would have shown: the number of live
// young typed, or the one young an outcome with live young puts back.
TEST(ReproductionScreen, ABirthSavedBeforeTheRedrawFollowsWhatWasTyped)
{
    // A row holds the form as sent and the identifiers expected in birth order.
    struct Case
    {
        const char* name;
        FormFields posted;
        std::vector<std::string> identifiers;
    };
    // A posted count decides over the rows: missing ones are filled with defaults and extra ones
    // dropped. A count of "0" and an absent count are different: the first means no young, the
    // second, left out when the field was hidden, gives the one default of an outcome with live
    // young.
    const Case cases[] = {
        {"two live young typed, one row shown",
         {{"id", "1"},
          {"date", "2025-03-10"},
          {"issue", "Mise bas normale"},
          {"nbNes", "2"},
          {"nbVivants", "2"},
          {"identifiant-1", "TYPED"},
          {"sexe-1", "Mâle"}},
         {"TYPED", "VACHE-1-2025-2"}},
        {"one live young typed, two rows shown",
         {{"id", "1"},
          {"date", "2025-03-10"},
          {"issue", "Mise bas normale"},
          {"nbNes", "2"},
          {"nbVivants", "1"},
          {"identifiant-1", "A"},
          {"sexe-1", "Mâle"},
          {"identifiant-2", "B"},
          {"sexe-2", "Mâle"}},
         {"A"}},
        {"no live young typed",
         {{"id", "1"}, {"date", "2025-03-10"}, {"issue", "Mise bas normale"}, {"nbNes", "1"}, {"nbVivants", "0"}},
         {}},
        {"a live outcome chosen after a stillbirth hid the count",
         {{"id", "1"}, {"date", "2025-03-10"}, {"issue", "Mise bas normale"}, {"nbNes", "1"}},
         {"VACHE-1-2025-1"}},
    };
    for (const auto& c : cases) {
        // A new application per row, because the birth closes the event and the next row needs it
        // pending.
        ReproductionApp app(herd(), {event("1", "f", "En attente", "Gestante", "2024-06-01", "2025-03-10")});
        app.send("GET", "/reproduction/mise-bas?id=1");
        app.send("POST", "/reproduction/mise-bas/enregistrer", c.posted);
        json::array stored = app.stored(StorageKey::animaux);
        // Three animals of the herd plus the young. An assertion that ends the test is used
        // because the loop below indexes into this array.
        ASSERT_EQ(stored.size(), 3 + c.identifiers.size()) << c.name;
        // Young are put at the front one by one, so the list is read backwards: with two, k = 0 is
        // found at index 1 and k = 1 at index 0.
        for (std::size_t k = 0; k < c.identifiers.size(); ++k)
            EXPECT_EQ(textOf(stored[c.identifiers.size() - 1 - k].as_object(), "identifiant"), c.identifiers[k])
                << c.name;
        EXPECT_EQ(textOf(app.storedEvent("1"), "nbVivants"), std::to_string(c.identifiers.size())) << c.name;
    }
}

// A refusal must leave the dialog open for correction. The first attempt repeats one name within
// the litter, in another case and with a trailing space; the second uses the mother's own
// identifier, already in the register.
TEST(ReproductionScreen, StillbirthAndRefusalsKeepTheDialog)
{
    ReproductionApp app(herd(), {event("1", "f", "En attente", "Gestante", "2024-06-01", "2025-03-10")});
    app.send("GET", "/reproduction/mise-bas?id=1");
    std::string refused = app.send("POST", "/reproduction/mise-bas/enregistrer", twins("1", "v-a", "V-A ")).body;
    EXPECT_TRUE(contains(refused, "Chaque petit vivant doit avoir un identifiant unique et non attribué."));
    EXPECT_EQ(app.openDialog(), "mise-bas");
    refused = app.send("POST", "/reproduction/mise-bas/enregistrer", twins("1", "VACHE-1", "X")).body;
    EXPECT_TRUE(contains(refused, "Chaque petit vivant doit avoir un identifiant unique et non attribué."));

    // The form of a stillbirth has neither a live count nor rows for young, and must be accepted
    // without them. No animal is created, but the two born are recorded.
    FormFields stillbirth{{"id", "1"}, {"date", "2025-03-10"}, {"issue", "Mort-né"}, {"nbNes", "2"}};
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/mise-bas/enregistrer", stillbirth).body,
                         "REP-0001 clôturée : mort-né."));
    EXPECT_EQ(app.stored(StorageKey::animaux).size(), 3u);
    EXPECT_EQ(textOf(app.storedEvent("1"), "nbNes"), "2");
    std::string screen = app.screen("Tous");
    // The one closed event is a birth even though no young lived, hence 100 % fertility beside 0 %
    // alive.
    EXPECT_EQ(test::cardValue(screen, "Fertilité / prolificité"), "100 %");
    EXPECT_TRUE(contains(screen, "2 né(s) par mise bas · 0 % vivants"));
}

// Each round starts from a new application and makes a different write fail, moving the fault
// through the saving of the birth. Whatever the position, the young and the closed event must
// appear together or be both absent.
TEST(ReproductionScreen, ABirthIsWrittenWhollyOrNotAtAll)
{
    for (int n = 1; n <= 6; ++n) {
        ReproductionApp app(herd(), {event("1", "f", "En attente", "Gestante", "2024-06-01", "2025-03-10")});
        app.send("GET", "/reproduction/mise-bas?id=1");
        // The raw stored texts are kept, since comparing them finds any change, including a
        // reordering or a single young left behind, which a count might miss.
        std::string animalsBefore = *app.store().get(StorageKey::animaux);
        std::string eventsBefore = *app.store().get(StorageKey::reproduction);
        // Armed after the dialog is opened and the texts are read, just before the request that
        // saves the birth.
        app.store().failNthWrite(n);
        std::string answer = app.send("POST", "/reproduction/mise-bas/enregistrer", twins()).body;
        // True for exactly two new animals beside the herd of three; one alone gives four and
        // reads as not created.
        bool young = app.stored(StorageKey::animaux).size() == 5;
        bool closed = textOf(app.storedEvent("1"), "issue") == "Mise bas normale";
        EXPECT_EQ(young, closed) << "failure at write " << n;
        // When the birth went through in spite of the fault, there is nothing to compare; the
        // checks below concern the rounds where it was refused, with the user told and the dialog
        // kept.
        if (!closed) {
            EXPECT_EQ(*app.store().get(StorageKey::animaux), animalsBefore) << n;
            EXPECT_EQ(*app.store().get(StorageKey::reproduction), eventsBefore) << n;
            EXPECT_TRUE(contains(answer, "Enregistrement impossible : aucune fiche créée.")) << n;
            EXPECT_EQ(app.openDialog(), "mise-bas") << n;
            // Saving again once the store writes again succeeds: nothing was half done.
            EXPECT_TRUE(contains(app.send("POST", "/reproduction/mise-bas/enregistrer", twins()).body,
                                 "2 fiche(s) animal créée(s)"))
                << n;
        }
    }
}

// Markup is placed in the three free texts: identifier, name and observation. The name starts with
// a quote and a bracket, which would end an attribute if written unescaped. List, confirmation and
// birth dialog are each checked because each writes the mother's name into its own markup.
TEST(ReproductionScreen, DeletionAndHostileText)
{
    json::array animals{with(animal("f"), {{"identifiant", "<script>alert(1)</script>"}, {"nom", "\"><img src=x>"}})};
    ReproductionApp app(animals, {with(event("1", "f"), {{"observations", "<b>x</b>"}})});
    std::string screen = app.screen("Tous");
    EXPECT_FALSE(contains(screen, "<script>alert"));
    EXPECT_FALSE(contains(screen, "<img src=x>"));
    EXPECT_TRUE(contains(screen, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    std::string confirmation = app.send("GET", "/reproduction/suppression?id=1").body;
    EXPECT_TRUE(contains(confirmation, "Supprimer REP-0001 ?"));
    EXPECT_TRUE(contains(confirmation, "L’événement de reproduction de &lt;script&gt;"));
    EXPECT_FALSE(contains(confirmation, "<script>alert"));
    EXPECT_FALSE(contains(app.send("GET", "/reproduction/mise-bas?id=1").body, "<script>alert"));
    // The event has no young linked to it, so deletion is allowed, unlike that of a closed birth.
    EXPECT_TRUE(contains(app.send("POST", "/reproduction/supprimer", {{"id", "1"}}).body, "Événement supprimé."));
    EXPECT_TRUE(app.stored(StorageKey::reproduction).empty());
}

// A birth run by a child process killed after each of its writes leaves, reopened, either no young and the
// event pending, or every young and the event closed.
TEST(ReproductionCrash, ABirthKilledAfterAnyWriteIsWhollyThereOrAbsent)
{
    // Counts the rounds in which the child was really killed, for the check after the loop.
    int killed = 0;
    for (int killedAt = 1; killedAt <= 8; ++killedAt) {
        test::TempDir dir;
        {
            // The store lives in its own block so that it is closed before the child process opens
            // the same database file.
            Store store(dir.path() / "stockage-local.sqlite3");
            saveCollection(store, StorageKey::animaux, herd());
            saveCollection(store, StorageKey::reproduction,
                           json::array{event("1", "f", "En attente", "Gestante", "2024-06-01", "2025-03-10")});
        }
        // The child handles one birth request on the directory prepared above and may be stopped
        // at the chosen write. The text is what its answer should contain if it gets to the end.
        test::ChildEnd end =
            test::requestKilledAtWrite(dir.path(), killedAt, test::post("/reproduction/mise-bas/enregistrer", twins()),
                                       "2 fiche(s) animal créée(s)");
        // Opened again after the child has ended, so the checks see what is on disk and nothing
        // held in memory.
        Store store(dir.path() / "stockage-local.sqlite3");
        std::size_t animals = loadCollection(store, StorageKey::animaux)->size();
        std::string issue = textOf(loadCollection(store, StorageKey::reproduction)->at(0).as_object(), "issue");
        // Two outcomes are allowed, each tying the animals to the event: five with the birth
        // recorded, or three with it pending. Four animals, or five with a pending event, fit
        // neither and fail.
        bool whole = animals == 5 && issue == "Mise bas normale";
        bool none = animals == 3 && issue == "En attente";
        EXPECT_TRUE(whole || none) << "killed after write " << killedAt;
        // A kill point beyond the last write is not reached; the request then finishes and the
        // unchanged state is no longer acceptable.
        if (end != test::ChildEnd::Killed) {
            EXPECT_TRUE(whole) << "the birth completes when not killed";
        }
        killed += end == test::ChildEnd::Killed ? 1 : 0;
    }
    // Without this the loop could pass with no child killed, having tested nothing but ordinary
    // births.
    EXPECT_GE(killed, 3) << "two young and the event are three writes at least";
}

} // namespace
} // namespace ornaki
