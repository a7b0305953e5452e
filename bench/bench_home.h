#pragma once
// A temporary home for one benchmark program: APPDATA, HOME, the XDG folders, the registry
// file, the process log and the user data folder all live below one folder that is removed
// at the end, so a run never touches the real home. TZ is Asia/Shanghai unless set.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "base/config/app_config.h"
#include "base/logger.h"

namespace kesto::bench {

class BenchHome {
public:
    explicit BenchHome(const std::string& name)
        : root_(std::filesystem::temp_directory_path() /
                ("kesto_" + name + "_bench_" + std::to_string(::getpid()))) {
        set("APPDATA", root_ / "appdata");
        set("HOME", root_ / "home");
        set("XDG_CONFIG_HOME", root_ / "config");
        set("XDG_DATA_HOME", root_ / "data");
        ::setenv("KESTO_REGISTRY", (root_ / "registry.json").c_str(), 1);
        if (!std::getenv("TZ")) ::setenv("TZ", "Asia/Shanghai", 1);
        ::tzset();
        std::filesystem::create_directories(users());
        Logger::instance().setLogFileName((root_ / "commonlog.txt").string());
        AppConfig::instance().set_user_data_dir(users().string());
    }
    ~BenchHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path users() const { return root_ / "users"; }

private:
    static void set(const char* name, const std::filesystem::path& value) {
        std::filesystem::create_directories(value);
        ::setenv(name, value.c_str(), 1);
    }

    std::filesystem::path root_;
};

// Google Benchmark's usual main body.
inline int run_benchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kesto::bench
