// HTML that escapes by construction. Text always enters escaped; raw markup only through
// Html::unchecked, whose every use says why it is safe. Attributes are always double-quoted.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ornaki {

std::string escapeHtml(std::string_view text);

struct Attr
{
    // A boolean attribute (`required`, `disabled`…): written bare.
    Attr(std::string_view n) : name(n) {}
    Attr(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
    Attr(std::string_view n, std::string_view v) : name(n), value(std::string(v)) {}
    Attr(std::string_view n, const char* v) : name(n), value(std::string(v)) {}
    std::string_view name; // always a literal of the code, never input
    std::optional<std::string> value;
};

class Html
{
public:
    Html() = default;
    explicit Html(std::string_view text) : markup_(escapeHtml(text)) {}

    static Html unchecked(std::string markup)
    {
        Html h;
        h.markup_ = std::move(markup);
        return h;
    }

    Html& operator+=(const Html& other)
    {
        markup_ += other.markup_;
        return *this;
    }
    Html& operator+=(std::string_view text)
    {
        markup_ += escapeHtml(text);
        return *this;
    }

    const std::string& str() const { return markup_; }
    std::string release() { return std::move(markup_); }
    bool empty() const { return markup_.empty(); }
    void reserve(std::size_t n) { markup_.reserve(n); }

private:
    std::string markup_;
};

inline Html operator+(Html a, const Html& b)
{
    a += b;
    return a;
}

// <tag attrs…>body</tag>; `tag` and attribute names are literals of the code.
Html el(std::string_view tag, std::initializer_list<Attr> attrs, const Html& body = {});
Html el(std::string_view tag, std::initializer_list<Attr> attrs, std::string_view text);
// <tag attrs…> without a closing tag (input, img, br…).
Html voidEl(std::string_view tag, std::initializer_list<Attr> attrs);

// Builds an attribute list piece by piece when some attributes are conditional.
class Attrs
{
public:
    Attrs& add(std::string_view name, std::string_view value);
    Attrs& flag(std::string_view name, bool on = true);
    const std::string& str() const { return text_; }

private:
    std::string text_;
};
Html el(std::string_view tag, const Attrs& attrs, const Html& body = {});
Html voidEl(std::string_view tag, const Attrs& attrs);

} // namespace ornaki
