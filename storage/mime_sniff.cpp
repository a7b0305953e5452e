// File-type sniffing: signature tables and the decision order of detect_mime_type.
//
// The tables are written as hexadecimal texts, as the formats document them, and turned into
// bytes once. The order of the content table matters: the first match wins (so a RIFF file is
// WAV or AVI before it can be WebP, and the Office test runs before plain zip).

#include "storage/mime_sniff.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// Names the type of a file from its leading bytes, using the declared type and the file name to
// choose which tests run. detect_mime_type starts from the declared type and passes one result
// string and one completeness flag through the text, feed, package, Office and content tests. The
// tests share a matcher that walks a signature table and writes the result only on a match, so a
// failed table lookup leaves the earlier answer standing. The flag starts true and can only be
// lowered; it decides the return value when no test has settled the type.
constexpr size_t kTextSniffLength = 1024;  // bytes the text test looks at
constexpr size_t kXmlSniffLength = 300;    // bytes the feed test looks at
constexpr size_t kCrxSniffLength = 42;     // bytes the extension-package test looks at
constexpr size_t kOfficeSniffLength = 8;   // bytes the Office test looks at
constexpr unsigned char kWildcard = 0x2E;  // "." in a binary pattern matches any byte

// One table row. A mask, when present, must be at least as long as the pattern, because match
// indexes both with the same position. Pattern bits that the mask clears must be zero, or the row
// can never match.
struct Signature {
    std::string type;
    std::string pattern;
    std::string mask;  // empty: no mask
    bool is_text = false;
};

// Expects a hexadecimal digit and does not check for one: whatever is neither 0-9 nor A-F is
// computed as a lower-case a-f.
unsigned char hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return static_cast<unsigned char>(c - 'a' + 10);
}

// "89 50 4E" -> the bytes 0x89 0x50 0x4E.
std::string hex_bytes(std::string_view hex) {
    std::string bytes;
    // Needs two characters per step, so a single digit left at the end is dropped. For "4F 67", i
    // = 0 gives (4 << 4) | 15 = 0x4F, the inner increment skips the second digit, and the space at
    // 2 is passed over before 0x67 is read.
    for (size_t i = 0; i + 1 < hex.size(); ++i) {
        if (hex[i] == ' ') continue;
        bytes.push_back(static_cast<char>((hex_digit(hex[i]) << 4) | hex_digit(hex[i + 1])));
        ++i;
    }
    return bytes;
}

Signature binary(const char* type, const char* hex, const char* mask_hex = nullptr) {
    return Signature{type, hex_bytes(hex), mask_hex ? hex_bytes(mask_hex) : std::string(), false};
}

// The pattern is kept as written, not read as hexadecimal, and a "." in it stands for itself,
// since match applies the wildcard only to binary rows.
Signature text(const char* type, const char* pattern) {
    return Signature{type, pattern, std::string(), true};
}

// The type texts here are internal tags, not MIME types. Callers must catch them in a string of
// their own, and office_type is chosen by comparing with "CFB", so the tag has to stay the same in
// both places.
const std::vector<Signature>& office_signatures() {
    static const std::vector<Signature> table = {
        binary("CFB", "D0 CF 11 E0 A1 B1 1A E1"),
        binary("OOXML", "50 4B 03 04"),
    };
    return table;
}

// The family number is an index into both arrays of office_type, which does no range check. A new
// family needs an entry at the same position in each array.
struct OfficeExtension {
    const char* extension;
    int family;  // 0 word processing, 1 spreadsheet, 2 presentation
};

constexpr OfficeExtension kOfficeExtensions[] = {
    {".doc", 0}, {".xls", 1}, {".ppt", 2}, {".docx", 0}, {".xlsx", 1}, {".pptx", 2},
};

// The container decides between the old and the new type, and the extension gives only the family.
// A name ending in ".doc" over a zip head (family 0, not a compound file) therefore yields the
// wordprocessingml type.
const char* office_type(bool compound_file, int family) {
    static const char* const kCompound[] = {
        "application/msword",
        "application/vnd.ms-excel",
        "application/vnd.ms-powerpoint",
    };
    static const char* const kOpenXml[] = {
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    };
    return compound_file ? kCompound[family] : kOpenXml[family];
}

