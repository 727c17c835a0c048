// List kit: drawing a described register screen and answering its routes.
#include "list_kit.hpp"

#include "helpers.hpp"
#include "search.hpp"

#include <algorithm>
#include <charconv>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace ornaki::kit {

namespace {

using Shared = std::shared_ptr<const ListScreen>;

// Routes are registered under this prefix by registerListScreen, and the links, forms and buttons
// drawn here are built from it too, so both sides stay in step only while they go through this one
// function.
std::string base(const ListScreen& screen)
{
    return "/" + screen.module;
}

// The id helpers here serve twice: once when the element is drawn in the page and again when an
// answer swaps it out of band. Both must give the same text, or the swap finds no element to
// replace.
std::string resultsId(const ListScreen& screen)
{
    return screen.module + "-resultats";
}

// The status element stays on the page even with no message in it, so that a later answer has
// something with this id to replace.
std::string statusId(const ListScreen& screen)
{
    return screen.module + "-message";
}

std::string cardsId(const ListScreen& screen)
{
    return screen.module + "-cartes";
}

std::string formId(const ListScreen& screen)
{
    return screen.module + "-formulaire";
}

// Put on the wrapper made by `part`, thus present only when the form stands above the list.
// Otherwise the register is drawn bare and is refreshed with the whole screen.
std::string registerId(const ListScreen& screen)
{
    return screen.module + "-registre";
}

// The module whose screen shows this register.
const std::string& shownIn(const ListScreen& screen)
{
    // A register drawn inside another screen has no page of its own, so tests against
    // `currentModule` must use the host's module, while ids and routes keep using the screen's own
    // module.
    return screen.within.empty() ? screen.module : screen.within;
}

std::string formMessageId(const ListScreen& screen)
{
    return screen.module + "-formulaire-message";
}

Rows listed(AppState& state, const ListScreen& screen)
{
    return listedRows(state, screen);
}

// What a screen with `retained` lists, kept by the register layer and followed record by record: one flag per
// stored record (in stored order) saying whether the screen keeps it, how many it leaves out, and, once it
// leaves any out, a copy of the records it keeps.
struct RetainedRows
{
    // Indexed by stored position, left-out records included, so the position carried by a record
    // change applies to it directly. Counting the set flags before a position gives the matching
    // index in `rows`.
    std::vector<char> kept;
    // Equals the number of zero flags in `kept`. When it is 0, positions in the listed rows are
    // the stored positions, which the text caches rely on before patching themselves.
    std::size_t left = 0;
    std::shared_ptr<json::array> rows; // null while every record is kept
};

// Applies one operation's record edits to the flags and the kept copy; false when they cannot be followed.
bool followRetained(RetainedRows& value, const ListScreen& screen, const Registers::Changes& changes,
                    const json::array& rows)
{
    // A change's `at` is the position at the moment of that change, while `rows` is the register
    // after the last one. With two prepends both at 0, the first record ends at index 1, so
    // reading its content needs the final position.
    auto positions = finalPositions(changes);
    if (!positions)
        return false;
    using Kind = Store::RecordChange::Kind;
    // Changes are replayed in order, since each `at` counts the effects of those before it. A
    // false return may leave the value half updated, so it must then be rebuilt rather than used.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& change = changes[i];
        bool insert = change.kind == Kind::Prepend || change.kind == Kind::Append;
        std::size_t at = change.at;
        // An insertion may land just past the last flag; a replacement or removal needs an
        // existing one.
        if (insert ? at > value.kept.size() : at >= value.kept.size())
            return false;
        auto flag = value.kept.begin() + static_cast<std::ptrdiff_t>(at);
        // Index in the kept copy: how many records before this one are kept. With flags 1,0,1 and
        // a change at stored position 2, k is 1, the second record of the copy.
        auto k = static_cast<std::ptrdiff_t>(std::count(value.kept.begin(), flag, char(1)));
        // For an insertion, the flag at this position belongs to the record about to be pushed
        // along, so it says nothing about the new one and `was` is forced to false.
        bool was = !insert && *flag;
        const json::object* record = nullptr;
        if (change.kind != Kind::Remove) {
            if ((*positions)[i] >= rows.size() || !rows[(*positions)[i]].is_object())
                return false;
            record = &rows[(*positions)[i]].get_object();
        }
        bool now = record && screen.retained(*record);
        // First take the old state out of the count, then add the new one below. A left-out record
        // that stays left out goes down and up by one; a removed one only goes down.
        if (!insert && !was)
            --value.left;
        if (record && !now)
            ++value.left;
        // `flag` was taken before any resizing and is not used after this step, because inserting
        // or erasing invalidates it. `was` and k were read earlier for the same reason.
        if (insert)
            value.kept.insert(flag, now);
        else if (change.kind == Kind::Remove)
            value.kept.erase(flag);
        else
            *flag = now;
        // Without a copy the flags alone describe the list, as long as no record is left out.
        if (!value.rows) {
            if (value.left > 0)
                return false; // the first record left out: the copy is made by a rebuild
            continue;
        }
        json::array& copy = *value.rows;
        // Replacing or erasing needs a record at k; inserting also accepts k equal to the size,
        // which appends. Continuing flags 1,0,1 with the last record no longer kept: `was` is
        // true, `now` false, and entry 1 of the copy is erased.
        if (static_cast<std::size_t>(k) > copy.size() || (was && static_cast<std::size_t>(k) >= copy.size()))
            return false;
        if (was && now)
            copy[static_cast<std::size_t>(k)] = *record;
        else if (was)
            copy.erase(copy.begin() + k);
        else if (now)
            copy.insert(copy.begin() + k, json::value(*record));
    }
    // Last check that the replay reached the same length as the register; a difference means the
    // flags no longer line up with the stored records.
    return value.kept.size() == rows.size();
}

const RetainedRows& retainedRows(AppState& state, const ListScreen& screen)
{
    // The value is built in full by the first function and then carried along by the second. It
    // depends on this screen's register alone, so the `retained` test must decide from the record
    // itself: a change elsewhere would not refresh the flags.
    return state.registers.derived<RetainedRows>(
        "retained:" + screen.module, {screen.key},
        [&] {
            Rows rows = state.registers.rows(screen.key);
            RetainedRows value;
            value.kept.reserve(rows->size());
            // First pass: one flag per record, and the count of those left out. That count decides
            // whether a copy is needed at all, and gives its exact size.
            for (const auto& row : *rows) {
                bool kept = screen.retained(row.as_object());
                value.kept.push_back(kept);
                value.left += !kept;
            }
            if (value.left > 0) {
                value.rows = std::make_shared<json::array>();
                value.rows->reserve(rows->size() - value.left);
                // With flags 1,0,1 the copy receives records 0 and 2, in stored order, which is
                // the order followRetained assumes when it counts the flags before a position.
                for (std::size_t i = 0; i < rows->size(); ++i)
                    if (value.kept[i])
                        value.rows->push_back((*rows)[i]);
            }
            return value;
        },
        [&](RetainedRows& value, std::string_view, const Registers::Changes& changes, const json::array& rows) {
            return followRetained(value, screen, changes, rows);
        });
}

