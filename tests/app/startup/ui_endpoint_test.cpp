// The UI thread's window that other processes send to: where its records run and when their
// answers leave.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "app/startup/ui_endpoint.h"
#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/thread_registry.h"
#include "platform/window_directory.h"
#include "tests/support/spawn_self.h"
#include "tests/support/test_env.h"
#include "tests/support/thread_zero.h"
#include "tests/support/wait.h"

namespace {

constexpr char kEndpointClass[] = "KKestoMainForm";
constexpr uint32_t kEndLoopMessage = 0x8002;
constexpr char kEndpointFolderVariable[] = "KESTO_UI_ENDPOINT_FOLDER";

// Thread 0 on the calling thread with the window published; a record of kEndLoopMessage ends the
// loop and answers 7.
class EndpointThread : public vbase::FrameworkThread {
public:
    explicit EndpointThread(std::string folder) : FrameworkThread("MainThread"), folder_(std::move(folder)) {}
    ~EndpointThread() override { Stop(); }

protected:
    void Init() override {
        vbase::ThreadRegistry::RegisterCurrentThread(0);
        window_ = PublishUiWindow(
            kEndpointClass,
            [](const platform::WindowRecord& record) -> intptr_t {
                if (record.message == kEndLoopMessage) vbase::MessageLoop::current()->QuitWhenIdle();
                return 7;
            },
            folder_);
    }
    void Cleanup() override {
        window_.reset();
        vbase::ThreadRegistry::UnregisterCurrentThread();
    }

private:
    std::string folder_;
    std::unique_ptr<platform::PublishedWindow> window_;
};

// The process that UiWindow.AnswersBeforeTheLoopEndsAndTheProcessWithIt starts: its loop ends on
// the record and the process ends at once after it. Every connection thread is held back for good
// once it has handed its record on, so that only an answer already on its way reaches the sender.
TEST(UiWindowChild, EndsAtOnceAfterItsLoop) {
    const char* folder = std::getenv(kEndpointFolderVariable);
    if (!folder) GTEST_SKIP() << "started by UiWindow.AnswersBeforeTheLoopEndsAndTheProcessWithIt only";
    platform::SetConnectionHookForTesting([] {
        for (;;) ::pause();
    });
    EndpointThread thread(folder);
    thread.RunOnCurrentThread(vbase::MessageLoop::kUILoop);
    ::_exit(0);
}

TEST(UiWindow, AnswersBeforeTheLoopEndsAndTheProcessWithIt) {
    kesto::test::TempDir dir;
    const pid_t child =
        kesto::test::SpawnSelf("UiWindowChild.EndsAtOnceAfterItsLoop", {std::string(kEndpointFolderVariable) + "=" + dir.str()});
    ASSERT_GT(child, 0);
    platform::WindowDirectory directory(dir.str());
    const bool published = kesto::test::WaitUntil([&] { return directory.Find(kEndpointClass); });
    if (published) {
        platform::WindowRecord record;
        record.message = kEndLoopMessage;
        EXPECT_EQ(directory.Send(kEndpointClass, record), 7);
    } else {
        ADD_FAILURE() << "the window was never published";
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (published) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// The handler runs on thread 0; without a thread 0 the record answers 0.
TEST(UiWindow, RunsOnThreadZeroOrAnswersZero) {
    kesto::test::TempDir dir;
    platform::WindowDirectory directory(dir.str());
    auto window = PublishUiWindow(
        kEndpointClass,
        [](const platform::WindowRecord& record) -> intptr_t {
            return vbase::ThreadRegistry::CurrentThreadIdentifier() == 0 ? record.lparam : -1;
        },
        dir.str());
    ASSERT_TRUE(window);
    platform::WindowRecord record;
    record.lparam = 3;
    EXPECT_EQ(directory.Send(kEndpointClass, record), 0);
    kesto::test::ThreadZero thread_zero;
    ASSERT_TRUE(thread_zero.Start());
    EXPECT_EQ(directory.Send(kEndpointClass, record), 3);
}

}  // namespace
