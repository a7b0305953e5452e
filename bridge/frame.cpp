#include "bridge/frame.h"

#include <exception>

#include "base/debug_output.h"
#include "base/text_conv.h"
#include "base/weak_callback.h"
#include "platform/trace.h"

namespace bridge {
namespace {

std::string handler_site(const char* group_site, const char* page_name) {
    return std::string(group_site) + "::<lambda_" + page_name + ">::operator ()";
}

}  // namespace

void TraceCall(const std::string& site, const char* page_name, const std::string& text) {
    if (!platform::TraceEnabled()) return;
    OutputDebugPrintf("==========%s,%s,%s===========\r\n", site.c_str(), page_name,
                      Utf8ToAnsi(text).c_str());
}

void ReplyTrace::operator()(const std::string& reply_text) const {
    if (!platform::TraceEnabled()) return;
    TraceCall(handler_site(group_site, page_name) + "::<lambda_work>::operator ()", page_name,
              reply_text);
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
    settled_ = true;
    reply_(flag, text);
}

void Call::ReplyLater(bool flag, std::string text) {
    settled_ = true;
    HandBack(reply_, Answer{flag, std::move(text)});
}

vux_comp::NativeReply Call::TakeReply() {
    settled_ = true;
    return reply_;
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

void Call::PostClosure(Loop loop, vbase::Closure closure) {
    std::shared_ptr<vbase::MessageLoopProxy> proxy = host_.loop(loop);
    if (proxy) proxy->PostTask(std::move(closure));
}

void Call::HandBack(vux_comp::NativeReply reply, Answer answer) {
    vbase::ThreadRegistry::PostTo(0, [reply = std::move(reply), answer = std::move(answer)] {
        reply(answer.flag, answer.text);
    });
}

void RegisterRows(Registrar& registrar, Host& host, const char* site, std::span<const Row> rows) {
    for (const Row& row : rows) {
        Host* h = &host;
        const Row* r = &row;
        auto run = [h, r, site](const std::string& params, vux_comp::NativeReply reply) {
            Call call(*h, *r, site, params, std::move(reply));
            if (r->trace == TraceAt::kFirst) call.Trace();
            try {
                r->handler(call);
            } catch (const std::exception& e) {
                if (!call.settled()) call.Refuse(e.what());
            }
        };
        registrar.Register(row.name, vbase::MakeWeakCallback(host.weak_flag(), std::move(run)));
    }
}

}  // namespace bridge
