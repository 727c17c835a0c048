// The breeders' screen ("eleveurs") as a list-kit description: header, cards over the whole register,
// search and status filter, the table, the breeder form and its deletion guard.
#include "breeders.hpp"
#include "breeders_screens.hpp"

#include "breeders_rules.hpp"

#include "core/references.hpp"
#include "core/register_codes.hpp"

namespace ornaki::breeders {

// Describes the breeders' register as data and callbacks for the list kit: breedersScreen fills
// one kit::ListScreen, and breederForm and breederDeletion supply its form and deletion parts. The
// callbacks capture nothing; they read the registers through the view they are given, and a save
// only fills the MultiKeyWrite handed to it, without committing. The status pill, the status
// filter and the row actions stand outside the anonymous namespace because the farms' screen
// composes them too.
Html statusPill(std::string_view statut)
{
    // The match is exact: any other text than "Actif", an empty one included, gets the neutral
    // tone.
    return ui::pill(statut, statut == "Actif" ? "ok" : "neutral");
}

kit::Filter statusFilter()
{
    return {"filtreStatut",
            "Statut",
            ui::optionsOf(FILTER_STATUSES),
            "Tous",
            {},
            [](const json::object& record, std::string_view value, const kit::View&) {
                // "Tous" lets a record through whatever it holds; any other choice compares the
                // stored text exactly. A record with an empty statut therefore shows under "Tous"
                // but under neither "Actif" nor "Inactif".
                return value == "Tous" || textField(record, "statut") == value;
            }};
}

std::vector<kit::RowAction> editAndDelete()
{
    // The paths carry no module name, which is what lets two screens share these actions. Both are
    // GETs, "Supprimer" included.
    return {{"Modifier", "formulaire", "get", "ghost", {}, {}},
            {"Supprimer", "supprimer/confirmer", "get", "danger", {}, {}}};
}

namespace {

kit::Fields breederFields()
{
    using kit::FieldKind;
    // Each name is also the key under which the value sits in the draft and the record. The
    // columns, the refusal and the deletion sentence read the same keys, so a field renamed here
    // has to be renamed there too.
    kit::Fields fields;
    fields.push_back({.name = "prenom", .label = "Prénom", .required = true});
    fields.push_back({.name = "nom", .label = "Nom", .required = true});
    fields.push_back({.name = "sexe", .label = "Sexe", .kind = FieldKind::Choice, .choices = ui::optionsOf(SEXES)});
    // Written out as value and label pairs because the empty value needs a label of its own: "" is
    // what gets stored, "Non renseignée" is what the user reads.
    fields.push_back({.name = "categorieAge",
                      .label = "Tranche d’âge",
                      .kind = FieldKind::Choice,
                      .choices = {{"", "Non renseignée"}, {"Jeune", "Jeune"}, {"Adulte", "Adulte"}}});
    fields.push_back({.name = "telephone", .label = "Téléphone", .placeholder = "Ex. 90 00 00 00"});
    fields.push_back({.name = "region", .label = "Région"});
    fields.push_back({.name = "commune", .label = "Commune"});
    fields.push_back({.name = "village", .label = "Village / campement"});
    fields.push_back({.name = "especePrincipale",
                      .label = "Espèce principale",
                      .kind = FieldKind::Choice,
                      .choices = ui::optionsOf(BREEDER_MAIN_SPECIES),
                      .fallback = std::string(DEFAULT_SPECIES)});
    fields.push_back(
        {.name = "statut", .label = "Statut", .kind = FieldKind::Choice, .choices = ui::optionsOf(STATUSES)});
    return fields;
}

Html breederCell(const json::object& breeder)
{
    std::string prenom = textOf(breeder, "prenom");
    std::string nom = textOf(breeder, "nom");
    // The initials are hidden from screen readers because the full name follows at once and would
    // otherwise be announced twice.
    return el("span", {{"class", "avatar"}, {"aria-hidden", "true"}}, initials(prenom, nom)) +
           el("strong", {}, prenom + " " + nom) + el("small", {}, textOf(breeder, "sexe"));
}

Html emptyIcon(std::string_view title, std::string_view text, const Html& action = {})
{
    return ui::emptyStateWithIcon("🧑🏾", title, text, action);
}

kit::FormScreen breederForm()
{
    kit::FormScreen form;
    form.dialogName = "eleveur";
    form.kicker = "MODULE ÉLEVEURS";
    form.titleNew = "Nouvel éleveur";
    form.titleEdit = "Modifier l’éleveur";
    form.submitNew = "Créer l’éleveur";
    form.fields = [](const kit::View&) { return breederFields(); };
    form.blank = [](const kit::View& view) { return newBreederValues(view.state.structure); };
    // The stored record is ignored, so a creation and an edit pass the same check. One missing
    // name is enough to refuse: prenom "Awa" with an empty nom gives the message. An empty string
    // means no objection.
    form.refusal = [](const kit::View&, const json::object& draft, const json::object*) -> std::string {
        if (textField(draft, "prenom").empty() || textField(draft, "nom").empty())
            return "Le prénom et le nom sont obligatoires.";
        return {};
    };
    form.save = [](const kit::View& view, const json::object& draft, const json::object* stored,
                   MultiKeyWrite& op) -> kit::Saved {
        RecordEdit& edit = op.records(StorageKey::eleveurs);
        // A stored record means an edit, and its absence a creation. The edit builds on the stored
        // record as well as the draft, and takes no new id or code.
        if (stored) {
            edit.put(editedRecord(*stored, draft));
            return {"Éleveur modifié"};
        }
        // The code is worked out here, from the register as it stands at saving, and not when the
        // form opens, so a form left open does not hold on to a number another breeder has taken
        // since. The new record goes to the front of the register.
        edit.prepend(newRecord(newUuid(), nextCodeAllDigits(view.state.registers, StorageKey::eleveurs, "ELV"), draft,
                               nowIsoUtc(view.state.clock)));
        return {"Éleveur enregistré"};
    };
    return form;
}

kit::Deletion breederDeletion()
{
    kit::Deletion deletion;
    deletion.dialogName = "eleveur-suppression";
    deletion.title = [](const json::object&) { return std::string("Supprimer cet éleveur ?"); };
    deletion.sentence = [](const json::object& breeder) {
        return Html("La fiche de ") + el("strong", {}, textOf(breeder, "prenom") + " " + textOf(breeder, "nom")) +
               Html(" sera supprimée de cet ordinateur.");
    };
    // Productions naming the breeder do not count: they show "Non rattaché" afterwards.
    deletion.refusal = [](const kit::View& view, const json::object& breeder) -> std::string {
        // The links are counted on the breeder's id across the registers, then narrowed to those
        // coming from farms. With 2 farms the refusal text is built from that 2; with 0 the empty
        // string lets the deletion go on, even if other records still name the breeder.
        auto links = countLinks(view.state.registers, StorageKey::eleveurs, textField(breeder, "id"));
        std::size_t farms = linksFrom(links, StorageKey::elevages);
        return farms > 0 ? breederDeletionRefusal(farms) : std::string();
    };
    deletion.done = "Éleveur supprimé";
    return deletion;
}

} // namespace

kit::ListScreen breedersScreen()
{
    kit::ListScreen screen;
    screen.module = "eleveurs";
    screen.key = StorageKey::eleveurs;
    screen.kicker = "REGISTRE MÉTIER";
    screen.title = "Éleveurs";
    screen.sentence = "Gérez les éleveurs, leurs coordonnées et les principales espèces qu’ils élèvent.";
    screen.headerActions = [](const kit::View&) { return importButtons("eleveurs"); };
    screen.addLabel = "+ Ajouter un éleveur";
    screen.cards = [](const kit::View& view) {
        BreederCards counts = breederCards(*view.state.registers.rows(StorageKey::eleveurs));
        return ui::cardRow(ui::card("Total", std::to_string(counts.total), "fiches enregistrées") +
                           ui::card("Actifs", std::to_string(counts.actifs), "éleveurs suivis") +
                           ui::card("Femmes", std::to_string(counts.femmes), "dans le registre") +
                           ui::card("Régions", std::to_string(counts.regions), "couverture actuelle"));
    };
    // The empty braces list the other registers the search text depends on: none, since it is
    // built from the breeder alone. If breederSearchText came to read another register, that
    // register would have to be named here, as the farms' screen does for its breeders.
    screen.search =
        kit::Search{"recherche",
                    "Rechercher par nom, code, téléphone, commune…",
                    {},
                    [](const json::object& breeder, const kit::View&) { return breederSearchText(breeder); }};
    screen.filters = {statusFilter()};
    screen.columns = {
        kit::textColumn("Code", "code", true),
        {"Éleveur", [](const json::object& b, const kit::View&) { return breederCell(b); }},
        {"Contact",
         [](const json::object& b, const kit::View&) {
             // Copied into a string first so that the empty case can be told apart and shown as a
             // dash instead of a blank cell.
             std::string telephone = textOf(b, "telephone");
             return Html(telephone.empty() ? "—" : telephone);
         }},
        {"Localisation",
         [](const json::object& b, const kit::View&) {
             // Passed from the narrowest place to the widest; the farms' table keeps the same
             // order with the department added.
             return Html(placeText({textField(b, "village"), textField(b, "commune"), textField(b, "region")}));
         }},
        kit::textColumn("Espèce principale", "especePrincipale"),
        {"Statut", [](const json::object& b, const kit::View&) { return statusPill(textField(b, "statut")); }},
    };
    screen.actions = editAndDelete();
    // Offers a button to create the first record, whereas noResult below passes no action: there
    // the remedy is to change the search, not to add a breeder.
    screen.emptyRegister = [](const kit::View&) {
        return emptyIcon("Votre registre est vide", "Enregistrez votre premier éleveur pour commencer.",
                         ui::actionButton("Ajouter un éleveur", "get", "/eleveurs/formulaire"));
    };
    screen.noResult = [](const kit::View&) {
        return emptyIcon("Aucun résultat", "Modifiez les critères de recherche.");
    };
    screen.form = breederForm();
    screen.deletion = breederDeletion();
    return screen;
}

} // namespace ornaki::breeders