// Compared byte for byte, so letter case counts. A declared type found here gets only the
// container check in detect_mime_type and skips the later tests.
constexpr const char* kOfficeDeclaredTypes[] = {
    "application/msword",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.ms-excel.sheet.macroenabled.12",
    "application/vnd.ms-word.document.macroenabled.12",
    "application/vnd.ms-powerpoint.presentation.macroenabled.12",
    "application/mspowerpoint",
    "application/msexcel",
    "application/vnd.ms-word",
    "application/vnd.ms-word.document.12",
    "application/vnd.msword",
};

const std::vector<Signature>& byte_order_marks() {
    static const std::vector<Signature> table = {
        binary("text/plain", "FE FF"),
        binary("text/plain", "FF FE"),
        binary("text/plain", "EF BB BF"),
    };
    return table;
}

const std::vector<Signature>& feed_signatures() {
    static const std::vector<Signature> table = {
        text("application/atom+xml", "<feed"),
        text("application/rss+xml", "<rss"),
    };
    return table;
}

const std::vector<Signature>& extension_package_signatures() {
    static const std::vector<Signature> table = {
        binary("application/x-chrome-extension", "43 72 32 34 02 00 00 00"),
        binary("application/x-chrome-extension", "43 72 32 34 03 00 00 00"),
    };
    return table;
}

// Specific rows must stand before general ones that also fit the same head. FF FE precedes the
// masked FF E0 row, which would take it because FE & E0 = E0; the 3gpp and audio/mp4 rows precede
// the shorter video/mp4 one; 49 49 2A 00 10 ... precedes the TIFF row 49 49 2A.
const std::vector<Signature>& content_signatures() {
    static const std::vector<Signature> table = {
        binary("image/svg+xml", "3C 73 76 67"),
        binary("image/x-xbitmap", "23 64 65 66 69 6E 65"),
        binary("image/x-icon", "00 00 01 00"),
        binary("audio/wav", "52 49 46 46 2E 2E 2E 2E 57 41 56 45 66 6D 74 20"),
        binary("video/avi", "52 49 46 46 2E 2E 2E 2E 41 56 49 20 4C 49 53 54"),
        binary("audio/ogg", "4F 67 67 53 00"),
        binary("text/plain", "FF FE"),
        binary("video/mpeg", "00 00 01 B0", "FF FF FF F0"),
        binary("audio/mpeg", "FF E0", "FF E0"),
        binary("video/3gpp", "2E 2E 2E 2E 66 74 79 70 33 67"),
        binary("video/3gpp", "2E 2E 2E 2E 66 74 79 70 61 76 63 6C"),
        binary("audio/mp4",
               "00 00 00 1C 66 74 79 70 69 73 6F 6D 00 00 02 00 69 73 6F 6D 69 73 6F 32 6D 70 "
               "34 31"),
        binary("video/mp4", "2E 2E 2E 2E 66 74 79 70"),
        binary("video/quicktime", "2E 2E 2E 2E 6D 6F 6F 76"),
        binary("application/x-shockwave-flash", "43 57 53"),
        binary("application/x-shockwave-flash", "46 57 53"),
        binary("video/x-flv", "46 4C 56"),
        binary("audio/x-flac", "66 4C 61 43"),
        binary("audio/amr", "23 21 41 4D 52 0A"),
        binary("image/x-canon-cr2", "49 49 2A 00 10 00 00 0C 52"),
        binary("image/x-canon-crw", "49 49 1A 00 00 00 48 45 41 50 43 43 44 52"),
        binary("image/x-minolta-mrw", "00 4D 52 4D"),
        binary("image/x-olympus-orf", "4D 4D 4F 52"),
        binary("image/x-olympus-orf", "49 49 52 4F"),
        binary("image/x-olympus-orf", "49 49 52 53"),
        binary("image/x-fuji-raf", "46 55 4A 49 46 49 4C 4D 43 43 44 2D 52 41 57 20"),
        binary("image/x-panasonic-raw", "49 49 55 00 08 00 00 00"),
        binary("image/x-panasonic-raw", "49 49 55 00 18 00 00 00"),
        binary("image/x-phaseone-raw", "4D 4D 4D 4D 52 61 77"),
        binary("image/x-x3f", "46 4F 56 62"),
        binary("image/svg+xml", "3C 73 76 67"),
        binary("application/pdf", "25 50 44 46 2D"),
        binary("application/postscript", "25 21 50 53 2D 41 64 6F 62 65 2D"),
        binary("image/gif", "47 49 46 38 37 61"),
        binary("image/gif", "47 49 46 38 39 61"),
        binary("image/png", "89 50 4E 47 0D 0A 1A 0A"),
        binary("image/jpeg", "FF D8 FF"),
        binary("image/bmp", "42 4D"),
        binary("text/plain", "23 21"),
        binary("text/plain", "25 21"),
        binary("text/plain", "46 72 6F 6D"),
        binary("text/plain", "3E 46 72 6F 6D"),
        binary("application/x-gzip", "1F 8B 08"),
        binary("audio/x-pn-realaudio", "2E 52 4D 46"),
        binary("audio/x-ms-wma", "30 26 B2 75 8E 66 CF 11 A6 D9 00 AA 00 62 CE 6C"),
        binary("image/tiff", "49 20 49"),
        binary("image/tiff", "49 49 2A"),
        binary("image/tiff", "4D 4D 00 2A"),
        binary("audio/mpeg", "49 44 33"),
        binary("image/webp", "52 49 46 46 2E 2E 2E 2E 57 45 42 50 56 50"),
        binary("video/webm", "1A 45 DF A3"),
        binary("application/zip", "50 4B 03 04"),
        binary("application/x-rar-compressed", "52 61 72 21 1A 07 00"),
        binary("application/x-7z-compressed", "37 7A BC AF 27 1C"),
        binary("application/x-msmetafile", "D7 CD C6 9A"),
        binary("application/octet-stream", "4D 5A"),
    };
    return table;
}

