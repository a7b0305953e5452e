#pragma once
// Version text and system error texts.

#include <string>

// A key of the file's version resource. Only the running executable carries one here: for it
// "FileVersion" and "ProductVersion" give the compiled-in version (KESTO_VERSION); any other
// file or key gives "".
std::string GetFileVersionString(const std::string& file_path, const std::string& key);

// "在执行" + operation + "时发生错误[" + errno + "]:" + the system's text for it + CR LF
// (the text part empty when the system has none).
std::string LastErrorText(const std::string& operation);
