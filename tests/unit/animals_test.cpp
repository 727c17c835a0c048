// Tests of the animal register: the form's checks in their order, creation and edit, exits and
// reinstatements, deletion guards, the links that protect a record, the screen's cards, filters and pages,
// the individual sheet, the growth curve's geometry and the refusals of a store that will not write.
#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "core/references.hpp"
#include "livestock/animals.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace ornaki {
namespace {

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// Counts occurrences that do not overlap, since the search resumes after the whole part. The part
// must not be empty: an empty one is found again at the same place and the loop would not end.
std::size_t occurrences(const std::string& text, std::string_view part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// A complete stored record with a present animal's defaults: farm e1, entered on 2024-02-01, no
// parents and no herd. The identifier is "NE-" plus the id, so form("NE-a1") posts the tag that
// animal("a1") holds. There is no numeroElectronique field; a test that needs one adds it through
// with().
json::object animal(const char* id, const char* espece = "Bovin", const char* sexe = "Femelle",
                    const char* naissance = "", const char* statut = "Présent")
{
    return json::object{{"id", id},
                        {"code", std::string("ANI-") + id},
                        {"identifiant", std::string("NE-") + id},
                        {"nom", ""},
                        {"espece", espece},
                        {"race", ""},
                        {"sexe", sexe},
                        {"dateNaissance", naissance},
                        {"naissanceEstimee", false},
                        {"mereId", ""},
                        {"pereId", ""},
                        {"troupeauId", ""},
                        {"elevageId", "e1"},
                        {"origine", "Né sur place"},
                        {"dateEntree", "2024-02-01"},
                        {"statut", statut},
                        {"dateSortie", ""},
                        {"motifSortie", ""},
                        {"signes", ""},
                        {"observations", ""},
                        {"createdAt", "2024-02-01T08:00:00.000Z"},
                        {"updatedAt", "2024-02-01T08:00:00.000Z"}};
}

// Works on its own copy of the record, so the one passed in is unchanged. A field already there
// gets the new value and one that is absent is added.
json::object with(json::object record, std::initializer_list<std::pair<const char*, json::value>> fields)
{
    for (const auto& [key, value] : fields)
        record[key] = value;
    return record;
}

// The default farm is e2 while form() posts e1, so a saved animal shows whether it took the herd's
// farm or kept the one posted.
json::object herd(const char* id, const char* nom, const char* espece = "Bovin", const char* statut = "Actif",
                  const char* farm = "e2")
{
    return json::object{{"id", id},         {"code", std::string("TRP-") + id},
                        {"nom", nom},       {"espece", espece},
                        {"statut", statut}, {"elevageId", farm}};
}

const json::array FARMS{json::object{{"id", "e1"}, {"code", "ELG-0001"}, {"nom", "Ferme de Kollo"}},
                        json::object{{"id", "e2"}, {"code", "ELG-0002"}, {"nom", "Campement Dosso"}}};

// A whole application holding two farms and the given registers, with the animals screen shown.
struct AnimalsApp : test::AppFixture
{
    // The registers go into the store before the start request, so the application opens on them.
    // The module request comes last and leaves the animals screen as the current one.
    explicit AnimalsApp(json::array animals = {}, json::array herds = {}, json::array farms = FARMS)
    {
        saveCollection(store(), StorageKey::elevages, farms);
        saveCollection(store(), StorageKey::troupeaux, herds);
        saveCollection(store(), StorageKey::animaux, animals);
        app->handle(get("/demarrage"));
        app->handle(get("/module?id=animaux"));
    }
    Store& store() { return app->state().store; }
    // Reads the store again at each call, so tests see what was written and not what the
    // application holds in memory. The result is dereferenced unchecked, so the register must be
    // readable.
    json::array stored(std::string_view key = StorageKey::animaux) { return *loadCollection(store(), key); }
    // Gives a copy of the record with this id, or an empty object when there is none. The array
    // from stored() is a temporary that the loop keeps alive, so the record is returned by value.
    json::object storedAnimal(std::string_view id)
    {
        for (const auto& row : stored())
            if (textField(row.as_object(), "id") == id)
                return row.as_object();
        return {};
    }
    // Resets the filters and returns the screen in one request, so a filter set earlier in the
    // test does not carry over.
    std::string screen() { return send("POST", "/animaux/filtre?reinitialiser=1").body; }
    // The defaults are those of the screen itself. The application remembers the filters, so they
    // still apply to later requests until they are changed or reset.
    std::string filter(const char* recherche, const char* espece = "Toutes", const char* statut = "Présents")
    {
        return send("POST", "/animaux/filtre", {{"recherche", recherche}, {"espece", espece}, {"statut", statut}}).body;
    }
};

// A creation that would be accepted as it stands: empty id, farm e1, bought, entered on
// 2025-03-01. Tests change the one field they are about. The changes are merged in a map first, so
// a name given in both places is posted once, with the test's value.
FormFields form(const char* identifiant, std::map<std::string, std::string> more = {})
{
    std::map<std::string, std::string> fields{{"id", ""},
                                              {"identifiant", identifiant},
                                              {"nom", ""},
                                              {"espece", "Bovin"},
                                              {"race", ""},
                                              {"sexe", "Femelle"},
                                              {"dateNaissance", ""},
                                              {"mereId", ""},
                                              {"pereId", ""},
                                              {"elevageId", "e1"},
                                              {"troupeauId", ""},
                                              {"origine", "Acheté"},
                                              {"dateEntree", "2025-03-01"},
                                              {"signes", ""},
                                              {"observations", ""}};
    for (auto& [key, value] : more)
        fields[key] = value;
    return FormFields(fields.begin(), fields.end());
}

// ---- The form's checks ---------------------------------------------------------------------------------

TEST(AnimalsValidation, ChecksInOrderWithTheirMessages)
{
    // Candidates for each parent rule: a valid mother and father, a dead female, a male without a
    // birth date and a female of another species. The tag of a1 is replaced so that the duplicate
    // check has its own value.
    const json::array animals{
        with(animal("a1"), {{"identifiant", "NE-0452"}}),
        animal("mere", "Bovin", "Femelle", "2020-01-01"),
        animal("morte", "Bovin", "Femelle", "2019-01-01", "Mort"),
        animal("pere", "Bovin", "Mâle", "2019-05-01"),
        animal("sansdate", "Bovin", "Mâle"),
        animal("brebis", "Ovin", "Femelle"),
    };
    // For a Bovin, t1 alone will do: t2 has the wrong species and t3 is dissolved.
    const json::array herds{herd("t1", "Laitières"), herd("t2", "Moutons", "Ovin"),
                            herd("t3", "Ancien", "Bovin", "Dissous")};
    struct Case
    {
        // An empty expected text means that the save must succeed; otherwise it is the message of
        // the refusal.
        const char* name;
        FormFields fields;
        const char* editedId;
        const char* expected;
    };
    // The application's today is 2025-03-14. "Born tomorrow" also breaks the entry rule, as form()
    // enters the animal on 2025-03-01, so its message shows that the future check comes first.
    // "Born today" has to move the entry date as well, or the entry would precede the birth. For
    // parents an equal birth date is already refused, and a missing one is let through.
    const Case cases[] = {
        {"blank tag", form("   "), "", "L’identifiant (numéro de boucle, marque ou puce) est obligatoire."},
        {"same tag in lower case with a blank", form("ne-0452 "), "",
         "Cet identifiant est déjà attribué à un autre animal."},
        {"an edit keeps its own tag", form("NE-0452"), "a1", ""},
        {"no farm", form("X1", {{"elevageId", ""}}), "", "Rattachez l’animal à un élevage."},
        {"a farm that does not exist", form("X1", {{"elevageId", "zz"}}), "", "Rattachez l’animal à un élevage."},
        {"born tomorrow", form("X1", {{"dateNaissance", "2025-03-15"}}), "",
         "La date de naissance ne peut pas être dans le futur."},
        {"born today", form("X1", {{"dateNaissance", "2025-03-14"}, {"dateEntree", "2025-03-14"}}), "", ""},
        {"entered before birth", form("X1", {{"dateNaissance", "2025-03-02"}}), "",
         "La date d’entrée doit suivre la date de naissance."},
        {"mother is a male", form("X1", {{"mereId", "pere"}}), "", "La mère doit être une femelle de la même espèce."},
        {"mother of another species", form("X1", {{"mereId", "brebis"}}), "",
         "La mère doit être une femelle de la même espèce."},
        {"mother not in the register", form("X1", {{"mereId", "nulle"}}), "",
         "La mère doit être une femelle de la même espèce."},
        {"own mother by editing", form("X1", {{"mereId", "mere"}}), "mere",
         "La mère doit être une femelle de la même espèce."},
        {"a dead female is still a mother", form("X1", {{"mereId", "morte"}}), "", ""},
        {"father is a female", form("X1", {{"pereId", "mere"}}), "", "Le père doit être un mâle de la même espèce."},
        {"own father by editing", form("X1", {{"pereId", "pere"}}), "pere",
         "Le père doit être un mâle de la même espèce."},
        {"mother born the same day", form("X1", {{"mereId", "mere"}, {"dateNaissance", "2020-01-01"}}), "",
         "Un parent ne peut pas être plus jeune que l’animal."},
        {"father born after", form("X1", {{"pereId", "pere"}, {"dateNaissance", "2019-04-30"}}), "",
         "Un parent ne peut pas être plus jeune que l’animal."},
        {"a parent without birth date passes", form("X1", {{"pereId", "sansdate"}, {"dateNaissance", "2021-01-01"}}),
         "", ""},
        {"herd of another species", form("X1", {{"troupeauId", "t2"}}), "",
         "Le troupeau choisi doit être actif et de la même espèce."},
        {"dissolved herd", form("X1", {{"troupeauId", "t3"}}), "",
         "Le troupeau choisi doit être actif et de la même espèce."},
        {"unknown herd", form("X1", {{"troupeauId", "t9"}}), "",
         "Le troupeau choisi doit être actif et de la même espèce."},
        {"active herd of the species", form("X1", {{"troupeauId", "t1"}}), "", ""},
    };
    for (const auto& c : cases) {
        // A new application for each case: an animal saved as X1 by one case would make the same
        // tag a duplicate in the next.
        AnimalsApp f(animals, herds);
        FormFields fields = c.fields;
        // form() has already put an empty id in the fields. It is removed first, so that the
        // edited id is the single value posted.
        fields.erase("id");
        fields.emplace("id", c.editedId);
        auto reply = f.send("POST", "/animaux/enregistrer", fields);
        // An empty expected text selects the success branch, where the start of the reply is
        // printed on failure to show which refusal came instead.
        if (*c.expected)
            EXPECT_TRUE(contains(reply.body, c.expected)) << c.name;
        else
            EXPECT_TRUE(contains(reply.body, "✓ ")) << c.name << ": " << reply.body.substr(0, 400);
    }
}

TEST(AnimalsValidation, DraftKeepsOnlyOfferedChoices)
{
    AnimalsApp f;
    // A choice posted outside its list is refused; one with a declared fallback (the species) takes it.
    std::string refused = f.send("POST", "/animaux/enregistrer", form("X0", {{"sexe", "Autre"}})).body;
    EXPECT_TRUE(contains(refused, "⚠ Choix inconnu pour « Sexe »."));
    // The refusal must come before the write: no record is left behind.
    EXPECT_TRUE(f.stored().empty());
    // "bovin" in lower case is not in the list of species, so it becomes "Autre". A date typed day
    // first is not in the stored form and is saved as empty.
    FormFields absent = form("X1", {{"espece", "bovin"}, {"dateNaissance", "14/03/2025"}, {"naissanceEstimee", "1"}});
    // Taking the field out is not the same as posting a wrong value: a missing sex takes the
    // default, while the unknown "Autre" above was refused.
    absent.erase("sexe");
    absent.erase("origine");
    f.send("POST", "/animaux/enregistrer", absent);
    f.send("POST", "/animaux/enregistrer", form("X2"));
    // A new animal is put at the head of the register. After X2 is saved, X1 is therefore at index
    // 1, and X2 at index 0 shows the value of an estimate box that was not posted.
    json::object draft = f.stored()[1].as_object();
    EXPECT_EQ(textField(draft, "espece"), "Autre");
    EXPECT_EQ(textField(draft, "sexe"), "Femelle") << "left out: the default";
    EXPECT_EQ(textField(draft, "origine"), "Né sur place");
    EXPECT_EQ(textField(draft, "dateNaissance"), "");
    EXPECT_EQ(draft.at("naissanceEstimee"), json::value(true));
    EXPECT_EQ(f.stored()[0].as_object().at("naissanceEstimee"), json::value(false));
}

// ---- Creation, edit, species change --------------------------------------------------------------------

TEST(AnimalsForm, CreationStoresTheTrimmedRecordFirstAndFollowsTheHerdsFarm)
{
    // The one existing code is ANI-0041, so the next must be ANI-0042. The herd belongs to e2
    // while the form posts e1.
    AnimalsApp f({with(animal("old"), {{"code", "ANI-0041"}})}, {herd("t1", "Laitières", "Bovin", "Actif", "e2")});
    auto reply = f.send("POST", "/animaux/enregistrer",
                        form(" NE-77 ", {{"nom", " Bella "},
                                         {"race", " Azawak "},
                                         {"troupeauId", "t1"},
                                         {"naissanceEstimee", "1"},
                                         {"dateNaissance", "2024-01-05"}}));
    EXPECT_TRUE(contains(reply.body, "✓ Animal ANI-0042 enregistré."));
    json::array rows = f.stored();
    ASSERT_EQ(rows.size(), 2u);
    // The created record comes before the older one.
    const json::object& created = rows[0].as_object();
    EXPECT_EQ(textField(created, "code"), "ANI-0042");
    EXPECT_EQ(textField(created, "identifiant"), "NE-77");
    EXPECT_EQ(textField(created, "nom"), "Bella");
    EXPECT_EQ(textField(created, "race"), "Azawak");
    EXPECT_EQ(textField(created, "elevageId"), "e2") << "the herd's farm wins over the chosen farm";
    EXPECT_EQ(textField(created, "statut"), "Présent");
    EXPECT_EQ(created.at("naissanceEstimee"), json::value(true));
    // Both stamps of a creation are the same instant; a later edit moves updatedAt.
    EXPECT_EQ(textField(created, "createdAt"), textField(created, "updatedAt"));
    // 36 characters is the length of a UUID written with its hyphens.
    EXPECT_EQ(textField(created, "id").size(), 36u);
    // Fields in the order of the record.
    auto it = created.begin();
    // The JSON object keeps the order in which fields were inserted, so walking it from the start
    // shows the order written to the store.
    EXPECT_EQ(it->key(), "id");
    EXPECT_EQ((++it)->key(), "code");
    EXPECT_EQ((++it)->key(), "identifiant");
    EXPECT_EQ(f.app->state().openDialog, "");
}

TEST(AnimalsForm, RefusalLeavesTheDialogAsTypedAndWritesNothing)
{
    AnimalsApp f({animal("a1")});
    f.send("GET", "/animaux/formulaire");
    // The tag of a1 in lower case: the comparison ignores case, so this is a duplicate.
    auto reply = f.send("POST", "/animaux/enregistrer", form("ne-a1"));
    EXPECT_TRUE(contains(reply.body, "Cet identifiant est déjà attribué à un autre animal."));
    EXPECT_FALSE(contains(reply.body, "dialog-root")) << "the dialog is not swapped";
    // The dialog opened at the start is still the current one, which goes with a reply that does
    // not redraw it: the browser keeps the typed values on view.
    EXPECT_EQ(f.app->state().openDialog, "animal");
    EXPECT_EQ(f.stored().size(), 1u);
}

TEST(AnimalsForm, EditKeepsStatusAndExitAndRefusesASpeciesChangeWithHistory)
{
    // This animal has left by a sale and is the mother of "veau". The exit fields show what an
    // edit must preserve, and the calf is the history that blocks a change of species.
    json::object sold = with(animal("a1"), {{"statut", "Vendu"}, {"dateSortie", "2025-01-02"}, {"motifSortie", "VTE"}});
    AnimalsApp f({sold, with(animal("veau"), {{"mereId", "a1"}})});
    // The form posts no status, exit or code. The edit has to lay the posted fields over the
    // stored record; building a new record from the form would lose them.
    auto edited = f.send("POST", "/animaux/enregistrer", form("NE-a1", {{"id", "a1"}, {"nom", "Reine"}}));
    EXPECT_TRUE(contains(edited.body, "✓ Fiche animal modifiée."));
    json::object record = f.storedAnimal("a1");
    EXPECT_EQ(textField(record, "nom"), "Reine");
    EXPECT_EQ(textField(record, "statut"), "Vendu");
    EXPECT_EQ(textField(record, "motifSortie"), "VTE");
    EXPECT_EQ(textField(record, "code"), "ANI-a1");
    // The application's clock is fixed at this instant, so the stamp can be compared exactly.
    EXPECT_EQ(textField(record, "updatedAt"), "2025-03-14T12:00:00.000Z");

    // A single calf naming the animal as its mother is enough to count as history.
    auto refused = f.send("POST", "/animaux/enregistrer", form("NE-a1", {{"id", "a1"}, {"espece", "Ovin"}}));
    EXPECT_TRUE(contains(refused.body, "Animal avec historique : espèce non modifiable."));
    EXPECT_EQ(textField(f.storedAnimal("a1"), "espece"), "Bovin");

    // An id that matches no record is refused; it must not fall back to a creation.
    auto gone = f.send("POST", "/animaux/enregistrer", form("NE-zz", {{"id", "zz"}}));
    EXPECT_TRUE(contains(gone.body, "Animal introuvable : modification refusée."));
}

TEST(AnimalsForm, ChangingTheSpeciesRedrawsWithItsBreedsAndEmptiesTheLinks)
{
    // Each species has a possible mother and a herd, so the lookups below could show a wrong one
    // if the species were ignored.
    AnimalsApp f({animal("vache"), animal("brebis", "Ovin"), animal("belier", "Ovin", "Mâle")},
                 {herd("t1", "Laitières"), herd("t2", "Moutons", "Ovin")});
    // This request redraws the form and saves nothing. What depends on the species (breed,
    // parents, herd) is emptied, and free text such as the name is kept.
    auto reply = f.send(
        "POST", "/animaux/formulaire/espece",
        form("NE-9",
             {{"espece", "Ovin"}, {"race", "Azawak"}, {"mereId", "vache"}, {"troupeauId", "t1"}, {"nom", "Typé"}}));
    EXPECT_TRUE(contains(reply.body, "<option value=\"Ara-Ara\">"));
    EXPECT_FALSE(contains(reply.body, "Azawak"));
    EXPECT_TRUE(contains(reply.body, "value=\"Typé\"")) << "typed values stay";
    // The ampersand is escaped because the address stands in an HTML attribute; the request made
    // further down uses a plain one.
    EXPECT_TRUE(contains(reply.body, "/animaux/parents?sexe=Femelle&amp;espece=Ovin"));
    EXPECT_FALSE(contains(reply.body, "NE-vache")) << "the mother is emptied";
    // The form carries no list of parents, just the address of a lookup, so the lookup is called
    // here to see what it would offer.
    auto mothers = f.app->handle(f.get("/animaux/parents?sexe=Femelle&espece=Ovin&q=")).body;
    EXPECT_TRUE(contains(mothers, "data-value=\"brebis\""));
    EXPECT_FALSE(contains(mothers, "vache"));
    // "%C3%A2" is the letter "â" of "Mâle" in UTF-8, percent-encoded. The search text "bel" is
    // part of the tag NE-belier.
    auto fathers = f.app->handle(f.get("/animaux/parents?sexe=M%C3%A2le&espece=Ovin&q=bel")).body;
    EXPECT_TRUE(contains(fathers, "data-value=\"belier\""));
    EXPECT_TRUE(contains(reply.body, "data-lookup-url=\"/troupeaux/choix?espece=Ovin\""));
    EXPECT_FALSE(contains(reply.body, "Laitières"));
    auto herds = f.app->handle(f.get("/troupeaux/choix?espece=Ovin&q=")).body;
    EXPECT_TRUE(contains(herds, "TRP-t2 · Moutons"));
    EXPECT_FALSE(contains(herds, "Laitières"));
    // The field that is posted must be empty too, not just the label on view, or saving would send
    // the old mother.
    EXPECT_TRUE(contains(reply.body, "name=\"mereId\" value=\"\""));
}

TEST(AnimalsForm, EditFormNeverOffersTheAnimalAsItsOwnParentAndNoFarmDisablesSaving)
{
    AnimalsApp f({animal("a1"), animal("a2")});
    auto edit = f.send("GET", "/animaux/formulaire?id=a1").body;
    EXPECT_TRUE(contains(edit, "Modifier la fiche animal"));
    EXPECT_TRUE(contains(edit, "Enregistrer les modifications"));
    EXPECT_TRUE(contains(edit, "exclure=a1"));
    // The text "ne" matches the tags of both animals whatever the case, so it is the exclusion
    // that keeps a1 out of the answer.
    auto mothers = f.app->handle(f.get("/animaux/parents?sexe=Femelle&espece=Bovin&exclure=a1&q=ne")).body;
    EXPECT_TRUE(contains(mothers, "data-value=\"a2\""));
    EXPECT_FALSE(contains(mothers, "data-value=\"a1\""));

    // An animal must belong to a farm, so with no farm the form explains what to do first and its
    // button is disabled.
    AnimalsApp empty({}, {}, json::array{});
    auto blank = empty.send("GET", "/animaux/formulaire").body;
    EXPECT_TRUE(contains(blank, "Créez d’abord un élevage dans le module Élevages."));
    EXPECT_TRUE(contains(blank, "<button type=\"submit\" class=\"btn btn-primary\" disabled>Créer la fiche</button>"));
}

TEST(AnimalsForm, StoredValuesNoLongerOfferedAreShownAndMeetTheirChecks)
{
    // The herd was dissolved, the mother became a male, the species is outside the list.
    json::object cow = with(animal("a1"), {{"troupeauId", "t3"}, {"mereId", "m"}});
    json::object odd = with(animal("z"), {{"espece", "Zébu"}});
    AnimalsApp f({cow, with(animal("m"), {{"sexe", "Mâle"}}), odd},
                 {herd("t1", "Laitières"), herd("t3", "Ancien", "Bovin", "Dissous")});
    // A stored link that has lost its validity is shown with a mark. Dropping it would make the
    // next save empty the field unnoticed.
    auto edit = f.send("GET", "/animaux/formulaire?id=a1").body;
    EXPECT_TRUE(contains(edit, "TRP-t3 · Ancien (n’est plus valide)"));
    EXPECT_TRUE(contains(edit, "NE-m (n’est plus valide)"));
    // Keeping the dissolved herd gets no exemption for being the stored value: the same check
    // applies as for a new choice.
    auto refused = f.send("POST", "/animaux/enregistrer", form("NE-a1", {{"id", "a1"}, {"troupeauId", "t3"}}));
    EXPECT_TRUE(contains(refused.body, "Le troupeau choisi doit être actif et de la même espèce."));
    auto mother = f.send("POST", "/animaux/enregistrer", form("NE-a1", {{"id", "a1"}, {"mereId", "m"}}));
    EXPECT_TRUE(contains(mother.body, "La mère doit être une femelle de la même espèce."));
    EXPECT_EQ(textField(f.storedAnimal("a1"), "troupeauId"), "t3") << "nothing changed behind the user's back";

    auto species = f.send("GET", "/animaux/formulaire?id=z").body;
    EXPECT_TRUE(contains(species, "Zébu (n’est plus valide)"));
    // Unlike the herd and the mother, a species outside the list is accepted when the record
    // already holds it. On a creation such a value would turn into "Autre".
    auto kept = f.send("POST", "/animaux/enregistrer", form("NE-z", {{"id", "z"}, {"espece", "Zébu"}}));
    EXPECT_TRUE(contains(kept.body, "✓ Fiche animal modifiée."));
    EXPECT_EQ(textField(f.storedAnimal("z"), "espece"), "Zébu");
}

TEST(AnimalsForm, SavingWritesOneRecord)
{
    AnimalsApp f({animal("a1"), animal("a2")});
    f.send("POST", "/animaux/enregistrer", form("NE-a1", {{"id", "a1"}, {"nom", "Reine"}}));
    json::array rows = f.stored();
    ASSERT_EQ(rows.size(), 2u);
    // An edit keeps the record's place, whereas a creation goes to the head of the register.
    EXPECT_EQ(textField(rows[0].as_object(), "nom"), "Reine") << "edited in place";
    // Comparing the whole object shows that the neighbour was written back with no field changed,
    // its stamp included.
    EXPECT_EQ(rows[1].as_object(), animal("a2"));
}

// ---- Exits, reinstatement, deletion ---------------------------------------------------------------------

TEST(AnimalsExit, DateMustFallBetweenEntryAndToday)
{
    struct Case
    {
        // The day typed for the exit, set against an entry on 2024-02-01 and a today of
        // 2025-03-14.
        const char* date;
        const char* expected;
    };
    // Both limits are included: the entry day and today pass, and one day beyond either is
    // refused. An empty date is refused as well.
    const Case cases[] = {{"2024-01-31", "Date de sortie invalide."},
                          {"2025-03-15", "Date de sortie invalide."},
                          {"", "Date de sortie invalide."},
                          {"2024-02-01", ""},
                          {"2025-03-14", ""}};
    // The rule is called directly, without an application. Its arguments are the exit date, today
    // and the entry date, and an empty result means accepted.
    for (const auto& c : cases)
        EXPECT_EQ(exitRefusal(c.date, "2025-03-14", "2024-02-01"), c.expected) << c.date;
}

TEST(AnimalsExit, ExitThenReinstatementButNeverASale)
{
    // One present animal for the full round trip, and one already sold, whose exit must stay.
    AnimalsApp f({with(animal("a1"), {{"nom", "Bella"}}), with(animal("v"), {{"statut", "Vendu"}})});
    // One day after today, so the date is refused and the animal must still be present.
    auto refused =
        f.send("POST", "/animaux/sortie/enregistrer", {{"id", "a1"}, {"statut", "Mort"}, {"date", "2025-03-15"}});
    EXPECT_TRUE(contains(refused.body, "Date de sortie invalide."));
    EXPECT_EQ(textField(f.storedAnimal("a1"), "statut"), "Présent");

    auto done = f.send("POST", "/animaux/sortie/enregistrer",
                       {{"id", "a1"}, {"statut", "Abattu"}, {"date", "2025-03-10"}, {"motif", " autoconsommation "}});
    EXPECT_TRUE(contains(done.body, "✓ Sortie enregistrée : NE-a1 · Bella (Abattu)."));
    // The reason is stored without the blanks typed around it.
    json::object exited = f.storedAnimal("a1");
    EXPECT_EQ(textField(exited, "statut"), "Abattu");
    EXPECT_EQ(textField(exited, "dateSortie"), "2025-03-10");
    EXPECT_EQ(textField(exited, "motifSortie"), "autoconsommation");

    // A reinstatement also empties the exit date, so that a present animal carries no trace of an
    // exit.
    auto back = f.send("POST", "/animaux/reintegrer?id=a1");
    EXPECT_TRUE(contains(back.body, "✓ Animal réintégré au cheptel."));
    EXPECT_EQ(textField(f.storedAnimal("a1"), "statut"), "Présent");
    EXPECT_EQ(textField(f.storedAnimal("a1"), "dateSortie"), "");

    // The message gives the reason: undoing a sale here would leave the invoice naming an animal
    // that is back in the herd.
    auto sold = f.send("POST", "/animaux/reintegrer?id=v");
    EXPECT_TRUE(
        contains(sold.body, "Animal vendu : la sortie est liée à une facture et ne peut pas être annulée ici."));
    EXPECT_EQ(textField(f.storedAnimal("v"), "statut"), "Vendu");
}

TEST(AnimalsLinks, EveryRegisterThatNamesTheAnimalCounts)
{
    // The calf names a1 both as father and as mother and still counts as one link, since animals
    // are counted and not fields.
    AnimalsApp f({animal("a1"), with(animal("veau"), {{"pereId", "a1"}, {"mereId", "a1"}}), animal("libre")});
    Store& store = f.store();
    // The first record counts although its target is a herd: naming the animal in animalId is
    // enough. The second names another animal.
    saveCollection(store, StorageKey::sante,
                   json::array{json::object{{"id", "s1"}, {"cible", "Troupeau"}, {"animalId", "a1"}},
                               json::object{{"id", "s2"}, {"animalId", "autre"}}});
    saveCollection(store, StorageKey::pesees, json::array{json::object{{"id", "p1"}, {"animalId", "a1"}}});
    // Two ways of being named in this register: among the young of a birth, and as the male.
    saveCollection(store, StorageKey::reproduction,
                   json::array{json::object{{"id", "r1"}, {"femelleId", "x"}, {"petitsIds", json::array{"a1"}}},
                               json::object{{"id", "r2"}, {"maleId", "a1"}}});
    // Written as raw text to hold shapes of differing form. The sale whose animalIds is an array
    // counts; a bare text in animalIds and a single animalId do not.
    store.set(StorageKey::ventes, R"([{"animalIds":["a1","b"]},{"animalIds":"a1"},{"animalId":"a1"}])");
    // health 1, weighing 1, reproduction 2, offspring 1 (one animal naming it twice), sale 1
    Registers& registers = f.app->state().registers;
    EXPECT_EQ(totalLinks(countLinks(registers, StorageKey::animaux, "a1")), 6u);
    EXPECT_EQ(totalLinks(countLinks(registers, StorageKey::animaux, "libre")), 0u);
}

TEST(AnimalsDeletion, RefusedWhileLinkedAndRecountedOnConfirmation)
{
    AnimalsApp f({animal("a1"), with(animal("veau"), {{"mereId", "a1"}}), animal("libre")});
    // The links are counted as soon as the confirmation is asked for, so the user gets the refusal
    // and its count straight away.
    auto linked = f.send("GET", "/animaux/supprimer/confirmer?id=a1").body;
    EXPECT_TRUE(contains(linked, "Suppression refusée : 1 enregistrement(s) liés (santé, pesées, reproduction, "
                                 "descendance, ventes). Déclarez plutôt une sortie."));

    auto ask = f.send("GET", "/animaux/supprimer/confirmer?id=libre").body;
    EXPECT_TRUE(contains(ask, "Supprimer cette fiche ?"));
    EXPECT_TRUE(contains(ask, "La fiche NE-libre sera supprimée de cet ordinateur."));
    // A weighing recorded meanwhile protects the record.
    saveCollection(f.store(), StorageKey::pesees, json::array{json::object{{"id", "p"}, {"animalId", "libre"}}});
    // The confirmation was given while the animal had no link. The weighing saved since then must
    // be seen by a second count at the moment of deletion, or it would be left pointing to a
    // missing animal.
    auto late = f.send("POST", "/animaux/supprimer", {{"id", "libre"}}).body;
    EXPECT_TRUE(contains(late, "Suppression refusée : historique lié."));
    EXPECT_EQ(f.stored().size(), 3u);

    // With the weighing gone the same request goes through, which shows that the refusal came from
    // the link alone.
    saveCollection(f.store(), StorageKey::pesees, json::array{});
    auto done = f.send("POST", "/animaux/supprimer", {{"id", "libre"}}).body;
    EXPECT_TRUE(contains(done, "✓ Fiche supprimée."));
    EXPECT_EQ(f.stored().size(), 2u);
}

TEST(AnimalsStore, RefusedWritesChangeNothing)
{
    AnimalsApp f({animal("a1"), with(animal("m"), {{"statut", "Mort"}})});
    // The raw text in the store and a copy of the rows in memory are both kept, as a failed save
    // could leave one changed and not the other.
    const std::string before = *f.store().get(StorageKey::animaux);
    json::array memory = *f.app->state().registers.rows(StorageKey::animaux);
    const std::string error = "Erreur : impossible de sauvegarder. Les modifications n’ont pas été appliquées.";
    struct Case
    {
        const char* name;
        const char* method;
        const char* path;
        FormFields fields;
        // Null for the reinstatement, which is sent here without a dialog.
        const char* dialog; // open before the write
    };
    // One case for each kind of write this screen makes. The dead animal m is there for the
    // reinstatement, which carries its id in the address and posts no field.
    const Case cases[] = {
        {"creation", "POST", "/animaux/enregistrer", form("NE-new"), "/animaux/formulaire"},
        {"edit", "POST", "/animaux/enregistrer", form("NE-a1", {{"id", "a1"}, {"nom", "X"}}),
         "/animaux/formulaire?id=a1"},
        {"exit",
         "POST",
         "/animaux/sortie/enregistrer",
         {{"id", "a1"}, {"statut", "Mort"}, {"date", "2025-03-14"}},
         "/animaux/sortie?id=a1"},
        {"reinstatement", "POST", "/animaux/reintegrer?id=m", {}, nullptr},
        {"deletion", "POST", "/animaux/supprimer", {{"id", "a1"}}, "/animaux/supprimer/confirmer?id=a1"},
    };
    for (const auto& c : cases) {
        // Closes what the previous case left open, since a failed save keeps its dialog. Otherwise
        // a case without a dialog of its own would start with the wrong one.
        f.send("POST", "/dialogue/fermer");
        if (c.dialog)
            f.send("GET", c.dialog);
        std::string dialog = f.app->state().openDialog;
        // Armed just before the request under test, after the dialog has been opened, so that the
        // refused write is the save itself.
        f.store().failNthWrite(1);
        auto reply = f.send(c.method, c.path, c.fields);
        EXPECT_TRUE(contains(reply.body, error)) << c.name;
        EXPECT_FALSE(contains(reply.body, "✓ Fiche")) << c.name;
        // The text must be identical, so even a rewrite with the same records in another form
        // would fail.
        EXPECT_EQ(*f.store().get(StorageKey::animaux), before) << c.name;
        // The rows in memory must match the store again, or the screen would show a change that
        // was not saved.
        EXPECT_EQ(*f.app->state().registers.rows(StorageKey::animaux), memory) << c.name;
        EXPECT_EQ(f.app->state().openDialog, dialog) << c.name << ": the dialog stays open";
        EXPECT_FALSE(contains(reply.body, "dialog-root")) << c.name << ": the dialog keeps what was typed";
    }
}

// ---- The screen --------------------------------------------------------------------------------------------

TEST(AnimalsScreen, CardsCoverTheWholeRegister)
{
    // Three present animals and three that have left: one dead and two sold. The cards of present
    // animals and the mortality therefore rest on different totals.
    AnimalsApp f({animal("f1"), animal("f2", "Ovin"), animal("m1", "Bovin", "Mâle"),
                  with(animal("d1"), {{"statut", "Mort"}}), with(animal("s1"), {{"statut", "Vendu"}}),
                  with(animal("s2"), {{"statut", "Vendu"}})});
    auto page = f.screen();
    // The two species are those of the present animals, Bovin and Ovin, and the females are f1 and
    // f2.
    EXPECT_EQ(test::cardValue(page, "Cheptel présent"), "3");
    EXPECT_TRUE(contains(page, "2 espèce(s)"));
    EXPECT_EQ(test::cardValue(page, "Femelles"), "2");
    EXPECT_EQ(test::cardValue(page, "Mâles"), "1");
    // One death among six animals ever registered, sold ones included.
    EXPECT_TRUE(contains(page, "dont 1 mort(s) · mortalité 16,7 %"));
    // An empty register has no total to divide by; the rate must read 0 % and not the result of a
    // division by zero.
    EXPECT_EQ(mortalityNote(countAnimals(json::array{})), "dont 0 mort(s) · mortalité 0 %");
}

TEST(AnimalsScreen, FiltersSearchStatusAndSpecies)
{
    // The three animals differ in herd, species, marks and status, so each filter picks out a
    // different set.
    AnimalsApp f({with(animal("a1"), {{"troupeauId", "t1"}}), with(animal("a2", "Ovin"), {{"signes", "Tache Blanche"}}),
                  with(animal("a3"), {{"statut", "Mort"}})},
                 {herd("t1", "Laitières du Fleuve")});
    // The pattern is the start of a table row followed by a code, so it counts rows and not other
    // mentions of an animal.
    EXPECT_EQ(occurrences(f.screen(), "<tr><td><strong>ANI-"), 2u) << "present animals by default";
    // The word is in the herd's name and not in the animal's record: the search also covers the
    // herd, ignoring case and blanks at the ends.
    auto herdSearch = f.filter(" fleuve ");
    EXPECT_TRUE(contains(herdSearch, "ANI-a1"));
    EXPECT_FALSE(contains(herdSearch, "ANI-a2"));
    EXPECT_TRUE(contains(f.filter("BLANCHE"), "ANI-a2"));
    auto exited = f.filter("", "Toutes", "Sortis");
    EXPECT_TRUE(contains(exited, "ANI-a3"));
    EXPECT_FALSE(contains(exited, "ANI-a1"));
    // Two cattle, the present a1 and the dead a3: "Tous" drops the status filter and the species
    // filter leaves out the sheep.
    EXPECT_EQ(occurrences(f.filter("", "Bovin", "Tous"), "<tr><td><strong>ANI-"), 2u);
    // Nothing found under a filter and nothing in the register are two situations with their own
    // messages; the empty application below covers the second.
    auto none = f.filter("introuvable");
    EXPECT_TRUE(contains(none, "Aucun résultat"));
    EXPECT_TRUE(contains(none, "Modifiez les filtres."));
    // Reset restores the defaults, and so does opening the module again.
    EXPECT_EQ(occurrences(f.screen(), "<tr><td><strong>ANI-"), 2u);
    // A filter is set again first, so the return to two rows comes from opening the module and not
    // from the reset before it.
    f.filter("", "Toutes", "Sortis");
    EXPECT_EQ(occurrences(f.send("GET", "/module?id=animaux").body, "<tr><td><strong>ANI-"), 2u);

    AnimalsApp empty;
    auto blank = empty.screen();
    EXPECT_TRUE(contains(blank, "Aucun animal enregistré"));
    EXPECT_TRUE(contains(blank, "Créez la fiche de votre premier animal."));
}

TEST(AnimalsScreen, RowShowsParentsWeightWithdrawalAndEscapesNames)
{
    json::object mother = with(animal("mere"), {{"identifiant", "MERE-1"}});
    // The identifier and the name hold markup, quotes and an ampersand, which must reach the page
    // as text. The birth date gives an age in days.
    json::object calf = with(animal("veau"), {{"identifiant", "<script>alert(1)</script>"},
                                              {"nom", "Rosa \"la grande\" & fils"},
                                              {"mereId", "mere"},
                                              {"troupeauId", "t1"},
                                              {"dateNaissance", "2025-02-12"}});
    AnimalsApp f({calf, mother}, {herd("t1", "Troupeau <b>")});
    // The weight shown is that of the latest date, 2025-03-01, not of the last row in the
    // register. 41.26 is rounded to one decimal and written with a comma: 41,3 kg.
    saveCollection(
        f.store(), StorageKey::pesees,
        json::array{json::object{{"id", "p1"}, {"animalId", "veau"}, {"date", "2025-03-01"}, {"poids", 41.26}},
                    json::object{{"id", "p2"}, {"animalId", "veau"}, {"date", "2025-02-20"}, {"poids", 38}}});
    // A treatment given to the herd, not to an animal by name. The withdrawal ends at its date
    // plus the delay: 10 March + 7 days = 17 March.
    saveCollection(f.store(), StorageKey::sante,
                   json::array{json::object{{"id", "s1"},
                                            {"statut", "Réalisé"},
                                            {"cible", "Troupeau"},
                                            {"troupeauId", "t1"},
                                            {"date", "2025-03-10"},
                                            {"delaiAttenteJours", 7}}});
    auto page = f.screen();
    EXPECT_FALSE(contains(page, "<script>alert"));
    EXPECT_TRUE(contains(page, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    // The lookup builds its own HTML, so its escaping is checked apart from the table's.
    auto lookup = f.app->handle(f.get("/animaux/parents?sexe=Femelle&espece=Bovin&q=script")).body;
    EXPECT_TRUE(contains(lookup, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_FALSE(contains(lookup, "<script>"));
    EXPECT_TRUE(contains(page, "Rosa &quot;la grande&quot; &amp; fils"));
    EXPECT_TRUE(contains(page, "Troupeau &lt;b&gt;"));
    EXPECT_TRUE(contains(page, "♀ MERE-1"));
    EXPECT_TRUE(contains(page, "♂ —"));
    EXPECT_TRUE(contains(page, "41,3 kg"));
    // From 12 February to today, 14 March 2025: 16 days left in February and 14 in March make 30.
    EXPECT_TRUE(contains(page, "30 j"));
    // The mother belongs to no herd, so the herd's treatment must not mark her row.
    EXPECT_EQ(occurrences(page, "Attente → 17/03/2025"), 1u) << "only the animal now in the treated herd";
}

// The cards and the identifier check read counts that each save brings up to date: after every kind of
// save they equal counts made afresh from the register.
TEST(AnimalsScreen, CountsFollowEachSaveAsAFreshCountWould)
{
    AnimalsApp f({animal("f1"), animal("m1", "Ovin", "Mâle")});
    // Compares the index the application keeps with counts made from the rows at that moment. The
    // step's name goes into the message, to tell which kind of save let them drift apart.
    auto check = [&](const char* step) {
        Registers& registers = f.app->state().registers;
        const AnimalIndex& index = animalIndex(registers);
        AnimalCounts fresh = countAnimals(*registers.rows(StorageKey::animaux));
        // Tying the seven counters makes one comparison of them, so a difference in any single one
        // fails the step.
        EXPECT_EQ(
            std::tie(index.counts.total, index.counts.present, index.counts.species, index.counts.females,
                     index.counts.males, index.counts.exited, index.counts.deaths),
            std::tie(fresh.total, fresh.present, fresh.species, fresh.females, fresh.males, fresh.exited, fresh.deaths))
            << step;
        // The identifier counts serve the duplicate check: a tag left behind by a rename or a
        // deletion would block its reuse, and a missing one would let a duplicate in.
        EXPECT_EQ(index.identifiers, identifierCounts(*registers.rows(StorageKey::animaux))) << step;
    };
    check("built");
    // A third species, so the species count has to grow and not just the totals.
    f.send("POST", "/animaux/enregistrer", form("NE-new", {{"espece", "Caprin"}}));
    check("created");
    // Changes the tag and the sex in one edit: the old values must be taken off the counts and the
    // new ones added.
    f.send("POST", "/animaux/enregistrer", form("NE-renamed", {{"id", "f1"}, {"sexe", "Mâle"}}));
    check("edited");
    f.send("POST", "/animaux/sortie/enregistrer", {{"id", "m1"}, {"statut", "Mort"}, {"date", "2025-03-14"}});
    check("exited");
    f.send("POST", "/animaux/reintegrer", {{"id", "m1"}});
    check("reinstated");
    // Removes the animal renamed above, so the tag to take off the counts is the new one and not
    // the one it started with.
    f.send("POST", "/animaux/supprimer", {{"id", "f1"}});
    check("deleted");
    // Two at the start, one created, one deleted.
    EXPECT_EQ(f.stored().size(), 2u);
}

TEST(AnimalsScreen, ListShowsAHundredRowsThenFetchesTheNextPage)
{
    json::array animals;
    // 230 animals make two full pages of 100 and a last one of 30.
    for (int i = 0; i < 230; ++i)
        animals.push_back(animal(("n" + std::to_string(i)).c_str()));
    AnimalsApp f(animals);
    auto first = f.screen();
    EXPECT_EQ(occurrences(first, "<tr><td><strong>ANI-"), 100u);
    // The address of the next page carries the number of rows already shown, and it is in the
    // reply as long as rows remain.
    EXPECT_TRUE(contains(first, "hx-get=\"/animaux/lignes?depuis=100\""));
    auto second = f.app->handle(f.get("/animaux/lignes?depuis=100")).body;
    EXPECT_EQ(occurrences(second, "<tr><td><strong>ANI-"), 100u);
    // Rows keep the register's order, so the second page starts at n100. The "<" after the code
    // makes the match end there.
    EXPECT_TRUE(contains(second, "ANI-n100<"));
    EXPECT_TRUE(contains(second, "depuis=200"));
    auto last = f.app->handle(f.get("/animaux/lignes?depuis=200")).body;
    EXPECT_EQ(occurrences(last, "<tr><td><strong>ANI-"), 30u);
    // The last page has no marker for more rows, which is what stops the browser from asking
    // again.
    EXPECT_FALSE(contains(last, "more-rows"));
}

// ---- The sheet and the growth curve -------------------------------------------------------------------------

TEST(AnimalsSheet, AssemblesGenealogyHealthReproductionAndProduction)
{
    // Three generations around "moi": mother and father, a grandmother through the mother alone,
    // and one calf. The bull appears in no parent field, just in the reproduction record.
    json::array animals{with(animal("moi"), {{"nom", "Bella"},
                                             {"mereId", "mere"},
                                             {"pereId", "pere"},
                                             {"troupeauId", "t1"},
                                             {"naissanceEstimee", true},
                                             {"dateNaissance", "2023-03-14"}}),
                        with(animal("mere"), {{"mereId", "gm"}}),
                        animal("pere", "Bovin", "Mâle"),
                        animal("gm"),
                        with(animal("petit"), {{"mereId", "moi"}}),
                        with(animal("taureau", "Bovin", "Mâle"), {{"nom", "Zébu"}})};
    AnimalsApp f(animals, {herd("t1", "Laitières")});
    // The first reaches the animal through its herd and the second by its own id. The third names
    // another animal, hence "Santé (2)" on the sheet.
    saveCollection(f.store(), StorageKey::sante,
                   json::array{json::object{{"id", "s1"},
                                            {"statut", "Réalisé"},
                                            {"cible", "Troupeau"},
                                            {"troupeauId", "t1"},
                                            {"date", "2025-03-12"},
                                            {"delaiAttenteJours", 5},
                                            {"type", "Traitement"},
                                            {"motif", "Trypanosomose"},
                                            {"produit", "Bérénil"}},
                               json::object{{"id", "s2"},
                                            {"statut", "Planifié"},
                                            {"cible", "Animal"},
                                            {"animalId", "moi"},
                                            {"date", "2025-04-01"},
                                            {"type", "Vaccination"},
                                            {"veterinaire", "Dr Issa"},
                                            {"prochainRappel", "2026-04-01"}},
                               json::object{{"id", "s3"}, {"cible", "Animal"}, {"animalId", "autre"}}});
    // One young alive out of two born, shown as 1/2 on the sheet.
    saveCollection(f.store(), StorageKey::reproduction,
                   json::array{json::object{{"id", "r1"},
                                            {"femelleId", "moi"},
                                            {"maleId", "taureau"},
                                            {"dateSaillie", "2024-05-02"},
                                            {"diagnostic", "Gestante"},
                                            {"dateMiseBasPrevue", "2025-02-09"},
                                            {"issue", "Mise bas normale"},
                                            {"nbVivants", 1},
                                            {"nbNes", 2}}});
    // Two of the three entries name this animal, and the sheet must count those two.
    f.store().set(StorageKey::production, R"([{"animalId":"moi"},{"animalId":"moi"},{"animalId":"x"}])");
    auto sheet = f.send("GET", "/animaux/fiche?id=moi").body;
    EXPECT_TRUE(contains(sheet, "FICHE ANIMAL · ANI-moi"));
    EXPECT_TRUE(contains(sheet, "🐄 NE-moi · Bella"));
    // The herd's treatment of 12 March with a delay of 5 days runs to 17 March, after today, so
    // the warning must show.
    EXPECT_TRUE(contains(sheet,
                         "⚠️ Délai d’attente sanitaire en cours jusqu’au 17/03/2025 : lait et viande non "
                         "commercialisables."));
    // Born on 14 March 2023 and seen on 14 March 2025, the animal is two years old that very day.
    // The mark comes from the estimated birth date.
    EXPECT_TRUE(contains(sheet, "2 ans (estimé) · né le 14/03/2023"));
    EXPECT_TRUE(contains(sheet, "Race non précisée"));
    // There is no weighing in this application, so no daily gain can be worked out and the chart
    // gives way to a sentence.
    EXPECT_TRUE(contains(sheet, "GMQ non calculable"));
    EXPECT_TRUE(contains(sheet, "Laitières"));
    EXPECT_TRUE(contains(sheet, "hx-get=\"/animaux/fiche?id=mere\""));
    EXPECT_TRUE(contains(sheet, "hx-get=\"/animaux/fiche?id=petit\""));
    EXPECT_TRUE(contains(sheet, "Grands-parents connus : </strong>NE-gm<"));
    EXPECT_TRUE(contains(sheet, "Croissance (0 pesée(s))"));
    EXPECT_TRUE(contains(sheet, "Au moins deux pesées sont nécessaires pour tracer la courbe de croissance."));
    EXPECT_TRUE(contains(sheet, "Santé (2)"));
    // The order goes by date: the planned vaccination of 1 April 2025 comes before the treatment
    // of 12 March, though it is stored after it.
    EXPECT_LT(sheet.find("Vaccination (planifié)"), sheet.find("Trypanosomose · Bérénil")) << "newest first";
    EXPECT_TRUE(contains(sheet, "Dr Issa"));
    EXPECT_TRUE(contains(sheet, "Reproduction (1)"));
    EXPECT_TRUE(contains(sheet, "NE-taureau · Zébu"));
    EXPECT_TRUE(contains(sheet, "1/2"));
    EXPECT_TRUE(contains(sheet, "Production individuelle enregistrée : 2 relevé(s) dans le module Production."));
    EXPECT_TRUE(contains(sheet, "hx-get=\"/animaux/formulaire?id=moi\""));

    // The grandmother has no parents, health records or reproduction, so each section must show
    // its own text for nothing known.
    auto orphan = f.send("GET", "/animaux/fiche?id=gm").body;
    EXPECT_TRUE(contains(orphan, "inconnue / extérieure"));
    EXPECT_TRUE(contains(orphan, "inconnu / extérieur"));
    EXPECT_TRUE(contains(orphan, "Grands-parents connus : </strong>—"));
    EXPECT_TRUE(contains(orphan, "Aucune intervention sanitaire enregistrée."));
    EXPECT_TRUE(contains(orphan, "Aucun événement de reproduction."));
}

TEST(AnimalsChart, PlacesWeighingsOnTheViewBox)
{
    json::object first{{"date", "2025-03-01"}, {"poids", 250}};
    json::object last{{"date", "2025-03-31"}, {"poids", 262.5}};
    // A weight of 0 is not a weighing and must not become a point, nor pull the scale down.
    json::object invalid{{"date", "2025-03-15"}, {"poids", 0}};
    // Given with the later date first: the function has to sort by date before placing the points.
    auto points = growthChartPoints({&last, &invalid, &first}, 170);
    ASSERT_EQ(points.size(), 2u);
    // The first date is at the left edge of the drawing area, x = 38, and the last at the right
    // edge, x = 602.
    EXPECT_DOUBLE_EQ(points[0].x, 38);
    EXPECT_DOUBLE_EQ(points[1].x, 602);
    // lo = 225, hi = 288.75: y = 142 − (w − lo) / 63.75 × 116.8
    EXPECT_NEAR(points[0].y, 142 - 25 / 63.75 * 116.8, 1e-9);
    // The scale runs from 0.9 times the lowest weight to 1.1 times the highest: 250 × 0.9 = 225
    // and 262.5 × 1.1 = 288.75, a span of 63.75. For 262.5 kg, y = 142 − 37.5 / 63.75 × 116.8,
    // about 73.29; y shrinks as the weight grows, since SVG counts downwards.
    EXPECT_NEAR(points[1].y, 142 - 37.5 / 63.75 * 116.8, 1e-9);

    std::string svg = growthChart({&first, &last}).str();
    EXPECT_TRUE(contains(svg, "viewBox=\"0 0 640 170\""));
    EXPECT_TRUE(contains(svg, "aria-label=\"Courbe de croissance\""));
    EXPECT_TRUE(contains(svg, "x1=\"38\" x2=\"602\" y1=\"142\" y2=\"142\""));
    // The same two points once written to the SVG, rounded to two decimals and without trailing
    // zeros: 96.2 and 73.29.
    EXPECT_TRUE(contains(svg, "points=\"38,96.2 602,73.29\""));
    EXPECT_TRUE(contains(svg, ">262,5 kg<"));
    EXPECT_TRUE(contains(svg, "y=\"162\""));
    EXPECT_TRUE(contains(svg, ">31/03/2025<"));

    // Two weighings on one day leave no time span to divide by. Both go to the middle, (38 + 602)
    // / 2 = 320.
    json::object sameDay{{"date", "2025-03-01"}, {"poids", 251}};
    auto together = growthChartPoints({&first, &sameDay}, 170);
    ASSERT_EQ(together.size(), 2u);
    EXPECT_DOUBLE_EQ(together[0].x, 320);
    EXPECT_DOUBLE_EQ(together[1].x, 320);
    // Weights within a kilogram: the divisor of 1 keeps the curve of a light animal flat.
    json::object chick{{"date", "2025-03-01"}, {"poids", 2}};
    // Here the scale would run from 2 × 0.9 = 1.8 to 2.5 × 1.1 = 2.75, a span of 0.95. As that is
    // under 1, the divisor is 1, so the heights are 2 − 1.8 = 0.2 and 2.5 − 1.8 = 0.7 of the
    // drawing area.
    json::object chickLater{{"date", "2025-03-08"}, {"poids", 2.5}};
    auto light = growthChartPoints({&chick, &chickLater}, 170);
    EXPECT_NEAR(light[0].y, 142 - 0.2 * 116.8, 1e-9);
    EXPECT_NEAR(light[1].y, 142 - 0.7 * 116.8, 1e-9);
    // One point draws no line, so a single weighing gives the explanatory sentence.
    EXPECT_TRUE(contains(growthChart({&first}).str(), "Au moins deux pesées"));
}

} // namespace
} // namespace ornaki

// ---- Electronic identification -------------------------------------------------------------------------

namespace ornaki {
namespace {

TEST(AnimalsElectronicNumber, FormsAcceptedAndRefused)
{
    struct Case
    {
        const char* typed;
        const char* canonical; // "" when refused
    };
    // Blanks, the no-break space included, may stand between groups of digits, and one dot may
    // follow the three digits of the country code. After that exactly 15 digits must remain;
    // letters, a hyphen or a dot elsewhere refuse the whole entry instead of being dropped.
    const Case cases[] = {
        {"250268500123456", "250268500123456"},
        {"250 268500123456", "250268500123456"},
        {"250.268500123456", "250268500123456"},
        {" 250 2685 0012 3456 ", "250268500123456"},      // a reader's or a person's groups of digits
        {"250\u00A0268500123456", "250268500123456"},     // a spreadsheet's no-break space
        {"999000000000001", "999000000000001"},           // a test tag
        {"900123456789012", "900123456789012"},           // a manufacturer's code
        {"25026850012345", ""},                           // 14 digits
        {"2502685001234567", ""},                         // 16 digits
        {"000268500123456", ""},                          // no country
        {"2502.68500123456", ""},                         // the dot elsewhere than after the country code
        {"250..268500123456", ""},
        {"250.268.500123456", ""},
        {"FR250268500123456", ""},
        {"250-268500123456", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The function returns no value for a refusal; value_or turns that into the empty text
        // used in the table.
        auto got = canonicalElectronicNumber(c.typed);
        EXPECT_EQ(got.value_or(""), std::string(c.canonical)) << "« " << c.typed << " »";
    }
    // Stored as 15 digits without a separator, and shown with a space after the three of the
    // country code.
    EXPECT_EQ(electronicNumberShown("250268500123456"), "250 268500123456");
}

TEST(AnimalsElectronicNumber, StoredCanonicalUniqueSearchedAndShown)
{
    // a1 holds a number and a2 has no such field at all, as in a record saved without one.
    AnimalsApp f({with(animal("a1"), {{"numeroElectronique", "250268500000001"}}), animal("a2")});
    struct Case
    {
        const char* name;
        const char* typed;
        const char* editedId;
        const char* expected;
    };
    // The second case types the number of a1 with a dot: duplicates are looked for after the entry
    // has been reduced to its 15 digits, not on the text as typed.
    const Case cases[] = {
        {"badly formed", "25026850000001", "", "Numéro électronique invalide : 15 chiffres, code pays en tête"},
        {"held by another animal, typed otherwise", "250.268500000001", "", "Ce numéro électronique est déjà attribué"},
        {"the animal holding it keeps it", "250 268500000001", "a1", "✓ "},
        {"given to another by an edit", "250268500000001", "a2", "Ce numéro électronique est déjà attribué"},
    };
    // The cases share one application and run in order. The refused ones write nothing and the
    // third saves a1 with its own number, so the fourth still finds that number taken.
    for (const auto& c : cases) {
        // An edit posts the animal's own tag, so the electronic number alone decides the outcome.
        // The temporary string behind c_str() lasts until the whole call ends, and form() has
        // copied it by then.
        FormFields fields = form(*c.editedId ? (std::string("NE-") + c.editedId).c_str() : "X9",
                                 {{"numeroElectronique", c.typed}});
        fields.erase("id");
        fields.emplace("id", c.editedId);
        EXPECT_TRUE(contains(f.send("POST", "/animaux/enregistrer", fields).body, c.expected)) << c.name;
    }
    // A new animal with spaces stores the 15 digits; none at all stays empty and is no duplicate.
    EXPECT_TRUE(contains(f.send("POST", "/animaux/enregistrer", form("X1", {{"numeroElectronique", "999 000000000042"}})).body, "✓ "));
    EXPECT_TRUE(contains(f.send("POST", "/animaux/enregistrer", form("X2", {{"numeroElectronique", ""}})).body, "✓ "));
    // A lone blank means no number, as an empty field does. X2 and X3 are both saved, so two
    // animals without a number do not clash.
    EXPECT_TRUE(contains(f.send("POST", "/animaux/enregistrer", form("X3", {{"numeroElectronique", " "}})).body, "✓ "));
    json::object made;
    // New animals are put at the head of the register, so X1 has been pushed down by X2 and X3. It
    // is looked up by its tag and not by its place.
    for (const auto& row : f.stored())
        if (textField(row.as_object(), "identifiant") == "X1")
            made = row.as_object();
    EXPECT_EQ(textOf(made, "numeroElectronique"), "999000000000042");
    // Found by the list's search as stored or as shown, and shown on the sheet.
    for (const char* needle : {"999000000000042", "999 0000000000", "268500000001"})
        EXPECT_TRUE(contains(f.filter(needle), "<strong>X1</strong>") || contains(f.filter(needle), "NE-a1")) << needle;
    // a2 must not be found: it has no number, as the edit that tried to give it one was refused.
    EXPECT_FALSE(contains(f.filter("999000000000042"), "NE-a2"));
    // The id was generated on creation, so it is read from the stored record to open the sheet.
    std::string sheet = f.send("GET", "/animaux/fiche?id=" + textOf(made, "id")).body;
    EXPECT_TRUE(contains(sheet, "N° électronique : </strong>999 000000000042"));
}

} // namespace
} // namespace ornaki
