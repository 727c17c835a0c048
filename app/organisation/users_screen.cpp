// The users' screen ("utilisateurs") as a list-kit description: the notice that the register is informative
// only, the three counters, search and status filter, the form in a dialog, and the routes beyond the kit's:
//   /utilisateurs/statut?id=   POST: suspends an active user or reactivates a suspended one, at once
// The register is written once when the screen opens with none stored; a failed write shows the storage
// message at the top of the screen until a write succeeds.
#include "users.hpp"

#include "users_rules.hpp"

#include "core/helpers.hpp"
#include "core/list_kit.hpp"

#include <algorithm>
#include <memory>

namespace ornaki {

namespace {

constexpr std::string_view KEY = StorageKey::utilisateurs;
constexpr std::string_view MODULE = "utilisateurs";
constexpr const char* STORAGE_FAILED = "Sauvegarde locale impossible. Vérifiez l'espace disponible.";
// Used both for an empty register and for a search that finds nothing.
constexpr const char* NO_USER =
    "Aucun utilisateur à afficher. Utilisez « Nouvel utilisateur » pour créer la première fiche.";
// Beside the filters: the opening write failed, and no write has succeeded since.
constexpr std::string_view OPENING_FAILED = "_ouvertureEchouee";

// `identifiantKey` of each user, in register order, following one-record edits.
const std::vector<std::string>& identifiantKeys(Registers& registers)
{
    auto key = [](const json::object& user) { return users::identifiantKey(user); };
    // Kept between calls so that each check of the form need not lower-case the whole register
    // again. The first function builds the list, the second patches it after record edits; both go
    // through the same `key`, since a differing rule would make results depend on which path ran
    // last.
    return registers.derived<std::vector<std::string>>(
        "utilisateurs:identifiants", {KEY},
        [&] {
            // One entry is pushed for each row, with none skipped, even for an empty user name:
            // `userRefusal` pairs key i with user i.
            std::vector<std::string> keys;
            for (const auto& row : *registers.rows(KEY))
                keys.push_back(key(row.as_object()));
            return keys;
        },
        [&](std::vector<std::string>& keys, std::string_view, const Registers::Changes& changes,
            const json::array& rows) { return patchAligned(keys, changes, rows, key); });
}

// None of the fields is marked as required. The three starred ones are checked by `userRefusal`,
// which answers with a single sentence for all of them.
kit::Fields userFields()
{
    using kit::FieldKind;
    return {
        {.name = "nom", .label = "Nom *", .trim = true},
        {.name = "prenom", .label = "Prénom *", .trim = true},
        {.name = "identifiant", .label = "Identifiant *", .trim = true},
        {.name = "fonction", .label = "Fonction"},
        {.name = "structure", .label = "Structure"},
        {.name = "role",
         .label = "Rôle administratif",
         .kind = FieldKind::Choice,
         .choices = ui::optionsOf(users::ROLES),
         .fallback = std::string(users::DEFAULT_ROLE)},
    };
}

kit::FormScreen userForm()
{
    kit::FormScreen form;
    form.dialogName = "utilisateur";
    form.kicker = "ADMINISTRATION";
    form.titleNew = "Créer un utilisateur";
    form.titleEdit = "Modifier l'utilisateur";
    form.submitEdit = "Enregistrer";
    form.refusalsInForm = true;
    form.fields = [](const kit::View&) { return userFields(); };
    // Holds the same six keys as `userFields`; status and creation time are missing because
    // `newUser` sets them.
    form.blank = [](const kit::View&) {
        return json::object{{"nom", ""},      {"prenom", ""},    {"identifiant", ""},
                            {"fonction", ""}, {"structure", ""}, {"role", users::DEFAULT_ROLE}};
    };
    // For a new user the id passed is empty, so no stored user that has an id is exempt from the
    // uniqueness check. When editing, the stored id exempts that one user.
    form.refusal = [](const kit::View& view, const json::object& draft, const json::object* stored) {
        Registers& registers = view.state.registers;
        return users::userRefusal(draft, *registers.rows(KEY), identifiantKeys(registers),
                                  stored ? textField(*stored, "id") : std::string_view());
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object* stored, MultiKeyWrite& op) {
        view.state.form(MODULE).erase(OPENING_FAILED); // shown again by the failure line if this write fails
        // An edit starts from the stored record, which keeps what the form does not show. A new
        // user gets its id and creation time here and goes to the front of the register.
        if (stored)
            op.records(KEY).put(users::editedUser(*stored, draft));
        else
            op.records(KEY).prepend(users::newUser(draft, newUuid(), nowIsoUtc(view.state.clock)));
        // No success text is given, unlike the trainings form.
        return kit::Saved{};
    };
    form.saveFailed = STORAGE_FAILED;
    return form;
}

// Green for an active user, amber otherwise.
Html statusText(std::string_view statut)
{
    return el("span", {{"class", "status-text"}, {"style", statut == "Actif" ? "color:#087445" : "color:#a66a18"}},
              statut);
}

// An empty half becomes a dash, so the cell keeps its two lines: a function without a structure
// still shows "—" below it.
Html functionAndStructure(const json::object& user)
{
    auto orDash = [](std::string_view text) { return text.empty() ? std::string("—") : std::string(text); };
    return Html(orDash(textField(user, "fonction"))) + voidEl("br", {}) + Html(orDash(textField(user, "structure")));
}

Html notice(const kit::View& view)
{
    Html out = el("div", {{"class", "notice"}},
                  el("strong", {}, "Registre administratif local.") +
                      Html(" Les rôles enregistrés ici ne contrôlent pas encore la connexion ni l'accès aux modules. "
                           "Aucun mot de passe n'est collecté."));
    // Only the presence of the flag counts, not its value. It is set by `writeOnOpening` and
    // erased by a save, a status switch or a later opening write that succeeds.
    if (view.state.form(MODULE).contains(OPENING_FAILED))
        out += el("div", {{"role", "alert"}}, ui::messageLine(STORAGE_FAILED));
    return out;
}

// Must stay the same test as in `withStatusSwitched`: it chooses the button, the other chooses the
// new status. A user with any status but "Actif" is offered "Réactiver" and becomes "Actif".
bool isActive(const json::object& user)
{
    return textField(user, "statut") == "Actif";
}

kit::ListScreen usersScreen()
{
    kit::ListScreen screen;
    screen.module = MODULE;
    screen.key = KEY;
    screen.kicker = "ADMINISTRATION · ORNAKI BOVARA";
    screen.title = "Utilisateurs et permissions";
    screen.sentence = "Gestion administrative des comptes, des fonctions et des rôles.";
    screen.notice = notice;
    screen.cards = [](const kit::View& view) {
        // Counted over the whole register, so the cards do not move when a search or a filter
        // narrows the table.
        users::UserCounts counts = users::userCounts(*view.state.registers.rows(KEY));
        return ui::cardRow(ui::card("Utilisateurs enregistrés", std::to_string(counts.total), "👥") +
                           ui::card("Comptes actifs", std::to_string(counts.active), "✅") +
                           ui::card("Profils administrateurs", std::to_string(counts.admins), "🛡️"));
    };
    // `shown` comes from the kit with each drawing, whereas the cards above count the register for
    // themselves.
    screen.resultsHeader = [](const kit::View&, std::size_t shown) {
        return el("div", {{"class", "results-header"}},
                  el("h3", {}, "Registre des utilisateurs") +
                      el("span", {{"class", "muted"}}, std::to_string(shown) + " résultat(s)") +
                      ui::actionButton("+ Nouvel utilisateur", "get", "/utilisateurs/formulaire"));
    };
    // `trimNeedle` is off, so spaces typed at either end stay part of what is searched. They can
    // match, since `userSearchText` puts spaces between the fields.
    screen.search =
        kit::Search{.name = "recherche",
                    .placeholder = "Rechercher un nom, un identifiant, une structure...",
                    .text = [](const json::object& user, const kit::View&) { return users::userSearchText(user); },
                    .label = "Rechercher un utilisateur",
                    .trimNeedle = false};
    kit::Filter status;
    status.name = "filtreStatut";
    status.label = "Filtrer par statut";
    status.choices = ui::optionsOf(users::STATUS_FILTER);
    status.defaultValue = "Tous";
    status.field = "statut";
    // "Tous" is a choice of the filter and not a status, so it has to be let through before the
    // exact comparison. A record whose status is neither "Actif" nor "Suspendu" shows up only
    // under "Tous".
    status.keepsText = [](std::string_view statut, std::string_view value) {
        return value == "Tous" || statut == value;
    };
    screen.filters = {status};
    screen.columns = {
        {"Utilisateur", [](const json::object& user,
                           const kit::View&) { return Html(textOf(user, "prenom") + " " + textOf(user, "nom")); }},
        kit::textColumn("Identifiant", "identifiant"),
        {"Fonction / structure", [](const json::object& user, const kit::View&) { return functionAndStructure(user); }},
        kit::textColumn("Rôle", "role"),
        {"Statut", [](const json::object& user, const kit::View&) { return statusText(textField(user, "statut")); }},
    };
    // The conditions on the last two actions are exact opposites, so a row offers one of them.
    // Both post to the same route, which works out the direction from the stored status and not
    // from the button pressed.
    screen.actions = {{"Modifier", "formulaire"},
                      {"Suspendre", "statut", "post", "ghost", isActive, {}},
                      {"Réactiver", "statut", "post", "ghost", [](const json::object& u) { return !isActive(u); }, {}}};
    auto noUser = [](const kit::View&) { return el("p", {{"class", "empty"}}, NO_USER); };
    screen.emptyRegister = noUser;
    screen.noResult = noUser;
    screen.form = userForm();
    screen.messages = kit::Messages::StatusLine;
    return screen;
}

Response switchStatus(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    Reply reply(state);
    // The id comes from the request and may name a user that is no longer in the register, hence
    // the null test before anything is read.
    const json::object* user = state.registers.recordById(KEY, request.param("id"));
    // The list is redrawn along with the message because the page still shows a row that the
    // register does not have.
    if (!user)
        return kit::message(kit::redraw(reply, screen), screen, "Cette fiche n’existe plus.", false).done();
    // The switched record is a separate copy, so the stored one is not altered by hand and changes
    // only through the operation.
    MultiKeyWrite op = state.registers.operation();
    op.records(KEY).put(users::withStatusSwitched(*user));
    // On failure only the message is sent, without a redraw: the switch did not take effect, so
    // the table has nothing new to show.
    if (!kit::commit(op))
        return kit::message(reply, screen, STORAGE_FAILED, false).done();
    // Erased before the redraw, because `notice` reads the flag while drawing and would otherwise
    // still show the storage alert after a successful write.
    state.form(MODULE).erase(OPENING_FAILED);
    return kit::redraw(reply, screen).done();
}

// The register is written when the screen opens with none stored; unreadable text is left for a later save.
void writeOnOpening(AppState& state)
{
    // The hook is registered on the router as a whole, so reloads of other modules arrive here too
    // and must not create this register.
    if (state.currentModule != MODULE)
        return;
    // Looks for the key and does not try to read its value, so text that cannot be parsed still
    // counts as stored and is not replaced by an empty list.
    std::vector<std::string> keys = state.store.keys();
    if (std::find(keys.begin(), keys.end(), KEY) != keys.end())
        return;
    // As long as the key is missing, each reload of this screen tries again, and the first success
    // removes the alert.
    if (saveCollection(state.store, KEY, json::array()))
        state.form(MODULE).erase(OPENING_FAILED);
    else
        state.form(MODULE)[OPENING_FAILED] = true;
}

} // namespace

void registerUserScreens(Router& router)
{
    // The description is shared because the status route needs it at each request, long after this
    // function has returned; the handler's copy of the pointer keeps it alive.
    auto screen = std::make_shared<const kit::ListScreen>(usersScreen());
    kit::registerListScreen(router, *screen);
    router.post("/utilisateurs/statut",
                [screen](AppState& state, const Request& request) { return switchStatus(state, *screen, request); });
    router.onReload.push_back(writeOnOpening);
}

} // namespace ornaki
