/*
 * Stands between a windowless text engine and the control that owns it. Init caches the default
 * formats, style and flags, then makes the engine, which gets the host's pointer and calls back
 * through the Tx methods. Those callbacks are answered from the cached state or forwarded to the
 * owner. Setters store the new value first and then send a property change, so that an engine
 * asking again gets the new value. The owner is used without a null test, so it must be valid from
 * Create until the host's last use.
 */
#include "ui/text_win_host.h"

#include <algorithm>

#include "platform/mul_div.h"
#include "platform/window/messages.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "ui/pango_units.h"
#include "ui/skin_registry.h"
#include "ui/text_services.h"

namespace ui {

namespace {

// The paint target's pixels per logical inch: a Linux surface is 96 DPI, scaling is the
// toolkit's own (DpiScale).
constexpr int32_t kLogPixels = 96;

// Swaps the red and blue bytes and drops alpha: 0xFF112233 becomes 0x00332211.
uint32_t ArgbToColorRef(uint32_t argb) {
    return ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF);
}

platform::Rect ToPlatform(const Rect& r) { return platform::Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

LogFont GetLogFont(const FontInfo& font) {
    LogFont lf;
    // The sign marks a character height, so size 12 is stored as -12; ApplyLogFont negates it
    // back. Character set and pitch keep the defaults of LogFont.
    lf.lfHeight = -font.size;
    lf.lfWeight = font.weight;
    lf.lfItalic = font.italic;
    lf.lfUnderline = font.underline;
    lf.lfFaceName = font.face_name;
    return lf;
}

CTxtWinHost::CTxtWinHost() = default;

CTxtWinHost::~CTxtWinHost() {
    // Null when Init failed before the engine was made. Deactivation must come before the release,
    // which may end the engine.
    if (services_) {
        services_->OnTxInPlaceDeactivate();
        services_->Release();
    }
}

CTxtWinHost* CTxtWinHost::Create(TextHostOwner* owner, const TextHostCreateParams* params) {
    auto* host = new CTxtWinHost();
    if (!host->Init(owner, params)) {
        // Deleted directly because nobody else owns the reference yet. The destructor still
        // releases the engine if Init got that far, as when the initial text is refused.
        delete host;
        return nullptr;
    }
    return host;
}

// The formats, style and flags must be complete before the engine is made, because the engine can
// ask for them while it is being created. A false return leaves cleaning up to Create.
bool CTxtWinHost::Init(TextHostOwner* owner, const TextHostCreateParams* params) {
    owner_ = owner;
    refs_ = 1;

    char_format_ = CHARFORMAT2W{};
    char_format_.cbSize = sizeof(CHARFORMAT2W);
    // The mask names the fields that count as set. A font id the registry does not know leaves
    // height, effects and face at their initial values.
    char_format_.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_CHARSET | CFM_OFFSET |
                          CFM_FACE | CFM_COLOR | CFM_SIZE;
    if (const FontInfo* font = SkinRegistry::GetFont(owner_->GetTextHostFontId())) {
        ApplyLogFont(GetLogFont(*font));
    }
    char_format_.yOffset = 0;
    char_format_.crTextColor =
        ArgbToColorRef(SkinRegistry::GetTextColor(owner_->GetTextHostColorName()));

    para_format_ = PARAFORMAT2{};
    para_format_.cbSize = sizeof(PARAFORMAT2);
    para_format_.dwMask = PFM_ALL;
    para_format_.wAlignment = PFA_LEFT;
    para_format_.cTabCount = 1;
    // Tab stops are in twips, 1440 to the inch, so the single stop lies at half an inch.
    para_format_.rgxTabs[0] = 720;

    style_ = ES_MULTILINE;
    SetHostFlag(kRichText, owner_->IsTextHostRichText());
    // Read from the owner once; TxGetMaxLength later answers with this copy.
    max_length_ = owner_->GetTextHostLimit();
    if (params) {
        style_ = params->style;
        // Text wraps only if it cannot scroll sideways: ES_MULTILINE alone wraps, while adding
        // ES_AUTOHSCROLL leaves it on one line. Without creation parameters the flag stays off.
        if (!(style_ & (ES_AUTOHSCROLL | platform::WS_HSCROLL))) SetHostFlag(kWordWrap, true);
    }
    if (style_ & (ES_CENTER | ES_RIGHT)) {
        // Centre wins when both alignment bits are set.
        para_format_.wAlignment = (style_ & ES_CENTER) ? PFA_CENTER : PFA_RIGHT;
    }
    SetHostFlag(kInPlaceActive, true);

    // The engine is linked in: creation asks it for its interface as the platform's would.
    IUnknown* unknown = nullptr;
    if (CreateTextServices(nullptr, this, &unknown) != S_OK || !unknown) return false;
    void* services = nullptr;
    const HRESULT hr = unknown->QueryInterface(IID_ITextServices, &services);
    // QueryInterface took a reference of its own, so the creation reference is given back whether
    // or not it succeeded.
    unknown->Release();
    if (hr != S_OK || !services) return false;
    // From here the destructor owns this reference, so a failure below needs no release of its
    // own.
    services_ = static_cast<TextServices*>(services);
    if (params && services_->TxSetText(params->text) != S_OK) return false;
    return true;
}

void CTxtWinHost::ApplyLogFont(const LogFont& font) {
    // In 64 bits and within the largest font drawn: a skin's size may be any 32-bit number.
    const int64_t pixels = std::clamp<int64_t>(-int64_t{font.lfHeight}, -kMaxFontPixels, kMaxFontPixels);
    // Pixels to twips, 15 for each pixel at 96 DPI: lfHeight -12 gives 12 pixels and 180 twips,
    // which is 9 points.
    char_format_.yHeight = static_cast<int32_t>(pixels * 1440 / kLogPixels);
    // Only the three font effects are cleared, so a font that is not bold removes the bold of the
    // previous one while other effects survive.
    char_format_.dwEffects &= ~(CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE);
    // The format has a bold bit but the weight is a number: 600 counts as regular, 700 and above
    // as bold.
    if (font.lfWeight >= 700) char_format_.dwEffects |= CFE_BOLD;
    if (font.lfItalic) char_format_.dwEffects |= CFE_ITALIC;
    if (font.lfUnderline) char_format_.dwEffects |= CFE_UNDERLINE;
    char_format_.bCharSet = font.lfCharSet;
    char_format_.bPitchAndFamily = font.lfPitchAndFamily;
    std::fill(std::begin(char_format_.szFaceName), std::end(char_format_.szFaceName), u'\0');
    // At most 31 units are copied, which leaves the last of the buffer's 32 as terminator. The
    // fill above provides it and wipes the tail of a longer earlier name.
    const size_t n = std::min<size_t>(font.lfFaceName.size(), 31);
    std::copy(font.lfFaceName.begin(), font.lfFaceName.begin() + n, char_format_.szFaceName);
}

void CTxtWinHost::SetFont(const FontInfo* font) {
    if (!font) return;
    // The format changes before the notice goes out, because TxGetCharFormat hands the engine a
    // pointer to this same structure.
    ApplyLogFont(GetLogFont(*font));
    if (services_) {
        services_->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
    }
}

void CTxtWinHost::SetTextColor(uint32_t color_ref) {
    char_format_.crTextColor = color_ref;
    if (services_) {
        services_->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
    }
}

void CTxtWinHost::SetClientRect(const Rect& rect) {
    client_ = rect;
    // The extent is in hundredths of a millimetre, 2540 to the inch: 192 pixels at 96 DPI become
    // 5080.
    extent_.cx = platform::MulDiv(rect.GetWidth(), 2540, kLogPixels);
    extent_.cy = platform::MulDiv(rect.GetHeight(), 2540, kLogPixels);
    if (services_) {
        services_->OnTxPropertyBitsChange(TXTBIT_VIEWINSETCHANGE, TXTBIT_VIEWINSETCHANGE);
    }
}

// Both edges move by the same amount, so the height is kept and the bottom may pass the client's.
// With a client from 0 to 100 and text 40 high, centre gives 30 to 130 and bottom gives 60 to 160.
// Text 140 high moves a centred rectangle up by 20. Other alignment values leave it in place.
Rect CTxtWinHost::AlignRect(const Rect& client, int32_t vertical_align, int32_t natural_height) {
    Rect r = client;
    int32_t down = 0;
    if (vertical_align == 1) down = (client.GetHeight() - natural_height) / 2;
    else if (vertical_align == 2) down = client.GetHeight() - natural_height;
    r.top += down;
    r.bottom += down;
    return r;
}

// Gives the rectangle after vertical alignment. It also runs inside the engine's own callbacks,
// through TxGetClientRect and TxNotify, so the engine can be asked to measure while it is calling
// the host.
void CTxtWinHost::GetControlRect(Rect* rect) {
    const int32_t align = owner_->GetTextHostVerticalAlign();
    // The width goes in as the space to fit the text into, and the engine writes the height. With
    // no engine the height stays 0, so a centred client of height 100 starts 50 lower.
    int32_t width = client_.GetWidth(), height = 0;
    // While the engine is being made it cannot measure yet: the text is then empty anyway.
    if (align != 0 && services_) {
        const Size extent{-1, -1};
        services_->TxGetNaturalSize(DVASPECT_CONTENT, owner_->GetTextHostPaintDC(), nullptr,
                                    nullptr, TXTNS_FITTOCONTENT, &extent, &width, &height);
    }
    *rect = AlignRect(client_, align, height);
}

bool CTxtWinHost::DoSetCursor(Point point) {
    // Adding the offset turns window coordinates into the unscrolled ones of client_, the reverse
    // of TxInvalidateRect. With a vertical offset of 50, a pointer at 20 is tested as 70.
    const Point offset = owner_->GetTextHostScrollOffset();
    point.x += offset.x;
    point.y += offset.y;
    if (!client_.Contains(point) || !services_) return false;
    // An in-place active engine already knows its rectangle and takes null here. Init sets the
    // flag, so client_ is passed only after someone has cleared it.
    const Rect* client = (flags_ & kInPlaceActive) ? nullptr : &client_;
    services_->OnTxSetCursor(DVASPECT_CONTENT, -1, nullptr, nullptr, owner_->GetTextHostPaintDC(),
                             nullptr, client, point.x, point.y);
    return true;
}

// ---- IUnknown -------------------------------------------------------------------------------------

HRESULT CTxtWinHost::QueryInterface(const Guid& iid, void** out) {
    // The result is cleared before the test, so an unsupported interface leaves null behind. On
    // success the caller owns the reference added here and must release it.
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_ITextHost) {
        AddRef();
        *out = static_cast<ITextHost*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

uint32_t CTxtWinHost::AddRef() { return ++refs_; }

uint32_t CTxtWinHost::Release() {
    // The count is kept in a local because refs_ is gone after the delete. The counter is a plain
    // integer, which holds only on a single thread.
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

// ---- ITextHost ------------------------------------------------------------------------------------

DrawTarget* CTxtWinHost::TxGetDC() { return owner_->GetTextHostPaintDC(); }

// The paint target is borrowed from the owner, so there is nothing to give back; 1 reports
// success.
int32_t CTxtWinHost::TxReleaseDC(DrawTarget*) { return 1; }

bool CTxtWinHost::TxShowScrollBar(int32_t, bool) { return true; }

bool CTxtWinHost::TxEnableScrollBar(int32_t bars, int32_t arrows) {
    // A disabled bar is expressed as range 0. Disabling a single arrow changes no range, but the
    // owner is laid out again in either case.
    if (arrows == ESB_DISABLE_BOTH) {
        if ((bars == SB_VERT || bars == SB_BOTH) && owner_->HasTextHostScrollBar(SB_VERT)) {
            owner_->SetTextHostScrollRange(SB_VERT, 0);
        }
        if ((bars == SB_HORZ || bars == SB_BOTH) && owner_->HasTextHostScrollBar(SB_HORZ)) {
            owner_->SetTextHostScrollRange(SB_HORZ, 0);
        }
    }
    owner_->RelayoutTextHostOwner();
    return true;
}

// The engine gives the extent of the whole content, while the owner wants the distance that can be
// scrolled. Content from 0 to 500 in a client 200 high gives 300; content of 150 gives -50 and so
// 0. The subtraction is done in 64 bits so that extreme limits cannot overflow.
bool CTxtWinHost::TxSetScrollRange(int32_t bar, int32_t min, int32_t max, bool) {
    if ((bar != SB_VERT && bar != SB_HORZ) || !owner_->HasTextHostScrollBar(bar)) return true;
    const int64_t client = bar == SB_VERT ? client_.GetHeight() : client_.GetWidth();
    const int64_t range = static_cast<int64_t>(max) - min - client;
    if (range < 1) {
        owner_->SetTextHostScrollRange(bar, 0);
        return true;
    }
    // Must be read before the new range is stored. Going from 0 to 300 makes the bar active and
    // needs a new layout, while 300 to 350 does not.
    const bool was_inactive = owner_->GetTextHostScrollRange(bar) == 0;
    owner_->SetTextHostScrollRange(bar, range);
    if (was_inactive) owner_->RelayoutTextHostOwner();
    return true;
}

bool CTxtWinHost::TxSetScrollPos(int32_t bar, int32_t position, bool) {
    if ((bar == SB_VERT || bar == SB_HORZ) && owner_->HasTextHostScrollBar(bar)) {
        owner_->SetTextHostScrollPos(bar, position);
    }
    return true;
}

void CTxtWinHost::TxInvalidateRect(const Rect* rect, bool) {
    const platform::WindowHandle window = owner_->GetTextHostWindow();
    if (!window) return;
    // No rectangle means the whole client area. The scroll offset is taken off to reach window
    // coordinates: with an offset of 50, rows 70 to 90 become 20 to 40.
    Rect r = rect ? *rect : client_;
    const Point offset = owner_->GetTextHostScrollOffset();
    r.left -= offset.x;
    r.right -= offset.x;
    r.top -= offset.y;
    r.bottom -= offset.y;
    const platform::Rect damage = ToPlatform(r);
    platform::InvalidateRect(window, &damage, false);
    // Posted rather than sent, so the painting does not run inside this engine callback.
    if (owner_->IsTextHostWindowLayered()) platform::PostMessage(window, platform::WM_PAINT, 0, 0);
}

void CTxtWinHost::TxViewChange(bool) {}

bool CTxtWinHost::TxCreateCaret(void*, int32_t width, int32_t height) {
    // The bitmap is ignored; the owner learns only the size of the caret.
    owner_->SetTextHostCaretSize(Size{width, height});
    return true;
}

// The request is ignored, because TxSetCaretPos decides visibility from the selection.
bool CTxtWinHost::TxShowCaret(bool) { return true; }

bool CTxtWinHost::TxSetCaretPos(int32_t x, int32_t y) {
    owner_->SetTextHostCaretPos(Point{x, y});
    // The caret shows only while nothing is selected, and this is decided anew at each move.
    owner_->ShowCaret(owner_->GetSelText().empty());
    return true;
}

bool CTxtWinHost::TxSetTimer(uint32_t id, uint32_t milliseconds) {
    // One flag serves all timer ids, so it tells which of TxSetTimer and TxKillTimer came last,
    // not how many timers run.
    SetHostFlag(kTimerRunning, true);
    owner_->SetTimer(id, milliseconds);
    return true;
}

void CTxtWinHost::TxKillTimer(uint32_t id) {
    owner_->KillTimer(id);
    SetHostFlag(kTimerRunning, false);
}

void CTxtWinHost::TxScrollWindowEx(int32_t, int32_t, const Rect*, const Rect*, uint32_t) {}

void CTxtWinHost::TxSetCapture(bool capture) {
    const platform::WindowHandle window = owner_->GetTextHostWindow();
    // Taking the capture needs a window, releasing it does not. The owner and the flag record the
    // request even when there was no window to capture with.
    if (capture) {
        if (window) platform::SetCapture(window);
    } else {
        platform::ReleaseCapture();
    }
    owner_->SetTextHostWindowMouseCaptured(capture);
    SetHostFlag(kMouseCaptured, capture);
}

void CTxtWinHost::TxSetFocus() { owner_->SetTextHostFocus(); }

void CTxtWinHost::TxSetCursor(int32_t cursor, bool) { platform::SetCursor(cursor); }

bool CTxtWinHost::TxScreenToClient(Point* point) {
    if (!point) return false;
    platform::Point p{point->x, point->y};
    // The point is written back whatever the outcome, so the returned value is the only sign of
    // failure.
    const bool ok = platform::ScreenToClient(owner_->GetTextHostWindow(), &p);
    *point = Point{p.x, p.y};
    return ok;
}

bool CTxtWinHost::TxClientToScreen(Point* point) {
    if (!point) return false;
    platform::Point p{point->x, point->y};
    const bool ok = platform::ClientToScreen(owner_->GetTextHostWindow(), &p);
    *point = Point{p.x, p.y};
    return ok;
}

HRESULT CTxtWinHost::TxActivate(int32_t*) { return S_OK; }

HRESULT CTxtWinHost::TxDeactivate(int32_t) { return S_OK; }

HRESULT CTxtWinHost::TxGetClientRect(Rect* rect) {
    if (!rect) return E_INVALIDARG;
    // Gives the aligned rectangle rather than client_, which is how centred or bottom text gets
    // its lower position.
    GetControlRect(rect);
    return S_OK;
}

HRESULT CTxtWinHost::TxGetViewInset(Rect* inset) {
    if (!inset) return E_INVALIDARG;
    *inset = Rect();
    return S_OK;
}

// Lends a pointer into the host: it is valid while the host lives, and SetFont and SetTextColor
// change what it points to.
HRESULT CTxtWinHost::TxGetCharFormat(const CHARFORMAT2W** format) {
    *format = &char_format_;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetParaFormat(const PARAFORMAT2** format) {
    *format = &para_format_;
    return S_OK;
}

uint32_t CTxtWinHost::TxGetSysColor(int32_t index) { return GetSysColor(index); }

HRESULT CTxtWinHost::TxGetBackStyle(int32_t* style) {
    *style = (flags_ & kTransparent) ? TXTBACK_TRANSPARENT : TXTBACK_OPAQUE;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetMaxLength(uint32_t* length) {
    *length = max_length_;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetScrollBars(uint32_t* bars) {
    *bars = style_ & (platform::WS_VSCROLL | platform::WS_HSCROLL | ES_AUTOVSCROLL |
                      ES_AUTOHSCROLL | ES_DISABLENOSCROLL);
    return S_OK;
}

HRESULT CTxtWinHost::TxGetPasswordChar(char16_t* ch) {
    *ch = password_char_;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetAcceleratorPos(int32_t* position) {
    *position = accelerator_pos_;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetExtent(Size* extent) {
    *extent = extent_;
    return S_OK;
}

// Format changes reported by the engine do not flow back into the cached defaults.
HRESULT CTxtWinHost::OnTxCharFormatChange(const CHARFORMAT2W*) { return S_OK; }

HRESULT CTxtWinHost::OnTxParaFormatChange(const PARAFORMAT2*) { return S_OK; }

HRESULT CTxtWinHost::TxGetPropertyBits(uint32_t mask, uint32_t* bits) {
    uint32_t b = 0;
    if (flags_ & kRichText) b |= TXTBIT_RICHTEXT;
    if (style_ & ES_MULTILINE) b |= TXTBIT_MULTILINE;
    if (style_ & ES_READONLY) b |= TXTBIT_READONLY;
    if (style_ & ES_PASSWORD) b |= TXTBIT_USEPASSWORD;
    // The style bit is the negative of the property: the selection is hidden without focus unless
    // ES_NOHIDESEL is set.
    if (!(style_ & ES_NOHIDESEL)) b |= TXTBIT_HIDESELECTION;
    if (flags_ & kSaveSelection) b |= TXTBIT_SAVESELECTION;
    if (flags_ & kAutoWordSelection) b |= TXTBIT_AUTOWORDSEL;
    if (flags_ & kWordWrap) b |= TXTBIT_WORDWRAP;
    if (flags_ & kAllowBeep) b |= TXTBIT_ALLOWBEEP;
    *bits = b & mask;
    return S_OK;
}

HRESULT CTxtWinHost::TxNotify(uint32_t code, void* data) {
    // The engine wants another size. The aligned origin is kept and the request's right and bottom
    // serve as width and height: left 10 with a requested right of 200 gives 210. The new
    // rectangle is stored before the owner is notified, so the owner already sees it.
    if (code == EN_REQUESTRESIZE && data) {
        const auto* request = static_cast<const REQRESIZE*>(data);
        Rect rect;
        GetControlRect(&rect);
        rect.right = rect.left + request->rc.right;
        rect.bottom = rect.top + request->rc.bottom;
        SetClientRect(rect);
    }
    owner_->OnTxNotify(code, data);
    return S_OK;
}

void* CTxtWinHost::TxImmGetContext() { return nullptr; }

void CTxtWinHost::TxImmReleaseContext(void*) {}

HRESULT CTxtWinHost::TxGetSelectionBarWidth(int32_t* width) {
    *width = selection_bar_width_;
    return S_OK;
}

}  // namespace ui
