// CSV reading for imports: encoding, separator, cells, header keys and dates.
#include "csv_read.hpp"

#include "helpers.hpp"
#include "text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

namespace ornaki {

namespace {

// Bytes of a UTF-8 sequence that is well formed, starting at `i`; 0 when it is not one.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    // The lead byte's high bits give the length: 110xxxxx means 2 bytes, 1110xxxx means 3 and
    // 11110xxx means 4. For 0xC3, c >> 5 is 6, so 2. ASCII and continuation bytes give 0.
    std::size_t length = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 would pass
    // U+10FFFF. The size test must come before the loop below, which reads up to `i + length - 1`
    // without checking.
    if (length == 0 || i + length > text.size() || c < 0xC2 || c > 0xF4)
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

std::optional<std::string> convertWithIcu(std::string_view bytes, const char* from)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* raw = ucnv_open(from, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Owned only once the open has succeeded; from here every return closes the converter.
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(raw, ucnv_close);
    // With ICU's default callbacks, bytes that the encoding cannot map become substitution
    // characters instead of a failure, so a good status does not prove that every byte was
    // meaningful.
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

// The order of the tests matters: the UTF-16 marks are looked for before the NUL test, because
// UTF-16 text is full of zero bytes ("A" is 41 00 in little-endian order). `encoding` may already
// be set when the result is nullopt, so callers must go by the result.
std::optional<std::string> decodeTextFile(std::string_view bytes, std::string& encoding, std::string& error)
{
    error.clear();
    if (bytes.starts_with("PK\x03\x04")) {
        error = "Ce fichier est un classeur (.xlsx ou .ods) : enregistrez-le au format CSV depuis le tableur, puis "
                "importez le fichier CSV.";
        return std::nullopt;
    }
    // FF FE announces little-endian order and FE FF big-endian. The two bytes are cut off before
    // converting, and the order is named to ICU explicitly.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        encoding = "UTF-16";
        auto text = convertWithIcu(bytes.substr(2), bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE");
        if (text && text->find('\0') == std::string::npos)
            return text;
        error = "Ce fichier n’a pas pu être lu comme du texte.";
        return std::nullopt;
    }
    // Left in place, the mark would sit in front of the first cell, and a quote following it would
    // no longer be at the cell's start, so CsvCutter would take it for plain text.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (bytes.find('\0') != std::string_view::npos) {
        error = "Ce fichier n’est pas un fichier texte (CSV) : choisissez un tableau enregistré au format CSV.";
        return std::nullopt;
    }
    if (isValidUtf8(bytes)) {
        encoding = "UTF-8";
        return std::string(bytes);
    }
    // Not UTF-8: one byte a character. A file that also holds well-formed UTF-8 sequences mixes two encodings,
    // and no reading of it would be right everywhere.
    bool utf8Letters = false;
    bool windowsOnly = false;  // 0x80–0x9F: printable in Windows-1252 only
    bool latin9Letters = false; // bytes ISO-8859-15 reads as € Š š Ž ž Œ œ Ÿ
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80)
            continue;
        // "é" stored as C3 A9 counts as UTF-8 here, while a lone E9 followed by "t" gives 0 and
        // goes on to the single-byte clues below.
        if (std::size_t length = utf8SequenceAt(bytes, i); length > 0) {
            utf8Letters = true;
            // The loop's own `++i` steps over the sequence's last byte.
            i += length - 1;
            continue;
        }
        windowsOnly = windowsOnly || (c >= 0x80 && c <= 0x9F);
        // The same eight bytes are ¤ ¦ ¨ ´ ¸ ¼ ½ ¾ in Windows-1252, signs that are rare in a
        // table's text, which is why finding one speaks for ISO-8859-15.
        latin9Letters = latin9Letters || c == 0xA4 || c == 0xA6 || c == 0xA8 || c == 0xB4 || c == 0xB8 ||
                        (c >= 0xBC && c <= 0xBE);
    }
    if (utf8Letters) {
        error = "Ce fichier mélange plusieurs encodages (UTF-8 et un autre) : enregistrez-le de nouveau depuis le "
                "tableur au format « CSV UTF-8 ».";
        return std::nullopt;
    }
    // One byte in 0x80–0x9F settles for Windows-1252 even when Latin-9 letters were seen. With
    // neither clue the choice is Windows-1252 too, and accented letters such as E9 "é" read the
    // same in both.
    encoding = !windowsOnly && latin9Letters ? "ISO-8859-15" : "Windows-1252";
    auto text = convertWithIcu(bytes, encoding == "ISO-8859-15" ? "ISO-8859-15" : "windows-1252");
    if (!text) {
        error = "Ce fichier n’a pas pu être lu comme du texte.";
        return std::nullopt;
    }
    return validUtf8(*text);
}

