// Tests of the shared helpers: record codes, calendar dates and ages, French number and text formats,
// species tables and animal labels.
#include "fixed_decimals.hpp"
#include "helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>

namespace ornaki {
namespace {

constexpr const char* NNBSP = "\u202F"; // narrow no-break space, the French group separator

// Builds register rows that share the id "x" and differ in their code alone. A null entry stands
// for a row without a code member.
json::array codes(std::initializer_list<json::value> values)
{
    json::array rows;
    for (const json::value& code : values) {
        json::object row{{"id", "x"}};
        // The member is left out rather than stored as null, so the "missing code" case exercises
        // an absent key.
        if (!code.is_null()) {
            row["code"] = code;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The number is read from the end of each code, whatever its prefix, and the largest plus one is
// padded to four digits. With FIN-0007 and AUTRE-12 the largest is 12, so the FIN series continues
// at FIN-0013. The herd codes tested in herds_test.cpp follow another rule: there TRP-12A counts
// as 12, here it counts as 0.
TEST(HelpersNextCode, FollowsTheLargestTrailingNumber)
{
    struct Case
    {
        const char* name;
        json::array rows;
        const char* prefix;
        const char* expected;
    };
    const Case cases[] = {
        {"empty register starts at 1", {}, "TRP", "TRP-0001"},
        {"largest number plus one, not the count", codes({"TRP-0002", "TRP-0010"}), "TRP", "TRP-0011"},
        {"code not ending in digits counts 0", codes({"TRP-12A"}), "TRP", "TRP-0001"},
        {"only the trailing digits count, whatever the prefix", codes({"FIN-0007", "AUTRE-12"}), "FIN", "FIN-0013"},
        {"grows past four digits", codes({"FIN-9999"}), "FIN", "FIN-10000"},
        {"missing code is empty, numeric code is its text", codes({nullptr, 41}), "ANI", "ANI-0042"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nextCode(c.rows, c.prefix), c.expected) << c.name;
    }
}

// xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx in lower-case hex, V one of 8, 9, a, b.
bool isUuidV4(std::string_view text)
{
    // The length test must come first, because it makes the reads at 14 and 19 valid for short
    // texts. Index 14 holds the version digit and index 19 the variant digit.
    if (text.size() != 36 || text[14] != '4' || std::string_view("89ab").find(text[19]) == std::string_view::npos) {
        return false;
    }
    // Dashes sit at 8, 13, 18 and 23, which gives groups of 8, 4, 4, 4 and 12 digits: 32 digits
    // and 4 dashes make 36 characters.
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
        // A dash position accepts nothing but a dash, and another position accepts nothing but a
        // lower-case hex digit, so a misplaced dash fails as well as a missing one.
        if (dash ? text[i] != '-' : !hex) {
            return false;
        }
    }
    return true;
}

TEST(HelpersUuid, IsRandomVersionFour)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string uuid = newUuid();
        EXPECT_TRUE(isUuidV4(uuid)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so it reaches 50 entries when no value was repeated. With 122
    // random bits in a version 4 UUID, a chance repeat is too unlikely to disturb the test.
    EXPECT_EQ(seen.size(), 50u);
}

// The day count is rounded to a whole number with halves going up, then added on the calendar. So
// 1.5 becomes 2 and 28 February 2024 gives 1 March, while -2.5 becomes -2 and 1 March gives 28
// February. Text that does not have the date form, or a count that is not finite, gives an empty
// string.
TEST(HelpersDates, AddDaysCountsCalendarDays)
{
    struct Case
    {
        const char* name;
        const char* date;
        // A double, so that fractions, NaN and infinity can be passed.
        double days;
        const char* expected;
    };
    const Case cases[] = {
        {"leap day", "2024-02-28", 1, "2024-02-29"},
        {"half a day rounds up", "2024-02-28", 1.5, "2024-03-01"},
        {"minus a half rounds toward zero", "2024-03-01", -2.5, "2024-02-28"},
        {"non-leap year", "2023-02-28", 1, "2023-03-01"},
        {"year end", "2024-12-31", 1, "2025-01-01"},
        {"day out of range rolls over", "2024-02-30", 0, "2024-03-01"},
        {"month 13 is January next year", "2024-13-01", 0, "2025-01-01"},
        {"day 0 is the last day of the month before", "2024-03-00", 0, "2024-02-29"},
        {"French date is no date", "28/02/2024", 1, ""},
        {"timestamp is no date", "2024-02-28T12:00:00.000Z", 1, ""},
        {"empty", "", 1, ""},
        {"NaN days", "2024-02-28", std::numeric_limits<double>::quiet_NaN(), ""},
        {"infinite days", "2024-02-28", std::numeric_limits<double>::infinity(), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addDays(c.date, c.days), c.expected) << c.name;
    }
}

TEST(HelpersDates, DaysBetweenAndFrenchDate)
{
    // The result is the second date minus the first, so it is negative when the second is earlier.
    // 29 February 2024 lies between these two, hence -2 and not -1.
    EXPECT_EQ(daysBetween("2024-03-01", "2024-02-28"), -2);
    EXPECT_EQ(daysBetween("2024-01-01", "2025-01-01"), 366);
    EXPECT_EQ(daysBetween("2024-03-30", "2024-04-01"), 2) << "across a daylight-saving change";
    EXPECT_EQ(daysBetween("", "2024-02-28"), std::nullopt);
    // Month and day need two digits: "2024-2-28" is refused, not read leniently.
    EXPECT_EQ(daysBetween("2024-02-28", "2024-2-28"), std::nullopt);

    EXPECT_EQ(formatDateFr("2024-05-07"), "07/05/2024");
    // An empty date shows as a dash, whereas text that is not a date is passed through unchanged,
    // so what the user stored stays visible.
    EXPECT_EQ(formatDateFr(""), "—");
    EXPECT_EQ(formatDateFr("mai 2024"), "mai 2024");
}

// The label changes unit at 60 days and again at 731 days. Months are longer than 30 days: 730 /
// 30 would give 24, yet the expected label is 23 mois. Beyond two years the leftover days become
// whole months and a zero is left out, so 760 days reads "2 ans" and 800 days "2 ans 2 mois".
TEST(HelpersDates, AgeLabel)
{
    struct Case
    {
        const char* name;
        const char* birth;
        const char* expected;
    };
    // Reference date 2024-06-01.
    const Case cases[] = {
        {"born after the reference", "2024-06-02", "—"},  {"no birth date", "", "—"},
        {"born on the day", "2024-06-01", "0 j"},         {"59 days", "2024-04-03", "59 j"},
        {"60 days is a month", "2024-04-02", "1 mois"},   {"730 days is still months", "2022-06-02", "23 mois"},
        {"731 days is two years", "2022-06-01", "2 ans"}, {"760 days", "2022-05-03", "2 ans"},
        {"800 days", "2022-03-24", "2 ans 2 mois"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ageLabel(c.birth, "2024-06-01"), c.expected) << c.name;
    }
}

TEST(HelpersDates, ClockDates)
{
    // The fixed clock starts at noon UTC on the given date. Adding 11 hours and 1234 ms brings it
    // to 23:00:01.234 of the same UTC day.
    FixedClock clock = fixedClockAt("2024-05-07");
    EXPECT_EQ(nowIsoUtc(clock), "2024-05-07T12:00:00.000Z");
    clock.set(clock.now() + std::chrono::hours(11) + std::chrono::milliseconds(1234));
    EXPECT_EQ(nowIsoUtc(clock), "2024-05-07T23:00:01.234Z");
    EXPECT_EQ(todayUtcIso(clock), "2024-05-07");

    // Today is the local date: at 23:00 UTC it is already the next day east of UTC.
    const char* saved = std::getenv("TZ");
    // The value is copied before setenv runs, since changing the environment may invalidate the
    // pointer from getenv. Afterwards that pointer is compared with null and not read.
    std::string savedTz = saved != nullptr ? saved : "";
    setenv("TZ", "Europe/Paris", 1);
    // Makes the C library take up the new TZ before local dates are computed. Paris is two hours
    // ahead of UTC in May, so 23:00 UTC is 01:00 on 8 May.
    tzset();
    EXPECT_EQ(todayIso(clock), "2024-05-08");
    // A fresh clock at noon UTC is 14:00 in Paris, still the same day.
    EXPECT_EQ(todayIso(fixedClockAt("2024-05-07")), "2024-05-07");
    // The process-wide zone is put back for the tests that follow. An unset TZ must be unset
    // again, because an empty TZ is a setting of its own.
    if (saved != nullptr) {
        setenv("TZ", savedTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(HelpersNumbers, FrenchFormat)
{
    struct Case
    {
        const char* name;
        double value;
        int maxFraction;
        // A std::string, because the group separator is joined in at run time.
        std::string expected;
    };
    // Rounding comes before grouping: 999.999 with two decimals becomes 1000.00, which then gains
    // a separator and loses its zeros. The fraction size is a maximum, so 12.5 stays "12,5".
    // Negative zero loses its sign.
    const Case cases[] = {
        {"groups and decimal comma", 1234567.891, 2, std::string("1") + NNBSP + "234" + NNBSP + "567,89"},
        {"no trailing zeros", 12.5, 2, "12,5"},
        {"whole number has no comma", 1500, 2, std::string("1") + NNBSP + "500"},
        {"no group below a thousand", 999, 0, "999"},
        {"rounding carries into a group", 999.999, 2, std::string("1") + NNBSP + "000"},
        {"halves round away from zero", 2.5, 0, "3"},
        {"negative halves away from zero", -1234.5, 0, std::string("-1") + NNBSP + "235"},
        {"more fraction digits allowed", 0.12345, 3, "0,123"},
        {"zero", 0, 2, "0"},
        {"negative zero", -0.0, 2, "0"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatNumberFr(c.value, c.maxFraction), c.expected) << c.name;
    }
    // The JSON overload reads null and empty text as zero and parses numeric text, so a field
    // stored as "1500" formats like the number 1500.
    EXPECT_EQ(formatNumberFr(json::value(nullptr)), "0");
    EXPECT_EQ(formatNumberFr(json::value("1500")), std::string("1") + NNBSP + "500") << "stored as text";
    EXPECT_EQ(formatNumberFr(json::value("")), "0");
    EXPECT_EQ(formatFcfa(1500000.4), std::string("1") + NNBSP + "500" + NNBSP + "000 FCFA");
}

// Rounding looks at the exact binary value, not at the decimal as typed. 2.25 and 9.75 are exact
// halves and move away from zero, whereas 1.45 and 9.95 are stored slightly below the half and
// give 1.4 and 9.9. Unlike formatNumberFr, the digit count is fixed and a negative number that
// rounds to zero keeps its sign.
TEST(HelpersNumbers, ToFixedAsTheBrowserWritesIt)
{
    struct Case
    {
        const char* name;
        double value;
        int digits;
        const char* expected;
    };
    const Case cases[] = {
        {"exact half goes up", 2.25, 1, "2.3"},
        {"negative exact half goes away from zero", -2.25, 1, "-2.3"},
        {"negative quarter", -0.25, 1, "-0.3"},
        {"a half that is really below it stays down", 1.45, 1, "1.4"},
        {"a half that is really above it goes up", 1.15, 1, "1.1"},
        {"carry through nines", 9.95, 1, "9.9"},
        {"exact carry through nines", 9.75, 1, "9.8"},
        {"carry into a new digit", 99.96, 1, "100.0"},
        {"whole numbers keep their decimal", 25, 1, "25.0"},
        {"no decimals, half away from zero", -2.5, 0, "-3"},
        {"small negative keeps its sign", -0.04, 1, "-0.0"},
        {"negative zero has none", -0.0, 1, "0.0"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1, "NaN"},
        {"huge numbers as String() writes them", 1e21, 1, "1e+21"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toFixedText(c.value, c.digits), c.expected) << c.name;
}

// Accented capitals must fold too, which a byte-wise ASCII lower-casing would miss. Accents still
// count: "zébu" is not found in "Zebu". The needles in the table are already in lower case, so the
// folding shown is that of the haystack.
TEST(HelpersText, FrenchLowerCaseAndSearch)
{
    EXPECT_EQ(lowerFr("ÉLEVAGE Bœuf ÇA"), "élevage bœuf ça");
    EXPECT_EQ(lowerFr("NE-001 Bella"), "ne-001 bella");

    struct Case
    {
        const char* name;
        const char* haystack;
        const char* needle;
        bool expected;
    };
    const Case cases[] = {
        {"ASCII, any case", "Holstein CROISÉ", "holstein", true},
        {"accented capital", "ÉQUIN du Sahel", "équin", true},
        {"accented inside", "Zébu Bororo", "zébu bor", true},
        {"ASCII haystack, accented needle", "Zebu", "zébu", false},
        {"empty needle matches all", "abc", "", true},
        {"needle longer than haystack", "Ab", "abc", false},
        {"absent", "Azawak", "kouri", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(containsFr(c.haystack, c.needle), c.expected) << c.name;
    }
}

TEST(HelpersText, LengthAndTrim)
{
    // Lengths are in UTF-16 units, as JavaScript counts them, not in bytes: "é" is two UTF-8 bytes
    // but one unit, and the cow is four bytes but two units.
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("é"), 1u);
    EXPECT_EQ(utf16Length("🐄a"), 3u) << "outside the basic plane: a surrogate pair";

    // Inner spaces stay. Trimming covers Unicode spaces and the byte order mark as well as ASCII
    // white space.
    EXPECT_EQ(trimmed(" \t a b \n"), "a b");
    EXPECT_EQ(trimmed("\u00A0x\u202F"), "x");
    EXPECT_EQ(trimmed("\uFEFF\u3000x"), "x");
    EXPECT_EQ(trimmed("   "), "");
}

TEST(HelpersText, IllFormedUtf8ReadsAsBrowsersDecodeIt)
{
    // One U+FFFD per maximal subpart: the bytes that could still have begun a character.
    const std::string R = "\uFFFD";
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    // E0, ED, F0 and F4 restrict the byte that may follow. In E0 80 AF the 80 cannot follow E0, so
    // each of the three bytes gets its own replacement, while E2 82 is a valid start and gets one.
    // The "b" stands in a separate literal because a hex escape would otherwise swallow it as a
    // digit.
    const Case cases[] = {
        {"empty", "", ""},
        {"well formed, one to four bytes", "aé€🐄", "aé€🐄"},
        {"edges of the ranges kept", "\x7F\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
         "\x7F\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
        {"U+FFFD itself kept", R, R},
        {"lead cut at the end", "Am\xC3", "Am" + R},
        {"three-byte lead and one continuation cut: one replacement", "\xE2\x82", R},
        {"four-byte sequence cut before ASCII", "\xF0\x9F\x90x", R + "x"},
        {"lead followed by ASCII: the ASCII is read again", "\xC3(", R + "("},
        {"cut sequence before a good one", "\xE2\x82\xC3\xA9", R + "é"},
        {"lone continuation bytes, one each", "\x80\xBF", R + R},
        {"overlong two-byte lead", "\xC0\xAF", R + R},
        {"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", R + R + R + R},
        {"encoded high surrogate", "\xED\xA0\x80", R + R + R},
        {"encoded low surrogate",
         "a\xED\xBF\xBF"
         "b",
         "a" + R + R + R + "b"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"leads F5 to FF", "\xF5\x80\xFF", R + R + R},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validUtf8(c.bytes), c.expected) << c.name;
        // Text counts as valid exactly when decoding leaves it unchanged, which also holds for a
        // U+FFFD that was already there.
        EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.expected) << c.name;
        // Repaired text is itself well formed, so repairing it again would change nothing.
        EXPECT_TRUE(isValidUtf8(c.expected)) << c.name;
    }
}

TEST(HelpersSpecies, ReferenceTables)
{
    // Species names are matched exactly, accents and capitals included. What is not in the table
    // becomes "Autre".
    EXPECT_EQ(normaliseSpecies("Équin"), "Équin");
    EXPECT_EQ(normaliseSpecies("bovin"), "Autre") << "exact, case-sensitive";
    EXPECT_EQ(normaliseSpecies(""), "Autre");

    EXPECT_EQ(GESTATION_DAYS("Bovin"), 283);
    EXPECT_EQ(GESTATION_DAYS("Lapin"), 31);
    // Unknown species get a default instead of an error: 150 days here, and 0.1 units for "BOVIN"
    // below, whose capitals do not match the table.
    EXPECT_EQ(GESTATION_DAYS("Chat"), 150);
    EXPECT_EQ(LIVESTOCK_UNITS("Volaille"), 0.01);
    EXPECT_EQ(LIVESTOCK_UNITS("Asin"), 0.5);
    EXPECT_EQ(LIVESTOCK_UNITS("BOVIN"), 0.1);

    EXPECT_EQ(BREEDS("Bovin").size(), 8u);
    EXPECT_EQ(BREEDS("Bovin").front(), "Azawak");
    EXPECT_EQ(BREEDS("Asin"), std::vector<std::string_view>{"Âne du Sahel"});
    // "Autre" and an unknown species both give an empty list.
    EXPECT_TRUE(BREEDS("Autre").empty());
    EXPECT_TRUE(BREEDS("Chat").empty());

    EXPECT_TRUE(isExitStatus("Réformé"));
    EXPECT_FALSE(isExitStatus("Présent"));
}

TEST(HelpersLabels, AnimalLabel)
{
    json::object named{{"identifiant", "NE-001"}, {"code", "ANI-0001"}, {"nom", "Bella"}};
    json::object unnamed{{"identifiant", "NE-7"}, {"code", "ANI-0007"}, {"nom", ""}};
    // No name member at all, so a missing name must behave like the empty one above. The empty
    // identifiant makes the label fall back to the code.
    json::object codeOnly{{"identifiant", ""}, {"code", "ANI-0003"}};
    EXPECT_EQ(animalLabel(&named), "NE-001 · Bella");
    EXPECT_EQ(animalLabel(&unnamed), "NE-7");
    EXPECT_EQ(animalLabel(&codeOnly), "ANI-0003");
    // The argument is a pointer so that a failed lookup can be passed straight in.
    EXPECT_EQ(animalLabel(nullptr), "Animal non retrouvé");
}

} // namespace
} // namespace ornaki
