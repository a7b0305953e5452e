/*
 * Checks detect_mime_type, which looks at the first bytes of a file, its name and a declared type,
 * and gives a MIME type plus a flag that says whether those bytes settle it. Samples are put
 * together from hex bytes, literal text and zero padding, then passed as tables to run_cases,
 * which compares the type and the flag. Many cases exist for precedence: signatures against the
 * text or binary decision, content against the declared type, and container bytes against the file
 * extension. Others sit on either side of a length limit, where one more byte changes the flag.
 * The tests share no state and can run in any order.
 */
#include "storage/mime_sniff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "89 50 4E" -> bytes.
std::string hex(const std::string& text) {
    // Reads two digits at a time and skips single spaces. For "89 50" the digits at 0 and 1 give
    // 0x89, the space at 2 is passed over, and the digits at 3 and 4 give 0x50.
    std::string out;
    // Written as i + 1 < size so that an empty text ends at once; size() - 1 would wrap around to
    // a huge number. A single digit left at the end is dropped.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == ' ') continue;
        // std::stoi throws if the pair doesn't start with a hex digit, so a typing error in a
        // sample fails the test. Values from 0x80 up keep their bits in the cast, even where char
        // is signed.
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        // Steps over the second digit; the loop's own increment then moves past the pair.
        ++i;
    }
    return out;
}

// Binary filler (holds zero bytes, so never text-like).
std::string binary_tail(size_t n) { return std::string(n, '\0'); }

// One sample with its expected outcome. The tables fill the fields by position, so their order
// here must match the order in the rows.
struct Case {
    const char* name;
    std::string data;
    std::string file_name;
    // Empty means that no type was declared, in which case the content and the name decide.
    std::string declared;
    std::string type;
    // False where the bytes given are too few to settle the type, even though a provisional type
    // is still expected.
    bool complete;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects this text, so a call that returns without setting the result fails the
        // comparison.
        std::string result = "left over";
        const bool complete =
            detect_mime_type(c.data.data(), c.data.size(), c.file_name, c.declared, result);
        EXPECT_EQ(result, c.type);
        EXPECT_EQ(complete, c.complete);
    }
}

// Nearly all samples are padded with zero bytes, which rules out text/plain and forces the
// signature to decide. The svg sample is padded with spaces instead, so there the tag has to win
// over plain text.
TEST(MimeSniffTest, MagicNumbersWithAnUnspecifiedDeclaredType) {
    const std::string pad = binary_tail(24);
    run_cases({
        {"png", hex("89 50 4E 47 0D 0A 1A 0A") + pad, "a.bin", "", "image/png", true},
        {"jpeg", hex("FF D8 FF E0") + pad, "a", "", "image/jpeg", true},
        {"gif87a", "GIF87a" + pad, "a", "", "image/gif", true},
        {"gif89a", "GIF89a" + pad, "a", "", "image/gif", true},
        {"bmp", "BM" + pad, "a", "", "image/bmp", true},
        {"icon", hex("00 00 01 00") + pad, "a", "", "image/x-icon", true},
        {"pdf", "%PDF-1.7" + pad, "a", "", "application/pdf", true},
        {"postscript before the text rule", "%!PS-Adobe-3.0" + pad, "a", "",
         "application/postscript", true},
        {"gzip", hex("1F 8B 08") + pad, "a", "", "application/x-gzip", true},
        {"asf is wma", hex("30 26 B2 75 8E 66 CF 11 A6 D9 00 AA 00 62 CE 6C") + pad, "clip.wmv",
         "", "audio/x-ms-wma", true},
        {"real media", ".RMF" + pad, "a.rmvb", "", "audio/x-pn-realaudio", true},
        {"tiff little-endian", "II*" + pad, "a", "", "image/tiff", true},
        {"tiff big-endian", hex("4D 4D 00 2A") + pad, "a", "", "image/tiff", true},
        {"canon cr2 before tiff", hex("49 49 2A 00 10 00 00 0C 52") + pad, "a", "",
         "image/x-canon-cr2", true},
        {"id3 is mpeg audio", "ID3" + pad, "a", "", "audio/mpeg", true},
        {"ogg", "OggS" + pad, "a", "", "audio/ogg", true},
        {"webm", hex("1A 45 DF A3") + pad, "a", "", "video/webm", true},
        {"zip without an office name", hex("50 4B 03 04") + pad, "a.zip", "",
         "application/zip", true},
        {"rar", hex("52 61 72 21 1A 07 00") + pad, "a", "", "application/x-rar-compressed",
         true},
        {"7z", hex("37 7A BC AF 27 1C") + pad, "a", "", "application/x-7z-compressed", true},
        {"windows executable", "MZ" + pad, "a.exe", "", "application/octet-stream", true},
        {"svg tag", "<svg xmlns='x'>" + std::string(10, ' '), "a", "", "image/svg+xml", true},
        {"flac", "fLaC" + pad, "a", "", "audio/x-flac", true},
        {"metafile", hex("D7 CD C6 9A") + pad, "a", "", "application/x-msmetafile", true},
    });
}

