#pragma once
// The windowless text host: lets a text-entry control use the text engine (ui::TextServices)
// without a window of its own. It makes the engine, answers every host callback on behalf of
// its owner (paint target, invalidation, caret, timers, capture, focus, scroll bars, formats,
// property bits) and passes the engine's notifications on.
//
// The owner is reached through ui::TextHostOwner, the part of the control the host uses.
//
// Reference counted: Create gives one reference, which the owner holds; the last Release
// deactivates and releases the engine and deletes the host. Thread: the UI thread only.

#include <cstdint>
#include <string>

#include "ui/text_host.h"

namespace ui {

class TextServices;
struct FontInfo;

// What the host reads and calls of the control that owns it.
class TextHostOwner {
public:
    // ---- its window: handle (none without a window), paint target, layered flag
    virtual platform::WindowHandle GetTextHostWindow() = 0;
    virtual DrawTarget* GetTextHostPaintDC() = 0;
    virtual bool IsTextHostWindowLayered() = 0;
    virtual void SetTextHostWindowMouseCaptured(bool captured) = 0;
    // ---- geometry: the scroll offset to take off window coordinates; lays the owner out again
    // at its own position (SetPos of GetPos); takes the focus
    virtual Point GetTextHostScrollOffset() = 0;
    virtual void RelayoutTextHostOwner() = 0;
    virtual void SetTextHostFocus() = 0;
    // ---- scroll bars, SB_VERT or SB_HORZ; false / nothing for a bar the owner lacks
    virtual bool HasTextHostScrollBar(int32_t bar) = 0;
    virtual int64_t GetTextHostScrollRange(int32_t bar) = 0;
    virtual void SetTextHostScrollRange(int32_t bar, int64_t range) = 0;
    virtual void SetTextHostScrollPos(int32_t bar, int64_t position) = 0;
    // ---- fields
    virtual std::u16string GetTextHostFontId() = 0;
    virtual std::u16string GetTextHostColorName() = 0;
    virtual bool IsTextHostRichText() = 0;
    virtual uint32_t GetTextHostLimit() = 0;
    // 0 top, 1 centre, 2 bottom.
    virtual int32_t GetTextHostVerticalAlign() = 0;
    virtual void SetTextHostCaretPos(Point position) = 0;
    virtual void SetTextHostCaretSize(Size size) = 0;
    // ---- operations of the rich edit control
    virtual void ShowCaret(bool show) = 0;
    virtual std::u16string GetSelText() = 0;
    virtual void SetTimer(uint32_t id, uint32_t milliseconds) = 0;
    virtual void KillTimer(uint32_t id) = 0;
    virtual void OnTxNotify(uint32_t code, void* data) = 0;

protected:
    virtual ~TextHostOwner() = default;
};

// The creation record: the style bits (ES_*, WS_VSCROLL, WS_HSCROLL) and the initial text.
struct TextHostCreateParams {
    uint32_t style = ES_MULTILINE;
    std::u16string text;
};

// The font fields the default character format is built from.
struct LogFont {
    int32_t lfHeight = 0;  // negative: the character height in pixels
    int32_t lfWeight = 400;
    bool lfItalic = false;
    bool lfUnderline = false;
    uint8_t lfCharSet = 1;  // DEFAULT_CHARSET
    uint8_t lfPitchAndFamily = 0;
    std::u16string lfFaceName;
};
LogFont GetLogFont(const FontInfo& font);

class CTxtWinHost : public ITextHost {
public:
    // Host flag bits.
    static constexpr uint32_t kAutoWordSelection = 1u << 0;
    static constexpr uint32_t kWordWrap = 1u << 1;
    static constexpr uint32_t kAllowBeep = 1u << 2;
    static constexpr uint32_t kRichText = 1u << 3;
    static constexpr uint32_t kSaveSelection = 1u << 4;
    static constexpr uint32_t kInPlaceActive = 1u << 5;
    static constexpr uint32_t kTransparent = 1u << 6;
    static constexpr uint32_t kTimerRunning = 1u << 7;
    static constexpr uint32_t kMouseCaptured = 1u << 8;

    // None when the engine cannot be made or refuses the initial text.
    static CTxtWinHost* Create(TextHostOwner* owner, const TextHostCreateParams* params);

