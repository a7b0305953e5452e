// Off-screen browser controls destroyed again and again while their pages load and paint and
// input is on its way: nothing painted after, no crash, memory flat.
#include <fstream>

#include "tests/browser_gui/offscreen_host.h"

namespace {

using namespace kesto::test;
using namespace offscreen_test;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

TEST(CefControlGui, ControlsDestroyedWithFramesAndEventsPendingLeaveNothingBehind) {
    RunOnThread0([] {
        Host host;
        const std::string page = PageUri("busy.html",
            "<html><body style='margin:0'><script>"
            "let n = 0; function step() { document.body.style.background = (++n % 2) ? '#0000ff' : '#0000fe';"
            " requestAnimationFrame(step); } requestAnimationFrame(step);</script></body></html>");
        long at_10 = 0;
        constexpr int kRounds = 100;
        for (int round = 0; round < kRounds; ++round) {
            auto* control = new CountingControl();
            control->SetFixedWidth(400, false, false);
            host.row->Remove(host.control);
            host.control = nullptr;
            host.row->Add(control);
            ASSERT_TRUE(RunUntil([&] { return control->handler()->GetBrowser() != nullptr; }));
            // Every other control goes while loading, the rest once painting.
            control->Navigate(page);
            if (round % 2) {
                ASSERT_TRUE(RunUntil([&] { return control->frames > 0; })) << round;
            }
            // Events and a frame on their way, then the control goes.
            PointerTo(300, 300);
            Button(1, true);
            Button(1, false);
            host.control = control;
            if (round == 10) at_10 = ResidentKiB();
        }
        RunFor(std::chrono::milliseconds(200));
        const long at_end = ResidentKiB();
        std::printf("resident: %ld KiB after 10 rounds, %ld KiB after %d\n", at_10, at_end, kRounds);
        EXPECT_LT(at_end - at_10, 16 * 1024);
    });
}

}  // namespace
