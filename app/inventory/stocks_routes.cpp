// The movement dialog, opened on an article from the stocks screen or the feeding screen, and the pages of
// the movement history.
#include "stocks_rules.hpp"
#include "stocks_screens.hpp"

#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "health/health.hpp"

#include <limits>

namespace ornaki::stocks {

namespace {

using kit::FieldKind;

// Answers both a movement that could not be prepared and a commit that failed.
constexpr const char* SAVE_FAILED = "Enregistrement impossible : mouvement non enregistré.";

// Builds the same three fields for drawing the dialog and for reading it back. `base` is the path
// of the screen that opened it, so the redraw returns to that screen's routes.
kit::Fields movementFields(const std::string& base, std::string_view type)
{
    // For an "Ajustement" the number is the new balance, not a difference: with 40 in stock,
    // typing 35 means 35 remain, not 75. The fallback is NaN so that text which is no number
    // cannot pass for a typed 0, which there would mean an emptied stock.
    return {
        {.name = "type",
         .label = "Opération",
         .kind = FieldKind::Choice,
         .choices = ui::optionsOf(MOVEMENT_TYPES),
         .redrawUrl = base + "/mouvement/type"},
        {.name = "quantite",
         .label = type == "Ajustement" ? "Nouveau solde" : "Quantité",
         .kind = FieldKind::Number,
         .required = true,
         .inputType = "0.01",
         .numberFallback = std::numeric_limits<double>::quiet_NaN(),
         .min = "0"},
        {.name = "motif",
         .label = "Motif obligatoire",
         .required = true,
         .trim = true,
         .placeholder = "Ex. Réception, consommation, inventaire, perte"},
    };
}

Html movementDialog(const std::string& base, const json::object& article, const json::object& values)
{
    // The hidden id carries the article to both the redraw and the save, which look it up again
    // from the request.
    Html body =
        el("p", {{"class", "form-notice"}}, "Quantité actuelle : " + quantityText(article)) +
        ui::hidden("id", textOf(article, "id")) +
        el("div", {{"class", "form-grid"}}, kit::fieldControls(movementFields(base, textOf(values, "type")), values));
    ui::FormDialogOptions options;
    options.submitLabel = "Enregistrer le mouvement";
    return ui::formDialog("MODULE STOCKS", "Mouvement : " + textOf(article, "produit"), base + "/mouvement", body,
                          options);
}

Response openDialog(AppState& state, const std::string& base, const Request& request)
{
    const json::object* article = state.registers.recordById(StorageKey::stocks, request.param("id"));
    if (!article)
        return Reply(state).refusal("Article introuvable").done();
    // The dialog opens on an entry, so the number is first labelled "Quantité".
    json::object values{{"type", "Entrée"}, {"quantite", 0}, {"motif", ""}};
    return Reply(state).dialog(MOVEMENT_DIALOG, movementDialog(base, *article, values)).done();
}

// The operation chosen: the dialog again with what is typed, the number's label following the operation.
Response redrawDialog(AppState& state, const std::string& base, const Request& request)
{
    const json::object* article = state.registers.recordById(StorageKey::stocks, request.param("id"));
    if (!article)
        return Reply(state).refusal("Article introuvable").done();
    // The values are taken as posted, without `readForm`, so a number still being typed comes back
    // unchanged instead of being converted.
    json::object values{
        {"type", request.param("type")}, {"quantite", request.param("quantite")}, {"motif", request.param("motif")}};
    return Reply(state).dialog(MOVEMENT_DIALOG, movementDialog(base, *article, values)).done();
}

// A refusal leaves the dialog as typed; success closes it and redraws the screen shown.
Response recordMovement(AppState& state, const std::string& base, const Request& request)
{
    // The article may be null here. The field checks are then skipped and `movementRefusal`
    // receives the null, so it has to answer with a refusal: `*article` is dereferenced further
    // down on that condition.
    const json::object* article = state.registers.recordById(StorageKey::stocks, request.param("id"));
    kit::Fields fields = movementFields(base, request.param("type"));
    json::object draft = kit::readForm(fields, request.form);
    std::string type = textOf(draft, "type");
    double number = jsNumberField(draft, "quantite");
    std::string reason = textOf(draft, "motif");
    std::string refusal = article ? kit::postedRefusal(fields, request.form) : std::string();
    // The rules of the movement are consulted once the fields themselves pass, so the user sees
    // one refusal at a time, the field's first.
    if (refusal.empty())
        refusal = movementRefusal(article, type, number, reason);
    if (!refusal.empty())
        return Reply(state).refusal(refusal).done();
    MultiKeyWrite op = state.registers.operation();
    // The movement is prepared in the operation first; if that gives an empty result, the `||`
    // stops before the commit and nothing is written. `article` points into the register, so it is
    // not used after the commit.
    if (postMovement(op, *article, type, number, reason, nowIsoUtc(state.clock)).empty() || !kit::commit(op))
        return Reply(state).refusal(SAVE_FAILED).done();
    return Reply(state).closeDialog().screen().toast("Mouvement enregistré").done();
}

// The reason, and for a treatment's movement the way back to its intervention.
Html motifCell(const json::object& movement)
{
    // A movement without an intervention shows its reason as plain text; the button appears only
    // when there is an id to go back to.
    std::string intervention = textOf(movement, "interventionId");
    if (intervention.empty())
        return Html(textOf(movement, "motif"));
    return el("button",
              {{"type", "button"},
               {"class", "btn btn-small btn-ghost"},
               {"title", "Ouvrir l’intervention dans Santé"},
               {"hx-get", "/stocks/intervention?id=" + urlEncode(intervention)},
               {"hx-swap", "none"}},
              textOf(movement, "motif"));
}

// Draws seven cells, in the order of the headings in `historyPanel`; the column count given to
// `moreRowsTrigger` must follow them.
Html historyRow(AppState& state, const json::object& movement)
{
    // The article is looked up for its unit alone. Code and product come from the movement, so a
    // line whose article is gone stays readable, with "12" in place of "12 kg".
    const json::object* article = state.registers.recordById(StorageKey::stocks, textField(movement, "stockId"));
    auto number = [&](std::string_view field) {
        const json::value* value = movement.if_contains(field);
        return formatNumberFr(value ? *value : json::value());
    };
    std::string quantity = number("quantite");
    if (article)
        quantity += " " + textOf(*article, "unite");
    return el("tr", {},
              el("td", {}, instantFr(textField(movement, "createdAt"))) +
                  el("td", {}, textOf(movement, "stockCode") + " · " + textOf(movement, "produit")) +
                  el("td", {}, textOf(movement, "type")) + el("td", {}, quantity) + el("td", {}, number("avant")) +
                  el("td", {}, number("apres")) + el("td", {}, motifCell(movement)));
}

} // namespace

// Called with the path of each screen that offers the dialog. The handlers copy `base` because
// they run long after this call, when the reference may no longer hold.
void registerMovementRoutes(Router& router, const std::string& base)
{
    router.get(base + "/mouvement",
               [base](AppState& state, const Request& request) { return openDialog(state, base, request); });
    router.post(base + "/mouvement/type",
                [base](AppState& state, const Request& request) { return redrawDialog(state, base, request); });
    router.post(base + "/mouvement",
                [base](AppState& state, const Request& request) { return recordMovement(state, base, request); });
}

Response openIntervention(AppState& state, std::string_view id)
{
    // Tested before the module changes, so a refusal leaves the user on the screen they were on.
    if (!state.registers.recordById(StorageKey::sante, id))
        return Reply(state).refusal("Intervention introuvable : elle a été supprimée.").done();
    // The switch has to come before `screen()`, which draws the current module; otherwise the form
    // would open over the stocks.
    switchModule(state, HEALTH_SCREEN);
    Response opened = kit::openForm(state, healthScreen(), id);
    Response answer = Reply(state).screen().chrome().done();
    // Both answers travel in one response: the redrawn screen and navigation first, then the form.
    // Only the body of `opened` is taken over.
    answer.body += opened.body;
    return answer;
}

Html historyRows(AppState& state, std::size_t from)
{
    Rows movements = state.registers.rows(StorageKey::mouvements);
    // With pages of 50 and 120 movements, starting at 100 gives an end of 120 and the last 20
    // rows. A start past the last movement draws no row, since the loop then begins at `end`.
    std::size_t end = std::min(movements->size(), from + ui::PAGE_SIZE);
    Html out;
    for (std::size_t i = std::min(from, end); i < end; ++i)
        out += historyRow(state, (*movements)[i].as_object());
    // While movements remain, a last row asks for the page starting at `end`, the first one not
    // drawn; the final page has none, which ends the loading.
    if (end < movements->size())
        out += ui::moreRowsTrigger("/stocks/historique?depuis=" + std::to_string(end), 7);
    return out;
}

Html historyPanel(AppState& state)
{
    // The heading counts the whole register although the table starts with its first page only.
    std::size_t count = state.registers.rows(StorageKey::mouvements)->size();
    Html body = count == 0 ? el("p", {{"class", "empty"}}, "Aucun mouvement enregistré.")
                           : ui::table({"Date", "Article", "Type", "Quantité", "Avant", "Après", "Motif"},
                                       historyRows(state, 0), "stocks-mouvements");
    return el("section", {{"class", "panel"}},
              el("div", {{"class", "panel-head"}},
                 el("h3", {}, "Historique des mouvements (" + std::to_string(count) + ")")) +
                  body);
}

} // namespace ornaki::stocks
