#pragma once
// The text engine behind text-entry controls: plain Unicode text laid out with pango, one
// character format and one paragraph alignment for the whole text (both from the host),
// selection, caret, hit testing, editing keys, clipboard, undo, scroll ranges and natural size,
// driven by window messages and answering through the host's callbacks (ui/text_host.h).
//
// The text is UTF-16; every index, length and the maximum length count UTF-16 units, and a
// caret or selection edge never falls inside a surrogate pair or a "\r\n". Lone surrogates are
// kept as they are and drawn as replacement characters. Coordinates are those of the host's
// client rectangle (window client coordinates).
//
// Made by CreateTextServices with one reference; the last Release deletes it. It does not hold
// a reference on its host (the host owns it).
//
// Thread: the UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ui/text_host.h"

namespace ui {

class TextServices : public IUnknown {
public:
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // S_FALSE for a message the engine does not handle; `result` (may be none) gets the
    // message's answer.
    HRESULT TxSendMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam,
                          platform::LResult* result);
    // Draws into `dc` with `bounds` as the client rectangle (none: the host's), clipped to
    // `update` (none: everything).
    HRESULT TxDraw(uint32_t aspect, int32_t lindex, void* aspect_info, void* target_device,
                   DrawTarget* dc, DrawTarget* target_dc, const Rect* bounds,
                   const Rect* metafile_bounds, const Rect* update, void* continue_callback,
                   uint32_t continue_data, int32_t view_id);
    // TXTNS_FITTOCONTENT: `*height` = the text's height at `*width` (wrapped when the word-wrap
    // bit is set); a width of 0 measures the unwrapped text, whose width goes to `*width`.
    HRESULT TxGetNaturalSize(uint32_t aspect, DrawTarget* dc, void* target_device,
                             DrawTarget* target_dc, uint32_t mode, const Size* extent,
                             int32_t* width, int32_t* height);
    // Replaces the whole text (up to its first zero character); clears the undo history.
    HRESULT TxSetText(std::u16string_view text);
    HRESULT TxGetText(std::u16string* text);
    HRESULT OnTxSetCursor(uint32_t aspect, int32_t lindex, void* aspect_info,
                          void* target_device, DrawTarget* dc, DrawTarget* target_dc,
                          const Rect* client, int32_t x, int32_t y);
    // Plain property bits take their value from `bits`; for a *CHANGE bit in `mask` the engine
    // asks the host again for that property.
    HRESULT OnTxPropertyBitsChange(uint32_t mask, uint32_t bits);
    HRESULT OnTxInPlaceActivate(const Rect* client);
    HRESULT OnTxInPlaceDeactivate();

    // Refuses every creation while set (the host then works without text).
    static void SetRefuseCreationForTesting(bool refuse);

    // Internal state, not part of the interface.
    class Impl;

private:
    friend HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** out);
    explicit TextServices(ITextHost* host);
    ~TextServices() override;

    uint32_t refs_ = 1;
    std::unique_ptr<Impl> impl_;
};

// Makes an engine for `host` (the outer object must be none) and gives it in `*out` with one
// reference. E_FAIL (and `*out` none) while creation is refused for a test.
HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** out);

}  // namespace ui
