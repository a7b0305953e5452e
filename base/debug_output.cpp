/*
 * Passes finished or printf-style text to platform::Trace as UTF-8, converting wide text first. A
 * null format, or one that cannot be formatted, sends nothing, while a failed allocation during
 * formatting sends a fixed notice instead.
 */
#include "base/debug_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/wide_format.h"
#include "platform/code_page.h"
#include "platform/trace.h"

namespace {

// A constant, so reporting the failure needs no formatting.
constexpr char kAllocationFailed[] = "输出调试信息错误，分配空间失败\n";

}  // namespace

void OutputDebugStringA(const std::string& text) { platform::Trace(text); }

void OutputDebugStringW(const std::u16string& text) {
    platform::Trace(platform::WideToMultiByte(platform::kCodePageUtf8, text));
}

void OutputDebugPrintf(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    // Measuring consumes an argument list, so it works on a copy and leaves args for the second
    // pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        va_end(args);
        return;
    }
    // One byte more than the measured length, for the terminator vsnprintf writes; Trace is given
    // the length without it.
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!buffer) {
        va_end(args);
        platform::Trace(kAllocationFailed);
        return;
    }
    std::vsnprintf(buffer, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    platform::Trace(std::string_view(buffer, static_cast<size_t>(length)));
    std::free(buffer);
}

void OutputDebugPrintfW(const char16_t* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    std::u16string text;
    bool ok = false;
    try {
        ok = base_internal::FormatWide(format, args, text);
    } catch (const std::bad_alloc&) {
        // Each return path after va_start has to end args itself.
        va_end(args);
        platform::Trace(kAllocationFailed);
        return;
    }
    va_end(args);
    if (ok) platform::Trace(platform::WideToMultiByte(platform::kCodePageUtf8, text));
}
