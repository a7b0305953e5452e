/*
 * An edit control that draws inside its parent window and leaves text, selection and line breaking
 * to a text-services engine held by host_. Control runs both ways: setters and input events go
 * down through TxSendMessage, while the engine calls back with notifications, scroll ranges, caret
 * positions and timers. DoInit creates the engine; until then messages do nothing and setters only
 * store their values. Layout and engine depend on each other, since a scroll bar's range decides
 * the text width and the width decides the range, which SetPos settles with vbar_fixing_. Handlers
 * and callbacks may destroy the control or replace its bars, so longer methods hold a weak flag
 * and fetch the bars again.
 */
#include "ui/rich_edit.h"

#include <algorithm>

#include "platform/clipboard.h"
#include "platform/tick_source.h"
#include "platform/trace.h"
#include "platform/window/keys.h"
#include "platform/window/messages.h"
#include "platform/window/services.h"
#include "platform/window/window.h"
#include "ui/attribute_table.h"
#include "ui/attribute_values.h"
#include "ui/layout.h"
#include "ui/render_context.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/string_table.h"
#include "ui/text_services.h"
#include "ui/timer_queue.h"
#include "ui/touch_api.h"
#include "ui/window.h"

namespace ui {

namespace {

using platform::LParam;
using platform::LResult;
using platform::WParam;

// Swaps red and blue and drops alpha, because the engine takes colours with red in the lowest
// byte: 0xFF112233 becomes 0x00332211.
uint32_t ArgbToColorRef(uint32_t argb) {
    return ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF);
}

// "true" / "false" change the bit (and the flag); anything else leaves both.
void SetBitFromValue(uint32_t& style, uint32_t bit, bool* flag, const std::u16string& value) {
    if (value == u"true") {
        style |= bit;
        if (flag) *flag = true;
    } else if (value == u"false") {
        style &= ~bit;
        if (flag) *flag = false;
    }
}

// A held key sets the sign bit of its state, so a negative value means down.
bool KeyDown(int32_t vk) { return platform::GetKeyState(vk) < 0; }

// Sums saturate: a skin may give paddings near the 32-bit limits.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The sums are made in 64 bits before Sat, so huge paddings cannot wrap round. With left 10, right
// 100 and paddings of 5, the result runs from 15 to 95.
Rect Deflate(const Rect& r, const Rect& padding) {
    return Rect(Sat(int64_t{r.left} + padding.left), Sat(int64_t{r.top} + padding.top),
                Sat(int64_t{r.right} - padding.right), Sat(int64_t{r.bottom} - padding.bottom));
}

}  // namespace

std::u16string GetClipboardText() { return platform::GetClipboardText(); }

void SetClipboardText(const std::u16string& text) { platform::SetClipboardText(text); }

RichEdit::RichEdit() {
    // All three colour names start equal, so enabling or disabling changes no colour until a skin
    // sets one of them.
    text_color_ = SkinRegistry::GetDefaultTextColorName();
    normal_text_color_ = text_color_;
    disabled_text_color_ = text_color_;
}

RichEdit::~RichEdit() {
    if (host_) {
        CTxtWinHost* host = host_;
        // The member is cleared before the release, so a call coming back into the control
        // meanwhile finds no engine and does nothing.
        host_ = nullptr;
        host->Release();
    }
    focused_image_.ClearCache();
    links_.clear();
    timers_.clear();
    // The blink callback holds a plain pointer to this control, so it must be cancelled before the
    // members go.
    caret_flag_.Cancel();
}

// ---- creation --------------------------------------------------------------------------------------

void RichEdit::DoInit() {
    // created_ is set at the end even when no host could be made, so creation is tried once only
    // and the other methods must go on testing host_.
    if (created_) return;
    TextHostCreateParams params;
    // The style bits and text gathered from attributes before creation reach the engine here.
    params.style = style_;
    params.text = text_;
    host_ = CTxtWinHost::Create(this, &params);
    if (host_) {
        // The flag is set before the engine is told that the back style changed, so host and
        // engine agree by the time it reacts.
        host_->SetHostFlag(CTxtWinHost::kTransparent, true);
        TextServices* services = host_->GetTextServices();
        services->OnTxPropertyBitsChange(TXTBIT_BACKSTYLECHANGE, 0);
        TxSendMessage(EM_SETLANGOPTIONS, 0, 0);
        // Without ENM_CHANGE in the mask the engine sends no EN_CHANGE, and the control would
        // raise no TextChange event.
        TxSendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE);
        ActivateHost();
        // Bars start with nothing to scroll, so SetPos gives them no room until the engine reports
        // a range through SetTextHostScrollRange.
        if (ScrollBar* bar = GetHorizontalScrollBar()) bar->SetScrollRange(0);
        if (ScrollBar* bar = GetVerticalScrollBar()) bar->SetScrollRange(0);
    }
    created_ = true;
}

// Sets the active flag before asking the engine, so that it already holds during activation, and
// takes it back if the engine refuses. The caller must have checked host_.
void RichEdit::ActivateHost() {
    host_->SetHostFlag(CTxtWinHost::kInPlaceActive, true);
    if (host_->GetTextServices()->OnTxInPlaceActivate(nullptr) != S_OK) {
        host_->SetHostFlag(CTxtWinHost::kInPlaceActive, false);
    }
}

// ---- text ------------------------------------------------------------------------------------------

void RichEdit::SetText(const std::u16string& text) {
    // Kept so that DoInit can pass it on if there is no engine yet. It does not follow what the
    // user types; GetText asks the engine instead.
    text_ = text;
    if (!host_) return;
    // A range from 0 to -1 selects the whole text, so the replacement below swaps everything.
    CHARRANGE all{0, -1};
    TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LParam>(&all));
    // Replacing the text raises EN_CHANGE, whose handlers may destroy this control; the flag tells
    // whether the members may still be touched afterwards.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    TxSendMessage(EM_REPLACESEL, 0, reinterpret_cast<LParam>(text.c_str()));
    if (alive.expired()) return;
    // The links are character ranges of the old text and would point at the wrong words in the new
    // one.
    links_.clear();
}

