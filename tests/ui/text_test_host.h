/*
 * Gives the text engine a host made of plain public fields, so that a test can run it without a
 * window. A test adjusts the format, rectangle and property fields, then calls Start, which passes
 * the host itself to CreateTextServices. From then on the helpers drive the engine through
 * services, while the engine calls back into the same object to read its settings and leave its
 * requests in the recording fields. The helpers need a Start that succeeded. The host holds one
 * reference on the engine until Drop or its destructor gives it back.
 */
#pragma once
// A recording text host for the engine's tests and benchmarks: answers every callback from
// plain fields and keeps what the engine asked for (scroll ranges and positions, caret,
// notifications, timers, capture).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/text_host.h"
#include "ui/text_services.h"

namespace ui::test {

// A started host must stay where it is and must not be copied: the engine was given its address,
// and a copy would release the same services pointer a second time.
class FakeTextHost : public ITextHost {
public:
    FakeTextHost() {
        char_format.cbSize = sizeof(CHARFORMAT2W);
        char_format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_FACE | CFM_COLOR |
                             CFM_SIZE;
        // The height is in twips, 1440 to the inch, so at 96 DPI 240 / 1440 * 96 gives the 16
        // pixels.
        char_format.yHeight = 240;  // 16 px
        const std::u16string face = u"system";
        // copy writes the six characters without a terminator, so the rest of szFaceName has to be
        // zero beforehand.
        face.copy(char_format.szFaceName, face.size());
        para_format.cbSize = sizeof(PARAFORMAT2);
        para_format.dwMask = PFM_ALL;
        para_format.wAlignment = PFA_LEFT;
        para_format.cTabCount = 1;
        // One tab stop at 720 twips, which is half an inch or 48 pixels at 96 DPI.
        para_format.rgxTabs[0] = 720;
    }
    // The engine is released in the destructor's body, while the fields that its last callbacks
    // may touch still exist.
    ~FakeTextHost() override { Drop(); }

    // Makes the engine from the fields as they stand.
    TextServices* Start() {
        // A second Start replaces the engine. Dropping the old one first also leaves services null
        // if the creation below fails.
        Drop();
        IUnknown* unknown = nullptr;
        if (CreateTextServices(nullptr, this, &unknown) != S_OK) return nullptr;
        // The reference that came with the new object is kept here without another AddRef, and
        // Drop gives it back.
        services = static_cast<TextServices*>(unknown);
        return services;
    }
    void Drop() {
        if (services) services->Release();
        services = nullptr;
    }

    platform::LResult Send(uint32_t message, platform::WParam w = 0, platform::LParam l = 0) {
        // Stays 0 if the engine writes no result. The status returned by TxSendMessage is not
        // looked at.
        platform::LResult r = 0;
        services->TxSendMessage(message, w, l, &r);
        return r;
    }
    std::u16string Text() {
        std::u16string t;
        services->TxGetText(&t);
        return t;
    }
    CHARRANGE Sel() {
        CHARRANGE r;
        // The message carries its output structure as an address in the LParam, so r only has to
        // live until Send returns.
        Send(EM_EXGETSEL, 0, reinterpret_cast<platform::LParam>(&r));
        return r;
    }
    void SetSel(int32_t min, int32_t max) {
        CHARRANGE r{min, max};
        Send(EM_EXSETSEL, 0, reinterpret_cast<platform::LParam>(&r));
    }
    int32_t NaturalHeight(int32_t width) {
        // The width goes in and out through w. Only the height is returned, so a width changed by
        // the engine is lost to the caller.
        int32_t w = width, h = 0;
        services->TxGetNaturalSize(DVASPECT_CONTENT, nullptr, nullptr, nullptr,
                                   TXTNS_FITTOCONTENT, nullptr, &w, &h);
        return h;
    }
    int32_t NaturalWidth() {
        int32_t w = 0, h = 0;
        services->TxGetNaturalSize(DVASPECT_CONTENT, nullptr, nullptr, nullptr,
                                   TXTNS_FITTOCONTENT, nullptr, &w, &h);
        return w;
    }
    int Count(uint32_t code) const {
        int n = 0;
        // The comparison adds 1 or 0, so repeated notifications are counted separately. The list
        // is never emptied here; a test that wants a fresh count has to clear it.
        for (uint32_t c : notifications) n += c == code;
        return n;
    }

