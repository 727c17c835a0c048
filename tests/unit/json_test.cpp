// Tests of the JavaScript-compatible JSON layer: number text, reading values as numbers, compact
// writing and parsing, and the round trip that stored registers go through.
#include "json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ornaki {
namespace {

// NaN compares unequal even to itself, so a table can hold it as an expected value but the check
// then has to go through std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(JsonNumberText, WritesNumbersAsJavaScriptDoes)
{
    struct Case
    {
        const char* name;
        double value;
        const char* expected;
    };
    // The rows stand on both sides of the two places where the notation changes: 1e20 is written
    // out and 1e21 takes an exponent, 1e-6 is written out and 1e-7 takes one. A positive exponent
    // carries its plus sign, and negative zero loses its minus.
    const Case cases[] = {
        {"plain decimal", 12.5, "12.5"},
        {"shortest digits of 0.1", 0.1, "0.1"},
        {"sum keeps its round-trip digits", 0.1 + 0.2, "0.30000000000000004"},
        {"negative", -1234.75, "-1234.75"},
        {"negative zero", -0.0, "0"},
        {"large whole number", 123456789012.0, "123456789012"},
        {"2^53", 9007199254740992.0, "9007199254740992"},
        {"whole number beyond 2^53 padded with zeros", 1.2345678901234568e20, "123456789012345680000"},
        {"1e20 still plain", 1e20, "100000000000000000000"},
        {"1e21 switches to exponent", 1e21, "1e+21"},
        {"exponent with fraction digits", 1.5e300, "1.5e+300"},
        {"1e-6 still plain", 1e-6, "0.000001"},
        {"small plain with digits", 0.000001234, "0.000001234"},
        {"1e-7 switches to exponent", 1e-7, "1e-7"},
        {"small exponent with fraction digits", 1.5e-7, "1.5e-7"},
        {"smallest subnormal", 5e-324, "5e-324"},
        {"largest double", 1.7976931348623157e308, "1.7976931348623157e+308"},
        {"NaN", NaN, "NaN"},
        {"Infinity", Inf, "Infinity"},
        {"-Infinity", -Inf, "-Infinity"},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name
        // tells which row it was.
        EXPECT_EQ(jsNumberText(c.value), c.expected) << c.name;
    }
}

TEST(JsonNumber, ReadsTextAsNumberDoes)
{
    struct Case
    {
        const char* name;
        const char* text;
        double expected; // NaN expects NaN
    };
    const Case cases[] = {
        {"trimmed", " 12 ", 12},
        {"tabs and newlines trimmed", "\t7\n", 7},
        {"no-break spaces trimmed", "\u00A012\u202F", 12},
        {"empty is zero", "", 0},
        {"blank is zero", "   ", 0},
        {"decimal comma is not a number", "1,5", NaN},
        {"word", "abc", NaN},
        {"unit suffix", "12px", NaN},
        {"leading dot", ".5", 0.5},
        {"trailing dot", "5.", 5},
        {"exponent", "1e3", 1000},
        {"negative exponent", "25E-1", 2.5},
        {"plus sign", "+1", 1},
        {"minus sign", "-1", -1},
        {"leading zeros are decimal", "00012", 12},
        {"Infinity", "Infinity", Inf},
        {"signed Infinity", "-Infinity", -Inf},
        {"lower-case infinity", "infinity", NaN},
        {"hexadecimal", "0x1F", 31},
        {"binary", "0b101", 5},
        {"octal", "0o17", 15},
        {"signed hexadecimal", "-0x10", NaN},
        {"bare prefix", "0x", NaN},
        {"octal digit out of range", "0o8", NaN},
        {"exponent without digits", "1e", NaN},
        {"digit separator", "1_000", NaN},
        {"lone dot", ".", NaN},
        {"overflow", "1e400", Inf},
        {"underflow", "1e-400", 0},
    };
    for (const Case& c : cases) {
        // The explicit string_view picks the reading of text over the overload that takes a
        // json::value.
        double actual = jsNumber(std::string_view(c.text));
        // EXPECT_EQ would fail on NaN even when the reading is right, so those rows take their own
        // branch.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(actual)) << c.name << " gave " << actual;
        } else {
            EXPECT_EQ(actual, c.expected) << c.name;
        }
    }
}

