// Frame: module list, layout, start-up, module switch, write-back and the answer builder.
#include "frame.hpp"

#include "helpers.hpp"
#include "structure.hpp"
#include "ui.hpp"

#include <utility>

namespace ornaki {

const std::array<Module, 31>& MODULES()
{
    static const std::array<Module, 31> modules = {{
        {"dashboard", "Tableau de bord", "Vue générale du cheptel", "/", "⌂"},
        {"alertes", "Alertes", "Échéances et points de vigilance", "/alertes", "🔔"},
        {"eleveurs", "Éleveurs", "Registre des éleveurs", "/eleveurs", "🧑🏾"},
        {"elevages", "Élevages", "Fermes, campements et unités", "/elevages", "🏡"},
        {"paturages", "Pâturages & enclos", "Pâturages, enclos et points d'eau", "/paturages", "🌿"},
        {"carte", "Carte SIG", "Localisation cartographique", "/carte", "🗺️"},
        {"troupeaux", "Troupeaux & lots", "Troupeaux, lots et effectifs", "/troupeaux", "🐄"},
        {"animaux", "Animaux", "Fiches individuelles et généalogie", "/animaux", "🏷️"},
        {"sante", "Santé", "Vaccins, traitements, vétérinaire", "/sante", "💉"},
        {"reproduction", "Reproduction", "Saillies, gestations, mises bas", "/reproduction", "🐣"},
        {"pesees", "Pesées & croissance", "Poids, GMQ et état corporel", "/pesees", "⚖️"},
        {"production", "Production", "Lait, viande, laine, œufs", "/production", "🥛"},
        {"alimentation", "Alimentation", "Fourrage, aliments et rations", "/alimentation", "🥣"},
        {"rotation", "Rotation des pâturages", "Occupation et repos des pâturages", "/rotation", "🔄"},
        {"stocks", "Stocks", "Stocks et magasins", "/stocks", "📦"},
        {"ventes-achats", "Ventes & achats", "Ventes, achats et facturation", "/ventes-achats", "🛒"},
        {"finances", "Finances", "Trésorerie et dépenses", "/finances", "💰"},
        {"rapports", "Rapports", "Rapports et exports PDF", "/rapports", "📄"},
        {"equipements", "Équipements", "Matériel d'élevage et maintenance", "/equipements", "🛠️"},
        {"ressources-humaines", "Ressources humaines", "Bergers, employés et présences", "/ressources-humaines", "👥"},
        {"logistique", "Logistique", "Transport d'animaux et livraisons", "/logistique", "🚚"},
        {"formations", "Formations", "Formations en élevage", "/formations", "🎓"},
        {"qualite-tracabilite", "Qualité", "Qualité et traçabilité", "/qualite-tracabilite", "✓"},
        {"meteo-alertes", "Météo", "Météo pastorale et alertes", "/meteo-alertes", "☀️"},
        {"transformation", "Transformation", "Laiterie, boucherie, cuirs", "/transformation", "🏭"},
        {"decision", "Business Intelligence", "Analyse décisionnelle", "/decision", "📊"},
        {"conseiller-intelligent", "Conseiller Intelligent", "Conseils calculés à partir des données",
         "/conseiller-intelligent", "✨"},
        {"previsions", "Prévisions", "Scénarios et simulations", "/previsions", "📈"},
        {"national", "Tableau national", "Pilotage consolidé", "/national", "🇳🇪"},
        {"utilisateurs", "Utilisateurs", "Utilisateurs et permissions", "/utilisateurs", "🔐"},
        {"parametres", "Paramètres", "Configuration de la plateforme", "/parametres", "⚙️"},
    }};
    return modules;
}

const Module* findModule(std::string_view id)
{
    for (const auto& module : MODULES())
        if (module.id == id)
            return &module;
    return nullptr;
}

namespace {

void runReloadHooks(AppState& state)
{
    if (state.router)
        for (const auto& hook : state.router->onReload)
            hook(state);
}

// The registers the frame holds: always present after start-up. An absent or empty one is written as an
// empty register; any other is left as it was read, every element kept (those that are not records are only
// hidden from the screens), and an unreadable text is never written over.
void writeBack(AppState& state)
{
    namespace K = StorageKey;
    const std::string_view held[] = {K::production, K::stocks, K::mouvements, K::finances, K::eleveurs, K::elevages};
    MultiKeyWrite op = state.registers.operation();
    for (std::string_view key : held) {
        if (state.store.holdsRecords(key))
            continue;
        std::optional<std::string> text = state.store.get(key);
        if (!text || text->empty())
            op.collection(key, json::array());
    }
    // Nothing is shown when it fails: the registers read as they are stored either way.
    if (!op.empty())
        op.commit();
}

} // namespace

void startUp(AppState& state)
{
    state.currentModule = "dashboard";
    state.openDialog.clear();
    state.forms.clear();
    state.registers.forget();
    state.startUpError.clear();
    state.startedUpAt.reset();
    if (state.router)
        for (const auto& recovery : state.router->onStartUp)
            if (std::string error = recovery(state); !error.empty()) {
                state.startUpError = std::move(error);
                return;
            }
    // What the first screen (the dashboard) reads, read once in the frame's order; the history registers it does
    // not show (interventions, movements, sales…) are read when a screen or the alerts that follow the first
    // picture ask for them, so the start does not wait for them.
    namespace K = StorageKey;
    for (auto key : {K::elevages, K::eleveurs, K::animaux, K::troupeaux, K::production, K::stocks, K::finances})
        state.registers.rows(key);
    state.structure = loadStructure(state.store);
    runReloadHooks(state);
    writeBack(state);
    state.startedUpAt = state.store.commits();
}

void switchModule(AppState& state, std::string_view moduleId)
{
    state.currentModule = findModule(moduleId) ? std::string(moduleId) : "dashboard";
    state.openDialog.clear();
    // Registers are read through the store's cache, which every write keeps current: nothing to re-read.
    runReloadHooks(state);
}

int toastDurationMs(std::string_view message)
{
    return utf16Length(message) > 70 ? 4500 : 2600;
}

// ---- Layout -------------------------------------------------------------------------------------------

namespace {

// The frame pieces that follow the structure and the alerts: their content, swapped into place.
Html workspaceContent(const AppState& state)
{
    std::string nom = textOf(state.structure, "nom");
    return el("small", {}, "Structure active") + el("strong", {}, nom.empty() ? "À configurer" : nom);
}

Html topBarContent(const AppState& state)
{
    std::string responsable = textOf(state.structure, "responsable");
    return el("div", {},
              el("small", {{"class", "kicker"}}, "APPLICATION DESKTOP PROFESSIONNELLE") +
                  el("h1", {{"id", "greeting"}}, "Bonjour, " + (responsable.empty() ? "Administrateur" : responsable)) +
                  el("p", {{"class", "structure-line"}},
                     textOf(state.structure, "nom") + " · votre espace ORNAKI Bovara est prêt.")) +
           el("button", {{"type", "button"}, {"class", "help"}, {"title", "Aide"}, {"aria-label", "Aide"}}, "?");
}

// The badge follows the registers the frame holds in memory that the alerts read: when one of them has
// changed since the navigation was drawn, the next answer redraws it.
constexpr std::string_view BADGE_STATE = "frame:badge";
json::array badgeGenerations(const AppState& state)
{
    namespace K = StorageKey;
    json::array generations;
    for (auto key : {K::animaux, K::stocks, K::production, K::ventes})
        generations.emplace_back(state.store.generation(key));
    return generations;
}

// Asks for the navigation again once the page has painted what came with it, the badge then counted.
Html badgeFollowUp()
{
    return el("span",
              {{"hidden", "hidden"}, {"hx-get", "/navigation"}, {"hx-trigger", AFTER_PAINT}, {"hx-swap", "none"}},
              Html());
}

Html navigationContent(AppState& state)
{
    int alerts = state.router && !state.alertsLater ? state.router->alertCount(state) : 0;
    state.form(BADGE_STATE)["generations"] = badgeGenerations(state);
    Html buttons;
    if (state.alertsLater) // the badge once the alerts are counted
        buttons += badgeFollowUp();
    for (const auto& module : MODULES()) {
        bool active = module.id == state.currentModule;
        Attrs attrs;
        attrs.add("type", "button")
            .add("class", active ? "nav-item active" : "nav-item")
            .add("hx-get", "/module?id=" + std::string(module.id))
            .add("hx-swap", "none")
            .add("data-module", module.id);
        if (active)
            attrs.add("aria-current", "page");
        Html inner =
            el("span", {{"class", "nav-icon"}, {"aria-hidden", "true"}}, module.icon) +
            el("span", {{"class", "nav-text"}}, el("b", {}, module.label) + el("small", {}, module.description));
        if (module.id == "alertes" && alerts > 0) {
            std::string count = std::to_string(alerts);
            inner += el("span", {{"class", "badge"}, {"aria-label", count + " alerte(s) à suivre"}}, count);
        }
        buttons += el("button", attrs, inner);
    }
    return buttons;
}

Html sidebar(AppState& state)
{
    Html brand = el("div", {{"class", "brand"}},
                    voidEl("img", {{"src", "/logo-ornaki.png"}, {"alt", "Logo ORNAKI"}}) +
                        el("div", {}, el("strong", {}, "ORNAKI") + el("span", {}, "BOVARA")));
    return el("aside", {{"class", "sidebar"}},
              brand + el("div", {{"id", "workspace"}, {"class", "workspace"}}, workspaceContent(state)) +
                  el("nav", {{"id", "nav"}, {"class", "nav"}, {"aria-label", "Modules ORNAKI Bovara"}},
                     navigationContent(state)) +
                  el("footer", {{"class", "version"}}, "v" + std::string(PRODUCT_VERSION)));
}

Html withOob(std::string_view tag, std::string_view id, std::string_view swap, const Html& inner)
{
    return el(tag, {{"id", id}, {"hx-swap-oob", swap}}, inner);
}

} // namespace

Html placeholderScreen(const Module& module)
{
    return ui::pageHeader(std::string(module.label), module.label, module.description) +
           ui::emptyState("Module en préparation", module.description);
}

Html renderCurrentScreen(AppState& state)
{
    const Module* module = findModule(state.currentModule);
    if (!module) {
        state.currentModule = "dashboard";
        module = findModule("dashboard");
    }
    if (state.router)
        if (const auto* screen = state.router->screenOf(module->id))
            return (*screen)(state);
    return placeholderScreen(*module);
}

Html startUpErrorScreen(const AppState& state)
{
    Attrs retry;
    retry.add("type", "button")
        .add("class", "btn btn-primary")
        .add("hx-get", "/demarrage")
        .add("hx-target", "#app")
        .add("hx-swap", "outerHTML");
    return el("div", {{"id", "app"}, {"class", "startup-error"}, {"role", "alert"}},
              voidEl("img", {{"src", "/logo-ornaki.png"}, {"alt", "Logo ORNAKI"}}) + el("h1", {}, "ORNAKI Bovara") +
                  el("h2", {}, "Démarrage interrompu") +
                  el("p", {{"class", "startup-error-text"}}, state.startUpError) +
                  el("p", {},
                     "Aucune donnée n’a été chargée ni modifiée. L’opération en attente reste enregistrée "
                     "pour la prochaine tentative.") +
                  el("button", retry, Html("Réessayer")));
}

Html renderFrame(AppState& state)
{
    Html main = el("main", {{"class", "main"}},
                   el("header", {{"id", "topbar"}, {"class", "topbar"}}, topBarContent(state)) +
                       el("section", {{"id", "screen"}, {"class", "screen"}}, renderCurrentScreen(state)));
    // Inside the window the daily backup starts once the page is up, so the first screen is not kept waiting.
    Html automaticBackup;
    if (state.hostPresent())
        automaticBackup = el("div",
                             {{"hx-post", "/sauvegardes/automatique"},
                              {"hx-trigger", "load delay:1s"},
                              {"hx-swap", "none"},
                              {"hidden", ""}},
                             Html());
    return el("div", {{"id", "app"}, {"class", "layout"}}, sidebar(state) + main + automaticBackup);
}

// ---- Replies ------------------------------------------------------------------------------------------

Reply& Reply::screen()
{
    return screen(renderCurrentScreen(state_));
}

Reply& Reply::screen(const Html& content)
{
    body_ += withOob("section", "screen", "innerHTML", content).str();
    return *this;
}

Reply& Reply::dialog(std::string_view name, const Html& dialog)
{
    state_.openDialog = std::string(name);
    body_ += withOob("div", "dialog-root", "innerHTML", dialog).str();
    return *this;
}

Reply& Reply::closeDialog()
{
    state_.openDialog.clear();
    body_ += withOob("div", "dialog-root", "innerHTML", {}).str();
    return *this;
}

Reply& Reply::toast(std::string_view message)
{
    return notice(message, true);
}

Reply& Reply::refusal(std::string_view message)
{
    return notice(message, false);
}

Reply& Reply::notice(std::string_view message, bool ok)
{
    ++state_.toastSequence;
    // A refusal carries its own mark and is announced at once (role "alert"); a success is announced
    // politely by the toast root.
    Attrs attrs;
    attrs.add("class", ok ? "toast" : "toast toast-error");
    if (!ok)
        attrs.add("role", "alert");
    attrs.add("data-duration", std::to_string(toastDurationMs(message)));
    attrs.add("data-seq", std::to_string(state_.toastSequence));
    Html toast = el("div", attrs, Html((ok ? "✓ " : "⚠ ") + std::string(message)));
    body_ += withOob("div", "toast-root", "innerHTML", toast).str();
    return *this;
}

Reply& Reply::alertBox(std::string_view message)
{
    body_ += withOob("div", "message-box", "innerHTML", el("template", {{"data-message", message}}, Html())).str();
    return *this;
}

Reply& Reply::chrome()
{
    chromeDrawn_ = true;
    body_ += withOob("div", "workspace", "innerHTML", workspaceContent(state_)).str();
    body_ += withOob("header", "topbar", "innerHTML", topBarContent(state_)).str();
    body_ += withOob("nav", "nav", "innerHTML", navigationContent(state_)).str();
    return *this;
}

Reply& Reply::oob(const Html& element)
{
    body_ += element.str();
    return *this;
}

Response Reply::done()
{
    if (!chromeDrawn_) {
        const json::value* drawn = state_.form(BADGE_STATE).if_contains("generations");
        // The page asks for the navigation again right after this answer: a save does not wait for the
        // alerts to be counted, and the badge follows a moment later.
        if (drawn && *drawn != json::value(badgeGenerations(state_)))
            body_ += withOob("nav", "nav", "beforeend", badgeFollowUp()).str();
    }
    Response response;
    response.body = std::move(body_);
    return response;
}

// ---- Routes -------------------------------------------------------------------------------------------

void registerFrameRoutes(Router& router)
{
    router.get("/demarrage", [](AppState& state, const Request&) {
        if (std::exchange(state.startedUpAt, std::nullopt) != state.store.commits()) {
            state.alertsLater = false;
            startUp(state);
        }
        Response response;
        response.body = (state.startUpError.empty() ? renderFrame(state) : startUpErrorScreen(state)).release();
        state.alertsLater = false;
        return response;
    });
    router.get("/module", [](AppState& state, const Request& request) {
        switchModule(state, request.param("id"));
        return Reply(state).screen().closeDialog().chrome().done();
    });
    router.get("/navigation", [](AppState& state, const Request&) {
        Response response;
        response.body = withOob("nav", "nav", "innerHTML", navigationContent(state)).release();
        return response;
    });
    router.post("/dialogue/fermer", [](AppState& state, const Request&) {
        bool wasStructure = state.openDialog == "structure";
        Reply reply(state);
        reply.closeDialog();
        // The structure dialog leaves typed values in memory: the settings screen shows them.
        if (wasStructure && state.currentModule == "parametres")
            reply.screen();
        return reply.done();
    });
}

} // namespace ornaki
