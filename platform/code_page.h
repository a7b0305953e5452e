#pragma once
// Conversions between byte texts in a code page and UTF-16.
//
// Code page numbers are the Windows ones the system uses: kCodePageAnsi (0, "CP_ACP") and
// kCodePageUtf8 (65001) are UTF-8 on Linux; any other number N is converted by iconv as "CPN"
// (936 is GBK). The conversions never fail: bytes that do not decode become U+FFFD, characters
// the target code page lacks become its default character ("?" for the legacy pages, U+FFFD for
// UTF-8, where an unpaired surrogate is the only unmappable unit). A code page that iconv does
// not know converts nothing (empty result).

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr unsigned kCodePageAnsi = 0;
inline constexpr unsigned kCodePageUtf8 = 65001;
inline constexpr unsigned kCodePageGbk = 936;

// Bytes in `code_page` to UTF-16. Zero bytes are converted like any other character.
std::u16string MultiByteToWide(unsigned code_page, std::string_view bytes);

// UTF-16 to bytes in `code_page`.
std::string WideToMultiByte(unsigned code_page, std::u16string_view text);

// Appends the UTF-8 form of the code point `c` (up to U+10FFFF; surrogates as they are).
void AppendUtf8(std::string& out, uint32_t c);

// True when `code_page` stands for UTF-8 here (the ANSI page and 65001).
bool IsUtf8CodePage(unsigned code_page);

}  // namespace platform
