// Backup document, automatic backup, verified restore and the settings section that drives them.
#include "backup.hpp"

#include "frame.hpp"
#include "helpers.hpp"
#include "progress.hpp"
#include "structure.hpp"
#include "ui.hpp"

#include <openssl/evp.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace ornaki {

namespace {

// Writes the store's registers as one JSON document whose header carries a SHA-256 of the
// `donnees` object that follows it, checks such a document, and replaces the store's content with
// it. Writing first tries to escape straight into the final buffer while a second thread hashes,
// and falls back to assembling the texts when that gives up. Reading serialises the parsed members
// again and hashes the result, so writer and reader must escape byte for byte alike. A restore
// makes a safety copy before it changes anything. The settings section keeps its message and
// pending confirmation in form state, which the routes update before they redraw it.
constexpr std::string_view INTEGRITY_FAILED =
    "Sauvegarde endommagée ou modifiée : le contrôle d'intégrité a échoué. Rien n'a été restauré.";
constexpr std::string_view RESTORE_FAILED =
    "Restauration impossible (espace de stockage insuffisant). Les données précédentes ont été remises en place.";
constexpr std::string_view BROWSER_DOWNLOADS = "Téléchargements du navigateur";
constexpr std::string_view SECTION_FORM = "sauvegardes";

// The code point starting at `at` (well-formed or not, one byte then) and its length.
std::pair<char32_t, std::size_t> decodeAt(std::string_view s, std::size_t at)
{
    unsigned char c = static_cast<unsigned char>(s[at]);
    // The lead byte alone decides the length: 0xE9 announces three bytes, while a stray
    // continuation byte (0x80 to 0xBF) counts as one.
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text gives its raw first byte, so a caller always moves
    // forward and never reads past the end.
    if (at + length > s.size())
        return {c, 1};
    char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    // Six bits come from each following byte, without checking that it is a continuation byte.
    // Surrogates decode too: ED A0 80 gives 0xD, then 0x360, then 0xD800.
    for (std::size_t i = 1; i < length; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
    return {cp, length};
}

// Bytes each byte adds once escaped: 1 for the two-character escapes, 5 for \u00XX, 0 for a plain byte.
constexpr std::array<unsigned char, 256> ESCAPE_EXTRA = [] {
    std::array<unsigned char, 256> extra{};
    // A control byte becomes six characters, hence five more than the one it had.
    for (int c = 0; c < 0x20; ++c)
        extra[c] = 5;
    // This loop must come second: \b, \t, \n, \f and \r lie below 0x20 and replace the 5 they have
    // just received with 1.
    for (unsigned char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'})
        extra[c] = 1;
    return extra;
}();

// A lone surrogate held in the store: the three bytes ED A0–BF … at `i`.
bool loneSurrogateAt(std::string_view text, std::size_t i)
{
    // The second byte tells the cases apart: ED 9F still begins an ordinary character (up to
    // U+D7FF), while ED A0 to ED BF begins a surrogate. The third byte has to exist but its value
    // is not looked at.
    return static_cast<unsigned char>(text[i]) == 0xED && i + 2 < text.size() &&
           (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0;
}

// The length of `text` escaped and quoted.
std::size_t escapedLength(std::string_view text, bool forDocument)
{
    // The two quotes are counted from the start. The three bytes a"b give 3 + 2 + 1 = 6, and a
    // single 0x01 gives 1 + 2 + 5 = 8.
    std::size_t length = text.size() + 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        length += ESCAPE_EXTRA[c];
        if (forDocument && c == 0xED && loneSurrogateAt(text, i)) {
            length += 3; // three bytes become a six-character escape
            // With the loop's own step this passes the whole three-byte sequence, so its last two
            // bytes are not measured again.
            i += 2;
        }
    }
    return length;
}

// The escape of one byte that has one (`ESCAPE_EXTRA` not zero): \" \\ \b \t \n \f \r, or \u00XX.
char* writeByteEscape(char* p, unsigned char c)
{
    static constexpr char HEX[] = "0123456789abcdef";
    *p++ = '\\';
    switch (c) {
    case '"':
    case '\\':
        *p++ = static_cast<char>(c);
        break;
    case '\b':
        *p++ = 'b';
        break;
    case '\t':
        *p++ = 't';
        break;
    case '\n':
        *p++ = 'n';
        break;
    case '\f':
        *p++ = 'f';
        break;
    case '\r':
        *p++ = 'r';
        break;
    default:
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = HEX[c >> 4];
        *p++ = HEX[c & 0xF];
    }
    // The end has moved by two or six bytes. Nothing here checks for room, so the caller must have
    // six bytes free.
    return p;
}

// The escaping of the digest. `forDocument` writes a lone surrogate held in the store (three bytes ED A0–BF …)
// as its \u escape, so the file stays well-formed UTF-8 and reads back to the same bytes. The text is sized
// once and written in place: a store's values are JSON texts, dense in quotes to escape.
// `length` is `escapedLength(text, forDocument)`, less the two quotes when `quoted` is false (then none is written).
void appendEscaped(std::string& out, std::string_view text, bool forDocument, std::size_t length, bool quoted = true)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::size_t start = out.size();
    // The writes below go through a bare pointer with no bounds check, so `length` has to be
    // exact: too small would write past the string, too large would leave zero bytes in the text.
    out.resize(start + length);
    char* p = out.data() + start;
    if (quoted)
        *p++ = '"';
    // Start of the run not yet copied. Bytes needing no escape are only passed over, then copied
    // in one block when an escape or the end of the text is reached.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool surrogate = forDocument && c == 0xED && loneSurrogateAt(text, i);
        if (ESCAPE_EXTRA[c] == 0 && !surrogate)
            continue;
        // The pending run goes out before the escape, which keeps the order of the text.
        std::memcpy(p, text.data() + plain, i - plain);
        p += i - plain;
        plain = i + 1;
        if (surrogate) {
            char32_t unit = decodeAt(text, i).first;
            *p++ = '\\';
            *p++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                *p++ = HEX[(unit >> shift) & 0xF];
            // Skips the two other bytes of the surrogate, and the next run then starts after them.
            i += 2;
            plain = i + 1;
        } else {
            p = writeByteEscape(p, c);
        }
    }
    // What follows the last escape, or the whole text when nothing needed one.
    std::memcpy(p, text.data() + plain, text.size() - plain);
    p += text.size() - plain;
    if (quoted)
        *p = '"';
}

// `extra` bytes are kept free after it, so the caller's closing text needs no new allocation.
void appendSerialised(std::string& out, const BackupEntries& donnees, bool forDocument, std::size_t extra = 0)
{
    // Each entry is measured once and its lengths kept, because the writing pass needs the same
    // figures again and measuring means reading the whole text.
    std::vector<std::pair<std::size_t, std::size_t>> lengths;
    lengths.reserve(donnees.size());
    // Two braces and a comma between neighbours: three entries start at 2 + 2 = 4. The empty case
    // is set apart because `size() - 1` would wrap around on an unsigned zero.
    std::size_t total = 2 + (donnees.empty() ? 0 : donnees.size() - 1);
    for (const auto& [key, value] : donnees) {
        lengths.emplace_back(escapedLength(key, forDocument), escapedLength(value, forDocument));
        total += lengths.back().first + 1 + lengths.back().second;
    }
    // Counted on top of what `out` already holds, since the document's header normally stands
    // before the object.
    out.reserve(out.size() + total + extra);
    out += '{';
    for (std::size_t i = 0; i < donnees.size(); ++i) {
        if (i)
            out += ',';
        appendEscaped(out, donnees[i].first, forDocument, lengths[i].first);
        out += ':';
        appendEscaped(out, donnees[i].second, forDocument, lengths[i].second);
    }
    out += '}';
}

std::string serialise(const BackupEntries& donnees, bool forDocument)
{
    std::string out;
    appendSerialised(out, donnees, forDocument);
    return out;
}

bool holdsLoneSurrogate(const BackupEntries& donnees)
{
    auto has = [](std::string_view text) {
        // 0xED also begins ordinary characters from U+D000 to U+D7FF, Korean syllables among them,
        // so finding it is not enough and the next byte decides. A pair cut off at the end of the
        // text counts as well, which only selects the path that hashes separately.
        for (std::size_t at = text.find('\xED'); at != std::string_view::npos; at = text.find('\xED', at + 1))
            if (at + 1 < text.size() && (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0xA0)
                return true;
        return false;
    };
    return std::any_of(donnees.begin(), donnees.end(), [&](const auto& e) { return has(e.first) || has(e.second); });
}

// The elements of a text known to be a compact JSON array (a register held as rows): a scan, no parse.
std::size_t countTopLevelElements(std::string_view text)
{
    if (text.size() <= 2)
        return 0; // "[]"
    // A non-empty array has one element more than it has commas at its own level. In
    // [{"a":1,"b":[2,3]},{"c":","}] one comma qualifies, so the count is 2.
    std::size_t count = 1;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // To the closing quote: one not preceded by an odd run of backslashes.
            for (;;) {
                const void* quote = std::memchr(text.data() + i, '"', text.size() - i);
                // A string that never closes ends the scan with what has been counted so far.
                if (!quote)
                    return count;
                i = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
                std::size_t slashes = 0;
                // Walks back over the backslashes before the quote. One of them escapes the quote
                // and the search goes on; two are an escaped backslash, so the quote closes the
                // string. The opening quote stops the walk at the latest.
                while (slashes < i && text[i - 1 - slashes] == '\\')
                    ++slashes;
                if (slashes % 2 == 0)
                    break;
                ++i;
            }
            inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 1) {
            // Commas inside strings never get here, and those of nested arrays or objects are seen
            // at a depth above 1.
            ++count;
        }
    }
    return count;
}

