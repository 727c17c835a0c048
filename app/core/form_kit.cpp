// Form kit: controls and the cleaning of posted values.
#include "form_kit.hpp"

#include "helpers.hpp"
#include "lookup.hpp"

#include <algorithm>
#include <cmath>

namespace ornaki::kit {

// "1 234,5" loses its spaces, then its comma becomes a point, and jsNumber() reads "1234.5".
// Callers must expect a result that is not finite, as cleanField() does.
double readFrenchNumber(std::string_view text)
{
    std::string compact;
    // This pass compares single bytes; the no-break spaces take several bytes in UTF-8 and need
    // the search below.
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            compact += c;
    // Narrow and ordinary no-break spaces typed or pasted as thousands separators.
    for (std::string_view space : {"\u202F", "\u00A0"})
        for (auto at = compact.find(space); at != std::string::npos; at = compact.find(space))
            compact.erase(at, space.size());
    // Only the first comma becomes the decimal point; a later one stays in the text handed to
    // jsNumber().
    if (auto comma = compact.find(','); comma != std::string::npos)
        compact[comma] = '.';
    return jsNumber(compact);
}

namespace {

bool offers(const std::vector<ui::Option>& choices, std::string_view value)
{
    return std::any_of(choices.begin(), choices.end(), [&](const ui::Option& o) { return o.value == value; });
}

// A field left out of the post reads as an empty text.
std::string first(const std::vector<std::string>& posted)
{
    return posted.empty() ? std::string() : posted.front();
}

// The longest start of a well-formed UTF-8 text holding at most `units` UTF-16 units, as a browser's
// `maxlength` counts them (a character beyond U+FFFF counts two and is never split).
std::string cutToUnits(std::string text, std::size_t units)
{
    std::size_t at = 0, used = 0;
    while (at < text.size()) {
        auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the character's length. With a limit of 3, "a", a four-byte
        // character and "b" add 1, 2 and 1 units: the text is cut before "b", at byte 5.
        std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::size_t width = bytes == 4 ? 2 : 1;
        if (used + width > units)
            break;
        used += width;
        at += bytes;
    }
    // If the last sequence is cut short, `at` can pass the end, and resize() would then pad the
    // text with zero bytes.
    text.resize(std::min(at, text.size()));
    return text;
}

} // namespace

// Gives each kind a usable value without refusing anything. Refusals are worked out apart, in
// postedRefusal(), which has to look at the post itself because an unknown choice is silently
// replaced here.
json::value cleanField(const Field& field, const std::vector<std::string>& posted)
{
    std::string value = first(posted);
    switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::TextArea:
    case FieldKind::Hidden:
    case FieldKind::Lookup: {
        // Cut first, as the browser's limit does while typing, then trimmed.
        if (field.maxLength > 0 && (field.kind == FieldKind::Text || field.kind == FieldKind::TextArea))
            value = cutToUnits(std::move(value), field.maxLength);
        if (field.trim)
            value = trimmed(value);
        return json::value(value);
    }
    case FieldKind::Number: {
        double number = readFrenchNumber(value);
        // A text that gives NaN or an infinity takes the field's own fallback.
        if (!std::isfinite(number))
            number = field.numberFallback;
        return json::value(number == 0 ? 0.0 : number); // no negative zero
    }
    case FieldKind::Date:
        return json::value(isIsoDate(value) ? value : std::string());
    case FieldKind::Choice:
        if (offers(field.choices, value))
            return json::value(value);
        // The empty-list test also protects front() below, which needs at least one choice.
        if (!field.fallback.empty() || field.choices.empty())
            return json::value(field.fallback);
        return json::value(field.choices.front().value);
    case FieldKind::Computed:
        return json::value();
    case FieldKind::Check:
        // Browsers do not post an unticked box, so a missing value means false.
        return json::value(!value.empty() && value != "0" && value != "false");
    case FieldKind::MultiChoice: {
        json::array values;
        // Keeps the order of the post, dropping values that are not offered and repeated ones.
        for (const auto& item : posted)
            if (offers(field.choices, item) &&
                std::none_of(values.begin(), values.end(), [&](const json::value& v) { return v == item.c_str(); }))
                values.emplace_back(item);
        return values;
    }
    }
    return json::value(value);
}

