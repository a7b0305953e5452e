#pragma once

#include <string>
#include <string_view>

// SHA-1 (FIPS 180-4) of a byte string: the 20 raw digest bytes, in the standard's order.
std::string sha1_digest(std::string_view bytes);