// ---- The document written straight from the store ----

// Bytes that end a plain run: those escaped, and 0xED, which may start a lone surrogate.
constexpr std::array<bool, 256> STOPS = [] {
    std::array<bool, 256> stops{};
    // Every 0xED stops a run, even in an ordinary character; the code that handles the stop then
    // looks at the byte after it.
    for (int c = 0; c < 256; ++c)
        stops[c] = ESCAPE_EXTRA[c] != 0 || c == 0xED;
    return stops;
}();

// The most one pass of `escapeInto` writes before it looks at its room again: 16 plain bytes, or a run of
// them and one six-character escape.
constexpr std::size_t ESCAPE_STEP = 24;

// Escapes `text` at `p` as the digest does (unquoted), stopping once `limit` is near: returns the end written,
// or null when room ran out or the text may hold a lone surrogate (the document then takes the other path).
// Runs without a byte to escape are copied sixteen at a time, found by comparing whole blocks.
char* escapeInto(char* p, const char* limit, std::string_view text)
{
    const char* s = text.data();
    const char* end = s + text.size();
    for (;;) {
        // The largest pass produces 16 + 6 = 22 bytes, within the 24 required. The same room
        // covers the block store below, which writes sixteen bytes even when only a few of them
        // are kept.
        if (limit - p < static_cast<std::ptrdiff_t>(ESCAPE_STEP))
            return nullptr;
#if defined(__SSE2__)
        // A full block must remain in the source, as the load would otherwise read beyond the
        // text. Shorter ends take the bytewise branch.
        if (end - s >= 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            // SSE2 has no unsigned "less than" for bytes. Taking the minimum with 0x1F and
            // comparing it with the original marks exactly the bytes from 0x00 to 0x1F.
            __m128i stop = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block), // below 0x20
                             _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(0xED)))));
            // One bit for each byte, the lowest for the first: a block starting with abc" has bit
            // 3 as its lowest set bit, so three bytes are plain.
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), block); // what follows a stop is written over
            if (mask == 0) {
                s += 16;
                p += 16;
                continue;
            }
            // Counting trailing zeros is undefined for 0, so the test for an empty mask has to
            // come before this.
            auto plain = static_cast<unsigned>(__builtin_ctz(mask));
            s += plain;
            p += plain;
        } else
#endif
        {
            // At most sixteen bytes a pass here too, so that the room check at the top of the loop
            // covers this branch as well.
            const char* runEnd = std::min(end, s + 16);
            while (s < runEnd && !STOPS[static_cast<unsigned char>(*s)])
                *p++ = *s++;
            // The only successful way out, and it lies behind the room check: even a text that is
            // completely written needs 24 free bytes to get here. This test also has to precede
            // the next one, since `runEnd` may equal `end`.
            if (s == end)
                return p;
            if (s == runEnd)
                continue;
        }
        auto c = static_cast<unsigned char>(*s++);
        if (c == 0xED) {
            if (s == end || (static_cast<unsigned char>(*s) & 0xE0) == 0xA0)
                return nullptr;
            *p++ = static_cast<char>(c);
            continue;
        }
        p = writeByteEscape(p, c);
    }
}

