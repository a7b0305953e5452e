/*
 * Takes a page call from its registered callable to the row's handler, and brings answers and
 * failures back. The callable builds a Call that lives only while the handler runs, so posted
 * closures carry their own reply, names and fault hook. PostClosure chooses between a plain post
 * and the page's order, and HandBackAnswer moves a worker's answer to thread 0. Exceptions from
 * posted work meet in WorkEscaped, which has to run inside a catch; those from a handler are
 * sorted out in RegisterRows by how far the Call had got.
 */
#include "bridge/frame.h"

#include <atomic>
#include <exception>
#include <memory>
#include <new>

#include <json/value.h>
#include <json/writer.h>

#include "base/debug_output.h"
#include "base/handled_exception.h"
#include "base/logger.h"
#include "base/text_conv.h"
#include "base/weak_callback.h"
#include "model/user_turns.h"
#include "platform/trace.h"

namespace bridge {
namespace {

// For the site "CMainForm::RegisterXFindFunctions" and the page name "xutils_make_uuid" this gives
// "CMainForm::RegisterXFindFunctions::<lambda_xutils_make_uuid>::operator ()"; work_site adds one
// more level.
std::string handler_site(const char* group_site, const char* page_name) {
    return std::string(group_site) + "::<lambda_" + page_name + ">::operator ()";
}

std::string work_site(const char* group_site, const char* page_name) {
    return handler_site(group_site, page_name) + "::<lambda_work>::operator ()";
}

// Logs an exception that escaped a handler on the UI thread (its answer is the caller's).
void HandlerEscaped(const char* group_site, const char* page_name, const std::string& what) noexcept {
    // A failure while logging is swallowed, because the caller still has to send the refusal after
    // this.
    try {
        LogSite("Common", LOG_LEVEL_ERROR, handler_site(group_site, page_name)).write("发生异常:" + what);
    } catch (...) {
    }
}

}  // namespace

Answer EscapedAnswer(const std::string& what) {
    Json::Value v(Json::objectValue);
    v["message"] = what;
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Answer{false, Json::writeString(b, v)};
}

Answer WorkEscaped(const char* group_site, const char* page_name) {
    const std::string what = handled_text();
    try {
        LogSite("Common", LOG_LEVEL_ERROR, work_site(group_site, page_name)).write("发生异常:" + what);
        return EscapedAnswer(what);
    } catch (const std::bad_alloc&) {
        return Answer{false, R"({"message":"std::bad_alloc"})"};  // nothing left to build with
    }
}

vux_comp::NativeReply OnceReply(vux_comp::NativeReply reply) {
    // The flag is shared by every copy of the returned function, and the exchange is atomic, so of
    // two threads answering together exactly one gets through.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [reply = std::move(reply), answered](bool flag, const std::string& text) {
        if (!answered->exchange(true)) reply(flag, text);
    };
}

void Call::RunThen(const char* site, const char* name, const vbase::Closure& then) {
    try {
        then();
    } catch (...) {
        // The returned answer is dropped on purpose: the page already has its reply, and only the
        // log entry is wanted.
        WorkEscaped(site, name);
    }
}

void TraceCall(const std::string& site, const char* page_name, const std::string& text) {
    if (!platform::TraceEnabled()) return;
    OutputDebugPrintf("==========%s,%s,%s===========\r\n", site.c_str(), page_name,
                      Utf8ToAnsi(text).c_str());
}

void ReplyTrace::operator()(const std::string& reply_text) const {
    // TraceCall tests this as well; testing here first avoids building the site name when tracing
    // is off.
    if (!platform::TraceEnabled()) return;
    TraceCall(work_site(group_site, page_name), page_name, reply_text);
}

void Call::Trace() const {
    if (!platform::TraceEnabled()) return;
    TraceCall(handler_site(site_, row_.name), row_.name, params_);
}

void Call::TraceAs(const char* page_name) const {
    if (!platform::TraceEnabled()) return;
    TraceCall(handler_site(site_, row_.name), page_name, params_);
}

