// The off-screen browser control over a fake browser host in a window of the recording backend:
// frames kept and painted, popups, the window's messages turned into the page's input, and the
// modifier tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_registry.h"
#include "browser/control/cef_control.h"
#include "browser/handler/event_flags.h"
#include "platform/fake/fake_backend.h"
#include "tests/support/test_env.h"
#include "tests/support/thread_zero.h"
#include "tests/ui/test_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"

namespace {

using namespace vux_comp;
using platform::Point;
using Log = std::vector<std::string>;

// Drives a CefControl on thread 0 between two fakes: FakeBrowser counts close requests, and
// FakeHost turns the input and state calls it gets into text lines in the fixture's log. The
// fixture installs a maker that hands out both when a control wants a browser. MakeWindow puts the
// control at a known place, frames go in through SendFrame or the control's handler, and tests
// compare pixels and log lines. The control and window are touched inside On0, which blocks the
// test thread meanwhile, so no lock is needed. Two plain tests check the pixel buffer and the
// modifier tables without a window.
class FakeBrowser : public EngineBrowser, public std::enable_shared_from_this<FakeBrowser> {
public:
    int64_t Identifier() const override { return 11; }
    // shared_from_this() works once a shared_ptr owns the object, so make this class with
    // make_shared; on a plain local it throws.
    std::optional<EngineFrame> MainFrame() override { return EngineFrame{-1, true, "", "", shared_from_this()}; }
    std::optional<EngineFrame> FrameById(int64_t) override { return std::nullopt; }
    std::optional<EngineFrame> FrameByName(const std::string&) override { return std::nullopt; }
    bool SendToRenderer(const ProcessMessage&) override { return true; }
    // Counted rather than flagged, so that a second close of the same browser shows up as 2.
    void CloseBrowser(bool) override { ++closes; }
    int closes = 0;
};

// Every host call as one line.
class FakeHost : public OffscreenHost {
public:
    // The log is borrowed and must outlive the host. The fixture drops its host in TearDown,
    // before log_ is destroyed.
    explicit FakeHost(Log* log) : log_(log) {}
    // A second left press at view point (100, 250) reads "click 100,250 b0 down n2"; tests match
    // on these exact strings, so changing the format breaks them.
    void SendMouseClickEvent(const MouseEvent& e, MouseButtonType b, bool up, int count) override {
        Add("click " + Pt(e) + " b" + std::to_string(b) + (up ? " up" : " down") + " n" + std::to_string(count));
    }
    void SendMouseMoveEvent(const MouseEvent& e, bool leave) override { Add((leave ? "leave " : "move ") + Pt(e)); }
    void SendMouseWheelEvent(const MouseEvent& e, int dx, int dy) override {
        Add("wheel " + Pt(e) + " " + std::to_string(dx) + "," + std::to_string(dy));
    }
    // Only the presence of the native event is written, since a test could not spell out its
    // value.
    void SendKeyEvent(const KeyEvent& k, NativeEvent native) override {
        Add("key " + std::to_string(k.type) + " vk" + std::to_string(k.windows_key_code) +
            (native ? " native" : " none"));
    }
    void SendFocusEvent(bool focus) override { Add(focus ? "focus in" : "focus out"); }
    void SendCaptureLostEvent() override { Add("capture lost"); }
    void WasHidden(bool hidden) override { Add(hidden ? "hidden" : "shown"); }
    void WasResized() override { Add("resized"); }
    void Invalidate(PaintElementType type) override { Add("invalidate " + std::to_string(type)); }
    // Add returns nothing, so the comma operator is what supplies the true: the tools count as
    // opened.
    bool ShowDevTools() override { return Add("tools"), true; }
    void CloseDevTools() override { Add("tools closed"); }
    // Not logged, so that painting adds no lines to the expected logs. With no surface the sizes
    // are left unwritten. The caller gets a borrowed pointer: the host does not free the surface,
    // the test that set it or TearDown does.
    cairo_surface_t* ViewSurface(int* width, int* height) override {
        if (!surface) return nullptr;
        *width = cairo_image_surface_get_width(surface);
        *height = cairo_image_surface_get_height(surface);
        return surface;
    }
    // The view's own pixels, when it keeps them.
    cairo_surface_t* surface = nullptr;

private:
    static std::string Pt(const MouseEvent& e) { return std::to_string(e.x) + "," + std::to_string(e.y); }
    void Add(std::string line) { log_->push_back(std::move(line)); }
    Log* log_;
};

// An opaque colour that no test frame uses, so a pixel of this value means the control's
// background is showing and not the page.
constexpr uint32_t kSteel = 0xFF2060A0;

class CefControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(thread0_.Start());
        On0([this] {
            fake_ = std::make_unique<platform::ScopedFakeBackend>();
            ui::SkinRegistry::ResetForTesting();
            ui::TimerQueue::GetInstance().ResetForTesting();
            ui::SkinRegistry::Startup(ui::test::Wide(dir_.str() + "/"), nullptr, u"", u"lang");
            ui::SkinRegistry::AddTextColor(u"steel", kSteel);
            // With hold_creation_ set the browser is returned but not announced, and the test
            // calls OnAfterCreated itself later. Each run overwrites browser_ and host_, so with
            // two controls they belong to the latest one, while the log is shared by both hosts.
            SetOffscreenBrowserMaker([this](const std::shared_ptr<BrowserHandler>& handler) {
                ++made_;
                auto browser = std::make_shared<FakeBrowser>();
                browser_ = browser;
                // Runs before the maker returns, so the control hears of its browser before it has
                // been given the host.
                if (!hold_creation_) handler->OnAfterCreated(browser);
                host_ = std::make_shared<FakeHost>(&log_);
                return OffscreenBrowser{browser, host_};
            });
        });
    }
    void TearDown() override {
        // Order matters: the windows go first, as they own the control, which may paint from the
        // host's surface; then the surface and the host; the backend goes last, as the windows
        // live on it.
        On0([this] {
            control_ = nullptr;
            window_.reset();
            other_.reset();
            // The maker captures the fixture, so it must not stay registered after the test.
            SetOffscreenBrowserMaker(nullptr);
            if (host_ && host_->surface) cairo_surface_destroy(host_->surface);
            host_.reset();
            ui::TimerQueue::GetInstance().ResetForTesting();
            ui::SkinRegistry::ResetForTesting();
            fake_.reset();
        });
        thread0_.Stop();
    }

    // Runs `fn` on thread 0, then the tasks it posted.
    void On0(std::function<void()> fn) {
        // The first round runs fn and the window loop; the second posts an empty task behind
        // whatever fn left queued on thread 0, so that work has its turn too. Call this from the
        // test thread: on thread 0 the wait would hold up the thread that has to run the task.
        for (int round = 0; round < 2; ++round) {
            std::promise<void> done;
            // Capturing the locals by reference works because the wait below keeps this frame in
            // place until set_value. A failed ASSERT here leaves On0, not the calling test.
            ASSERT_TRUE(vbase::ThreadRegistry::PostTo(0, [&] {
                if (fn) fn();
                // TearDown's fn resets the backend itself, so the pointer can be null by now.
                if (fake_) fake_->RunUntilIdle();
                done.set_value();
            }));
            done.get_future().wait();
            // Cleared so that the second round does not run fn again.
            fn = nullptr;
        }
    }

    // A window of 700 x 700 at (0, 0) with the control 400 x 600 at (100, 50).
    void MakeWindow() {
        On0([this] {
            // Windows sends double-click messages only to window classes with CS_DBLCLKS; the
            // double-click checks depend on it.
            window_ = std::make_unique<ui::test::TestWindow>(u"KestoCefControlTest", platform::CS_DBLCLKS);
            hwnd_ = window_->Make(false, ui::Rect(0, 0, 700, 700));
            // Two spacers give the offset: 50 of height above the row and 100 of width left of the
            // control. The control therefore covers x 100 to 499 and y 50 to 649, and the numbers
            // in the tests follow from that.
            auto* root = new ui::VBox();
            auto* top = new ui::Control();
            top->SetFixedHeight(50, false);
            auto* row = new ui::HBox();
            row->SetFixedHeight(600, false);
            auto* left = new ui::Control();
            left->SetFixedWidth(100, false, false);
            control_ = new CefControl();
            control_->SetFixedWidth(400, false, false);
            control_->SetBkColor(u"steel");
            row->Add(left);
            row->Add(control_);
            root->Add(top);
            root->Add(row);
            window_->SetRoot(root);
            platform::InvalidateRect(hwnd_, nullptr, false);
        });
        // One more pass, so that work left over from the layout and the first paint is done before
        // a test looks.
        On0(nullptr);
    }

    // The pixel is read before this On0 runs the loop, so it shows what earlier On0 calls painted.
    // Make a change in its own On0 first, then call this.
    uint32_t Pixel(int x, int y) {
        uint32_t value = 0;
        On0([&] { value = PixelNow(x, y); });
        return value;
    }
    // On thread 0, without running the loop.
    uint32_t PixelNow(int x, int y) {
        cairo_surface_t* s = fake_->BackingSurface(hwnd_);
        // Cairo wants a flush before its pixels are read directly, or pending drawing may be
        // missing.
        cairo_surface_flush(s);
        // The stride is in bytes, so the row offset is added to the byte pointer before the cast;
        // x then counts 4-byte pixels. For a surface 700 wide, row 2 starts at byte 2 * 2800 =
        // 5600.
        return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
    }

    // A frame of one colour.
    static std::vector<uint32_t> Frame(int w, int h, uint32_t color) {
        // Widened before the multiplication, so that the product is not computed in int.
        return std::vector<uint32_t>(static_cast<size_t>(w) * h, color);
    }
    // Marks the whole frame as changed. The pixels are passed by pointer, and On0 keeps the
    // caller's vector alive while it waits.
    void SendFrame(PaintElementType type, const std::vector<uint32_t>& pixels, int w, int h) {
        On0([&] { control_->OnPaint(browser_, type, {ViewRect{0, 0, w, h}}, pixels.data(), w, h); });
    }
    // Empties the log, so the next call returns just what came later. The swap happens before this
    // On0 runs the loop, so lines written by tasks still pending then land in the next Take.
    Log Take() {
        Log out;
        On0([&] { out.swap(log_); });
        return out;
    }

    kesto::test::TempDir dir_;
    kesto::test::ThreadZero thread0_;
    std::unique_ptr<platform::ScopedFakeBackend> fake_;
    std::unique_ptr<ui::test::TestWindow> window_;
    std::unique_ptr<ui::test::TestWindow> other_;
    platform::WindowHandle hwnd_;
    CefControl* control_ = nullptr;  // owned by the window
    // The browser the maker made last, not necessarily the one of control_.
    std::shared_ptr<FakeBrowser> browser_;
    std::shared_ptr<FakeHost> host_;
    Log log_;
    int made_ = 0;
    // Read when the maker runs, so set it before the control is made.
    bool hold_creation_ = false;
};

