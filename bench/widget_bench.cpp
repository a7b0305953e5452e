// The desktop widget's idle cost (fake window backend, browser controls as plain controls): the
// UI thread's CPU time for one second of a shown widget with empty lists (its clock, list,
// check-in, accounting and edge timers and the repaints they cause), beside one full repaint of
// the widget measured in the same run. Aim: the second costs at most one full repaint.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/string_util.h"
#include "bench/bench_home.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"
#include "ui/control.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
#include "widget/desktop_widget.h"

namespace {

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    kesto::bench::BenchHome home("widget");
    platform::ScopedFakeBackend fake;
    ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                              u"lang/zh_CN");
    DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
    auto* widget = new DesktopWidgetWndEx();
    widget->SetWaitForTesting([](int32_t, bool) {});
    const platform::WindowHandle hwnd =
        widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
    if (!hwnd) {
        std::fprintf(stderr, "the widget was not made\n");
        return 1;
    }
    platform::ShowWindow(hwnd, platform::SW_SHOW);
    fake.Leave(hwnd, {100, 900});  // the pointer elsewhere; the widget away from every edge
    fake.RunUntilIdle();
    fake.AdvanceClock(3000);  // settle: first ticks, first paints

    constexpr int kRounds = 15;
    std::vector<double> repaint;
    std::vector<double> second;
    for (int i = 0; i < kRounds; ++i) {
        double t = ThreadCpuMs();
        widget->GetRoot()->Invalidate();
        const int painted = fake.RunUntilIdle();
        repaint.push_back(ThreadCpuMs() - t);
        if (painted == 0) {
            std::fprintf(stderr, "the repaint painted nothing\n");
            return 1;
        }

        t = ThreadCpuMs();
        fake.AdvanceClock(1000);
        second.push_back(ThreadCpuMs() - t);
    }
    const double r = Median(repaint);
    const double s = Median(second);
    std::printf("\n%-34s %10s\n", "operation", "median ms");
    std::printf("%-34s %10.3f\n", "one full repaint (baseline)", r);
    std::printf("%-34s %10.3f\n", "one second of a shown widget", s);
    std::printf("%-34s %10.2f (aim <= 1.00)%s\n", "ratio", s / r, s <= r ? "" : "  MISSED");
    platform::DestroyWindow(hwnd);
    fake.RunUntilIdle();
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Shutdown();
    return 0;
}
