// The form kit: one field list drives a form's controls, the reading and cleaning of what was posted and
// the draft record the rules check. A screen describes its fields; its rules keep only the checks that
// involve several fields or other registers.
#pragma once

#include "html.hpp"
#include "http.hpp"
#include "json.hpp"
#include "ui.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaki::kit {

enum class FieldKind {
    Text,        // free text, as typed (or trimmed when `trim`)
    TextArea,    // free text on several lines
    Number,      // a number, decimal comma accepted; stored as a JSON number
    Date,        // YYYY-MM-DD, anything else is no date ("")
    Choice,      // one of `choices`; anything else takes `fallback` or is refused (`unknownChoiceRefusal`)
    Check,       // a check box: true or false
    MultiChoice, // any of `choices`, posted once per ticked value; stored as an array of texts
    Hidden,      // carried as posted, not shown
    Lookup,      // one record of a register too long to list: a type-to-filter box (`lookupUrl`, `lookupLabel`)
    Computed     // shown read-only, worked out from the other fields by `compute`; never read from a post
};

struct Field
{
    std::string name;  // the record's field and the posted name (control id "f-<name>")
    std::string label; // shown above the control (beside it for a check box)
    FieldKind kind = FieldKind::Text;
    bool required = false; // checked by the browser before posting
    // The server's refusal of a required field posted empty or blank (a Hidden field behind a lookup box, which
    // the browser cannot mark, or a text whose spaces alone must not pass); "": the browser's check only.
    std::string missing;
    bool trim = false; // stored trimmed
    bool wide = false; // spans the whole row of the grid
    std::string placeholder;
    std::vector<ui::Option> choices; // Choice and MultiChoice
    // Choice: taken for a value outside the list, when set; unset, such a value is refused with `unknown`
    // (a field left out of the post takes the first choice).
    std::string fallback;
    std::string unknown; // Choice, Lookup: the refusal of a value it does not offer ("": one naming the label)
    std::vector<std::string> suggestions; // Text: offered, not imposed
    std::string inputType;                // Text: "tel", "email"…; Number: the step ("0.01")
    double numberFallback = 0;            // Number: a blank or unreadable entry
    std::string min, max;                 // Number and Date bounds shown to the browser
    bool live = false;                    // a change redraws the form (see FormOptions::liveUrl)
    std::string redrawUrl;                // Choice, Lookup: a change posts the whole form there, to redraw it
    std::size_t maxLength = 0; // Text and TextArea: at most this many UTF-16 units (0: no limit); longer is cut
    std::string inputMode;     // Text: the keyboard a touch screen offers ("decimal")
    bool disabled = false;     // Text: shown greyed and not posted (the screen keeps the stored value)
    std::string help;          // Text: a help line under the control
    // Lookup: the route answering the matches of the typed text (`ui::lookupMatches`), and the label of a value
    // the field may take ("" for one it may not: refused with `unknown` unless stored and posted back unchanged).
    // An emptied box posts ""; `placeholder` says what that means, `redrawUrl` redraws the form on a new choice.
    std::string lookupUrl;
    std::function<std::string(std::string_view value)> lookupLabel;
    // Computed: the text shown for the form's current values (the draft or the record's).
    std::function<std::string(const json::object& values)> compute;
};

using Fields = std::vector<Field>;

// A number as typed in a French form: white space removed, the first decimal comma read as a point, then
// `Number()`; blank gives 0. NaN when it is not a number.
double readFrenchNumber(std::string_view text);

// The posted values cleaned field by field, in the fields' order. A choice posted back unchanged from the
// stored record (`stored`, null for a new one) keeps its stored value even when the list no longer offers it.
json::object readForm(const Fields& fields, const FormFields& posted, const json::object* stored = nullptr);
// The `missing` text of the first required field posted empty or blank (a date that is no date), or "".
std::string missingRefusal(const Fields& fields, const FormFields& posted);
// The refusal of the first choice without `fallback` posted outside its list, or of a lookup posted with a value
// it does not know (`unknown`, or a text naming its label), or "". A stored value posted back unchanged is no refusal;
// a choice left out of the post is none either (it takes its default).
std::string unknownChoiceRefusal(const Fields& fields, const FormFields& posted, const json::object* stored = nullptr);
// What a save refuses in a post before any check of the screen's: `missingRefusal`, then
// `unknownChoiceRefusal`; "" when neither. Routes of a screen's own that save a form call it first.
std::string postedRefusal(const Fields& fields, const FormFields& posted, const json::object* stored = nullptr);
// One field cleaned (exposed for tests).
json::value cleanField(const Field& field, const std::vector<std::string>& posted);

// The control of one field showing `value` (the draft's or the record's), with its label. A value a choice
// does not offer (a stored value no longer in the list) is shown as an extra selected option marked as no
// longer valid, so saving unchanged keeps it in front of the rules' checks instead of changing it silently.
Html fieldControl(const Field& field, const json::object& values);
// Every field's control, in order.
Html fieldControls(const Fields& fields, const json::object& values);

// The read-only text of a computed field for these values; `outOfBand` makes it replace the one shown.
Html computedOutput(const Field& field, const json::object& values, bool outOfBand = false);

// The label of an option kept only because it is stored.
std::string staleOptionLabel(std::string_view label);

} // namespace ornaki::kit