TEST_F(CefControlTest, CreatesOneBrowserPlacesTheViewAndPaintsFramesAtTheControl) {
    MakeWindow();
    EXPECT_EQ(made_, 1);
    ui::Rect pos;
    On0([&] { pos = control_->GetPos(); });
    ASSERT_EQ(pos, ui::Rect(100, 50, 500, 650));
    EXPECT_EQ(Take().back(), "resized");

    // 400 x 600: made, zeroed and copied; the same size again: the same picture; 300 x 200:
    // a new one.
    const auto red = Frame(400, 600, 0xFFFF0000);
    SendFrame(PET_VIEW, red, 400, 600);
    cairo_surface_t* first = nullptr;
    On0([&] { first = control_->view_buffer().bitmap; });
    ASSERT_NE(first, nullptr);
    // The first and last pixel of the control: 100 + 400 - 1 = 499 and 50 + 600 - 1 = 649.
    EXPECT_EQ(Pixel(100, 50), 0xFFFF0000u);
    EXPECT_EQ(Pixel(499, 649), 0xFFFF0000u);
    EXPECT_EQ(Pixel(99, 50), 0u);  // outside the control: the window's own (transparent) pixels

    const auto green = Frame(400, 600, 0xFF00FF00);
    SendFrame(PET_VIEW, green, 400, 600);
    On0([&] { EXPECT_EQ(control_->view_buffer().bitmap, first); });
    EXPECT_EQ(Pixel(300, 300), 0xFF00FF00u);

    // A smaller frame: the control's background stays beyond it.
    const auto blue = Frame(300, 200, 0xFF0000FF);
    SendFrame(PET_VIEW, blue, 300, 200);
    On0([&] {
        EXPECT_EQ(control_->view_buffer().width, 300);
        EXPECT_EQ(control_->view_buffer().height, 200);
    });
    // The frame ends at 100 + 300 = 400 and 50 + 200 = 250, so (399, 249) is its last pixel and
    // the neighbours to the right and below must be background.
    EXPECT_EQ(Pixel(399, 249), 0xFF0000FFu);
    EXPECT_EQ(Pixel(400, 249), kSteel);
    EXPECT_EQ(Pixel(399, 250), kSteel);

    // Transparent page pixels replace the background (a plain copy, alpha too).
    SendFrame(PET_VIEW, Frame(400, 600, 0), 400, 600);
    // Blending a transparent frame over the background would have left steel here.
    EXPECT_EQ(Pixel(120, 70), 0u);

    // A frame without pixels changes nothing.
    On0([&] { control_->OnPaint(browser_, PET_VIEW, {}, nullptr, 10, 10); });
    // Still 400 and not 10: the missing pixels are noticed before the buffer is resized.
    On0([&] { EXPECT_EQ(control_->view_buffer().width, 400); });
}