// The four bytes after RIFF differ between the wav, avi and webp samples and must not matter. The
// "other riff" row repeats the webp row's four bytes with an unknown name after them, and falls
// back to application/octet-stream.
TEST(MimeSniffTest, WildcardsMatchAnyByteAnywhere) {
    const std::string pad = binary_tail(16);
    run_cases({
        {"wav", "RIFF" + hex("24 08 00 00") + "WAVEfmt " + pad, "a", "", "audio/wav", true},
        {"avi", "RIFF" + hex("00 10 00 00") + "AVI LIST" + pad, "a", "", "video/avi", true},
        {"webp", "RIFF" + hex("1A 00 00 00") + "WEBPVP8 " + pad, "a", "", "image/webp", true},
        {"other riff", "RIFF" + hex("1A 00 00 00") + "ABCDEFGH" + pad, "a", "",
         "application/octet-stream", true},
        {"mp4", hex("00 00 00 18") + "ftypmp42" + pad, "a", "", "video/mp4", true},
        {"3gpp", hex("00 00 00 14") + "ftyp3gp4" + pad, "a", "", "video/3gpp", true},
        {"3gpp avcl", hex("00 00 00 14") + "ftypavcl" + pad, "a", "", "video/3gpp", true},
        {"quicktime", hex("00 00 00 14") + "moov" + pad, "a", "", "video/quicktime", true},
        {"mp4 audio (iso)",
         hex("00 00 00 1C 66 74 79 70 69 73 6F 6D 00 00 02 00 69 73 6F 6D 69 73 6F 32 6D 70 34 "
             "31") +
             pad,
         "a", "", "audio/mp4", true},
        // The leading "." of ".RMF" is itself a wildcard.
        {"xRMF", "xRMF" + pad, "a", "", "audio/x-pn-realaudio", true},
    });
}

// A masked entry ignores the bits outside its mask. FB and F3 differ in one bit, but both give E0
// when masked with E0, so one entry covers both. B3 and BA share the upper half B, which C0 lacks.
TEST(MimeSniffTest, MaskedEntriesCompareTheMaskedBytes) {
    const std::string pad = binary_tail(16);
    run_cases({
        {"mpeg video B3", hex("00 00 01 B3") + pad, "a", "", "video/mpeg", true},
        {"mpeg video BA", hex("00 00 01 BA") + pad, "a", "", "video/mpeg", true},
        {"C0 is not mpeg video", hex("00 00 01 C0") + pad, "a", "", "application/octet-stream",
         true},
        {"mp3 frame FB", hex("FF FB 90 00") + pad, "a", "", "audio/mpeg", true},
        {"mp3 frame F3", hex("FF F3 90 00") + pad, "a", "", "audio/mpeg", true},
        // FF D8 masked with FF E0 is FF C0: not a frame header, so JPEG further down wins.
        {"jpeg is no mp3 frame", hex("FF D8 FF DB") + pad, "a", "", "image/jpeg", true},
    });
}

