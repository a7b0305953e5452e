#pragma once
// The handler frame shared by every page-function group.
//
// A group is a table of rows {page name, loop, trace timing, handler} in registration order.
// RegisterRows wraps each handler in a callable bound weakly to the host's window: once the
// window's flag has expired the handler does not run and the page gets no reply. Otherwise the
// handler runs on the UI thread with a Call, which carries everything it may use:
//
//   void SetHost(bridge::Call& call) {
//       std::string host;
//       if (!call.ReadKeys([&](const bridge::Params& p) { host = p.text("host"); })) return;
//       call.Post([host] {
//           ModelError error;
//           bool ok = MExports::set_host(host, error);
//           return bridge::Answer{ok, bridge::ConstantDataReply(ok, error)};
//       });
//   }
//
// Rules every handler keeps: exactly one answer per call on every path (Reply, Refuse, or the
// Answer its posted work returns); the posted work owns copies of its values and nothing of the
// window; the work writes its reply text itself and the frame hands it to thread 0, where the
// reply function is called (a hand-back that finds no thread 0 drops the reply). An exception
// that escapes a handler is logged once; before it answered or posted it is answered as a
// refusal with its text. Work handed to a loop goes through the frame (Post*, PostGuarded),
// never a raw PostTask.
// Work handed to a loop that runs the stores' operations keeps its place in the page's order
// (model/user_turns.h): it acts for the user in effect when the page sent the call, after the
// switches sent before it and before those sent after it.
// Posted and followed work runs inside the frame's guard: whatever it throws is logged once and
// answered (false, {"message": its text}), as the page bridge answers an exception escaping a
// native function; the worker's loop goes on. A reply taken by the handler answers once: a throw
// after taking it is answered the same way, and any later answer is dropped.
//
// Trace lines: "==========<site>,<page name>,<parameter text>===========\r\n" to the trace sink,
// only when the sink is on (nothing is converted otherwise).

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <string>
#include <utility>

#include "base/closure.h"
#include "base/thread_registry.h"
#include "bridge/host.h"
#include "bridge/params.h"
#include "bridge/reply.h"
#include "browser/common/native_function.h"

namespace bridge {

// When the frame writes a row's trace line.
enum class TraceAt : uint8_t {
    kFirst,       // before the parameters are read
    kAfterParse,  // once ReadKeys / ReadText succeeded: a refused call leaves no line
    kByHandler,   // the handler calls Call::Trace itself (at the step its function says)
    kNone,        // never
};

class Call;
using Handler = void (*)(Call& call);

struct Row {
    const char* name;  // the page name, spelled as the page calls it
    Loop loop;         // where the model work runs; kUI: all of it in the handler
    TraceAt trace;
    Handler handler;
};

// An answer and what follows it on the worker.
struct FollowedAnswer {
    Answer answer;
    vbase::Closure then;
};

// The answer to work that threw: (false, {"message": what}).
Answer EscapedAnswer(const std::string& what);

// Logs the exception being handled (inside a catch) once, as escaping the work of `page_name`,
// and returns its answer.
Answer WorkEscaped(const char* group_site, const char* page_name);

// Posts the answer to thread 0, where `reply` is called; dropped when thread 0 is gone.
void HandBackAnswer(vux_comp::NativeReply reply, Answer answer);

// Runs the host's fault hook (Host::work_fault) taken when the work was handed on; empty does
// nothing.
inline void RunWorkFault(const vbase::Closure& fault) {
    if (fault) fault();
}

// A reply that answers at most once; later answers are dropped.
vux_comp::NativeReply OnceReply(vux_comp::NativeReply reply);

// Wraps a completion that runs outside any posted body (a transfer's, a checksum's) in the frame's
// guard: whatever it throws is logged once as escaping the work of `page_name` and, when there is
// a reply, answered through thread 0 as escaped work is. The completion's loop goes on. Only the
// host's fault hook is kept, not the host.
template <class Fn>
auto GuardCompletion(Host& host, const char* group_site, const char* page_name, vux_comp::NativeReply reply,
                     Fn fn) {
    return [fault = host.work_fault(), group_site, page_name, reply = std::move(reply),
            fn = std::move(fn)](auto&&... args) mutable {
        try {
            RunWorkFault(fault);
            fn(std::forward<decltype(args)>(args)...);
        } catch (...) {
            const Answer escaped = WorkEscaped(group_site, page_name);
            if (reply) HandBackAnswer(reply, escaped);
        }
    };
}

// The reply of work that answers from completions of its own (a transfer's): it answers once,
// and Guard() wraps each completion the work starts in the frame's guard.
struct TakenReply {
    vux_comp::NativeReply reply;
    const char* group_site;
    const char* page_name;
    vbase::Closure fault;  // the host's fault hook