// The stored records the screen does not list.
std::size_t unretainedCount(AppState& state, const ListScreen& screen)
{
    // Also 0 for a screen that supplies its own `rows`, where stored positions say nothing about
    // the list. Callers that depend on positions therefore test `screen.rows` separately.
    return !screen.retained || screen.rows ? 0 : retainedRows(state, screen).left;
}

// Form state key of the record the form above the register edits ("" or absent: a blank form).
constexpr std::string_view EDITING = "#edition";

std::string editingId(AppState& state, const ListScreen& screen)
{
    // The editing key lives in the same state object as the filter values. Clearing that object,
    // as the filter reset does, loses the edited id unless it is read first and put back.
    return textOf(state.form(screen.module), EDITING);
}

// The page posts what is typed in the other forms of the screen (a screen holding two registers) under
// "saisie:<module>:<field>", so a redraw caused by one register draws the other's form as typed. For the
// request's length, those values wait in that module's state under this key.
constexpr std::string_view TYPED_PREFIX = "saisie:";
constexpr std::string_view TYPED = "#saisie";

// Keeps the other forms' typed values for one request of `screen`, and forgets them when it ends.
class TypedForms
{
public:
    // Must run before anything is drawn for the request, since typedForm reads what is gathered
    // here.
    TypedForms(AppState& state, const ListScreen& screen, const Request& request) : state_(state)
    {
        for (const auto& [name, value] : request.form) {
            if (!name.starts_with(TYPED_PREFIX))
                continue;
            // "saisie:clients:nom" leaves "clients:nom", cut at the first colon into module
            // "clients" and field "nom"; a later colon would belong to the field name. A name
            // without a colon is skipped, and so is the screen's own module, whose form is handled
            // by the route itself.
            std::string_view rest = std::string_view(name).substr(TYPED_PREFIX.size());
            auto colon = rest.find(':');
            if (colon == std::string_view::npos || rest.substr(0, colon) == screen.module)
                continue;
            std::string module(rest.substr(0, colon));
            json::object& typed = state.form(module);
            // The first value met for a module starts from an empty object, so nothing from an
            // earlier request is mixed in, and notes the module for the destructor.
            if (std::find(modules_.begin(), modules_.end(), module) == modules_.end()) {
                modules_.push_back(module);
                typed[TYPED] = json::object();
            }
            // Values are gathered in an array because one field can be posted several times, as a
            // multiple choice is. A newly created member is null, hence the test before appending.
            json::value& values = typed[TYPED].as_object()[rest.substr(colon + 1)];
            if (!values.is_array())
                values = json::array();
            values.as_array().emplace_back(value);
        }
    }
    ~TypedForms()
    {
        // Without this, a later draw of the other register would find the key and show old typed
        // text instead of a blank form.
        for (const auto& module : modules_)
            state_.form(module).erase(TYPED);
    }
    // A copy would erase the typed values when it ends, while the first object's request is still
    // being answered.
    TypedForms(const TypedForms&) = delete;
    TypedForms& operator=(const TypedForms&) = delete;

private:
    AppState& state_;
    std::vector<std::string> modules_;
};

// What was typed in the screen's form as the page posted it along another register's request, or null.
std::optional<FormFields> typedForm(AppState& state, const ListScreen& screen)
{
    // No value means nothing was posted for this form, and drawScreen then draws it blank. An
    // empty result is different: a form was posted and is redrawn with its boxes unticked.
    const json::value* typed = state.form(screen.module).if_contains(TYPED);
    if (!typed || !typed->is_object())
        return std::nullopt;
    // Repeated values go back in as repeated entries under one name, the shape of a normal post,
    // so typedValues can treat both alike.
    FormFields posted;
    for (const auto& member : typed->get_object())
        if (member.value().is_array())
            for (const auto& value : member.value().get_array())
                if (value.is_string())
                    posted.emplace(std::string(member.key()), std::string(value.get_string()));
    return posted;
}

std::string recordId(const ListScreen& screen, const json::object& record)
{
    return textOf(record, screen.idField);
}

std::string recordUrl(const ListScreen& screen, std::string_view path, const json::object& record)
{
    return base(screen) + "/" + std::string(path) + "?id=" + urlEncode(recordId(screen, record));
}

// ---- Filters and search ---------------------------------------------------------------------------------

json::object currentFilters(AppState& state, const ListScreen& screen)
{
    // Filters and search share one state object per module. A stored value that is absent or empty
    // gives the filter's default, so a filter whose "everything" choice has an empty value shows
    // its `defaultValue` instead.
    const json::object& stored = state.form(screen.module);
    json::object filters;
    if (screen.search)
        filters[screen.search->name] = textOf(stored, screen.search->name);
    for (const auto& filter : screen.filters) {
        std::string value = textOf(stored, filter.name);
        filters[filter.name] = value.empty() ? filter.defaultValue : value;
    }
    return filters;
}

// Keeps what was posted when the filter offers it (any text for the search).
void storeFilters(AppState& state, const ListScreen& screen, const Request& request)
{
    // The state must be written before a View is built: viewOf copies the filter values at that
    // moment and does not see later changes.
    json::object& stored = state.form(screen.module);
    if (screen.search)
        stored[screen.search->name] = request.param(screen.search->name);
    for (const auto& filter : screen.filters) {
        std::string value = request.param(filter.name);
        // A posted value outside the offered choices falls back to the default, so the select and
        // the predicates work on a value the filter knows.
        bool offered = std::any_of(filter.choices.begin(), filter.choices.end(),
                                   [&](const ui::Option& option) { return option.value == value; });
        stored[filter.name] = offered ? value : filter.defaultValue;
    }
}

// The kit's kept texts, one per listed record: a deque, so that a record put first (a new record, the usual save)
// is one insertion at the front instead of a move of every text.
using Texts = std::deque<std::string>;

// `patchAligned` for the kept texts: one record edit of a single step; false when the change is larger.
template <typename Project>
bool patchTexts(Texts& items, const Registers::Changes& changes, const json::array& rows, Project project)
{
    // With a single change, its position is also the record's position in the final rows, which is
    // why `rows[change.at]` can be read below without working out final positions. Several changes
    // at once are left to a rebuild.
    if (changes.size() != 1)
        return false;
    const Store::RecordChange& change = changes.front();
    auto at = static_cast<std::ptrdiff_t>(change.at);
    using Kind = Store::RecordChange::Kind;
    switch (change.kind) {
    case Kind::Put:
        if (change.at >= items.size() || change.at >= rows.size())
            return false;
        items[change.at] = project(rows[change.at].as_object());
        return true;
    case Kind::Prepend:
    case Kind::Append:
        // Equality with the size is accepted here, since an appended record goes just past the
        // last text. The rows must already contain the new record at that index.
        if (change.at > items.size() || change.at >= rows.size())
            return false;
        items.insert(items.begin() + at, project(rows[change.at].as_object()));
        return true;
    case Kind::Remove:
        if (change.at >= items.size())
            return false;
        // Later texts move down by one, as the records did, which keeps text i belonging to record
        // i. Nothing is read from the rows, where the record is gone.
        items.erase(items.begin() + at);
        return true;
    }
    return false;
}

