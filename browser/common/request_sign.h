#pragma once
// Signing of the service's web API requests, shared by the transfers and the page functions
// that make a sign for the pages.

#include <cstdint>
#include <string>

// The key the application and the service share.
inline constexpr const char* kRequestSigningKey = "e41b9d03f6a2c857b0e93d1f4a68c2b5";

// 40 upper-case hexadecimal digits: SHA-1 of text + "&key=" + kRequestSigningKey.
std::string MakeRequestSign(const std::string& text);

// Whole seconds since 1970-01-01 UTC times 1000.
int64_t RequestTimestamp();

// 16 draws of the calling thread's generator (browser/common/thread_random.h), each modulo
// 255, as "%02x": 32 lower-case hexadecimal digits (never "ff").
std::string RandomHex32();
