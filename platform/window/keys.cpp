/*
 * Turns X keysyms into Win32 virtual-key codes and tells which keysyms count as extended keys. The
 * lookup tries printable ASCII in a table built at compile time, then keypad digits and function
 * keys by arithmetic on contiguous ranges, then a list of pairs. The extended-key test takes the
 * keysym rather than the code, because codes such as VK_HOME and VK_RETURN come from both a main
 * and a keypad keysym. Nothing here keeps state between calls.
 */
#include "platform/window/keys.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {
namespace {

// Keysyms of the function keys and the keypad, by value.
constexpr std::pair<uint32_t, int32_t> kSpecial[] = {
    {0xfe03, VK_RMENU},      // ISO_Level3_Shift (AltGr)
    {0xfe20, VK_TAB},        // ISO_Left_Tab (Shift+Tab)
    {0xff08, VK_BACK},       {0xff09, VK_TAB},      {0xff0b, VK_CLEAR},   {0xff0d, VK_RETURN},
    {0xff13, VK_PAUSE},      {0xff14, VK_SCROLL},   {0xff15, VK_SNAPSHOT}, {0xff1b, VK_ESCAPE},
    {0xff50, VK_HOME},       {0xff51, VK_LEFT},     {0xff52, VK_UP},      {0xff53, VK_RIGHT},
    {0xff54, VK_DOWN},       {0xff55, VK_PRIOR},    {0xff56, VK_NEXT},    {0xff57, VK_END},
    {0xff58, VK_CLEAR},      {0xff60, VK_SELECT},   {0xff61, VK_SNAPSHOT}, {0xff62, VK_EXECUTE},
    {0xff63, VK_INSERT},     {0xff67, VK_APPS},     {0xff6a, VK_HELP},    {0xff6b, VK_PAUSE},
    {0xff7f, VK_NUMLOCK},    {0xff80, VK_SPACE},    {0xff89, VK_TAB},     {0xff8d, VK_RETURN},
    {0xff95, VK_HOME},       {0xff96, VK_LEFT},     {0xff97, VK_UP},      {0xff98, VK_RIGHT},
    {0xff99, VK_DOWN},       {0xff9a, VK_PRIOR},    {0xff9b, VK_NEXT},    {0xff9c, VK_END},
    {0xff9d, VK_CLEAR},      {0xff9e, VK_INSERT},   {0xff9f, VK_DELETE},  {0xffaa, VK_MULTIPLY},
    {0xffab, VK_ADD},        {0xffac, VK_SEPARATOR}, {0xffad, VK_SUBTRACT}, {0xffae, VK_DECIMAL},
    {0xffaf, VK_DIVIDE},     {0xffbd, VK_OEM_PLUS},
    {0xffe1, VK_SHIFT},      {0xffe2, VK_SHIFT},    {0xffe3, VK_CONTROL}, {0xffe4, VK_CONTROL},
    {0xffe5, VK_CAPITAL},    {0xffe7, VK_LWIN},     {0xffe8, VK_RWIN},    {0xffe9, VK_MENU},
    {0xffea, VK_MENU},       {0xffeb, VK_LWIN},     {0xffec, VK_RWIN},    {0xffff, VK_DELETE},
    {0x1008ff11, VK_VOLUME_DOWN}, {0x1008ff12, VK_VOLUME_MUTE}, {0x1008ff13, VK_VOLUME_UP},
    {0x1008ff14, VK_MEDIA_PLAY_PAUSE}, {0x1008ff15, VK_MEDIA_STOP}, {0x1008ff16, VK_MEDIA_PREV_TRACK},
    {0x1008ff17, VK_MEDIA_NEXT_TRACK},
};

// Printable ASCII keysyms (their values are the characters) on a US layout.
constexpr std::array<int32_t, 128> BuildAscii() {
    // Zero-filled, so control characters, which get no entry below, read as "no virtual key".
    std::array<int32_t, 128> t{};
    t[' '] = VK_SPACE;
    for (int c = '0'; c <= '9'; ++c) t[c] = c;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = c;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = c - 'a' + 'A';
    const char shifted_digits[] = ")!@#$%^&*(";
    // The index in the string is the digit on the same key: '@' is at 2 and gives '2'. The bound
    // of 10 leaves out the terminating null, which would otherwise fill entry 0.
    for (int d = 0; d < 10; ++d) t[static_cast<unsigned char>(shifted_digits[d])] = '0' + d;
    t[';'] = t[':'] = VK_OEM_1;
    t['='] = t['+'] = VK_OEM_PLUS;
    t[','] = t['<'] = VK_OEM_COMMA;
    t['-'] = t['_'] = VK_OEM_MINUS;
    t['.'] = t['>'] = VK_OEM_PERIOD;
    t['/'] = t['?'] = VK_OEM_2;
    t['`'] = t['~'] = VK_OEM_3;
    t['['] = t['{'] = VK_OEM_4;
    t['\\'] = t['|'] = VK_OEM_5;
    t[']'] = t['}'] = VK_OEM_6;
    t['\''] = t['"'] = VK_OEM_7;
    return t;
}

constexpr std::array<int32_t, 128> kAscii = BuildAscii();

}  // namespace

int32_t KeysymToVirtualKey(uint32_t keysym) {
    // The bound equals the table size; a larger keysym must not reach this index.
    if (keysym < 0x80) return kAscii[keysym];
    if (keysym >= 0xffb0 && keysym <= 0xffb9) return VK_NUMPAD0 + static_cast<int32_t>(keysym - 0xffb0);
    // The range spans 24 keys: 0xffbe gives VK_F1, and 0xffd5 gives 0x70 + 0x17 = 0x87, VK_F24.
    if (keysym >= 0xffbe && keysym <= 0xffd5) return VK_F1 + static_cast<int32_t>(keysym - 0xffbe);
    // Each keysym is listed once, so the order of the pairs does not affect the result.
    for (const auto& [sym, vk] : kSpecial)
        if (sym == keysym) return vk;
    return 0;
}

bool IsExtendedKeysym(uint32_t keysym) {
    switch (keysym) {
        // The keypad twins are left to the default: 0xff50 and 0xff95 both map to VK_HOME, but
        // only the first is extended.
        case 0xff50: case 0xff51: case 0xff52: case 0xff53: case 0xff54:  // Home, arrows
        case 0xff55: case 0xff56: case 0xff57: case 0xff63: case 0xffff:  // PgUp/Dn, End, Ins, Del
        case 0xff8d: case 0xffaf:                                          // KP_Enter, KP_Divide
        // Left Control (0xffe3) and left Alt (0xffe9) share their codes with the right-hand keys,
        // so this result is what separates the sides.
        case 0xffe4: case 0xffea: case 0xfe03:                             // right Control, right Alt
        case 0xff7f: case 0xff67:                                          // Num Lock, Menu
        case 0xffeb: case 0xffec:                                          // Super
            return true;
        default:
            return false;
    }
}

}  // namespace platform
