/*
 * The receiver callback only queues work: the handler and the reply both run inside a task posted
 * to thread 0.
 */
#include "app/startup/ui_endpoint.h"

#include "base/thread_registry.h"

std::unique_ptr<platform::PublishedWindow> PublishUiWindow(const std::string& class_name, UiRecordHandler handler,
                                                           const std::string& folder) {
    // Shared ownership lets a task still queued keep its handler after the published window is
    // gone.
    auto shared = std::make_shared<UiRecordHandler>(std::move(handler));
    return platform::WindowDirectory(folder).PublishReceiver(
        class_name, [shared](const platform::WindowRecord& record, platform::WindowReply reply) {
            // A task that never runs drops the reply, which answers 0.
            vbase::ThreadRegistry::PostTo(0, [shared, record, reply] { reply.Answer((*shared)(record)); });
        });
}