void RichEdit::SetTextId(const std::u16string& key) {
    SetText(StringTable::GetInstance().GetStringById(key));
}

void RichEdit::SetUTF8Text(const std::string& text) {
    std::u16string wide;
    // 65001 is the code page number of UTF-8.
    StringHelper::MbcsToUnicode(text, wide, 65001);
    SetText(wide);
}

// Asks for the length first and then copies into a buffer of that size. Without an engine the
// length stays 0 and the result is empty.
std::u16string RichEdit::GetText() {
    GETTEXTLENGTHEX length_query{GTL_DEFAULT, kCodePageUtf16};
    LResult length = 0;
    TxSendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WParam>(&length_query), 0, &length);
    if (length <= 0) return std::u16string();
    std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
    GETTEXTEX query;
    // The size is given in bytes and includes the terminator: a text of 5 units needs a buffer of
    // 6, so 12 bytes.
    query.cb = static_cast<uint32_t>((length + 1) * 2);
    query.flags = GT_DEFAULT;
    query.codepage = kCodePageUtf16;
    TxSendMessage(EM_GETTEXTEX, reinterpret_cast<WParam>(&query),
                  reinterpret_cast<LParam>(buffer.data()));
    // Building from the pointer stops at the first null, which drops the terminator and any unused
    // tail of the buffer.
    return std::u16string(buffer.c_str());
}

std::string RichEdit::GetUTF8Text() {
    std::string out;
    StringHelper::UnicodeToUtf8(GetText(), out);
    return out;
}

std::u16string RichEdit::GetSelText() {
    if (!host_) return std::u16string();
    CHARRANGE range;
    TxSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LParam>(&range));
    // Widened to 64 bits so the subtraction cannot overflow. A selection from 3 to 7 gives 4
    // characters and a buffer of 5.
    const int64_t count = int64_t{range.cpMax} - range.cpMin;
    if (count <= 0) return std::u16string();
    // EM_GETSELTEXT is told no buffer size, so the room for the selection and its terminator must
    // be there beforehand.
    std::u16string buffer(static_cast<size_t>(count) + 1, u'\0');
    TxSendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LParam>(buffer.data()));
    return std::u16string(buffer.c_str());
}

// The returned value is the engine's reply to the message, not the status of TxSendMessage; it is
// 0 when there is no engine.
HRESULT RichEdit::SetSelAll() {
    CHARRANGE all{0, -1};
    LResult result = 0;
    TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LParam>(&all), &result);
    return static_cast<HRESULT>(result);
}

void RichEdit::SetSelNone() {
    CHARRANGE none{-1, 0};
    TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LParam>(&none));
}

// ---- appearance ------------------------------------------------------------------------------------

void RichEdit::SetTextColor(const std::u16string& name) {
    if (name == text_color_) return;
    text_color_ = name;
    // The name is resolved through the skin here, and the engine receives the resolved colour
    // rather than the name.
    if (host_) host_->SetTextColor(ArgbToColorRef(SkinRegistry::GetTextColor(name)));
}

void RichEdit::SetFont(const std::u16string& font_id) {
    // The id is kept as well as passed on, because PaintStateImage draws the prompt with it.
    font_id_ = font_id;
    if (host_) host_->SetFont(SkinRegistry::GetFont(font_id));
}

void RichEdit::SetRich(bool rich) {
    rich_ = rich;
    if (!host_) return;
    // The host flag changes first, so that it already agrees with the bits the engine is told
    // about next.
    host_->SetHostFlag(CTxtWinHost::kRichText, rich);
    host_->GetTextServices()->OnTxPropertyBitsChange(TXTBIT_RICHTEXT, rich ? TXTBIT_RICHTEXT : 0);
}

void RichEdit::SetPromptText(const std::u16string& text) {
    if (text == prompt_text_) return;
    prompt_text_ = text;
    Invalidate();
}

void RichEdit::SetPromptTextId(const std::u16string& key) {
    if (key == prompt_text_id_) return;
    prompt_text_id_ = key;
    Invalidate();
}

// A literal prompt wins over an id. The id is looked up on each call, so a changed string table
// shows at the next paint.
std::u16string RichEdit::GetPromptText() const {
    if (prompt_text_.empty() && !prompt_text_id_.empty()) {
        return StringTable::GetInstance().GetStringById(prompt_text_id_);
    }
    return prompt_text_;
}

void RichEdit::SetFocusedImage(const std::u16string& image) {
    focused_image_.ClearCache();
    focused_image_.Reset();
    focused_image_.text = image;
    focused_image_.file = image;
    focused_image_.Parse(image);
    Invalidate();
}

// ---- attributes ------------------------------------------------------------------------------------

