/*
 * Creates the engine, connects it to its host and forwards the public calls to Impl, which holds
 * all state except the reference count. Construction copies the host's settings once; later
 * changes arrive through PropertyBitsChange or Activate, which update those copies and end in
 * Refresh, where layout, scroll bars and caret catch up. Arguments are checked in the outer class,
 * so Impl can assume a usable host. The text filter and the fixed system colours used by the other
 * parts live here too.
 */
#include "ui/text_services.h"

#include <pango/pangocairo.h>

#include "ui/render_context_gdiplus.h"
#include "ui/text_services_impl.h"

namespace ui {

using platform::LParam;
using platform::LResult;
using platform::WParam;

namespace {

// One switch for the whole process, read by each CreateTextServices call; a test that sets it has
// to clear it again.
bool g_refuse_creation = false;

}  // namespace

namespace text_detail {

// Decides which characters may enter the text store. Single-line text ends at its first line
// break, so "ab\ncd" becomes "ab", while multiline text keeps \r and \n as they came. Tabs stay,
// other control characters are dropped, and the result is never longer than the input.
std::u16string Sanitize(std::u16string_view in, bool multiline) {
    std::u16string out;
    out.reserve(in.size());
    for (char16_t c : in) {
        if (c == 0) break;
        if (c == u'\r' || c == u'\n') {
            if (!multiline) break;
        } else if (c < 0x20 && c != u'\t') {
            continue;
        } else if (c == 0x7F) {
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace text_detail

uint32_t GetSysColor(int32_t index) {
    switch (index) {
        case COLOR_WINDOW: return 0x00FFFFFF;
        case COLOR_WINDOWTEXT: return 0x00000000;
        // Blue is the high byte in this order: 0x00D77800 is red 0x00, green 0x78, blue 0xD7.
        case COLOR_HIGHLIGHT: return 0x00D77800;
        case COLOR_HIGHLIGHTTEXT: return 0x00FFFFFF;
        case COLOR_GRAYTEXT: return 0x006D6D6D;
        default: return 0x00F0F0F0;
    }
}

// Calls back into the host before CreateTextServices has returned, so the host must already be
// able to answer for its formats, limits and client rectangle.
TextServices::Impl::Impl(ITextHost* host) : host_(host) {
    pango_ = CreatePangoContext();
    layout_ = pango_layout_new(pango_);
    measure_ = pango_layout_new(pango_);

    uint32_t bits = 0;
    host_->TxGetPropertyBits(~0u, &bits);
    props_ = bits;
    ReadFormats();
    host_->TxGetMaxLength(&max_length_);
    host_->TxGetScrollBars(&scroll_bars_);
    host_->TxGetBackStyle(&back_style_);
    host_->TxGetPasswordChar(&password_char_);
    host_->TxGetClientRect(&client_);
}

TextServices::Impl::~Impl() {
    g_object_unref(measure_);
    g_object_unref(layout_);
    g_object_unref(pango_);
}

void TextServices::Impl::PropertyBitsChange(uint32_t mask, uint32_t bits) {
    constexpr uint32_t kPlain = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_READONLY |
                                TXTBIT_SHOWACCELERATOR | TXTBIT_USEPASSWORD |
                                TXTBIT_HIDESELECTION | TXTBIT_SAVESELECTION |
                                TXTBIT_AUTOWORDSEL | TXTBIT_VERTICAL | TXTBIT_WORDWRAP |
                                TXTBIT_ALLOWBEEP | TXTBIT_DISABLEDRAG;
    const uint32_t before = props_;
    // Takes over just the plain bits named in `mask`. With props_ 0x6, mask 0x4 and bits 0 the
    // result is 0x2: read-only goes off, multiline stays.
    props_ = (props_ & ~(mask & kPlain)) | (bits & mask & kPlain);
    // These three change the shown characters or the line breaks, so the cached maps and layout
    // are stale; the other plain bits leave both valid.
    if ((before ^ props_) & (TXTBIT_USEPASSWORD | TXTBIT_MULTILINE | TXTBIT_WORDWRAP)) {
        maps_dirty_ = true;
        layout_dirty_ = true;
        ++format_version_;
        ++text_version_;
    }
    if (mask & (TXTBIT_CHARFORMATCHANGE | TXTBIT_PARAFORMATCHANGE)) ReadFormats();
    if (mask & TXTBIT_BACKSTYLECHANGE) host_->TxGetBackStyle(&back_style_);
    if (mask & TXTBIT_MAXLENGTHCHANGE) host_->TxGetMaxLength(&max_length_);
    if (mask & TXTBIT_SCROLLBARCHANGE) {
        host_->TxGetScrollBars(&scroll_bars_);
        // -1 stands for nothing sent yet. It makes the next UpdateScrollBars send range and
        // position again even if the numbers are the same, as a changed set of bars knows neither.
        sent_range_[0] = sent_range_[1] = sent_pos_[0] = sent_pos_[1] = -1;
    }
    if (mask & (TXTBIT_VIEWINSETCHANGE | TXTBIT_CLIENTRECTCHANGE | TXTBIT_EXTENTCHANGE)) {
        host_->TxGetClientRect(&client_);
    }
    Refresh(false);
}

void TextServices::Impl::Activate(const Rect* client) {
    active_ = true;
    if (client) client_ = *client;
    else host_->TxGetClientRect(&client_);
    Refresh(false);
}

// ---- The interface --------------------------------------------------------------------------------

TextServices::TextServices(ITextHost* host) : impl_(std::make_unique<Impl>(host)) {}
TextServices::~TextServices() = default;

HRESULT TextServices::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_ITextServices) {
        *out = this;
        // The pointer given out counts as a reference of its own, which the caller must release.
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

uint32_t TextServices::AddRef() { return ++refs_; }

uint32_t TextServices::Release() {
    // Kept in a local because refs_ is gone once the object has deleted itself.
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT TextServices::TxSendMessage(uint32_t message, WParam wparam, LParam lparam,
                                    LResult* result) {
    return impl_->SendMessage(message, wparam, lparam, result);
}

HRESULT TextServices::TxDraw(uint32_t, int32_t, void*, void*, DrawTarget* dc, DrawTarget*,
                             const Rect* bounds, const Rect*, const Rect* update, void*, uint32_t,
                             int32_t) {
    return impl_->Draw(dc, bounds, update);
}

HRESULT TextServices::TxGetNaturalSize(uint32_t, DrawTarget*, void*, DrawTarget*, uint32_t mode,
                                       const Size*, int32_t* width, int32_t* height) {
    // Fitting to content is the one measuring mode supported; other modes fail with the outputs
    // untouched.
    if (mode != TXTNS_FITTOCONTENT) return E_INVALIDARG;
    return impl_->NaturalSize(width, height);
}

HRESULT TextServices::TxSetText(std::u16string_view text) {
    impl_->SetText(text);
    return S_OK;
}

HRESULT TextServices::TxGetText(std::u16string* text) {
    if (!text) return E_INVALIDARG;
    *text = impl_->text();
    return S_OK;
}

HRESULT TextServices::OnTxSetCursor(uint32_t, int32_t, void*, void*, DrawTarget*, DrawTarget*,
                                    const Rect*, int32_t, int32_t) {
    impl_->SetCursor();
    return S_OK;
}

HRESULT TextServices::OnTxPropertyBitsChange(uint32_t mask, uint32_t bits) {
    impl_->PropertyBitsChange(mask, bits);
    return S_OK;
}

HRESULT TextServices::OnTxInPlaceActivate(const Rect* client) {
    impl_->Activate(client);
    return S_OK;
}

HRESULT TextServices::OnTxInPlaceDeactivate() {
    impl_->Deactivate();
    return S_OK;
}

void TextServices::SetRefuseCreationForTesting(bool refuse) { g_refuse_creation = refuse; }

HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // `*out` is already cleared here, so the failures from this point on leave the caller with
    // none. On success no AddRef is needed, since a new engine starts with refs_ at 1.
    if (outer || !host) return E_INVALIDARG;
    if (g_refuse_creation) return E_FAIL;
    *out = new TextServices(host);
    return S_OK;
}

}  // namespace ui