// Works on ASCII letters only and ignores the locale, so bytes from 0x80 up compare exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           equal_ignoring_case(text.substr(text.size() - tail.size()), tail);
}

// Whether the first bytes of `data` match `entry`; on a match `type` := the entry's type.
bool match(const char* data, size_t length, const Signature& entry, std::string& type) {
    const std::string& pattern = entry.pattern;
    if (entry.is_text) {
        // Text counts up to its first zero byte and is compared without regard to case.
        const size_t text_length = std::find(data, data + length, '\0') - data;
        // A zero byte inside the compared range makes the text too short here, so the view built
        // next never reaches past it.
        if (text_length < pattern.size()) return false;
        if (!equal_ignoring_case(std::string_view(data, pattern.size()), pattern)) return false;
    } else {
        if (length < pattern.size()) return false;
        for (size_t i = 0; i < pattern.size(); ++i) {
            const auto want = static_cast<unsigned char>(pattern[i]);
            // The wildcard is tested on the pattern byte before the mask is applied, so a masked
            // row cannot ask for a literal 0x2E either.
            if (want == kWildcard) continue;
            auto got = static_cast<unsigned char>(data[i]);
            // Only the file's byte is masked. With pattern B0 and mask F0, a byte B3 becomes B0
            // and matches, while C3 becomes C0 and does not.
            if (!entry.mask.empty()) got &= static_cast<unsigned char>(entry.mask[i]);
            if (got != want) return false;
        }
    }
    type = entry.type;
    return true;
}

bool match_any(const char* data, size_t length, const std::vector<Signature>& table,
               std::string& type) {
    for (const Signature& entry : table) {
        if (match(data, length, entry, type)) return true;
    }
    return false;
}

bool is_office_declared_type(const std::string& declared) {
    for (const char* office : kOfficeDeclaredTypes) {
        if (declared == office) return true;
    }
    return false;
}

// The listed texts that contain "/" have to be named one by one; the last condition catches
// everything without a slash.
bool is_unspecified_type(const std::string& declared) {
    return declared.empty() || declared == "unknown/unknown" ||
           declared == "application/unknown" || declared == "*/*" ||
           declared.find('/') == std::string::npos;
}

// Text versus arbitrary bytes over the first 1024 bytes. Returns whether the content is text;
// `complete` turns false when text-like content is shorter than the window.
bool sniff_text(const char* data, size_t length, std::string& result, bool& complete) {
    const size_t n = std::min(length, kTextSniffLength);
    // Byte-order marks go first because UTF-16 text is full of zero bytes, which the loop below
    // would take for binary content. A match leaves `complete` alone, so a short text with a mark
    // can still be final.
    if (match_any(data, n, byte_order_marks(), result)) return true;
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        // Tab, line feed, form feed, carriage return and escape are allowed in text. Bytes from
        // 0x80 up pass as well, so text in UTF-8 or another 8-bit encoding is not rejected.
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D && c != 0x1B) {
            result = "application/octet-stream";
            return false;
        }
    }
    // Fewer bytes than the window could still be followed by a control byte. Empty input also
    // arrives here and gives "text/plain" with `complete` false.
    complete = complete && length >= kTextSniffLength;
    result = "text/plain";
    return true;
}