TEST_F(CefControlTest, AViewFrameMadeInTheBufferItselfIsPaintedWithoutACopy) {
    MakeWindow();
    On0([&] {
        BrowserHandler* handler = control_->handler();
        int stride = 0;
        // Only the view is given a place to write into; a popup frame is refused one.
        EXPECT_EQ(handler->FrameTarget(PET_POPUP, 50, 20, &stride), nullptr);
        uint8_t* place = handler->FrameTarget(PET_VIEW, 400, 600, &stride);
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place, control_->view_buffer().bits);
        // 400 pixels of 4 bytes, with no padding between rows, which is why the plain count and
        // fill below reach the whole picture.
        EXPECT_EQ(stride, 1600);
        auto* pixels = reinterpret_cast<uint32_t*>(place);
        EXPECT_EQ(std::count(pixels, pixels + 400 * 600, 0u), 400 * 600);
        std::fill(pixels, pixels + 400 * 600, 0xFF00FF00u);
        // Source and buffer are the same memory here, so resetting the buffer on this path would
        // wipe the frame before it is painted.
        handler->OnPaintNow(browser_, PET_VIEW, {ViewRect{0, 0, 400, 600}}, place, 400, 600);
    });
    EXPECT_EQ(Pixel(100, 50), 0xFF00FF00u);
    EXPECT_EQ(Pixel(499, 649), 0xFF00FF00u);

    // Another size: the buffer is made again, zeroed.
    On0([&] {
        int stride = 0;
        auto* pixels = reinterpret_cast<uint32_t*>(control_->handler()->FrameTarget(PET_VIEW, 300, 200, &stride));
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(control_->view_buffer().width, 300);
        EXPECT_EQ(stride, 1200);
        EXPECT_EQ(std::count(pixels, pixels + 300 * 200, 0u), 300 * 200);
    });
}