// In the order the names are tested.
const AttributeRow<RichEdit> RichEdit::kAttributes[] = {
    {u"vscrollbar", [](auto& e, auto& v) { e.SetScrollBarStyle(true, v); }},
    {u"hscrollbar", [](auto& e, auto& v) { e.SetScrollBarStyle(false, v); }},
    {u"autovscroll", [](auto& e, auto& v) { SetBitFromValue(e.style_, ES_AUTOVSCROLL, nullptr, v); }},
    {u"autohscroll", [](auto& e, auto& v) { SetBitFromValue(e.style_, ES_AUTOHSCROLL, nullptr, v); }},
    {u"multiline", [](auto& e, auto& v) { SetBitFromValue(e.style_, ES_MULTILINE, nullptr, v); }},
    {u"readonly", [](auto& e, auto& v) { SetBitFromValue(e.style_, ES_READONLY, &e.read_only_, v); }},
    {u"password", [](auto& e, auto& v) { SetBitFromValue(e.style_, ES_PASSWORD, &e.password_, v); }},
    {u"number", [](auto& e, auto& v) { SetBitFromValue(e.style_, ES_NUMBER, &e.number_only_, v); }},
    {u"align", [](auto& e, auto& v) { e.SetAlignWords(v); }},
    {u"normaltextcolor",
     [](auto& e, auto& v) {
         e.normal_text_color_ = AttributeValue::ToColorName(v);
         // On a disabled control the colour is only stored; SetEnabled applies it once the control
         // is enabled again. The disabled colour works the other way round.
         if (e.IsEnabled()) e.SetTextColor(e.normal_text_color_);
     }},
    {u"disabledtextcolor",
     [](auto& e, auto& v) {
         e.disabled_text_color_ = AttributeValue::ToColorName(v);
         if (!e.IsEnabled()) e.SetTextColor(e.disabled_text_color_);
     }},
    {u"caretcolor", [](auto& e, auto& v) { e.caret_color_ = AttributeValue::ToColorName(v); }},
    {u"promptmode",
     [](auto& e, auto& v) {
         // Other values leave the mode as it is, so this attribute can switch it on but not off.
         if (v == u"true") e.prompt_mode_ = true;
     }},
    {u"promptcolor", [](auto& e, auto& v) { e.prompt_color_ = AttributeValue::ToColorName(v); }},
    {u"prompttext", [](auto& e, auto& v) { e.SetPromptText(v); }},
    {u"prompttextid", [](auto& e, auto& v) { e.SetPromptTextId(v); }},
    {u"focusedimage", [](auto& e, auto& v) { e.SetFocusedImage(v); }},
    {u"font", [](auto& e, auto& v) { e.SetFont(v); }},
    {u"text", [](auto& e, auto& v) { e.SetText(v); }},
    {u"textid", [](auto& e, auto& v) { e.SetTextId(v); }},
    {u"wanttab", [](auto& e, auto& v) { e.want_tab_ = v == u"true"; }},
    {u"wantreturnmsg", [](auto& e, auto& v) { e.want_return_msg_ = v == u"true"; }},
    {u"returnmsgwantctrl", [](auto& e, auto& v) { e.return_msg_want_ctrl_ = v == u"true"; }},
    {u"rich", [](auto& e, auto& v) { e.SetRich(v == u"true"); }},
    {u"cleartype", [](auto& e, auto& v) { e.clear_type_ = v == u"true"; }},
};

void RichEdit::SetAttribute(const std::u16string& name, const std::u16string& value) {
    // The scrollable box's own attributes are not this control's.
    if (!ApplyAttributeRow(kAttributes, *this, name, value)) Box::SetAttribute(name, value);
}

// "true" shows the bar (and keeps both bars' space while they have nothing to scroll); any other
// value hides it.
void RichEdit::SetScrollBarStyle(bool vertical, const std::u16string& value) {
    // EnableScrollBars takes the state of both bars at once, so the present state of the other bar
    // is read here and passed back unchanged.
    const bool has_v = GetVerticalScrollBar() != nullptr;
    const bool has_h = GetHorizontalScrollBar() != nullptr;
    const uint32_t own = vertical ? platform::WS_VSCROLL : platform::WS_HSCROLL;
    const uint32_t other = vertical ? platform::WS_HSCROLL : platform::WS_VSCROLL;
    const bool on = value == u"true";
    if (on) {
        style_ |= own | ES_DISABLENOSCROLL;
    } else {
        style_ &= ~own;
        // ES_DISABLENOSCROLL is shared by the two bars. Hiding the vertical bar keeps it while
        // WS_HSCROLL is set; hiding the last bar clears it.
        if (!(style_ & other)) style_ &= ~ES_DISABLENOSCROLL;
    }
    EnableScrollBars(vertical ? on : has_v, vertical ? has_h : on);
}

// Each word found in the value applies, later words over earlier ones.
void RichEdit::SetAlignWords(const std::u16string& value) {
    // The order of these tests decides, not the order of the words in the value: "right hcenter"
    // and "hcenter right" both end with ES_RIGHT. A direction that is not mentioned keeps its
    // setting.
    if (value.find(u"left") != std::u16string::npos) style_ &= ~(ES_CENTER | ES_RIGHT);
    if (value.find(u"hcenter") != std::u16string::npos) {
        style_ |= ES_CENTER;
        style_ &= ~ES_RIGHT;
    }
    if (value.find(u"right") != std::u16string::npos) {
        style_ |= ES_RIGHT;
        style_ &= ~ES_CENTER;
    }
    // Vertical alignment is kept as a number outside the engine's style bits, so it combines
    // freely with the horizontal words.
    if (value.find(u"top") != std::u16string::npos) vertical_align_ = 0;
    if (value.find(u"vcenter") != std::u16string::npos) vertical_align_ = 1;
    if (value.find(u"bottom") != std::u16string::npos) vertical_align_ = 2;
}

// ---- the engine ------------------------------------------------------------------------------------

HRESULT RichEdit::TxSendMessage(uint32_t message, WParam wparam, LParam lparam, LResult* result) {
    if (!host_) return S_FALSE;
    // A paste message to a numbers-only control is replaced by the filtered paste, whichever
    // caller sent it.
    if (message == platform::WM_PASTE && number_only_) {
        PasteDigitsOnly();
        return S_OK;
    }
    return host_->GetTextServices()->TxSendMessage(message, wparam, lparam, result);
}

// Measures the text laid out at the given width. The variables w and h carry the proposed size in
// and the measured size out; negative widths count as 0, and without an engine the size is 0 × 0.
Size RichEdit::GetNaturalSize(int32_t width) {
    if (!host_) return Size{};
    int32_t w = std::max(width, 0), h = 0;
    const Size extent{-1, -1};
    host_->GetTextServices()->TxGetNaturalSize(DVASPECT_CONTENT, GetTextHostPaintDC(), nullptr,
                                               nullptr, TXTNS_FITTOCONTENT, &extent, &w, &h);
    return Size{w, h};
}

