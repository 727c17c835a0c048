// Shared helpers: species tables, record codes and identities, calendar dates, French number and text
// formats and the animal label. Dates are plain calendar dates taken at noon local time, so a change
// of daylight-saving time never moves a result by a day and calendar arithmetic is exact.
#include "helpers.hpp"

#include <openssl/rand.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>

namespace ornaki {

namespace {

// ---- Species tables --------------------------------------------------------------------------------

constexpr std::array<int, SPECIES.size()> GESTATION = {283, 150, 150, 390, 340, 365, 114, 21, 31, 150};
// Read by position in SPECIES: 0.8 belongs to "Bovin" and 0.1 to "Autre". Changing the order of
// SPECIES means changing this table, GESTATION and the breeds in the same way.
constexpr std::array<double, SPECIES.size()> UNITS = {0.8, 0.15, 0.15, 1, 1, 0.5, 0.3, 0.01, 0.02, 0.1};

// The name is normalised first, so the search finds an entry and the index stays within 0 to 9:
// "ovin" in lower case becomes "Autre" and gives 9. The tables can then be read without a bounds
// check.
std::size_t speciesIndex(std::string_view species)
{
    auto found = std::find(SPECIES.begin(), SPECIES.end(), normaliseSpecies(species));
    return static_cast<std::size_t>(found - SPECIES.begin());
}

// ---- Dates -----------------------------------------------------------------------------------------

// Math.round: halves go toward +infinity (2.5 → 3, −2.5 → −2).
double jsRound(double value)
{
    // Testing the fraction avoids the error of flooring value + 0.5: for 0.49999999999999994 that
    // sum is 1 in double precision, whereas here the result is 0.
    double floor = std::floor(value);
    return value - floor >= 0.5 ? floor + 1 : floor;
}

// Expects digits only and checks nothing; callers pass pieces of a text that `isIsoDate` accepted.
// "2024" goes through 2, 20, 202 and 2024.
int digitsValue(std::string_view text)
{
    int value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// The day of a date as local `new Date(y, m - 1, d, 12)` reads it: a month or day out of range rolls
// over into the next or previous month, and years 0 to 99 mean 1900 to 1999.
std::chrono::sys_days dayOf(std::string_view date)
{
    using namespace std::chrono;
    // Fixed offsets, so the text must already have passed `isIsoDate`.
    int y = digitsValue(date.substr(0, 4));
    int m = digitsValue(date.substr(5, 2));
    int d = digitsValue(date.substr(8, 2));
    if (y <= 99) {
        y += 1900;
    }
    // Months are added first, then days as a plain count. 2024-13-01 is January 2024 plus 12
    // months, so 2025-01-01; 2023-02-30 is 1 February plus 29 days, so 2023-03-02. Month 00 falls
    // on December of the year before.
    year_month firstMonth = year{y} / January + months{m - 1};
    return sys_days{firstMonth / 1} + days{d - 1};
}

// The year is padded to four digits but not cut, so a year past 9999 gives a text that `isIsoDate`
// refuses.
std::string isoText(std::chrono::sys_days day)
{
    std::chrono::year_month_day ymd{day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer;
}

// ---- French numbers ----------------------------------------------------------------------------------

// Formatting runs for every table row: one formatter per number of fraction digits, built once.
const icu::number::LocalizedNumberFormatter& frenchFormatter(int maxFraction)
{
    // Each thread has its own map, so no lock is needed. Map entries do not move when others are
    // added, so the returned reference stays good for the life of the thread.
    thread_local std::map<int, icu::number::LocalizedNumberFormatter> formatters;
    auto found = formatters.find(maxFraction);
    if (found == formatters.end()) {
        // Half-up is ICU's name for rounding halves away from zero, as the browser's French format does.
        auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale("fr", "FR"))
                             .precision(icu::number::Precision::minMaxFraction(0, maxFraction))
                             .roundingMode(UNUM_ROUND_HALFUP)
                             .grouping(UNUM_GROUPING_AUTO);
        found = formatters.emplace(maxFraction, std::move(formatter)).first;
    }
    return found->second;
}

// The cast matters where char is signed: the bytes of an accented letter would be negative there
// and pass as below 0x80.
bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// ---- Reference tables -------------------------------------------------------------------------------

int GESTATION_DAYS(std::string_view species)
{
    return GESTATION[speciesIndex(species)];
}

double LIVESTOCK_UNITS(std::string_view species)
{
    return UNITS[speciesIndex(species)];
}

const std::vector<std::string_view>& BREEDS(std::string_view species)
{
    // Built at the first call and kept until the program ends, so the returned reference can be
    // held. The lists follow the order of SPECIES, with the empty one last for "Autre".
    static const std::array<std::vector<std::string_view>, SPECIES.size()> breeds = {{
        {"Azawak", "Zébu Bororo (M'Bororo)", "Djelli", "Goudali", "Kouri", "N'Dama", "Holstein", "Croisé"},
        {"Oudah (Bali-Bali)", "Ara-Ara", "Balami", "Koundoum", "Touabire", "Peul", "Croisé"},
        {"Chèvre rousse de Maradi", "Chèvre du Sahel", "Chèvre naine", "Croisé"},
        {"Azarghaf", "Manga", "Yoria", "Dromadaire du Sahel"},
        {"Barbe", "Dongolaw", "Arabe-Barbe"},
        {"Âne du Sahel"},
        {"Large White", "Porc local", "Croisé"},
        {"Poule locale", "Pintade", "Pondeuse", "Poulet de chair", "Canard"},
        {"Lapin local", "Néo-Zélandais", "Californien"},
        {},
    }};
    return breeds[speciesIndex(species)];
}

bool isExitStatus(std::string_view statut)
{
    return std::find(EXIT_STATUSES.begin(), EXIT_STATUSES.end(), statut) != EXIT_STATUSES.end();
}

// The view returned points into SPECIES and not into the argument, so it outlives the text passed
// in. The fallback is the last entry, which must therefore remain "Autre".
std::string_view normaliseSpecies(std::string_view value)
{
    auto found = std::find(SPECIES.begin(), SPECIES.end(), value);
    return found == SPECIES.end() ? SPECIES.back() : *found;
}

double roundHalfUp(double value)
{
    // NaN and infinities go back unchanged. For the rest, -2.6 has a floor of -3 and a remainder
    // of 0.4, so it gives -3.
    if (!std::isfinite(value))
        return value;
    double down = std::floor(value);
    return value - down >= 0.5 ? down + 1 : down;
}

// ---- Codes and identities ---------------------------------------------------------------------------

double trailingCodeNumber(std::string_view code)
{
    // Walks back from the end while it meets digits: "A12B007" stops after the B, reads "007" and
    // gives 7. A code ending in a letter gives 0, even with digits earlier in it.
    std::size_t start = code.size();
    while (start > 0 && code[start - 1] >= '0' && code[start - 1] <= '9')
        --start;
    return start < code.size() ? jsNumber(code.substr(start)) : 0;
}

std::string codeAfter(std::string_view prefix, double largest)
{
    std::string number = jsNumberText(largest + 1);
    // Four digits is a minimum width, not a limit: 7 is followed by 0008, and 9999 by 10000.
    if (number.size() < 4)
        number.insert(0, 4 - number.size(), '0');
    std::string out(prefix);
    out += '-';
    out += number;
    return out;
}

std::string nextCode(const json::array& rows, std::string_view prefix)
{
    // Starting from 0 makes an empty register give number 0001. Every row's code counts, whatever
    // its prefix, and numbers freed below the largest are not taken again.
    double largest = 0;
    for (const json::value& row : rows)
        if (row.is_object())
            largest = std::max(largest, trailingCodeNumber(textOf(row.get_object(), "code")));
    return codeAfter(prefix, largest);
}

std::string newUuid()
{
    unsigned char bytes[16];
    // RAND_bytes returns 1 on success only. On failure each byte is drawn from the system's random
    // device instead.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(device());
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits
        // and 4 dashes.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

// ---- Dates -------------------------------------------------------------------------------------------

bool isIsoDate(std::string_view text)
{
    // Checks the form only: 2023-13-45 passes and `dayOf` rolls it over. The length is tested
    // first, so the fixed positions read afterwards exist.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

std::string todayIso(const Clock& clock)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(clock.now());
    std::tm local{};
    // Writes into our own `local`, where plain localtime would share one static buffer between
    // threads. Years count from 1900 and months from 0, hence the additions below.
    localtime_r(&seconds, &local);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buffer;
}

std::string todayUtcIso(const Clock& clock)
{
    return nowIsoUtc(clock).substr(0, 10);
}

std::string nowIsoUtc(const Clock& clock)
{
    using namespace std::chrono;
    auto now = time_point_cast<milliseconds>(clock.now());
    // `floor` takes the start of the UTC day even for an instant before 1970, so the time of day
    // left over is not negative.
    sys_days day = floor<days>(now);
    year_month_day ymd{day};
    hh_mm_ss<milliseconds> time{now - day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buffer;
}

std::string addDays(std::string_view date, double days)
{
    // Beyond about 27,000 years the date no longer has a four- or five-digit year.
    constexpr double maxDays = 10'000'000;
    // The size is tested before the conversion to long, which is undefined for a double that does
    // not fit. NaN and infinities are refused here too.
    if (!isIsoDate(date) || !std::isfinite(days) || std::abs(days) > maxDays) {
        return {};
    }
    std::chrono::sys_days result = dayOf(date) + std::chrono::days{static_cast<long>(jsRound(days))};
    // The start date adds its own distance from 1970, so the sum can pass the limit even when
    // `days` alone did not.
    if (std::abs(result.time_since_epoch().count()) > maxDays) {
        return {};
    }
    return isoText(result);
}

std::optional<int> daysBetween(std::string_view from, std::string_view to)
{
    if (!isIsoDate(from) || !isIsoDate(to)) {
        return std::nullopt;
    }
    // Signed: negative when `to` comes before `from`. From 2024-02-28 to 2024-03-01 gives 2, as 29
    // February counts.
    return static_cast<int>((dayOf(to) - dayOf(from)).count());
}

std::string formatDateFr(std::string_view date)
{
    if (isIsoDate(date)) {
        std::string out;
        out.reserve(10);
        // Only moves pieces of text, without a calendar check: 2024-02-31 shows as 31/02/2024,
        // although `dayOf` would read it as 2 March.
        out.append(date.substr(8, 2)).append("/").append(date.substr(5, 2)).append("/").append(date.substr(0, 4));
        return out;
    }
    return date.empty() ? std::string("—") : std::string(date);
}

std::string ageLabel(std::string_view birthDate, std::string_view referenceDate)
{
    std::optional<int> days = daysBetween(birthDate, referenceDate);
    if (!days || *days < 0) {
        return "—";
    }
    if (*days < 60) {
        return std::to_string(*days) + " j";
    }
    // An average month of 30.44 days.
    int months = static_cast<int>(std::floor(*days / 30.44));
    // 730 days make 23.98 months, cut to "23 mois"; 731 make 24.01 and show "2 ans". Years
    // therefore start at 2, which is why the plural "ans" needs no test.
    if (months < 24) {
        return std::to_string(months) + " mois";
    }
    int years = months / 12;
    int rest = months % 12;
    std::string out = std::to_string(years) + " ans";
    if (rest != 0) {
        out += " " + std::to_string(rest) + " mois";
    }
    return out;
}

// ---- Numbers and text --------------------------------------------------------------------------------

std::string formatNumberFr(double value, int maxFraction)
{
    // Also catches negative zero, which would otherwise be formatted with a minus sign.
    if (value == 0) {
        return "0";
    }
    UErrorCode status = U_ZERO_ERROR;
    // The clamp limits the cache to 21 formatters per thread, whatever the caller asks for.
    const auto& formatter = frenchFormatter(std::clamp(maxFraction, 0, 20));
    // Both ICU calls share `status`, and ICU functions do nothing once it holds an error, so the
    // single test below covers both. On failure the number is shown without French formatting.
    icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    std::string out;
    if (U_FAILURE(status)) {
        return jsNumberText(value);
    }
    text.toUTF8String(out);
    return out;
}

std::string formatNumberFr(const json::value& value, int maxFraction)
{
    return formatNumberFr(jsNumber(value), maxFraction);
}

std::string formatFcfa(double value)
{
    return formatNumberFr(value, 0) + " FCFA";
}

std::string lowerFr(std::string_view text)
{
    // Plain ASCII needs no ICU: only A to Z change, and French rules treat them the same way.
    if (isAscii(text)) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
    static const icu::Locale french("fr");
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(french);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string upperFr(std::string_view text)
{
    static const icu::Locale french("fr");
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Goes through ICU even for short text because accented letters take several bytes in UTF-8
    // and cannot be raised byte by byte.
    unicode.toUpper(french);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool containsFr(std::string_view haystack, std::string_view needleLower)
{
    // An empty search matches everything, so a blank search field filters nothing out.
    if (needleLower.empty()) {
        return true;
    }
    if (isAscii(haystack)) {
        // An ASCII text lowers to ASCII: compare byte by byte, no conversion needed.
        auto found = std::search(haystack.begin(), haystack.end(), needleLower.begin(), needleLower.end(),
                                 [](char h, char n) { return asciiLower(h) == n; });
        return found != haystack.end();
    }
    // Accents count: "e" does not find "é". Comparing UTF-8 bytes is enough once both sides are
    // lowered.
    return lowerFr(haystack).find(needleLower) != std::string::npos;
}

std::string animalLabel(const json::object* animal)
{
    if (animal == nullptr) {
        return "Animal non retrouvé";
    }
    std::string label = textOf(*animal, "identifiant");
    if (label.empty()) {
        label = textOf(*animal, "code");
    }
    // The name is optional; without one the separator is left out too.
    std::string nom = textOf(*animal, "nom");
    if (!nom.empty()) {
        label += " · " + nom;
    }
    return label;
}

} // namespace ornaki
