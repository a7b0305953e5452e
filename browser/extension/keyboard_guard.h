#pragma once
// Which document of a page may hold the keyboard. The engine lets any frame take the focus by
// script (window.focus(), element.focus(), autofocus), so a foreign frame inside one of our pages
// could take the keys typed into our page. A document that is not ours holds the keyboard only
// after the user's press landed in it; its script never hears of losing the keyboard to a press
// elsewhere, whose user gesture would otherwise be its to spend (an address opened outside).

#include <webkit2/webkit-web-extension.h>

#include <cstdint>

namespace vux_comp {

// The frame of the given id, if the extension knows it (none otherwise).
using FrameLookup = WebKitFrame* (*)(int64_t id);

void InitKeyboardGuard(WebKitWebExtension* extension, FrameLookup lookup);

// At each new document of `frame`, before any of its script. `own`: one of the application's pages.
void InstallKeyboardGuard(WebKitWebPage* page, WebKitFrame* frame, bool own);

// Just before the engine gets a key (`key`) or a press of the user: see kUserInputMessage.
void KeyboardBeforeInput(WebKitWebPage* page, bool key);

}  // namespace vux_comp