int32_t RichEdit::NaturalHeight(int32_t width) { return GetNaturalSize(width).cy; }

void RichEdit::OnTextChanged() { DispatchOwnEvent(EventKind::TextChange); }

// Sends an event the control raises itself, filling in the time and last mouse position because no
// input message supplied them. Without a window nothing is sent. Handlers may destroy the control,
// so no member is touched after the dispatch.
void RichEdit::DispatchOwnEvent(EventKind kind) {
    Window* window = GetWindow();
    if (!window) return;
    EventArgs args;
    args.kind = kind;
    args.sender = this;
    args.timestamp = platform::TickCount32();
    args.mouse_point = window->GetLastMousePos();
    DispatchEvent(&args);
}

void RichEdit::OnTxNotify(uint32_t code, void* data) {
    switch (code) {
    case EN_CHANGE:
        OnTextChanged();
        return;
    case EN_MSGFILTER:
    case EN_SELCHANGE:
    case EN_DROPFILES:
    case EN_PROTECTED:
    case EN_STOPNOUNDO:
    case EN_SAVECLIPBOARD:
    case EN_OLEOPFAILED:
    case EN_OBJECTPOSITIONS:
    case EN_DRAGDROPDONE: {
        if (!data) return;
        const platform::WindowHandle window = GetTextHostWindow();
        // The data of these notifications begins with an NMHDR, so its header can be filled in
        // without knowing the full type.
        auto* header = static_cast<NMHDR*>(data);
        header->hwndFrom = window;
        header->idFrom = static_cast<uintptr_t>(platform::GetWindowLong(window, platform::GWL_ID));
        header->code = code;
        // Sent to the owning window as WM_NOTIFY, the way an edit control with its own window
        // reports to its parent.
        platform::SendMessage(window, platform::WM_NOTIFY, header->idFrom, reinterpret_cast<LParam>(data));
        return;
    }
    case EN_LINK: {
        // The link is selected and traced; nothing is sent on for it.
        const auto* link = static_cast<const ENLINK*>(data);
        // The engine reports several mouse messages over a link; only the release of the left
        // button counts as following it.
        if (!link || link->msg != platform::WM_LBUTTONUP) return;
        CHARRANGE range = link->chrg;
        TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LParam>(&range));
        std::string text;
        // The range selected just above is read back as the link's text, so the selection must
        // come first.
        StringHelper::UnicodeToUtf8(GetSelText(), text);
        platform::Trace("[Link]" + text + "\n");
        return;
    }
    default:
        return;
    }
}

// ---- host callbacks --------------------------------------------------------------------------------

platform::WindowHandle RichEdit::GetTextHostWindow() {
    Window* window = GetWindow();
    return window ? window->GetHWND() : platform::WindowHandle();
}

// Null when there is no window or no render context, for instance while the control is not yet
// attached.
DrawTarget* RichEdit::GetTextHostPaintDC() {
    Window* window = GetWindow();
    IRenderContext* context = window ? window->GetRenderContext() : nullptr;
    return context ? context->GetDC() : nullptr;
}

bool RichEdit::IsTextHostWindowLayered() {
    Window* window = GetWindow();
    return window && window->IsLayeredWindow();
}

void RichEdit::SetTextHostWindowMouseCaptured(bool captured) {
    if (Window* window = GetWindow()) window->SetCaptured(captured);
}

// Turns the engine's bar number into the control's scroll bar. Null stands both for an unknown
// number and for a bar that is not there, so each caller checks it.
ScrollBar* RichEdit::Bar(int32_t bar) const {
    if (bar == SB_VERT) return GetVerticalScrollBar();
    if (bar == SB_HORZ) return GetHorizontalScrollBar();
    return nullptr;
}

bool RichEdit::HasTextHostScrollBar(int32_t bar) { return Bar(bar) != nullptr; }

int64_t RichEdit::GetTextHostScrollRange(int32_t bar) {
    ScrollBar* b = Bar(bar);
    return b ? b->GetScrollRange() : 0;
}

void RichEdit::SetTextHostScrollRange(int32_t bar, int64_t range) {
    ScrollBar* b = Bar(bar);
    if (!b) return;
    // Read before the new range is stored. Going from 120 to 0 lays the control out again, while
    // going from 0 to 0 does not.
    const bool was_active = b->GetScrollRange() > 0;
    b->SetScrollRange(range);
    // A bar that goes away gives its room back to the text.
    if (was_active && range == 0) Arrange();
}

void RichEdit::SetTextHostScrollPos(int32_t bar, int64_t position) {
    // The bar is set directly: RichEdit::SetScrollPos would send the position back to the engine
    // that has just reported it.
    if (ScrollBar* b = Bar(bar)) b->SetScrollPos(position);
}

void RichEdit::SetTextHostCaretPos(Point position) {
    // Only recorded here. DrawCaret paints at this place, and OnCompositionStart puts the input
    // method's rectangle there.
    caret_x_ = position.x;
    caret_y_ = position.y;
}

void RichEdit::SetTextHostCaretSize(Size size) {
    caret_width_ = size.cx;
    caret_height_ = size.cy;
}

void RichEdit::ShowCaret(bool show) {
    caret_visible_ = show;
    // The previous blink timer is stopped first, so repeated calls leave one timer running and the
    // caret starts a fresh phase in the visible state.
    caret_flag_.Cancel();
    if (show) {
        // Each tick flips the caret, so it stays visible for 500 milliseconds and hidden for the
        // next 500.
        TimerQueue::GetInstance().AddTimer(
            caret_flag_.GetWeakFlag(),
            [this] {
                caret_visible_ = !caret_visible_;
                Invalidate();
            },
            500, -1);
    }
    Invalidate();
}

