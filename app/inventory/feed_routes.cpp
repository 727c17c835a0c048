// The distribution dialog: a ration given to a herd, drawn from a feed article in one operation that
// writes the article's new balance, its "Sortie" movement and the ration; and the pages of the rations.
#include "feed_rules.hpp"
#include "feed_screens.hpp"
#include "stocks_rules.hpp"
#include "stocks_screens.hpp"

#include "core/form_kit.hpp"
#include "core/frame.hpp"
#include "core/helpers.hpp"
#include "core/list_kit.hpp"
#include "core/registers.hpp"
#include "livestock/lookups.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace ornaki::feed {

namespace {

namespace K = StorageKey;
using kit::FieldKind;

// A quantity that reads as NaN fails the comparison, so such an article is left out of the choices
// along with the empty ones.
bool available(const json::object& article)
{
    return textField(article, "categorie") == "Aliment" && jsNumberField(article, "quantite") > 0;
}

// The fields read from a posted ration (the choices are read as posted).
kit::Fields typedFields()
{
    // These definitions serve the dialog, the posted checks and the reading of the form, so a
    // change here reaches all three. The NaN fallback keeps an unreadable quantity from passing
    // for a real number such as 0.
    return {
        {.name = "quantite",
         .label = "Quantité distribuée",
         .kind = FieldKind::Number,
         .required = true,
         .numberFallback = std::numeric_limits<double>::quiet_NaN(),
         .min = "0.01"},
        {.name = "date", .label = "Date", .kind = FieldKind::Date, .required = true},
        {.name = "observations",
         .label = "Observations",
         .placeholder = "Ex. complément de saison sèche, ration d’embouche"},
    };
}

// The order matters: openDialog takes the feed choices from the second field, so a field inserted
// before "stockId" would break it.
kit::Fields distributionFields(AppState& state)
{
    // The list starts with the empty prompt, so it has a real feed only when its size is above 1.
    // openDialog relies on this.
    std::vector<ui::Option> feeds{{"", "Choisir un aliment"}};
    for (const auto& row : *state.registers.rows(K::stocks)) {
        const json::object& article = row.as_object();
        if (available(article))
            feeds.push_back({textOf(article, "id"), textOf(article, "code") + " · " + textOf(article, "produit") +
                                                        " · " + stocks::quantityText(article) + " disponibles"});
    }
    kit::Fields fields{
        herdLookup(state.registers, {.name = "troupeauId",
                                     .label = "Troupeau",
                                     .required = true,
                                     .placeholder = "Rechercher un troupeau (code, nom)"}),
        {.name = "stockId", .label = "Aliment", .kind = FieldKind::Choice, .required = true, .choices = feeds},
    };
    for (auto& field : typedFields())
        fields.push_back(std::move(field));
    return fields;
}

Response openDialog(AppState& state)
{
    kit::Fields fields = distributionFields(state);
    // A reference into the fields, valid as long as the vector is not changed before the dialog is
    // drawn.
    const auto& feeds = fields[1].choices;
    std::string firstHerd; // the first active herd, as the form proposes it
    for (const auto& row : *state.registers.rows(K::troupeaux))
        if (textField(row.as_object(), "statut") == "Actif") {
            firstHerd = textOf(row.as_object(), "id");
            break;
        }
    // The first available feed is preselected at index 1, after the prompt. The quantity starts at
    // 0, below the field's minimum of 0.01, so the user has to enter one.
    json::object values{{"troupeauId", firstHerd},
                        {"stockId", feeds.size() > 1 ? feeds[1].value : std::string()},
                        {"quantite", 0},
                        {"date", todayUtcIso(state.clock)},
                        {"observations", ""}};
    ui::FormDialogOptions options;
    options.submitLabel = "Distribuer et sortir du stock";
    // With no feed in stock the dialog still opens, but it cannot be submitted.
    options.submitEnabled = feeds.size() > 1;
    Html body = el("div", {{"class", "form-grid"}}, kit::fieldControls(fields, values));
    return Reply(state)
        .dialog(DISTRIBUTION_DIALOG, ui::formDialog("MODULE ALIMENTATION", "Distribuer une ration",
                                                    "/alimentation/distribuer", body, options))
        .done();
}

// A refusal leaves the dialog as typed; success closes it and redraws the screen.
Response recordDistribution(AppState& state, const Request& request)
{
    // Checks go from cheap to specific: first the form of the typed fields, then the rules on the
    // article, herd, quantity and date. Both come before any write is prepared, so a refusal
    // leaves the registers as they were.
    if (std::string refusal = kit::postedRefusal(typedFields(), request.form); !refusal.empty())
        return Reply(state).refusal(refusal).done();
    json::object values = kit::readForm(typedFields(), request.form);
    Distribution draft;
    // The ids as posted: a herd dissolved since the dialog opened is still fed.
    draft.troupeauId = request.param("troupeauId");
    draft.stockId = request.param("stockId");
    draft.quantite = jsNumberField(values, "quantite");
    draft.date = textOf(values, "date");
    draft.observations = textOf(values, "observations");
    // The article is read again at submission, so the rules see its present balance and not the
    // one displayed when the dialog opened. Either pointer may be null, and they are dereferenced
    // only once distributionRefusal has raised no objection.
    const json::object* article = state.registers.recordById(K::stocks, draft.stockId);
    const json::object* herd = state.registers.recordById(K::troupeaux, draft.troupeauId);
    std::string today = todayUtcIso(state.clock);
    if (std::string refusal = distributionRefusal(article, herd, draft.quantite, draft.date, today); !refusal.empty())
        return Reply(state).refusal(refusal).done();
    // The writes are gathered in one operation and take effect through the commit below. The
    // article's balance, its movement and the ration must stay in this single operation, or stock
    // could leave without a ration to account for it.
    MultiKeyWrite op = state.registers.operation();
    std::string code = nextCode(state.registers, K::distributions, "ALI");
    postDistribution(op, *article, *herd, draft, code, nowIsoUtc(state.clock));
    // Success is announced only after the commit; if it fails, the dialog stays open with the
    // reason.
    if (!kit::commit(op))
        return Reply(state).refusal("Enregistrement impossible : aucune ration validée").done();
    return Reply(state)
        .closeDialog()
        .screen()
        .toast("Ration " + code + " distribuée · sortie de stock enregistrée")
        .done();
}

// The herd's name comes from its current record, so a renamed herd shows its new name and a
// missing one a dash. The feed's code, name and unit are read from the ration itself, so the row
// does not depend on the article still existing.
Html rationRow(AppState& state, const json::object& ration)
{
    const json::object* herd = state.registers.recordById(K::troupeaux, textField(ration, "troupeauId"));
    // A ration without a quantity passes a null JSON value to the formatter instead of
    // dereferencing a null pointer.
    const json::value* quantity = ration.if_contains("quantite");
    std::string observations = textOf(ration, "observations");
    return el("tr", {},
              el("td", {}, el("strong", {}, textOf(ration, "code"))) +
                  el("td", {}, formatDateFr(textField(ration, "date"))) +
                  el("td", {}, herd ? textOf(*herd, "nom") : std::string("—")) +
                  el("td", {}, textOf(ration, "stockCode") + " · " + textOf(ration, "aliment")) +
                  el("td", {}, formatNumberFr(quantity ? *quantity : json::value()) + " " + textOf(ration, "unite")) +
                  el("td", {}, observations.empty() ? std::string("—") : observations));
}

} // namespace