// The first real tag of an XML head, skipping up to five declarations; a feed tag sets the
// result. True when the answer is settled.
bool sniff_xml(const char* data, size_t length, std::string& result, bool& complete) {
    complete = complete && length >= kXmlSniffLength;
    const size_t end = std::min(length, kXmlSniffLength);
    size_t at = 0;
    for (int tries = 0; tries < 5; ++tries) {
        const char* open = std::find(data + at, data + end, '<');
        if (open == data + end) return false;
        at = static_cast<size_t>(open - data);
        const std::string_view rest(data + at, end - at);
        const bool declaration =
            (rest.size() >= 5 && equal_ignoring_case(rest.substr(0, 5), "<?xml")) ||
            (rest.size() >= 9 && equal_ignoring_case(rest.substr(0, 9), "<!DOCTYPE"));
        if (!declaration) {
            // The return value of the match is not needed: the first tag settles the answer either
            // way, and without a feed match `result` keeps the declared type.
            match_any(data + at, end - at, feed_signatures(), result);
            return true;
        }
        // Without this step the next search would find the same "<" again. In <?xml
        // version="1.0"?><rss the first hit is at 0, the search resumes at 1, and the next hit at
        // 21 is the feed tag.
        ++at;  // search again from the byte after this "<"
    }
    return at < end;
}

}  // namespace

bool detect_mime_type(const char* data, size_t length, const std::string& file_name,
                      const std::string& declared_type, std::string& result) {
    // Gives the pointer arithmetic and searches below a real address when `data` is null; the
    // length is then forced to 0 whatever the caller passed.
    static const char kEmpty[1] = {0};
    if (data == nullptr) {
        data = kEmpty;
        length = 0;
    }
    bool complete = true;
    // `result` must not be the same string as `declared_type` or `file_name`: both are read again
    // after the tests have written to `result`.
    result = declared_type;

    if (is_office_declared_type(declared_type)) {
        // Too few bytes to check the container: the declared type stays in `result`, and false
        // asks for more data.
        if (length < kOfficeSniffLength) return false;
        std::string ignored;
        if (!match_any(data, kOfficeSniffLength, office_signatures(), ignored)) {
            result = "application/octet-stream";
        }
        return true;
    }

    if (is_unspecified_type(declared_type) || declared_type == "text/plain") {
        const bool is_text = sniff_text(data, length, result, complete);
        // Only a declared "text/plain" stops here. An unspecified type that looks like text goes
        // on, since a content signature may name it more exactly, and binary content carries
        // "application/octet-stream" along as its fallback.
        if (declared_type == "text/plain" && is_text) return complete;
    }

    if (declared_type == "text/xml" || declared_type == "application/xml") {
        // The order of the operands matters: sniff_xml may lower `complete`, which is read only
        // after it returns false. With no tag found, 300 bytes or more make the declared type
        // final.
        return sniff_xml(data, length, result, complete) || complete;
    }

    if (ends_with(file_name, ".crx")) {
        // A shorter head lowers the flag even if the signature fails, so a 20-byte ".crx" file is
        // settled only by a match here or further down.
        complete = complete && length > kCrxSniffLength - 1;
        if (match_any(data, std::min(length, kCrxSniffLength), extension_package_signatures(),
                      result)) {
            return true;
        }
    }

    complete = complete && length > kOfficeSniffLength - 1;
    std::string office;
    // The tag goes to a separate string so that it never reaches the caller. A zip head whose name
    // has no listed extension leaves `result` alone and is named by the content table as
    // "application/zip".
    if (match_any(data, std::min(length, kOfficeSniffLength), office_signatures(), office)) {
        for (const OfficeExtension& ext : kOfficeExtensions) {
            // The whole tail including the dot must match, so "a.xlsx" does not end in ".xls" and
            // the order of the extensions is free.
            if (ends_with_ignoring_case(file_name, ext.extension)) {
                result = office_type(office == "CFB", ext.family);
                return true;
            }
        }
    }

    // Tests the declared type, not `result`: content that sniff_text has just called
    // "application/octet-stream" must still reach the content signatures.
    if (declared_type == "application/octet-stream") return complete;

    // A match is final even when `complete` is false, because more bytes would not change the head
    // that matched.
    if (match_any(data, length, content_signatures(), result)) return true;
    return complete;
}
