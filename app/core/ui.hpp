// The interface pieces every screen composes: page header, cards, tables, empty states, dialogs, form
// fields, pills and buttons. Screens carry no CSS of their own beyond these class names.
#pragma once

#include "html.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ornaki::ui {

// Header band of a screen: small upper-case line, title, sentence and actions on the right.
Html pageHeader(std::string_view kicker, std::string_view title, std::string_view sentence, const Html& actions = {});

// One indicator card: label, big value, optional note.
Html card(std::string_view label, std::string_view value, std::string_view note = {});
// The same with its value in a tone ("ok", "warn", "danger").
Html toneCard(std::string_view tone, std::string_view label, std::string_view value, std::string_view note = {});
Html cardRow(const Html& cards);

// A section with its numbered kicker ("01 · ORGANISATION"), title and body.
Html section(std::string_view kicker, std::string_view title, const Html& body, const Html& actions = {});

struct Column
{
    std::string_view label;
};
// A table; `rows` are <tr> elements. `bodyId` names the tbody so long lists can append pages to it.
Html table(const std::vector<std::string_view>& headers, const Html& rows, std::string_view bodyId = {});
Html emptyState(std::string_view title, std::string_view text, const Html& action = {});
// The same under a pictogram.
Html emptyStateWithIcon(std::string_view icon, std::string_view title, std::string_view text, const Html& action = {});
Html pill(std::string_view text, std::string_view tone = "neutral");
// A pill in the colours its screen names (text colour on background: "#17643a", "#e5f2e8").
Html pill(std::string_view text, std::string_view colour, std::string_view background);
// A line of the screen's own messages (refusals shown in place).
Html messageLine(std::string_view text, std::string_view tone = "error");

// Buttons that post or get without swapping anything themselves: answers carry out-of-band swaps.
Html actionButton(std::string_view label, std::string_view method, std::string_view url,
                  std::string_view tone = "primary", std::string_view include = {});

// ---- Long lists and filters --------------------------------------------------------------------------

// Rows are shown 100 at a time: this row, placed last, fetches the next page from `url` when it scrolls
// into view and is replaced by it.
inline constexpr std::size_t PAGE_SIZE = 100;
Html moreRowsTrigger(std::string_view url, int columns);
// A filter bar: its controls post to `url` as they change (search with a short delay); the answer
// swaps only the results, so typing is never interrupted. `resetUrl` backs the "Réinitialiser" button.
Html filterBar(std::string_view url, const Html& controls, std::string_view resetUrl);
// `label` is the announced name ("" announces the placeholder).
Html searchInput(std::string_view name, std::string_view value, std::string_view placeholder,
                 std::string_view label = {});

// ---- Forms ---------------------------------------------------------------------------------------------

struct Option
{
    std::string value;
    std::string label;
};
// Options whose value is their label, from a list of texts.
template <class List> std::vector<Option> optionsOf(const List& values)
{
    std::vector<Option> options;
    for (std::string_view value : values)
        options.push_back({std::string(value), std::string(value)});
    return options;
}
// The attributes of an input named `name` (id "f-<name>"); callers chain placeholder, bounds and flags.
Attrs inputAttrs(std::string_view name, std::string_view value, std::string_view type = "text");
// A text input with a placeholder and, optionally, a suggestion list (a <datalist> id).
Html textBox(std::string_view name, std::string_view value, std::string_view placeholder, bool required = false,
             std::string_view list = {});
Html field(std::string_view label, const Html& control, bool wide = false);
Html textInput(std::string_view name, std::string_view value, bool required = false, std::string_view type = "text",
               std::string_view extra = {});
Html select(std::string_view name, const std::vector<Option>& options, std::string_view selected,
            bool required = false);
// The `<option>`s of a select, `selected` chosen.
Html optionList(const std::vector<Option>& options, std::string_view selected);
Html textArea(std::string_view name, std::string_view value);
Html hidden(std::string_view name, std::string_view value);
Html checkbox(std::string_view name, bool checked, std::string_view label);

// A choice among many records without listing them all: a text box showing the chosen record's label, a
// list of matches fetched from `url` (with `q` = the typed text) as the user types, picked with the mouse
// or the arrows and Enter, and a hidden input `name` carrying the chosen value. Emptying the box chooses
// `emptyValue`.
struct Lookup
{
    std::string_view name;       // posted name of the hidden input
    std::string_view label;      // shown above the box
    std::string_view value;      // the chosen value
    std::string_view valueLabel; // what the box shows for it
    std::string_view url;        // answers `lookupMatches`; "q" is appended
    std::string_view placeholder;
    std::string_view emptyValue; // taken when the box is emptied
};
Html lookup(const Lookup& lookup);
// The answer to a lookup's request: the matches as options of its list.
Html lookupMatches(const std::vector<Option>& matches);
// At most this many matches are answered.
inline constexpr std::size_t LOOKUP_MATCHES = 30;

// ---- Dialogs --------------------------------------------------------------------------------------------

// A dialog over a dimmed backdrop: kicker, title, "×", body and action row. Pressing the backdrop or
// "×" closes it without saving. `role` is "dialog" or "alertdialog".
Html dialog(std::string_view kicker, std::string_view title, const Html& body, const Html& actions,
            std::string_view role = "dialog");
// "Annuler": closes the open dialog without saving.
Html cancelButton(std::string_view label = "Annuler");

struct FormDialogOptions
{
    std::string_view submitLabel = "Enregistrer";
    bool submitEnabled = true;
    Html notice;              // shown above the fields (for example why saving is not possible)
    std::string_view liveUrl; // posted on every keystroke and choice, when the answer changes only the frame
};
// A dialog whose body is a form posted to `postUrl`, with "Annuler" and the submit button.
Html formDialog(std::string_view kicker, std::string_view title, std::string_view postUrl, const Html& fields,
                const FormDialogOptions& options);
inline Html formDialog(std::string_view kicker, std::string_view title, std::string_view postUrl, const Html& fields,
                       std::string_view liveUrl = {})
{
    FormDialogOptions options;
    options.liveUrl = liveUrl;
    return formDialog(kicker, title, postUrl, fields, options);
}
// The deletion confirmation: its caption (`kicker`), the title, the sentence, "Annuler" and the red
// "Supprimer définitivement", which posts to `postUrl` with the hidden fields.
Html deletionDialog(std::string_view title, const Html& sentence, std::string_view postUrl, std::string_view id,
                    std::string_view confirmLabel = "Supprimer définitivement",
                    std::string_view kicker = "CONFIRMATION");

} // namespace ornaki::ui