TEST(MimeSniffTest, ByteOrderMarksAndTextVersusBinary) {
    const std::string text100(100, 'a');
    const std::string text2000(2000, 'b');
    std::string bell = text2000;
    // Position 500 lies within the first 1024 bytes, so the bell turns the whole sample into
    // binary data.
    bell[500] = '\x07';
    std::string late_bell = text2000;
    // Position 1500 lies beyond the first 1024 bytes, so this bell must have no effect.
    late_bell[1500] = '\x07';
    std::string allowed = text2000;
    // These five control characters are common in real text and must not count as binary. They
    // stand at the start, well inside the examined range.
    allowed[1] = '\t';
    allowed[2] = '\n';
    allowed[3] = '\f';
    allowed[4] = '\r';
    allowed[5] = '\x1B';
    // The header is 9 bytes long, so position 20 falls in the body. The data thus counts as binary
    // while the PDF signature stays whole, and the signature has to win.
    std::string pdf_with_bell = "%PDF-1.4\n" + text2000;
    pdf_with_bell[20] = '\x07';

    // Plain text is settled from 1024 bytes on: 1023 are not enough. A UTF-16 mark settles it with
    // only 10 bytes, although the zero bytes after it would otherwise mean binary. A UTF-8 mark
    // followed by two letters, 5 bytes in all, stays unsettled.
    run_cases({
        {"short text is not settled", text100, "a.txt", "", "text/plain", false},
        {"long text is settled", text2000, "a.txt", "", "text/plain", true},
        {"1023 text bytes", std::string(1023, 'c'), "a", "", "text/plain", false},
        {"1024 text bytes", std::string(1024, 'c'), "a", "", "text/plain", true},
        {"a bell makes it binary", bell, "a.txt", "", "application/octet-stream", true},
        {"a bell after 1024 bytes is not seen", late_bell, "a", "", "text/plain", true},
        {"tab, lf, ff, cr and esc are text", allowed, "a", "", "text/plain", true},
        {"a signature wins over binary", pdf_with_bell, "a", "", "application/pdf", true},
        {"utf-16 be mark", hex("FE FF 00 41 00 42 00 43 00 44"), "a", "", "text/plain", true},
        {"utf-16 le mark", hex("FF FE 41 00 42 00 43 00 44 00"), "a", "", "text/plain", true},
        {"utf-8 mark with binary", hex("EF BB BF 00 01 02 03 04 05 06"), "a", "", "text/plain",
         true},
        {"utf-8 mark, short", hex("EF BB BF") + "hi", "a", "", "text/plain", false},
        {"shebang", "#!/bin/sh\necho hi\n", "run", "", "text/plain", true},
        {"mail", "From someone\n", "mbox", "", "text/plain", true},
        {"amr before shebang", "#!AMR\n" + binary_tail(8), "a", "", "audio/amr", true},
    });
}

// Data below the usual limits still gets a type, but mostly an unsettled one. A complete signature
// is the exception: the two bytes "MZ" settle the type, while seven bytes without a signature do
// not.
TEST(MimeSniffTest, ShortInputs) {
    std::string result = "x";
    // No data at all, with a null pointer and not just a zero length. The result must still be
    // set. The "empty" row below covers the zero length with a valid pointer.
    EXPECT_FALSE(detect_mime_type(nullptr, 0, "a", "", result));
    EXPECT_EQ(result, "text/plain");
    // Binary data is settled from 8 bytes on. Cutting the PNG signature shows how the fallback
    // changes: 89 50 4E holds no control byte and passes as text, while seven bytes reach 1A,
    // which is not among the allowed control characters, so they count as binary.
    run_cases({
        {"empty", "", "a", "", "text/plain", false},
        {"one control byte", hex("01"), "a", "", "application/octet-stream", false},
        {"seven binary bytes", hex("01 02 03 04 05 06 07"), "a", "", "application/octet-stream",
         false},
        {"eight binary bytes", hex("01 02 03 04 05 06 07 08"), "a", "", "application/octet-stream",
         true},
        {"cut png is text-like", hex("89 50 4E"), "a.png", "", "text/plain", false},
        {"bare MZ", "MZ", "a", "", "application/octet-stream", true},
        {"short jpeg", hex("FF D8 FF"), "a", "", "image/jpeg", true},
        {"pattern longer than the data", hex("89 50 4E 47 0D 0A 1A"), "a", "",
         "application/octet-stream", false},
    });
}