// Gives the engine a timer that comes back to it as WM_TIMER with the same id. Setting an id that
// is already running cancels the earlier timer, so one id never ticks twice.
void RichEdit::SetTimer(uint32_t id, uint32_t milliseconds) {
    auto it = timers_.find(id);
    if (it != timers_.end()) it->second.Cancel();
    vbase::WeakCallbackFlag& flag = timers_[id];
    TimerQueue::GetInstance().AddTimer(
        flag.GetWeakFlag(), [this, id] { TxSendMessage(platform::WM_TIMER, id, 0); }, milliseconds, -1);
}

void RichEdit::KillTimer(uint32_t id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // Cancelled before the entry is erased, so no further tick reaches the engine; an unknown id
    // is ignored above.
    it->second.Cancel();
    timers_.erase(it);
}

// ---- events ----------------------------------------------------------------------------------------

void RichEdit::Forward(uint32_t message, EventArgs* args) {
    const Point offset = GetScrollOffset();
    // The cast to int16_t restores the sign: 0xFFFB is -5, a point left of the origin, as happens
    // while the mouse is captured during a drag.
    const int32_t x = static_cast<int16_t>(args->lparam & 0xFFFF) + offset.x;
    const int32_t y = static_cast<int16_t>((args->lparam >> 16) & 0xFFFF) + offset.y;
    const LParam point = static_cast<LParam>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                             static_cast<uint32_t>(x & 0xFFFF));
    TxSendMessage(message, args->wparam, point);
}

// Finds the link under a window point by asking the engine for the character there. The result
// points into links_, so it is of no use once SetText has cleared them.
const RichEdit::Link* RichEdit::HitLink(Point point) {
    if (links_.empty()) return nullptr;
    const Point offset = GetScrollOffset();
    Point p{point.x + offset.x, point.y + offset.y};
    LResult index = 0;
    if (host_) TxSendMessage(EM_CHARFROMPOS, 0, reinterpret_cast<LParam>(&p), &index);
    for (const Link& link : links_) {
        // The end is exclusive: a link with first 5 and end 9 is hit by the characters 5 to 8.
        if (link.first <= index && index < link.end) return &link;
    }
    return nullptr;
}

void RichEdit::HandleEvent(EventArgs* args) {
    const EventKind kind = args->kind;
    // A disabled control passes every event to its parent, and one with the mouse switched off
    // passes only mouse events. Without a parent control the base class handles them.
    if ((IsMouseEvent(kind) && !IsMouseEnabled()) || !IsEnabled()) {
        if (PlaceHolder* parent = GetParent(); parent && parent->AsControl()) {
            parent->AsControl()->DispatchEvent(args);
        } else {
            Control::HandleEvent(args);
        }
        return;
    }
    switch (kind) {
    case EventKind::RawDoubleClick:
        // Read-only text is selected whole on a double click; in editable text the engine decides
        // what to select.
        if (read_only_) {
            SetSelAll();
        } else {
            Forward(platform::WM_LBUTTONDBLCLK, args);
        }
        return;
    case EventKind::FocusGained:
        OnFocusGained();
        return;
    case EventKind::FocusLost:
        OnFocusLost();
        OnScreenKeyboardManager::GetInstance()->ShowKeyboard(false);
        return;
    case EventKind::KeyDown:
        OnKeyDown(args);
        return;
    case EventKind::Char:
        OnChar(args);
        return;
    case EventKind::MouseMove:
        Forward(platform::WM_MOUSEMOVE, args);
        return;
    case EventKind::ButtonDown:
    case EventKind::PointerDown:
        // A press on a link ends here: the engine does not see it, so neither the caret nor the
        // selection moves.
        if (!links_.empty() && HitLink(args->mouse_point)) {
            if (Window* window = GetWindow()) window->NotifyControl(this, EventKind::LinkClick, 0, 0);
            return;
        }
        // The on-screen keyboard follows touch: a pointer press shows it, a mouse press leaves it
        // alone, and losing the focus hides it.
        if (kind == EventKind::PointerDown) OnScreenKeyboardManager::GetInstance()->ShowKeyboard(true);
        Forward(platform::WM_LBUTTONDOWN, args);
        return;
    case EventKind::ButtonUp:
    case EventKind::PointerUp:
        Forward(platform::WM_LBUTTONUP, args);
        return;
    case EventKind::RButtonDown:
        Forward(platform::WM_RBUTTONDOWN, args);
        return;
    case EventKind::RButtonUp:
        Forward(platform::WM_RBUTTONUP, args);
        return;
    case EventKind::ScrollWheel:
        // The wheel with Ctrl held is swallowed: it neither scrolls nor reaches the engine.
        if (platform::GetAsyncKeyState(platform::VK_CONTROL) < 0) return;
        ScrollableBox::HandleEvent(args);
        return;
    case EventKind::SetCursor:
        // A link takes precedence, then the engine may choose a cursor, and the I-beam is the
        // fallback when there is no engine or it sets none.
        if (HitLink(args->mouse_point)) {
            platform::SetCursor(platform::IDC_HAND);
        } else if (!host_ || !host_->DoSetCursor(args->mouse_point)) {
            platform::SetCursor(platform::IDC_IBEAM);
        }
        return;
    case EventKind::ImeStartComposition:
        OnCompositionStart();
        return;
    case EventKind::ImeEndComposition:
        // DrawCaret hides the caret during a composition; clearing the flag and repainting brings
        // it back.
        composing_ = false;
        Invalidate();
        return;
    default:
        ScrollableBox::HandleEvent(args);
        return;
    }
}

void RichEdit::OnFocusGained() {
    if (host_) {
        // Activation comes before WM_SETFOCUS, so the engine has been asked to become active by
        // the time it learns of the focus.
        ActivateHost();
        TxSendMessage(platform::WM_SETFOCUS, 0, 0);
        ShowCaret(true);
    }
    focused_ = true;
    Invalidate();
}

