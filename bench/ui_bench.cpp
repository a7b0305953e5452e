// Costs of the UI toolkit, each beside a baseline measured in the same run; the table at the end
// gives every pair's ratio and its aim.
//
// Skin parsing: a generated 4 MiB skin (10,000 elements of 5 attributes, entities in some
// values) parsed in place, beside the UTF-8 to UTF-16 conversion of the same bytes that the
// parse starts with.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "ui/string_helper.h"
#include "ui/xml_document.h"

namespace {

// Best seconds per iteration, per benchmark row name.
std::map<std::string, double> g_best;

void Record(const std::string& name, double seconds) {
    auto it = g_best.find(name);
    if (it == g_best.end() || seconds < it->second) g_best[name] = seconds;
}

template <typename F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr size_t kSkinBytes = 4 * 1024 * 1024;
constexpr int kSkinElements = 10000;

std::string MakeElement(int i, size_t pad) {
    std::string text = (i % 4 == 0) ? "Save &amp; close &lt;" : "\xE4\xBF\x9D\xE5\xAD\x98 text ";
    text.append(pad, 'x');
    return "  <Button name=\"button_" + std::to_string(i) + "\" pos=\"" + std::to_string(i % 800) +
           ",10,120,36\" text=\"" + text + "\" tooltip=\"Tip &quot;" + std::to_string(i) +
           "&quot;\" normalimage=\"file='public/btn/btn_normal.png' corner='4,4,4,4'\"/>\n";
}

const std::string& Skin() {
    static const std::string skin = [] {
        const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"800,600\">\n";
        const std::string tail = "</Window>\n";
        size_t bare = head.size() + tail.size();
        for (int i = 0; i < kSkinElements; ++i) bare += MakeElement(i, 0).size();
        const size_t pad = (kSkinBytes - bare) / kSkinElements;
        std::string s = head;
        for (int i = 0; i < kSkinElements; ++i) s += MakeElement(i, pad);
        s += tail;
        s.append(kSkinBytes - s.size(), ' ');
        return s;
    }();
    return skin;
}

// Argument 0: the conversion alone; 1: the whole parse. The two alternate, so a busy machine
// weighs on both alike.
void BM_SkinParse(benchmark::State& state) {
    const std::string& skin = Skin();
    const bool parse = state.range(0) != 0;
    ui::XmlDocument doc;
    std::u16string wide;
    for (auto _ : state) {
        const double s = Seconds([&] {
            if (parse) {
                if (!doc.LoadFromMemory(skin.data(), skin.size())) std::abort();
            } else {
                ui::StringHelper::MbcsToUnicode(skin, wide, 65001);
                benchmark::DoNotOptimize(wide.data());
            }
        });
        Record(parse ? "skin parse" : "skin utf8->utf16", s);
    }
    if (parse && doc.GetElementCount() != kSkinElements + 2) std::abort();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * skin.size()));
}
BENCHMARK(BM_SkinParse)
    ->ArgName("parse")
    ->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond);

struct Pair {
    const char* operation;
    const char* baseline;
    double aim;
};
const Pair kPairs[] = {
    {"skin parse", "skin utf8->utf16", 3.0},
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-24s %10s %-24s %10s %7s %6s\n", "operation", "best ms", "baseline", "best ms",
                "ratio", "aim");
    for (const Pair& p : kPairs) {
        if (!g_best.count(p.operation) || !g_best.count(p.baseline)) continue;
        const double op = g_best[p.operation];
        const double base = g_best[p.baseline];
        const double ratio = base > 0 ? op / base : 0;
        std::printf("%-24s %10.3f %-24s %10.3f %7.2f %6.1f%s\n", p.operation, op * 1000, p.baseline,
                    base * 1000, ratio, p.aim, ratio <= p.aim ? "" : "  MISSED");
    }
    return 0;
}
