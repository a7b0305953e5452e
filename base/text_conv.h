#pragma once
// Conversions between ANSI, UTF-8 and UTF-16 texts that never fail.
//
// The ANSI code page is UTF-8 on Linux, so AnsiToUtf8 and Utf8ToAnsi keep well-formed text as
// it is. Every converter takes the code page of its ANSI side as an optional last argument
// (platform::kCodePageGbk for GBK texts, for example). What cannot be decoded or mapped is
// replaced (U+FFFD, or the code page's default character); an empty input gives an empty
// output; every result ends at its first zero unit.
//
// The strict pair vbase::Utf8ToUtf16 / vbase::Utf16ToUtf8 is in base/string_util.h.

#include <string>

#include "base/string_helpers.h"
#include "platform/code_page.h"

std::string AnsiToUtf8(const std::string& ansi, unsigned code_page = platform::kCodePageAnsi);
std::string Utf8ToAnsi(const std::string& utf8, unsigned code_page = platform::kCodePageAnsi);

// A leading U+FEFF (byte-order mark) is removed from the result.
std::u16string AnsiToWide(const std::string& ansi, unsigned code_page = platform::kCodePageAnsi);
std::string WideToAnsi(const std::u16string& wide, unsigned code_page = platform::kCodePageAnsi);

std::u16string Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::u16string& wide);
