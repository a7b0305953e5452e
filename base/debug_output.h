#pragma once
// Debugger output: short trace texts that go to the trace sink (platform/trace.h), never to
// the process log or stdout.

#include <string>

// Sends a UTF-8 text as it is.
void OutputDebugStringA(const std::string& text);
// Sends a wide text (converted to UTF-8).
void OutputDebugStringW(const std::u16string& text);

// printf-style; formats the whole text (no length limit) and sends it.
void OutputDebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same with a wide format, as vbase::FormatWideString reads it ("%s" takes a
// const char16_t*, "%hs" a UTF-8 const char*).
void OutputDebugPrintfW(const char16_t* format, ...);
