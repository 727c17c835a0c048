// Users and roles: unique user names under French lower-casing, the search, suspension instead of deletion,
// the register written when the screen first opens, a store that refuses writes and hostile text.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"
#include "organisation/users_rules.hpp"

#include <gtest/gtest.h>

namespace ornaki {
namespace {

bool has(const std::string& text, std::string_view piece)
{
    return text.find(piece) != std::string::npos;
}

constexpr const char* REQUIRED = "Nom, prénom et identifiant sont obligatoires.";
constexpr const char* TAKEN = "Cet identifiant existe déjà.";
// The apostrophe is written as the entity because this text is looked for in drawn pages. The two
// texts above hold no apostrophe, so they match both the plain refusal returned by userRefusal and
// the page.
constexpr const char* STORAGE = "Sauvegarde locale impossible. Vérifiez l&#39;espace disponible.";

TEST(UsersRules, UserNamesAreUniqueUnderFrenchLowerCasing)
{
    auto users = json::parse(R"([{"id":"u1","identifiant":"agent1"},{"id":"u2","identifiant":"Élodie.K"}])").as_array();
    std::vector<std::string> keys;
    // Keys stand in the order of the users, one for each, and both lists go together to
    // userRefusal. Élodie.K must give the key that ÉLODIE.k gives, or the accented case below
    // fails.
    for (const auto& user : users)
        keys.push_back(users::identifiantKey(user.as_object()));
    // The first name is fixed, so a refusal here can come only from the last name or the user
    // name.
    auto draft = [](const char* identifiant, const char* nom = "Issa") {
        return json::object{{"nom", nom}, {"prenom", "Awa"}, {"identifiant", identifiant}};
    };
    struct Case
    {
        const char* name;
        json::object draft;
        // Empty for a user being created. When editing, the id excuses the user's own name: agent1
        // is accepted for u1, while AGENT1 is refused for u2 because u1 holds it.
        const char* editedId;
        // An empty text means the draft is accepted.
        std::string refusal;
    };
    const Case cases[] = {
        {"another case of an existing name", draft("Agent1"), "", TAKEN},
        {"accented capitals lower with their accents", draft("ÉLODIE.k"), "", TAKEN},
        {"an accent makes another name", draft("elodie.k"), "", ""},
        {"editing a user unchanged", draft("agent1"), "u1", ""},
        {"editing one user to another's name", draft("AGENT1"), "u2", TAKEN},
        {"a new name", draft("agent2"), "", ""},
        {"a name of spaces", draft("agent9", "   "), "", REQUIRED},
        {"an empty user name", draft(""), "", REQUIRED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(users::userRefusal(c.draft, users, keys, c.editedId), c.refusal) << c.name;
}

// ---- The screen ----------------------------------------------------------------------------------------

struct Users : test::AppFixture
{
    std::string open() { return send("GET", "/module?id=utilisateurs").body; }
    std::string post(const std::string& path, FormFields form = {}) { return send("POST", path, std::move(form)).body; }
    // An empty id creates a user, and the id of an existing one edits it. The spaces around the
    // first name and before the function are deliberate: the first is stored trimmed, the second
    // as typed, and a test below checks both.
    std::string save(const std::string& identifiant, const std::string& id = "", const std::string& role = "Comptable",
                     const std::string& nom = "Issa")
    {
        return post("/utilisateurs/enregistrer", {{"id", id},
                                                  {"nom", nom},
                                                  {"prenom", " Awa "},
                                                  {"identifiant", identifiant},
                                                  {"fonction", " Caissière"},
                                                  {"structure", ""},
                                                  {"role", role}});
    }
    Rows users() { return app->state().registers.rows(StorageKey::utilisateurs); }
    // The index must be below the number of users, as nothing checks it here. New users go first,
    // so index 0 is the last one created.
    std::string idAt(std::size_t i) { return textOf((*users())[i].as_object(), "id"); }
    // Reads the stored text itself rather than the parsed rows, so a test can tell a register
    // never written (no value) from an empty one ("[]") or from unreadable text.
    std::optional<std::string> raw() { return app->state().store.get(StorageKey::utilisateurs); }
};

TEST(UsersScreen, OpeningWritesAnEmptyRegisterAndSaysNoPasswordIsKept)
{
    Users f;
    // Nothing is stored until the screen opens, which shows that the "[]" found next was written
    // by the opening.
    EXPECT_FALSE(f.raw());
    std::string screen = f.open();
    EXPECT_EQ(f.raw().value_or("absent"), "[]");
    EXPECT_TRUE(has(screen, "Registre administratif local."));
    EXPECT_TRUE(has(screen, "Aucun mot de passe n&#39;est collecté."));
    EXPECT_TRUE(has(screen, "Aucun utilisateur à afficher. Utilisez « Nouvel utilisateur »"));
    EXPECT_TRUE(has(screen, "0 résultat(s)"));
    std::string form = f.send("GET", "/utilisateurs/formulaire").body;
    EXPECT_TRUE(has(form, "Créer un utilisateur"));
    EXPECT_FALSE(has(form, "password"));
    EXPECT_TRUE(has(form, R"(value="Agent de terrain" selected)"));

    // Broken text is put straight into the store. Opening must tell it from an absent register,
    // since writing "[]" over it would lose whatever could still be recovered.
    ASSERT_TRUE(f.app->state().store.set(StorageKey::utilisateurs, "{pas du json"));
    f.open();
    EXPECT_EQ(f.raw().value_or(""), "{pas du json") << "unreadable text is not overwritten by opening the screen";
}

TEST(UsersScreen, CreatesEditsAndRefusesDuplicateUserNames)
{
    Users f;
    f.open();
    std::string created = f.save("  agent1 ");
    EXPECT_FALSE(has(created, "toast-root")) << "no confirmation message";
    ASSERT_EQ(f.users()->size(), 1u);
    const json::object& user = (*f.users())[0].as_object();
    EXPECT_EQ(textOf(user, "identifiant"), "agent1");
    EXPECT_EQ(textOf(user, "prenom"), "Awa");
    EXPECT_EQ(textOf(user, "fonction"), " Caissière") << "function kept as typed";
    EXPECT_EQ(textOf(user, "statut"), "Actif");
    // A UTC time with milliseconds takes 24 characters, as in 2026-12-14T15:04:05.123Z.
    EXPECT_EQ(textOf(user, "createdAt").size(), 24u);
    EXPECT_FALSE(user.contains("code"));

    // Agent1 lowers to agent1, which the first user already holds. The refusal must reach the
    // form's own message area and leave the dialog alone, so the typed values are not lost.
    std::string refused = f.save("Agent1");
    EXPECT_TRUE(has(refused, TAKEN));
    EXPECT_TRUE(has(refused, R"(id="utilisateurs-formulaire-message")")) << "shown inside the form";
    EXPECT_FALSE(has(refused, "dialog-root")) << "the dialog stays as typed";
    // A last name of two spaces counts as missing. As this save is refused, agent2 stays free and
    // can be created at the end of the test.
    EXPECT_TRUE(has(f.save("agent2", "", "Comptable", "  "), REQUIRED));
    EXPECT_EQ(f.users()->size(), 1u);

    // Taken while agent1 is the only user. Once agent2 is created it takes index 0, and this id
    // must then be found at index 1.
    std::string id = f.idAt(0);
    f.save("agent1", id, "Vétérinaire");
    EXPECT_EQ(textOf((*f.users())[0].as_object(), "role"), "Vétérinaire") << "saving one's own name unchanged";
    EXPECT_EQ(textOf((*f.users())[0].as_object(), "createdAt"), textOf(user, "createdAt"));
    f.save("agent2");
    EXPECT_EQ(f.idAt(1), id) << "new users go first";
}

TEST(UsersScreen, SearchAndStatusFilter)
{
    Users f;
    f.open();
    // Both users have the first name Awa, so only the role and the last name tell them apart in
    // the cases below.
    f.save("vet1", "", "Vétérinaire", "Maïga");
    f.save("compta", "", "Comptable", "Garba");
    struct Case
    {
        const char* name;
        const char* search;
        const char* status;
        const char* count;
    };
    // The search reads the last name before the first, so "maïga awa" is found and "awa maïga" is
    // not. The trailing space of "vété " counts too: in Vétérinaire an r follows, so nothing
    // matches.
    const Case cases[] = {
        {"part of a role", "vété", "Tous", "1 résultat(s)"},
        {"upper case with accents", "VÉTÉ", "Tous", "1 résultat(s)"},
        {"the search is not trimmed", "vété ", "Tous", "0 résultat(s)"},
        {"first name and last name", "awa maïga", "Tous", "0 résultat(s)"},
        {"last name then first name", "maïga awa", "Tous", "1 résultat(s)"},
        {"status filter", "", "Suspendu", "0 résultat(s)"},
        {"all", "", "Tous", "2 résultat(s)"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(has(f.post("/utilisateurs/filtre", {{"recherche", c.search}, {"filtreStatut", c.status}}), c.count))
            << c.name;
}

TEST(UsersScreen, SuspensionReplacesDeletion)
{
    Users f;
    f.open();
    f.save("agent1");
    f.save("agent2", "", "Administrateur");
    std::string before = f.open();
    EXPECT_EQ(test::cardValue(before, "Comptes actifs"), "2");
    EXPECT_EQ(test::cardValue(before, "Profils administrateurs"), "1");
    EXPECT_FALSE(has(before, "Supprimer"));

    // Index 0 is agent2, the administrator created last. Suspending it lowers the active accounts
    // from 2 to 1, while the registered users stay at 2 because the row is kept.
    std::string after = f.post("/utilisateurs/statut?id=" + f.idAt(0));
    EXPECT_EQ(test::cardValue(after, "Comptes actifs"), "1");
    EXPECT_EQ(test::cardValue(after, "Utilisateurs enregistrés"), "2");
    EXPECT_TRUE(has(after, "Réactiver"));
    EXPECT_EQ(textOf((*f.users())[0].as_object(), "statut"), "Suspendu");
    // The same route works both ways: called on a suspended user, it makes the user active again.
    f.post("/utilisateurs/statut?id=" + f.idAt(0));
    EXPECT_EQ(textOf((*f.users())[0].as_object(), "statut"), "Actif");
}

TEST(UsersScreen, RefusedWritesChangeNothingAndShowTheStorageMessage)
{
    Users f;
    f.open();
    f.save("agent1");
    // Makes the next write fail, and only that one, which is why it is set again before the status
    // change below.
    f.app->state().store.failNthWrite(1);
    std::string failed = f.save("agent2");
    EXPECT_TRUE(has(failed, STORAGE));
    EXPECT_FALSE(has(failed, "dialog-root")) << "the dialog stays open as typed";
    EXPECT_EQ(f.users()->size(), 1u);

    f.app->state().store.failNthWrite(1);
    EXPECT_TRUE(has(f.post("/utilisateurs/statut?id=" + f.idAt(0)), STORAGE));
    EXPECT_EQ(textOf((*f.users())[0].as_object(), "statut"), "Actif");
    // The refused change left the user active, so this call is a first suspension that succeeds,
    // and not a return to active.
    std::string cleared = f.post("/utilisateurs/statut?id=" + f.idAt(0));
    EXPECT_FALSE(has(cleared, STORAGE)) << "the next successful write clears the message";

    Users fresh;
    // Set before the first opening, so the write that fails is the one creating the empty
    // register. The later save succeeds and clears the message.
    fresh.app->state().store.failNthWrite(1);
    EXPECT_TRUE(has(fresh.open(), STORAGE)) << "the opening write failed";
    fresh.save("agent1");
    EXPECT_FALSE(has(fresh.open(), STORAGE));
}

TEST(UsersScreen, HostileTextIsShownEscaped)
{
    Users f;
    f.open();
    // Markup goes into both the user name and the last name, so the list has to escape each of
    // them.
    f.save("<script>alert(1)</script>", "", "Comptable", "<img src=x onerror=alert(2)>");
    std::string screen = f.open();
    EXPECT_FALSE(has(screen, "<script>alert(1)"));
    EXPECT_FALSE(has(screen, "<img src=x"));
    EXPECT_TRUE(has(screen, "&lt;script&gt;alert(1)&lt;/script&gt;"));
    // The edit form draws the stored values again, apart from the list, so it needs its own check.
    EXPECT_FALSE(has(f.send("GET", "/utilisateurs/formulaire?id=" + f.idAt(0)).body, "<img src=x"));
}

} // namespace
} // namespace ornaki
