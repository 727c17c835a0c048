/*
 * Serves the central database as a small web application of three screens, from a reading held in
 * memory. The constructor checks the address and the schema version, then makes the first reading;
 * `handle` turns a request into a change of state, a new reading where one is needed, and a
 * redrawn page. `read` refreshes `reading_` and `error_` together, and `app` shows either the
 * current screen or the error with a retry button. The filters work on the figures already read,
 * while choosing an installation, opening the installations table or refreshing queries the
 * database again. Requests other than GET are accepted from a fixed list of paths, and the rest
 * get a 403.
 */
#include "central/central_mode.hpp"

#include "consolidation/consolidation.hpp"
#include "core/assets.hpp"
#include "core/helpers.hpp"
#include "core/ui.hpp"

#include <algorithm>
#include <stdexcept>

namespace ornaki::central {

namespace {

struct Screen
{
    std::string_view id, icon, label;
};
// The ids are the values `module_` can take and must match the tests in `screen` and `read`.
// "national" is not tested there: it is the screen shown when neither of the other two matches.
constexpr Screen SCREENS[] = {
    {"national", "🇳🇪", "Tableau national"},
    {"decision", "📊", "Business Intelligence"},
    {"installations", "🖥️", "Installations"},
};

constexpr std::string_view READ_ONLY = "Mode central en lecture seule : cette action n'est pas disponible.";

std::string count(std::size_t n)
{
    return formatNumberFr(static_cast<double>(n), 0);
}

std::string nameOf(const InstallationRow& row)
{
    return row.nom.empty() ? "Installation sans nom" : row.nom;
}

// Pages carry the figures of the last reading, so the browser is told not to store them; a kept
// copy could show figures older than the server's.
Response html(std::string body)
{
    Response response;
    response.body = std::move(body);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

} // namespace

// Each step needs the one before it: a parsed address, an open connection, a matching schema, then
// the reading. A failure in the first three throws, while a failed reading is kept in `error_`, so
// the object still exists and the page can offer another try.
CentralMode::CentralMode(const std::filesystem::path& passfile, std::string_view typed)
{
    auto parsed = consolidation::parseCentralAddress(typed);
    if (auto* refusal = std::get_if<std::string>(&parsed))
        throw std::runtime_error(*refusal);
    // Tested before the connection is opened, so an address that contains a password stops here
    // without reaching the server.
    if (!std::get<consolidation::CentralAddress>(parsed).password.empty())
        throw std::runtime_error("Le mot de passe ne doit pas figurer dans la commande : donnez-le par la variable "
                                 "PGPASSWORD ou le fichier ~/.pgpass.");
    uri_ = std::get<consolidation::CentralAddress>(parsed).uri;
    consolidation::OpenedCentral opened = consolidation::openCentral(passfile, uri_, true);
    if (!opened.error.empty())
        throw std::runtime_error(opened.error);
    // From here the connection belongs to this object, which closes it with `PQfinish`.
    connection_ = std::move(opened.connection);
    std::string error;
    int version = consolidation::centralSchemaVersion(connection_.get(), error);
    // A negative version means the query failed and `error` says why. Zero is a valid answer, a
    // database not prepared yet, and gets its own message below.
    if (version < 0)
        throw std::runtime_error("Impossible de lire la version de la base centrale (" + error + ").");
    // The versions must be equal, not merely recent enough, because the queries rely on the tables
    // and SQL functions of one schema. A lower or higher number tells the user which side to
    // update.
    if (version != consolidation::CENTRAL_SCHEMA_VERSION)
        throw std::runtime_error(
            version == 0 ? "La base centrale n'est pas préparée : lancez d'abord ornaki-bovara --central-init."
            : version < consolidation::CENTRAL_SCHEMA_VERSION
                ? "La base centrale est d'un schéma plus ancien (" + std::to_string(version) +
                      ") : mettez-la à jour avec ornaki-bovara --central-init."
                : "La base centrale a été préparée par une version plus récente de l'application (schéma " +
                      std::to_string(version) + ") : mettez l'application à jour.");
    read();
}

// Replaces the reading as a whole. It depends on `module_` and `installation_`, so callers set
// these first.
void CentralMode::read()
{
    std::string error;
    // Counting the records of every installation is costly and one screen shows them, so the other
    // screens read without the counts.
    bool withCounts = module_ == "installations";
    reading_ = readCentral(connection_.get(), installation_, withCounts, cache_, error);
    // An error on a live connection is a refused query, which would fail again, so it is reported
    // at once. A new try is made just when the connection itself is lost.
    if (!error.empty() && PQstatus(connection_.get()) != CONNECTION_OK) {
        // The server went away meanwhile: one new connection, one new try.
        PQreset(connection_.get());
        // `readCentral` clears `error` when it starts, so a second try that works also removes the
        // message of the first.
        if (PQstatus(connection_.get()) == CONNECTION_OK)
            reading_ = readCentral(connection_.get(), installation_, withCounts, cache_, error);
        else
            error = consolidation::connectionRefusal(PQerrorMessage(connection_.get()));
    }
    // Rebuilt at each reading, so one that succeeds takes the message off the page.
    error_ = error.empty() ? std::string() : "Lecture de la base centrale impossible : " + error;
    // A chosen installation that is no longer there: back to all of them.
    if (!installation_.empty() && std::none_of(reading_.installations.begin(), reading_.installations.end(),
                                               [&](const InstallationRow& row) { return row.id == installation_; })) {
        // The nested call finds `installation_` empty and skips this block, so the recursion goes
        // one level deep. After a failed reading no further query is made and the message stays.
        installation_.clear();
        if (error_.empty())
            read();
    }
}

// Describes whose figures are on screen: the chosen installation first, else the case where nobody
// has finished a push, else the number of installations with their oldest push.
std::string CentralMode::perimeter() const
{
    constexpr std::string_view NOT_OFFICIAL = " Aucun chiffre présenté ici ne constitue une statistique nationale "
                                              "officielle.";
    std::size_t pushed = 0;
    std::string oldest;
    const InstallationRow* chosen = nullptr;
    for (const auto& row : reading_.installations) {
        if (row.id == installation_)
            chosen = &row;
        // Comes after the search for the chosen row, so an installation whose first push is
        // unfinished is still found and described. It is merely left out of the count and of the
        // oldest date.
        if (row.lastPushDate.empty())
            continue;
        ++pushed;
        // The dates are written YYYY-MM-DD, so comparing them as text follows the calendar:
        // "2023-12-31" comes before "2024-01-02".
        if (oldest.empty() || row.lastPushDate < oldest)
            oldest = row.lastPushDate;
    }
    if (chosen)
        return "Périmètre : données de l'installation « " + nameOf(*chosen) +
               " » telles qu'envoyées à la base centrale" +
               (chosen->lastPushDate.empty() ? std::string(" (envoi en cours, jamais terminé).")
                                             : " le " + formatDateFr(chosen->lastPushDate) + ".") +
               std::string(NOT_OFFICIAL);
    // Past this point `oldest` holds a date, which the last sentence needs.
    if (pushed == 0)
        return "Périmètre : aucune installation n'a encore terminé d'envoi vers la base centrale." +
               std::string(NOT_OFFICIAL);
    return "Périmètre : données des " + count(pushed) +
           " installation(s) ORNAKI Bovara qui ont envoyé leurs registres à la base centrale ; l'envoi le plus "
           "ancien date du " +
           formatDateFr(oldest) + "." + std::string(NOT_OFFICIAL);
}

// The record counts are real only after a reading made with `withCounts`; `handle` makes one on
// entering this screen.
Html CentralMode::installationsScreen()
{
    Html rows;
    for (const auto& row : reading_.installations)
        rows += el("tr", {{"data-installation", row.id}},
                   el("td", {}, nameOf(row)) + el("td", {}, row.region.empty() ? "—" : row.region) +
                       el("td", {}, row.lastPush.empty() ? "Aucun envoi terminé" : row.lastPush) +
                       el("td", {}, count(row.records)) + el("td", {}, el("code", {}, row.id)));
    return ui::pageHeader("BASE CENTRALE", "Installations",
                          "Les installations ORNAKI Bovara qui envoient leurs registres à la base centrale.") +
           ui::section(
               {}, "Installations et derniers envois",
               el("p", {{"class", "hint"}},
                  "Enregistrements : ceux que l'installation a envoyés et n'a pas supprimés depuis.") +
                   (reading_.installations.empty()
                        ? el("p", {{"class", "empty"}}, "Aucune installation n'a encore envoyé de données.")
                        : ui::table({"Installation", "Région", "Dernier envoi", "Enregistrements", "Identifiant"},
                                    rows)));
}

Html CentralMode::screen()
{
    if (module_ == "decision")
        return decision::intelligenceView(
            reading_.intelligence, decision::intelligenceCategory(intelligenceForm_),
            {"Tableau de bord décisionnel · Indicateurs calculés à partir des enregistrements envoyés à la base "
             "centrale par les installations ORNAKI Bovara.",
             "Actualisation manuelle · Données lues dans la base centrale, jamais modifiées · Les résultats "
             "dépendent des enregistrements envoyés et des formats de stockage des modules."});
    if (module_ == "installations")
        return installationsScreen();
    decision::NationalFilters filters = decision::nationalFilters(nationalForm_);
    // The view is built from the index in memory at each display, which is why a change of place
    // or chain needs no query.
    return decision::nationalView(decision::buildNational(reading_.national, filters), filters,
                                  {"● BASE CENTRALE", perimeter(), "présents dans la base centrale",
                                   "ORNAKI Bovara · Base centrale · Lecture seule · Unités de production conservées "
                                   "séparément · Aucun ajout aux stocks."});
}

Html CentralMode::app(bool oob)
{
    Html tabs;
    for (const auto& s : SCREENS) {
        bool chosen = s.id == module_;
        tabs += el("button",
                   {{"type", "button"},
                    {"class", chosen ? "btn btn-primary" : "btn btn-ghost"},
                    {"aria-pressed", chosen ? "true" : "false"},
                    {"data-ecran", s.id},
                    {"hx-post", "/centrale/ecran?id=" + std::string(s.id)},
                    {"hx-swap", "none"}},
                   el("span", {{"aria-hidden", "true"}}, s.icon) + Html(" ") + Html(s.label));
    }
    // The empty value stands for all the installations, as it does in `installation_`, so the
    // select marks the right option without a special case.
    std::vector<ui::Option> options{{"", "Toutes les installations"}};
    for (const auto& row : reading_.installations)
        options.push_back({row.id, nameOf(row) + (row.region.empty() ? "" : " · " + row.region)});
    // A change in the select sends the request. The submit handler returns false so that the
    // browser does not also submit the form and load a new page.
    Html choice = el("form",
                     {{"class", "toolbar"},
                      {"hx-post", "/centrale/installation"},
                      {"hx-trigger", "change"},
                      {"hx-swap", "none"},
                      {"onsubmit", "return false"}},
                     ui::field("Installation", ui::select("installation", options, installation_)));
    Html top = el("header",
                  {{"class", "topbar"},
                   {"style", "display:flex;flex-wrap:wrap;gap:12px;align-items:center;justify-content:space-between"}},
                  el("div", {},
                     el("strong", {}, "ORNAKI Bovara · Base centrale") +
                         el("small", {{"style", "display:block"}}, "Lecture seule · " + uri_)) +
                      el("nav", {{"class", "toolbar"}, {"role", "group"}, {"aria-label", "Écrans"}}, tabs) + choice);
    // After a failed reading the message takes the place of the figures, but the header with its
    // tabs and installation choice stays usable.
    Html body = error_.empty() ? screen()
                               : ui::messageLine(error_) +
                                     ui::actionButton("↻ Réessayer", "post", "/centrale/actualiser", "ghost");
    Attrs attrs;
    attrs.add("id", "app").add("class", "central").add("style", "padding:16px 20px;display:grid;gap:12px");
    if (oob)
        attrs.add("hx-swap-oob", "true");
    return el("div", attrs, top + el("section", {{"id", "screen"}, {"class", "screen"}}, body));
}

// The order of the tests matters: the root page, then embedded files, then other GET addresses,
// and last the actions. Each accepted action ends with the whole application redrawn, except the
// domain filter, which returns its bars alone.
Response CentralMode::handle(const Request& request)
{
    if (request.method == "GET" && request.path == "/") {
        // This text must match the placeholder in the page byte for byte. When it does, the first
        // page arrives with its figures already in it; when it does not, the page is sent as it
        // stands.
        constexpr std::string_view ASKS =
            R"(<div id="app" hx-get="/demarrage" hx-trigger="load" hx-swap="outerHTML"></div>)";
        std::string page(findAsset("/index.html")->data);
        if (std::size_t at = page.find(ASKS); at != std::string::npos)
            page.replace(at, ASKS.size(), app(false).str());
        return html(std::move(page));
    }
    if (auto file = embeddedFileResponse(request))
        return std::move(*file);
    if (request.method == "GET") {
        if (request.path == "/demarrage")
            return html(app(false).release());
        return html(std::string(findAsset("/index.html")->data));
    }
    const std::string& path = request.path;
    if (path == "/centrale/ecran") {
        std::string id = request.param("id");
        if (std::any_of(std::begin(SCREENS), std::end(SCREENS), [&](const Screen& s) { return s.id == id; })) {
            // Set before `read`, which looks at `module_` to decide whether to count the records.
            // An unknown id changes nothing and the current screen is drawn again.
            module_ = id;
            // The table of installations counts their records: read again, with the counts.
            if (id == "installations")
                read();
        }
    } else if (path == "/centrale/installation") {
        std::string chosen = request.param("installation");
        // An id is accepted only if the last reading listed it, so `installation_` holds either ""
        // or an identity that came from the database.
        if (chosen.empty() || std::any_of(reading_.installations.begin(), reading_.installations.end(),
                                          [&](const InstallationRow& row) { return row.id == chosen; })) {
            installation_ = chosen;
            read();
        }
    } else if (path == "/centrale/actualiser" || path == "/decision/actualiser") {
        read();
    } else if (path == "/national/filtre") {
        decision::chooseNationalPlace(nationalForm_, request);
    } else if (path == "/national/filiere") {
        decision::chooseNationalChain(nationalForm_, request.param("id"));
    } else if (path == "/national/actualiser") {
        // The choices go back to their defaults before the new reading, so this refresh also drops
        // the place and chain filters, unlike the other refresh actions.
        decision::resetNationalChoices(nationalForm_);
        read();
    } else if (path == "/decision/filtre") {
        intelligenceForm_["domaine"] = request.param("domaine");
        return html(
            decision::intelligenceBars(reading_.intelligence, decision::intelligenceCategory(intelligenceForm_), true)
                .release());
    } else {
        // Reached by any action not named above, so the other modules' addresses are refused
        // without a list of them.
        Response refused;
        refused.status = 403;
        refused.contentType = "text/plain; charset=utf-8";
        refused.body = std::string(READ_ONLY);
        return refused;
    }
    return html(app(true).release());
}

} // namespace ornaki::central