const Texts& searchTexts(const View& view, const ListScreen& screen, const Rows& rows)
{
    // The lowered texts follow the listed register and every register the text reads.
    std::vector<std::string_view> keys{screen.key};
    // Every other register read by the search text must be named in `dependsOn`; one left out
    // would leave stale texts in place after it changes.
    keys.insert(keys.end(), screen.search->dependsOn.begin(), screen.search->dependsOn.end());
    auto lowered = [&](const json::object& record) { return lowerFr(screen.search->text(record, view)); };
    // Texts are lowered with the same function as the needle, so a plain substring search compares
    // like with like. They are kept between requests, so typing in the search box does not rebuild
    // them for each request.
    return view.state.registers.derived<Texts>(
        "search:" + screen.module, keys,
        [&] {
            Texts texts;
            for (const auto& row : *rows)
                texts.push_back(lowered(row.as_object()));
            return texts;
        },
        [&](Texts& texts, std::string_view key, const Registers::Changes& changes, const json::array& current) {
            // An edit of a record changes its own text only; another register's edit may change many.
            // Positions in the register are positions in the list only while every record is listed.
            return !screen.rows && key == screen.key && unretainedCount(view.state, screen) == 0 &&
                   patchTexts(texts, changes, current, lowered);
        });
}

// A text-field filter's texts, one per listed record.
const Texts& filterTexts(const View& view, const ListScreen& screen, const Filter& filter, const Rows& rows)
{
    // A missing or non-text field gives an empty text rather than no entry, which keeps the texts
    // aligned with the rows.
    auto text = [&](const json::object& record) { return std::string(textField(record, filter.field)); };
    // The filter's name is part of the key because each filter reads its own field; two filters of
    // one screen would otherwise share a single list.
    return view.state.registers.derived<Texts>(
        "filter:" + screen.module + ":" + filter.name, {screen.key},
        [&] {
            Texts texts;
            for (const auto& row : *rows)
                texts.push_back(text(row.as_object()));
            return texts;
        },
        [&](Texts& texts, std::string_view, const Registers::Changes& changes, const json::array& current) {
            return !screen.rows && unretainedCount(view.state, screen) == 0 &&
                   patchTexts(texts, changes, current, text);
        });
}

// Indices of the listed records the filters keep, in stored order.
std::vector<std::size_t> visibleRows(const View& view, const ListScreen& screen, const Rows& rows)
{
    // An empty needle skips both the search and the building of its texts. When lowerFr alone is
    // applied, a needle of spaces is not empty and does search.
    std::string needle;
    if (screen.search)
        needle = screen.search->trimNeedle ? searchNeedle(view.filter(screen.search->name))
                                           : lowerFr(view.filter(screen.search->name));
    const Texts* texts = needle.empty() ? nullptr : &searchTexts(view, screen, rows);
    struct TextFilter
    {
        const Filter* filter;
        const Texts* texts;
        std::string value;
    };
    std::vector<TextFilter> byText;
    std::vector<const Filter*> byRecord;
    // Filters on a plain field go through their kept texts; the others call `keeps` on the record
    // with the whole view. A filter with neither predicate keeps every record here.
    for (const auto& filter : screen.filters) {
        if (!filter.field.empty() && filter.keepsText)
            byText.push_back({&filter, &filterTexts(view, screen, filter, rows), view.filter(filter.name)});
        else if (filter.keeps)
            byRecord.push_back(&filter);
    }
    // `order` changes the sequence in which records are visited, not what the result holds: still
    // positions in `rows`. With order 2,0,1 and record 0 refused, the result is 2,1.
    const std::vector<std::size_t>* order = screen.order ? &screen.order(view, rows) : nullptr;
    std::vector<std::size_t> kept;
    for (std::size_t n = 0; n < rows->size(); ++n) {
        // Past the end of a shorter order, the walk goes on with the plain index.
        std::size_t i = order && n < order->size() ? (*order)[n] : n;
        bool keep = true;
        // Tests run from cached texts to record predicates to the substring search, each skipped
        // once one refuses. A position without a cached text counts as refused rather than being
        // read out of range.
        for (const auto& f : byText)
            if (i >= f.texts->size() || !f.filter->keepsText((*f.texts)[i], f.value)) {
                keep = false;
                break;
            }
        for (std::size_t f = 0; keep && f < byRecord.size(); ++f)
            keep = byRecord[f]->keeps((*rows)[i].as_object(), view.filter(byRecord[f]->name), view);
        if (keep && texts && (i >= texts->size() || (*texts)[i].find(needle) == std::string::npos))
            keep = false;
        if (keep)
            kept.push_back(i);
    }
    return kept;
}

Html filterBar(const View& view, const ListScreen& screen)
{
    // No filter bar at all for a screen without search or filters, so no empty form is drawn.
    if (!screen.search && screen.filters.empty())
        return {};
    Html controls;
    if (screen.search)
        controls += ui::searchInput(screen.search->name, view.filter(screen.search->name), screen.search->placeholder,
                                    screen.search->label);
    for (const auto& filter : screen.filters) {
        Html options;
        for (const auto& choice : filter.choices) {
            Attrs attrs;
            // The comparison uses the view's value, already replaced by the default when nothing
            // is stored, so a first visit shows the default choice selected.
            attrs.add("value", choice.value).flag("selected", choice.value == view.filter(filter.name));
            options += el("option", attrs, Html(choice.label));
        }
        // "filtre-": dialogs name their fields "f-…", and the exit dialog has a status too.
        controls += el("select", {{"id", "filtre-" + filter.name}, {"name", filter.name}, {"aria-label", filter.label}},
                       options);
    }
    // The second address is the reset link; filterRoute recognises its parameter and ignores any
    // filter value sent with it.
    return ui::filterBar(base(screen) + "/filtre", controls, base(screen) + "/filtre?reinitialiser=1");
}

// ---- Rows ---------------------------------------------------------------------------------------------------

Html actionButton(const View& view, const ListScreen& screen, const RowAction& action, const json::object& record)
{
    Attrs attrs;
    attrs.add("type", "button").add("class", "btn btn-small btn-" + action.tone);
    // Any method other than "post" is sent as a GET. The id is URL-encoded by recordUrl, so
    // identifiers with spaces or slashes survive the trip.
    attrs.add(action.method == "post" ? "hx-post" : "hx-get", recordUrl(screen, action.path, record));
    // The answer's own body is not swapped in; what changes on the page arrives as out-of-band
    // parts.
    attrs.add("hx-swap", "none");
    // Clicking a row leaves the form's field for the button: the field's change request is then replaced by
    // the row's, so its late answer cannot redraw the form over the record just opened.
    if (screen.form && screen.messages == Messages::StatusLine && screen.formPlacement == FormPlacement::AboveList)
        attrs.add("hx-sync", "#" + formId(screen) + " form:replace");
    // Both tests must agree when present, and an absent test allows the action. This only greys
    // the button: a route that must refuse has to check again.
    attrs.flag("disabled",
               (action.enabled && !action.enabled(record)) || (action.enabledIn && !action.enabledIn(record, view)));
    return el("button", attrs, Html(action.label));
}