TEST_F(CefControlTest, AFrameHeldByTheHostIsPaintedFromItsSurfaceAndTheNewestFrameWins) {
    MakeWindow();
    // The host's surface, green, larger than any frame.
    auto set_surface = [&](int w, int h) {
        On0([&] {
            if (host_->surface) cairo_surface_destroy(host_->surface);
            host_->surface = w > 0 ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h) : nullptr;
            if (!host_->surface) return;
            auto* bits = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(host_->surface));
            // One run of w * h works because an ARGB32 row takes exactly w * 4 bytes in cairo.
            std::fill(bits, bits + w * h, 0xFF00FF00u);
            // Tells cairo the pixels were changed behind its back, so that it does not draw from
            // stale copies.
            cairo_surface_mark_dirty(host_->surface);
        });
    };
    // Announces a frame by size alone, with no pixels; true means the control took it and will
    // paint from the host's surface.
    auto held = [&](int w, int h) {
        bool taken = false;
        On0([&] { taken = control_->handler()->OnHeldFrame(browser_, {ViewRect{0, 0, w, h}}, w, h); });
        return taken;
    };
    set_surface(500, 700);
    // Red goes into the buffer first, so the green read below proves the held frame took over.
    SendFrame(PET_VIEW, Frame(400, 600, 0xFFFF0000), 400, 600);
    ASSERT_TRUE(held(400, 600));
    EXPECT_EQ(Pixel(100, 50), 0xFF00FF00u);
    EXPECT_EQ(Pixel(499, 649), 0xFF00FF00u);
    EXPECT_EQ(Pixel(99, 50), 0u);
    On0([&] {
        EXPECT_EQ(control_->view_frame_size(), (ViewRect{0, 0, 400, 600}));
        // The buffer of the older frame is gone.
        EXPECT_FALSE(control_->view_buffer().valid);
        EXPECT_TRUE(control_->ReplacesPixels(ui::Rect(100, 50, 500, 650)));
    });

    // Clipped to the frame's size, and to the surface's: beyond, the control's background stays.
    struct Case {
        const char* name;
        int surface_w, surface_h, frame_w, frame_h;
        int right, bottom;  // where the page ends in the window
    };
    // The page ends at the smaller of frame and surface in each direction. First case: min(500,
    // 300) = 300 gives 100 + 300 = 400, and min(700, 200) = 200 gives 50 + 200 = 250. Second case:
    // 200 and 100 from the surface give 300 and 150.
    const Case cases[] = {
        {"a smaller frame", 500, 700, 300, 200, 400, 250},
        {"a smaller surface", 200, 100, 400, 600, 300, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_surface(c.surface_w, c.surface_h);
        ASSERT_TRUE(held(c.frame_w, c.frame_h));
        EXPECT_EQ(Pixel(c.right - 1, c.bottom - 1), 0xFF00FF00u);
        EXPECT_EQ(Pixel(c.right, c.bottom - 1), kSteel);
        EXPECT_EQ(Pixel(c.right - 1, c.bottom), kSteel);
        On0([&] {
            // True needs the page to cover the whole rectangle asked about, so one that reaches
            // past the page's edge fails and the one cut to it passes.
            EXPECT_FALSE(control_->ReplacesPixels(ui::Rect(100, 50, 500, 650)));
            EXPECT_TRUE(control_->ReplacesPixels(ui::Rect(100, 50, c.right, c.bottom)));
        });
    }

    // A frame with pixels is newer: painted from the buffer; then a held one again, painted
    // within the call.
    set_surface(500, 700);
    SendFrame(PET_VIEW, Frame(400, 600, 0xFFFF0000), 400, 600);
    EXPECT_EQ(Pixel(300, 300), 0xFFFF0000u);
    On0([&] {
        ASSERT_TRUE(control_->handler()->OnHeldFrame(browser_, {ViewRect{0, 0, 400, 600}}, 400, 600));
        // Read on thread 0 before the loop can run, so a paint that was merely queued would still
        // show red. Pixel would not do here, as it posts to this thread and waits.
        EXPECT_EQ(PixelNow(300, 300), 0xFF00FF00u);
    });

    // A popup still needs the view's frame, held or not.
    std::vector<uint32_t> popup(50 * 20, 0xFF0000FFu);
    // The view's own buffer was dropped when the held frame came, so a valid buffer cannot be the
    // test for having a view. Point (10, 10) of the view is (110, 60) in the window.
    On0([&] { control_->OnPopupSize(browser_, ViewRect{10, 10, 50, 20}); });
    SendFrame(PET_POPUP, popup, 50, 20);
    EXPECT_EQ(Pixel(110, 60), 0xFF0000FFu);

    // Without a surface only the background is painted.
    set_surface(0, 0);
    // Taking the surface away repaints nothing by itself, so the old page would still be on
    // screen.
    On0([&] { control_->Invalidate(); });
    EXPECT_EQ(Pixel(300, 300), kSteel);
    On0([&] { EXPECT_FALSE(control_->ReplacesPixels(ui::Rect(100, 50, 110, 60))); });
}

TEST_F(CefControlTest, PopupFramesNeedARectangleAndAreCroppedOnTheLeft) {
    MakeWindow();
    SendFrame(PET_VIEW, Frame(400, 600, 0xFFFF0000), 400, 600);

    // No popup rectangle yet: nothing kept.
    std::vector<uint32_t> popup(50 * 20);
    // Each pixel carries its own column in the blue byte, so a colour read back tells which source
    // column was drawn there.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x) popup[y * 50 + x] = 0xFF000000u | static_cast<uint32_t>(x);
    SendFrame(PET_POPUP, popup, 50, 20);
    // The frame is dropped, not stored until a rectangle comes; it has to be sent again below.
    On0([&] { EXPECT_FALSE(control_->popup_buffer().valid); });

    // An empty size keeps the old rectangle.
    On0([&] {
        // A left edge of -5 puts five columns outside the view.
        control_->OnPopupSize(browser_, ViewRect{-5, 10, 50, 20});
        control_->OnPopupSize(browser_, ViewRect{1, 1, 0, 5});
        EXPECT_EQ(control_->popup_rect(), (ViewRect{-5, 10, 50, 20}));
    });
    SendFrame(PET_POPUP, popup, 50, 20);
    // At (left, top + 10), from source x 5.
    EXPECT_EQ(Pixel(100, 60), 0xFF000005u);
    // Column 144 - 100 + 5 = 49, which is 0x31, the last one; the last row is 60 + 20 - 1 = 79.
    // One pixel further right the view shows again.
    EXPECT_EQ(Pixel(144, 79), 0xFF000031u);
    EXPECT_EQ(Pixel(145, 60), 0xFFFF0000u);
    EXPECT_EQ(Pixel(100, 59), 0xFFFF0000u);

    // Hidden: the rectangle goes and the view is asked for a whole frame.
    Take();
    On0([&] { control_->OnPopupShow(browser_, false); });
    On0([&] { EXPECT_EQ(control_->popup_rect(), ViewRect{}); });
    // The 0 is PET_VIEW: it is the view that must be drawn anew, not the popup.
    EXPECT_EQ(Take(), Log{"invalidate 0"});
    On0([&] { control_->Invalidate(); });
    EXPECT_EQ(Pixel(100, 60), 0xFFFF0000u);
}