    // The rectangle moved down for the vertical alignment (0 top, 1 centre, 2 bottom) of a text
    // `natural_height` high.
    static Rect AlignRect(const Rect& client, int32_t vertical_align, int32_t natural_height);

    // Replaces the font part of the default character format (nothing for none).
    void SetFont(const FontInfo* font);
    void SetClientRect(const Rect& rect);
    // Lets the engine set the cursor when the point (window coordinates before scrolling) lies
    // in the client rectangle.
    bool DoSetCursor(Point point);
    void GetControlRect(Rect* rect);

    TextServices* GetTextServices() const { return services_; }
    uint32_t GetHostFlags() const { return flags_; }
    void SetHostFlag(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
    uint32_t GetStyle() const { return style_; }
    const Rect& GetClientRect() const { return client_; }
    const Size& GetExtent() const { return extent_; }
    // Sets the default text colour (0x00BBGGRR) and tells the engine.
    void SetTextColor(uint32_t color_ref);

    // ---- IUnknown
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // ---- ITextHost
    DrawTarget* TxGetDC() override;
    int32_t TxReleaseDC(DrawTarget* dc) override;
    bool TxShowScrollBar(int32_t bar, bool show) override;
    bool TxEnableScrollBar(int32_t bars, int32_t arrows) override;
    bool TxSetScrollRange(int32_t bar, int32_t min, int32_t max, bool redraw) override;
    bool TxSetScrollPos(int32_t bar, int32_t position, bool redraw) override;
    void TxInvalidateRect(const Rect* rect, bool mode) override;
    void TxViewChange(bool update) override;
    bool TxCreateCaret(void* bitmap, int32_t width, int32_t height) override;
    bool TxShowCaret(bool show) override;
    bool TxSetCaretPos(int32_t x, int32_t y) override;
    bool TxSetTimer(uint32_t id, uint32_t milliseconds) override;
    void TxKillTimer(uint32_t id) override;
    void TxScrollWindowEx(int32_t dx, int32_t dy, const Rect* scroll, const Rect* clip,
                          uint32_t flags) override;
    void TxSetCapture(bool capture) override;
    void TxSetFocus() override;
    void TxSetCursor(int32_t cursor, bool text) override;
    bool TxScreenToClient(Point* point) override;
    bool TxClientToScreen(Point* point) override;
    HRESULT TxActivate(int32_t* old_state) override;
    HRESULT TxDeactivate(int32_t new_state) override;
    HRESULT TxGetClientRect(Rect* rect) override;
    HRESULT TxGetViewInset(Rect* inset) override;
    HRESULT TxGetCharFormat(const CHARFORMAT2W** format) override;
    HRESULT TxGetParaFormat(const PARAFORMAT2** format) override;
    uint32_t TxGetSysColor(int32_t index) override;
    HRESULT TxGetBackStyle(int32_t* style) override;
    HRESULT TxGetMaxLength(uint32_t* length) override;
    HRESULT TxGetScrollBars(uint32_t* bars) override;
    HRESULT TxGetPasswordChar(char16_t* ch) override;
    HRESULT TxGetAcceleratorPos(int32_t* position) override;
    HRESULT TxGetExtent(Size* extent) override;
    HRESULT OnTxCharFormatChange(const CHARFORMAT2W* format) override;
    HRESULT OnTxParaFormatChange(const PARAFORMAT2* format) override;
    HRESULT TxGetPropertyBits(uint32_t mask, uint32_t* bits) override;
    HRESULT TxNotify(uint32_t code, void* data) override;
    void* TxImmGetContext() override;
    void TxImmReleaseContext(void* context) override;
    HRESULT TxGetSelectionBarWidth(int32_t* width) override;

private:
    CTxtWinHost();
    ~CTxtWinHost() override;
    bool Init(TextHostOwner* owner, const TextHostCreateParams* params);
    void ApplyLogFont(const LogFont& font);

    TextHostOwner* owner_ = nullptr;
    uint32_t refs_ = 0;
    TextServices* services_ = nullptr;
    uint32_t style_ = ES_MULTILINE;
    uint32_t flags_ = 0;
    int32_t selection_bar_width_ = 0;
    uint32_t max_length_ = 32767;
    Rect client_;
    Size extent_;
    CHARFORMAT2W char_format_;
    PARAFORMAT2 para_format_;
    int32_t accelerator_pos_ = -1;
    char16_t password_char_ = 0;
};

}  // namespace ui
