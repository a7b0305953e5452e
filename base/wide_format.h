#pragma once
// printf-style formatting with a UTF-16 format, shared by the wide formatting helpers.
//
// Conversions: "%s" takes a const char16_t* (nullptr prints "(null)"), "%hs" and "%S" a UTF-8
// const char*, "%c" a char16_t passed as int, "%%" a percent sign; d i u o x X e E f F g G a A
// and p as printf reads them, with the size prefixes hh h l ll L z j t and I64; flags "-+ #0",
// width and precision (also "*"). Anything else ("%n" included) is a formatting error.

#include <cstdarg>
#include <string>

namespace base_internal {

// Appends the formatted text to `out`; false on a formatting error.
bool FormatWide(const char16_t* format, va_list args, std::u16string& out);

}  // namespace base_internal
