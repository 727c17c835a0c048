// The tag sheets' dialog and the labels made from the animals: identifier, electronic number, species, sex,
// birth date and farm, in the order the register lists them.
#include "animal_labels.hpp"

#include "animals.hpp"

#include "core/pdf_labels.hpp"
#include "core/ui.hpp"

namespace ornaki {

namespace {

constexpr std::string_view DIALOG = "etiquettes";

// The animal holds only its farm's id, so the name is fetched from the farms register. When no
// farm has that id, `label.farm` is left unset and the label is still made.
AnimalLabel labelOf(Registers& registers, const json::object& animal)
{
    AnimalLabel label;
    label.identifier = textOf(animal, "identifiant");
    label.electronic = std::string(textField(animal, "numeroElectronique"));
    label.species = textOf(animal, "espece");
    label.sex = textOf(animal, "sexe");
    label.birth = formatDateFr(textField(animal, "dateNaissance"));
    if (const json::object* farm = registers.recordById(StorageKey::elevages, textField(animal, "elevageId")))
        label.farm = textOf(*farm, "nom");
    return label;
}

// The animals the animals screen shows now, its filters and search as they are.
std::vector<AnimalLabel> shownAnimals(AppState& state)
{
    kit::ListScreen screen = animalsScreen();
    kit::View view = kit::viewOf(state, screen);
    Rows rows = kit::listedRows(state, screen);
    std::vector<AnimalLabel> labels;
    // Each `at` is a position in `rows`, not a record, so both must come from the same `screen`
    // and state. Positions 4 then 0 give the fifth row's label first: the view decides the order
    // of the labels.
    for (std::size_t at : kit::shownRows(view))
        labels.push_back(labelOf(state.registers, (*rows)[at].as_object()));
    return labels;
}

// The herd's present animals, in the register's order.
std::vector<AnimalLabel> herdAnimals(AppState& state, std::string_view herdId)
{
    std::vector<AnimalLabel> labels;
    for (const auto& row : *state.registers.rows(StorageKey::animaux)) {
        const json::object& animal = row.as_object();
        // Both tests must hold: an animal still linked to the herd but with another status gets no
        // label. The status is compared with its exact stored spelling, accent included.
        if (textField(animal, "troupeauId") == herdId && textField(animal, "statut") == "Présent")
            labels.push_back(labelOf(state.registers, animal));
    }
    return labels;
}

// `count` serves only the notice and the submit button. The form posts back the sheet's key and,
// for a herd, its id; the POST route then gathers the animals anew rather than receiving them from
// the dialog.
Response openDialog(AppState& state, std::size_t count, std::string_view what, const std::string& postUrl,
                    std::string_view herdId)
{
    std::vector<ui::Option> sheets;
    for (const auto& sheet : LABEL_SHEETS)
        sheets.push_back({std::string(sheet.key), std::string(sheet.name)});
    // The chosen key travels as `planche` and comes back to `print`, which hands it to
    // `labelSheet`. The first sheet is preselected, so LABEL_SHEETS must not be empty.
    Html fields = ui::field("Format de la planche (A4)", ui::select("planche", sheets, LABEL_SHEETS.front().key));
    if (!herdId.empty())
        fields += ui::hidden("id", herdId);
    ui::FormDialogOptions options;
    options.submitLabel = "Créer le PDF";
    options.submitEnabled = count > 0;
    options.notice =
        el("p", {{"class", "note"}},
           count == 0 ? std::string("Aucun animal à étiqueter ") + std::string(what) + "."
                      : formatNumberFr(static_cast<double>(count), 0) + " étiquette(s) " + std::string(what) +
                            " : identifiant et QR code, numéro électronique, espèce, sexe, "
                            "naissance et élevage.");
    return Reply(state)
        .dialog(DIALOG, ui::formDialog("ÉTIQUETTES", "Imprimer les étiquettes", postUrl, fields, options))
        .done();
}

Response print(AppState& state, const std::vector<AnimalLabel>& labels, const Request& request)
{
    Reply reply(state);
    // Checked again although the button is disabled at zero, since animals or filters may change
    // while the dialog is open. The refusal comes before `closeDialog`, so it does not close the
    // dialog.
    if (labels.empty())
        return reply.refusal("Aucun animal à étiqueter.").done();
    reply.closeDialog();
    exportLabelsPdf(reply, labels, labelSheet(request.param("planche")));
    return reply.done();
}

} // namespace

void registerLabelRoutes(Router& router)
{
    router.get("/animaux/etiquettes", [](AppState& state, const Request&) {
        return openDialog(state, shownAnimals(state).size(), "pour les animaux affichés (filtres en cours)",
                          "/animaux/etiquettes", {});
    });
    router.post("/animaux/etiquettes",
                [](AppState& state, const Request& request) { return print(state, shownAnimals(state), request); });
    router.get("/troupeaux/etiquettes", [](AppState& state, const Request& request) {
        std::string id = request.param("id");
        // The record shows that the herd still exists and gives the code and name for the notice;
        // the animals themselves are found by the id alone.
        const json::object* herd = state.registers.recordById(StorageKey::troupeaux, id);
        if (!herd)
            return Reply(state).refusal("Cette fiche n’existe plus.").done();
        return openDialog(state, herdAnimals(state, id).size(),
                          "pour les animaux présents de " + textOf(*herd, "code") + " · " + textOf(*herd, "nom"),
                          "/troupeaux/etiquettes", id);
    });
    router.post("/troupeaux/etiquettes", [](AppState& state, const Request& request) {
        return print(state, herdAnimals(state, request.param("id")), request);
    });
}

} // namespace ornaki
