// The list kit: a register screen described once — header, cards, filters, search, columns, row actions,
// empty states, its form and its deletion — from which the kit draws the screen, its 100-row pages and
// registers its routes under one scheme:
//   /<module>                          the screen (module switch)
//   /<module>/filtre                   POST: keeps the filters, answers the results region only
//   /<module>/filtre?reinitialiser=1   POST: back to the default filters, redraws the screen
//   /<module>/lignes?depuis=N          GET: the rows from N on, one page, and the trigger of the next
//   /<module>/formulaire[?id=]         GET: opens the form, blank or with a record
//   /<module>/enregistrer              POST: checks, saves in one operation, answers
//   /<module>/supprimer/confirmer?id=  GET: asks for confirmation (dialog, or inside the row)
//   /<module>/supprimer                POST: re-checks the guard and deletes in one operation
//   /<module>/calcul                   POST: the form as typed; answers its computed fields (and clears the
//                                      status line), so they follow each change
// The form opens in a dialog or above the register; messages go to the frame's toast or to the screen's
// own status line. A refused save keeps the form as typed and shows why. Above the register, the kit
// remembers which record the form edits: deleting another record, or resetting the filters, redraws the
// cards and the register around the form and leaves what is typed in it; deleting the edited record
// empties the form.
#pragma once