TEST(JsonNumber, ReadsValuesAsNumberDoes)
{
    EXPECT_EQ(jsNumber(json::value(nullptr)), 0);
    EXPECT_EQ(jsNumber(json::value(true)), 1);
    EXPECT_EQ(jsNumber(json::value(false)), 0);
    EXPECT_EQ(jsNumber(json::value(42)), 42);
    EXPECT_EQ(jsNumber(json::value(12.5)), 12.5);
    EXPECT_EQ(jsNumber(json::value(" 7 ")), 7);
    EXPECT_TRUE(std::isnan(jsNumber(json::value(json::object{{"a", 1}}))));
    // Arrays are read through their text, as in JavaScript: an empty one gives "" and so 0, ["5"]
    // gives "5" and so 5, and [1,2] gives "1,2", which is no number.
    EXPECT_EQ(jsNumber(json::value(json::array{})), 0);
    EXPECT_EQ(jsNumber(json::value(json::array{"5"})), 5);
    EXPECT_TRUE(std::isnan(jsNumber(json::value(json::array{1, 2}))));

    // A field holding null and a field that is not there must stay distinct: the first counts as
    // 0, the second gives NaN, which spreads through any sum it enters.
    json::object record{{"poids", "250"}, {"vide", nullptr}};
    EXPECT_EQ(jsNumberField(record, "poids"), 250);
    EXPECT_EQ(jsNumberField(record, "vide"), 0);
    EXPECT_TRUE(std::isnan(jsNumberField(record, "absent"))) << "a missing field is undefined";
}

TEST(JsonText, FieldTextFollowsStringConversion)
{
    // textField and textOf differ on values that are not strings: for the number 12.5 textField
    // gives empty text and textOf gives "12.5". They agree on an absent field, which is empty text
    // for both.
    json::object record{{"nom", "Bella"}, {"poids", 12.5}, {"rang", 3}, {"actif", true}, {"note", nullptr}};
    EXPECT_EQ(textField(record, "nom"), "Bella");
    EXPECT_EQ(textField(record, "poids"), "") << "not a string";
    EXPECT_EQ(textField(record, "absent"), "");

    EXPECT_EQ(textOf(record, "nom"), "Bella");
    EXPECT_EQ(textOf(record, "poids"), "12.5");
    EXPECT_EQ(textOf(record, "rang"), "3");
    EXPECT_EQ(textOf(record, "actif"), "true");
    EXPECT_EQ(textOf(record, "note"), "");
    EXPECT_EQ(textOf(record, "absent"), "");

    // jsString spells null out, whereas textOf above turns a null field into empty text. Swapping
    // one for the other would put the word null in front of users.
    EXPECT_EQ(jsString(json::value(nullptr)), "null");
    EXPECT_EQ(jsString(json::value(1e21)), "1e+21");
}

TEST(JsonWrite, WritesCompactTextAsStringifyDoes)
{
    json::object record;
    record["id"] = "a1";
    // Of these characters the quote and the backslash are escaped; the slash, the accented letter
    // and the emoji go out as they are.
    record["texte"] = "guillemet \" barre \\ slash / é 🐄";
    record["controle"] = std::string("\b\t\n\f\r\x01\x1f", 7);
    record["poids"] = 12.5;
    record["grand"] = 1e21;
    record["entier"] = 42;
    // JSON has no spelling for NaN, so the writer puts null in its place and the number does not
    // survive a round trip.
    record["nonFini"] = NaN;
    record["liste"] = json::array{0.1, nullptr, false, json::object{}};
    // Comparing the whole text also pins the order of the keys, which is the order of insertion
    // above, and the absence of blanks between tokens.
    EXPECT_EQ(toJsonText(record),
              "{\"id\":\"a1\",\"texte\":\"guillemet \\\" barre \\\\ slash / é 🐄\","
              "\"controle\":\"\\b\\t\\n\\f\\r\\u0001\\u001f\",\"poids\":12.5,\"grand\":1e+21,\"entier\":42,"
              "\"nonFini\":null,\"liste\":[0.1,null,false,{}]}");

    // Starting from a non-empty string shows that the function appends, adding the surrounding
    // quotes itself, and leaves what was there.
    std::string out = "x";
    appendJsonString(out, "a\"b");
    EXPECT_EQ(out, "x\"a\\\"b\"");
}