// The leading bytes choose the family, old compound file or zip, and the extension chooses the
// application within it. If the two disagree the bytes win: a compound file named .docx is still
// application/msword, and a zip named .doc gets the newer Word type.
TEST(MimeSniffTest, OfficeDocumentsByMagicNumberAndExtension) {
    const std::string cfb = hex("D0 CF 11 E0 A1 B1 1A E1") + binary_tail(32);
    const std::string zip = hex("50 4B 03 04 14 00 06 00") + binary_tail(32);
    // Expected in three rows: .docx, the upper-case name, and the zip named .doc.
    const std::string word_x =
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    // The last row has an office name but only "PK" of the zip signature, so the extension alone
    // must not produce an office type.
    run_cases({
        {"doc", cfb, "a.doc", "", "application/msword", true},
        {"xls", cfb, "a.xls", "", "application/vnd.ms-excel", true},
        {"ppt", cfb, "a.ppt", "", "application/vnd.ms-powerpoint", true},
        {"docx", zip, "a.docx", "", word_x, true},
        {"xlsx", zip, "a.xlsx", "",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", true},
        {"pptx", zip, "a.pptx", "",
         "application/vnd.openxmlformats-officedocument.presentationml.presentation", true},
        {"upper-case extension", zip, "REPORT.DOCX", "", word_x, true},
        {"compound file named docx", cfb, "a.docx", "", "application/msword", true},
        {"zip named doc", zip, "a.doc", "", word_x, true},
        {"compound file without office name", cfb, "a.msi", "", "application/octet-stream",
         true},
        {"zip without office name", zip, "a.jar", "", "application/zip", true},
        {"office name without magic", "PK" + binary_tail(30), "a.docx", "",
         "application/octet-stream", true},
    });
}

// A declared type steers the search but doesn't replace it. An image type gives way to the PNG
// signature, text/plain gives way to any signature found, and application/octet-stream is kept
// whatever the content.
TEST(MimeSniffTest, DeclaredTypes) {
    const std::string png = hex("89 50 4E 47 0D 0A 1A 0A") + binary_tail(8);
    // Exactly the eight signature bytes, so the seven-byte cut in the first row is one short of a
    // decision.
    const std::string cfb = hex("D0 CF 11 E0 A1 B1 1A E1");
    const std::string text(2000, 't');
    run_cases({
        {"office declared, 7 bytes", cfb.substr(0, 7), "a", "application/msword",
         "application/msword", false},
        {"office declared, 8 other bytes", "abcdefgh", "a", "application/msword",
         "application/octet-stream", true},
        {"office declared, compound file", cfb, "a", "application/vnd.ms-excel",
         "application/vnd.ms-excel", true},
        {"office declared, zip", hex("50 4B 03 04 00 00 00 00"), "a", "application/vnd.msword",
         "application/vnd.msword", true},
        {"declared text that is text", text, "a", "text/plain", "text/plain", true},
        {"declared short text", "hello", "a", "text/plain", "text/plain", false},
        {"declared text that is png", png, "a", "text/plain", "image/png", true},
        {"declared png", png, "a", "image/png", "image/png", true},
        {"declared jpeg, content png", png, "a", "image/jpeg", "image/png", true},
        {"declared octet-stream keeps it", png, "a", "application/octet-stream",
         "application/octet-stream", true},
        {"declared without slash is unspecified", text, "a", "binary", "text/plain", true},
        {"*/* is unspecified", png, "a", "*/*", "image/png", true},
        {"unknown/unknown is unspecified", text, "a", "unknown/unknown", "text/plain", true},
        {"declared type kept when nothing matches", "plain words", "a", "application/json",
         "application/json", true},
        {"declared type kept, short", "words", "a", "application/json", "application/json",
         false},
    });
}

// For a declared XML type the first real tag decides. The XML declaration and a DOCTYPE are
// stepped over, and tag names match in any case. Another tag such as <html> keeps the declared
// type and settles it; without a tag, nine bytes settle nothing.
TEST(MimeSniffTest, XmlFeeds) {
    const std::string decl = "<?xml version=\"1.0\"?>\n";
    const std::string pad(300, ' ');
    run_cases({
        {"rss", decl + "<rss version=\"2.0\">" + pad, "a", "text/xml", "application/rss+xml",
         true},
        {"atom, upper case", decl + "<FEED xmlns=\"x\">" + pad, "a", "application/xml",
         "application/atom+xml", true},
        {"doctype skipped", decl + "<!DOCTYPE rss>\n<rss>" + pad, "a", "text/xml",
         "application/rss+xml", true},
        {"other tag", decl + "<html>" + pad, "a", "text/xml", "text/xml", true},
        {"short, no tag", "just text", "a", "text/xml", "text/xml", false},
        {"short, other tag", "<html>", "a", "text/xml", "text/xml", true},
    });
}

// A package needs both its leading bytes and a name ending in lower-case ".crx"; a folder in front
// of the name doesn't matter. Versions 2 and 3 are accepted and 4 is not.
TEST(MimeSniffTest, BrowserExtensionPackages) {
    const std::string v2 = hex("43 72 32 34 02 00 00 00") + binary_tail(40);
    const std::string v3 = hex("43 72 32 34 03 00 00 00") + binary_tail(40);
    // Eight bytes are enough to accept a package. The last row differs from the general rule: nine
    // unknown bytes would be settled as binary under another name, but stay open under a .crx
    // name.
    run_cases({
        {"version 2", v2, "ext.crx", "", "application/x-chrome-extension", true},
        {"version 3", v3, "dir/ext.crx", "", "application/x-chrome-extension", true},
        {"upper-case name is not tested", v2, "EXT.CRX", "", "application/octet-stream", true},
        {"version 4 is no package", hex("43 72 32 34 04 00 00 00") + binary_tail(40), "ext.crx",
         "", "application/octet-stream", true},
        {"short package", v2.substr(0, 8), "ext.crx", "", "application/x-chrome-extension",
         true},
        {"short other bytes", hex("01 02 03 04 05 06 07 08 09"), "ext.crx", "",
         "application/octet-stream", false},
    });
}

}  // namespace
