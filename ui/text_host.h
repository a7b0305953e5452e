/*
 * Lets a text engine and whatever shows it talk without knowing each other's classes. The host
 * sends numbered messages and property-bit changes to the engine, and the engine works through an
 * ITextHost pointer: it pulls its settings with the TxGet calls and pushes scroll ranges, caret
 * moves and notifications back through the same interface. The engine keeps copies of what it
 * pulled, so a host that changes a setting has to report it with the matching TXTBIT number before
 * the engine sees it. Records and constants keep the Win32 layouts and values, so changing one
 * alters a contract that both sides rely on.
 */
#pragma once
// The interfaces between a text-entry control's host and the text engine: the host's callback
// list (what the engine asks of whoever shows it), the format records both sides read, and the
// message, notification and property-bit numbers they exchange. The numbers and record layouts
// are the Win32 rich edit ones the toolkit was written against; there is no COM, but reference
// counting and interface ids stay, so a host and an engine can be asked for each other.
//
// Thread: the UI thread only.

#include <cstdint>

#include "platform/window/window_defs.h"
#include "ui/rect.h"

namespace ui {

// A forward declaration is enough, as the interface passes draw targets by pointer.
struct DrawTarget;

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
// S_FALSE is not zero and yet not a failure, so a test against S_OK and a test for a negative
// value give different answers for it.
inline constexpr HRESULT S_FALSE = 1;
// The failure codes have the top bit set and do not fit a positive int32_t; the cast wraps them to
// negative numbers, here 0x80004002 to -2147467262.
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    // Compares every field, the eight bytes of data4 included, which is what lets QueryInterface
    // match an interface id with a plain ==.
    bool operator==(const Guid&) const = default;
};

