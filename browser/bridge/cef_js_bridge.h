#pragma once
// The page bridge: pages call named native functions and get their answers; the native side
// calls functions that pages registered and gets their results.
//
// One class carries both halves. In the renderer the page half keeps the pages' pending
// callbacks and registered functions (renderer main thread only). In the application process
// each browser control owns one instance whose native half keeps the registered native
// functions and the pending native callbacks; its maps and counter are guarded by one lock,
// never held while a function, a callback or a post runs. Native functions and native
// callbacks always run on thread 0, posted there.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "browser/bridge/engine_seam.h"
#include "browser/bridge/message_names.h"
#include "browser/common/native_function.h"

namespace vux_comp {

// The answer to a name nobody registered (and to callers that are not own pages).
inline constexpr char kFunctionDoesNotExist[] = "{\"message\":\"Function does not exist.\"}";

// The message a page's callback gets in place of a native reply above kMaxPageTextBytes.
inline constexpr char kReplyTooLarge[] = "The reply is larger than 64 MiB and was not sent.";

class CefJSBridge {
public:
    CefJSBridge() = default;
    CefJSBridge(const CefJSBridge&) = delete;
    CefJSBridge& operator=(const CefJSBridge&) = delete;

    // ---- Renderer side (the renderer's main thread).

    // Starts a page call from `frame` (whose current context is `context`): sends
    // "CallCppFunction" with the calling document's address (RenderFrame::Url) as a last
    // element. False, with nothing sent and the counter unchanged, when the next id is still
    // pending.
    bool SendNativeCall(RenderFrame& frame, const ScriptContextPtr& context, const std::string& name,
                        std::string params, const ScriptValuePtr& callback);
    // "ExecuteJsCallback": true when a callback ran.
    bool ResolvePageCallback(int32_t id, bool success, const std::string& reply);
    // Registers for the document of `frame` (RenderFrame::Url) whose context is `context`. False
    // when the name is taken in that frame, and, with one trace line, when the document is not
    // one of the application's own pages: the program's calls carry what only our pages may see.
    bool RegisterPageFunction(RenderFrame& frame, const ScriptContextPtr& context, const std::string& name,
                              const ScriptValuePtr& function);
    // "CallJsFunction" for `frame` (none: gone): true when the function ran. Only a function
    // that the frame's current document registered runs; any other call fares as one to a name
    // nobody registered: nothing runs, nothing is answered.
    bool RunPageFunction(const std::string& name, const std::string& params, RenderFrame* frame,
                         int32_t native_id);
    // Forgets the pending callbacks and the functions of the frame's document (the document is
    // being replaced, or the frame is gone).
    void DropFrame(int64_t frame_id);

    // ---- Application side.

    // Registers for `browser`, or for every browser of the control when none. Thread 0.
    bool RegisterNativeFunction(const std::string& name, NativeFunction function,
                                const EngineBrowser* browser);
    // Sends "CallJsFunction" to `frame` (none: false). Thread 0.
    bool SendPageCall(const std::string& name, const std::string& params, const EngineFrame* frame,
                      PageResultCallback callback);
    // "CallCppFunction" from `browser`, sent by a frame whose document is `origin`: true when a
    // registered function was found and its work queued for thread 0; false after the
    // not-found answer (also to callers that are not own pages). Calls that arrive before
    // thread 0 gets to them run in one task, and what that task sends to a browser goes as one
    // message.
    bool RunNativeFunction(const std::string& name, const std::string& params, int32_t page_id,
                           const std::shared_ptr<EngineBrowser>& browser, const std::string& origin);
    // "ExecuteCppCallback": posts the waiting callback to thread 0; always false.
    bool ResolveNativeCallback(int32_t id, const std::string& json);

    // Tests reach the wrap-around and the pending-id clash without 2^32 calls.
    void SetNextIdsForTesting(uint32_t page_id, uint32_t native_id) {
        next_page_callback_id_ = page_id;
        std::lock_guard<std::mutex> hold(lock_);
        next_native_callback_id_ = native_id;
    }

    // How long a batch's messages may wait before they go (2 ms); tests of batching on a slow
    // machine lengthen it.
    void SetBatchMaxWait(std::chrono::microseconds wait) { runs_->batch_max_wait_us.store(wait.count()); }

    // Counts, for tests.
    size_t PendingPageCallbacks() const { return pending_page_callbacks_.size(); }
    size_t PageFunctions() const { return page_functions_.size(); }
    size_t PendingNativeCallbacks() const;

private:
    struct PageCallback {
        ScriptContextPtr context;
        ScriptValuePtr function;
    };
    // A page function and the document (context) that registered it.
    struct PageFunction {
        ScriptContextPtr context;
        ScriptValuePtr function;
    };
    using FunctionKey = std::pair<std::string, int64_t>;
    struct NativeRun {
        NativeFunction function;
        std::string params;
        int32_t page_id;
        std::weak_ptr<EngineBrowser> target;
        std::string name;
    };
    // Shared with the task that runs them, which may outlive the bridge.
    struct RunQueue {
        std::mutex lock;
        std::vector<NativeRun> runs;
        std::atomic<int64_t> batch_max_wait_us{2000};
    };
    static void RunQueued(RunQueue& queue);
    static void Run(NativeRun& run);

    // Renderer side: its thread only.
    uint32_t next_page_callback_id_ = 0;
    std::map<int32_t, PageCallback> pending_page_callbacks_;
    std::map<FunctionKey, PageFunction> page_functions_;

    // Application side: under lock_.
    mutable std::mutex lock_;
    uint32_t next_native_callback_id_ = 0;
    std::map<int32_t, PageResultCallback> pending_native_callbacks_;
    std::map<FunctionKey, NativeFunction> native_functions_;
    std::shared_ptr<RunQueue> runs_ = std::make_shared<RunQueue>();
};

// Hands an application-side message of a browser to its control's bridge: true for
// "CallCppFunction" (also when the call was refused), false for every other message. Messages
// of other names or shapes are traced and otherwise ignored.
bool RouteToBridge(CefJSBridge& bridge, const std::shared_ptr<EngineBrowser>& browser,
                   const ProcessMessage& message);

}  // namespace vux_comp
