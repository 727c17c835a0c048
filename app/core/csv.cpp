// CSV writer.
#include "csv.hpp"

#include "file_offers.hpp"
#include "frame.hpp"

#include <chrono>

namespace ornaki {

namespace {

// The code point starting at `i` (advancing `i`), or U+FFFD for a byte that starts no sequence.
char32_t nextCodePoint(std::string_view text, std::size_t& i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    // The leading bits give the sequence length: 0xC2 starts two bytes, 0xE2 three, 0xF0 four. A
    // continuation byte gives 0.
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Checked before the following bytes are read, so a sequence cut off by the end of the text is
    // not read past it. Moving one byte on keeps the caller's loop advancing.
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the first byte. For C2 A0 it leaves 2, and the loop then
    // makes (2 << 6) | 0x20 = 0xA0, the no-break space.
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += length;
    return cp;
}

// White space as a JavaScript regular expression's \s reads it, and the control characters.
bool isSpaceOrControl(char32_t c)
{
    return c <= 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// A text that begins, after any white space or control characters, with = + - or @.
bool looksLikeFormula(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = nextCodePoint(text, i);
        if (isSpaceOrControl(c))
            continue;
        // The raw byte is enough here because the four signs are ASCII. Text that is empty or all
        // blanks falls out of the loop and is no formula.
        char first = text[start];
        return first == '=' || first == '+' || first == '-' || first == '@';
    }
    return false;
}

void appendCell(std::string& out, std::string_view text, bool guard)
{
    // Each cell is quoted, whatever it holds, so a semicolon or line break inside it does not
    // split the row.
    out += '"';
    // The apostrophe goes inside the quotes and before any leading blanks, so a spreadsheet takes
    // the cell as text: =A1 is written as "'=A1".
    if (guard)
        out += '\'';
    for (char c : text) {
        // A quote inside a cell is doubled, as CSV requires, so it does not end the cell early.
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendValue(std::string& out, const json::value& value)
{
    // Null becomes an empty quoted cell instead of going through the plain text form below.
    if (value.is_null())
        return appendCell(out, "", false);
    if (value.is_string()) {
        std::string_view text(value.get_string().data(), value.get_string().size());
        return appendCell(out, text, looksLikeFormula(text));
    }
    // Numbers (and anything else) in their plain text form: never guarded, so -3 stays a number.
    appendCell(out, jsString(value), false);
}

} // namespace

std::string csvText(const std::vector<std::string>& headers, const std::vector<CsvRow>& rows)
{
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding, so accented
    // letters display correctly.
    std::string out = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (i > 0)
            out += ';';
        appendCell(out, headers[i], looksLikeFormula(headers[i]));
    }
    for (const auto& row : rows) {
        // The break comes before each row, so the text ends without one, and with no rows it is
        // the header line alone.
        out += "\r\n";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += ';';
            appendValue(out, row[i]);
        }
    }
    return out;
}

void exportCsv(Reply& reply, std::string_view fileName, const std::vector<std::string>& headers,
               const std::vector<CsvRow>& rows)
{
    std::string text = csvText(headers, rows);
    AppState& state = reply.state();
    if (!state.hostPresent()) {
        std::string name(fileName);
        // The text is moved away here, which is fine only because this branch returns before the
        // host arguments are built from it.
        offerFile(reply, OfferMode::Download, name, "text/csv;charset=utf-8", std::move(text),
                  std::chrono::seconds(30));
        reply.alertBox("CSV enregistré : " + browserDownloadPath(name));
        return;
    }
    json::object arguments{{"filename", fileName}, {"content", text}};
    HostResult result = state.host->call("save_report_csv", arguments);
    if (const auto* error = std::get_if<HostError>(&result))
        reply.alertBox("Impossible d'enregistrer le CSV : " + error->message);
    else
        reply.alertBox("CSV enregistré : " + jsString(std::get<json::value>(result)));
}

} // namespace ornaki
