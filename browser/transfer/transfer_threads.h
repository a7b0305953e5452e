#pragma once
// The two loops that stand for the embedded browser's UI and file threads, and posting to them.
//
// "browser-ui" (TID_UI) runs every URL request: its loop sleeps in libcurl's poll, so the
// transfer callbacks and the tasks posted to it run on the same thread. "browser-file"
// (TID_FILE) writes downloads, reads upload chunks and computes checksums, in posting order.
// The identifiers are the embedded browser's, not thread-registry ones.

#include <memory>

#include "base/closure.h"

namespace platform {
class HttpMulti;
}

enum cef_thread_id_t { TID_UI = 0, TID_FILE = 1 };

// A unit of work for one of the two threads.
class CefTask {
public:
    virtual ~CefTask() = default;
    virtual void Execute() = 0;
};

// Queues the task on the thread; false (the task dropped) when that thread does not run.
bool cef_post_task(cef_thread_id_t thread, std::shared_ptr<CefTask> task);
// The same for a closure.
bool PostTransferTask(cef_thread_id_t thread, vbase::Closure task);
// True on the named thread.
bool CefCurrentlyOn(cef_thread_id_t thread);

// Starts both threads (true when they run, also when they already ran).
bool StartTransferThreads();
// Stops "browser-ui" (transfers in flight are dropped without completion), then "browser-file"
// (its queued tasks still run). Safe to call when they do not run.
void StopTransferThreads();

// The transfers of "browser-ui"; only valid on that thread (null elsewhere).
platform::HttpMulti* CurrentTransferMulti();
