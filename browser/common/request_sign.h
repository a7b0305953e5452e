#pragma once
// Signing of the service's web API requests, shared by the transfers and the page functions
// that make a sign for the pages.

#include <cstdint>
#include <functional>
#include <string>

// The key the application and the service share.
inline constexpr const char* kRequestSigningKey = "e41b9d03f6a2c857b0e93d1f4a68c2b5";

// 40 upper-case hexadecimal digits: SHA-1 of text + "&key=" + kRequestSigningKey.
std::string MakeRequestSign(const std::string& text);

// Whole seconds since 1970-01-01 UTC times 1000.
int64_t RequestTimestamp();

// The random draws of the Windows C run-time, kept per thread: seeding with the tick count and
// drawing rand(). Two seeds with one tick give the same draws; threads never disturb each
// other's sequence.
void SeedThreadRandomFromTick();
// One draw, 0..32767.
int32_t ThreadRandom();
// 16 draws, each modulo 255, as "%02x": 32 lower-case hexadecimal digits (never "ff").
std::string RandomHex32();
// The tick the seed is read from (platform::TickCount32 by default); an empty function
// restores it. For tests.
void SetRandomTickSourceForTesting(std::function<uint32_t()> source);
