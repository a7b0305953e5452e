// The text engine's messages, answered by families: the selection, reading and replacing the
// text, settings and the undo history, and input (keys, mouse, focus, timer, scrolling).

#include <cstring>

#include "platform/code_page.h"
#include "ui/text_services_impl.h"

namespace ui {

namespace {

// UTF-8 of the text, a lone surrogate becoming U+FFFD.
std::string TextAsUtf8(std::u16string_view text) {
    return platform::WideToMultiByte(platform::kCodePageUtf8, text);
}

}  // namespace

using platform::LParam;
using platform::LResult;
using platform::WParam;
using text_detail::IsHigh;
using text_detail::IsLow;
using text_detail::kAutoScrollTimer;
using text_detail::kDefaultMaxLength;

// Offers the message to each family in table order and stops at the first that returns true. A
// family returns false just from its default case, before it has touched the answer, so the next
// one starts with a clean one. An id handled in two families would reach only the earlier.
HRESULT TextServices::Impl::SendMessage(uint32_t message, WParam wparam, LParam lparam,
                                        LResult* result) {
    using Family = bool (Impl::*)(const Message&, Answer&);
    static constexpr Family kFamilies[] = {&Impl::SelectionMessage, &Impl::TextMessage,
                                           &Impl::SettingMessage, &Impl::InputMessage};
    const Message m{message, wparam, lparam};
    Answer a;
    bool handled = false;
    for (Family family : kFamilies) {
        if ((handled = (this->*family)(m, a))) break;
    }
    // S_FALSE here means that no family knew the id. A family can also set it for an id it does
    // know, as InputMessage does for a key that KeyDown turns down, so the caller can't tell the
    // two apart.
    if (!handled) a.hr = S_FALSE;
    if (result) *result = a.result;
    return a.hr;
}

bool TextServices::Impl::SelectionMessage(const Message& m, Answer& a) {
    switch (m.id) {
        case EM_EXSETSEL: {
            const auto* range = reinterpret_cast<const CHARRANGE*>(m.lparam);
            if (!range) {
                a.hr = E_INVALIDARG;
                break;
            }
            // A negative cpMin drops the selection and leaves the caret at its end, whatever cpMax
            // says.
            if (range->cpMin < 0) {
                SetSelection(SelMax(), SelMax());
            } else {
                // A negative cpMax stands for the end of the text: {0, -1} in a text of 5 units
                // selects 0 to 5.
                const int32_t to = range->cpMax < 0 ? Length() : range->cpMax;
                SetSelection(range->cpMin, to);
            }
            goal_x_ = -1;
            Refresh(true);
            a.result = caret_;
            break;
        }
        case EM_EXGETSEL: {
            auto* range = reinterpret_cast<CHARRANGE*>(m.lparam);
            if (range) *range = CHARRANGE{SelMin(), SelMax()};
            break;
        }
        case EM_GETSEL: {
            if (auto* start = reinterpret_cast<uint32_t*>(m.wparam)) *start = SelMin();
            if (auto* end = reinterpret_cast<uint32_t*>(m.lparam)) *end = SelMax();
            // The start goes in the low 16 bits and the end above it, so a selection from 3 to 7
            // answers 3 + 7 * 65536 = 458755. A bound over 65535 does not fit and gives -1; the
            // two out pointers, where given, still receive the full values.
            a.result =
                (SelMin() > 0xFFFF || SelMax() > 0xFFFF) ? -1 : (SelMin() | (SelMax() << 16));
            break;
        }
        case EM_CHARFROMPOS: {
            const auto* p = reinterpret_cast<const Point*>(m.lparam);
            a.result = p ? HitTest(*p, nullptr) : 0;
            break;
        }
        default: return false;
    }
    return true;
}

bool TextServices::Impl::TextMessage(const Message& m, Answer& a) {
    switch (m.id) {
        case EM_REPLACESEL: {
            const auto* s = reinterpret_cast<const char16_t*>(m.lparam);
            // A null string counts as an empty one, so the selection is replaced by nothing.
            std::u16string_view add = s ? std::u16string_view(s) : std::u16string_view();
            Replace(SelMin(), SelMax(), add, EditKind::kOther, m.wparam != 0);
            break;
        }
        case EM_GETTEXTLENGTHEX: {
            const auto* how = reinterpret_cast<const GETTEXTLENGTHEX*>(m.wparam);
            // Without a request the answer is in UTF-16 units: 5 for a text of 5 units, or 10 when
            // GTL_NUMBYTES asks for bytes. The terminating zero is not counted.
            if (!how || how->codepage == kCodePageUtf16) {
                a.result = Length() * ((how && (how->flags & GTL_NUMBYTES)) ? 2 : 1);
            } else {
                // Any other code page is measured as UTF-8, the same form GetTextEx writes, and
                // always in bytes.
                a.result = static_cast<LResult>(TextAsUtf8(text_).size());
            }
            break;
        }
        case EM_GETTEXTEX: {
            const auto* how = reinterpret_cast<const GETTEXTEX*>(m.wparam);
            // GetTextEx relies on cb being nonzero: it computes cb - 1, which would wrap around
            // for 0, and writes a terminator in any case on the UTF-8 path.
            if (how && m.lparam && how->cb != 0) a.result = GetTextEx(*how, m.lparam);
            break;
        }
        case EM_GETSELTEXT: {
            auto* out = reinterpret_cast<char16_t*>(m.lparam);
            if (!out) break;
            // The message carries no buffer size, so the caller must provide room for the
            // selection and one more unit for the zero.
            const int32_t n = SelMax() - SelMin();
            std::copy(text_.begin() + SelMin(), text_.begin() + SelMax(), out);
            out[n] = 0;
            a.result = n;
            break;
        }
        default: return false;
    }
    return true;
}

// The text into the caller's buffer of `how.cb` bytes, cut at a whole character and ended by a
// zero; the answer is the count of units written before the zero.
LResult TextServices::Impl::GetTextEx(const GETTEXTEX& how, LParam buffer) const {
    if (how.codepage == kCodePageUtf16) {
        auto* out = reinterpret_cast<char16_t*>(buffer);
        // An odd last byte is left unused: 9 bytes make room for 4 units, 3 of text and the zero.
        // A single byte holds no unit, so nothing is written, not even the zero.
        const size_t room = how.cb / 2;
        if (room == 0) return 0;
        size_t n = std::min(text_.size(), room - 1);
        // Keeps a cut from splitting a surrogate pair. With "a" and a pair (3 units) and room for
        // 3, n starts at 2, between the halves, and drops to 1. The n < size test also keeps
        // text_[n] in range.
        if (n > 0 && n < text_.size() && IsHigh(text_[n - 1]) && IsLow(text_[n])) --n;
        std::copy(text_.begin(), text_.begin() + n, out);
        out[n] = 0;
        return static_cast<LResult>(n);
    }
    auto* out = reinterpret_cast<char*>(buffer);
    const std::string utf8 = TextAsUtf8(text_);
    // One byte is kept for the zero. The loop then steps back while the first byte left out is a
    // continuation byte (10xxxxxx): for 61 C3 A9 and cb = 3, n goes from 2 to 1, and only the "a"
    // is copied.
    size_t n = std::min<size_t>(utf8.size(), how.cb - 1);
    while (n > 0 && n < utf8.size() && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, utf8.data(), n);
    out[n] = 0;
    return static_cast<LResult>(n);
}

bool TextServices::Impl::SettingMessage(const Message& m, Answer& a) {
    switch (m.id) {
        case EM_SETLANGOPTIONS:
            lang_options_ = static_cast<uint32_t>(m.lparam);
            a.result = 1;
            break;
        case EM_SETEVENTMASK:
            // The old mask is the answer, so it must be read before the new one replaces it.
            a.result = event_mask_;
            event_mask_ = static_cast<uint32_t>(m.lparam);
            requested_height_ = -1;
            break;
        case EM_GETEVENTMASK: a.result = event_mask_; break;
        case EM_EXLIMITTEXT:
            // Zero or a negative limit restores the default rather than forbidding input.
            max_length_ = m.lparam > 0 ? static_cast<uint32_t>(m.lparam) : kDefaultMaxLength;
            break;
        // A read-only text reports nothing to undo even while the history holds entries.
        case EM_CANUNDO: a.result = !undo_.empty() && !ReadOnly(); break;
        case EM_CANREDO: a.result = !redo_.empty() && !ReadOnly(); break;
        case EM_UNDO: a.result = Undo(); break;
        case EM_REDO: a.result = Redo(); break;
        case WM_COPY: Copy(); break;
        case WM_CUT: Cut(); break;
        case WM_PASTE: Paste(); break;
        default: return false;
    }
    return true;
}

bool TextServices::Impl::InputMessage(const Message& m, Answer& a) {
    switch (m.id) {
        case platform::WM_KEYDOWN:
            // A key turned down still counts as recognized: the function returns true, and only
            // the S_FALSE tells the caller.
            if (!KeyDown(static_cast<int32_t>(m.wparam))) a.hr = S_FALSE;
            break;
        case platform::WM_CHAR:
            if (!Char(static_cast<char16_t>(m.wparam))) a.hr = S_FALSE;
            break;
        case platform::WM_LBUTTONDOWN: MouseDown(m.wparam, m.point()); break;
        case platform::WM_LBUTTONUP: MouseUp(); break;
        case platform::WM_LBUTTONDBLCLK: {
            int32_t start = 0, end = 0;
            WordAt(HitTest(m.point(), nullptr), &start, &end);
            SetSelection(start, end);
            Refresh(true);
            break;
        }
        case platform::WM_MOUSEMOVE: MouseMove(m.point()); break;
        // Accepted without any action, so that SendMessage does not report them as unknown.
        case platform::WM_RBUTTONDOWN:
        case platform::WM_RBUTTONUP: break;
        case platform::WM_SETFOCUS:
            focused_ = true;
            caret_height_ = -1;
            UpdateCaret();
            Invalidate();
            break;
        case platform::WM_KILLFOCUS:
            // Losing the focus takes the same path as releasing the button, and does so while
            // focused_ is still true.
            MouseUp();
            focused_ = false;
            host_->TxShowCaret(false);
            Invalidate();
            break;
        case platform::WM_TIMER:
            // Only the auto-scroll timer belongs to the engine; another id answers S_FALSE.
            if (m.wparam == kAutoScrollTimer) AutoScroll();
            else a.hr = S_FALSE;
            break;
        // The low 16 bits carry the scroll action and the rest the position: 0x00640005 is action
        // 5 at position 100.
        case platform::WM_VSCROLL:
        case platform::WM_HSCROLL:
            // The position travels whole from bit 16 up (MakeScrollWParam).
            Scroll(m.id == platform::WM_VSCROLL, static_cast<int32_t>(m.wparam & 0xFFFF),
                   static_cast<int32_t>(static_cast<uint32_t>(m.wparam >> 16)));
            break;
        default: return false;
    }
    return true;
}

}  // namespace ui