// Everything of the document before `donnees`, the digest's place filled with zeros.
std::string envelope(const std::string& creeLe, std::size_t enregistrements)
{
    // The parts are joined without any escaping, so `creeLe` and the product's texts must not
    // contain a quote, a backslash or a control character.
    return "{\"format\":\"" + std::string(BACKUP_FORMAT) + "\",\"versionFormat\":1,\"produit\":{\"id\":\"" +
           std::string(PRODUCT::id) + "\",\"nom\":\"" + std::string(PRODUCT::nom) + "\",\"version\":\"" +
           std::string(PRODUCT::version) + "\"},\"creeLe\":\"" + creeLe +
           "\",\"enregistrements\":" + std::to_string(enregistrements) + ",\"controle\":\"" + std::string(64, '0') +
           "\",\"donnees\":";
}
// The distance back from the first byte of `donnees` to the first digit of the digest: 64 digits
// and the 12 characters between them, 76 in all. It depends on how `envelope` ends, so both must
// change together.
constexpr std::size_t CONTROLE_FROM_END = 64 + std::string_view("\",\"donnees\":").size();

std::string hexOf(const unsigned char* bytes, unsigned int length)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, in lower case: 0xAF gives "af". The digest read from a file is compared
        // with this text as it stands, so the case matters.
        out += HEX[bytes[i] >> 4];
        out += HEX[bytes[i] & 0xF];
    }
    return out;
}

// The SHA-256 of bytes handed over as they are written.
class RunningDigest
{
public:
    RunningDigest() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
    ~RunningDigest() { EVP_MD_CTX_free(context_); }
    // The context is freed by the destructor, and a copy would free it a second time.
    RunningDigest(const RunningDigest&) = delete;
    RunningDigest& operator=(const RunningDigest&) = delete;
    void add(const char* from, const char* to)
    {
        EVP_DigestUpdate(context_, from, static_cast<std::size_t>(to - from));
    }
    std::string hex()
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        // This closes the computation: nothing may be added afterwards, so `hex` is called once,
        // after the last `add`.
        EVP_DigestFinal_ex(context_, digest.data(), &length);
        return hexOf(digest.data(), length);
    }

private:
    EVP_MD_CTX* context_;
};

// The digest taken on a thread of its own while the escaping goes on, so the two share the time instead of
// adding up. The writer tells how far the bytes are final; the thread hashes up to there and waits for more.
class HashingThread
{
public:
    explicit HashingThread(const char* from) : from_(from), thread_([this] { run(); }) {}
    ~HashingThread()
    {
        // Reached with a running thread when the writer gives up half-way. Publishing zero bytes
        // with the end mark makes the thread stop without hashing further, and it must be joined
        // because destroying a joinable std::thread terminates the program.
        if (thread_.joinable())
            finish(from_);
    }
    // The thread works through `this`, so the object has to stay where it was built.
    HashingThread(const HashingThread&) = delete;
    HashingThread& operator=(const HashingThread&) = delete;
    // The bytes from the start up to `to` are written and stay as they are.
    void written(const char* to) { publish(static_cast<std::size_t>(to - from_)); }
    // The digest of the bytes from the start up to `to`, the last of them.
    std::string finish(const char* to)
    {
        // Count and end mark travel in one atomic value, so the thread cannot see the end without
        // also seeing how many bytes belong to it.
        publish(static_cast<std::size_t>(to - from_) | DONE);
        // The join comes before the digest is closed, since the thread may still be feeding it
        // until then.
        thread_.join();
        return digest_.hex();
    }

private:
    // The top bit of the counter, which a count of bytes in memory does not reach. It requires a
    // 64-bit size_t.
    static constexpr std::size_t DONE = std::size_t(1) << 63;
    void publish(std::size_t ready)
    {
        // The release pairs with the acquire in `run`: a thread that sees the new count also sees
        // the bytes written before it was published.
        ready_.store(ready, std::memory_order_release);
        ready_.notify_one();
    }
    void run()
    {
        std::size_t hashed = 0;
        for (;;) {
            std::size_t ready = ready_.load(std::memory_order_acquire);
            std::size_t upTo = ready & ~DONE;
            // Counts are totals from the start, not increments, so a publication the thread slept
            // through is made up by the next one. With 300 hashed and 900 announced, it takes
            // bytes 300 to 899.
            if (upTo > hashed) {
                digest_.add(from_ + hashed, from_ + upTo);
                hashed = upTo;
            }
            // Tested after the hashing, because the value that carries the end mark may also bring
            // the last bytes.
            if (ready & DONE)
                return;
            // Sleeps only while the value is still the one just handled; a publication made since
            // the load returns at once and is not missed.
            ready_.wait(ready, std::memory_order_acquire);
        }
    }

    const char* from_;
    RunningDigest digest_;
    std::atomic<std::size_t> ready_{0};
    std::thread thread_; // last: started once the rest is in place
};

} // namespace

