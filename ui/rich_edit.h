#pragma once
// The text-entry control: a scrollable box whose content is the text engine, driven through
// the windowless text host. It turns toolkit events into the engine's window messages, draws
// the text through the engine, draws its own caret and prompt text, maps the engine's scroll
// requests onto the box's bars, filters keys (Enter and Tab as events, digits-only input) and
// reports text changes as TextChange.
//
// The host is made when the control is initialised in its window; before that the text setters
// only store their values and the getters answer empty. Style attributes ("multiline",
// "password", "readonly", ...) reach the engine only at that moment, as skin files give them.
//
// Ownership: the control holds the host's one reference. Thread: the UI thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/weak_callback.h"
#include "ui/attribute_table.h"
#include "ui/image.h"
#include "ui/scrollable_box.h"
#include "ui/text_win_host.h"

namespace ui {

// The clipboard's text ending at its first zero character ("" when it cannot be read), and
// replacing the clipboard's content with a text.
std::u16string GetClipboardText();
void SetClipboardText(const std::u16string& text);

// The link record of a notification the engine may send (EN_LINK).
struct ENLINK {
    NMHDR nmhdr;
    uint32_t msg = 0;
    platform::WParam wParam = 0;
    platform::LParam lParam = 0;
    CHARRANGE chrg;
};

inline constexpr uint32_t EN_SELCHANGE = 0x0702;
inline constexpr uint32_t EN_DROPFILES = 0x0703;
inline constexpr uint32_t EN_PROTECTED = 0x0704;
inline constexpr uint32_t EN_STOPNOUNDO = 0x0706;
inline constexpr uint32_t EN_SAVECLIPBOARD = 0x0708;
inline constexpr uint32_t EN_OLEOPFAILED = 0x0709;
inline constexpr uint32_t EN_OBJECTPOSITIONS = 0x070A;
inline constexpr uint32_t EN_LINK = 0x070B;
inline constexpr uint32_t EN_DRAGDROPDONE = 0x070C;
// The digits-only style bit; the same bit as ES_DISABLENOSCROLL.
inline constexpr uint32_t ES_NUMBER = 0x2000;

class RichEdit : public ScrollableBox, public TextHostOwner {
public:
    struct Link {
        int32_t first = 0;
        int32_t end = 0;  // exclusive
        std::u16string text;
    };

    RichEdit();
    ~RichEdit() override;

    // ---- control
    void DoInit() override;
    Size EstimateSize(Size available) override;
    void SetPos(Rect pos) override;
    void SetEnabled(bool enabled) override;
    bool IsTabStop() const override { return IsEnabled(); }
    bool IsWantTab() const override { return want_tab_; }
    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    void Paint(IRenderContext* context, const Rect& dirty) override;
    void PaintChildren(IRenderContext* context, const Rect& dirty) override;
    void ClearImageCache() override;
    void HandleEvent(EventArgs* args) override;
    void PaintStateImage(IRenderContext* context) override;
    // The engine draws the text.
    void PaintText(IRenderContext*) override {}
    void SetScrollPos(Point pos) override;
    void PageUp() override;
    void PageDown() override;
    void ScrollToTop() override;
    void PageLeft() override;
    void PageRight() override;
    void ScrollToLeft() override;
    void ScrollToRight() override;

    // ---- text
    // Stored, and once the host exists it replaces the whole text (not undoable) and empties
    // the links.
    void SetText(const std::u16string& text);
    void SetTextId(const std::u16string& key);
    virtual void SetUTF8Text(const std::string& text);
    // "" before the host exists.
    std::u16string GetText();
    virtual std::string GetUTF8Text();
    std::u16string GetSelText() override;
    HRESULT SetSelAll();
    void SetSelNone();

    // ---- appearance
    virtual void SetTextColor(const std::u16string& name);
    std::u16string GetTextColor() const { return text_color_; }
    void SetFont(const std::u16string& font_id);
    std::u16string GetFont() const { return font_id_; }
    void SetRich(bool rich);
    bool IsRich() const { return rich_; }
    void SetPromptText(const std::u16string& text);
    void SetPromptTextId(const std::u16string& key);
    // The prompt text, else the language string of its id.
    std::u16string GetPromptText() const;
    void SetFocusedImage(const std::u16string& image);

