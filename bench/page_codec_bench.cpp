// Cost of the page codec: one workload (inserts in transactions, indexed reads, a full scan, a read
// of the whole file through a fresh connection) on a plain and on an encrypted file, and the cost of
// transforming one page. Prints the encrypted/plain ratio of every phase at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/page_codec.h"
#include "storage/page_codec_format.h"

namespace {

using kesto::storage::DatabaseKey;
using kesto::storage::PageCodec;

// Should stay a multiple of kRowsPerTransaction: the insert loop commits only after a full batch
// (100000 / 1000 = 100 commits), so a remainder would still be uncommitted when the connection
// closes.
constexpr int kRows = 100000;
constexpr int kRowsPerTransaction = 1000;
constexpr int kLookups = 20000;

// Keys into the result maps as well as the print order. Each name has to match one that
// BM_Workload stores, because operator[] on a missing name yields 0 instead of failing.
const char* const kPhases[] = {"insert", "indexed_read", "full_scan", "cold_read", "mixed"};

// Best seconds per phase over the repeated runs: [synchronous off][encrypted].
std::map<std::string, double> g_seconds[2][2];
// Indexed by encrypted (0 or 1); each workload run overwrites its own entry.
long g_pages[2] = {0, 0};

// Created on first use and fixed for the process; the pid in the name keeps simultaneous runs
// apart.
std::filesystem::path bench_dir() {
    static std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kesto_codec_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

sqlite3* open_db(const std::string& path, bool encrypted) {
    kesto::storage::install_page_codec();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (encrypted) sqlite3_exec(db, "PRAGMA key='bench key'", nullptr, nullptr, nullptr);
    return db;
}

// Aborts on an error so that no phase is timed on a statement that failed. With no callback, the
// rows of a SELECT are stepped through and dropped.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
        std::abort();
    }
}

// The multiplier is odd, so the product modulo 2^32 is different for every row, while neighbouring
// rows land far apart in the index: 1 gives k9e3779b1, 2 gives k3c6ef362. The unsigned cast makes
// the wrap well defined.
std::string key_of(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "k%08x", static_cast<unsigned>(i) * 2654435761u);
    return buf;
}

