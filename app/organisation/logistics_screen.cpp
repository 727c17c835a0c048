// The logistics screen ("logistique") as a list-kit description: the four counters, the delivery form above
// the register, the register of deliveries with their coloured status, a deletion confirmed in its row and
// the screen's own message line, green for the messages that report a success.
#include "logistics.hpp"

#include "logistics_rules.hpp"

#include "core/helpers.hpp"
#include "core/list_kit.hpp"
#include "core/record_tally.hpp"

namespace ornaki {

namespace {

using logistics::STATUSES;

Html statusPill(std::string_view statut)
{
    logistics::Colours colours = logistics::statusColours(statut);
    return ui::pill(statut, colours.text, colours.background);
}

// The counters, followed record by record as deliveries are saved or deleted.
const logistics::Counts& countsOf(Registers& registers)
{
    // The first function counts the whole register; the second adjusts the existing counts from a
    // set of changes. Both go through tallyDelivery, so a full count and an adjusted one follow
    // the same rules. The result depends on the logistique register alone, as the key list states.
    return registers.derived<logistics::Counts>(
        "logistique:compteurs", {StorageKey::logistique},
        [&] { return logistics::counts(*registers.rows(StorageKey::logistique)); },
        [](logistics::Counts& counts, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            // An edit that moves a delivery from "Planifiée" to "En cours" amounts to its old row
            // counted out and its new row counted in: planifiees loses 1, enCours gains 1 and
            // total is unchanged.
            return tallyChanges(changes, rows,
                                [&](const json::value& row, int step) { logistics::tallyDelivery(counts, row, step); });
        });
}

kit::Fields deliveryFields()
{
    using kit::FieldKind;
    // The names must match those in the rules' FIELDS, since the blank values, the check and the
    // saved record are all looked up by them. The four fields marked required are the ones
    // deliveryRefusal tests, so a change to one list needs the same change to the other. The
    // status choices come from STATUSES, which keeps the form within the values that
    // isRetainedDelivery accepts.
    return {
        {.name = "date", .label = "Date de livraison", .kind = FieldKind::Date, .required = true},
        {.name = "reference",
         .label = "Référence / Bon de livraison",
         .required = true,
         .trim = true,
         .placeholder = "Ex. : BL-2026-001"},
        {.name = "produit",
         .label = "Animaux ou produits transportés",
         .required = true,
         .trim = true,
         .placeholder = "Ex. : 25 moutons, 400 litres de lait"},
        {.name = "quantite", .label = "Quantité et unité", .trim = true, .placeholder = "Ex. : 25 têtes"},
        {.name = "origine", .label = "Lieu de départ", .trim = true, .placeholder = "Ex. : Campement de Dakoro"},
        {.name = "destination",
         .label = "Destination",
         .required = true,
         .trim = true,
         .placeholder = "Ex. : Marché à bétail de Tchadoua"},
        {.name = "transporteur",
         .label = "Transporteur / Chauffeur",
         .trim = true,
         .placeholder = "Ex. : Transporteur local"},
        {.name = "statut",
         .label = "Statut de livraison",
         .kind = FieldKind::Choice,
         .choices = ui::optionsOf(STATUSES)},
        {.name = "observations",
         .label = "Observations",
         .kind = FieldKind::TextArea,
         .trim = true,
         .wide = true,
         .placeholder = "État des animaux, laissez-passer sanitaire, véhicule, conditions de convoyage..."},
    };
}

kit::FormScreen deliveryForm()
{
    kit::FormScreen form;
    form.titleNew = "Nouvelle livraison";
    form.titleEdit = "Modifier une livraison";
    form.submitNew = "Enregistrer la livraison";
    form.editingMessage = "Modification en cours : enregistrez ou annulez vos changements.";
    // Both arguments are ignored: the same note is shown whatever the state of the form.
    form.notice = [](const kit::View&, bool) {
        return el("p", {{"class", "form-note"}},
                  "Les champs date, référence, produit et destination sont obligatoires.");
    };
    form.fields = [](const kit::View&) { return deliveryFields(); };
    // The date is worked out from the state's clock each time blank values are asked for, not once
    // when the screen is registered.
    form.blank = [](const kit::View& view) { return logistics::blankDelivery(todayIso(view.state.clock)); };
    // The stored record plays no part in the check, and a reference already used by another
    // delivery is not refused.
    form.refusal = [](const kit::View&, const json::object& draft, const json::object*) {
        return logistics::deliveryRefusal(draft);
    };
    form.save = [](const kit::View&, const json::object& draft, const json::object* stored, MultiKeyWrite& op) {
        RecordEdit& edit = op.records(StorageKey::logistique);
        // A fresh identifier is generated only for a new delivery. An edit passes an empty one,
        // because the record is then built from the stored delivery.
        json::object delivery = logistics::deliveryRecord(draft, stored, stored ? std::string() : newUuid());
        // The presence of a stored record decides the write: put for an edit, append for a new
        // delivery. Each branch moves the record into the register's edit, so it must not be used
        // afterwards.
        if (stored) {
            edit.put(std::move(delivery));
            return kit::Saved{"Livraison modifiée avec succès."};
        }
        edit.append(std::move(delivery));
        return kit::Saved{"Livraison enregistrée avec succès."};
    };
    form.saveFailed = "Échec de l'enregistrement. Vérifiez l'espace de stockage disponible.";
    return form;
}

kit::Deletion deliveryDeletion()
{
    kit::Deletion deletion;
    deletion.done = "Livraison supprimée.";
    deletion.failed = "La suppression n'a pas pu être enregistrée.";
    return deletion;
}

kit::ListScreen logisticsScreen()
{
    kit::ListScreen screen;
    screen.module = "logistique";
    screen.key = StorageKey::logistique;
    // The list and the counters apply the same predicate, so a row kept out of the register's
    // table is also kept out of the cards.
    screen.retained = logistics::isRetainedDelivery;
    screen.kicker = "ORNAKI BOVARA · TRANSPORT ET CONVOYAGE";
    screen.title = "Logistique et livraisons";
    screen.sentence = "Planifiez le convoyage des animaux (marchés, transhumance, abattoir) et les livraisons de "
                      "lait, viande ou aliments.";
    screen.formPlacement = kit::FormPlacement::AboveList;
    screen.confirmation = kit::Confirmation::InRow;
    screen.messages = kit::Messages::StatusLine;
    // Only the messages that report a success are green.
    screen.messageOk = [](std::string_view text) { return text.find("succès") != std::string_view::npos; };
    screen.messageOkColour = "#177447";
    screen.messageOtherColour = "#a14d1c";
    screen.cards = [](const kit::View& view) {
        // The figures cover the whole register, whatever search or filter is in use. Cancelled
        // deliveries appear only in the total, so the other three cards may add up to less.
        const logistics::Counts& c = countsOf(view.state.registers);
        return ui::cardRow(ui::card("Total livraisons", std::to_string(c.total)) +
                           ui::toneCard("warn", "Planifiées", std::to_string(c.planifiees)) +
                           ui::card("En cours", std::to_string(c.enCours)) +
                           ui::toneCard("ok", "Livrées", std::to_string(c.livrees)));
    };
    screen.beforeResults = [](const kit::View& view) {
        // This number comes from the rows the list kit reports for the current state, not from the
        // counters behind the cards.
        std::size_t n = kit::listedRows(view.state, *view.screen)->size();
        return el("h3", {}, "Registre des livraisons (" + std::to_string(n) + ")") +
               el("p", {}, "Historique enregistré localement sur cet appareil.");
    };
    // The register grows with every convoy: a search over its texts and a status filter find a delivery.
    screen.search = kit::Search{.placeholder = "Rechercher une référence, un produit, un lieu ou un transporteur…",
                                .text =
                                    [](const json::object& d, const kit::View&) {
                                        // The spaces keep the end of one field from running into
                                        // the start of the next. Quantity, status and remarks are
                                        // left out of the searched text; the status has its own
                                        // filter.
                                        return textOf(d, "reference") + " " + textOf(d, "produit") + " " +
                                               textOf(d, "origine") + " " + textOf(d, "destination") + " " +
                                               textOf(d, "transporteur");
                                    },
                                .label = "Rechercher une livraison"};
    // The label "Tous les statuts" is also the value that means no filtering. The same text must
    // stand here, in defaultValue and in keepsText, otherwise the default choice would be compared
    // with real statuses and match none.
    std::vector<ui::Option> statuses{{"Tous les statuts", "Tous les statuts"}};
    for (auto statut : STATUSES)
        statuses.push_back({std::string(statut), std::string(statut)});
    // The options are moved into the filter, so `statuses` must not be read after this statement.
    screen.filters = {{.name = "statut",
                       .label = "Filtrer par statut",
                       .choices = std::move(statuses),
                       .defaultValue = "Tous les statuts",
                       .field = "statut",
                       .keepsText = [](std::string_view statut, std::string_view value) {
                           // With "Livrée" chosen, a row is kept only if its status is exactly
                           // "Livrée"; with the default value every row is kept.
                           return value == "Tous les statuts" || statut == value;
                       }}};
    // This text is for a search or filter that matches nothing; a register with no deliveries has
    // its own message in emptyRegister.
    screen.noResult = [](const kit::View&) {
        return el("div", {{"class", "empty"}}, el("p", {}, "Aucune livraison ne correspond aux critères."));
    };
    screen.columns = {
        kit::dateColumn("Date", "date"),
        kit::textColumn("Référence", "reference", true),
        {"Produit / Quantité", [](const json::object& d, const kit::View&) { return Html(logistics::productCell(d)); }},
        {"Trajet", [](const json::object& d, const kit::View&) { return Html(logistics::routeCell(d)); }},
        kit::textColumn("Transporteur", "transporteur", false, true),
        {"Statut", [](const json::object& d, const kit::View&) { return statusPill(textField(d, "statut")); }},
    };
    // Both buttons issue a get. "Supprimer" leads to the confirmation step, which is shown in the
    // row, rather than deleting at once.
    screen.actions = {{"Modifier", "formulaire", "get", "ghost", {}, {}},
                      {"Supprimer", "supprimer/confirmer", "get", "danger", {}, {}}};
    screen.emptyRegister = [](const kit::View&) {
        return el("div", {{"class", "empty"}}, el("p", {}, "Aucune livraison enregistrée pour le moment."));
    };
    screen.form = deliveryForm();
    screen.deletion = deliveryDeletion();
    return screen;
}

} // namespace

void registerLogisticsScreens(Router& router)
{
    // The description is built once, at registration. Its callbacks capture nothing and receive
    // the view or record they need as arguments, so they stay valid after logisticsScreen returns.
    kit::registerListScreen(router, logisticsScreen());
}

} // namespace ornaki