Html actionsCell(const View& view, const ListScreen& screen, const json::object& record, bool outOfBand = false)
{
    Html buttons;
    // An action whose `shown` test fails is left out altogether, unlike a disabled one, which is
    // drawn greyed.
    for (const auto& action : screen.actions)
        if (!action.shown || action.shown(record))
            buttons += actionButton(view, screen, action, record);
    Attrs attrs;
    // The in-row confirmation replaces this cell by the same id and cancelling puts this cell
    // back, so confirmRoute has to build the id in the same way.
    attrs.add("class", "row-actions").add("id", "a-" + screen.module + "-" + rowKey(recordId(screen, record)));
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("td", attrs, buttons);
}

Html row(const View& view, const ListScreen& screen, const json::object& record)
{
    Html cells;
    for (const auto& column : screen.columns)
        cells += el("td", {}, column.cell(record, view));
    // The extra cell exists as soon as the screen declares actions, even when none is shown for
    // this record; otherwise rows would have fewer cells than the header.
    if (!screen.actions.empty())
        cells += actionsCell(view, screen, record);
    return el("tr", {}, cells);
}

std::size_t columnCount(const ListScreen& screen)
{
    // Must match the cells drawn by `row`, since the trigger for further rows takes this as its
    // width: 4 columns plus actions give 5.
    return screen.columns.size() + (screen.actions.empty() ? 0 : 1);
}

Html rowsFrom(const View& view, const ListScreen& screen, const Rows& rows, const std::vector<std::size_t>& visible,
              std::size_t from)
{
    Html out;
    // If the page size were 50, 120 visible rows asked from 50 would draw 50 to 99 and end with a
    // trigger for 100; asked from 100, they would draw 100 to 119 and no trigger. A start beyond
    // the end draws no row.
    std::size_t end = std::min(visible.size(), from + ui::PAGE_SIZE);
    for (std::size_t i = std::min(from, end); i < end; ++i)
        out += row(view, screen, (*rows)[visible[i]].as_object());
    if (end < visible.size())
        out += ui::moreRowsTrigger(base(screen) + "/lignes?depuis=" + std::to_string(end),
                                   static_cast<int>(columnCount(screen)));
    return out;
}

Html results(View& view, const ListScreen& screen, bool outOfBand)
{
    Rows rows = listed(view.state, screen);
    std::vector<std::size_t> visible = visibleRows(view, screen, rows);
    Html body;
    // Three outcomes: rows to show, records that the filters all hide, or a register with nothing
    // listed. The last uses its own text only if the screen supplies one; otherwise the "no
    // result" text serves for both.
    if (!visible.empty()) {
        std::vector<std::string_view> headers;
        for (const auto& column : screen.columns)
            headers.push_back(column.label);
        if (!screen.actions.empty())
            headers.push_back(screen.actionsLabel);
        body = ui::table(headers, rowsFrom(view, screen, rows, visible, 0), screen.module + "-lignes");
    } else if (!rows->empty() || !screen.emptyRegister) {
        body = screen.noResult ? screen.noResult(view)
                               : ui::emptyState("Aucun résultat", "Modifiez les critères de recherche.");
    } else {
        body = screen.emptyRegister(view);
    }
    // The header receives the count of all visible records, not of the first page drawn in the
    // table.
    if (screen.resultsHeader)
        body = screen.resultsHeader(view, visible.size()) + body;
    if (screen.afterResults)
        body += screen.afterResults(view);
    Attrs attrs;
    attrs.add("id", resultsId(screen));
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("div", attrs, body);
}

// ---- Form ---------------------------------------------------------------------------------------------------

Html formMessage(const ListScreen& screen, std::string_view text, bool outOfBand)
{
    Attrs attrs;
    attrs.add("id", formMessageId(screen)).add("role", "alert");
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    // With no text the element is still drawn, empty, so a refusal can be swapped into it later
    // and an empty one can wipe it.
    return el("div", attrs, text.empty() ? Html() : ui::messageLine(text));
}

bool hasComputed(const Fields& fields)
{
    return std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.kind == FieldKind::Computed; });
}

Html formBody(const View& view, const ListScreen& screen, const json::object& values, std::string_view id)
{
    const FormScreen& form = *screen.form;
    Fields fields = form.fields(view);
    // A custom layout replaces the whole grid and must draw the controls itself, from the same
    // fields and values.
    Html grid = form.layout ? form.layout(view, fields, values, id)
                            : el("div", {{"class", "form-grid"}}, fieldControls(fields, values));
    // Computed fields follow each change, and a change clears the message line under the form. Leaving a field
    // for the save button fires a change too: there the save aborts that request, so its late answer cannot
    // wipe the save's message (the fields' own requests do not inherit this).
    bool statusLine = screen.messages == Messages::StatusLine && screen.formPlacement == FormPlacement::AboveList;
    if (hasComputed(fields) || statusLine) {
        Attrs attrs;
        // The post carries the entire form, not just the changed field, because a computed field
        // may depend on several others. Its answer goes to computeRoute's out-of-band parts, so
        // the controls being typed in are not redrawn.
        attrs.add("hx-post", base(screen) + "/calcul")
            .add("hx-trigger", "input delay:200ms, change")
            .add("hx-include", "closest form")
            .add("hx-swap", "none");
        if (statusLine)
            attrs.add("hx-sync", "closest form:abort").add("hx-disinherit", "hx-sync");
        grid = el("div", attrs, grid);
    }
    Html message = form.refusalsInForm ? formMessage(screen, {}, false) : Html();
    // The hidden id is what lets saveRoute tell an edit from a new record; an empty one means new.
    return message + ui::hidden("id", id) + grid;
}

std::string formTitle(const FormScreen& form, const json::object& values, std::string_view id)
{
    // The function variants win over the fixed titles. For an edit the title is made from the id,
    // for a new record from the form's values.
    if (!id.empty())
        return form.titleEditFor ? form.titleEditFor(id) : form.titleEdit;
    return form.titleFor ? form.titleFor(values) : form.titleNew;
}

bool submitEnabled(const View& view, const ListScreen& screen)
{
    return !screen.form->submitEnabled || screen.form->submitEnabled(view);
}

Html formDialog(const View& view, const ListScreen& screen, const json::object& values, std::string_view id)
{
    const FormScreen& form = *screen.form;
    bool editing = !id.empty();
    ui::FormDialogOptions options;
    // An empty id means a new record, as everywhere in the kit; it selects the button's label here
    // and the title below.
    options.submitLabel = editing ? form.submitEdit : form.submitNew;
    options.submitEnabled = submitEnabled(view, screen);
    if (form.notice)
        options.notice = form.notice(view, editing);
    return ui::formDialog(form.kicker, formTitle(form, values, id), base(screen) + "/enregistrer",
                          formBody(view, screen, values, id), options);
}

