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
#include "bridge/record_fields.h"
#include "bridge/transfers.h"
#include "model/mexports.h"
#include "storage/record_clock.h"

namespace bridge::xclock {
namespace {

using ClockIn::Clockin_Icon_Category_Obj;
using ClockIn::Clockin_Icon_Obj;
using ClockIn::Clockin_Template_Category_Obj;
using ClockIn::Clockin_Template_Obj;

constexpr auto kIconFields = SortedFields<Clockin_Icon_Obj>({
    {"category_id", &Clockin_Icon_Obj::category_id},
    {"create_time", &Clockin_Icon_Obj::create_time},
    {"deleted", &Clockin_Icon_Obj::deleted},
    {"id", &Clockin_Icon_Obj::id},
    {"localpath", &Clockin_Icon_Obj::localpath},
    {"modify_time", &Clockin_Icon_Obj::modify_time},
    {"path", &Clockin_Icon_Obj::path},
    {"weight", &Clockin_Icon_Obj::weight},
});

constexpr auto kTemplateFields = SortedFields<Clockin_Template_Obj>({
    {"action_days", &Clockin_Template_Obj::action_days},
    {"category_id", &Clockin_Template_Obj::category_id},
    {"clockin_endtime", &Clockin_Template_Obj::clockin_endtime},
    {"clockin_starttime", &Clockin_Template_Obj::clockin_starttime},
    {"create_time", &Clockin_Template_Obj::create_time},
    {"cycle_month", &Clockin_Template_Obj::cycle_month},
    {"cycle_type", &Clockin_Template_Obj::cycle_type},
    {"cycle_weeks", &Clockin_Template_Obj::cycle_weeks},
    {"deleted", &Clockin_Template_Obj::deleted},
    {"icon_id", &Clockin_Template_Obj::icon_id},
    {"id", &Clockin_Template_Obj::id},
    {"is_migration", &Clockin_Template_Obj::is_migration},
    {"modify_time", &Clockin_Template_Obj::modify_time},
    {"repeats", &Clockin_Template_Obj::repeats},
    {"tips_times", &Clockin_Template_Obj::tips_times},
    {"title", &Clockin_Template_Obj::title},
    {"usn", &Clockin_Template_Obj::usn},
    {"weight", &Clockin_Template_Obj::weight},
});

// The icon list can hold thousands and the lookup by id answers one template: both are written
// straight to text, in the styled writer's format of their to_json().
void WriteIcon(StyledText& out, const Clockin_Icon_Obj& icon) { WriteFields(out, icon, kIconFields); }
void WriteTemplate(StyledText& out, const Clockin_Template_Obj& t) {
    WriteFields(out, t, kTemplateFields);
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
        return Answer{ok, StatusReplyWith(ok, error, [&](StyledText& out) { WriteList(out, icons, WriteIcon); })};
    });
}

}  // namespace bridge::xclock