    // ---- state read by tests and owners
    uint32_t GetStyle() const { return style_; }
    int32_t GetVerticalAlign() const { return vertical_align_; }
    bool IsReadOnly() const { return read_only_; }
    bool IsPassword() const { return password_; }
    bool IsNumberOnly() const { return number_only_; }
    bool IsWantReturnMsg() const { return want_return_msg_; }
    bool IsReturnMsgWantCtrl() const { return return_msg_want_ctrl_; }
    bool IsClearType() const { return clear_type_; }
    bool IsPromptMode() const { return prompt_mode_; }
    bool IsCaretVisible() const { return caret_visible_; }
    bool IsComposing() const { return composing_; }
    bool IsVerticalBarFixing() const { return vbar_fixing_; }
    Point GetCaretPos() const { return Point{caret_x_, caret_y_}; }
    Size GetCaretSize() const { return Size{caret_width_, caret_height_}; }
    std::u16string GetNormalTextColor() const { return normal_text_color_; }
    std::u16string GetDisabledTextColor() const { return disabled_text_color_; }
    std::u16string GetPromptColor() const { return prompt_color_; }
    std::u16string GetCaretColor() const { return caret_color_; }
    uint32_t GetLimit() const { return limit_; }
    CTxtWinHost* GetTextHost() const { return host_; }
    const std::vector<Link>& GetLinks() const { return links_; }
    // The links list stays empty unless an owner fills it.
    void SetLinks(std::vector<Link> links) { links_ = std::move(links); }

    // ---- the engine
    // S_FALSE and nothing done without a host.
    virtual HRESULT TxSendMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam,
                                  platform::LResult* result = nullptr);
    // (0, 0) without a host; a negative width counts as 0.
    Size GetNaturalSize(int32_t width);
    virtual void OnTextChanged();

    // ---- what the host calls (TextHostOwner)
    platform::WindowHandle GetTextHostWindow() override;
    DrawTarget* GetTextHostPaintDC() override;
    bool IsTextHostWindowLayered() override;
    void SetTextHostWindowMouseCaptured(bool captured) override;
    Point GetTextHostScrollOffset() override { return GetScrollOffset(); }
    void RelayoutTextHostOwner() override { SetPos(GetPos()); }
    void SetTextHostFocus() override { SetFocus(); }
    bool HasTextHostScrollBar(int32_t bar) override;
    int64_t GetTextHostScrollRange(int32_t bar) override;
    void SetTextHostScrollRange(int32_t bar, int64_t range) override;
    void SetTextHostScrollPos(int32_t bar, int64_t position) override;
    std::u16string GetTextHostFontId() override { return font_id_; }
    std::u16string GetTextHostColorName() override { return text_color_; }
    bool IsTextHostRichText() override { return rich_; }
    uint32_t GetTextHostLimit() override { return limit_; }
    int32_t GetTextHostVerticalAlign() override { return vertical_align_; }
    void SetTextHostCaretPos(Point position) override;
    void SetTextHostCaretSize(Size size) override;
    void ShowCaret(bool show) override;
    void SetTimer(uint32_t id, uint32_t milliseconds) override;
    void KillTimer(uint32_t id) override;
    void OnTxNotify(uint32_t code, void* data) override;

private:
    static const AttributeRow<RichEdit> kAttributes[];
    void SetScrollBarStyle(bool vertical, const std::u16string& value);
    void SetAlignWords(const std::u16string& value);
    ScrollBar* Bar(int32_t bar) const;
    void ActivateHost();
    void OnFocusGained();
    void OnFocusLost();
    void OnKeyDown(EventArgs* args);
    void OnChar(EventArgs* args);
    void OnCompositionStart();
    // Every paste of a number-only edit: the clipboard text's digits, nothing when it has none.
    void PasteDigitsOnly();
    void RaiseReturn();
    void DispatchOwnEvent(EventKind kind);
    void Forward(uint32_t message, EventArgs* args);
    const Link* HitLink(Point point);
    void DrawCaret(IRenderContext* context);
    // Focused, in the window that has the keyboard.
    bool ShowsFocus();
    int32_t NaturalHeight(int32_t width);

    CTxtWinHost* host_ = nullptr;
    bool vbar_fixing_ = false;
    bool want_tab_ = true;
    bool want_return_msg_ = false;
    bool return_msg_want_ctrl_ = false;
    bool rich_ = false;
    bool read_only_ = false;
    bool password_ = false;
    bool number_only_ = false;
    bool created_ = false;
    bool prompt_mode_ = false;
    bool caret_visible_ = false;
    bool composing_ = false;
    // Set when Enter raised Return: the line-break character that follows is not typed.
    bool drop_return_char_ = false;
    // Prompt text drawn with grey-scale smoothing off, as labels default.
    bool clear_type_ = true;
    int32_t caret_x_ = 0;
    int32_t caret_y_ = 0;
    int32_t caret_width_ = 0;
    int32_t caret_height_ = 0;
    std::u16string font_id_;
    uint32_t limit_ = 32767;
    uint32_t style_ = ES_MULTILINE;
    int32_t vertical_align_ = 0;
    std::u16string text_color_;
    std::u16string normal_text_color_;
    std::u16string disabled_text_color_;
    std::u16string prompt_color_;
    std::u16string caret_color_;
    std::u16string text_;
    std::u16string prompt_text_;
    std::u16string prompt_text_id_;
    vbase::WeakCallbackFlag caret_flag_;
    std::map<uint32_t, vbase::WeakCallbackFlag> timers_;
    std::vector<Link> links_;
    ImageSpec focused_image_;
};

}  // namespace ui