namespace {

// Cuts records one at a time; a quoted cell may hold separators, doubled quotes and line breaks.
class CsvCutter
{
public:
    // The cutter keeps views into `text` and copies only the cells, so the text must outlive it.
    CsvCutter(std::string_view text, char separator) : text_(text), separator_(separator) {}
    bool done() const { return at_ >= text_.size(); }
    std::size_t line() const { return line_; }
    // The next record's cells; `tooLong` when a cell passes the bound (its text is cut).
    std::vector<std::string> next(bool& tooLong)
    {
        // There is at least one cell from the start, so an empty line comes back as one empty
        // cell, which blankRecord() recognises.
        std::vector<std::string> cells(1);
        bool quoted = false;
        bool wasQuoted = false;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (quoted) {
                // One character of look-ahead tells a doubled quote from a closing one: `"a""b"`
                // gives a"b.
                if (c == '"' && at_ < text_.size() && text_[at_] == '"') {
                    ++at_;
                    append(cells.back(), '"', tooLong);
                } else if (c == '"') {
                    quoted = false;
                } else {
                    // Breaks inside a quoted cell still count as file lines, so line() stays right
                    // for the records that follow. Only LF is counted, which makes CR LF one line.
                    line_ += c == '\n' ? 1 : 0;
                    append(cells.back(), c, tooLong);
                }
                continue;
            }
            // A quote opens quoting only as a cell's first character; in `12"` it is kept as text.
            if (c == '"' && cells.back().empty() && !wasQuoted) {
                quoted = wasQuoted = true;
            } else if (c == separator_) {
                cells.emplace_back();
                wasQuoted = false;
            } else if (c == '\r' || c == '\n') {
                // CR LF is taken as one break; a lone CR or a lone LF ends the record as well.
                if (c == '\r' && at_ < text_.size() && text_[at_] == '\n')
                    ++at_;
                ++line_;
                return cells;
            } else {
                append(cells.back(), c, tooLong);
            }
        }
        // Reached when the text ends without a final break, or inside a quote that was never
        // closed: what was gathered is the last record.
        return cells;
    }

private:
    static void append(std::string& cell, char c, bool& tooLong)
    {
        // Past the bound, characters are dropped but the cutting goes on to the record's end, so a
        // runaway quote cannot grow a cell without limit.
        if (cell.size() < CSV_IMPORT_MAX_CELL)
            cell += c;
        else
            tooLong = true;
    }

    std::string_view text_;
    char separator_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

bool blankRecord(const std::vector<std::string>& cells)
{
    // A line holding only separators, such as ";;;", is blank too, not just an empty one.
    return std::all_of(cells.begin(), cells.end(), [](const std::string& cell) { return trimmed(cell).empty(); });
}

} // namespace