// Each key's length and record count are the store's own, so nothing is assembled, counted or measured first,
// and the digest follows the bytes as they are written, while they are still in the cache.
std::optional<BackupDocument> streamedBackupDocument(Store& store, const Clock& clock)
{
    // What is known of one key before the writing starts. `whole` is filled only for a value not
    // held as rows; rows are fetched later, piece by piece.
    struct Member
    {
        std::string key;
        Store::StoredText stored;
        std::optional<std::string> whole; // a value held whole, read once
    };
    std::vector<Member> members;
    BackupDocument document;
    // Starts at the two braces. The sum must be exact, since the final check compares the end of
    // the writing with it.
    std::size_t donneesSize = 2;
    for (auto& key : backedUpKeys(store)) {
        Store::StoredText stored = store.storedText(key).value_or(Store::StoredText{});
        Member member{std::move(key), stored, std::nullopt};
        if (member.stored.records) {
            document.enregistrements += member.stored.count;
        } else {
            // The value is needed now for its record count and later for the writing, so it is
            // kept instead of being read twice.
            member.whole = store.get(member.key).value_or(std::string());
            document.enregistrements += countRecordsInValue(*member.whole);
        }
        // The key's length already includes its quotes, the stored one does not, hence the 2. A
        // single key a holding [] adds 3 + 1 + 2 + 2 = 8, which with the braces makes the 10
        // characters of {"a":"[]"}.
        donneesSize +=
            (members.empty() ? 0 : 1) + escapedLength(member.key, false) + 1 + member.stored.escapedLength + 2;
        members.push_back(std::move(member));
    }

    document.creeLe = nowIsoUtc(clock);
    // The record count goes into the header here, before any row has been read, so the rows
    // visited later are checked against it.
    document.text = envelope(document.creeLe, document.enregistrements);
    const std::size_t donneesAt = document.text.size();
    // Room for one more step of the escaping than the text needs, so it never has to stop short.
    document.text.resize(donneesAt + donneesSize + 1 + ESCAPE_STEP + 16);
    // Pointers into the text are held from here on by this function and by the hashing thread, so
    // the string must not grow or move until the digest is finished.
    char* p = document.text.data() + donneesAt;
    const char* limit = document.text.data() + document.text.size();

    // Handed to the digest a piece of about this size at a time, while still in the cache from being written.
    constexpr std::ptrdiff_t HASH_CHUNK = 256 * 1024;
    // Declared after `document`, so on an early return it is destroyed first and its thread has
    // stopped before the text is freed.
    HashingThread digest(p);
    const char* handed = p;
    auto write = [&](std::string_view text) {
        // Once `p` is null it stays null: later writes do nothing, and the length check at the end
        // turns that into a refusal.
        if (p != nullptr)
            p = escapeInto(p, limit, text);
        if (p != nullptr && p - handed >= HASH_CHUNK) {
            digest.written(p);
            handed = p;
        }
    };
    auto put = [&](char c) {
        if (p != nullptr && p < limit)
            *p++ = c;
        else
            p = nullptr;
    };

    put('{');
    const char* donneesStart = p;
    for (std::size_t i = 0; i < members.size() && p != nullptr; ++i) {
        const Member& member = members[i];
        // The share of the bytes written, not of the keys, so one large register does not hold the
        // progress still and then make it jump.
        progress::advance(static_cast<double>(p - donneesStart) / static_cast<double>(donneesSize));
        if (i)
            put(',');
        put('"');
        write(member.key);
        put('"');
        put(':');
        put('"');
        if (member.whole) {
            write(*member.whole);
        } else {
            std::size_t pieces = 0; // "[" and "]", and the bodies with a "," between each two
            store.visitStoredText(member.key, [&](std::string_view piece) {
                ++pieces;
                write(piece);
            });
            // Three records come as 3 bodies, 2 commas and 2 brackets, 7 pieces; an empty register
            // comes as 2. Any other number means that the count already in the header does not
            // match the rows.
            if (pieces != (member.stored.count == 0 ? 2 : 2 * member.stored.count + 1))
                return std::nullopt;
        }
        put('"');
    }
    put('}');
    // One comparison catches both a null `p` and a length other than the one announced. The partly
    // written text is dropped and the caller takes the other path.
    if (p != document.text.data() + donneesAt + donneesSize)
        return std::nullopt;
    // The thread must have ended before the text is changed below.
    std::string controle = digest.finish(p);
    document.text.resize(donneesAt + donneesSize);
    // Sixty-four digits take the place of sixty-four zeros, so nothing after them moves.
    document.text.replace(donneesAt - CONTROLE_FROM_END, 64, controle);
    // Closes the outer object. It comes after the digest, which covers `donnees` alone.
    document.text += '}';
    return document;
}

namespace {

// A member that is absent and one that is not a string both give an empty text, so callers need no
// test of their own.
std::string textMember(const json::object& object, std::string_view name)
{
    const json::value* value = object.if_contains(name);
    return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

std::tm localTime(std::chrono::system_clock::time_point at)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    // Fills the caller's own structure, where `localtime` would return one shared by all threads.
    localtime_r(&seconds, &local);
    return local;
}

// An ISO 8601 UTC instant (YYYY-MM-DDTHH:MM:SS[.sss]Z), or nullopt.
std::optional<std::chrono::system_clock::time_point> parseInstant(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    std::string copy(text);
    int read =
        std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &year, &month, &day, &hour, &minute, &second, &millis);
    // Six fields read means an instant without milliseconds, seven one that has them. Fewer than
    // six is not an instant.
    if (read < 6 || month < 1 || month > 12)
        return std::nullopt;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // `timegm` takes the fields as UTC. `mktime` would take them as local time and shift the
    // instant by the zone's offset.
    return std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(read == 7 ? millis : 0);
}

std::string recordWord(std::size_t n)
{
    return formatNumberFr(static_cast<double>(n), 0) + " enregistrement(s)";
}

} // namespace

bool utf16Less(std::string_view a, std::string_view b)
{
    // UTF-8 orders by code point; UTF-16 differs only in putting U+E000–U+FFFF after the supplementary planes.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto [ca, la] = decodeAt(a, i);
        auto [cb, lb] = decodeAt(b, j);
        if (ca != cb) {
            // The first UTF-16 unit of each character. U+1F600 starts with 0xD83D and so sorts
            // before U+FFFD, although its code point is larger. When both start with the same
            // unit, the code points give the order of the second.
            auto unit = [](char32_t cp) { return cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp; };
            return unit(ca) != unit(cb) ? unit(ca) < unit(cb) : ca < cb;
        }
        i += la;
        j += lb;
    }
    // One text is the beginning of the other: the one with nothing left comes first. Equal texts
    // give false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

std::vector<std::string> backedUpKeys(const Store& store)
{
    std::vector<std::string> keys = store.keys();
    // The bookkeeping keys describe this computer's own backups. Leaving them out here keeps them
    // out of the document, and also out of the keys a restore removes.
    std::erase_if(keys, [](const std::string& key) { return isBackupBookkeepingKey(key); });
    // A fixed order makes the same data give the same `donnees` text, and so the same digest,
    // whatever order the store lists its keys in.
    std::sort(keys.begin(), keys.end(), utf16Less);
    return keys;
}

// Lone surrogates stay as their raw bytes here: this is the text the digest covers, which differs
// from the file's text when there is one.
std::string serialiseDonnees(const BackupEntries& donnees)
{
    return serialise(donnees, false);
}

std::string sha256Hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return hexOf(digest.data(), length);
}