template <typename F>
double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run rebuilds the file from nothing, then times the phases in order; the later ones read the
// rows that the insert phase wrote.
void BM_Workload(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    const bool sync_off = state.range(1) != 0;
    const std::string path = (bench_dir() / (encrypted ? "encrypted.db" : "plain.db")).string();
    std::map<std::string, double> out;
    for (auto _ : state) {
        std::filesystem::remove(path);
        sqlite3* db = open_db(path, encrypted);
        if (sync_off) exec(db, "PRAGMA synchronous=OFF");
        exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT, v BLOB); CREATE INDEX t_k ON t(k)");

        out["insert"] = seconds([&] {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO t(id, k, v) VALUES(?, ?, randomblob(100))", -1, &st, nullptr);
            for (int i = 0; i < kRows; ++i) {
                // Rows 0 to 999 share the first transaction, 1000 to 1999 the second, and so on.
                if (i % kRowsPerTransaction == 0) exec(db, "BEGIN");
                const std::string k = key_of(i);
                sqlite3_bind_int(st, 1, i + 1);
                sqlite3_bind_text(st, 2, k.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(st);
                sqlite3_reset(st);
                if (i % kRowsPerTransaction == kRowsPerTransaction - 1) exec(db, "COMMIT");
            }
            sqlite3_finalize(st);
        });

        out["indexed_read"] = seconds([&] {
            // A fixed seed gives plain and encrypted runs the same sequence of lookups.
            std::mt19937 rng(1);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT length(v) FROM t WHERE k = ?", -1, &st, nullptr);
            long total = 0;
            for (int i = 0; i < kLookups; ++i) {
                const std::string k = key_of(static_cast<int>(rng() % kRows));
                sqlite3_bind_text(st, 1, k.c_str(), -1, SQLITE_TRANSIENT);
                while (sqlite3_step(st) == SQLITE_ROW) total += sqlite3_column_int(st, 0);
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
            benchmark::DoNotOptimize(total);
        });

        out["full_scan"] = seconds([&] {
            for (int i = 0; i < 3; ++i) exec(db, "SELECT sum(length(v)) FROM t");
        });
        // Closing here makes the next phase start with an empty SQLite page cache. The operating
        // system's file cache is not dropped.
        sqlite3_close(db);

        out["cold_read"] = seconds([&] {
            // The open is inside the timed section, so setting up the key counts towards this
            // phase.
            sqlite3* fresh = open_db(path, encrypted);
            exec(fresh, "SELECT count(*), sum(length(v)) FROM t");
            // INDEXED BY forces the use of t_k, so this statement reads the index pages, which the
            // table scan above leaves out.
            exec(fresh, "SELECT count(*) FROM t INDEXED BY t_k WHERE k > ''");
            sqlite3_close(fresh);
        });
        out["mixed"] = out["insert"] + out["indexed_read"] + out["full_scan"] + out["cold_read"];
    }
    g_pages[encrypted ? 1 : 0] = static_cast<long>(std::filesystem::file_size(path) / 4096);
    std::map<std::string, double>& best = g_seconds[sync_off ? 1 : 0][encrypted ? 1 : 0];
    // The right side is evaluated before best[phase] inserts its zero, so the first run stores its
    // own time rather than a minimum of 0. For "mixed" this keeps the best whole run, not the sum
    // of the best phases.
    for (const auto& [phase, s] : out) best[phase] = best.count(phase) ? std::min(best[phase], s) : s;
    // The counters show this run alone; the best times appear only in the table that main prints.
    for (const char* phase : kPhases) state.counters[std::string(phase) + "_ms"] = out[phase] * 1000;
    state.counters["pages"] = static_cast<double>(g_pages[encrypted ? 1 : 0]);
}
// Plain and encrypted runs alternate, so that a busy machine weighs on both alike. The second
// argument turns fsync off, which leaves the CPU cost alone: the codec's worst case.
BENCHMARK(BM_Workload)
    ->ArgNames({"encrypted", "sync_off"})
    ->Args({0, 0})->Args({1, 0})->Args({0, 0})->Args({1, 0})->Args({0, 0})->Args({1, 0})
    ->Args({0, 1})->Args({1, 1})->Args({0, 1})->Args({1, 1})->Args({0, 1})->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The key is derived outside the loop, so only the page transform is timed. Each pass takes a new
// page number and works on the buffer as the previous pass left it.
void BM_EncryptPage(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const DatabaseKey key = PageCodec::derive_key("bench", 5);
    PageCodec codec;
    std::vector<std::uint8_t> page(size, 0x42);
    std::uint32_t n = 2;
    for (auto _ : state) {
        codec.encrypt_page(key, n++, page.data(), size);
        // Makes the compiler treat the page's bytes as observed, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncryptPage)->Arg(1024)->Arg(4096)->Arg(65536);

void BM_DecryptPage(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const DatabaseKey key = PageCodec::derive_key("bench", 5);
    PageCodec codec;
    // A plain fill, not the output of encrypt_page: the loop measures the transform and does not
    // check its result.
    std::vector<std::uint8_t> page(size, 0x42);
    std::uint32_t n = 2;
    for (auto _ : state) {
        codec.decrypt_page(key, n++, page.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DecryptPage)->Arg(1024)->Arg(4096)->Arg(65536);

void BM_DeriveKey(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PageCodec::derive_key("bench key", 9));
}
BENCHMARK(BM_DeriveKey);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int sync_off = 0; sync_off < 2; ++sync_off) {
        auto& plain = g_seconds[sync_off][0];
        auto& encrypted = g_seconds[sync_off][1];
        // A benchmark filter can leave one side without runs, and then there is no ratio to print.
        if (plain.empty() || encrypted.empty()) continue;
        std::printf("\nbest of three runs each, synchronous %s\n%-14s %12s %12s %8s\n", sync_off ? "OFF" : "FULL",
                    "phase", "plain ms", "encrypted ms", "ratio");
        for (const char* phase : kPhases) {
            const double p = plain[phase];
            const double e = encrypted[phase];
            // A ratio above 1 means the encrypted file was slower: 200 ms plain and 250 ms
            // encrypted print 1.25.
            std::printf("%-14s %12.1f %12.1f %8.2f\n", phase, p * 1000, e * 1000, p > 0 ? e / p : 0.0);
        }
    }
    std::printf("file pages (4096 bytes): %ld\n", g_pages[1]);
    std::filesystem::remove_all(bench_dir());
    return 0;
}