// The form section drawn above the register.
// `reveal`: the page brings the section into view once drawn (a form opened from a row far down).
Html formSection(const View& view, const ListScreen& screen, const json::object& values, std::string_view id,
                 bool outOfBand, bool reveal = false)
{
    const FormScreen& form = *screen.form;
    bool editing = !id.empty();
    Attrs submit;
    submit.add("type", "submit").add("class", "btn btn-primary").flag("disabled", !submitEnabled(view, screen));
    Html actions = el("button", submit, Html(editing ? form.submitEdit : form.submitNew));
    // Cancelling asks for the form without an id, which openForm answers with a blank one and
    // which also clears the edited id in the state. `formnovalidate` is there so required fields
    // do not stand in the way.
    if (editing)
        actions += el("button",
                      {{"type", "button"},
                       {"class", "btn btn-ghost"},
                       {"hx-get", base(screen) + "/formulaire"},
                       {"hx-swap", "none"},
                       {"formnovalidate"}},
                      form.cancelEdit);
    Html body = el("form", {{"class", "inline-form"}, {"hx-post", base(screen) + "/enregistrer"}, {"hx-swap", "none"}},
                   (form.notice ? form.notice(view, editing) : Html()) + formBody(view, screen, values, id) +
                       el("div", {{"class", "form-actions"}}, actions));
    Attrs attrs;
    attrs.add("id", formId(screen)).add("class", "panel").add("data-saisie", screen.module);
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    if (reveal)
        attrs.add("data-reveal", "1");
    return el("section", attrs, el("h3", {}, formTitle(form, values, id)) + body);
}

Html statusLine(const ListScreen& screen, std::string_view text, bool ok, bool outOfBand)
{
    Attrs attrs;
    attrs.add("id", statusId(screen)).add("class", "status-line").add("role", "status");
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    Html inner;
    // Empty text draws an empty line, which is how the previous message is cleared. The colours
    // override the class style only when the screen sets them.
    if (!text.empty()) {
        Attrs message;
        message.add("class", ok ? "message message-ok" : "message message-error");
        const std::string& colour = ok ? screen.messageOkColour : screen.messageOtherColour;
        if (!colour.empty())
            message.add("style", "color:" + colour);
        inner = el("p", message, Html(text));
    }
    return el("div", attrs, inner);
}

// ---- The screen ---------------------------------------------------------------------------------------------

bool formAbove(const ListScreen& screen)
{
    return screen.form && screen.formPlacement == FormPlacement::AboveList;
}

// With the form above the register, the cards and the register are parts of their own, redrawn without it;
// cards that follow the filters are too, so a filter answer redraws them.
Html part(const ListScreen& screen, const std::string& id, Html content, bool outOfBand, bool own = false)
{
    // Without a wrapper there is no id to aim at, so the out-of-band flag has no effect on bare
    // content. `own` asks for the wrapper even when no form stands above the list.
    if (!formAbove(screen) && !own)
        return content;
    Attrs attrs;
    attrs.add("id", id);
    if (outOfBand)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("div", attrs, content);
}

Html cardsPart(const View& view, const ListScreen& screen, bool outOfBand)
{
    // Cards that follow the filters get their wrapper in every layout, because filterRoute
    // refreshes them apart from the register.
    return screen.cards ? part(screen, cardsId(screen), screen.cards(view), outOfBand, screen.cardsFollowFilters)
                        : Html();
}

Html registerPart(View& view, const ListScreen& screen, bool outOfBand)
{
    Html out = filterBar(view, screen);
    if (screen.beforeResults)
        out += screen.beforeResults(view);
    // Drawn as an ordinary child: the out-of-band mark belongs on the outer part, and a second one
    // inside would be treated as a swap of its own.
    out += results(view, screen, false);
    if (screen.footer)
        out += screen.footer(view);
    return part(screen, registerId(screen), out, outOfBand);
}

// The screen around its form above the register, so what is typed there stays.
Reply& aroundForm(Reply& reply, const ListScreen& screen)
{
    // A register inside another screen falls back to the full redraw. There the form survives
    // through the typed values TypedForms holds for the request, not by being left alone.
    if (!formAbove(screen) || !screen.within.empty())
        return redraw(reply, screen);
    // When the user is on another screen, none of these ids is on the page and there is nothing to
    // refresh.
    if (reply.state().currentModule != screen.module)
        return reply;
    View view = viewOf(reply.state(), screen);
    return reply.oob(cardsPart(view, screen, true)).oob(registerPart(view, screen, true));
}

// The form's values as typed: the record's (or a blank form's) values, each field posted taking its text as
// typed; check boxes and multiple choices, left out of a post when nothing is ticked, as posted.
json::object typedValues(const View& view, const ListScreen& screen, const FormFields& typed,
                         const json::object* record)
{
    const FormScreen& form = *screen.form;
    // Starting from the record's values keeps what the post does not carry, such as computed
    // fields. Without a record, the blank form gives the starting values.
    json::object values = !record         ? form.blank(view)
                          : form.valuesOf ? form.valuesOf(*record, view)
                                          : recordValues(*record);
    for (const auto& field : form.fields(view)) {
        auto [from, to] = typed.equal_range(field.name);
        // An unticked box sends nothing, so absence has to mean "none". Keeping the record's value
        // here would tick the box again on redraw; cleanField is therefore called even with an
        // empty list.
        if (field.kind == FieldKind::Check || field.kind == FieldKind::MultiChoice) {
            std::vector<std::string> posted;
            for (auto it = from; it != to; ++it)
                posted.push_back(it->second);
            values[field.name] = cleanField(field, posted);
        } else if (field.kind != FieldKind::Computed && from != to) {
            // The first posted value is taken raw, without cleaning, so half-typed numbers or
            // dates come back exactly as the user left them.
            values[field.name] = from->second;
        }
    }
    return values;
}

