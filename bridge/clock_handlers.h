#pragma once
// The check-in group's handlers beside its table in clock_group.cpp, and what they share.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "base/weak_callback.h"
#include "bridge/frame.h"
#include "model/model_error.h"

namespace bridge::xclock {

// Posts window messages from any thread while the window's flag lives; a post that cannot be
// made frees its payload.
class WindowPoster {
public:
    explicit WindowPoster(Host& host) : host_(&host), flag_(host.weak_flag()) {}
    bool alive() const { return !flag_.expired(); }
    Host& host() const { return *host_; }
    void To(Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) const;
    void operator()(uint32_t msg, uintptr_t wparam, intptr_t lparam) const {
        To(Target::kMainWindow, msg, wparam, lparam);
    }
    // UM_CLOCKIN_CHANGED for the item.
    void Changed(const std::string& id, int mode) const;

private:
    Host* host_;
    std::weak_ptr<vbase::WeakFlag> flag_;
};

// The worker reply: "desc" and "ec" always, "data" on success.
// The same with "data" whatever the result.
Answer DataAlwaysAnswer(bool ok, const ModelError& error, const Json::Value& data);

template <class Record>
Json::Value ListJson(const std::vector<Record>& records) {
    Json::Value list(Json::arrayValue);
    for (const Record& r : records) list.append(r.to_json());
    return list;
}

// The record functions never refuse: text that does not parse (or nests too deeply) leaves the
// record unset, and the record's own constructor logs a key of the wrong type.
template <class Record>
Record ReadRecord(const std::string& params) {
    Json::Value root;
    return TryParseJson(params, root) ? Record::from_js_bridge(root) : Record();
}

// The check-in icon folder: the application data folder and "/imgs/clockicon".
std::string IconFolder();

// Window, base-data and path functions (clock_services.cpp).
void OpenLoginWindow(Call& call);
void RefreshApp(Call& call);
void MoveMainWindow(Call& call);
void GetBaseMd5(Call& call);
void ClearBaseData(Call& call);
void SetBaseMd5(Call& call);
void GetIconPath(Call& call);
void GetAvatarPath(Call& call);

// Notices and usage points (clock_services.cpp).
void SendLogNotice(Call& call);
void SaveBuryingPoint(Call& call);
void GetBuryingPoint(Call& call);

// Icon and template catalogue and the icon download (clock_catalogue.cpp).
void UpsertIcon(Call& call);
void GetTemplateById(Call& call);
void DownloadIcon(Call& call);
void GetAllIcons(Call& call);

// A record upsert: the record read from the parameters (never refused), `Op` run on the row's
// loop and answered in the status shape.
template <class Record, bool (*Op)(const Record&, ModelError&)>
void UpsertRecord(Call& call) {
    call.Post([record = ReadRecord<Record>(call.params())] { return StatusWork(Op)(record); });
}

// A catalogue list: no parameters are read (the text is never parsed).
template <class Record, bool (*Op)(std::vector<Record>&, ModelError&)>
void ListRecords(Call& call) {
    call.Post([] {
        std::vector<Record> records;
        ModelError error;
        const bool ok = Op(records, error);
        return StatusAnswer(ok, error, ListJson(records));
    });
}

}  // namespace bridge::xclock