    operator vux_comp::NativeReply() const { return reply; }  // NOLINT: used where a reply is
    template <class Fn>
    auto Guard(Fn fn) const {
        return [fault = fault, group_site = group_site, page_name = page_name, reply = reply,
                fn = std::move(fn)](auto&&... args) mutable {
            try {
                RunWorkFault(fault);
                fn(std::forward<decltype(args)>(args)...);
            } catch (...) {
                HandBackAnswer(reply, WorkEscaped(group_site, page_name));
            }
        };
    }
};

// Writes one trace line, when the trace sink is on.
void TraceCall(const std::string& site, const char* page_name, const std::string& text);

// A worker's second trace line (a reply trace), usable on any thread.
struct ReplyTrace {
    const char* group_site;
    const char* page_name;
    void operator()(const std::string& reply_text) const;
};

// Hands `work`, which answers nothing (the page has its answer, or gets none), to `loop` inside the
// frame's guard: whatever it throws is logged once as escaping the work of `page_name`, and the
// loop goes on. A loop that no longer exists drops it (shutdown only).
void PostGuarded(Host& host, Loop loop, const char* group_site, const char* page_name, vbase::Closure work);

// Registers `rows` in order; `site` names the registering method ("CMainForm::RegisterKesto-
// Functions"), the first field of the trace lines. A handler's std::exception is logged once and
// answered as the Call's rules say (a refusal, or the taken reply's escaped answer).
void RegisterRows(Registrar& registrar, Host& host, const char* site, std::span<const Row> rows);

class Call {
public:
    Call(Host& host, const Row& row, const char* site, const std::string& params,
         vux_comp::NativeReply reply)
        : host_(host), row_(row), site_(site), params_(params), reply_(std::move(reply)) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Host& host() const { return host_; }
    const Row& row() const { return row_; }
    const std::string& params() const { return params_; }
    // True once the call answered or posted its work.
    bool settled() const { return settled_; }

    // This handler's trace line with the parameter text.
    void Trace() const;
    // The same line naming the function `page_name` (a row whose trace spells its name otherwise).
    void TraceAs(const char* page_name) const;
    ReplyTrace reply_trace() const { return ReplyTrace{site_, row_.name}; }

    // Answers now, on the UI thread.
    void Reply(bool flag, const std::string& text);
    // The reply function itself (answering once), for work that answers from a completion of its
    // own (a transfer): the call counts as settled, and the work hands one answer to HandBack on
    // every path. A handler that throws after taking it is answered as escaped work is.
    TakenReply TakeReply();
    // The reply taken by TakeReply (null before).
    const vux_comp::NativeReply& taken_reply() const { return taken_; }
    // Answers false with {"desc": error, "ec": 87}.
    void Refuse(const std::string& error);

    // Keys style: runs `read(params)` inside the guard. On failure answers the refusal and
    // returns false ("错误的输入参数" for text that does not parse, else the exception's text).
    template <class Read>
    bool ReadKeys(Read&& read) {
        if (!Guard([&] {
                const Params params(params_);
                read(params);
            }))
            return false;
        TraceAfterParse();
        return true;
    }
    // Runs `fn` inside the frame's guard (reading, or work on values read earlier that may throw
    // the library's exceptions); false after answering the refusal.
    template <class Fn>
    bool Guard(Fn&& fn) {
        std::string error = kBadParamsText;
        try {
            fn();
            return true;
        } catch (const ParamsNotJson&) {
        } catch (const std::exception& e) {
            error = e.what();
        }
        Refuse(error);
        return false;
    }
    // One-text style (parse_string_param); refuses with its error text on failure.
    bool ReadText(std::string& out);

    // Keys style for rows that run one operation on values: `read(params)` returns the values
    // as a tuple (braced, so the keys are read in order), and `work(values...)`, returning
    // Answer, is posted to the row's loop.
    template <class Read, class Work>
    void PostKeys(Read&& read, Work work) {
        std::optional<std::invoke_result_t<Read&, const Params&>> values;
        if (!ReadKeys([&](const Params& p) { values.emplace(read(p)); })) return;
        Post([values = std::move(*values), work = std::move(work)] { return std::apply(work, values); });
    }

