#include "app/startup/ui_endpoint.h"

#include <future>

#include "base/thread_registry.h"

std::unique_ptr<platform::PublishedWindow> PublishUiWindow(const std::string& class_name, UiRecordHandler handler,
                                                           const std::string& folder) {
    auto shared = std::make_shared<UiRecordHandler>(std::move(handler));
    return platform::WindowDirectory(folder).Publish(class_name, [shared](const platform::WindowRecord& record) {
        auto answer = std::make_shared<std::promise<intptr_t>>();
        std::future<intptr_t> result = answer->get_future();
        if (!vbase::ThreadRegistry::PostTo(0, [shared, record, answer] { answer->set_value((*shared)(record)); })) {
            return intptr_t{0};
        }
        // A task the loop drops destroys its promise: the wait ends with an error, not never.
        try {
            return result.get();
        } catch (const std::future_error&) {
            return intptr_t{0};
        }
    });
}
