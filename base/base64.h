#pragma once
// Standard Base64 (RFC 4648, "+" "/" and "=" padding) and hexadecimal texts of bytes.

#include <string>

inline constexpr char BASE64_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 3 bytes give 4 characters; a last group of 1 or 2 bytes ends with "==" or "=".
std::string Base64Encode(const std::string& bytes);
// Decodes up to the first "=" or the first character outside the alphabet; a final group of
// 2 or 3 characters gives 1 or 2 bytes, a single leftover character nothing. Never fails.
std::string Base64Decode(const std::string& text);

// Two characters per byte, high four bits first; a character that is not a hexadecimal digit
// counts 0; a last odd character is ignored.
std::string HexToBytes(const std::string& text);
// Two upper-case hexadecimal digits per byte, no separator.
std::string BytesToHex(const std::string& bytes);