    // Hands `work` (a callable returning Answer, owning copies of its values) to the row's loop.
    // A loop that no longer exists drops the call (shutdown only).
    template <class Work>
    void Post(Work&& work) {
        PostTo(row_.loop, std::forward<Work>(work));
    }
    template <class Work>
    void PostTo(Loop loop, Work&& work) {
        settled_ = true;
        vux_comp::NativeReply reply = reply_;
        PostClosure(loop, [reply = std::move(reply), site = site_, name = row_.name, fault = host_.work_fault(),
                           work = std::forward<Work>(work)]() mutable {
            HandBack(std::move(reply), Run<Answer>(fault, site, name, work));  // the closure runs once
        });
    }
    // Hands `work`, which answers nothing, to `loop` inside the guard (PostGuarded under this
    // row's names); the call still answers by itself.
    void PostUnanswered(Loop loop, vbase::Closure work) {
        PostGuarded(host_, loop, site_, row_.name, std::move(work));
    }

    // As PostTo, for work that takes effect in a user turn of its own (a switch, a sign-out): it
    // keeps that turn's place rather than the page's order, which waits for the turn.
    template <class Work>
    void PostInTurn(Loop loop, Work&& work) {
        in_page_order_ = false;
        PostTo(loop, std::forward<Work>(work));
        in_page_order_ = true;
    }

    // As PostTo, for work that goes on after its answer: `work` returns a FollowedAnswer whose
    // `then` runs on the same loop once the answer has been handed back (the window messages a
    // function posts after its reply).
    template <class Work>
    void PostThenTo(Loop loop, Work&& work) {
        PostFollowed(loop, /*answer_on_loop=*/false, std::forward<Work>(work));
    }
    // As PostThenTo, but the answer is given on `loop` itself, not handed to thread 0: for groups
    // whose replies are sent from their worker (the reply function may be called on any thread).
    template <class Work>
    void PostAnswerOn(Loop loop, Work&& work) {
        PostFollowed(loop, /*answer_on_loop=*/true, std::forward<Work>(work));
    }
    // Hands `work` (a callable taking the reply, as TakeReply gives it) to `loop`, inside the
    // guard: for work that answers from a completion it starts. A throw is answered once.
    template <class Work>
    void PostTakingReply(Loop loop, Work&& work) {
        TakenReply reply = TakeReply();
        PostClosure(loop, [reply = std::move(reply), site = site_, name = row_.name,
                           work = std::forward<Work>(work)]() mutable {
            try {
                RunWorkFault(reply.fault);
                work(reply);
            } catch (...) {
                HandBack(reply, WorkEscaped(site, name));
            }
        });
    }

    // Posts the answer to thread 0, where `reply` is called; dropped when thread 0 is gone.
    static void HandBack(vux_comp::NativeReply reply, Answer answer) {
        HandBackAnswer(std::move(reply), std::move(answer));
    }

private:
    template <class Work>
    void PostFollowed(Loop loop, bool answer_on_loop, Work&& work) {
        settled_ = true;
        vux_comp::NativeReply reply = reply_;
        PostClosure(loop, [reply = std::move(reply), answer_on_loop, site = site_, name = row_.name,
                           fault = host_.work_fault(), work = std::forward<Work>(work)]() mutable {
            FollowedAnswer result = Run<FollowedAnswer>(fault, site, name, work);
            if (answer_on_loop) {
                reply(result.answer.flag, result.answer.text);
            } else {
                HandBack(reply, std::move(result.answer));
            }
            if (result.then) RunThen(site, name, result.then);
        });
    }
    // Runs posted work inside the guard; a throw becomes the escaped answer (and no `then`).
    template <class Result, class Work>
    static Result Run(const vbase::Closure& fault, const char* site, const char* name, Work& work) {
        try {
            RunWorkFault(fault);
            return work();
        } catch (...) {
            Result escaped{};
            AnswerOf(escaped) = WorkEscaped(site, name);
            return escaped;
        }
    }
    static Answer& AnswerOf(Answer& answer) { return answer; }
    static Answer& AnswerOf(FollowedAnswer& followed) { return followed.answer; }
    // What follows an answer: a throw is logged, the answer has gone.
    static void RunThen(const char* site, const char* name, const vbase::Closure& then);
    void TraceAfterParse() const {
        if (row_.trace == TraceAt::kAfterParse) Trace();
    }
    void PostClosure(Loop loop, vbase::Closure closure);

    Host& host_;
    const Row& row_;
    const char* site_;
    const std::string& params_;
    vux_comp::NativeReply reply_;
    vux_comp::NativeReply taken_;
    bool settled_ = false;
    bool in_page_order_ = true;
};

}  // namespace bridge