std::string backupDigest(const BackupEntries& donnees)
{
    // The serialisation hashed a piece at a time through one buffer, never made whole: a backup's `donnees`
    // may be hundreds of megabytes. Escaping is byte by byte here, so a value may be cut anywhere.
    constexpr std::size_t PIECE = 256 * 1024;
    RunningDigest digest;
    std::string buffer;
    // The worst piece has six characters for each of its bytes, and a few more hold the
    // punctuation gathered since the last flush.
    buffer.reserve(6 * PIECE + 16);
    auto hashBuffer = [&] {
        digest.add(buffer.data(), buffer.data() + buffer.size());
        buffer.clear();
    };
    auto quoted = [&](std::string_view text) {
        buffer += '"';
        // An empty text skips the loop; its two quotes wait in the buffer and are hashed with what
        // comes next.
        for (std::size_t at = 0; at < text.size(); at += PIECE) {
            std::string_view piece = text.substr(at, PIECE);
            // The quotes are written around the loop, once for the whole value, so each piece is
            // measured without them.
            appendEscaped(buffer, piece, false, escapedLength(piece, false) - 2, false);
            hashBuffer();
        }
        buffer += '"';
    };
    buffer += '{';
    for (std::size_t i = 0; i < donnees.size(); ++i) {
        if (i)
            buffer += ',';
        quoted(donnees[i].first);
        buffer += ':';
        quoted(donnees[i].second);
    }
    buffer += '}';
    // The last quote and the closing brace are still in the buffer at this point.
    hashBuffer();
    return digest.hex();
}

std::size_t countRecordsInValue(std::string_view text)
{
    // A text that is not valid JSON, or is JSON but no array, counts for no record. The monotonic
    // resource releases the whole parsed tree at once.
    auto parsed = parseJson(text, json::make_shared_resource<json::monotonic_resource>());
    return parsed.ok && parsed.value.is_array() ? parsed.value.get_array().size() : 0;
}

// Follows the counting rule of the document's header: stored rows where a register has them,
// elements of the array otherwise.
std::size_t countStoredRecords(Store& store)
{
    std::size_t total = 0;
    for (const auto& key : backedUpKeys(store)) {
        auto stored = store.storedText(key);
        if (stored && stored->records) {
            total += stored->count; // one row per record: counted without reading them
        } else if (auto text = store.get(key)) {
            total += countRecordsInValue(*text);
        }
    }
    return total;
}

std::string backupTimestamp(const Clock& clock, bool withTime)
{
    // Local time, whereas `creeLe` is UTC. It gives 2024-03-05-140709 with the time and 2024-03-05
    // without, so two stamps without time taken on the same day are equal.
    std::tm local = localTime(clock.now());
    char buffer[96];
    if (withTime)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buffer;
}

BackupDocument backupDocumentFromTexts(Store& store, const Clock& clock)
{
    std::vector<std::string> keys = backedUpKeys(store);
    std::vector<std::string> values;
    values.reserve(keys.size());
    BackupDocument document;
    for (const auto& key : keys) {
        values.push_back(store.get(key).value_or(std::string()));
        // A register held as rows comes back as a compact array and can be scanned; any other
        // value may be anything and has to be parsed.
        document.enregistrements +=
            store.holdsRecords(key) ? countTopLevelElements(values.back()) : countRecordsInValue(values.back());
    }
    BackupEntries donnees;
    donnees.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        donnees.emplace_back(keys[i], values[i]);

    // The digest stands before `donnees` and has a fixed length: the text is written once, its place kept, and
    // filled in from the `donnees` written after it.
    document.creeLe = nowIsoUtc(clock);
    document.text = envelope(document.creeLe, document.enregistrements);
    const std::size_t donneesAt = document.text.size();
    const std::size_t controleAt = donneesAt - CONTROLE_FROM_END;
    std::string controle;
    // With a lone surrogate the file's bytes differ from those the digest covers, so the digest is
    // computed apart. Otherwise the text just written serves for both.
    if (holdsLoneSurrogate(donnees)) {
        controle = backupDigest(donnees);
        appendSerialised(document.text, donnees, true, 1);
    } else {
        appendSerialised(document.text, donnees, false, 1);
        // Taken before the outer brace is added, so that the view ends exactly with `donnees`.
        controle = sha256Hex(std::string_view(document.text).substr(donneesAt));
    }
    document.text.replace(controleAt, 64, controle);
    document.text += '}';
    return document;
}

BackupDocument buildBackupDocument(Store& store, const Clock& clock)
{
    // Nothing comes back when a text may hold a lone surrogate or when the rows do not match the
    // lengths and counts announced. The slower path then starts again from the values themselves.
    if (auto document = streamedBackupDocument(store, clock))
        return std::move(*document);
    return backupDocumentFromTexts(store, clock);
}

std::variant<WrittenBackup, std::string> writeBackup(AppState& state, std::string_view kind)
{
    progress::report(kind == "avant-restauration" ? "Copie de sécurité des données actuelles…"
                                                   : "Écriture de la sauvegarde…",
                     0);
    BackupDocument document = buildBackupDocument(state.store, state.clock);
    // Only an automatic backup carries the date alone; the other kinds add the time, so several in
    // one day keep different names.
    std::string horodatage = backupTimestamp(state.clock, kind != "auto");
    WrittenBackup written;
    written.enregistrements = document.enregistrements;
    if (state.host != nullptr) {
        progress::report("Enregistrement du fichier sur le disque…", 0);
        HostResult result = state.host->saveBackupDocument(document.text, horodatage, kind);
        // Leaves before the dates are recorded, so a failed save never passes for the latest
        // backup.
        if (auto* error = std::get_if<HostError>(&result))
            return error->message;
        const json::value& answer = std::get<json::value>(result);
        // An answer of another shape still counts as a success, with the path, folder and warning
        // left empty.
        if (answer.is_object()) {
            written.chemin = textMember(answer.get_object(), "path");
            written.dossier = textMember(answer.get_object(), "dossier");
            written.avertissement = textMember(answer.get_object(), "avertissement");
        }
    } else {
        written.downloadName = std::string(kind == "avant-restauration" ? "avant-restauration" : "sauvegarde") + "-" +
                               std::string(PRODUCT::id) + "-" + horodatage + ".json";
        written.chemin = std::string(BROWSER_DOWNLOADS) + " / " + written.downloadName;
        written.dossier = BROWSER_DOWNLOADS;
        // The text is moved out, not copied, as it may be very large. Nothing below may read
        // `document.text` any more.
        written.downloadText = std::move(document.text);
    }
    // The record of this computer's backups; a refusal here does not undo a file already written.
    MultiKeyWrite record(state.store);
    record.document(StorageKey::sauvegardeDerniere, document.creeLe);
    // A manual backup leaves this date alone, so the automatic one of the same day still takes
    // place.
    if (kind == "auto")
        record.document(StorageKey::sauvegardeDerniereAuto, todayIso(state.clock));
    record.commit();
    return written;
}

std::optional<std::string> lastBackupAt(Store& store)
{
    return store.get(StorageKey::sauvegardeDerniere);
}

