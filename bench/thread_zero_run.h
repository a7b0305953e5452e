#pragma once
// A benchmark's body run on this thread as the program's UI thread (thread 0) runs its tasks.

#include <functional>
#include <utility>

#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/thread_registry.h"

namespace kesto::bench {

// Runs `body` as the first task of this thread's own loop, registered as thread 0, and answers
// what it answered once the loop is idle.
inline int RunAsThreadZero(std::function<int()> body) {
    class Ui : public vbase::FrameworkThread {
    public:
        explicit Ui(std::function<int()> body) : vbase::FrameworkThread("ui"), body_(std::move(body)) {}
        ~Ui() override { Stop(); }
        int result = 0;

    protected:
        void Init() override {
            vbase::ThreadRegistry::RegisterCurrentThread(0);
            vbase::MessageLoop::current()->Post([this] {
                result = body_();
                vbase::MessageLoop::current()->QuitWhenIdle();
            });
        }
        void Cleanup() override { vbase::ThreadRegistry::UnregisterCurrentThread(); }

    private:
        std::function<int()> body_;
    };
    Ui ui(std::move(body));
    ui.RunOnCurrentThread(vbase::MessageLoop::kDefaultLoop);
    return ui.result;
}

}  // namespace kesto::bench