char detectSeparator(std::string_view text)
{
    // The first lines only: enough to tell, and a large file is not cut three times.
    std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), 64 * 1024));
    char best = ';';
    std::size_t bestScore = 0;
    // Only a strictly higher score replaces `best`, so on a tie ";" wins over tab, and tab over
    // ",".
    for (char separator : {';', '\t', ','}) {
        CsvCutter cutter(head, separator);
        bool tooLong = false;
        std::size_t columns = 0;
        std::size_t agreeing = 0;
        for (int records = 0; records < 20 && !cutter.done(); ++records) {
            std::vector<std::string> cells = cutter.next(tooLong);
            // Blank records are not scored, but they use up one of the 20 tries.
            if (blankRecord(cells))
                continue;
            if (columns == 0)
                columns = cells.size();
            // With "Nom;Poids" and nine rows like "Rex;1,5", ";" cuts 10 records into 2 cells and
            // scores 10002. "," finds one cell in the first record and scores 0, whatever the
            // decimal commas below do.
            agreeing += cells.size() == columns ? 1 : 0;
        }
        // Lines cut alike count first, then how many cells they make.
        std::size_t score = columns > 1 ? agreeing * 1000 + columns : 0;
        if (score > bestScore) {
            best = separator;
            bestScore = score;
        }
    }
    return best;
}

CsvSheet readCsvTable(std::string_view bytes)
{
    CsvSheet table;
    if (trimmed(bytes).empty()) {
        table.error = "Le fichier est vide.";
        return table;
    }
    std::optional<std::string> text = decodeTextFile(bytes, table.encoding, table.error);
    if (!text)
        return table;
    table.separator = detectSeparator(*text);
    CsvCutter cutter(*text, table.separator);
    while (!cutter.done()) {
        // Taken before next(), which moves the counter past the record, over several lines when a
        // quoted cell holds breaks.
        std::size_t line = cutter.line();
        bool tooLong = false;
        std::vector<std::string> cells = cutter.next(tooLong);
        if (tooLong) {
            // Starting afresh drops the rows already read, so the error comes without a partial
            // table.
            table = CsvSheet{};
            table.error = "Ligne " + std::to_string(line) + " : une cellule dépasse " +
                          formatNumberFr(static_cast<double>(CSV_IMPORT_MAX_CELL), 0) +
                          " caractères. Le fichier n’est pas un tableau à importer.";
            return table;
        }
        if (blankRecord(cells))
            continue;
        // The first record that is not blank is the header, wherever it stands. It has at least
        // one cell, so this branch runs once.
        if (table.headers.empty()) {
            for (auto& cell : cells)
                cell = trimmed(cell);
            table.headers = std::move(cells);
            continue;
        }
        // Tested before adding: exactly CSV_IMPORT_MAX_ROWS rows pass, and the next one that is
        // not blank refuses the file.
        if (table.rows.size() >= CSV_IMPORT_MAX_ROWS) {
            std::string encoding = table.encoding;
            table = CsvSheet{};
            table.encoding = encoding;
            table.error = "Le fichier compte plus de " + formatNumberFr(static_cast<double>(CSV_IMPORT_MAX_ROWS), 0) +
                          " lignes : découpez-le en plusieurs fichiers.";
            return table;
        }
        // A row of 3 cells under 4 headers gains an empty fourth, so any header's index is valid
        // in each row. A longer row keeps its extra cells.
        cells.resize(std::max(cells.size(), table.headers.size()));
        table.rows.push_back(std::move(cells));
        // Grows in step with `rows`: lines[i] belongs to rows[i].
        table.lines.push_back(line);
    }
    if (table.headers.size() < 2) {
        table.error = "Une seule colonne a été lue : séparez les colonnes par « ; », « , » ou une tabulation, avec "
                      "une ligne d’en-tête.";
        table.rows.clear();
        table.lines.clear();
    } else if (table.rows.empty()) {
        table.error = "Le fichier n’a que sa ligne d’en-tête : aucune ligne à importer.";
    }
    return table;
}

// Decomposition turns "é" into "e" plus a combining accent; the accent is neither letter nor
// digit, so the filter below drops it. "N° Élevage" gives "nelevage".
std::string headerKey(std::string_view header)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(header.data(), static_cast<int32_t>(header.size())));
    if (nfd && U_SUCCESS(status))
        text = nfd->normalize(text, status);
    std::string key;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        // Advances before the filter's `continue`, which would otherwise loop forever on the same
        // character.
        i += U16_LENGTH(c);
        if (!u_isalnum(c))
            continue;
        c = u_tolower(c);
        icu::UnicodeString one(c);
        one.toUTF8String(key);
    }
    return key;
}