// The draft gets an entry for every field that is not computed, even one missing from the post,
// which then holds its cleaned empty value.
json::object readForm(const Fields& fields, const FormFields& posted, const json::object* stored)
{
    json::object draft;
    for (const auto& field : fields) {
        if (field.kind == FieldKind::Computed)
            continue;
        std::vector<std::string> values;
        auto [from, to] = posted.equal_range(field.name);
        for (auto it = from; it != to; ++it)
            values.push_back(it->second);
        const json::value* kept = stored ? stored->if_contains(field.name) : nullptr;
        // A stored value posted back unchanged skips the cleaning. Otherwise, saving a record
        // whose choice is no longer offered would change it to the fallback or the first choice.
        if ((field.kind == FieldKind::Choice || field.kind == FieldKind::Lookup) && kept && kept->is_string() &&
            !values.empty() && kept->get_string() == values.front())
            draft[field.name] = *kept;
        else
            draft[field.name] = cleanField(field, values);
    }
    return draft;
}

namespace {

// The first posted value of a field, or null when the field was left out of the post.
const std::string* postedValue(const FormFields& posted, const std::string& name)
{
    // lower_bound() gives the first entry not below `name`, which may belong to another field,
    // hence the comparison of the key.
    auto at = posted.lower_bound(name);
    return at != posted.end() && at->first == name ? &at->second : nullptr;
}

} // namespace

std::string missingRefusal(const Fields& fields, const FormFields& posted)
{
    for (const auto& field : fields) {
        // A required field without a `missing` message is not checked here.
        if (!field.required || field.missing.empty())
            continue;
        const std::string* value = postedValue(posted, field.name);
        // As cleaned: a date that is no date is missing too.
        json::value clean = cleanField(field, {value ? *value : std::string()});
        // Numbers, ticks and lists clean to other types and so never count as missing. A choice
        // counts only when the value it falls back to is blank.
        if (clean.is_string() && trimmed(clean.get_string()).empty())
            return field.missing;
    }
    return {};
}

// Works on the posted text, not on the cleaned draft, where an unknown choice has already been
// replaced. A field left out of the post is not refused here.
std::string unknownChoiceRefusal(const Fields& fields, const FormFields& posted, const json::object* stored)
{
    for (const auto& field : fields) {
        const std::string* value = postedValue(posted, field.name);
        if (!value)
            continue;
        // A lookup passes when it is empty, when the field has no way to name records, or when its
        // value gets a label. A choice passes when it is offered, or when the field has a fallback
        // for cleanField() to use.
        if (field.kind == FieldKind::Lookup) {
            if (value->empty() || !field.lookupLabel || !field.lookupLabel(*value).empty())
                continue;
        } else if (field.kind != FieldKind::Choice || !field.fallback.empty() || offers(field.choices, *value)) {
            continue;
        }
        const json::value* kept = stored ? stored->if_contains(field.name) : nullptr;
        // The same exception as in readForm(): the stored value sent back unchanged is accepted,
        // even if it is no longer offered. The two must stay in step.
        if (kept && kept->is_string() && kept->get_string() == *value)
            continue;
        if (!field.unknown.empty())
            return field.unknown;
        std::string label = field.label;
        // Drops a trailing " *" from the label, so "Race *" is quoted as « Race ».
        if (label.ends_with(" *"))
            label.resize(label.size() - 2);
        return "Choix inconnu pour « " + label + " ».";
    }
    return {};
}

std::string postedRefusal(const Fields& fields, const FormFields& posted, const json::object* stored)
{
    // Missing fields are reported first, and only one message is returned at a time.
    std::string refusal = missingRefusal(fields, posted);
    return refusal.empty() ? unknownChoiceRefusal(fields, posted, stored) : refusal;
}