bool autoBackupEnabled(Store& store)
{
    // Only the exact text "non" switches it off: a store where the setting was never written has
    // automatic backups on.
    return store.get(StorageKey::sauvegardeAutoActive) != std::optional<std::string>("non");
}

bool setAutoBackup(Store& store, bool on)
{
    return store.set(StorageKey::sauvegardeAutoActive, on ? "oui" : "non");
}

bool runAutomaticBackup(AppState& state)
{
    if (state.host == nullptr || !autoBackupEnabled(state.store))
        return false;
    // The comparison is between dates, not a delay of 24 hours: a backup late one evening does not
    // hold back the next morning's.
    if (state.store.get(StorageKey::sauvegardeDerniereAuto) == std::optional<std::string>(todayIso(state.clock)))
        return false;
    // With no record there is nothing to keep. No date is written either, so a later call on the
    // same day can still make the backup.
    if (countStoredRecords(state.store) == 0)
        return false;
    // A failure leaves the day's date unset, and the next call tries again.
    return std::holds_alternative<WrittenBackup>(writeBackup(state, "auto"));
}

std::variant<VerifiedBackup, std::string> readBackupFile(std::string_view bytes, std::size_t size, bool countRecords)
{
    // The larger of the announced and the received size counts. A file that was announced but not
    // sent has an empty body, and would otherwise be reported as unreadable instead of too large.
    if (std::max(size, bytes.size()) > BACKUP_LIMIT_BYTES)
        return std::string("Fichier trop volumineux.");
    // A byte-order mark some editors put first is no part of the text.
    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    if (bytes.starts_with(BYTE_ORDER_MARK))
        bytes.remove_prefix(BYTE_ORDER_MARK.size());
    VerifiedBackup backup;
    progress::report("Vérification de la sauvegarde…");
    {
        auto parsed = parseJson(bytes, json::make_shared_resource<json::monotonic_resource>());
        if (!parsed.ok)
            return std::string("Ce fichier n'est pas une sauvegarde ORNAKI (format illisible).");
        // The moved value keeps the shared memory resource alive, so the document outlives this
        // block.
        backup.document = std::move(parsed.value);
    }
    const json::object* root = backup.document.if_object();
    const json::value* format = root != nullptr ? root->if_contains("format") : nullptr;
    const json::value* donnees = root != nullptr ? root->if_contains("donnees") : nullptr;
    // The format is checked first and the product next, both before the digest, so a foreign file
    // gets a message that says what it is and not that it is damaged.
    if (format == nullptr || !format->is_string() || format->get_string() != BACKUP_FORMAT || donnees == nullptr ||
        !donnees->is_object())
        return std::string("Ce fichier n'est pas une sauvegarde ORNAKI.");

    const json::value* produit = root->if_contains("produit");
    const json::object* product = produit != nullptr ? produit->if_object() : nullptr;
    if (product == nullptr || textMember(*product, "id") != PRODUCT::id) {
        const json::value* nom = product != nullptr ? product->if_contains("nom") : nullptr;
        std::string from = nom != nullptr && nom->is_string() && !nom->get_string().empty()
                               ? std::string(nom->get_string())
                               : std::string("un autre logiciel");
        return "Cette sauvegarde vient de " + from + " : elle ne peut pas être restaurée dans " +
               std::string(PRODUCT::nom) + ".";
    }
    // Members keep the order of the file and are not sorted again, as the digest depends on that
    // order.
    for (const auto& member : donnees->get_object()) {
        if (!member.value().is_string())
            return std::string("Sauvegarde endommagée : contenu inattendu.");
        const json::string& text = member.value().get_string();
        backup.donnees.emplace_back(std::string_view(member.key()), std::string_view(text.data(), text.size()));
    }
    // A missing digest becomes an empty text, which cannot equal 64 digits, so the file fails the
    // integrity check.
    backup.controle = textMember(*root, "controle");
    progress::report("Contrôle d’intégrité de la sauvegarde…");
    // Computed from the decoded names and values, so spaces or another style of escaping in the
    // file do not matter, while a changed, added, removed or moved member does.
    if (backupDigest(backup.donnees) != backup.controle)
        return std::string(INTEGRITY_FAILED);

    backup.nom = textMember(*product, "nom");
    backup.version = textMember(*product, "version");
    backup.creeLe = textMember(*root, "creeLe");
    backup.tables = backup.donnees.size();
    // Counting parses every value again. The confirmed restore shows no count and passes false to
    // spare that work.
    if (countRecords)
        for (const auto& [key, value] : backup.donnees)
            backup.enregistrements += countRecordsInValue(value);
    return backup;
}

RestoreOutcome restoreBackup(AppState& state, const VerifiedBackup& backup)
{
    RestoreOutcome outcome;
    std::vector<std::string> current = backedUpKeys(state.store);
    // An empty store has nothing to save, so a first restore on a new computer makes no safety
    // copy.
    if (!current.empty()) {
        auto safety = writeBackup(state, "avant-restauration");
        // Without its safety copy the restore stops here, before anything has been replaced.
        if (auto* error = std::get_if<std::string>(&safety)) {
            outcome.error = *error;
            return outcome;
        }
        // Handed back to the caller because, without a host, its text still has to be sent as a
        // download.
        outcome.safetyCopy = std::move(std::get<WrittenBackup>(safety));
    }
    // One operation: every key goes and the backup's members come in, or the store stays exactly as it was.
    progress::report("Remplacement des données…");
    MultiKeyWrite operation(state.store);
    // A register missing from the backup has to disappear as well; without these removals it would
    // survive beside the restored ones.
    for (const auto& key : current)
        operation.removal(key);
    // A file may name bookkeeping keys all the same. They are passed over, so this computer keeps
    // its own backup dates and its automatic setting.
    for (const auto& [key, value] : backup.donnees)
        if (!isBackupBookkeepingKey(key))
            operation.borrowedDocument(key, value); // `backup` outlives the commit
    if (!operation.commit()) {
        outcome.error = std::string(RESTORE_FAILED);
        return outcome;
    }
    // Nothing derived from the old registers may survive; the page reloads and starts up again.
    state.registers.forget();
    // Read again only after the commit, when the store holds the restored registers.
    state.structure = loadStructure(state.store);
    return outcome;
}

