#pragma once
// A window of the UI thread that other processes reach through the window directory
// (platform/window_directory.h): each record received is run on thread 0 and the sender waits
// for its result, as a sent message waits for the receiving window's thread.

#include <functional>
#include <memory>
#include <string>

#include "platform/window_directory.h"

using UiRecordHandler = std::function<intptr_t(const platform::WindowRecord& record)>;

// Publishes `class_name` in `folder` ("" the runtime folder). The handler runs on thread 0 and
// its result leaves for the sender there, as the handler returns: a handler that ends the loop
// has answered before the process can end. A record that finds no thread 0, or whose task
// thread 0 drops (its loop ended), answers 0.
std::unique_ptr<platform::PublishedWindow> PublishUiWindow(const std::string& class_name, UiRecordHandler handler,
                                                           const std::string& folder = {});