inline constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_ITextHost{0xC5BDD8D0, 0xD26E, 0x11CE,
                                    {0xA8, 0x9E, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};
inline constexpr Guid IID_ITextServices{0x8D33F740, 0xCF58, 0x11CE,
                                        {0xA8, 0x9D, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};

class IUnknown {
public:
    // Clears `*out` first; on success it holds the object with one more reference.
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    // The caller must not use the pointer after giving up its own reference, since the last
    // Release may delete the object.
    virtual uint32_t Release() = 0;

protected:
    // Protected, so that deleting through an interface pointer does not compile; an object's life
    // ends through Release.
    virtual ~IUnknown() = default;
};

// ---- Records --------------------------------------------------------------------------------------

struct CHARRANGE {
    // Positions count the gaps between characters: equal values are an empty range at a caret
    // position, and cpMax - cpMin is the length.
    int32_t cpMin = 0;
    int32_t cpMax = 0;
};

struct GETTEXTEX {
    // Counting bytes, not characters, matters for UTF-16: a buffer of 10 units has cb = 20 and
    // holds 9 units of text plus the terminator.
    uint32_t cb = 0;  // bytes of the buffer, terminator included
    uint32_t flags = 0;
    uint32_t codepage = 0;
    const char* lpDefaultChar = nullptr;
    int32_t* lpUsedDefChar = nullptr;
};

struct GETTEXTLENGTHEX {
    uint32_t flags = 0;
    uint32_t codepage = 0;
};

struct CHARFORMAT2W {
    uint32_t cbSize = 0;
    // Names the fields that carry a value; a reader should leave alone a field whose CFM bit is
    // clear, whatever it holds.
    uint32_t dwMask = 0;
    uint32_t dwEffects = 0;
    // A twip is a twentieth of a point, so 12 points are 240.
    int32_t yHeight = 0;  // twips
    int32_t yOffset = 0;
    uint32_t crTextColor = 0;  // 0x00BBGGRR
    uint8_t bCharSet = 0;
    uint8_t bPitchAndFamily = 0;
    // The terminator takes one of the 32 units, which leaves 31 for the name.
    char16_t szFaceName[32] = {};
    uint16_t wWeight = 0;
    int16_t sSpacing = 0;
    uint32_t crBackColor = 0;
    uint32_t lcid = 0;
    uint32_t dwReserved = 0;
    int16_t sStyle = 0;
    uint16_t wKerning = 0;
    uint8_t bUnderlineType = 0;
    uint8_t bAnimation = 0;
    uint8_t bRevAuthor = 0;
    uint8_t bReserved1 = 0;
};
// Guards the Win32 layout: 24 bytes up to crTextColor, 2 single bytes, 64 for the face name, 4 for
// weight and spacing, 2 of padding, 12 for the next three fields and 8 for the rest make 116. A
// reordered or resized field can break the build here.
static_assert(sizeof(CHARFORMAT2W) == 116);

struct PARAFORMAT2 {
    uint32_t cbSize = 0;
    uint32_t dwMask = 0;
    uint16_t wNumbering = 0;
    uint16_t wEffects = 0;
    int32_t dxStartIndent = 0;
    int32_t dxRightIndent = 0;
    int32_t dxOffset = 0;
    uint16_t wAlignment = 0;
    // The number of entries of rgxTabs in use, so at most 32.
    int16_t cTabCount = 0;
    int32_t rgxTabs[32] = {};  // twips
    int32_t dySpaceBefore = 0;
    int32_t dySpaceAfter = 0;
    int32_t dyLineSpacing = 0;
    int16_t sStyle = 0;
    uint8_t bLineSpacingRule = 0;
    uint8_t bOutlineLevel = 0;
    uint16_t wShadingWeight = 0;
    uint16_t wShadingStyle = 0;
    uint16_t wNumberingStart = 0;
    uint16_t wNumberingStyle = 0;
    uint16_t wNumberingTab = 0;
    uint16_t wBorderSpace = 0;
    uint16_t wBorderWidth = 0;
    uint16_t wBorders = 0;
};
// The same guard: 28 bytes up to cTabCount, 128 for the tabs, 12 for the spacing fields, 4 for
// style, rule and outline level and 16 for the last eight fields make 188.
static_assert(sizeof(PARAFORMAT2) == 188);

struct NMHDR {
    platform::WindowHandle hwndFrom;
    uintptr_t idFrom = 0;
    uint32_t code = 0;
};

// EN_REQUESTRESIZE's record: `rc` right and bottom are the width and height the text asks for.
struct REQRESIZE {
    // Has to stay the first member, so that a receiver given an untyped pointer can read the
    // header before it knows which record it has.
    NMHDR nmhdr;
    Rect rc;
};

// ---- Numbers ----------------------------------------------------------------------------------------

inline constexpr uint32_t CFM_BOLD = 0x00000001;
inline constexpr uint32_t CFM_ITALIC = 0x00000002;
inline constexpr uint32_t CFM_UNDERLINE = 0x00000004;
inline constexpr uint32_t CFM_OFFSET = 0x10000000;
inline constexpr uint32_t CFM_CHARSET = 0x08000000;
inline constexpr uint32_t CFM_FACE = 0x20000000;
inline constexpr uint32_t CFM_COLOR = 0x40000000;
inline constexpr uint32_t CFM_SIZE = 0x80000000;
// The effect bits repeat the positions of their mask bits. The mask says whether the attribute is
// being stated, the effect says on or off: CFM_BOLD in the mask with CFE_BOLD clear means not
// bold.
inline constexpr uint32_t CFE_BOLD = 0x0001;
inline constexpr uint32_t CFE_ITALIC = 0x0002;
inline constexpr uint32_t CFE_UNDERLINE = 0x0004;
// Shares its bit with CFM_COLOR; when set, the system's text colour applies in place of
// crTextColor.
inline constexpr uint32_t CFE_AUTOCOLOR = 0x40000000;

inline constexpr uint32_t PFM_ALL = 0x8000003F;
// Alignments are alternatives, not flags: 3 is centred, not left and right together. Compare them
// with ==.
inline constexpr uint16_t PFA_LEFT = 1;
inline constexpr uint16_t PFA_RIGHT = 2;
inline constexpr uint16_t PFA_CENTER = 3;

// Edit styles (window styles WS_VSCROLL/WS_HSCROLL come from the window layer).
inline constexpr uint32_t ES_CENTER = 0x0001;
inline constexpr uint32_t ES_RIGHT = 0x0002;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_NOHIDESEL = 0x0100;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr uint32_t ES_DISABLENOSCROLL = 0x2000;

// Two kinds of number share this set. Plain bits such as TXTBIT_READONLY carry a state, while the
// ones ending in CHANGE are signals that make the receiver ask for a property again and have no
// value worth storing.
inline constexpr uint32_t TXTBIT_RICHTEXT = 0x1;
inline constexpr uint32_t TXTBIT_MULTILINE = 0x2;
inline constexpr uint32_t TXTBIT_READONLY = 0x4;
inline constexpr uint32_t TXTBIT_SHOWACCELERATOR = 0x8;
inline constexpr uint32_t TXTBIT_USEPASSWORD = 0x10;
inline constexpr uint32_t TXTBIT_HIDESELECTION = 0x20;
inline constexpr uint32_t TXTBIT_SAVESELECTION = 0x40;
inline constexpr uint32_t TXTBIT_AUTOWORDSEL = 0x80;
inline constexpr uint32_t TXTBIT_VERTICAL = 0x100;
// Sits between plain bits but is a signal, so a mask of the plain bits cannot be written as one
// unbroken range.
inline constexpr uint32_t TXTBIT_SELBARCHANGE = 0x200;
inline constexpr uint32_t TXTBIT_WORDWRAP = 0x400;
inline constexpr uint32_t TXTBIT_ALLOWBEEP = 0x800;
inline constexpr uint32_t TXTBIT_DISABLEDRAG = 0x1000;
inline constexpr uint32_t TXTBIT_VIEWINSETCHANGE = 0x2000;
inline constexpr uint32_t TXTBIT_BACKSTYLECHANGE = 0x4000;
inline constexpr uint32_t TXTBIT_MAXLENGTHCHANGE = 0x8000;
inline constexpr uint32_t TXTBIT_SCROLLBARCHANGE = 0x10000;
inline constexpr uint32_t TXTBIT_CHARFORMATCHANGE = 0x20000;
inline constexpr uint32_t TXTBIT_PARAFORMATCHANGE = 0x40000;
inline constexpr uint32_t TXTBIT_EXTENTCHANGE = 0x80000;
inline constexpr uint32_t TXTBIT_CLIENTRECTCHANGE = 0x100000;

inline constexpr int32_t TXTBACK_TRANSPARENT = 0;
inline constexpr int32_t TXTBACK_OPAQUE = 1;
inline constexpr uint32_t TXTNS_FITTOCONTENT = 1;
inline constexpr uint32_t DVASPECT_CONTENT = 1;
inline constexpr int32_t TXTVIEW_ACTIVE = 0;

inline constexpr uint32_t EM_GETSEL = 0x00B0;
inline constexpr uint32_t EM_REPLACESEL = 0x00C2;
inline constexpr uint32_t EM_CANUNDO = 0x00C6;
inline constexpr uint32_t EM_UNDO = 0x00C7;
inline constexpr uint32_t EM_CHARFROMPOS = 0x00D7;
// The extended messages are offsets from WM_USER, so their numbers have a meaning only for a rich
// edit receiver.
inline constexpr uint32_t EM_EXGETSEL = platform::WM_USER + 52;
inline constexpr uint32_t EM_EXLIMITTEXT = platform::WM_USER + 53;
inline constexpr uint32_t EM_EXSETSEL = platform::WM_USER + 55;
inline constexpr uint32_t EM_GETEVENTMASK = platform::WM_USER + 59;
inline constexpr uint32_t EM_GETSELTEXT = platform::WM_USER + 62;
inline constexpr uint32_t EM_SETEVENTMASK = platform::WM_USER + 69;
inline constexpr uint32_t EM_REDO = platform::WM_USER + 84;
inline constexpr uint32_t EM_CANREDO = platform::WM_USER + 85;
inline constexpr uint32_t EM_GETTEXTEX = platform::WM_USER + 94;
inline constexpr uint32_t EM_GETTEXTLENGTHEX = platform::WM_USER + 95;
inline constexpr uint32_t EM_SETLANGOPTIONS = platform::WM_USER + 120;
inline constexpr uint32_t WM_CUT = 0x0300;
inline constexpr uint32_t WM_COPY = 0x0301;
inline constexpr uint32_t WM_PASTE = 0x0302;

inline constexpr uint32_t GT_DEFAULT = 0;
inline constexpr uint32_t GTL_DEFAULT = 0;
// Asks for the length in bytes instead of characters, which for UTF-16 doubles the number.
inline constexpr uint32_t GTL_NUMBYTES = 16;
inline constexpr uint32_t kCodePageUtf16 = 1200;

// ENM values are bits of the event mask and can be combined; the EN values below are plain codes
// passed to TxNotify. The engine checks the ENM bit before it sends the matching EN code.
inline constexpr uint32_t ENM_CHANGE = 0x00000001;
inline constexpr uint32_t ENM_REQUESTRESIZE = 0x00040000;
// Equals WM_CUT without a clash: one travels from engine to host as a notification, the other from
// host to engine as a message.
inline constexpr uint32_t EN_CHANGE = 0x0300;
inline constexpr uint32_t EN_MSGFILTER = 0x0700;
inline constexpr uint32_t EN_REQUESTRESIZE = 0x0701;

// SB_HORZ and SB_VERT also index the engine's two-element arrays of sent ranges and positions, so
// they must stay 0 and 1. SB_BOTH is no valid index.
inline constexpr int32_t SB_HORZ = 0;
inline constexpr int32_t SB_VERT = 1;
inline constexpr int32_t SB_BOTH = 3;
inline constexpr int32_t SB_LINEUP = 0;
// The horizontal codes repeat the vertical numbers; the message, WM_HSCROLL or WM_VSCROLL, tells
// which axis is meant.
inline constexpr int32_t SB_LINELEFT = 0;
inline constexpr int32_t SB_LINEDOWN = 1;
inline constexpr int32_t SB_LINERIGHT = 1;
inline constexpr int32_t SB_PAGEUP = 2;
inline constexpr int32_t SB_PAGELEFT = 2;
inline constexpr int32_t SB_PAGEDOWN = 3;
inline constexpr int32_t SB_PAGERIGHT = 3;
inline constexpr int32_t SB_THUMBPOSITION = 4;
inline constexpr int32_t SB_THUMBTRACK = 5;
inline constexpr int32_t SB_TOP = 6;
inline constexpr int32_t SB_LEFT = 6;
inline constexpr int32_t SB_BOTTOM = 7;
inline constexpr int32_t SB_RIGHT = 7;
inline constexpr int32_t ESB_ENABLE_BOTH = 0;
inline constexpr int32_t ESB_DISABLE_BOTH = 3;

inline constexpr int32_t COLOR_WINDOW = 5;
inline constexpr int32_t COLOR_WINDOWTEXT = 8;
inline constexpr int32_t COLOR_HIGHLIGHT = 13;
inline constexpr int32_t COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int32_t COLOR_GRAYTEXT = 17;

// The system colours of the Linux desktop (0x00BBGGRR): fixed, as no theme colour is read.
uint32_t GetSysColor(int32_t index);

// The wParam of WM_VSCROLL/WM_HSCROLL: the code in the low word, the position from bit 16 up.
// wParam is pointer-wide here, so a position of 65,536 or more travels whole.
inline constexpr platform::WParam MakeScrollWParam(int32_t code, int32_t position) {
    // Going through uint32_t first keeps a negative position from filling the upper half with sign
    // bits. Code 5 at position 70,000 gives 4,587,520,005; a reader that takes just 16 bits of
    // position would see 4,464.
    return (static_cast<platform::WParam>(static_cast<uint32_t>(position)) << 16) |
           static_cast<platform::WParam>(code & 0xFFFF);
}

// ---- The host's callbacks ---------------------------------------------------------------------------

class ITextHost : public IUnknown {
public:
    // Each target obtained here is to be handed back through TxReleaseDC.
    virtual DrawTarget* TxGetDC() = 0;
    virtual int32_t TxReleaseDC(DrawTarget* dc) = 0;
    virtual bool TxShowScrollBar(int32_t bar, bool show) = 0;
    virtual bool TxEnableScrollBar(int32_t bars, int32_t arrows) = 0;
    // May be answered by moving the client rectangle, which re-enters the engine while it is still
    // refreshing.
    virtual bool TxSetScrollRange(int32_t bar, int32_t min, int32_t max, bool redraw) = 0;
    virtual bool TxSetScrollPos(int32_t bar, int32_t position, bool redraw) = 0;
    // `rect` none: the whole client rectangle.
    virtual void TxInvalidateRect(const Rect* rect, bool mode) = 0;
    virtual void TxViewChange(bool update) = 0;
    // No bitmap means a solid caret. The size is fixed on creation, so the engine calls this again
    // when the line height changes.
    virtual bool TxCreateCaret(void* bitmap, int32_t width, int32_t height) = 0;
    virtual bool TxShowCaret(bool show) = 0;
    virtual bool TxSetCaretPos(int32_t x, int32_t y) = 0;
    virtual bool TxSetTimer(uint32_t id, uint32_t milliseconds) = 0;
    virtual void TxKillTimer(uint32_t id) = 0;
    virtual void TxScrollWindowEx(int32_t dx, int32_t dy, const Rect* scroll, const Rect* clip,
                                  uint32_t flags) = 0;
    virtual void TxSetCapture(bool capture) = 0;
    virtual void TxSetFocus() = 0;
    // `cursor` is an IDC_* id.
    virtual void TxSetCursor(int32_t cursor, bool text) = 0;
    virtual bool TxScreenToClient(Point* point) = 0;
    virtual bool TxClientToScreen(Point* point) = 0;
    virtual HRESULT TxActivate(int32_t* old_state) = 0;
    virtual HRESULT TxDeactivate(int32_t new_state) = 0;
    // The engine stores the answer, so a moved host has to send TXTBIT_CLIENTRECTCHANGE.
    virtual HRESULT TxGetClientRect(Rect* rect) = 0;
    virtual HRESULT TxGetViewInset(Rect* inset) = 0;
    // Gives out a pointer instead of filling a record, so the host's record must outlive the
    // engine's reading of it.
    virtual HRESULT TxGetCharFormat(const CHARFORMAT2W** format) = 0;
    virtual HRESULT TxGetParaFormat(const PARAFORMAT2** format) = 0;
    virtual uint32_t TxGetSysColor(int32_t index) = 0;
    virtual HRESULT TxGetBackStyle(int32_t* style) = 0;
    virtual HRESULT TxGetMaxLength(uint32_t* length) = 0;
    // The answer is a set of window style bits, WS_HSCROLL and WS_VSCROLL; the engine sends no
    // range or position for a bar whose bit is missing.
    virtual HRESULT TxGetScrollBars(uint32_t* bars) = 0;
    virtual HRESULT TxGetPasswordChar(char16_t* ch) = 0;
    virtual HRESULT TxGetAcceleratorPos(int32_t* position) = 0;
    virtual HRESULT TxGetExtent(Size* extent) = 0;
    virtual HRESULT OnTxCharFormatChange(const CHARFORMAT2W* format) = 0;
    virtual HRESULT OnTxParaFormatChange(const PARAFORMAT2* format) = 0;
    virtual HRESULT TxGetPropertyBits(uint32_t mask, uint32_t* bits) = 0;
    // The type of `data` depends on the code: a REQRESIZE for EN_REQUESTRESIZE, none for
    // EN_CHANGE.
    virtual HRESULT TxNotify(uint32_t code, void* data) = 0;
    virtual void* TxImmGetContext() = 0;
    virtual void TxImmReleaseContext(void* context) = 0;
    virtual HRESULT TxGetSelectionBarWidth(int32_t* width) = 0;
};

}  // namespace ui