std::string frenchDateTime(std::string_view isoInstant)
{
    static constexpr std::array<const char*, 12> MONTHS = {"janvier",   "février", "mars",     "avril",
                                                           "mai",       "juin",    "juillet",  "août",
                                                           "septembre", "octobre", "novembre", "décembre"};
    auto instant = parseInstant(isoInstant);
    // A text that is no instant is shown as it is, so a strange date in a file stays visible.
    if (!instant)
        return std::string(isoInstant);
    // Shown in the computer's own zone: 2024-03-05T13:07:00Z reads "5 mars 2024 à 14:07" where the
    // clock is one hour ahead of UTC.
    std::tm local = localTime(*instant);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%d %s %d à %02d:%02d", local.tm_mday, MONTHS[local.tm_mon],
                  local.tm_year + 1900, local.tm_hour, local.tm_min);
    return buffer;
}

// ---- Settings section ---------------------------------------------------------------------------------

namespace {

Html sectionContent(AppState& state)
{
    const json::object& form = state.form(SECTION_FORM);
    std::optional<std::string> last = lastBackupAt(state.store);
    // Whole days since the last backup (elapsed milliseconds / 86,400,000, rounded down) beyond seven: orange.
    bool stale = true;
    // A missing or unreadable date leaves `stale` true, so the card is orange when no backup is
    // known.
    if (auto then = last ? parseInstant(*last) : std::nullopt) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(state.clock.now() - *then).count();
        // The division drops the part of a day: 7 days and 23 hours give 7 and stay green, 8 full
        // days turn orange.
        stale = elapsed / 86'400'000 > 7;
    }
    std::size_t records = countStoredRecords(state.store);
    Html lastCard = el("div", {{"class", "card"}},
                       el("span", {{"class", "card-label"}}, "Dernière sauvegarde") +
                           el("strong", {{"class", "card-value"}, {"style", stale ? "color:#a85b13" : "color:#087445"}},
                              last ? frenchDateTime(*last) : std::string("Aucune sauvegarde")));
    Html cards = ui::cardRow(lastCard + ui::card("Données actuelles", recordWord(records)));

    Attrs toggle;
    toggle.add("type", "checkbox")
        .add("id", "f-sauvegarde-auto")
        .add("name", "active")
        .add("value", "oui")
        .add("hx-post", "/sauvegardes/automatique-active")
        .add("hx-swap", "none");
    toggle.flag("checked", autoBackupEnabled(state.store));
    Html automatic = el("label", {{"class", "check"}},
                        voidEl("input", toggle) + Html("Sauvegarde automatique") +
                            el("small", {{"class", "note"}}, " une par jour au démarrage, 14 jours conservés"));

    Html buttons =
        el("button", {{"type", "button"}, {"class", "btn btn-primary"}, {"data-backup", "sauvegarder"}},
           "💾 Sauvegarder maintenant") +
        el("button",
           {{"type", "button"}, {"class", "btn btn-ghost"}, {"hx-post", "/sauvegardes/dossier"}, {"hx-swap", "none"}},
           "📂 Ouvrir le dossier des sauvegardes") +
        el("button", {{"type", "button"}, {"class", "btn btn-ghost"}, {"data-backup", "choisir"}},
           "♻️ Restaurer une sauvegarde…") +
        voidEl("input", Attrs()
                            .add("type", "file")
                            .add("accept", ".json,application/json")
                            .add("data-backup-file", "")
                            .add("hidden", "")
                            .add("aria-label", "Fichier de sauvegarde"));
    Html content = cards + automatic + el("div", {{"class", "actions backup-actions"}}, buttons) +
                   el("p", {{"class", "backup-progress"}, {"role", "status"}, {"hidden", ""}}, Html());

    // The message lives in the form state, so it reappears on each drawing until a route replaces
    // or erases it.
    std::string message = textOf(form, "message");
    if (!message.empty()) {
        bool success = textOf(form, "ton") == "succes";
        Attrs attrs;
        attrs.add("class", "backup-message")
            .add("role", "status")
            .add("style", success ? "color:#0d6538;background:#e6f5eb;padding:.6rem .8rem;border-radius:8px"
                                  : "color:#a32020;background:#fbeaea;padding:.6rem .8rem;border-radius:8px");
        // Present only after a successful restore. The attribute hands the page the delay before
        // its reload.
        if (form.contains("rechargerMs"))
            attrs.add("data-reload-ms", std::to_string(form.at("rechargerMs").to_number<std::int64_t>()));
        content += el("p", attrs, Html(message));
    }

    // The panel exists only between a file that was read successfully and the answer to it.
    if (const json::value* panel = form.if_contains("panneau"); panel != nullptr && panel->is_object()) {
        const json::object& p = panel->get_object();
        std::size_t count = static_cast<std::size_t>(jsNumberField(p, "enregistrements"));
        std::size_t tables = static_cast<std::size_t>(jsNumberField(p, "tables"));
        // The line on integrity is a fixed text. It holds because the panel is filled only once
        // `readBackupFile` has accepted the file.
        Html list = el("li", {}, "Logiciel : " + textOf(p, "nom") + " (version " + textOf(p, "version") + ")") +
                    el("li", {}, "Créée le : " + frenchDateTime(textOf(p, "creeLe"))) +
                    el("li", {},
                       "Contenu : " + recordWord(count) + " dans " + formatNumberFr(static_cast<double>(tables), 0) +
                           " registre(s)") +
                    el("li", {}, "Contrôle d'intégrité : ✓ fichier complet et non modifié");
        // The figure here is what the store holds now, and so would lose, while the list above
        // gives what the backup contains.
        Html warning = el("p", {},
                          Html("Toutes les données actuelles (" + recordWord(records) + ") seront ") +
                              el("strong", {}, "remplacées") +
                              Html(". Une copie de sécurité de l'état actuel est d'abord enregistrée automatiquement "
                                   "(« avant-restauration »)."));
        Html actions =
            el("div", {{"class", "actions"}},
               el("button",
                  {{"type", "button"},
                   {"class", "btn btn-ghost"},
                   {"hx-post", "/sauvegardes/annuler"},
                   {"hx-swap", "none"}},
                  "Annuler") +
                   el("button", {{"type", "button"}, {"class", "btn btn-danger"}, {"data-backup", "restaurer"}},
                      "Remplacer mes données par cette sauvegarde"));
        content +=
            el("div", {{"class", "backup-confirm"}, {"role", "region"}, {"aria-label", "Restaurer cette sauvegarde ?"}},
               el("h4", {}, "Restaurer cette sauvegarde ?") + el("ul", {}, list) + warning + actions);
    }