namespace {

// A YYYY-MM-DD text naming a day of the calendar (no 30 February).
bool calendarDay(std::string_view iso)
{
    // The form is tested first, because std::stoi throws on a text that does not start with a
    // number.
    if (!isIsoDate(iso))
        return false;
    int year = std::stoi(std::string(iso.substr(0, 4)));
    int month = std::stoi(std::string(iso.substr(5, 2)));
    int day = std::stoi(std::string(iso.substr(8, 2)));
    static constexpr std::array<int, 12> DAYS = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February stands as 29 in DAYS and is lowered here: 2000 keeps 29, 1900 gets 28. The month's
    // range is tested before DAYS is indexed.
    return month >= 1 && month <= 12 && day >= 1 && day <= (month == 2 && !leap ? 28 : DAYS[month - 1]);
}

} // namespace

std::optional<std::string> importDate(std::string_view cell)
{
    std::string text = trimmed(cell);
    if (text.empty())
        return std::string();
    // The test on the eleventh character keeps "2024-03-120" from being read as 12 March.
    if (text.size() >= 10 && calendarDay(std::string_view(text).substr(0, 10)) &&
        (text.size() == 10 || text[10] == ' ' || text[10] == 'T'))
        return text.substr(0, 10); // a date with its time of day keeps the day
    auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // DD/MM/YYYY, DD-MM-YYYY, DD.MM.YYYY.
    for (char mark : {'/', '-', '.'}) {
        std::size_t first = text.find(mark);
        std::size_t second = first == std::string::npos ? first : text.find(mark, first + 1);
        // A mark must appear twice to count, so "45363.5" is not taken for a dotted date and
        // reaches the serial number reading below.
        if (second == std::string::npos)
            continue;
        std::string_view day = std::string_view(text).substr(0, first);
        std::string_view month = std::string_view(text).substr(first + 1, second - first - 1);
        std::string_view year = std::string_view(text).substr(second + 1);
        if (std::size_t space = year.find(' '); space != std::string_view::npos)
            year = year.substr(0, space); // "12/03/2024 00:00"
        // Once a mark appears twice the text is a date or nothing: "12/03/24" is refused here
        // rather than having its century guessed.
        if (!digits(day) || !digits(month) || !digits(year) || day.size() > 2 || month.size() > 2 || year.size() != 4)
            return std::nullopt;
        // "3/4/2024" becomes "2024-04-03"; calendarDay() then refuses days such as 31/02.
        std::string iso = std::string(year) + "-" + (month.size() == 1 ? "0" : "") + std::string(month) + "-" +
                          (day.size() == 1 ? "0" : "") + std::string(day);
        return calendarDay(iso) ? std::optional<std::string>(iso) : std::nullopt;
    }
    // A serial day number, as a spreadsheet keeps a date cell written out as a number (10000 is 1927-05-18,
    // 99999 is 2173-10-14; smaller numbers are more likely something else).
    std::string_view whole = text;
    // The fraction is the time of day: "45363,5" is noon on day 45363, 2024-03-12, and only the
    // whole part is kept.
    if (std::size_t comma = whole.find_first_of(",."); comma != std::string_view::npos) {
        std::string_view fraction = whole.substr(comma + 1);
        if (!digits(fraction))
            return std::nullopt;
        whole = whole.substr(0, comma);
    }
    // Spreadsheets count a 29 February 1900 that never existed, so counting from 1899-12-30 is
    // right from March 1900 on, which covers every five-digit number from 10000.
    if (digits(whole) && whole.size() == 5)
        return addDays("1899-12-30", std::stod(std::string(whole)));
    return std::nullopt;
}

} // namespace ornaki