// The id is the same in the first drawing and out of band, so a later reply can replace the output
// in place. A field without `compute` gives an empty output.
Html computedOutput(const Field& field, const json::object& values, bool outOfBand)
{
    Attrs attrs;
    attrs.add("id", "f-" + field.name).add("class", "computed").add("aria-live", "polite");
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("output", attrs, Html(field.compute ? field.compute(values) : std::string()));
}

std::string staleOptionLabel(std::string_view label)
{
    return std::string(label) + " (n’est plus valide)";
}

namespace {

Attrs liveAttrs(Attrs attrs, const Field& field)
{
    if (field.live)
        attrs.add("data-live", "1");
    return attrs;
}

// `present` tells a stored empty value from no value at all. Without a stored value no stale
// option is added; a stored "" that is not offered shows as "—", marked as no longer valid.
Html choiceControl(const Field& field, std::string_view selected, bool present)
{
    Html options;
    bool found = false;
    for (const auto& option : field.choices) {
        Attrs attrs;
        bool on = option.value == selected;
        found = found || on;
        attrs.add("value", option.value).flag("selected", on);
        options += el("option", attrs, Html(option.label));
    }
    if (!found && present) {
        // Stored, but no longer among the choices: shown as it is rather than replaced by the first one.
        Attrs attrs;
        attrs.add("value", selected).flag("selected").add("data-stale", "1");
        options += el("option", attrs, Html(staleOptionLabel(selected.empty() ? "—" : selected)));
    }
    Attrs attrs;
    attrs.add("id", "f-" + field.name).add("name", field.name).flag("required", field.required);
    // A change posts the whole enclosing form. With "none" as swap, the main body of the answer is
    // not inserted, so only its out-of-band parts change the page.
    if (!field.redrawUrl.empty())
        attrs.add("hx-post", field.redrawUrl)
            .add("hx-trigger", "change")
            .add("hx-include", "closest form")
            .add("hx-swap", "none");
    return el("select", liveAttrs(attrs, field), options);
}

// A lookup box showing the chosen record's label; a value it does not know (a record since removed) is shown
// marked as no longer valid, and kept when posted back unchanged.
Html lookupControl(const Field& field, const std::string& value)
{
    std::string label;
    // An empty value keeps an empty label; it must not be marked as no longer valid.
    if (!value.empty()) {
        label = field.lookupLabel ? field.lookupLabel(value) : std::string();
        // A stored value no longer offered is named by the screen's `choices` when it gives it there (a
        // dissolved herd), by its value otherwise.
        if (label.empty()) {
            auto named = std::find_if(field.choices.begin(), field.choices.end(),
                                      [&](const ui::Option& choice) { return choice.value == value; });
            label = staleOptionLabel(named != field.choices.end() ? named->label : value);
        }
    }
    ui::Lookup lookup{.name = field.name,
                      .label = field.label,
                      .value = value,
                      .valueLabel = label,
                      .url = field.lookupUrl,
                      .placeholder = field.placeholder,
                      .emptyValue = ""};
    return ui::lookup(lookup, field.redrawUrl, field.required);
}

Html multiChoiceControl(const Field& field, const json::value* value)
{
    Html boxes;
    auto ticked = [&](std::string_view item) {
        // No stored value, or one that is not a list, leaves every box unticked.
        if (value == nullptr || !value->is_array())
            return false;
        const auto& items = value->get_array();
        return std::any_of(items.begin(), items.end(),
                           [&](const json::value& v) { return v.is_string() && v.get_string() == item; });
    };
    for (const auto& option : field.choices) {
        Attrs attrs;
        attrs.add("type", "checkbox").add("name", field.name).add("value", option.value);
        attrs.flag("checked", ticked(option.value));
        boxes += el("label", {{"class", "check"}}, voidEl("input", attrs) + Html(option.label));
    }
    return el("div", {{"class", "choices"}, {"role", "group"}, {"aria-label", field.label}}, boxes);
}

Html textControl(const Field& field, std::string_view value, std::string_view type)
{
    Attrs attrs = ui::inputAttrs(field.name, value, type);
    if (!field.placeholder.empty())
        attrs.add("placeholder", field.placeholder);
    attrs.flag("required", field.required).flag("disabled", field.disabled);
    // Number and date fields come through here too, and `maxlength` has no effect on those input
    // types.
    if (field.maxLength > 0 && field.kind == FieldKind::Text)
        attrs.add("maxlength", std::to_string(field.maxLength));
    if (!field.min.empty())
        attrs.add("min", field.min);
    if (!field.max.empty())
        attrs.add("max", field.max);
    Html list;
    // For a number, `inputType` holds the step, not the input's type. "any" is needed because the
    // browser's default step of 1 would reject 1.5.
    if (field.kind == FieldKind::Number)
        attrs.add("step", field.inputType.empty() ? "any" : field.inputType);
    if (!field.inputMode.empty())
        attrs.add("inputmode", field.inputMode);
    if (!field.suggestions.empty()) {
        // The id derives from the field's name, so names must be unique on the page for the list
        // to reach its own input.
        std::string listId = "f-" + field.name + "-suggestions";
        attrs.add("list", listId).add("autocomplete", "off");
        Html options;
        for (const auto& suggestion : field.suggestions)
            options += el("option", {{"value", suggestion}});
        list = el("datalist", {{"id", listId}}, options);
    }
    Html help = field.help.empty() ? Html() : el("small", {{"class", "field-help"}}, field.help);
    return voidEl("input", liveAttrs(attrs, field)) + list + help;
}

} // namespace