void RichEdit::OnFocusLost() {
    if (host_) {
        ActivateHost();
        TxSendMessage(platform::WM_KILLFOCUS, 0, 0);
        ShowCaret(false);
    }
    focused_ = false;
    // Read-only text drops its selection with the focus, while editable text keeps it for when the
    // focus returns.
    if (read_only_ && IsEnabled()) SetSelNone();
    Invalidate();
}

void RichEdit::RaiseReturn() {
    if (Window* window = GetWindow()) window->NotifyControl(this, EventKind::Return, 0, 0);
}

void RichEdit::OnKeyDown(EventArgs* args) {
    const WParam key = args->wparam;
    // Cleared on each key press, so a return whose character never arrived cannot swallow a later
    // one.
    drop_return_char_ = false;
    if (key == platform::VK_RETURN && platform::GetAsyncKeyState(platform::VK_SHIFT) >= 0) {
        // The Ctrl state must equal return_msg_want_ctrl_, which leaves the other combination to
        // the engine: with that flag off, Enter raises the event and Ctrl+Enter goes on to
        // WM_KEYDOWN below. Shift+Enter does not get this far.
        const bool ctrl = platform::GetAsyncKeyState(platform::VK_CONTROL) < 0;
        // With Ctrl wanted, Ctrl+Enter is the event; otherwise plain Enter is.
        if (want_return_msg_ && ctrl == return_msg_want_ctrl_) {
            // The engine breaks lines on the character the key makes: that one is dropped too.
            drop_return_char_ = true;
            // The drop flag is set before this call because the handler may destroy the control,
            // after which no member may be written.
            RaiseReturn();
            return;
        }
    } else if (number_only_) {
        // The keys the engine pastes on: the paste goes through the digit filter instead.
        const bool ctrl = KeyDown(platform::VK_CONTROL);
        const bool shift = KeyDown(platform::VK_SHIFT);
        if ((key == 'V' && ctrl) || (key == platform::VK_INSERT && shift && !ctrl)) {
            PasteDigitsOnly();
            return;
        }
    }
    TxSendMessage(platform::WM_KEYDOWN, key, args->lparam);
}

// Replaces the selection with the ASCII digits of the clipboard text: "a1-2b3" inserts "123". Does
// nothing without an engine or on a read-only control.
void RichEdit::PasteDigitsOnly() {
    if (!host_ || read_only_) return;
    std::u16string text = GetClipboardText();
    // Cuts at the first null. Without one, find returns npos, the largest value, and the minimum
    // keeps the full size.
    text.resize(std::min(text.size(), text.find(u'\0')));
    std::u16string digits;
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'9') digits.push_back(c);
    }
    // An empty replacement would delete the selection, so a clipboard without digits leaves the
    // text alone.
    if (digits.empty()) return;
    // The 1 makes the replacement undoable, unlike the one in SetText, which passes 0.
    host_->GetTextServices()->TxSendMessage(EM_REPLACESEL, 1, reinterpret_cast<LParam>(digits.c_str()), nullptr);
}

void RichEdit::OnChar(EventArgs* args) {
    const WParam ch = args->wparam;
    // Copied and cleared at once, so the flag can affect only the first character after the key,
    // and that one only if it is a line break.
    const bool drop_return = drop_return_char_;
    drop_return_char_ = false;
    if (drop_return && (ch == u'\r' || ch == u'\n')) return;
    // Unless want_tab_ is set, a character that arrives while Tab is held becomes a Tab event and
    // does not reach the text.
    if (KeyDown(platform::VK_TAB) && !want_tab_) {
        DispatchOwnEvent(EventKind::Tab);
        return;
    }
    // Control characters fall outside the digits and are dropped too, such as 0x16, which Ctrl+V
    // produces; OnKeyDown has already done that paste.
    if (number_only_ && (ch < '0' || ch > '9')) return;
    TxSendMessage(platform::WM_CHAR, ch, args->lparam);
}

void RichEdit::OnCompositionStart() {
    const platform::WindowHandle window = GetTextHostWindow();
    if (!window) return;
    const Point offset = GetScrollOffset();
    // The scroll offset is taken off here, the reverse of what Forward adds: a caret at 320 with
    // an offset of 300 gives 20. Results of 0 or less become 1.
    int32_t x = caret_x_ - offset.x;
    int32_t y = caret_y_ - offset.y;
    if (x <= 0) x = 1;
    if (y <= 0) y = 1;
    // If the rectangle cannot be set, composing_ stays false and the control goes on drawing its
    // own caret.
    if (!platform::SetImeCompositionRect(window, platform::Rect{x, y, x, y + caret_height_})) return;
    composing_ = true;
    Invalidate();
}

// ---- painting --------------------------------------------------------------------------------------

void RichEdit::Paint(IRenderContext* context, const Rect& dirty) {
    if (!dirty.Intersect(pos_)) return;
    Control::Paint(context, dirty);
    if (!host_) return;
    Rect rect;
    // This is the rectangle the host reports, with the padding and the room of the shown bars
    // already taken off by SetPos.
    host_->GetControlRect(&rect);
    host_->GetTextServices()->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, context->GetDC(), nullptr,
                                     &rect, nullptr, &dirty, nullptr, 0, TXTVIEW_ACTIVE);
    // While SetPos holds the bar in place, each paint checks whether the text would now fit
    // without it. With text 180 wide and a bar of 10, the height is measured at 190; if it fits, a
    // new layout lets SetPos drop the bar.
    if (vbar_fixing_) {
        ScrollBar* bar = GetVerticalScrollBar();
        const int32_t width = rect.GetWidth() + (bar ? bar->GetFixedWidth() : 0);
        if (NaturalHeight(width) <= rect.GetHeight()) Arrange();
    }
}