    // ---- IUnknown
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        *out = nullptr;
        // No reference is added for the pointer handed out, because this object is not counted.
        if (iid == IID_IUnknown || iid == IID_ITextHost) {
            *out = this;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The count is constant and Release never deletes: the host lives as long as the test's own
    // variable, whatever the engine does with its references.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    // ---- ITextHost
    DrawTarget* TxGetDC() override { return nullptr; }
    int32_t TxReleaseDC(DrawTarget*) override { return 1; }
    bool TxShowScrollBar(int32_t, bool) override { return true; }
    bool TxEnableScrollBar(int32_t, int32_t) override { return true; }
    bool TxSetScrollRange(int32_t bar, int32_t min, int32_t max, bool) override {
        // The latest range wins. A bar the engine never mentioned has no entry, which tells it
        // apart from one set to {0, 0}.
        ranges[bar] = {min, max};
        return true;
    }
    bool TxSetScrollPos(int32_t bar, int32_t position, bool) override {
        positions[bar] = position;
        return true;
    }
    void TxInvalidateRect(const Rect*, bool) override { ++invalidations; }
    void TxViewChange(bool) override {}
    bool TxCreateCaret(void*, int32_t width, int32_t height) override {
        caret_size = {width, height};
        return true;
    }
    bool TxShowCaret(bool show) override {
        caret_shown = show;
        return true;
    }
    bool TxSetCaretPos(int32_t x, int32_t y) override {
        caret = {x, y};
        // Counts calls, not changes, so setting the same position twice adds 2.
        ++caret_moves;
        return true;
    }
    bool TxSetTimer(uint32_t id, uint32_t) override {
        // The key alone marks a timer as running, since killing it erases the entry. The interval
        // is not kept.
        timers[id] = true;
        return true;
    }
    void TxKillTimer(uint32_t id) override { timers.erase(id); }
    void TxScrollWindowEx(int32_t, int32_t, const Rect*, const Rect*, uint32_t) override {}
    void TxSetCapture(bool on) override { capture = on; }
    void TxSetFocus() override { ++focus_requests; }
    void TxSetCursor(int32_t id, bool) override { cursor = id; }
    // Points pass through both conversions unchanged, so screen and client coordinates are the
    // same here.
    bool TxScreenToClient(Point*) override { return true; }
    bool TxClientToScreen(Point*) override { return true; }
    HRESULT TxActivate(int32_t*) override { return S_OK; }
    HRESULT TxDeactivate(int32_t) override { return S_OK; }
    HRESULT TxGetClientRect(Rect* rect) override {
        *rect = client;
        return S_OK;
    }
    HRESULT TxGetViewInset(Rect* inset) override {
        *inset = Rect();
        return S_OK;
    }
    HRESULT TxGetCharFormat(const CHARFORMAT2W** f) override {
        *f = &char_format;
        return S_OK;
    }
    HRESULT TxGetParaFormat(const PARAFORMAT2** f) override {
        *f = &para_format;
        return S_OK;
    }
    uint32_t TxGetSysColor(int32_t index) override { return GetSysColor(index); }
    HRESULT TxGetBackStyle(int32_t* style) override {
        *style = back_style;
        return S_OK;
    }
    HRESULT TxGetMaxLength(uint32_t* length) override {
        *length = max_length;
        return S_OK;
    }
    HRESULT TxGetScrollBars(uint32_t* bars) override {
        *bars = scroll_bars;
        return S_OK;
    }
    HRESULT TxGetPasswordChar(char16_t* ch) override {
        *ch = password_char;
        return S_OK;
    }
    // A position of -1 tells the engine that there is no accelerator character.
    HRESULT TxGetAcceleratorPos(int32_t* pos) override {
        *pos = -1;
        return S_OK;
    }
    HRESULT TxGetExtent(Size* extent) override {
        *extent = Size{};
        return S_OK;
    }
    HRESULT OnTxCharFormatChange(const CHARFORMAT2W*) override { return S_OK; }
    HRESULT OnTxParaFormatChange(const PARAFORMAT2*) override { return S_OK; }
    // Bits outside the mask come back as 0, even when they are set in property_bits.
    HRESULT TxGetPropertyBits(uint32_t mask, uint32_t* bits) override {
        *bits = property_bits & mask;
        return S_OK;
    }
    HRESULT TxNotify(uint32_t code, void* data) override {
        notifications.push_back(code);
        // The rectangle is copied out, so it can still be read after the call in which data was
        // passed. Without data the previous value stays.
        if (code == EN_REQUESTRESIZE && data) requested = static_cast<REQRESIZE*>(data)->rc;
        return S_OK;
    }
    void* TxImmGetContext() override { return nullptr; }
    void TxImmReleaseContext(void*) override {}
    HRESULT TxGetSelectionBarWidth(int32_t* width) override {
        *width = 0;
        return S_OK;
    }

    // What the engine reads.
    CHARFORMAT2W char_format;
    PARAFORMAT2 para_format;
    // Word wrap is not among the defaults; a test that needs it adds TXTBIT_WORDWRAP.
    uint32_t property_bits = TXTBIT_MULTILINE;
    Rect client{0, 0, 200, 100};
    uint32_t max_length = 32767;
    uint32_t scroll_bars = platform::WS_VSCROLL | ES_AUTOVSCROLL;
    int32_t back_style = TXTBACK_OPAQUE;
    char16_t password_char = 0;

    // What the engine asked for.
    TextServices* services = nullptr;
    std::map<int32_t, std::pair<int32_t, int32_t>> ranges;
    std::map<int32_t, int32_t> positions;
    std::vector<uint32_t> notifications;
    std::map<uint32_t, bool> timers;
    // Starts at a point that differs from the origin, so a caret placed at {0, 0} can be told from
    // one never placed.
    Point caret{-1, -1};
    Size caret_size;
    bool caret_shown = false;
    int caret_moves = 0;
    int invalidations = 0;
    int focus_requests = 0;
    bool capture = false;
    int32_t cursor = 0;
    Rect requested;
};

}  // namespace ui::test
