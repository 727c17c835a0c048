// Escaping and element building for Html.
#include "html.hpp"

namespace ornaki {

// Reads the input once, so the & of an entity just written is not escaped again. Calling it on
// text already escaped does double it: "&lt;" becomes "&amp;lt;".
std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// An attribute without a value is written as its bare name; one with an empty value still gets
// ="".
void openTag(std::string& out, std::string_view tag, std::initializer_list<Attr> attrs)
{
    out += '<';
    out += tag;
    for (const auto& attr : attrs) {
        out += ' ';
        out += attr.name;
        if (attr.value) {
            out += "=\"";
            out += escapeHtml(*attr.value);
            out += '"';
        }
    }
    out += '>';
}

// Takes over the opening tag's string and extends it. `body` goes in as it stands, so it must
// already be markup.
Html closeWith(std::string open, std::string_view tag, const std::string& body)
{
    open += body;
    open += "</";
    open += tag;
    open += '>';
    // XSS-safety: the tag and attribute names are literals of the code; values and body were escaped.
    return Html::unchecked(std::move(open));
}

} // namespace

Html el(std::string_view tag, std::initializer_list<Attr> attrs, const Html& body)
{
    std::string out;
    out.reserve(body.str().size() + 64);
    openTag(out, tag, attrs);
    return closeWith(std::move(out), tag, body.str());
}

Html el(std::string_view tag, std::initializer_list<Attr> attrs, std::string_view text)
{
    // The Html constructor escapes the text, once; the other overload then inserts it unchanged.
    return el(tag, attrs, Html(text));
}

Html voidEl(std::string_view tag, std::initializer_list<Attr> attrs)
{
    std::string out;
    openTag(out, tag, attrs);
    // XSS-safety: as in el().
    return Html::unchecked(std::move(out));
}

// Each attribute brings its own leading space, so the list can follow a tag name directly. Adding
// a name twice writes it twice.
Attrs& Attrs::add(std::string_view name, std::string_view value)
{
    text_ += ' ';
    text_ += name;
    text_ += "=\"";
    text_ += escapeHtml(value);
    text_ += '"';
    return *this;
}

Attrs& Attrs::flag(std::string_view name, bool on)
{
    // Off means nothing is written: in HTML the mere presence of a boolean attribute turns it on,
    // even as disabled="false".
    if (on) {
        text_ += ' ';
        text_ += name;
    }
    return *this;
}

Html el(std::string_view tag, const Attrs& attrs, const Html& body)
{
    std::string out = "<";
    out += tag;
    // Already escaped and spaced by Attrs; escaping here would spoil the quotes.
    out += attrs.str();
    out += '>';
    return closeWith(std::move(out), tag, body.str());
}

Html voidEl(std::string_view tag, const Attrs& attrs)
{
    std::string out = "<";
    out += tag;
    out += attrs.str();
    out += '>';
    // XSS-safety: the attribute values were escaped by Attrs.
    return Html::unchecked(std::move(out));
}

} // namespace ornaki