void RichEdit::PaintStateImage(IRenderContext* context) {
    // Read-only controls get neither a state image nor a prompt.
    if (read_only_) return;
    if (ShowsFocus()) {
        DrawImage(context, focused_image_, u"", -1);
    } else {
        Control::PaintStateImage(context);
    }
    if (!host_) return;
    GETTEXTLENGTHEX length_query{GTL_DEFAULT, kCodePageUtf16};
    LResult length = 0;
    // Only the length is asked for, so painting does not copy the text just to learn whether it is
    // empty.
    TxSendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WParam>(&length_query), 0, &length);
    if (length != 0) return;
    const std::u16string prompt = GetPromptText();
    // The prompt also needs its own colour; without prompt_color_ it is not drawn.
    if (prompt.empty() || prompt_color_.empty()) return;
    Rect rect;
    host_->GetControlRect(&rect);
    context->DrawText(rect, prompt, SkinRegistry::GetTextColor(prompt_color_), font_id_, 0x100, 255,
                      false, clear_type_);
}

bool RichEdit::ShowsFocus() {
    // Where the keyboard is not, no caret or focus border says it is.
    Window* window = GetWindow();
    return IsFocused() && window && platform::GetFocus() == window->GetHWND();
}

void RichEdit::DrawCaret(IRenderContext* context) {
    // Four things must agree: the blink phase is visible, no composition is running, the control
    // is focused, and its window has the keyboard.
    if (!caret_visible_ || composing_ || !ShowsFocus()) return;
    // Opaque black when the skin names no caret colour.
    const uint32_t argb = caret_color_.empty() ? 0xFF000000u : SkinRegistry::GetTextColor(caret_color_);
    context->DrawLine(Rect(caret_x_, caret_y_, caret_x_, caret_y_ + caret_height_), caret_width_, argb);
}

void RichEdit::PaintChildren(IRenderContext* context, const Rect& dirty) {
    if (!dirty.Intersect(pos_)) return;
    // Painting a child may run code that destroys this control, so the flag is tested after each
    // one before any member is used.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    DrawCaret(context);
    ScrollBar* vbar = GetVerticalScrollBar();
    ScrollBar* hbar = GetHorizontalScrollBar();
    if (!items_.empty()) {
        // The same text area that SetPos computes: the control less its padding, less the room of
        // each bar that has something to scroll.
        Rect area = Deflate(pos_, layout_->GetPadding());
        if (vbar && vbar->GetScrollRange() > 0) area.right -= vbar->GetFixedWidth();
        if (hbar && hbar->GetScrollRange() > 0) area.bottom -= hbar->GetFixedHeight();
        Rect clip;
        const bool meets = dirty.Intersect(area, &clip);
        // A copy, so a child added or removed while painting does not upset the loop.
        const std::vector<Control*> children = items_;
        for (Control* child : children) {
            if (!child->IsVisible() || !dirty.Intersect(child->GetPos())) continue;
            if (meets) {
                // Children outside the text area are skipped, except floating ones, which SetPos
                // places against the whole control.
                if (!child->IsFloat() && !area.Intersect(child->GetPos())) continue;
                AutoClip scope(context, clip);
                child->PaintWithAlpha(context, dirty);
            } else if (child->IsFloat() && pos_.Intersect(child->GetPos())) {
                // The dirty part misses the text area, lying for example on the padding or a bar.
                // Only floating children can show there, and they are painted without the clip.
                child->PaintWithAlpha(context, dirty);
            }
            if (alive.expired()) return;
        }
    }
    // Fetched again, since painting the children may have replaced or removed the bars. They are
    // painted last, on top of the children.
    vbar = GetVerticalScrollBar();
    hbar = GetHorizontalScrollBar();
    if (vbar && vbar->IsVisible() && dirty.Intersect(vbar->GetPos())) vbar->PaintWithAlpha(context, dirty);
    if (alive.expired()) return;
    hbar = GetHorizontalScrollBar();
    if (hbar && hbar->IsVisible() && dirty.Intersect(hbar->GetPos())) hbar->PaintWithAlpha(context, dirty);
}

void RichEdit::ClearImageCache() {
    Box::ClearImageCache();
    if (ScrollBar* bar = GetHorizontalScrollBar()) bar->ClearImageCache();
    if (ScrollBar* bar = GetVerticalScrollBar()) bar->ClearImageCache();
    focused_image_.ClearCache();
}

// ---- layout ----------------------------------------------------------------------------------------

void RichEdit::SetPos(Rect pos) {
    // Both the base class and the engine may call out to code that destroys the control, so the
    // flag is tested after each such call.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    Control::SetPos(pos);
    if (alive.expired()) return;
    Rect area = Deflate(pos_, layout_->GetPadding());
    ScrollBar* vbar = GetVerticalScrollBar();
    ScrollBar* hbar = GetHorizontalScrollBar();
    bool vbar_shown = false;
    // Only a bar with something to scroll takes room. In a control from 0 to 200 with paddings of
    // 5 and a bar of 10, the text area runs from 5 to 185.
    if (vbar && vbar->GetScrollRange() > 0) {
        area.right -= vbar->GetFixedWidth();
        vbar_shown = true;
    }
    if (hbar && hbar->GetScrollRange() > 0) area.bottom -= hbar->GetFixedHeight();
    if (host_) {
        // Giving the engine a new area makes it lay out the text again, and it may change the
        // bars' ranges on the way; the vertical bar is therefore fetched again before its range is
        // read.
        host_->SetClientRect(area);
        if (alive.expired()) return;
        vbar = GetVerticalScrollBar();
        // Reached when the bar had room in this pass and either the engine now finds nothing to
        // scroll or an earlier pass decided to hold the bar.
        if (vbar && vbar_shown && (vbar->GetScrollRange() == 0 || vbar_fixing_)) {
            // The text may overflow again once the bar's room is given back: keep the bar.
            if (NaturalHeight(area.GetWidth() + vbar->GetFixedWidth()) > area.GetHeight()) {
                vbar->SetScrollPos(0);
                // From now on Paint keeps checking whether the bar can go; without the flag
                // nothing would end the hold.
                vbar_fixing_ = true;
            } else if (vbar_fixing_) {
                // Ends the hold: the range of 0 keeps the bar out of the placing below and out of
                // the next layout's width.
                vbar->SetScrollRange(0);
                vbar_fixing_ = false;
            }
        }
    }
    vbar = GetVerticalScrollBar();
    hbar = GetHorizontalScrollBar();
    if (vbar && vbar->GetScrollRange() > 0) {
        // The bar fills the strip taken off the text area: with area.right at 185 and a width of
        // 10 it runs from 185 to 195.
        vbar->SetPos(Rect(area.right, area.top, area.right + vbar->GetFixedWidth(), area.bottom));
    }
    if (hbar && hbar->GetScrollRange() > 0) {
        hbar->SetPos(Rect(area.left, area.bottom, area.right, area.bottom + hbar->GetFixedHeight()));
    }
    const std::vector<Control*> children = items_;
    for (Control* child : children) {
        if (!child->IsVisible()) continue;
        if (child->IsFloat()) {
            // Floating children are placed against the whole control; the others each fill the
            // text area.
            Layout::SetFloatPos(child, pos_);
        } else {
            child->SetPos(area);
        }
        if (alive.expired()) return;
    }
}

