// Users and roles: an administrative register of the people who work with the system. It controls neither
// sign-in nor access and holds no password; users are suspended, never deleted.
#pragma once

#include "core/json.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki::users {

inline constexpr std::array<std::string_view, 6> ROLES = {"Administrateur", "Responsable", "Agent de terrain",
                                                          "Vétérinaire",    "Comptable",   "Consultant"};
inline constexpr std::string_view DEFAULT_ROLE = "Agent de terrain";
inline constexpr std::array<std::string_view, 3> STATUS_FILTER = {"Tous", "Actif", "Suspendu"};

// What the search reads: last name, first name, user name, function, organisation and role.
std::string userSearchText(const json::object& user);
// The user name as compared for uniqueness: French lower case.
std::string identifiantKey(const json::object& user);

// The first refusal of the form's values (names and user name already trimmed), or "". `keys` holds
// `identifiantKey` of each user of `users`, in order; `editedId` is the user being edited ("" for a new one).
std::string userRefusal(const json::object& draft, const json::array& users, const std::vector<std::string>& keys,
                        std::string_view editedId);

struct UserCounts
{
    std::size_t total = 0, active = 0, admins = 0;
};
UserCounts userCounts(const json::array& users);

// A new active user from the form's values.
json::object newUser(const json::object& draft, std::string id, std::string createdAt);
// The stored user with the form's values, keeping its id, status and creation time.
json::object editedUser(const json::object& stored, const json::object& draft);
// "Actif" becomes "Suspendu", anything else "Actif".
json::object withStatusSwitched(const json::object& user);

} // namespace ornaki::users
