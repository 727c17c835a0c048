/*
 * Turns loosely typed register rows into values that can be compared, added up and looked up. Raw
 * rows come in through readSource, and the field readers then give text or numbers without failing
 * on a missing or mistyped field. Names pass through one normalised form, which the equality test,
 * the removal of duplicates and the unit spellings share, while sorting for display goes through a
 * French collator. Rows, text views and index keys point into the register data, so the Source
 * that holds `keep` has to outlive them.
 */
#include "decision/decision_rules.hpp"

#include "core/helpers.hpp"
#include "core/text.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ornaki::decision {

// `keep` travels with `rows` because the rows are bare pointers into what it owns; dropping it
// could leave them dangling. `title` and `key` are views as well, so the caller's text must
// outlive the Source.
Source readSource(Registers& registers, std::string_view title, std::string_view key)
{
    RawRowsView view = registers.raw(key);
    Source source;
    source.title = title;
    source.key = key;
    source.flagged = view.erreur;
    source.rows = std::move(view.objects);
    source.keep = std::move(view.keep);
    return source;
}

std::string flaggedTitles(const std::vector<Source>& sources)
{
    std::string out;
    for (const auto& source : sources)
        if (source.flagged)
            out += (out.empty() ? "" : ", ") + std::string(source.title);
    return out;
}

// The view points into the row's own string and lasts no longer than the row. A missing field and
// a value of another type, such as the number 12, both give an empty view.
std::string_view textField(const json::object& row, std::string_view field)
{
    const json::value* value = row.if_contains(field);
    if (value == nullptr || !value->is_string())
        return {};
    const json::string& text = value->get_string();
    return {text.data(), text.size()};
}

std::string trimmedField(const json::object& row, std::string_view field)
{
    return trimmed(textField(row, field));
}

namespace {

// The length of the white space (as JavaScript's \s knows it) starting at `at`, 0 when there is none.
std::size_t whiteAt(std::string_view text, std::size_t at)
{
    auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (c < 0x80)
        return 0;
    // Reads as 0 past the end of the text, so a sequence cut short matches none of the patterns
    // below and is not read out of bounds.
    auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
    if (c == 0xC2 && byte(1) == 0xA0)
        return 2; // no-break space
    if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80)
        return 3; // ogham space
    // Third bytes 80 to 8A are U+2000 to U+200A, A8 and A9 are U+2028 and U+2029, and AF is
    // U+202F, which French formatting puts between groups of thousands.
    if (c == 0xE2 && byte(1) == 0x80 &&
        ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 || byte(2) == 0xA9 || byte(2) == 0xAF))
        return 3; // en/em spaces, thin spaces, line and paragraph separators, narrow no-break space
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F)
        return 3; // medium mathematical space
    if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80)
        return 3; // ideographic space
    if (c == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return 3; // byte order mark
    return 0;
}

} // namespace

std::optional<double> parseLooseNumber(const json::value* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number()) {
        double number = value->to_number<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value->is_string())
        return std::nullopt;
    std::string_view text(value->get_string().data(), value->get_string().size());
    std::string packed;
    packed.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t white = whiteAt(text, at);
        if (white > 0) {
            at += white;
            continue;
        }
        // Bytes that are not white space are copied one by one. White space inside the number goes
        // too, not just at the ends.
        packed.push_back(text[at++]);
    }
    // Tested before the conversion because JavaScript's own rules turn an empty text into 0, and a
    // blank field must stay distinct from a typed zero.
    if (packed.empty())
        return std::nullopt;
    // Just the first comma is changed. "1,200" therefore becomes "1.200", that is 1.2 and not
    // 1200, while "1,234,5" becomes "1.234,5", which is not a number.
    if (auto comma = packed.find(','); comma != std::string::npos)
        packed[comma] = '.';
    double number = jsNumber(std::string_view(packed));
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::optional<double> parseLooseNumber(const json::object& row, std::string_view field)
{
    return parseLooseNumber(row.if_contains(field));
}

// Suits sums, where an unreadable value adds nothing. A caller that must tell a real 0 from a
// missing one needs parseLooseNumber.
double looseNumberOr0(const json::object& row, std::string_view field)
{
    return parseLooseNumber(row, field).value_or(0.0);
}

