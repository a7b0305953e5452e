/*
 * Gives the groups just enough of a host to run outside the program. A group registers its
 * functions into a map, and a benchmark fetches one by name and calls it with parameters and a
 * reply. Where the work runs depends on the proxy given at construction, so the same group can be
 * timed inline or across threads. Window messages are dropped, and page calls, sleeps and elevated
 * runs do nothing.
 */
#pragma once
// A page-function host for benchmarks: thread 0 runs the UI loop and `worker` every other loop
// (thread 0 too without one); the groups register into it and are called by name.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/transfers/browser_transfers.h"
#include "base/message_loop.h"
#include "base/messages/app_message.h"
#include "bench/null_window.h"
#include "bridge/host.h"

namespace kesto::bench {

template <typename Window = NullMainWindow>
class WorkerHost : public bridge::Host, public bridge::Registrar {
public:
    explicit WorkerHost(std::shared_ptr<vbase::MessageLoopProxy> worker) : worker_(std::move(worker)) {}
    std::weak_ptr<vbase::WeakFlag> weak_flag() override { return flag_.GetWeakFlag(); }
    std::shared_ptr<vbase::MessageLoopProxy> loop(bridge::Loop loop) override {
        // The loop is looked up at the time of the call, so a null worker needs no special case in
        // the groups.
        if (loop == bridge::Loop::kUI || !worker_) return vbase::MessageLoop::current()->proxy();
        return worker_;
    }
    bool post_message(bridge::Target, uint32_t msg, uintptr_t w, intptr_t l) override {
        // The message goes nowhere, so the payloads it carries are released here.
        app_messages::FreePayloads(msg, w, l);
        return true;
    }
    void call_page_function(const std::string&, const std::string&, vux_comp::PageResultCallback) override {}
    void sleep_for(int) override {}
    bridge::MainWindowPort& main_window() override { return window_; }
    bridge::Transfers& transfers() override { return transfers_; }
    bool RunElevated(const std::string&, const std::string&, bool) override { return false; }
    bool Register(const std::string& name, vux_comp::NativeFunction fn) override {
        // emplace keeps the first function under a name and reports false for a duplicate.
        return functions_.emplace(name, std::move(fn)).second;
    }
    // Throws std::out_of_range for an unregistered name.
    const vux_comp::NativeFunction& function(const std::string& name) { return functions_.at(name); }

private:
    std::shared_ptr<vbase::MessageLoopProxy> worker_;
    vbase::WeakCallbackFlag flag_;
    Window window_;
    BrowserTransfers transfers_;
    std::map<std::string, vux_comp::NativeFunction> functions_;
};

}  // namespace kesto::bench