TEST(PaintBufferTest, CreateNeedsAReferenceAndASizeAndResetZeroes) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    ui::DrawTarget reference(s);
    // Gives up the test's own reference; cairo surfaces are reference counted.
    cairo_surface_destroy(s);
    PaintBuffer buffer;
    uint8_t* bits = nullptr;
    // A refused Create leaves both the buffer and the caller's bits pointer as they were, which
    // the checks after these three calls rely on.
    EXPECT_FALSE(buffer.Create(nullptr, 10, 10, &bits));
    EXPECT_FALSE(buffer.Create(&reference, 0, 10, &bits));
    EXPECT_FALSE(buffer.Create(&reference, 10, -1, &bits));
    EXPECT_FALSE(buffer.valid);
    EXPECT_EQ(bits, nullptr);

    ASSERT_TRUE(buffer.Reset(&reference, 3, 2));
    // The four bytes differ, so swapped channels would show. Index 5 below is the last of the 3 *
    // 2 pixels.
    std::vector<uint32_t> frame(6, 0x80402010u);
    ASSERT_TRUE(buffer.CopyFrom(frame.data()));
    EXPECT_EQ(reinterpret_cast<uint32_t*>(buffer.bits)[5], 0x80402010u);
    // A second Create while made: refused.
    EXPECT_FALSE(buffer.Create(&reference, 3, 2, &bits));
    // Unlike Create, Reset accepts a buffer already made and starts it afresh, so the copied
    // colour must be gone.
    ASSERT_TRUE(buffer.Reset(&reference, 3, 2));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(reinterpret_cast<uint32_t*>(buffer.bits)[i], 0u);
    // A failed Reset leaves it empty with the old size.
    EXPECT_FALSE(buffer.Reset(nullptr, 8, 8));
    // Look at valid before using the buffer: the size alone still says 3 wide, yet CopyFrom
    // refuses.
    EXPECT_FALSE(buffer.valid);
    EXPECT_EQ(buffer.width, 3);
    EXPECT_FALSE(buffer.CopyFrom(frame.data()));
}

TEST_F(CefControlTest, MouseMessagesBecomeViewEvents) {
    MakeWindow();
    Take();
    On0([&] {
        fake_->Press(hwnd_, {110, 60});
        fake_->Release(hwnd_, {110, 60});
        fake_->Press(hwnd_, {110, 60}, 3);
        fake_->Release(hwnd_, {110, 60}, 3);
    });
    Log log = Take();
    const Log want = {"click 10,10 b0 down n1", "click 10,10 b0 up n1", "click 10,10 b2 down n1",
                      "click 110,60 b2 up n1"};
    // The focus moved to the control on the first press.
    Log clicks;
    // The focus change writes lines of its own among the clicks, so only lines starting with a
    // mouse word are compared.
    for (const auto& l : log)
        if (l.rfind("click", 0) == 0 || l.rfind("move", 0) == 0) clicks.push_back(l);
    EXPECT_EQ(clicks, want);
    EXPECT_NE(std::find(log.begin(), log.end(), "focus in"), log.end());
    On0([&] { EXPECT_TRUE(control_->IsFocused()); });

    // Double clicks of every button: a left press, count 2, taken from the window.
    for (int button : {1, 3, 2}) {
        // Moves the clock on, so that the first click of this round does not pair up with the one
        // before it.
        On0([&] { fake_->AdvanceClock(1000); });
        Take();
        int downs = 0;
        On0([&] {
            control_->AttachEvent(ui::EventKind::RawDoubleClick, [&](ui::EventArgs*) { return ++downs, true; });
            fake_->Click(hwnd_, {200, 300}, button);
            fake_->Click(hwnd_, {200, 300}, button);
        });
        Log got;
        // The first click carries n1 and drops out. A release counted as 2 would stay in, so the
        // single line expected also shows there is none.
        for (const auto& l : Take())
            if (l.find("n2") != std::string::npos) got.push_back(l);
        EXPECT_EQ(got, Log{"click 100,250 b0 down n2"}) << "button " << button;
    }

    // Outside the control: nothing; a release outside while the window holds the capture: sent.
    Take();
    On0([&] {
        fake_->Move(hwnd_, {20, 20});
        fake_->Press(hwnd_, {20, 20});
        fake_->Release(hwnd_, {20, 20});
    });
    // (The release is sent: the window holds the capture from its press.)
    for (const auto& l : Take()) EXPECT_EQ(l.find("down"), std::string::npos) << l;
    // Under capture the point is not clamped to the control: 5 - 100 = -95 and 5 - 50 = -45.
    On0([&] {
        fake_->Press(hwnd_, {110, 60});
        fake_->Move(hwnd_, {5, 5});
        fake_->Release(hwnd_, {5, 5});
    });
    Log captured = Take();
    // The release may end with the loss of the capture; that line is taken off so the click is
    // last.
    if (captured.back() == "capture lost") captured.pop_back();
    EXPECT_EQ(captured.back(), "click -95,-45 b0 up n1");

    // A control a skin placed at the ends of the 32-bit range, the window holding the capture:
    // the view's points saturate.
    On0([&] {
        fake_->AdvanceClock(1000);
        // The press gives the window the capture; without it, points outside the control would not
        // be passed on.
        fake_->Press(hwnd_, {110, 60});
    });
    Take();
    On0([&] {
        bool handled = false;
        // 110 - (INT32_MIN + 5) is 2147483753, above the largest int32, so the view point stops at
        // 2147483647.
        control_->SetPos(ui::Rect(INT32_MIN + 5, INT32_MIN + 5, INT32_MIN + 405, INT32_MIN + 605));
        control_->FilterMessage(platform::WM_MOUSEMOVE, 0, platform::PointToLParam(Point{110, 60}), handled);
        // The other end: -5 - (INT32_MAX - 1) is -2147483651, below the smallest int32, so it
        // stops at -2147483648.
        control_->SetPos(ui::Rect(INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX));
        control_->FilterMessage(platform::WM_LBUTTONUP, 0, platform::PointToLParam(Point{-5, -5}), handled);
    });
    Log far;
    for (const auto& l : Take())
        if (l.rfind("move", 0) == 0 || l.rfind("click", 0) == 0) far.push_back(l);
    // Guards the index below; without two lines, size() - 2 would wrap around.
    ASSERT_GE(far.size(), 2u);
    EXPECT_EQ(far[far.size() - 2], "move 2147483647,2147483647");
    EXPECT_EQ(far.back(), "click -2147483648,-2147483648 b0 up n1");
}