void Call::Reply(bool flag, const std::string& text) {
    // Set before the reply runs, so if the reply itself throws, RegisterRows does not answer a
    // second time.
    settled_ = true;
    reply_(flag, text);
}

TakenReply Call::TakeReply() {
    settled_ = true;
    // A second call returns the same once-only function; a fresh wrapper would have its own flag
    // and could answer again.
    if (!taken_) taken_ = OnceReply(reply_);
    return TakenReply{taken_, site_, row_.name, host_.work_fault()};
}

void Call::Refuse(const std::string& error) { Reply(false, RefusalReply(error)); }

bool Call::ReadText(std::string& out) {
    std::string error;
    if (!parse_string_param(params_, out, error)) {
        Refuse(error);
        return false;
    }
    TraceAfterParse();
    return true;
}

namespace {

// The loops where the groups run the stores' operations.
bool RunsStoreWork(Loop loop) {
    // A new loop that runs store operations has to be added here. Left to the default, its work
    // would be posted at once and could overtake a user switch sent earlier.
    switch (loop) {
        case Loop::kNoteAsio:
        case Loop::kAsio:
        case Loop::kClockAsio:
        case Loop::kClockLogAsio:
        case Loop::kClockCheckAsio:
        case Loop::kClockStaticAsio:
        case Loop::kBillTaskThread:
        case Loop::kNoticeTaskThread:
            return true;
        default:
            return false;
    }
}

}  // namespace

void Call::PostClosure(Loop loop, vbase::Closure closure) {
    std::shared_ptr<vbase::MessageLoopProxy> proxy = host_.loop(loop);
    if (!proxy) return;
    // in_page_order_ is false only while PostInTurn is posting; waiting in the page's order there
    // would mean waiting for the very turn the work belongs to.
    if (!in_page_order_ || !RunsStoreWork(loop)) {
        proxy->PostTask(std::move(closure));
        return;
    }
    post_in_page_order(
        static_cast<int>(loop), [proxy](vbase::Closure task) { return proxy->PostTask(std::move(task)); },
        std::move(closure));
}

void HandBackAnswer(vux_comp::NativeReply reply, Answer answer) {
    vbase::ThreadRegistry::PostTo(0, [reply = std::move(reply), answer = std::move(answer)] {
        reply(answer.flag, answer.text);
    });
}

void PostGuarded(Host& host, Loop loop, const char* group_site, const char* page_name, vbase::Closure work) {
    std::shared_ptr<vbase::MessageLoopProxy> proxy = host.loop(loop);
    if (!proxy) return;
    // The hook is copied now, so the closure does not need the host when it runs. The two names
    // are bare pointers and must outlive the work.
    proxy->PostTask([fault = host.work_fault(), group_site, page_name, work = std::move(work)] {
        try {
            RunWorkFault(fault);
            work();
        } catch (...) {
            WorkEscaped(group_site, page_name);
        }
    });
}

void RegisterRows(Registrar& registrar, Host& host, const char* site, std::span<const Row> rows) {
    for (const Row& row : rows) {
        // Addresses are captured, not copies. The weak flag given to MakeWeakCallback covers the
        // host; the rows have to stay alive by themselves, as a static table does.
        Host* h = &host;
        const Row* r = &row;
        auto run = [h, r, site](const std::string& params, vux_comp::NativeReply reply) {
            Call call(*h, *r, site, params, std::move(reply));
            if (r->trace == TraceAt::kFirst) call.Trace();
            try {
                r->handler(call);
            } catch (const std::exception& e) {
                // Asked first because taking the reply also marks the call as settled; the test
                // further down would then leave the page without an answer. WorkEscaped does the
                // logging on this path.
                if (call.taken_reply()) {
                    const Answer answer = WorkEscaped(site, r->name);
                    call.taken_reply()(answer.flag, answer.text);
                    return;
                }
                HandlerEscaped(site, r->name, e.what());
                // A handler that had already answered or posted work is only logged, which keeps
                // the page at one answer.
                if (!call.settled()) call.Refuse(e.what());
            }
        };
        registrar.Register(row.name, vbase::MakeWeakCallback(host.weak_flag(), std::move(run)));
    }
}

}  // namespace bridge
