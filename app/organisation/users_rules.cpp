// Users and roles: search text, uniqueness of user names, counters and the records the form makes.
#include "users_rules.hpp"

#include "core/helpers.hpp"

namespace ornaki::users {

// A space goes before each field but the first, even when a field is empty, so the end of one
// never fuses with the start of the next: "Diallo" and "Awa" give "Diallo Awa". Case is left as
// stored.
std::string userSearchText(const json::object& user)
{
    std::string text;
    for (std::string_view field : {"nom", "prenom", "identifiant", "fonction", "structure", "role"}) {
        if (field != "nom")
            text += ' ';
        text += textOf(user, field);
    }
    return text;
}

std::string identifiantKey(const json::object& user)
{
    return lowerFr(textOf(user, "identifiant"));
}

std::string userRefusal(const json::object& draft, const json::array& users, const std::vector<std::string>& keys,
                        std::string_view editedId)
{
    for (std::string_view field : {"nom", "prenom", "identifiant"})
        if (trimmed(textField(draft, field)).empty())
            return "Nom, prénom et identifiant sont obligatoires.";
    // Reads the draft as it stands: the trimming in the loop above serves only the emptiness test,
    // so the user name must arrive already trimmed.
    std::string key = identifiantKey(draft);
    // Position i must mean the same user in both arrays. The edited user's own row is passed over
    // by id, otherwise saving without changing the user name would be refused.
    for (std::size_t i = 0; i < keys.size() && i < users.size(); ++i)
        if (keys[i] == key && textField(users[i].as_object(), "id") != editedId)
            return "Cet identifiant existe déjà.";
    return {};
}

UserCounts userCounts(const json::array& users)
{
    UserCounts counts;
    for (const auto& row : users) {
        const json::object& user = row.as_object();
        ++counts.total;
        // Each comparison adds 1 or 0, so a status other than "Actif" counts in the total alone.
        counts.active += textField(user, "statut") == "Actif";
        counts.admins += textField(user, "role") == "Administrateur";
    }
    return counts;
}

namespace {

// Shared by creation and editing, so it must not touch `id`, `statut` or `createdAt`, which the
// form does not supply.
void copyFormFields(json::object& user, const json::object& draft)
{
    for (std::string_view field : {"nom", "prenom", "identifiant"})
        user[field] = trimmed(textField(draft, field));
    for (std::string_view field : {"fonction", "structure", "role"})
        user[field] = textOf(draft, field);
}

} // namespace

json::object newUser(const json::object& draft, std::string id, std::string createdAt)
{
    json::object user{{"id", std::move(id)}};
    copyFormFields(user, draft);
    user["statut"] = "Actif";
    user["createdAt"] = std::move(createdAt);
    return user;
}

json::object editedUser(const json::object& stored, const json::object& draft)
{
    json::object user = stored;
    copyFormFields(user, draft);
    return user;
}

json::object withStatusSwitched(const json::object& user)
{
    json::object switched = user;
    switched["statut"] = textField(user, "statut") == "Actif" ? "Suspendu" : "Actif";
    return switched;
}

} // namespace ornaki::users