TEST(JsonParse, RefusesInvalidTextWithoutThrowing)
{
    struct Case
    {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"unterminated object", "{"},
        {"trailing comma", "[1,]"},
        {"text after the value", "{} x"},
        {"bare word", "nope"},
        {"comment", "[1 /* c */]"},
        {"single quotes", "['a']"},
        {"ill-formed UTF-8 byte", "[\"\xC3\"]"},
        {"ill-formed byte beside a lone surrogate escape", "[\"\\ud800\",\"\xC3\"]"},
        {"surrogate written as raw bytes", "\"\xED\xA0\x80\""},
        {"surrogate escape outside a string", "[\\ud800]"},
        {"cut surrogate escape", "\"\\ud80\""},
    };
    for (const Case& c : cases) {
        ParsedJson parsed = parseJson(c.text);
        EXPECT_FALSE(parsed.ok) << c.name;
        // A refused text leaves null in the value, never a half-read result.
        EXPECT_TRUE(parsed.value.is_null()) << c.name;
    }
    // Blanks around a value are allowed, unlike the text after the value refused above.
    ParsedJson number = parseJson(" 42 ");
    ASSERT_TRUE(number.ok);
    EXPECT_EQ(number.value, json::value(42));
}

TEST(JsonParse, LoneSurrogateEscapesReadAndWriteAsJavaScriptDoes)
{
    // A lone surrogate is held as its three generalized UTF-8 bytes and written back as a lower-case escape.
    struct Case
    {
        const char* name;
        const char* text;
        std::string held;
        const char* written;
    };
    // U+D800 is held as ED A0 80: the top four bits go into the first byte and six bits into each
    // of the next two. Some held texts are split into adjacent literals because a hex escape
    // swallows following hex digits, so "\xBF" directly followed by b would be read as one escape.
    const Case cases[] = {
        {"lone high", R"("\ud800")", "\xED\xA0\x80", R"("\ud800")"},
        {"lone low, upper-case hex", R"("a\uDFFFb")",
         "a\xED\xBF\xBF"
         "b",
         R"("a\udfffb")"},
        {"reversed pair: two lone ones", R"("\udc04\ud83d")", "\xED\xB0\x84\xED\xA0\xBD", R"("\udc04\ud83d")"},
        {"high before another escape", R"("\ud83d\u0041")",
         "\xED\xA0\xBD"
         "A",
         R"("\ud83dA")"},
        {"high at the end of the text", R"("x\udbff")", "x\xED\xAF\xBF", R"("x\udbff")"},
        {"high before a pair", R"("\ud83d\ud83d\udc04")", "\xED\xA0\xBD🐄", R"("\ud83d🐄")"},
        {"a pair is one character", R"("\ud83d\udc04")", "🐄", R"("🐄")"},
        {"an escaped backslash starts no escape", R"("\\ud800")", "\\ud800", R"("\\ud800")"},
    };
    for (const Case& c : cases) {
        ParsedJson parsed = parseJson(c.text);
        ASSERT_TRUE(parsed.ok) << c.name;
        // get_string requires a value that holds a string, so the test stops here if it does not.
        ASSERT_TRUE(parsed.value.is_string()) << c.name;
        EXPECT_EQ(std::string(parsed.value.get_string()), c.held) << c.name;
        EXPECT_EQ(toJsonText(parsed.value), c.written) << c.name;
    }

    // Keys too, and a whole record written back byte for byte.
    const char* record = R"({"\udc00":["\\ud800","x\udbff","🐄","\"\ud800\""],"n":1.5})";
    ParsedJson parsed = parseJson(record);
    ASSERT_TRUE(parsed.ok);
    // The key is looked up by its held bytes, ED B0 80 for U+DC00, not by the escape it was
    // written with.
    EXPECT_TRUE(parsed.value.as_object().contains("\xED\xB0\x80"));
    EXPECT_EQ(toJsonText(parsed.value), record);

    // Surrogates side by side in memory (two texts joined) are written as the one character they make.
    EXPECT_EQ(toJsonText(json::value("\xED\xA0\xBD\xED\xB0\x84")), R"("🐄")");
}

