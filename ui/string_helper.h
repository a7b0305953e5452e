#pragma once
// The small text functions every part of the toolkit shares: formatting, splitting, replacing,
// trimming, slash normalising and the conversions between byte texts and UTF-16.
//
// The UTF-8 decoders here are lenient on purpose: skins and the language file are read with
// them, and a damaged byte must cost one U+FFFD, not the whole text (vbase::Utf8ToUtf16 is the
// strict one and empties its result instead).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui::StringHelper {

// printf-style formatting with a UTF-16 format, as vbase::FormatWideString reads it ("%s" takes
// a const char16_t*, "%hs" a UTF-8 const char*). "" for a formatting error or a result of
// 33,554,432 characters or more.
std::u16string Printf(const char16_t* format, ...);

// Zero-terminated UTF-8 to UTF-16; each ill-formed part becomes U+FFFD. False (and `out` empty)
// only without a text (nullptr).
bool Utf8ToUtf16(const char* utf8, std::u16string& out);

// The whole byte string (zero bytes included) in `code_page` (65001 UTF-8, 936 GBK, ...) to
// UTF-16. Always true; a code page the system does not know gives "".
bool MbcsToUnicode(const std::string& bytes, std::u16string& out, unsigned code_page);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. Always true.
bool UnicodeToUtf8(const std::u16string& text, std::string& out);

// The pieces between any of the delimiter characters, in order, empty pieces dropped.
std::vector<std::u16string> Split(const std::u16string& text, const std::u16string& delimiters);

// Replaces every non-overlapping occurrence of `find`, left to right; text brought in by a
// replacement is not searched again. Returns the number of replacements; 0 for an empty `find`.
int ReplaceAll(const std::u16string& find, const std::u16string& replace, std::u16string& text);

// Removes trailing blanks and characters with a code below 30 (30 and 31 stay).
void TrimRight(std::u16string& text);

// Every '/' becomes '\', then each pair of backslashes becomes one in one left-to-right pass
// (so three in a row become two).
std::u16string NormalizeSlashes(const std::u16string& text);

}  // namespace ui::StringHelper

namespace ui {

// True for the characters the language file and the string helpers trim: blanks and codes
// below 30.
inline bool IsTrimmedChar(char16_t c) { return c == u' ' || c < 30; }

// The longest grapheme cluster laid out whole: a base and a few dozen marks. Longer ones (a page
// may send "a" with thirty thousand accents) are cut, as pango's work on one cluster grows with
// its square and one cluster fills one line however long it is.
inline constexpr size_t kLongestShownCluster = 32;

// The end of the beginning of `text` that is laid out when at most `units` UTF-16 units of it can
// show: after the last whole cluster within `units`, else (a first cluster longer than that) at
// the last code point within it; never past the first kLongestShownCluster units of a cluster.
// Never inside a surrogate pair or a CR LF. Reads no further than the end it returns, plus one
// cluster.
size_t ShownTextEnd(std::u16string_view text, size_t units);
// The same, also ending after the `breaks`-th line break (CR LF, CR, LF, U+2028, U+2029) when
// one comes sooner: texts of many short lines.
size_t ShownTextEnd(std::u16string_view text, size_t units, size_t breaks);

// The most UTF-16 units of one text laid out for a box however large: more than a screen shows
// of any text in the toolkit's fonts, and little enough that pango lays it out within a frame.
inline constexpr size_t kMostShownUnits = 16384;
// The side of the largest screen a text is laid out for where its box sets no bound.
inline constexpr int32_t kShownScreenSide = 8192;

// The stock GUI font's pixel height: no line of a tip or a window title the system draws is lower.
inline constexpr int32_t kStockLineHeight = 12;

// The end of the beginning of `text` that a box of `width` x `height` pixels (-1: unbounded,
// taken as a screen's) can show in lines at least `line` pixels tall, whose glyphs are rarely
// narrower than a sixth of that: what fills those lines with two to spare, after whole clusters
// (ShownTextEnd), never more than kMostShownUnits. Every text of any length is cut with it before
// it is measured or laid out, so its length and shape (a long run of marks, many short lines, no
// break chances) cost no more than what shows.
size_t BoxedTextEnd(std::u16string_view text, int32_t width, int32_t height, int32_t line);

// A toolkit path as the file system takes it: UTF-8, with "\" turned into "/".
std::string ToNativePath(const std::u16string& path);

}  // namespace ui
