/*
 * Registers the program as a browser's native-messaging host and takes in the message sent at an
 * extension start. Registration runs from checks to manifest to key, so the key names a manifest
 * already written. For the message, Prepare sets the descriptors and a stop pipe, Read then blocks
 * on a worker thread and leaves the text in the launch state, and other threads use WaitDone, Stop
 * and status to follow or end it. These share one State behind a mutex, and Prepare has to come
 * before Read.
 */
#include "app/startup/extension_host.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include <json/json.h>

#include "app/startup/launch_state.h"
#include "base/styled_json.h"
#include "platform/native_messaging.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "platform/registry_store.h"
#include "platform/trace.h"

namespace {

constexpr char kDescription[] = "电脑桌面日程待办事项，云备忘录笔记软件，记账管理打卡助手";

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    // A path that cannot be resolved comes back unchanged, so an empty one stays empty for the
    // caller to test.
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "/opt/a/app" gives "/opt/a" and a bare "app" gives "."; "/app" gives "", which still works
    // once "/" and a file name are appended.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

bool extension_host_key_exists() {
    if (!platform::RegistryStore::Default().KeyExists(platform::RegistryRoot::kCurrentUser, kExtensionHostKey)) {
        return false;
    }
    const std::string name = std::string(platform::kNativeMessagingHostName) + ".json";
    // One folder without the file makes the registration incomplete; with no folders at all, the
    // key alone decides.
    for (const std::string& folder : platform::NativeMessagingHostFolders()) {
        if (!IsFile(folder + "/" + name)) return false;
    }
    return true;
}

bool create_extension_host_key() {
    if (platform::RegistryStore::Default().CreateKey(platform::RegistryRoot::kCurrentUser, kExtensionHostKey)) {
        return true;
    }
    platform::Trace(std::string("NameSpace:写注册表") + kExtensionHostKey + "项失败!\n");
    return false;
}

bool set_extension_host_key(const std::string& manifest_path) {
    if (!create_extension_host_key()) return false;
    platform::RegistryValue value;
    value.text = manifest_path;
    if (platform::RegistryStore::Default().SetValue(platform::RegistryRoot::kCurrentUser, kExtensionHostKey, "",
                                                    value)) {
        return true;
    }
    platform::Trace("NameSpace:写注册表键值" + manifest_path + "失败!\n");
    return false;
}

bool write_text_file(const std::string& path, const std::string& text) {
    return platform::WriteSharedFile(path, text);
}

bool write_extension_manifest(const std::string& manifest_path, const std::string& executable_path) {
    Json::Value manifest(Json::objectValue);
    manifest["name"] = platform::kNativeMessagingHostName;
    manifest["description"] = kDescription;
    manifest["path"] = executable_path;
    manifest["type"] = "stdio";
    // Indexing creates a null member, and append turns that into an array, so the origin is
    // written as a one-element list.
    manifest["allowed_origins"].append(kExtensionOrigin);
    return write_text_file(manifest_path, styled_json(manifest));
}

void register_extension_host(const std::string& executable_path) {
    // Links are resolved first because both the manifest's folder and the path written into it
    // come from this value; a start through a link would otherwise look beside the link.
    const std::string executable = RealPath(executable_path.empty() ? platform::ExecutablePath() : executable_path);
    if (executable.empty()) return;
    std::string manifest = FolderOf(executable) + "/" + kExtensionManifestPath;
    if (!IsFile(manifest) || extension_host_key_exists()) return;
    if (!write_extension_manifest(manifest, executable)) {
        // An installed tree is read-only: the key names a copy of the user's own.
        const std::string folder = platform::AppDataFolder() + "/kesto";
        platform::CreatePrivateFolders(folder);
        manifest = folder + "/" + kExtensionManifestFileName;
        if (!write_extension_manifest(manifest, executable)) {
            platform::Trace("NameSpace:写注册表键值" + manifest + "失败!\n");
            return;
        }
    }
    // Reached only after one of the two writes succeeded; when both fail the key is left
    // untouched.
    set_extension_host_key(manifest);
}

struct ExtensionMessageReader::State {
    std::mutex lock;
    std::condition_variable done_cv;
    // Protected by lock.
    bool done = false;
    platform::ExtensionFrame::Status status = platform::ExtensionFrame::Status::kNoInput;
    int input_fd = 0;
    int output_fd = -1;
    // Read end, then write end. Both are -1 when there is no pipe, and Stop then does nothing.
    int stop[2] = {-1, -1};
};

ExtensionMessageReader::ExtensionMessageReader() : state_(new State) {}

ExtensionMessageReader& ExtensionMessageReader::instance() {
    // Allocated once and never deleted, so a Read still blocked on its thread keeps a valid State
    // while the process exits.
    static ExtensionMessageReader* reader = new ExtensionMessageReader;
    return *reader;
}

void ExtensionMessageReader::Prepare(int input_fd, int output_fd) {
    std::lock_guard<std::mutex> guard(state_->lock);
    // Cleared so that WaitDone waits for the coming Read and does not report an earlier one.
    state_->done = false;
    state_->status = platform::ExtensionFrame::Status::kNoInput;
    state_->input_fd = input_fd;
    state_->output_fd = output_fd;
    // The stop pipe of an earlier start is left open: a reader of that start may still poll it.
    if (::pipe2(state_->stop, O_CLOEXEC) != 0) state_->stop[0] = state_->stop[1] = -1;
}

void ExtensionMessageReader::Read() {
    int input_fd, output_fd, stop_fd;
    {
        // The descriptors are copied and the lock dropped before the blocking read; holding it
        // would block Stop, the very call meant to end that read.
        std::lock_guard<std::mutex> guard(state_->lock);
        input_fd = state_->input_fd;
        output_fd = state_->output_fd;
        stop_fd = state_->stop[0];
    }
    const platform::ExtensionFrame frame = platform::ReadExtensionFrame(input_fd, stop_fd);
    switch (frame.status) {
        case platform::ExtensionFrame::Status::kMessage:
            // Stored before done is set below, so a caller that sees WaitDone return true also
            // finds the payload in place.
            set_pending_extension_payload(frame.text);
            break;
        case platform::ExtensionFrame::Status::kRefused:
            platform::Trace("extension message: a length of " + std::to_string(frame.length) + " bytes was refused\n");
            break;
        default:
            break;
    }
    // A stopped read leaves output_fd as it was; after other outcomes dup2 swaps in /dev/null
    // under the same descriptor number.
    if (frame.status != platform::ExtensionFrame::Status::kStopped && output_fd >= 0) {
        // The browser reads replies from standard output: nothing may reach it.
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd >= 0) {
            ::dup2(null_fd, output_fd);
            ::close(null_fd);
        }
    }
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->status = frame.status;
    state_->done = true;
    state_->done_cv.notify_all();
}

void ExtensionMessageReader::Stop() {
    int stop_fd;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        stop_fd = state_->stop[1];
    }
    const char byte = 1;
    // A byte written before Read starts waits in the pipe. The "!" uses the result, since a plain
    // cast to void may not silence the unused-result warning.
    if (stop_fd >= 0) (void)!::write(stop_fd, &byte, 1);
}

bool ExtensionMessageReader::WaitDone(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(state_->lock);
    // The predicate makes a Read that finished earlier return true at once and keeps a spurious
    // wake-up from counting as the end.
    return state_->done_cv.wait_for(guard, timeout, [this] { return state_->done; });
}

platform::ExtensionFrame::Status ExtensionMessageReader::status() {
    // Until Read finishes this is the kNoInput set by Prepare, for which Relaunch passes no frame
    // to its copy.
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->status;
}

void read_extension_message() { ExtensionMessageReader::instance().Read(); }