Html drawScreen(AppState& state, const ListScreen& screen)
{
    // The view is built once for the whole draw, so the cards, the form and the register show the
    // same filters and context.
    View view = viewOf(state, screen);
    Html actions;
    if (screen.headerActions)
        actions = screen.headerActions(view);
    if (!screen.addLabel.empty() && screen.form)
        actions += ui::actionButton(screen.addLabel, "get", base(screen) + "/formulaire");
    // A screen placed inside another leaves the header to its host, and its header actions are
    // then not shown.
    Html out = screen.within.empty() ? ui::pageHeader(screen.kicker, screen.title, screen.sentence, actions) : Html();
    if (screen.notice)
        out += screen.notice(view);
    out += cardsPart(view, screen, false);
    if (formAbove(screen)) {
        // A plain draw shows a blank form, so the edited id must go too; otherwise a later
        // deletion of that record would be taken for the one in the form.
        state.form(screen.module).erase(EDITING);
        if (std::optional<FormFields> typed = typedForm(state, screen)) {
            // Redrawn for another register's change: the form as typed, on the record it edits.
            std::string id = textOf(state.form(screen.module), EDITING);
            // The form's hidden id comes back with the typed fields and says which record was
            // being edited, the state's own id having just been erased.
            auto posted = typed->find("id");
            if (posted != typed->end())
                id = posted->second;
            Rows rows = listed(state, screen);
            const json::object* record = findRecord(*rows, screen.idField, id);
            // The edited record is no longer listed: the typed text is kept, but over a blank form
            // with an empty id, so saving it creates a record.
            if (!record)
                id.clear();
            state.form(screen.module)[EDITING] = id;
            out += formSection(view, screen, typedValues(view, screen, *typed, record), id, false);
        } else {
            out += formSection(view, screen, screen.form->blank(view), {}, false);
        }
    }
    if (screen.messages == Messages::StatusLine)
        out += statusLine(screen, {}, true, false);
    out += registerPart(view, screen, false);
    return out;
}

// ---- Routes ---------------------------------------------------------------------------------------------------

std::size_t pageStart(const Request& request)
{
    // The whole text must be a number: "40" gives 40, while "", "-1", "40x" or a value too large
    // give 0, the first page.
    std::string text = request.param("depuis");
    std::size_t from = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), from);
    return error == std::errc() && end == text.data() + text.size() ? from : 0;
}

Response filterRoute(AppState& state, const ListScreen& screen, const Request& request)
{
    Reply reply(state);
    // A reset returns the search and every filter to its default by emptying the module's state.
    // The edited id is saved first, because with the form above the list that form stays on the
    // page and still edits its record.
    if (request.has("reinitialiser")) {
        json::object& stored = state.form(screen.module);
        std::string editing = textOf(stored, EDITING);
        stored = json::object();
        if (!formAbove(screen))
            return redraw(reply, screen).done();
        if (!editing.empty())
            stored[EDITING] = editing;
        return aroundForm(reply, screen).done();
    }
    // Values are stored before the view is made, so the results below are filtered by what was
    // just posted.
    storeFilters(state, screen, request);
    View view = viewOf(state, screen);
    if (screen.cards && screen.cardsFollowFilters)
        reply.oob(cardsPart(view, screen, true));
    // Only the results are replaced. The filter bar stays as it is, so the search box keeps its
    // focus and its text while the user types.
    return reply.oob(results(view, screen, true)).done();
}

Response pageRoute(AppState& state, const ListScreen& screen, const Request& request)
{
    View view = viewOf(state, screen);
    // The filters are applied afresh for each page, so the offset counts rows in the current list.
    // If records were added or removed since the previous page, a row may be repeated or skipped
    // at the join.
    Rows rows = listed(state, screen);
    Response response;
    response.body = rowsFrom(view, screen, rows, visibleRows(view, screen, rows), pageStart(request)).release();
    return response;
}

// A refusal or failure: the form stays as typed.
Response refuse(AppState& state, const ListScreen& screen, std::string_view text)
{
    Reply reply(state);
    return message(reply, screen, text, false).done();
}

Response saveRoute(AppState& state, const ListScreen& screen, const Request& request)
{
    const FormScreen& form = *screen.form;
    View view = viewOf(state, screen);
    std::string id = request.param("id");
    // Held for the whole function because `stored` points into these rows.
    Rows rows = listed(state, screen);
    const json::object* stored = id.empty() ? nullptr : findRecord(*rows, screen.idField, id);
    // An id that matches no listed record is refused instead of being treated as new: saving would
    // otherwise bring back a record deleted in the meantime.
    if (!id.empty() && !stored)
        return refuse(state, screen, form.notFound);
    Fields fields = form.fields(view);
    json::object draft = readForm(fields, request.form, stored);
    // Runs before the checks, so they see the derived values, and gets the raw post as well as the
    // cleaned draft.
    if (form.derive)
        form.derive(view, draft, request.form);
    // Required fields the browser cannot mark, the screen's own checks (whose texts name what is wrong), then
    // any choice posted outside its list.
    std::string refusal = missingRefusal(fields, request.form);
    // Each check runs only while no refusal has been found, so the first one met is the text
    // shown.
    if (refusal.empty() && form.refusal)
        refusal = form.refusal(view, draft, stored);
    if (refusal.empty())
        refusal = unknownChoiceRefusal(fields, request.form, stored);
    if (!refusal.empty()) {
        if (form.refusalsInForm)
            return Reply(state).oob(formMessage(screen, refusal, true)).done();
        return refuse(state, screen, refusal);
    }
    // The operation gathers the writes of `save`; nothing is stored until commit below. Returning
    // early therefore leaves the registers as they were.
    MultiKeyWrite op = state.registers.operation();
    Saved saved = form.save(view, draft, stored, op);
    // A save that could not build its writes says why and writes nothing; the form stays as typed.
    if (op.empty() && !saved.failed.empty())
        return refuse(state, screen, saved.failed);
    // An operation left empty without a failure text counts as success, so saving a record with no
    // change to write still closes the form normally.
    if (!commit(op)) {
        Reply reply(state);
        // Wipes a refusal left in the form by an earlier attempt, which would otherwise stay
        // beside the new failure message.
        if (form.refusalsInForm)
            reply.oob(formMessage(screen, {}, true));
        return message(reply, screen, saved.failed.empty() ? form.saveFailed : saved.failed, false).done();
    }
    Reply reply(state);
    if (screen.formPlacement == FormPlacement::Dialog)
        reply.closeDialog();
    // With `afterSave`, the form is redrawn on the values it returns and as a new entry. Otherwise
    // the full redraw gives a blank form.
    if (formAbove(screen) && form.afterSave) {
        // The register around the form, and the form on the values that stay for the next entry.
        state.form(screen.module).erase(EDITING);
        aroundForm(reply, screen);
        if (state.currentModule == screen.module) {
            // A new view, since the one above was made before the write and its context may
            // describe the old records.
            View after = viewOf(state, screen);
            reply.oob(formSection(after, screen, form.afterSave(after, draft), {}, true));
        }
    } else {
        redraw(reply, screen);
    }
    // No empty toast. A status line is sent even when empty, which clears what it showed before.
    if (saved.message.empty() && screen.messages == Messages::Toast)
        return reply.done();
    return message(reply, screen, saved.message, true).done();
}

