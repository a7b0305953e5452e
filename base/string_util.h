#pragma once
// Base string, conversion and path utilities.
//
// printf-style formatting into new texts, strict conversion between UTF-8 and UTF-16, the
// paths of the running program and of the temporary folder, splitting paths, creating a
// directory tree and writing a whole file. Failures come back as results (an empty text,
// false, -1), never as exceptions. Wide texts are UTF-16. Paths accept "\" and "/" as
// separators; the directories produced here end with "/".

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace vbase {

// A module handle; nullptr names the executable (the only module on Linux).
using ModuleHandle = const void*;

// printf-style formatting. A text of 32 Mi characters or more, or a formatting error, gives "".
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

// The same for wide texts. In the wide format "%s" takes a `const char16_t*`, "%hs" and "%S" a
// UTF-8 `const char*`, "%c" a char16_t (passed as int); the numeric conversions are those of printf
// (with "ll", "l", "h", "hh", "z", "j", "t", "L" and "I64" size prefixes). Any unknown
// conversion is a formatting error.
std::u16string FormatWideString(const char16_t* format, ...);
std::u16string FormatWideStringV(const char16_t* format, va_list args);

// Strict UTF-8 to UTF-16: any ill-formed or truncated sequence anywhere gives "".
// A zero byte is an ordinary character.
std::u16string Utf8ToUtf16(const std::string& utf8);
// Whether the text is well-formed UTF-8 by the same rules ("" is).
bool IsUtf8(const std::string& text);

// UTF-16 to UTF-8: "" only when the text ends with a high surrogate; other unpaired
// surrogates are written as three bytes each.
std::string Utf16ToUtf8(const std::u16string& utf16);

// Full path of the module's file ("" on failure).
std::u16string ModuleFilePath(ModuleHandle module = nullptr);
// Directory of the module, with its trailing separator ("" on failure).
std::u16string ModuleDirectory(ModuleHandle module = nullptr);
// File name of the module ("" on failure).
std::u16string ModuleFileName(ModuleHandle module = nullptr);
// The same for the module holding the base runtime (the executable).
std::u16string CurrentModuleDirectory();
std::u16string CurrentModuleFileName();

// The temporary folder, with its trailing separator ("" on failure).
std::u16string TempDirectory();

// Directory part of `path` with its separator; false (and `dir` emptied) when the path has no
// separator after its first character.
bool DirectoryOfPath(const std::u16string& path, std::u16string& dir);

// File-name part of `path` (after its last "\", else its last "/"); the whole path when it has
// no separator; false for an empty path or one ending with the separator.
bool FileNameOfPath(const std::u16string& path, std::u16string& name);

// Splits a path into components; a component followed by a separator ends with "/" (so a
// leading separator gives the component "/"); runs of separators count as one.
// False only without a path (nullptr) or without components.
bool SplitPathComponents(const char16_t* path, std::vector<std::u16string>& components);
bool SplitPathComponents(const std::u16string& path, std::vector<std::u16string>& components);

// Creates every missing level of the directory path, private (0700); true when it exists
// afterwards.
bool CreateDirectoryTree(const char16_t* path);
bool CreateDirectoryTree(const std::u16string& path);

// Writes `bytes` into the file, replacing it; a new file is private (0600). The byte count, or
// -1 on failure.
int32_t WriteWholeFile(const std::u16string& path, const std::string& bytes);

}  // namespace vbase