TEST_F(CefControlTest, WheelGoesOnlyToTheOwnerWindowUnderThePoint) {
    MakeWindow();
    Take();
    // One notch is a delta of 120, so -1 arrives as a vertical -120.
    On0([&] { fake_->Wheel(hwnd_, {200, 300}, -1); });
    EXPECT_EQ(Take(), (Log{"wheel 100,250 0,-120"}));
    // Shift held (the recording backend's wheel carries no modifiers: the message goes straight in).
    On0([&] {
        fake_->KeyDown(hwnd_, 0xffe1 /* Shift_L */);
        Point screen{200, 300};
        // Wheel messages carry screen coordinates, unlike presses and moves, so the point is
        // converted first.
        platform::ClientToScreen(hwnd_, &screen);
        bool handled = false;
        // The low word, where modifiers would be, is 0 and the high word is the delta. Shift must
        // therefore come from the key state, and it turns the 120 into a horizontal step.
        control_->FilterMessage(platform::WM_MOUSEWHEEL, platform::MakeWParam(0, 120), platform::PointToLParam(screen),
                                handled);
        EXPECT_TRUE(handled);
        fake_->KeyUp(hwnd_, 0xffe1);
    });
    EXPECT_EQ(Take(), (Log{"wheel 100,250 120,0"}));

    // Another window over the control at that point: not sent.
    On0([&] {
        other_ = std::make_unique<ui::test::TestWindow>(u"KestoCefControlOther");
        // Covers (200, 300), the point of the next wheel turn; both windows are placed in screen
        // coordinates.
        other_->Make(false, ui::Rect(150, 250, 350, 400));
    });
    // Drops whatever opening the second window may have logged.
    Take();
    On0([&] { fake_->Wheel(hwnd_, {200, 300}, -1); });
    for (const auto& l : Take()) EXPECT_EQ(l.rfind("wheel", 0), std::string::npos) << l;
}

TEST_F(CefControlTest, KeysReachThePageOnlyWithTheToolkitFocusAndAreConsumed) {
    MakeWindow();
    int key_downs = 0;
    On0([&] {
        control_->AttachEvent(ui::EventKind::KeyDown, [&](ui::EventArgs*) { return ++key_downs, true; });
        fake_->Key(hwnd_, 'a');
    });
    for (const auto& l : Take()) EXPECT_EQ(l.rfind("key", 0), std::string::npos) << l;
    int seen_without_focus = 0;
    // Keeps the count reached without focus. If it has not grown by the end, the keys typed with
    // focus went to the page and raised no toolkit event.
    On0([&] { seen_without_focus = key_downs; });

    On0([&] {
        control_->SetFocus();
        fake_->Key(hwnd_, 'a');
        // With Alt held, Windows delivers x as a system key message, which has to reach the page
        // as well.
        fake_->KeyDown(hwnd_, 0xffe9 /* Alt_L */);
        fake_->Key(hwnd_, 'x');
        fake_->KeyUp(hwnd_, 0xffe9);
    });
    Log keys;
    // Types 0 and 2 are press and release. Virtual key codes name the key and not the character,
    // so typing 'a' gives 65, the code of 'A'; 18 is Alt and 88 is X.
    for (const auto& l : Take())
        if (l.rfind("key", 0) == 0) keys.push_back(l);
    // The character message adds no event; Alt+x comes as system keys; each carries the native event.
    EXPECT_EQ(keys, (Log{"key 0 vk65 native", "key 2 vk65 native", "key 0 vk18 native", "key 0 vk88 native",
                         "key 2 vk88 native", "key 2 vk18 native"}));
    On0([&] { EXPECT_EQ(key_downs, seen_without_focus); });
}

