// The trainings screen ("formations") as a list-kit description: the session form above the register,
// the sessions table with their state, and the deletion confirmed in a box. Messages go on the screen's
// own line under the form.
#include "trainings.hpp"

#include "trainings_rules.hpp"

#include "core/list_kit.hpp"

namespace ornaki {

namespace {

using trainings::STATUSES;

// Green when finished, amber under way, blue planned.
Html statusPill(std::string_view statut)
{
    if (statut == "Terminée")
        return ui::pill(statut, "#17643a", "#e5f2e8");
    if (statut == "En cours")
        return ui::pill(statut, "#956000", "#fff2d9");
    // Reached by "Planifiée", the one state left, since a retained course holds one of STATUSES. A
    // state added to STATUSES would also come out blue until it gets its own branch above.
    return ui::pill(statut, "#315ca3", "#e8efff");
}

// The names are the keys of the course record, and the columns of `trainingsScreen` read the same
// six. Renaming one here alone would leave its column reading a key the form no longer fills, so
// change both together with the rules and the stored records.
kit::Fields courseFields()
{
    using kit::FieldKind;
    return {
        {.name = "theme", .label = "Thème *", .required = true, .trim = true, .maxLength = trainings::THEME_MAX},
        {.name = "formateur",
         .label = "Formateur *",
         .required = true,
         .trim = true,
         .maxLength = trainings::TRAINER_MAX},
        {.name = "lieu", .label = "Lieu *", .required = true, .trim = true, .maxLength = trainings::PLACE_MAX},
        {.name = "dateDebut", .label = "Date de début *", .kind = FieldKind::Date, .required = true},
        {.name = "dateFin", .label = "Date de fin *", .kind = FieldKind::Date, .required = true},
        {.name = "statut", .label = "Statut", .kind = FieldKind::Choice, .choices = ui::optionsOf(STATUSES)},
    };
}

kit::FormScreen courseForm()
{
    kit::FormScreen form;
    form.titleNew = "Nouvelle session de formation";
    form.titleEdit = "Modifier la session de formation";
    form.submitNew = "+ Enregistrer la session";
    form.cancelEdit = "Annuler";
    form.fields = [](const kit::View&) { return courseFields(); };
    form.blank = [](const kit::View&) { return trainings::blankCourse(); };
    // The stored course is ignored: a new session and an edited one go through the same checks,
    // and no comparison with other courses is made.
    form.refusal = [](const kit::View&, const json::object& draft, const json::object*) {
        return trainings::courseRefusal(draft);
    };
    // Only fills `op`; whether the write succeeds is not known yet, which is why the failure text
    // is set apart in `saveFailed`.
    form.save = [](const kit::View&, const json::object& draft, const json::object* stored, MultiKeyWrite& op) {
        RecordEdit& edit = op.records(StorageKey::formations);
        // An id is generated only for a new course. With `stored` set the id argument is empty,
        // because the record is built from the stored one and keeps its place in the register.
        json::object course = trainings::courseRecord(draft, stored, stored ? std::string() : newUuid());
        if (stored) {
            edit.put(std::move(course));
            return kit::Saved{"Session modifiée avec succès."};
        }
        // New sessions go to the end of the register, whereas the users' form puts its new records
        // at the front.
        edit.append(std::move(course));
        return kit::Saved{"Session enregistrée avec succès."};
    };
    form.saveFailed = "Erreur : impossible d'enregistrer la session.";
    return form;
}

kit::Deletion courseDeletion()
{
    kit::Deletion deletion;
    deletion.dialogName = "formation-suppression";
    deletion.title = [](const json::object&) { return std::string("Confirmer la suppression"); };
    // The theme is quoted so that the user can tell which session is about to go before
    // confirming.
    deletion.sentence = [](const json::object& course) {
        return Html("Supprimer définitivement la formation « " + textOf(course, "theme") + " » ?");
    };
    deletion.confirmLabel = "Confirmer la suppression";
    deletion.done = "Session supprimée avec succès.";
    deletion.failed = "Erreur : impossible de supprimer la session.";
    return deletion;
}

kit::ListScreen trainingsScreen()
{
    kit::ListScreen screen;
    screen.module = "formations";
    screen.key = StorageKey::formations;
    // The count, the table and the edits should agree on which rows exist, so a change to this
    // test also changes what survives the next write.
    screen.retained = trainings::isRetainedCourse;
    screen.kicker = "Gestion des sessions";
    screen.title = "🎓 Formations en élevage";
    screen.sentence = "Organisez les formations des éleveurs, bergers, auxiliaires d’élevage et coopératives : santé "
                      "animale, alimentation, hygiène de la traite, gestion des pâturages.";
    screen.formPlacement = kit::FormPlacement::AboveList;
    screen.messages = kit::Messages::StatusLine;
    // The number is taken from the register itself; this screen declares neither search nor filter
    // that could make the table shorter than the count.
    screen.beforeResults = [](const kit::View& view) {
        std::size_t n = trainings::courseCount(*view.state.registers.rows(StorageKey::formations));
        return el("h3", {}, "Sessions enregistrées (" + std::to_string(n) + ")");
    };
    screen.columns = {
        kit::textColumn("Thème", "theme", true),
        kit::textColumn("Formateur", "formateur"),
        kit::textColumn("Lieu", "lieu"),
        kit::dateColumn("Début", "dateDebut"),
        kit::dateColumn("Fin", "dateFin"),
        {"Statut", [](const json::object& c, const kit::View&) { return statusPill(textField(c, "statut")); }},
    };
    // Both buttons use "get" because neither changes data: one opens the form, the other the
    // confirmation box. The fifth slot, where the users' screen puts a condition on the row, stays
    // empty here.
    screen.actions = {{"Modifier", "formulaire", "get", "ghost", {}, {}},
                      {"Supprimer", "supprimer/confirmer", "get", "danger", {}, {}}};
    screen.emptyRegister = [](const kit::View&) {
        return el("div", {{"class", "empty"}}, el("p", {}, "Aucune session de formation enregistrée."));
    };
    screen.form = courseForm();
    screen.deletion = courseDeletion();
    return screen;
}

} // namespace

void registerTrainingScreens(Router& router)
{
    kit::registerListScreen(router, trainingsScreen());
}

} // namespace ornaki
