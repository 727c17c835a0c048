// The production form as a form-kit description: its choices follow one another (breeder → farm → herd →
// animal, redrawn by the screen's own route), the withdrawal warning of the form as typed, the checks of a save
// and the save itself, one record in one operation.
#include "production_screens.hpp"

#include "core/helpers.hpp"
#include "core/register_codes.hpp"
#include "livestock/lookups.hpp"

#include <limits>

namespace ornaki::production {

namespace {

using kit::FieldKind;
namespace K = StorageKey;

// Describes the production form to the form kit: productionForm fills a kit::FormScreen with the
// fields, the blank record, the layout, the checks and the save below. The layout turns the plain
// field list into choices narrowed by the ids already in the draft, and posts the drawn values
// back as hidden inputs. followChangedChoices compares those with the new values, for both the
// redraw route and the derive step, and clears whatever hung on a changed parent. On a save,
// saveRefusal looks up the linked records and applies productionRefusal, while saveProduction adds
// its write to the operation it is given. The withdrawal date is worked out from the registers
// when needed and is not among the stored fields.
constexpr const char* REDRAW_URL = "/production/formulaire/redessiner";

std::string codeAnd(const json::object& record, std::string_view rest)
{
    return textOf(record, "code") + " · " + std::string(rest);
}

kit::Fields productionFields()
{
    // An unreadable quantity or price becomes NaN, which productionRefusal rejects as not finite.
    // With 0 as the fallback, a mistyped price would pass as a price of zero, which is allowed.
    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    // The four ids are declared Hidden because their choices depend on the registers and on the
    // draft, which this list does not receive. formLayout replaces them by name with real
    // controls, so a renamed field must be renamed there too.
    return {
        {.name = "eleveurId", .label = "Éleveur", .kind = FieldKind::Hidden},
        {.name = "elevageId", .label = "Élevage", .kind = FieldKind::Hidden},
        {.name = "produit", .label = "Produit", .kind = FieldKind::Choice, .choices = ui::optionsOf(PRODUCTS)},
        {.name = "troupeauId", .label = "Troupeau (facultatif)", .kind = FieldKind::Hidden},
        {.name = "animalId", .label = "Animal (facultatif)", .kind = FieldKind::Hidden},
        {.name = "dateProduction", .label = "Date de production", .kind = FieldKind::Date, .required = true},
        {.name = "quantite",
         .label = "Quantité",
         .kind = FieldKind::Number,
         .required = true,
         .inputType = "0.01",
         .numberFallback = NOT_A_NUMBER,
         .min = "0"},
        {.name = "unite", .label = "Unité", .kind = FieldKind::Choice, .choices = ui::optionsOf(UNITS)},
        {.name = "prixUnitaire",
         .label = "Prix unitaire (FCFA)",
         .kind = FieldKind::Number,
         .inputType = "1",
         .numberFallback = NOT_A_NUMBER,
         .min = "0"},
        {.name = "observations",
         .label = "Observations",
         .placeholder = "Ex. traite du matin, carcasse de 180 kg, tonte annuelle"},
    };
}

// The breeder's farms: a few each, where the whole register may hold thousands (none before a breeder).
std::vector<ui::Option> farmChoices(Registers& registers, std::string_view breederId)
{
    std::vector<ui::Option> choices{{"", "Sélectionner un élevage"}};
    if (breederId.empty())
        return choices;
    for (const auto& row : *registers.rows(K::elevages)) {
        const json::object& farm = row.as_object();
        // A farm is offered only under its own breeder, the same pairing productionRefusal demands
        // at the save.
        if (textField(farm, "eleveurId") == breederId)
            choices.push_back({textOf(farm, "id"), codeAnd(farm, textOf(farm, "nom"))});
    }
    return choices;
}

std::vector<ui::Option> herdChoices(Registers& registers, std::string_view farmId)
{
    std::vector<ui::Option> choices{{"", "Aucune liaison"}};
    for (const auto& row : *registers.rows(K::troupeaux)) {
        const json::object& herd = row.as_object();
        // The empty test matters: without it, a herd with no farm would match a draft with no farm
        // and be offered.
        if (!farmId.empty() && textField(herd, "elevageId") == farmId)
            choices.push_back({textOf(herd, "id"), codeAnd(herd, textOf(herd, "nom"))});
    }
    return choices;
}

// Present animals of the farm (and herd); the one already linked is listed whatever its status.
std::vector<ui::Option> animalChoices(Registers& registers, const json::object& values)
{
    std::string_view farmId = textField(values, "elevageId");
    std::string_view herdId = textField(values, "troupeauId");
    // An animal sold or dead since the production was recorded would otherwise be missing from the
    // select, and saving an unrelated correction could lose the link.
    std::string_view linked = textField(values, "animalId");
    std::vector<ui::Option> choices{{"", "Aucune liaison"}};
    if (farmId.empty())
        return choices;
    for (const auto& row : *registers.rows(K::animaux)) {
        const json::object& animal = row.as_object();
        std::string_view id = textField(animal, "id");
        bool listed = textField(animal, "elevageId") == farmId &&
                      (herdId.empty() || textField(animal, "troupeauId") == herdId) &&
                      textField(animal, "statut") == "Présent";
        // The test on linked keeps an animal row without an id from matching a draft that has no
        // animal.
        if (listed || (!linked.empty() && id == linked))
            choices.push_back({std::string(id), animalText(animal)});
    }
    return choices;
}

// Works on a copy, so the name, label and other settings of the declared field carry over while
// its kind, choices and redraw address change. Each select built here asks for a redraw, since a
// new value can alter the choices below it, the unit or the withdrawal warning.
kit::Field choiceOf(const kit::Field& field, std::vector<ui::Option> choices)
{
    kit::Field select = field;
    select.kind = FieldKind::Choice;
    select.choices = std::move(choices);
    select.redrawUrl = REDRAW_URL;
    return select;
}

// The choices follow one another; the values they were drawn with ride along, so a redraw knows which changed.
Html formLayout(const kit::View& view, const kit::Fields& fields, const json::object& values, std::string_view)
{
    Registers& registers = view.state.registers;
    Html controls;
    for (const auto& field : fields) {
        if (field.name == "eleveurId") {
            // The breeder is a searched lookup instead of a plain select, and is marked required
            // here because the declared field is not.
            kit::Field breeder = breederLookup(registers, field);
            breeder.required = true;
            breeder.placeholder = "Rechercher un éleveur (code, nom)";
            breeder.redrawUrl = REDRAW_URL;
            controls += kit::fieldControl(breeder, values);
        } else if (field.name == "elevageId")
            controls +=
                kit::fieldControl(choiceOf(field, farmChoices(registers, textField(values, "eleveurId"))), values);
        else if (field.name == "troupeauId")
            controls +=
                kit::fieldControl(choiceOf(field, herdChoices(registers, textField(values, "elevageId"))), values);
        else if (field.name == "animalId")
            controls += kit::fieldControl(choiceOf(field, animalChoices(registers, values)), values);
        else if (field.name == "produit")
            controls += kit::fieldControl(choiceOf(field, field.choices), values);
        else if (field.name == "dateProduction") // a change of day may start or end a withdrawal
            controls += el("div",
                           {{"class", "field-wrap"},
                            {"hx-post", REDRAW_URL},
                            {"hx-trigger", "change"},
                            {"hx-include", "closest form"},
                            {"hx-swap", "none"}},
                           kit::fieldControl(field, values));
        else
            controls += kit::fieldControl(field, values);
    }
    // If the form was drawn with breeder A and comes back with B, avant-eleveurId still says A, so
    // followChangedChoices takes B's first farm and clears the herd and animal. The next drawing
    // stores B, so the same change is not applied twice. The animal has no such input because
    // nothing depends on it.
    for (std::string_view name : {"eleveurId", "elevageId", "produit", "troupeauId"})
        controls += ui::hidden("avant-" + std::string(name), textOf(values, name));
    Html warning;
    // Computed from the values as typed, before any save. It is a warning only: productionRefusal
    // does not look at withdrawals, and it is postProductionToStock that refuses the stock entry.
    if (std::string end = withdrawalEnd(registers, values); !end.empty())
        warning = el("p", {{"class", "form-notice warn"}, {"role", "status"}},
                     "Délai d’attente sanitaire en cours jusqu’au " + formatDateFr(end) +
                         " : ce produit devra être écarté de la vente.");
    return warning + el("div", {{"class", "form-grid"}}, controls);
}

// Asks only that both registers hold something; whether a farm belongs to the chosen breeder is
// left to productionRefusal.
bool canRecord(Registers& registers)
{
    return !registers.rows(K::eleveurs)->empty() && !registers.rows(K::elevages)->empty();
}

// Proposes the first breeder and the first farm found under that breeder, so that a register with
// a single breeder needs no choosing.
json::object blankProduction(const kit::View& view)
{
    Registers& registers = view.state.registers;
    std::string breederId, farmId;
    if (Rows breeders = registers.rows(K::eleveurs); !breeders->empty())
        breederId = textOf(breeders->front().as_object(), "id");
    Rows farms = registers.rows(K::elevages);
    for (const auto& row : *farms)
        if (!breederId.empty() && textField(row.as_object(), "eleveurId") == breederId) {
            farmId = textOf(row.as_object(), "id");
            break;
        }
    if (farmId.empty() && !farms->empty())
        farmId = textOf(farms->front().as_object(), "id");
    // The unit must agree with defaultUnit for the proposed product, because followChangedChoices
    // sets it only when the product changes. The quantity of 0 is a starting value that
    // productionRefusal does not accept, so one has to be typed.
    return json::object{{"eleveurId", breederId}, {"elevageId", farmId},
                        {"produit", "Lait"},      {"troupeauId", ""},
                        {"animalId", ""},         {"dateProduction", todayUtcIso(view.state.clock)},
                        {"quantite", 0},          {"unite", "litres"},
                        {"prixUnitaire", 0},      {"observations", ""}};
}

// Turns the ids of the draft into records so that productionRefusal can stay free of any register
// access. An empty result means the draft may be saved.
std::string saveRefusal(const kit::View& view, const json::object& draft, const json::object* stored)
{
    Registers& registers = view.state.registers;
    Links links;
    links.farm = registers.recordById(K::elevages, textField(draft, "elevageId"));
    links.herd = registers.recordById(K::troupeaux, textField(draft, "troupeauId"));
    links.animal = registers.recordById(K::animaux, textField(draft, "animalId"));
    // A new production has no stored record, so it cannot be posted yet. For an edit the posting
    // is looked up again here, because the stock entry may have been made after refusalToEdit let
    // the form open.
    links.posted = stored && postingIndex(registers).find(textField(*stored, "id"));
    return productionRefusal(draft, links, todayUtcIso(view.state.clock));
}

// Adds one write to op and does not commit it; that is left to the caller, so nothing is saved
// when this returns.
kit::Saved saveProduction(const kit::View& view, const json::object& draft, const json::object* stored,
                          MultiKeyWrite& op)
{
    Registers& registers = view.state.registers;
    json::object fields = storedFields(draft);
    if (stored) {
        // Starting from the stored record keeps its id, code, createdAt and any member the form
        // does not know; only the form's own fields are overwritten.
        json::object record = *stored;
        for (const auto& member : fields)
            record[member.key()] = member.value();
        op.records(K::production).put(std::move(record));
        return {"Production modifiée"};
    }
    json::object record{{"id", newUuid()}, {"code", nextCodeAllDigits(registers, K::production, "PRD")}};
    for (const auto& member : fields)
        record[member.key()] = member.value();
    record["createdAt"] = nowIsoUtc(view.state.clock);
    // Must come before the prepend, which moves the record away.
    std::string end = withdrawalEnd(registers, record);
    op.records(K::production).prepend(std::move(record));
    if (end.empty())
        return {"Production enregistrée"};
    return {"Production enregistrée · délai d'attente jusqu'au " + formatDateFr(end) +
            " : produit à écarter de la vente"};
}

} // namespace

// The callbacks take the registers from the view on each call, so the returned description holds
// no register data that could go stale.
kit::FormScreen productionForm()
{
    kit::FormScreen form;
    form.dialogName = "production";
    form.kicker = "MODULE PRODUCTION";
    form.titleNew = "Nouvelle production";
    form.titleEdit = "Modifier la production";
    form.submitNew = "Créer la production";
    form.submitEdit = "Enregistrer les modifications";
    form.fields = [](const kit::View&) { return productionFields(); };
    form.blank = blankProduction;
    form.layout = formLayout;
    // Shares canRecord with submitEnabled, so the explanation shows exactly when saving is
    // disabled.
    form.notice = [](const kit::View& view, bool) {
        return canRecord(view.state.registers)
                   ? Html()
                   : el("p", {{"class", "form-notice"}},
                        "Créez au moins un éleveur et un élevage avant d’enregistrer une production.");
    };
    form.submitEnabled = [](const kit::View& view) { return canRecord(view.state.registers); };
    // A posted production already has a batch and a movement carrying its quantity, so changing it
    // would leave them out of step.
    form.refusalToEdit = [](const kit::View& view, const json::object& record) {
        return postingIndex(view.state.registers).find(textField(record, "id"))
                   ? std::string("Production entrée en stock : modification bloquée pour préserver la traçabilité")
                   : std::string();
    };
    // Gives a draft the same clearing as the redraw route, so a form submitted before its redraw
    // arrives does not keep a herd or animal of the previous farm.
    form.derive = [](const kit::View& view, json::object& draft, const FormFields& posted) {
        followChangedChoices(view.state.registers, draft, posted);
    };
    form.refusal = saveRefusal;
    form.save = saveProduction;
    form.notFound = "Production introuvable";
    form.saveFailed = SAVE_FAILED;
    return form;
}

} // namespace ornaki::production