// Text handed over in two pieces, cut at every byte (inside strings, escapes, numbers and multi-byte
// characters), parses as the whole text; what is not JSON is refused in pieces as it is whole.
TEST(JsonParse, PiecesParseAsTheWholeText)
{
    // Two of these texts are not JSON: one has a bracket too many and one stops early. The long
    // run of digits and the surrogate pair give cuts that fall inside a number and between the two
    // halves of one character.
    const std::string texts[] = {
        R"([{"id":"a1","nom":"Élodie \"Bella\"","poids":412.75,"n":-3e-7,"ok":true,"x":null,"l":[1,[2]]}])",
        R"({"a":"\u00e9\ud83d\ude00","b":123456789012345678901234567890})",
        "[1,2]]",
        R"([{"a":"\ud800"}])", // a lone surrogate: only the whole-text reading takes it
        "[1,",
    };
    for (const auto& text : texts) {
        ParsedJson whole = parseJson(text);
        // False just for the text with the lone surrogate, where the escape is followed directly
        // by a quote. The pieces must then be refused although the whole text is accepted.
        bool strict = text.find("\\ud800\"") == std::string::npos;
        // The bound is inclusive, so the first piece is empty at cut 0 and the second is empty at
        // the last cut.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            JsonPieceParser parser({});
            bool fed = parser.feed(std::string_view(text).substr(0, cut));
            // The call stands to the left of &&, so the second piece is fed even when the first
            // was refused; the other way round it would be skipped.
            fed = parser.feed(std::string_view(text).substr(cut)) && fed;
            ParsedJson pieces = parser.finish();
            EXPECT_EQ(pieces.ok, whole.ok && strict) << text << " cut at " << cut;
            if (pieces.ok) {
                EXPECT_EQ(toJsonText(pieces.value), toJsonText(whole.value)) << text << " cut at " << cut;
            }
            // A refused piece must end in a refused result. The reverse is not asked for, since a
            // text such as "[1," can be known to be incomplete only at the end.
            EXPECT_TRUE(fed || !pieces.ok);
        }
    }
}

TEST(JsonParse, AcceptsDeepNesting)
{
    // 200 levels go well past the depth of 32 that Boost.JSON's parse options allow by default.
    std::string text = std::string(200, '[') + std::string(200, ']');
    EXPECT_TRUE(parseJson(text).ok);
}

TEST(JsonParse, RoundTripKeepsEveryNumberText)
{
    // 0.21000000000000002 (0.01 + 0.2) is one of the values a plain Boost 1.81 parse misreads.
    const char* text = "[{\"id\":\"x\",\"montant\":0.21000000000000002,\"cumul\":0.30000000000000004,"
                       "\"poids\":-12.5,\"petit\":1e-7,\"grand\":1e+21,\"entier\":123456789012,"
                       "\"texte\":\"l'été / \\\"Zébu\\\"\\n\",\"vide\":null,\"oui\":true}]";
    ParsedJson parsed = parseJson(text);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(toJsonText(parsed.value), text);
    // The value is compared as well as the text, so that an error in reading cannot be hidden by a
    // matching one in writing.
    EXPECT_EQ(parsed.value.at(0).at("montant").as_double(), 0.01 + 0.2);
}

} // namespace
} // namespace ornaki