// Draws one page of rations from a given position. With 120 rations and a page of 50, starting at
// 50 draws positions 50 to 99 and ends with a trigger for 100; starting at 100 draws the last 20
// and no trigger.
Html rationRows(AppState& state, std::size_t from)
{
    Rows rations = state.registers.rows(K::distributions);
    std::size_t end = std::min(rations->size(), from + ui::PAGE_SIZE);
    Html out;
    // A start beyond the register is brought back to the end, so the loop draws nothing.
    for (std::size_t i = std::min(from, end); i < end; ++i)
        out += rationRow(state, (*rations)[i].as_object());
    if (end < rations->size())
        out += ui::moreRowsTrigger("/alimentation/rations?depuis=" + std::to_string(end), 6);
    return out;
}

void registerDistributionRoutes(Router& router)
{
    router.get("/alimentation/distribuer", [](AppState& state, const Request&) { return openDialog(state); });
    router.post("/alimentation/distribuer",
                [](AppState& state, const Request& request) { return recordDistribution(state, request); });
    router.get("/alimentation/rations", [](AppState& state, const Request& request) {
        std::size_t from = 0;
        std::string text = request.param("depuis");
        // A missing or non-numeric parameter leaves the start at 0, hence the first page. Parsing
        // stops at the first non-digit, so "50x" reads as 50.
        std::from_chars(text.data(), text.data() + text.size(), from);
        Response response;
        // The body is the bare table rows, without a page around them, because they continue a
        // table already displayed.
        response.body = rationRows(state, from).release();
        return response;
    });
}

} // namespace ornaki::feed