TEST_F(CefControlTest, HiddenDisabledOrBrowserlessControlsLeaveEveryMessage) {
    hold_creation_ = true;
    MakeWindow();
    On0([&] {
        control_->SetFocus();
        fake_->Click(hwnd_, {200, 300});
        fake_->Key(hwnd_, 'a');
        fake_->Wheel(hwnd_, {200, 300}, 1);
        // Starts as true, so the check proves the control writes false and does not just leave the
        // flag alone.
        bool handled = true;
        control_->FilterMessage(platform::WM_CANCELMODE, 0, 0, handled);
        EXPECT_FALSE(handled);
    });
    // Only the size, which the view takes once it exists.
    EXPECT_EQ(Take(), Log{"resized"});

    // The browser arrives: a hidden control hears nothing; nor a disabled one.
    On0([&] { control_->handler()->OnAfterCreated(browser_); });
    On0([&] { control_->SetInternalVisible(false); });
    // It had the focus: the view loses it too.
    EXPECT_EQ(Take(), (Log{"resized", "focus out", "hidden"}));
    On0([&] {
        fake_->Click(hwnd_, {200, 300});
        bool handled = true;
        control_->FilterMessage(platform::WM_CANCELMODE, 0, 0, handled);
        EXPECT_FALSE(handled);
    });
    EXPECT_EQ(Take(), Log{});
    On0([&] {
        control_->SetInternalVisible(true);
        // Disabled in the same pass as it is shown, so "shown" is the one line expected and the
        // input after it must add nothing.
        control_->SetEnabled(false);
        fake_->Click(hwnd_, {200, 300});
        fake_->Wheel(hwnd_, {200, 300}, 1);
    });
    EXPECT_EQ(Take(), Log{"shown"});
    On0([&] {
        control_->SetEnabled(true);
        bool handled = false;
        control_->FilterMessage(platform::WM_CAPTURECHANGED, 0, 0, handled);
        EXPECT_TRUE(handled);
        // A point far outside the control.
        control_->FilterMessage(platform::WM_LBUTTONDOWN, 0, platform::MakeLParam(30000, -30000), handled);
    });
    // One line only: the press at (30000, -30000) lies outside the control and is not passed on.
    EXPECT_EQ(Take(), Log{"capture lost"});
}

TEST_F(CefControlTest, ALeaveInsideIsSentAndThePageCursorIsTheWindowsOverTheControl) {
    MakeWindow();
    Take();
    bool handled = false;
    On0([&] {
        // This message brings a window point in its second parameter: (150, 100) is (50, 50) in
        // the view. The (-1, -1) below is outside, so the control declines it.
        control_->FilterMessage(platform::WM_MOUSELEAVE, 0, platform::MakeLParam(150, 100), handled);
        EXPECT_TRUE(handled);
        control_->FilterMessage(platform::WM_MOUSELEAVE, 0, platform::MakeLParam(-1, -1), handled);
        EXPECT_FALSE(handled);
    });
    EXPECT_EQ(Take(), Log{"leave 50,50"});

    // The page's cursor: applied at once while the pointer rests over the control, once per change.
    On0([&] {
        fake_->Move(hwnd_, {200, 300});
        control_->handler()->OnCursorChange(browser_, platform::IDC_HAND, 0);
        EXPECT_EQ(fake_->window(hwnd_)->cursor, platform::IDC_HAND);
        // A marker: if the repeated hand cursor were applied again, it would overwrite the wait
        // cursor.
        platform::SetCursor(platform::IDC_WAIT);
        control_->handler()->OnCursorChange(browser_, platform::IDC_HAND, 0);
        EXPECT_EQ(fake_->window(hwnd_)->cursor, platform::IDC_WAIT);
        fake_->Move(hwnd_, {20, 20});
        EXPECT_EQ(fake_->window(hwnd_)->cursor, platform::IDC_ARROW);
        // The hand returns without another call from the page, so the control must remember the
        // page's last cursor.
        fake_->Move(hwnd_, {210, 300});
        EXPECT_EQ(fake_->window(hwnd_)->cursor, platform::IDC_HAND);
    });
}

TEST_F(CefControlTest, DestroyedControlClosesItsBrowserAndDropsPendingFrames) {
    MakeWindow();
    auto pixels = Frame(400, 600, 0xFFFF0000);
    On0([&] {
        // A frame posted by the handler, then the control dies before it runs.
        control_->handler()->OnPaint(browser_, PET_VIEW, {}, pixels.data(), 400, 600);
        // Done in the same On0 as the paint call, so the loop cannot deliver the frame before the
        // control is gone.
        ASSERT_TRUE(dynamic_cast<ui::Box*>(control_->GetParent())->Remove(control_));  // deletes it
        control_ = nullptr;
    });
    // Gives the pending frame task its turn; if it still reached for the control, it would use
    // freed memory here.
    On0(nullptr);
    EXPECT_EQ(browser_->closes, 1);

    // A control whose browser is still being made closes it too.
    hold_creation_ = true;
    // This control gets no OnAfterCreated, so the close cannot wait for that call. Add hands it to
    // the root and Remove deletes it, which is why there is no delete.
    On0([&] {
        auto* c = new CefControl();
        window_->GetRoot()->Add(c);
        window_->GetRoot()->Remove(c);
    });
    // The maker has put the second browser in browser_, so this 1 is its own count and not the
    // first browser's.
    EXPECT_EQ(browser_->closes, 1);
}