// Two paths produce the same kind of key: a short one for ASCII and one through ICU for the rest.
// "N'Guigmi" gives "n guigmi" by the first, and the same name with a typographic apostrophe gives
// it by the second. A change to one path has to be made in the other, or equal names stop
// matching.
std::string normaliseName(std::string_view name)
{
    std::string text = trimmed(name);
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string out;
    out.reserve(text.size());
    auto pushSpace = [&] {
        if (!out.empty() && out.back() != ' ')
            out.push_back(' ');
    };
    if (ascii) {
        for (char c : text) {
            if (c == '\'' || std::isspace(static_cast<unsigned char>(c)))
                pushSpace();
            else
                out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // NFD splits "é" into "e" and U+0301, and the loop then drops that mark. If ICU fails, the
    // text goes on undecomposed: accents stay, but spaces and case are still normalised.
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status))
        decomposed = source;
    icu::UnicodeString kept;
    bool lastSpace = true; // nothing before the first letter (the text is trimmed)
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // Advances by one or two UTF-16 units, so a character outside the basic plane is not cut
        // in half.
        i += U16_LENGTH(c);
        if (c >= 0x300 && c <= 0x36F)
            continue;
        if (c == 0x2019 || c == '\'' || u_isUWhiteSpace(c) || c == 0xFEFF) {
            if (!lastSpace)
                kept.append(static_cast<UChar>(' '));
            lastSpace = true;
            continue;
        }
        kept.append(c);
        lastSpace = false;
    }
    // The root locale keeps the result independent of the machine's language; Turkish rules, for
    // instance, lower "I" differently.
    kept.toLower(icu::Locale::getRoot());
    kept.toUTF8String(out);
    return out;
}

bool sameName(std::string_view a, std::string_view b)
{
    return normaliseName(a) == normaliseName(b);
}

namespace {

// Built on the first call and kept for the life of the process. A failed creation is remembered as
// null, and compareFr then falls back at each call.
const icu::Collator* frenchCollator()
{
    static const icu::Collator* collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::Collator* made = icu::Collator::createInstance(icu::Locale("fr"), status);
        if (U_FAILURE(status)) {
            delete made;
            return static_cast<icu::Collator*>(nullptr);
        }
        return made;
    }();
    return collator;
}

} // namespace

// Without a usable collator the order is by bytes, which puts "Élevage" after "Zinder". Callers
// should rely on the sign alone, as the fallback may return other values than -1, 0 and 1.
int compareFr(std::string_view a, std::string_view b)
{
    const icu::Collator* collator = frenchCollator();
    if (collator == nullptr)
        return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                    icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status))
        return a.compare(b);
    return static_cast<int>(result);
}

// `seen` holds the normalised keys and `out` the written forms. "Zinder", "Tillabéri " and
// "tillaberi" give "Tillabéri", "Zinder": the third has the key of the second and is dropped.
std::vector<std::string> distinctNames(const std::vector<std::string_view>& names)
{
    std::vector<std::string> out;
    std::vector<std::string> seen;
    for (std::string_view name : names) {
        std::string key = normaliseName(name);
        if (key.empty() || std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(std::move(key));
        out.push_back(trimmed(name));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return compareFr(a, b) < 0; });
    return out;
}

// The normalised key serves to recognise the known units. Other units keep their typed case, so
// "Litres" and "litres" remain two units.
std::string normaliseUnit(std::string_view unit)
{
    std::string key = normaliseName(unit);
    if (key == "t" || key == "tonne" || key == "tonnes")
        return "tonnes";
    if (key == "sac" || key == "sacs")
        return "sacs";
    if (key == "kg")
        return "kg";
    std::string typed = trimmed(unit);
    return typed.empty() ? "unité non renseignée" : typed;
}

// Keys are views into the rows' own `id` text, so the index is valid while the rows are. Rows
// without a text `id` are left out, and emplace leaves the first entry in place when an `id` comes
// back.
RawIndex indexRows(const std::vector<const json::object*>& rows)
{
    RawIndex index;
    index.reserve(rows.size());
    for (const json::object* row : rows) {
        std::string_view id = textField(*row, "id");
        if (!id.empty())
            index.emplace(id, row);
    }
    return index;
}

// A farm id that is filled in but not found does not end the search: with "E9" absent from `farms`
// and `eleveurId` "B2" present in `breeders`, the breeder's record is returned.
const json::object* locationHolder(const json::object& record, const RawIndex& farms, const RawIndex& breeders)
{
    std::string farm = trimmedField(record, "elevageId");
    if (!farm.empty())
        if (auto it = farms.find(farm); it != farms.end())
            return it->second;
    std::string breeder = trimmedField(record, "eleveurId");
    if (!breeder.empty())
        if (auto it = breeders.find(breeder); it != breeders.end())
            return it->second;
    return nullptr;
}

} // namespace ornaki::decision
