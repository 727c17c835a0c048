// Interface components.
#include "ui.hpp"
#include "lookup.hpp"

namespace ornaki::ui {

// The block for actions is written even when there are none, so the header has the same two
// children on each screen.
Html pageHeader(std::string_view kicker, std::string_view title, std::string_view sentence, const Html& actions)
{
    return el("header", {{"class", "page-header"}},
              el("div", {}, el("small", {{"class", "kicker"}}, kicker) + el("h2", {}, title) + el("p", {}, sentence)) +
                  el("div", {{"class", "page-actions"}}, actions));
}

// The empty tone makes toneCard write the plain "card" class, so both kinds of card share one
// markup.
Html card(std::string_view label, std::string_view value, std::string_view note)
{
    return toneCard({}, label, value, note);
}

Html toneCard(std::string_view tone, std::string_view label, std::string_view value, std::string_view note)
{
    Html body = el("span", {{"class", "card-label"}}, label) + el("strong", {{"class", "card-value"}}, value);
    // Without a note the element is left out, so no empty line takes up room in the card.
    if (!note.empty())
        body += el("small", {{"class", "card-note"}}, note);
    // A tone of "warn" gives "card card-warn"; no tone gives "card" alone, without a dangling
    // "card-".
    return el("div", {{"class", tone.empty() ? std::string("card") : "card card-" + std::string(tone)}}, body);
}

Html cardRow(const Html& cards)
{
    return el("div", {{"class", "cards"}}, cards);
}

// The actions go inside the head, beside the titles; the body follows it unwrapped, so the caller
// decides on its markup.
Html section(std::string_view kicker, std::string_view title, const Html& body, const Html& actions)
{
    return el("section", {{"class", "panel"}},
              el("div", {{"class", "panel-head"}},
                 el("div", {}, el("small", {{"class", "kicker"}}, kicker) + el("h3", {}, title)) + actions) +
                  body);
}

Html table(const std::vector<std::string_view>& headers, const Html& rows, std::string_view bodyId)
{
    Html head;
    for (auto h : headers)
        head += el("th", {{"scope", "col"}}, h);
    Attrs bodyAttrs;
    // The id is written only when given; several tables without one would otherwise share an empty
    // id.
    if (!bodyId.empty())
        bodyAttrs.add("id", bodyId);
    return el("div", {{"class", "table-wrap"}},
              el("table", {}, el("thead", {}, el("tr", {}, head)) + el("tbody", bodyAttrs, rows)));
}

Html emptyState(std::string_view title, std::string_view text, const Html& action)
{
    return el("div", {{"class", "empty"}}, el("strong", {}, title) + el("p", {}, text) + action);
}

// The pictogram is hidden from assistive technology, which then announces only the title, the text
// and the action.
Html emptyStateWithIcon(std::string_view icon, std::string_view title, std::string_view text, const Html& action)
{
    return el("div", {{"class", "empty"}},
              el("div", {{"class", "empty-icon"}, {"aria-hidden", "true"}}, icon) + el("strong", {}, title) +
                  el("p", {}, text) + action);
}

Html pill(std::string_view text, std::string_view tone)
{
    return el("span", {{"class", std::string("pill pill-") + std::string(tone)}}, text);
}

// The number of arguments picks the overload: two texts mean a tone class, three mean these
// colours. Both go into the style attribute as they are, so they must be valid CSS colours.
Html pill(std::string_view text, std::string_view colour, std::string_view background)
{
    return el("span",
              {{"class", "pill"},
               {"style", "color:" + std::string(colour) + ";background:" + std::string(background)}},
              text);
}

Html messageLine(std::string_view text, std::string_view tone)
{
    // An empty text gives no markup at all, so a screen can place this line without testing for a
    // message first.
    if (text.empty())
        return {};
    return el("p", {{"class", std::string("message message-") + std::string(tone)}, {"role", "alert"}}, text);
}

Html actionButton(std::string_view label, std::string_view method, std::string_view url, std::string_view tone,
                  std::string_view include)
{
    Attrs attrs;
    // The explicit type matters inside a form, where a button without one would submit it.
    attrs.add("type", "button").add("class", std::string("btn btn-") + std::string(tone));
    // Only the exact text "post" posts; another value, even "POST", becomes a GET.
    attrs.add(method == "post" ? "hx-post" : "hx-get", url).add("hx-swap", "none");
    if (!include.empty())
        attrs.add("hx-include", include);
    return el("button", attrs, Html(label));
}

Html moreRowsTrigger(std::string_view url, int columns)
{
    // The whole row is replaced, so the answer must itself be table rows, with a new trigger row
    // last if more remain. `columns` must match the number of table headers for the cell to span
    // the full width.
    return el("tr", {{"class", "more-rows"}, {"hx-get", url}, {"hx-trigger", "revealed"}, {"hx-swap", "outerHTML"}},
              el("td", {{"colspan", std::to_string(columns)}}, "Chargement…"));
}

Html filterBar(std::string_view url, const Html& controls, std::string_view resetUrl)
{
    Html reset =
        el("button", {{"type", "button"}, {"class", "btn btn-ghost"}, {"hx-post", resetUrl}, {"hx-swap", "none"}},
           "Réinitialiser");
    // Typing in a search box posts once the text has rested for 120 ms, so "ab" typed quickly
    // makes one request; the other controls post on change. "replace" drops a request still under
    // way, so a slow older answer cannot overwrite a newer one. Enter would otherwise submit the
    // form natively and reload the page, which `onsubmit` prevents.
    return el("form",
              {{"class", "toolbar"},
               {"hx-post", url},
               {"hx-trigger", "input changed delay:120ms from:input[type=search], change"},
               {"hx-swap", "none"},
               {"hx-sync", "this:replace"},
               {"onsubmit", "return false"}},
              controls + reset);
}

Html searchInput(std::string_view name, std::string_view value, std::string_view placeholder, std::string_view label)
{
    return voidEl("input", {{"type", "search"},
                            {"id", "f-" + std::string(name)},
                            {"name", name},
                            {"value", value},
                            {"placeholder", placeholder},
                            {"aria-label", label.empty() ? placeholder : label},
                            {"autocomplete", "off"}});
}

Html checkbox(std::string_view name, bool checked, std::string_view label)
{
    Attrs attrs;
    // A browser posts nothing for an unticked box: the handler gets "1" or no field at all, never
    // "0".
    attrs.add("type", "checkbox").add("id", "f-" + std::string(name)).add("name", name).add("value", "1");
    attrs.flag("checked", checked);
    // The label wraps the input, so a click on the text ticks the box without needing a "for"
    // attribute.
    return el("label", {{"class", "check"}}, voidEl("input", attrs) + Html(label));
}

Html field(std::string_view label, const Html& control, bool wide)
{
    return el("label", {{"class", wide ? "field field-wide" : "field"}},
              el("span", {{"class", "field-label"}}, label) + control);
}

Attrs inputAttrs(std::string_view name, std::string_view value, std::string_view type)
{
    // The id comes from the name, so two inputs of the same name on one page would clash.
    Attrs attrs;
    attrs.add("type", type).add("id", "f-" + std::string(name)).add("name", name).add("value", value);
    return attrs;
}

Html textBox(std::string_view name, std::string_view value, std::string_view placeholder, bool required,
             std::string_view list)
{
    Attrs attrs = inputAttrs(name, value);
    if (!placeholder.empty())
        attrs.add("placeholder", placeholder);
    attrs.flag("required", required);
    // The browser's own history of typed values is switched off only here, so it does not mix with
    // the suggestions of the list.
    if (!list.empty())
        attrs.add("list", list).add("autocomplete", "off");
    return voidEl("input", attrs);
}

Html textInput(std::string_view name, std::string_view value, bool required, std::string_view type,
               std::string_view extra)
{
    Attrs attrs;
    attrs.add("type", type).add("id", "f-" + std::string(name)).add("name", name).add("value", value);
    attrs.flag("required", required);
    // A number input accepts whole steps by default, and the browser would refuse 2.5; "any" lifts
    // that.
    if (type == "number")
        attrs.add("step", "any");
    // `extra` is the id of a suggestion list; unlike textBox, this leaves the browser's
    // autocompletion on.
    if (!extra.empty())
        attrs.add("list", extra);
    return voidEl("input", attrs);
}

Html optionList(const std::vector<Option>& options, std::string_view selected)
{
    Html body;
    for (const auto& option : options) {
        Attrs attrs;
        // The comparison is on the value, not the label. When no option matches, none is marked
        // and a drop-down shows its first one.
        attrs.add("value", option.value).flag("selected", option.value == selected);
        body += el("option", attrs, Html(option.label));
    }
    return body;
}

Html select(std::string_view name, const std::vector<Option>& options, std::string_view selected, bool required)
{
    Attrs attrs;
    attrs.add("id", "f-" + std::string(name)).add("name", name).flag("required", required);
    return el("select", attrs, optionList(options, selected));
}

Html textArea(std::string_view name, std::string_view value)
{
    return el("textarea", {{"name", name}, {"rows", "3"}}, value);
}

Html hidden(std::string_view name, std::string_view value)
{
    return voidEl("input", {{"type", "hidden"}, {"name", name}, {"value", value}});
}

Html lookup(const Lookup& lookup)
{
    // The parameter hides the function of the same name, hence the qualified call.
    return ui::lookup(lookup, {});
}

// Two inputs share the work: the visible box holds the text and the hidden one the chosen value.
// For the name "race" they are posted as "race-texte" and "race", with the ids "f-race-texte" and
// "f-race", and the list is "f-race-liste". A handler must read "race", since the text may be a
// half-typed search.
Html lookup(const Lookup& lookup, std::string_view redrawUrl, bool required)
{
    std::string id = "f-" + std::string(lookup.name);
    Attrs box = inputAttrs(std::string(lookup.name) + "-texte", lookup.valueLabel);
    // `required` is set on the box because browsers do not validate hidden inputs. It therefore
    // checks that some text is there, not that a record was chosen.
    box.add("role", "combobox")
        .add("aria-autocomplete", "list")
        .add("aria-expanded", "false")
        .add("aria-controls", id + "-liste")
        .add("autocomplete", "off")
        .add("placeholder", lookup.placeholder)
        .add("data-lookup-url", lookup.url)
        .add("data-lookup-label", lookup.valueLabel)
        .add("data-lookup-empty", lookup.emptyValue)
        .flag("required", required);
    Attrs value;
    value.add("type", "hidden")
        .add("id", id)
        .add("name", lookup.name)
        .add("value", lookup.value)
        .add("data-lookup-chosen", lookup.value);
    // Browsers fire no change event when a script sets a hidden input, so the script that stores
    // the choice must dispatch one for this request to leave. The whole form goes with it.
    if (!redrawUrl.empty())
        value.add("hx-post", redrawUrl)
            .add("hx-trigger", "change")
            .add("hx-include", "closest form")
            .add("hx-swap", "none");
    Html control = voidEl("input", value) + voidEl("input", box) +
                   el("ul", {{"id", id + "-liste"}, {"class", "lookup-list"}, {"role", "listbox"}, {"hidden"}});
    // The label points to the box by id instead of wrapping everything, so a click on a match is
    // not also a click on the label.
    return el("div", {{"class", "field lookup"}},
              el("label", {{"class", "field-label"}, {"for", id + "-texte"}}, lookup.label) + control);
}

// No limit is applied here: the caller cuts the list to LOOKUP_MATCHES. Without matches the answer
// is empty.
Html lookupMatches(const std::vector<Option>& matches)
{
    Html items;
    for (const auto& match : matches)
        items += el("li", {{"role", "option"}, {"data-value", match.value}, {"aria-selected", "false"}}, match.label);
    return items;
}

Html dialog(std::string_view kicker, std::string_view title, const Html& body, const Html& actions,
            std::string_view role)
{
    // The title's id is fixed and names the dialog through "aria-labelledby", so only one dialog
    // may be on the page at a time.
    Html header =
        el("header", {{"class", "dialog-head"}},
           el("div", {}, el("small", {{"class", "kicker"}}, kicker) + el("h2", {{"id", "dialog-title"}}, title)) +
               el("button",
                  {{"type", "button"},
                   {"class", "dialog-close"},
                   {"aria-label", "Fermer"},
                   {"hx-post", "/dialogue/fermer"},
                   {"hx-swap", "none"}},
                  "×"));
    Html box =
        el("div", {{"class", "dialog"}, {"role", role}, {"aria-modal", "true"}, {"aria-labelledby", "dialog-title"}},
           header + body + actions);
    return el("div", {{"class", "backdrop"}, {"data-backdrop", "1"}}, box);
}

Html cancelButton(std::string_view label)
{
    // The button often sits inside a form: its type keeps it from submitting, and "formnovalidate"
    // marks that leaving needs no valid fields.
    return el("button",
              {{"type", "button"},
               {"class", "btn btn-ghost"},
               {"hx-post", "/dialogue/fermer"},
               {"hx-swap", "none"},
               {"formnovalidate"}},
              label);
}

Html formDialog(std::string_view kicker, std::string_view title, std::string_view postUrl, const Html& fields,
                const FormDialogOptions& options)
{
    Attrs form;
    form.add("class", "dialog-form").add("hx-post", postUrl).add("hx-swap", "none");
    Attrs submit;
    // The button stays visible when saving is not possible, only disabled; the notice can then
    // tell why.
    submit.add("type", "submit").add("class", "btn btn-primary").flag("disabled", !options.submitEnabled);
    Html actions =
        el("div", {{"class", "dialog-actions"}}, cancelButton() + el("button", submit, Html(options.submitLabel)));
    Html grid = el("div", {{"class", "form-grid"}}, fields);
    // The wrapper catches the events that bubble up from the fields, so the fields need no
    // attributes of their own. The buttons stay outside it.
    if (!options.liveUrl.empty()) {
        // Live fields post on every keystroke and choice; the answer swaps only what follows them.
        grid = el("div",
                  {{"class", "form-grid"},
                   {"hx-post", options.liveUrl},
                   {"hx-trigger", "input changed, change"},
                   {"hx-include", "closest form"},
                   {"hx-swap", "none"}},
                  fields);
    }
    // The action row is placed inside the form, because the submit button must belong to it; the
    // dialog's own place for actions is therefore left empty.
    return dialog(kicker, title, el("form", form, options.notice + grid + actions), {});
}

Html deletionDialog(std::string_view title, const Html& sentence, std::string_view postUrl, std::string_view id,
                    std::string_view confirmLabel, std::string_view kicker)
{
    // Here the action row is itself the form: the sentence has no field, and the record's id
    // travels in the hidden input.
    Html actions = el("form", {{"class", "dialog-actions"}, {"hx-post", postUrl}, {"hx-swap", "none"}},
                      hidden("id", id) + cancelButton() +
                          el("button", {{"type", "submit"}, {"class", "btn btn-danger"}}, confirmLabel));
    return dialog(kicker, title, el("p", {{"class", "dialog-text"}}, sentence), actions, "alertdialog");
}

} // namespace ornaki::ui