Response confirmRoute(AppState& state, const ListScreen& screen, const Request& request)
{
    const Deletion& deletion = *screen.deletion;
    View view = viewOf(state, screen);
    Rows rows = listed(state, screen);
    const json::object* record = findRecord(*rows, screen.idField, request.param("id"));
    Reply reply(state);
    // The row clicked is out of date, so the screen is drawn again along with the message and the
    // row disappears.
    if (!record)
        return message(redraw(reply.closeDialog(), screen), screen, "Cette fiche n’existe plus.", false).done();
    // Asked before any question is shown, so the user does not confirm a deletion that will be
    // refused; deleteRoute has a check of its own.
    if (deletion.refusalBeforeConfirm)
        if (std::string refusal = deletion.refusalBeforeConfirm(view, *record); !refusal.empty())
            return message(reply, screen, refusal, false).done();
    std::string id = recordId(screen, *record);
    // Answers the "Annuler" button of the in-row question by putting the ordinary buttons back in
    // the cell.
    if (request.has("annuler"))
        return reply.oob(actionsCell(view, screen, *record, true)).done();
    // The question takes the place of the row's buttons, in a small form whose hidden id is what
    // deleteRoute reads.
    if (screen.confirmation == Confirmation::InRow) {
        Html question =
            el("span", {}, deletion.inRowQuestion) + Html(" ") +
            el("form", {{"class", "inline"}, {"hx-post", base(screen) + "/supprimer"}, {"hx-swap", "none"}},
               ui::hidden("id", id) +
                   el("button", {{"type", "submit"}, {"class", "btn btn-small btn-danger"}}, deletion.inRowConfirm) +
                   el("button",
                      {{"type", "button"},
                       {"class", "btn btn-small btn-ghost"},
                       {"hx-get", recordUrl(screen, "supprimer/confirmer", *record) + "&annuler=1"},
                       {"hx-swap", "none"}},
                      "Annuler"));
        // Same id and class as actionsCell, so this swap finds the cell and a later cancel finds
        // this one.
        return reply
            .oob(el("td",
                    {{"class", "row-actions"},
                     {"id", "a-" + screen.module + "-" + rowKey(id)},
                     {"hx-swap-oob", "outerHTML"}},
                    question))
            .done();
    }
    Html dialog = ui::deletionDialog(deletion.title(*record), deletion.sentence(*record), base(screen) + "/supprimer",
                                     id, deletion.confirmLabel, deletion.kicker);
    return reply.dialog(deletion.dialogName, dialog).done();
}

Response deleteRoute(AppState& state, const ListScreen& screen, const Request& request)
{
    const Deletion& deletion = *screen.deletion;
    View view = viewOf(state, screen);
    Rows rows = listed(state, screen);
    const json::object* record = findRecord(*rows, screen.idField, request.param("id"));
    Reply reply(state);
    if (!record)
        return message(redraw(reply.closeDialog(), screen), screen, "Cette fiche n’existe plus.", false).done();
    // Checked again at the moment of deletion, since the data may have changed while the question
    // was on screen.
    if (deletion.refusal)
        if (std::string refusal = deletion.refusal(view, *record); !refusal.empty())
            return message(reply.closeDialog(), screen, refusal, false).done();
    // Copied out as a string because it is still needed after the commit, when `record` should no
    // longer be read.
    std::string id = recordId(screen, *record);
    MultiKeyWrite op = state.registers.operation();
    // The screen's own writes come first, for deletions that touch more than one register. Failing
    // that, a record named by "id" is removed singly, and one named by another field needs the
    // whole register rewritten.
    if (deletion.writes) {
        deletion.writes(view, *record, op);
    } else if (screen.idField == "id") {
        op.records(screen.key).remove(id);
    } else {
        // The whole register without that record: every other element stays, listed or not.
        Rows all = state.registers.everyElement(screen.key);
        // Searched again in the full register, because `record` points into the listed rows and
        // the loop compares addresses. Only the first match is dropped; a second record with the
        // same identifier stays.
        const json::object* target = findRecord(*all, screen.idField, id);
        json::array kept;
        for (const auto& row : *all)
            if (row.if_object() != target || !target)
                kept.push_back(row);
        op.collection(screen.key, std::move(kept));
    }
    // A refused write keeps the confirmation open: nothing was deleted.
    if (!commit(op))
        return message(reply, screen, deletion.failed, false).done();
    // Closed only now, after the commit has succeeded.
    if (screen.confirmation == Confirmation::Dialog)
        reply.closeDialog();
    // Deleting the record the form above edits empties the form; any other deletion leaves it as typed.
    if (formAbove(screen) && editingId(state, screen) != id)
        aroundForm(reply, screen);
    else
        redraw(reply, screen);
    return message(reply, screen, deletion.done, true).done();
}

// The computed fields for the form as typed, and the message line cleared.
Response computeRoute(AppState& state, const ListScreen& screen, const Request& request)
{
    View view = viewOf(state, screen);
    Fields fields = screen.form->fields(view);
    // Read without a stored record and saved nowhere: the draft serves only to work out the fields
    // for this answer.
    json::object draft = readForm(fields, request.form);
    Reply reply(state);
    // Only the computed outputs are sent back. Sending the typed controls too would overwrite what
    // the user has entered since the request left.
    for (const auto& field : fields)
        if (field.kind == FieldKind::Computed)
            reply.oob(computedOutput(field, draft, true));
    if (screen.messages == Messages::StatusLine && screen.formPlacement == FormPlacement::AboveList)
        reply.oob(statusLine(screen, {}, true, true));
    return reply.done();
}

} // namespace

View viewOf(AppState& state, const ListScreen& screen)
{
    // Filters are filled in first and the context left empty, because `context` is a function of
    // the view: it can read the filters, but sees its own part empty.
    View view{state, currentFilters(state, screen), {}, &screen};
    if (screen.context)
        view.context = screen.context(view);
    return view;
}

Rows listedRows(AppState& state, const ListScreen& screen)
{
    // The screen's own list wins, and `retained` is then not applied to it.
    if (screen.rows)
        return screen.rows(state);
    Rows rows = state.registers.rows(screen.key);
    if (!screen.retained)
        return rows;
    const RetainedRows& retained = retainedRows(state, screen);
    // With nothing left out, the register's rows are returned even if a copy remains from earlier,
    // so positions are the stored ones.
    if (retained.left == 0 || !retained.rows)
        return rows;
    return retained.rows;
}

std::vector<std::size_t> shownRows(const View& view)
{
    // The same selection as on screen, search and order included, given as positions in the listed
    // rows. The view must come from viewOf, which sets its screen.
    return visibleRows(view, *view.screen, listed(view.state, *view.screen));
}

const json::object* findRecord(const json::array& rows, std::string_view idField, std::string_view id)
{
    // A record without the identifier field reads as "", so an empty id would match it. The result
    // points into `rows`, and the caller must keep those alive while using it.
    if (id.empty())
        return nullptr;
    for (const auto& row : rows)
        if (const auto* record = row.if_object(); record && textField(*record, idField) == id)
            return record;
    return nullptr;
}

bool commit(MultiKeyWrite& op)
{
    // Nothing to write is a success, and the store is not called.
    return op.empty() || op.commit();
}

Reply& message(Reply& reply, const ListScreen& screen, std::string_view text, bool ok)
{
    // On a status line, the screen's `messageOk` decides the tone from the text and overrides
    // `ok`. For toasts, `ok` alone chooses between a toast and a refusal.
    if (screen.messages == Messages::StatusLine)
        return reply.oob(statusLine(screen, text, screen.messageOk ? screen.messageOk(text) : ok, true));
    return ok ? reply.toast(text) : reply.refusal(text);
}