Html fieldControl(const Field& field, const json::object& values)
{
    // The pointer is kept beside the text because the text alone cannot tell an absent value from
    // an empty one, which choiceControl() needs.
    const json::value* value = values.if_contains(field.name);
    std::string text = textOf(values, field.name);
    switch (field.kind) {
    case FieldKind::Hidden:
        return ui::hidden(field.name, text);
    case FieldKind::Computed:
        return ui::field(field.label, computedOutput(field, values), field.wide);
    case FieldKind::Check:
        // Only a stored boolean true ticks the box; the text "true" or the number 1 does not.
        return ui::checkbox(field.name, value != nullptr && value->is_bool() && value->get_bool(), field.label);
    case FieldKind::Choice:
        return ui::field(field.label, choiceControl(field, text, value != nullptr), field.wide);
    case FieldKind::Lookup:
        return lookupControl(field, text);
    case FieldKind::MultiChoice:
        return ui::field(field.label, multiChoiceControl(field, value), true);
    case FieldKind::TextArea: {
        Attrs attrs;
        // Built here rather than in textControl(), since a textarea holds its text as content and
        // not in a `value` attribute.
        attrs.add("id", "f-" + field.name).add("name", field.name).add("rows", "3");
        attrs.flag("required", field.required);
        if (field.maxLength > 0)
            attrs.add("maxlength", std::to_string(field.maxLength));
        if (!field.placeholder.empty())
            attrs.add("placeholder", field.placeholder);
        return ui::field(field.label, el("textarea", liveAttrs(attrs, field), Html(text)), true);
    }
    case FieldKind::Number:
        return ui::field(field.label, textControl(field, text, "number"), field.wide);
    case FieldKind::Date:
        return ui::field(field.label, textControl(field, text, "date"), field.wide);
    case FieldKind::Text:
        break;
    }
    // Here `inputType` is really the input's type, "text" when empty, unlike for numbers.
    return ui::field(field.label, textControl(field, text, field.inputType.empty() ? "text" : field.inputType),
                     field.wide);
}

// Controls follow the order of `fields`, so that order is the one on the screen.
Html fieldControls(const Fields& fields, const json::object& values)
{
    Html out;
    for (const auto& field : fields)
        out += fieldControl(field, values);
    return out;
}

} // namespace ornaki::kit