Size RichEdit::EstimateSize(Size available) {
    (void)available;
    Size size{fixed_width_, fixed_height_};
    const bool auto_width = fixed_width_ == kAuto;
    const bool auto_height = fixed_height_ == kAuto;
    // With both sizes fixed there is nothing to measure, so the engine is not asked.
    if (!auto_width && !auto_height) return size;
    Size natural;
    if (auto_width) {
        natural = GetNaturalSize(0);
    } else {
        natural = GetNaturalSize(fixed_width_);
    }
    const Rect padding = layout_->GetPadding();
    if (auto_width) {
        size.cx = Sat(int64_t{padding.left} + natural.cx + padding.right);
    } else {
        // A fixed width of 200, a text height of 40 at that width and paddings of 5 above and
        // below give 200 × 50.
        size.cy = Sat(int64_t{padding.top} + natural.cy + padding.bottom);
    }
    return size;
}

void RichEdit::SetEnabled(bool enabled) {
    if (enabled == IsEnabled()) return;
    // Set before the rest, because IsEnabled decides whether HandleEvent keeps events or passes
    // them to the parent.
    enabled_ = enabled;
    if (enabled) {
        SetState(ControlState::Normal);
        SetTextColor(normal_text_color_);
    } else {
        SetState(ControlState::Disabled);
        SetTextColor(disabled_text_color_);
    }
    Invalidate();
}

// ---- scrolling -------------------------------------------------------------------------------------

void RichEdit::SetScrollPos(Point pos) {
    ScrollBar* vbar = GetVerticalScrollBar();
    ScrollBar* hbar = GetHorizontalScrollBar();
    int64_t dy = 0, dx = 0;
    if (vbar && vbar->GetScrollRange() > 0) {
        const int64_t old = vbar->GetScrollValue();
        vbar->SetScrollPos(pos.y);
        // The difference is taken from the bar's value after the call, not from the requested
        // position, so it counts what the bar accepted.
        dy = vbar->GetScrollValue() - old;
    }
    if (hbar && hbar->GetScrollRange() > 0) {
        const int64_t old = hbar->GetScrollValue();
        hbar->SetScrollPos(pos.x);
        dx = hbar->GetScrollValue() - old;
    }
    if (dy != 0) {
        const bool plain_with_range = host_ && !rich_ && vbar && vbar->GetScrollRange() > 0;
        const int64_t before = plain_with_range ? vbar->GetScrollValue() : 0;
        // The whole position goes to the engine, beyond 16 bits too.
        TxSendMessage(platform::WM_VSCROLL,
                      MakeScrollWParam(SB_THUMBPOSITION, static_cast<int32_t>(vbar->GetScrollValue())), 0);
        vbar = GetVerticalScrollBar();
        // While handling the message the engine may set the bar itself. If plain text was scrolled
        // down from 100 to 130 and the engine leaves the bar at 120, it is put back to 130.
        if (plain_with_range && dy > 0 && vbar && vbar->GetScrollValue() <= before) {
            vbar->SetScrollPos(before);
        }
    }
    if (dx != 0) {
        // Fetched again because the vertical message above may have led to a change of the bars.
        hbar = GetHorizontalScrollBar();
        if (hbar) {
            TxSendMessage(platform::WM_HSCROLL,
                          MakeScrollWParam(SB_THUMBPOSITION, static_cast<int32_t>(hbar->GetScrollValue())), 0);
        }
    }
}

// The paging calls do not move the bars themselves: the engine scrolls and reports the new
// position through SetTextHostScrollPos. Without an engine they do nothing.
void RichEdit::PageUp() { TxSendMessage(platform::WM_VSCROLL, SB_PAGEUP, 0); }
void RichEdit::PageDown() { TxSendMessage(platform::WM_VSCROLL, SB_PAGEDOWN, 0); }
void RichEdit::ScrollToTop() { TxSendMessage(platform::WM_VSCROLL, SB_TOP, 0); }
void RichEdit::PageLeft() { TxSendMessage(platform::WM_HSCROLL, SB_PAGELEFT, 0); }
void RichEdit::PageRight() { TxSendMessage(platform::WM_HSCROLL, SB_PAGERIGHT, 0); }
void RichEdit::ScrollToLeft() { TxSendMessage(platform::WM_HSCROLL, SB_LEFT, 0); }
void RichEdit::ScrollToRight() { TxSendMessage(platform::WM_HSCROLL, SB_RIGHT, 0); }

}  // namespace ui
