#pragma once
// A worker thread registered as thread 0, standing for the UI thread in headless tests.

#include "base/framework_thread.h"
#include "base/thread_registry.h"

namespace kesto::test {

class ThreadZero : public vbase::FrameworkThread {
public:
    ThreadZero() : FrameworkThread("MainThread") {}
    ~ThreadZero() override { Stop(); }

protected:
    void Init() override { vbase::ThreadRegistry::RegisterCurrentThread(0); }
    void Cleanup() override { vbase::ThreadRegistry::UnregisterCurrentThread(); }
};

}  // namespace kesto::test