    content += el("p", {{"class", "note"}},
                  Html("Les sauvegardes sont enregistrées dans ") + el("strong", {}, "Documents › ORNAKI Sauvegardes") +
                      Html(". Copiez ce dossier ") + el("strong", {}, "chaque semaine sur une clé USB") +
                      Html(" rangée hors du bureau : en cas de panne, de vol ou de changement d'ordinateur, il suffit "
                           "d'installer le logiciel et de restaurer la dernière sauvegarde."));
    return content;
}

Html sectionElement(AppState& state, bool oob)
{
    Attrs attrs;
    attrs.add("id", "sauvegardes").add("class", "backup-section");
    // With this attribute htmx replaces the element of the same id wherever it stands in the page.
    // The first drawing is part of the page itself and must not carry it.
    if (oob)
        attrs.add("hx-swap-oob", "outerHTML");
    return el("div", attrs, sectionContent(state));
}

void setMessage(AppState& state, std::string_view text, bool success)
{
    json::object& form = state.form(SECTION_FORM);
    form["message"] = text;
    form["ton"] = success ? "succes" : "echec";
    // An earlier reload request must not cling to a new message, or the page would reload once
    // more. A route that wants the reload therefore sets it after calling this.
    form.erase("rechargerMs");
}

Response sectionReply(AppState& state)
{
    return Reply(state).oob(sectionElement(state, true)).done();
}

// Without the host a file reaches the user as a browser download; the page then asks for the section.
Response download(const WrittenBackup& written)
{
    Response response;
    response.contentType = "application/json";
    response.body = written.downloadText;
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + written.downloadName + "\"");
    return response;
}

} // namespace

Html backupSection(AppState& state)
{
    return ui::section("03 · PROTECTION", "💾 Données et sauvegardes", sectionElement(state, false));
}

void registerBackupRoutes(Router& router)
{
    router.get("/sauvegardes/section", [](AppState& state, const Request&) { return sectionReply(state); });

    router.post("/sauvegardes/sauvegarder", [](AppState& state, const Request&) {
        // Any other action gives up a pending confirmation, so the panel never outlasts the choice
        // it belongs to.
        state.form(SECTION_FORM).erase("panneau");
        auto result = writeBackup(state, "manuelle");
        if (auto* error = std::get_if<std::string>(&result)) {
            setMessage(state, "Sauvegarde impossible : " + *error, false);
            return sectionReply(state);
        }
        const auto& written = std::get<WrittenBackup>(result);
        std::string done = "Sauvegarde terminée : " + formatNumberFr(static_cast<double>(written.enregistrements), 0) +
                           " enregistrement(s) dans « " + written.chemin + " ».";
        if (!written.avertissement.empty())
            done += " Attention : " + written.avertissement + ".";
        setMessage(state, done, true);
        // The text is filled only without a host. The answer is then the file itself, and the
        // message set above waits in the form state until the section is asked for.
        return written.downloadText.empty() ? sectionReply(state) : download(written);
    });

    router.post("/sauvegardes/dossier", [](AppState& state, const Request&) {
        if (state.host == nullptr)
            return Reply(state).done(); // the browser's downloads: nothing to open
        HostResult result = state.host->call("open_backup_folder", json::object());
        if (auto* error = std::get_if<HostError>(&result)) {
            setMessage(state, error->message, false);
            return sectionReply(state);
        }
        return Reply(state).done();
    });

    router.post("/sauvegardes/automatique-active", [](AppState& state, const Request& request) {
        // A browser sends nothing for an unticked box, so anything but "oui", absence included,
        // switches the automatic backup off. The section is redrawn from the stored setting, not
        // from what was asked.
        setAutoBackup(state.store, request.param("active") == "oui");
        return sectionReply(state);
    });

    router.post("/sauvegardes/automatique", [](AppState& state, const Request&) {
        // The outcome is not shown: a backup that was not due and one that failed both give an
        // empty reply.
        runAutomaticBackup(state);
        return Reply(state).done();
    });

    router.post("/sauvegardes/annuler", [](AppState& state, const Request&) {
        state.form(SECTION_FORM).erase("panneau");
        return sectionReply(state);
    });

    // The chosen file, posted raw; `taille` is its size as the page saw it (a file too big is not sent).
    router.post("/sauvegardes/lire", [](AppState& state, const Request& request) {
        json::object& form = state.form(SECTION_FORM);
        form.erase("panneau");
        form.erase("message");
        // A missing or unreadable `taille` gives 0, and the size of the body then decides alone.
        auto result = readBackupFile(request.body, std::strtoull(request.param("taille").c_str(), nullptr, 10));
        if (auto* error = std::get_if<std::string>(&result)) {
            setMessage(state, *error, false);
            return sectionReply(state);
        }
        const auto& backup = std::get<VerifiedBackup>(result);
        // Only the summary is kept between the two requests, not the file, which may be very
        // large. This is why the confirmation has to send it again.
        form["panneau"] = json::object{{"nom", backup.nom},
                                       {"version", backup.version},
                                       {"creeLe", backup.creeLe},
                                       {"enregistrements", backup.enregistrements},
                                       {"tables", backup.tables}};
        return sectionReply(state);
    });

    // The same file posted again on confirmation: verified again, then restored.
    router.post("/sauvegardes/restaurer", [](AppState& state, const Request& request) {
        json::object& form = state.form(SECTION_FORM);
        // Dropped before the checks, so after a refusal the user chooses a file again instead of
        // confirming an old panel.
        form.erase("panneau");
        auto result = readBackupFile(request.body, std::strtoull(request.param("taille").c_str(), nullptr, 10), false);
        if (auto* error = std::get_if<std::string>(&result)) {
            setMessage(state, *error, false);
            return sectionReply(state);
        }
        RestoreOutcome outcome = restoreBackup(state, std::get<VerifiedBackup>(result));
        if (outcome.error) {
            setMessage(state, *outcome.error, false);
            return sectionReply(state);
        }
        setMessage(state, "Restauration terminée. Le logiciel redémarre avec les données de la sauvegarde…", true);
        // Has to follow `setMessage`, which erases this member.
        state.form(SECTION_FORM)["rechargerMs"] = 1500;
        // Without a host the safety copy goes out as this answer, and the success message with its
        // reload follows when the page asks for the section. An empty store had no copy, so the
        // section is answered directly.
        if (outcome.safetyCopy && !outcome.safetyCopy->downloadText.empty())
            return download(*outcome.safetyCopy);
        return sectionReply(state);
    });
}

} // namespace ornaki
