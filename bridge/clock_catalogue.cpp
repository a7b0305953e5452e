// The check-in group's icon and template catalogue: four upserts of one record each, the four
// lists, and one template by its id, each one model operation on "clockasio"; and the icon
// download, prepared on "clockasio", run by the browser's transfers and answered from its
// completion on "browser-ui", where the two small copies are made.

#include <cctype>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "bridge/image/resize_image_to_png.h"
#include "base/string_util.h"
#include "bridge/clock_handlers.h"
#include "bridge/transfers.h"
#include "model/mexports.h"
#include "storage/record_clock.h"

namespace bridge::xclock {
namespace {

using ClockIn::Clockin_Icon_Category_Obj;
using ClockIn::Clockin_Icon_Obj;
using ClockIn::Clockin_Template_Category_Obj;
using ClockIn::Clockin_Template_Obj;

// Reads the whole parameter object as one record and stores it with `upsert`; a record the
// store cannot take ("Invalid param") is its answer, never 87.
// An icon straight to text, in the styled writer's format of its to_json().
void WriteIcon(StyledText& out, const Clockin_Icon_Obj& icon) {
    out.BeginObject();
    out.Key("category_id"); out.Int(icon.category_id);
    out.Key("create_time"); out.Int(icon.create_time);
    out.Key("deleted"); out.Int(icon.deleted);
    out.Key("id"); out.Int(icon.id);
    out.Key("localpath"); out.String(icon.localpath);
    out.Key("modify_time"); out.Int(icon.modify_time);
    out.Key("path"); out.String(icon.path);
    out.Key("weight"); out.Int(icon.weight);
    out.EndObject();
}

// Clockin_Template_Obj::to_json written straight to the reply (keys ascending): the lookup by id
// is answered without building a Json::Value.
void WriteTemplate(StyledText& out, const Clockin_Template_Obj& t) {
    out.BeginObject();
    out.Key("action_days"); out.Int(t.action_days);
    out.Key("category_id"); out.Int(t.category_id);
    out.Key("clockin_endtime"); out.Int(t.clockin_endtime);
    out.Key("clockin_starttime"); out.Int(t.clockin_starttime);
    out.Key("create_time"); out.Int(t.create_time);
    out.Key("cycle_month"); out.String(t.cycle_month);
    out.Key("cycle_type"); out.Int(t.cycle_type);
    out.Key("cycle_weeks"); out.String(t.cycle_weeks);
    out.Key("deleted"); out.Int(t.deleted);
    out.Key("icon_id"); out.Int(t.icon_id);
    out.Key("id"); out.Int(t.id);
    out.Key("is_migration"); out.Int(t.is_migration);
    out.Key("modify_time"); out.Int(t.modify_time);
    out.Key("repeats"); out.Int(t.repeats);
    out.Key("tips_times"); out.String(t.tips_times);
    out.Key("title"); out.String(t.title);
    out.Key("usn"); out.Int(t.usn);
    out.Key("weight"); out.Int(t.weight);
    out.EndObject();
}

// The icon list can hold thousands: written straight to text, its room taken once, sized after
// the first icon.
void WriteIcons(StyledText& out, const std::vector<Clockin_Icon_Obj>& icons) {
    out.BeginArray();
    for (size_t i = 0; i < icons.size(); ++i) {
        const size_t before = out.size();
        WriteIcon(out, icons[i]);
        if (i == 0 && icons.size() > 1) out.Reserve((out.size() - before) * (icons.size() - 1) / 8 * 9);
    }
    out.EndArray();
}

// ---- the icon download ------------------------------------------------------------------------

constexpr char kDownloadSite[] =
    "CMainForm::RegisterXClockFunctions::<lambda_xclock_down_load_icon>::<lambda_downCbk>::operator ()";

// Answers are false in both outcomes; "desc" tells them apart.
Answer DownloadAnswer(bool arrived) {
    return Answer{false, ReplyBuilder().Desc(arrived ? "OK" : "down fail").Ec(0).Finish()};
}

// Addresses the transfer may request: a path on the service, or an absolute http(s) address.
// Any other scheme (file:, ftp:, ...) is never requested.
bool RequestableUrl(const std::string& url) {
    if (url.empty() || url.find('\0') != std::string::npos) return false;
    size_t i = 0;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    if (i == 0 || i >= url.size() || url[i] != ':' || !std::isalpha(static_cast<unsigned char>(url[0])))
        return true;  // no scheme: a path on the service
    std::string scheme = url.substr(0, i);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ClearBaseChecksum() {
    ModelError error;
    MExports::set_root_base_md5("", error);
}

// The completion, on "browser-ui": `path` is what the task reported, `save_path` what was asked
// for. A failed transfer has left the save path as it was: an icon downloaded before stays.
void IconArrived(const TakenReply& reply, const std::string& save_path, int32_t code,
                 const std::string& path) {
    TraceCall(kDownloadSite, "xclock_down_load_icon downCbk", path);
    if (code != 0) {
        Call::HandBack(reply, DownloadAnswer(false));
        return;
    }
    // The copies' results are not looked at: a picture they cannot use is still a download.
    const std::u16string wide = vbase::Utf8ToUtf16(save_path);
    resize_image_to_png(wide, 34, 34);
    resize_image_to_png(wide, 22, 22);
    Call::HandBack(reply, DownloadAnswer(true));
}

}  // namespace

void DownloadIcon(Call& call) {
    std::string url, save_path;
    if (!call.ReadKeys([&](const Params& p) {
            url = p.text("url");
            save_path = p.text("loacalurl");
        }))
        return;
    WindowPoster window(call.host());
    call.PostTakingReply(call.row().loop, [url, save_path, window](const TakenReply& reply) {
        // "loacalurl" names the file as given (UTF-8): a path that cannot name one file, or an
        // address that is not the service's or http(s), is refused before anything is touched.
        if (save_path.empty() || save_path.find('\0') != std::string::npos || !RequestableUrl(url)) {
            Call::HandBack(reply, DownloadAnswer(false));
            return;
        }
        // An old icon stays until a whole transfer replaces it. A folder in its place is never
        // replaced: the icon cannot be had, as when an old file could not be deleted.
        if (IsFolder(save_path)) {
            ClearBaseChecksum();
            Call::HandBack(reply, DownloadAnswer(false));
            return;
        }
        if (!window.alive()) return;  // the window has gone: nobody to answer
        const bool started = window.host().transfers().Download(
            save_path, url, /*access_token=*/"",
            reply.Guard([reply, save_path](int32_t code, const std::string& path) {
                IconArrived(reply, save_path, code, path);
            }));
        if (!started) Call::HandBack(reply, DownloadAnswer(false));
    });
}

void UpsertIcon(Call& call) {
    call.TraceAs("kesto_insertorupdata_clockIcon");
    UpsertRecord<Clockin_Icon_Obj, MExports::up_insert_clock_icon>(call);
}

void GetTemplateById(Call& call) {
    // Without "id" the lookup is made for 0.
    int id = 0;
    if (!call.ReadKeys([&](const Params& p) {
            if (p.has("id")) id = p.i32("id");
        }))
        return;
    call.Post([id] {
        Clockin_Template_Obj tmpl;
        ModelError error;
        const bool ok = MExports::clock_find_one_template_obj_by_id(id, tmpl, error);
        ReplyBuilder b;
        b.DataWith([&](StyledText& out) { WriteTemplate(out, tmpl); });
        return Answer{ok, b.Desc(error.message).Ec(error.code).Finish()};
    });
}

void GetAllIcons(Call& call) {
    call.Post([] {
        std::vector<Clockin_Icon_Obj> icons;
        ModelError error;
        const bool ok = MExports::get_all_clock_icon_obj(icons, error);
        return Answer{ok, StatusReplyWith(ok, error, [&](StyledText& out) { WriteIcons(out, icons); })};
    });
}

}  // namespace bridge::xclock
