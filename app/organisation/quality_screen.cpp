// The quality screen ("qualite-tracabilite") as a list-kit description: the four counters, the check form
// above the register, the register of checks with their result, a deletion confirmed in its row and the
// screen's own message line.
#include "quality.hpp"

#include "quality_rules.hpp"

#include "core/list_kit.hpp"
#include "core/record_tally.hpp"

namespace ornaki {

namespace {

using quality::RESULTS;

// Green when conforming, red when not, amber to check.
Html resultPill(std::string_view resultat)
{
    // Comparison is exact and whatever matches neither text turns amber. For the rows of this
    // screen that is only "À vérifier", since isRetainedCheck admits no fourth result.
    if (resultat == "Conforme")
        return ui::pill(resultat, "#17663b", "#e6f6ec");
    if (resultat == "Non conforme")
        return ui::pill(resultat, "#b42318", "#fde9e7");
    return ui::pill(resultat, "#946200", "#fff2d9");
}

// The counters, followed record by record as checks are saved or deleted.
const quality::QualityCounts& countsOf(Registers& registers)
{
    // The first function counts the register from scratch, the second applies changes to the
    // counters already held. Both go through tallyCheck, so they class a record alike. A check
    // going from "Conforme" to "Non conforme" is counted out as the one and in as the other: of 5
    // checks with 3 conforming and 1 not, the total stays 5 and the others become 2 and 2.
    return registers.derived<quality::QualityCounts>(
        "qualite:compteurs", {StorageKey::qualite},
        [&] { return quality::qualityCounts(*registers.rows(StorageKey::qualite)); },
        [](quality::QualityCounts& counts, std::string_view, const Registers::Changes& changes,
           const json::array& rows) {
            return tallyChanges(changes, rows,
                                [&](const json::value& row, int step) { quality::tallyCheck(counts, row, step); });
        });
}

kit::Fields checkFields()
{
    using kit::FieldKind;
    // These names must match those listed in the rules: a field added only here would be shown and
    // typed, but checkRecord would not be told to copy it.
    return {
        {.name = "date", .label = "Date du contrôle", .kind = FieldKind::Date},
        {.name = "produitLot", .label = "Produit / Lot", .trim = true, .placeholder = "Ex. : Lait cru – Lot 2026-001"},
        {.name = "resultat",
         .label = "Résultat du contrôle",
         .kind = FieldKind::Choice,
         .choices = ui::optionsOf(RESULTS)},
        {.name = "observations",
         .label = "Observations",
         .kind = FieldKind::TextArea,
         .trim = true,
         .placeholder = "Constats, anomalies ou remarques sur le contrôle…"},
    };
}

kit::FormScreen checkForm()
{
    kit::FormScreen form;
    form.titleNew = "Nouveau contrôle qualité";
    form.titleEdit = "Modifier un contrôle qualité";
    form.submitNew = "Enregistrer le contrôle";
    form.editingMessage = "Modification en cours : ajustez les champs, puis enregistrez.";
    form.notice = [](const kit::View&, bool editing) {
        return el("p", {{"class", "form-note"}},
                  editing ? "Les changements seront appliqués au contrôle sélectionné."
                          : "Saisissez les informations du produit ou du lot à contrôler.");
    };
    form.fields = [](const kit::View&) { return checkFields(); };
    // The date is read from the state's clock each time a blank form is made, not when the screen
    // is registered, so a program left running overnight proposes the new day.
    form.blank = [](const kit::View& view) { return quality::blankCheck(todayIso(view.state.clock)); };
    form.refusal = [](const kit::View&, const json::object& draft, const json::object*) {
        return quality::checkRefusal(draft);
    };
    form.save = [](const kit::View&, const json::object& draft, const json::object* stored, MultiKeyWrite& op) {
        RecordEdit& edit = op.records(StorageKey::qualite);
        // A new identifier is drawn only for a new check. An edit passes an empty text in its
        // place, because the record is built from `stored`, which has its own.
        json::object check = quality::checkRecord(draft, stored, stored ? std::string() : newUuid());
        // The same pointer chooses the write and the message: `put` for the check being edited,
        // `append` for a new one. The record is moved in either branch, so it must not be read
        // afterwards.
        if (stored) {
            edit.put(std::move(check));
            return kit::Saved{"Contrôle qualité modifié avec succès."};
        }
        edit.append(std::move(check));
        return kit::Saved{"Contrôle qualité enregistré avec succès."};
    };
    form.saveFailed = "Enregistrement impossible. Vérifiez l'espace de stockage disponible.";
    return form;
}

// No `writes` function is set here, unlike for the attendance log, so this description adds no
// condition of its own to a removal.
kit::Deletion checkDeletion()
{
    kit::Deletion deletion;
    deletion.done = "Contrôle qualité supprimé avec succès.";
    deletion.failed = "Suppression impossible. Les données existantes ont été conservées.";
    return deletion;
}

kit::ListScreen qualityScreen()
{
    kit::ListScreen screen;
    screen.module = "qualite-tracabilite";
    screen.key = StorageKey::qualite;
    // The list and tallyCheck use the same test, so rows and counters agree: a record whose result
    // is "conforme" in lower case appears in neither.
    screen.retained = quality::isRetainedCheck;
    screen.kicker = "ORNAKI BOVARA · SUIVI DE L’ÉLEVAGE";
    screen.title = "Qualité et traçabilité";
    screen.sentence = "Contrôlez la conformité du lait, de la viande et des produits transformés, et retrouvez "
                      "l'historique de chaque lot.";
    screen.formPlacement = kit::FormPlacement::AboveList;
    screen.confirmation = kit::Confirmation::InRow;
    screen.messages = kit::Messages::StatusLine;
    screen.messageOkColour = "#187348";
    screen.messageOtherColour = "#b42318";
    screen.cards = [](const kit::View& view) {
        // The cards and the badge below read the same cached counters. Each counted check adds to
        // the total and to exactly one result, so 3 conforming, 1 not conforming and 2 to check
        // give a total of 6.
        const quality::QualityCounts& counts = countsOf(view.state.registers);
        return ui::cardRow(ui::toneCard("ok", "Total contrôles", std::to_string(counts.total)) +
                           ui::toneCard("ok", "Conformes", std::to_string(counts.conformes)) +
                           ui::toneCard("danger", "Non conformes", std::to_string(counts.nonConformes)) +
                           ui::toneCard("warn", "À vérifier", std::to_string(counts.aVerifier)));
    };
    screen.beforeResults = [](const kit::View& view) {
        // The badge shows the size of the register as retained, independently of how many rows the
        // list is displaying.
        std::size_t n = countsOf(view.state.registers).total;
        return el("h3", {},
                  Html("Registre des contrôles qualité ") + el("span", {{"class", "badge"}}, std::to_string(n))) +
               el("p", {}, "Historique des contrôles enregistrés sur cet appareil.");
    };
    screen.columns = {
        kit::dateColumn("Date", "date"),
        kit::textColumn("Produit / Lot", "produitLot", true),
        {"Résultat", [](const json::object& c, const kit::View&) { return resultPill(textField(c, "resultat")); }},
        kit::textColumn("Observations", "observations", false, true),
    };
    screen.actions = {{"Modifier", "formulaire", "get", "ghost", {}, {}},
                      {"Supprimer", "supprimer/confirmer", "get", "danger", {}, {}}};
    screen.emptyRegister = [](const kit::View&) {
        return el("div", {{"class", "empty"}}, el("p", {}, "Aucun contrôle qualité enregistré pour le moment."));
    };
    screen.form = checkForm();
    screen.deletion = checkDeletion();
    return screen;
}

} // namespace

void registerQualityScreens(Router& router)
{
    kit::registerListScreen(router, qualityScreen());
}

} // namespace ornaki