#include "app_state.hpp"
#include "form_kit.hpp"
#include "frame.hpp"
#include "registers.hpp"
#include "router.hpp"

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki::kit {

// One drawing or one request of a list screen: the application, the filters as set (defaults applied)
// and the screen's own context, built once per drawing from the registers.
struct ListScreen;

struct View
{
    AppState& state;
    json::object filters;
    std::any context;
    const ListScreen* screen = nullptr; // the screen drawn

    template <typename C> const C& ctx() const { return *std::any_cast<std::shared_ptr<const C>>(context); }
    std::string filter(std::string_view name) const { return textOf(filters, name); }
};

// The context of a screen, from its value.
template <typename C> std::any makeContext(C value)
{
    return std::make_shared<const C>(std::move(value));
}

struct Column
{
    std::string label;
    std::function<Html(const json::object& record, const View& view)> cell;
};

// A select of the filter bar, or the search box when `choices` is empty.
struct Filter
{
    std::string name;  // posted name and key of the screen's state
    std::string label; // announced name of the control
    std::vector<ui::Option> choices;
    std::string defaultValue;
    std::string placeholder; // search box
    // Whether a record stays listed for the chosen value (choice filters).
    std::function<bool(const json::object& record, std::string_view value, const View& view)> keeps;
    // Or, for a filter that reads one text field of the record: that field, and whether a record with that
    // text stays listed. The texts are then kept by the register layer, so a large register filters fast.
    std::string field;
    std::function<bool(std::string_view text, std::string_view value)> keepsText;
};

// The search box's text: `text` gives a record's searchable text (fields joined by spaces, not lowered);
// lowered texts are kept by the register layer until the listed register or one of `dependsOn` changes.
struct Search
{
    std::string name = "recherche";
    std::string placeholder;
    std::vector<std::string_view> dependsOn;
    std::function<std::string(const json::object& record, const View& view)> text;
    std::string label;      // announced name; "": the placeholder
    bool trimNeedle = true; // false: the typed text is matched as it is, spaces at its ends included
};

// A button of the actions column, aimed at /<module>/<path>?id=<record id>.
struct RowAction
{
    std::string label;
    std::string path;
    std::string method = "get";
    std::string tone = "ghost";
    std::function<bool(const json::object& record)> shown;   // null: always shown
    std::function<bool(const json::object& record)> enabled; // null: always enabled
    // The same when it reads other registers (through the drawing's context); null: not asked.
    std::function<bool(const json::object& record, const View& view)> enabledIn;
};

enum class Messages {
    Toast,     // the frame's toast
    StatusLine // the screen's own message line, under its form
};
enum class FormPlacement {
    Dialog,   // a dialog over the screen
    AboveList // a form section drawn above the register
};
enum class Confirmation {
    Dialog, // the deletion confirmation dialog
    InRow   // "Confirmer" / "Annuler" in place of the row's actions
};

// What a successful save says and what else the answer does.
struct Saved
{
    std::string message; // "": the save says nothing (a status line is cleared)
    // What a refused commit says instead of `saveFailed` ("" for that one); with no write added, the save
    // is refused with it at once.
    std::string failed;
};

struct FormScreen
{
    std::string dialogName; // the open dialog's name while it is shown
    std::string kicker;
    std::string titleNew, titleEdit;
    // The title of a new form from its values (a form whose title follows a choice); null: `titleNew`.
    std::function<std::string(const json::object& values)> titleFor;
    // The title of the form on a record, from its identity (a title naming the record); null: `titleEdit`.
    std::function<std::string(std::string_view id)> titleEditFor;
    std::string submitNew = "Enregistrer", submitEdit = "Enregistrer les modifications";
    std::string cancelEdit = "Annuler la modification"; // above the register: leaves the edit
    // The screen's message when the form opens on a record ("" clears it).
    std::string editingMessage;
    std::function<Fields(const View& view)> fields;
    // The values of a blank form.
    std::function<json::object(const View& view)> blank;
    // The values of a stored record; null: the record without id, code, createdAt and updatedAt.
    std::function<json::object(const json::object& record, const View& view)> valuesOf;
    // Shown above the fields (why saving is not possible, a rule to know); may be empty.
    std::function<Html(const View& view, bool editing)> notice;
    std::function<bool(const View& view)> submitEnabled; // null: always
    // Refusal to open the form on that stored record (the record may not be edited here); null: none.
    std::function<std::string(const View& view, const json::object& record)> refusalToEdit;
    // Checks that involve several fields or other registers: the first refusal, or "". `stored` is the
    // record being edited (null for a new one).
    std::function<std::string(const View& view, const json::object& draft, const json::object* stored)> refusal;
    // What the form's live redraws work out from other fields (a proposed weight, choices emptied when the one
    // they depend on changed), worked out again from the posted fields before the checks: the redraw only
    // previews, so a save that leaves before it stores what it would have shown. `posted` is the request's form.
    std::function<void(const View& view, json::object& draft, const FormFields& posted)> derive;
    // Adds the operation's writes and returns the success message.
    std::function<Saved(const View& view, const json::object& draft, const json::object* stored, MultiKeyWrite& op)>
        save;
    std::string notFound = "Cette fiche n’existe plus.";
    std::string saveFailed = "Erreur : impossible de sauvegarder.";
    // The checks' refusals shown on a line inside the form rather than as the screen's message; a failed
    // write stays the screen's message.
    bool refusalsInForm = false;
    // Above the register: the values the form shows after a successful save (choices that stay selected
    // for the next entry); null: a blank form.
    std::function<json::object(const View& view, const json::object& draft)> afterSave;
    // Grid markup around the fields; null: the fields in order.
    std::function<Html(const View& view, const Fields& fields, const json::object& values, std::string_view id)> layout;
};

struct Deletion
{
    std::string dialogName;
    std::string kicker = "CONFIRMATION"; // the dialog's caption
    // Refusal shown instead of the confirmation (the record has links); null: none at that stage.
    std::function<std::string(const View& view, const json::object& record)> refusalBeforeConfirm;
    // Refusal at the deletion itself, from the registers as stored then; null: none.
    std::function<std::string(const View& view, const json::object& record)> refusal;
    std::function<std::string(const json::object& record)> title;
    std::function<Html(const json::object& record)> sentence;
    std::string confirmLabel = "Supprimer définitivement";
    std::string inRowQuestion = "Confirmer la suppression ?";
    std::string inRowConfirm = "Confirmer"; // the button confirming in the row
    std::string done;
    std::string failed = "Erreur : impossible de sauvegarder.";
    // The operation's writes; null: the record removed from the register.
    std::function<void(const View& view, const json::object& record, MultiKeyWrite& op)> writes;
};

struct ListScreen
{
    std::string module;   // module id, base of the URLs and name of the screen's state
    std::string_view key; // storage key of the listed register
    std::string idField = "id";
    // A second register drawn inside another module's screen (that module's id; `module` then only names
    // this register's URLs, ids and state): the kit registers no screen and draws no page header for it,
    // and a change redraws the screen of `within`. That screen draws it with `drawList` (in its `footer`).
    std::string within;
    // The listed records; null: the register's records.
    std::function<Rows(AppState& state)> rows;
    // For a register read through its own validity test (with `rows` null): whether a stored record is
    // retained. The others are neither listed nor counted, but stay stored: saves and deletions write the
    // records they touch, never the register as read, so what the screen hides is not lost.
    std::function<bool(const json::object& record)> retained;
    // Built once per drawing; its type is the screen's (read back with `view.ctx<C>()`).
    std::function<std::any(View& view)> context;
    // The positions of the listed records in the order shown (every record once); null: stored order.
    std::function<const std::vector<std::size_t>&(const View& view, const Rows& rows)> order;

    std::string kicker, title, sentence;
    std::string addLabel;                                // the header button opening a blank form; "" for none
    std::function<Html(const View& view)> headerActions; // more header buttons, before the add button
    std::function<Html(const View& view)> notice;        // right under the header
    std::function<Html(const View& view)> cards;
    bool cardsFollowFilters = false; // the cards count the rows shown: a filter answer redraws them too
    std::function<Html(const View& view)> beforeResults; // between the filters and the register
    std::function<Html(const View& view)> afterResults;  // under the register, inside the results
    // Above the register inside the results, so it follows the filters: `shown` is the number of records
    // the filters keep.
    std::function<Html(const View& view, std::size_t shown)> resultsHeader;
    std::function<Html(const View& view)> footer; // under everything

    std::optional<Search> search;
    std::vector<Filter> filters;
    bool resetFiltersOnSwitch = false; // the screen opens on its default filters at each module switch

    std::vector<Column> columns;
    std::vector<RowAction> actions;
    std::string actionsLabel = "Actions";

    std::function<Html(const View& view)> emptyRegister;
    std::function<Html(const View& view)> noResult;

    std::optional<FormScreen> form;
    std::optional<Deletion> deletion;
    Messages messages = Messages::Toast;
    // Whether a message of the status line is shown as a success, from its text (a screen that colours its
    // messages by what they say); null: as the operation went.
    std::function<bool(std::string_view text)> messageOk;
    // The status line's own text colours ("#177447"), when the screen names them; empty: the shared palette.
    std::string messageOkColour, messageOtherColour;
    FormPlacement formPlacement = FormPlacement::Dialog;
    Confirmation confirmation = Confirmation::Dialog;
};

// A column showing a text field as stored (`bold` in strong type); "—" for an empty value when `dash`.
Column textColumn(std::string label, std::string field, bool bold = false, bool dash = false);
// A column showing a date field as DD/MM/YYYY (other text as stored, "—" for none).
Column dateColumn(std::string label, std::string field);

// Registers the screen and its routes. The description is kept for the application's lifetime.
void registerListScreen(Router& router, ListScreen screen);
// The screen as the module switch draws it (a register `within` another screen: its part of that screen).
Html drawList(AppState& state, const ListScreen& screen);

// ---- Pieces a screen's own routes use ----------------------------------------------------------------

// A view of the screen as it is now (filters and context).
View viewOf(AppState& state, const ListScreen& screen);
// The records the screen lists: `rows`, or the register's records that are `retained`.
Rows listedRows(AppState& state, const ListScreen& screen);
// Indices of the listed records the filters keep, in listed order (cards over the rows shown).
std::vector<std::size_t> shownRows(const View& view);
// The record with that identity in the listed register, or null.
const json::object* findRecord(const json::array& rows, std::string_view idField, std::string_view id);
// Runs the operation; false when the store refused it (then nothing changed).
bool commit(MultiKeyWrite& op);
// The screen's message (toast or status line) on a reply.
Reply& message(Reply& reply, const ListScreen& screen, std::string_view text, bool ok);
// Redraws the screen when it is the one shown.
Reply& redraw(Reply& reply, const ListScreen& screen);
// With the form above the register: redraws the cards and the register (its footer included) and leaves
// the form as typed; otherwise the whole screen.
Reply& redrawAroundForm(Reply& reply, const ListScreen& screen);
// The answer opening the form, blank (`id` empty) or with a record.
Response openForm(AppState& state, const ListScreen& screen, std::string_view id);
// The answer showing the form with these values (a form redrawn after a change that alters its fields).
Response showForm(AppState& state, const ListScreen& screen, const json::object& values, std::string_view id);

// Values of a record for its form: every field but id, code, createdAt and updatedAt.
json::object recordValues(const json::object& record);
// The identity of a row's elements, usable in HTML ids and CSS selectors.
std::string rowKey(std::string_view id);

} // namespace ornaki::kit