TEST(EventFlagsTest, MouseAndKeyTables) {
    std::map<int32_t, int16_t> keys;
    // Reads the map by reference, so changing keys changes the keyboard for the next call; a key
    // not listed is up and untoggled.
    const KeyStateReader state = [&](int32_t vk) { return keys.count(vk) ? keys[vk] : int16_t{0}; };
    using namespace platform;
    // The expected flags are plain numbers here, so a changed constant would fail the test too.
    EXPECT_EQ(MouseEventFlags(MK_CONTROL, state), 4u);
    EXPECT_EQ(MouseEventFlags(MK_SHIFT, state), 2u);
    EXPECT_EQ(MouseEventFlags(MK_LBUTTON, state), 16u);
    EXPECT_EQ(MouseEventFlags(MK_MBUTTON, state), 32u);
    EXPECT_EQ(MouseEventFlags(MK_RBUTTON, state), 64u);
    // Mouse messages have no bit for Alt, so it is taken from the key state, whose high bit means
    // held.
    keys[VK_MENU] = static_cast<int16_t>(0x8000);
    EXPECT_EQ(MouseEventFlags(0, state), 8u);
    // Assigning replaces the whole map and so lets go of Alt. The low bit, 1, means toggled on,
    // which is what counts for lock keys.
    keys = {{VK_NUMLOCK, 1}};
    EXPECT_EQ(MouseEventFlags(0, state), 256u);
    keys = {{VK_CAPITAL, 1}};
    EXPECT_EQ(MouseEventFlags(0, state), 1u);
    keys = {{VK_CAPITAL, static_cast<int16_t>(0x8000)}};  // held, not toggled
    EXPECT_EQ(MouseEventFlags(0, state), 0u);

    struct Case {
        int32_t vk;
        bool extended;
        std::map<int32_t, int16_t> down;
        uint32_t want;
    };
    const int16_t d = static_cast<int16_t>(0x8000);
    // The extended bit tells twin keys apart, in opposite ways: Enter is on the keypad when it is
    // set, Home when it is not. Shift, Control and Alt arrive under a common code, so their side
    // comes from the left or right key held in the state.
    const Case cases[] = {
        {VK_RETURN, true, {}, EVENTFLAG_IS_KEY_PAD},
        {VK_RETURN, false, {}, 0},
        {VK_HOME, true, {}, 0},
        {VK_HOME, false, {}, EVENTFLAG_IS_KEY_PAD},
        {VK_SEPARATOR, false, {}, 0},
        {VK_NUMPAD0 + 7, false, {}, EVENTFLAG_IS_KEY_PAD},
        {VK_DECIMAL, false, {}, EVENTFLAG_IS_KEY_PAD},
        {VK_SHIFT, false, {{VK_SHIFT, d}, {VK_LSHIFT, d}}, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_LEFT},
        {VK_SHIFT, false, {{VK_SHIFT, d}, {VK_RSHIFT, d}}, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_RIGHT},
        {VK_CONTROL, false, {{VK_CONTROL, d}, {VK_RCONTROL, d}}, EVENTFLAG_CONTROL_DOWN | EVENTFLAG_IS_RIGHT},
        {VK_MENU, false, {{VK_MENU, d}, {VK_LMENU, d}}, EVENTFLAG_ALT_DOWN | EVENTFLAG_IS_LEFT},
        {VK_LWIN, false, {}, EVENTFLAG_IS_LEFT},
        {VK_RWIN, false, {}, EVENTFLAG_IS_RIGHT},
        {'A', false, {{VK_CAPITAL, 1}, {VK_NUMLOCK, 1}}, EVENTFLAG_CAPS_LOCK_ON | EVENTFLAG_NUM_LOCK_ON},
    };
    for (const Case& c : cases) {
        keys = c.down;
        EXPECT_EQ(KeyEventFlags(c.vk, c.extended, state), c.want) << "vk " << c.vk << " ext " << c.extended;
    }
}

}  // namespace

namespace {

TEST_F(CefControlTest, DeveloperToolsOpenOnceBothBrowsersExist) {
    hold_creation_ = true;
    MakeWindow();
    std::vector<bool> states;
    CefControl* view = nullptr;
    On0([&] {
        // Written on thread 0 and read by the test thread after On0 has returned, so the two do
        // not overlap.
        control_->SetDevToolsStateChangeCallback([&](bool open) { states.push_back(open); });
        // Not an off-screen control: nothing.
        EXPECT_TRUE(control_->OpenDevTools(nullptr));
        // Neither browser yet: retried once the view's browser exists.
        view = new CefControl();
        // Adding the second control runs the maker again, so browser_ now belongs to view and no
        // longer to control_.
        dynamic_cast<ui::Box*>(control_->GetParent())->Add(view);
    });
    auto view_browser = browser_;
    // True means the request was accepted, not that the tools are open; the empty list of states
    // shows they are not.
    On0([&] { EXPECT_TRUE(control_->OpenDevTools(view)); });
    EXPECT_TRUE(states.empty());
    On0([&] {
        // The first control's own browser was overwritten in browser_, so a new one is announced
        // for it. Only after the second call do both exist.
        control_->handler()->OnAfterCreated(std::make_shared<FakeBrowser>());
        view->handler()->OnAfterCreated(view_browser);
    });
    // Another pass, in case the retry takes a further round of tasks.
    On0(nullptr);
    EXPECT_EQ(states, std::vector<bool>{true});
    On0([&] { EXPECT_TRUE(control_->IsDevToolsOpen()); });
    Log log = Take();
    // Both hosts write to this log, so 1 means the tools were opened once in total.
    EXPECT_EQ(std::count(log.begin(), log.end(), "tools"), 1);
    // Open already: nothing more; closing reaches the host.
    On0([&] {
        EXPECT_TRUE(control_->OpenDevTools(view));
        control_->CloseDevTools();
    });
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    log = Take();
    // The second request on open tools did not reach a host, and it added no state change either.
    EXPECT_EQ(std::count(log.begin(), log.end(), "tools"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "tools closed"), 1);
}

}  // namespace