Reply& redrawAroundForm(Reply& reply, const ListScreen& screen)
{
    return aroundForm(reply, screen);
}

Reply& redraw(Reply& reply, const ListScreen& screen)
{
    // A register inside another screen asks for its host to be drawn. If the user is elsewhere,
    // the reply is left unchanged.
    if (reply.state().currentModule == shownIn(screen))
        reply.screen();
    return reply;
}

namespace {

// The form shown with these values; `reveal`: opened on purpose, brought into view.
Response showFormAs(AppState& state, const ListScreen& screen, const json::object& values, std::string_view id,
                    bool reveal)
{
    View view = viewOf(state, screen);
    Reply reply(state);
    if (screen.formPlacement == FormPlacement::AboveList) {
        // Noted so that a later deletion can tell whether it hits the record in the form. An empty
        // id marks a blank form.
        state.form(screen.module)[EDITING] = std::string(id);
        const std::string& editing = screen.form->editingMessage;
        // Opening a record announces the edit if the screen has a text for it; otherwise a status
        // line is emptied, so a message about the previous record does not linger.
        if (!id.empty() && !editing.empty())
            message(reply, screen, editing, true);
        else if (screen.messages == Messages::StatusLine)
            reply.oob(statusLine(screen, {}, true, true));
        // Opening the form abandons a deletion pending in a row.
        if (screen.confirmation == Confirmation::InRow && state.currentModule == shownIn(screen))
            reply.oob(registerPart(view, screen, true));
        return reply.oob(formSection(view, screen, values, id, true, reveal)).done();
    }
    return reply.dialog(screen.form->dialogName, formDialog(view, screen, values, id)).done();
}

} // namespace

Response openForm(AppState& state, const ListScreen& screen, std::string_view id)
{
    View view = viewOf(state, screen);
    Reply reply(state);
    json::object values;
    if (!id.empty()) {
        // The rows are held until the values have been copied out of the record found in them.
        Rows rows = listed(state, screen);
        const json::object* record = findRecord(*rows, screen.idField, id);
        if (!record)
            return message(reply, screen, screen.form->notFound, false).done();
        if (screen.form->refusalToEdit)
            if (std::string refusal = screen.form->refusalToEdit(view, *record); !refusal.empty())
                return message(reply, screen, refusal, false).done();
        // `valuesOf` is for forms whose fields differ from the stored ones; without it the
        // record's own fields fill the form.
        values = screen.form->valuesOf ? screen.form->valuesOf(*record, view) : recordValues(*record);
    } else {
        values = screen.form->blank(view);
    }
    return showFormAs(state, screen, values, id, true);
}

Response showForm(AppState& state, const ListScreen& screen, const json::object& values, std::string_view id)
{
    // Same as openForm but with the caller's values and no scrolling to the form; the id is not
    // checked against the register here.
    return showFormAs(state, screen, values, id, false);
}

Html drawList(AppState& state, const ListScreen& screen)
{
    // Gives access to the drawing of a screen placed inside another, for which registerListScreen
    // sets up no page.
    return drawScreen(state, screen);
}

// Leaves out the identifiers and the timestamps, which are not for typing; the id travels apart,
// in the form's hidden field.
json::object recordValues(const json::object& record)
{
    json::object values;
    for (const auto& member : record)
        if (member.key() != "id" && member.key() != "code" && member.key() != "createdAt" &&
            member.key() != "updatedAt")
            values[member.key()] = member.value();
    return values;
}

std::string rowKey(std::string_view id)
{
    // Bytes other than ASCII letters, digits and "-" become "_" and two hex digits: "F 1/é" in
    // UTF-8 gives "F_201_2f_c3_a9". The underscore is itself escaped, as "_5f", so two different
    // ids cannot give the same key. The byte must be unsigned, or `c >> 4` could index before the
    // table.
    static const char* hex = "0123456789abcdef";
    std::string key;
    for (unsigned char c : id) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
            key += static_cast<char>(c);
        else {
            key += '_';
            key += hex[c >> 4];
            key += hex[c & 15];
        }
    }
    return key;
}

Column textColumn(std::string label, std::string field, bool bold, bool dash)
{
    return {std::move(label), [field = std::move(field), bold, dash](const json::object& record, const View&) {
                // The dash stands for missing, null and empty values alike, as textOf gives "" for
                // all three.
                std::string text = textOf(record, field);
                if (dash && text.empty())
                    text = "—";
                return bold ? el("strong", {}, text) : Html(text);
            }};
}

Column dateColumn(std::string label, std::string field)
{
    return {std::move(label), [field = std::move(field)](const json::object& record, const View&) {
                // Reads text fields only: a date stored as anything but a string reaches the
                // formatter as "".
                return Html(formatDateFr(textField(record, field)));
            }};
}

void registerListScreen(Router& router, ListScreen description)
{
    // Each handler below captures this pointer, so the description lives as long as the routes,
    // well after this function returns.
    auto screen = std::make_shared<const ListScreen>(std::move(description));
    std::string path = base(*screen);
    if (screen->within.empty())
        router.screen(screen->module, [screen](AppState& state) { return drawScreen(state, *screen); });
    // On reload the module's whole state goes, the edited id included, not just the filters.
    if (screen->resetFiltersOnSwitch)
        router.onReload.push_back([screen](AppState& state) {
            if (auto it = state.forms.find(screen->module); it != state.forms.end())
                state.forms.erase(it);
        });
    router.post(path + "/filtre", [screen](AppState& state, const Request& request) {
        // Must be a named local: it has to live until the route has built its answer, and its
        // destructor then removes the typed values. An unnamed temporary would be gone before the
        // route ran.
        TypedForms typed(state, *screen, request);
        return filterRoute(state, *screen, request);
    });
    router.get(path + "/lignes",
               [screen](AppState& state, const Request& request) { return pageRoute(state, *screen, request); });
    // Form and deletion routes exist only if the screen describes them; their handlers dereference
    // `form` and `deletion` without a test of their own.
    if (screen->form) {
        router.get(path + "/formulaire", [screen](AppState& state, const Request& request) {
            return openForm(state, *screen, request.param("id"));
        });
        router.post(path + "/enregistrer", [screen](AppState& state, const Request& request) {
            TypedForms typed(state, *screen, request);
            return saveRoute(state, *screen, request);
        });
        router.post(path + "/calcul", [screen](AppState& state, const Request& request) {
            return computeRoute(state, *screen, request);
        });
    }
    if (screen->deletion) {
        router.get(path + "/supprimer/confirmer",
                   [screen](AppState& state, const Request& request) { return confirmRoute(state, *screen, request); });
        router.post(path + "/supprimer", [screen](AppState& state, const Request& request) {
            TypedForms typed(state, *screen, request);
            return deleteRoute(state, *screen, request);
        });
    }
}

} // namespace ornaki::kit
