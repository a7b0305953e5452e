// The accounting group: a first half on the UI thread that reads the parameter (refusing only
// what does not parse or a key of the wrong kind) and a worker half on "billTaskThread" that calls
// the store and answers from there, in the order the calls arrived.

#include "bridge/bill_group.h"

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/config/user_info_store.h"
#include "bridge/bill_downloads.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/store_error.h"

namespace bridge {
namespace {

constexpr const char* kSite = "CMainForm::RegisterXBillFunctions";

// The store call below this length of styled array text has nothing to write ("[]", "[{}]").
constexpr size_t kVoucherMinText = 10;

// {"data"?, "desc": "OK", "ec": code}, flag true: whatever the code, the page reads "ec".
Answer WorkerAnswer(int32_t code) {
    return Answer{true, ReplyBuilder().Desc("OK").Ec(code).Finish()};
}

template <class WriteData>
Answer WorkerAnswerWith(int32_t code, WriteData&& write_data) {
    ReplyBuilder b;
    b.DataWith(std::forward<WriteData>(write_data));
    return Answer{true, b.Desc("OK").Ec(code).Finish()};
}

Answer WorkerAnswerData(int32_t code, const Json::Value& data) {
    return Answer{true, ReplyBuilder().Data(data).Desc("OK").Ec(code).Finish()};
}

template <class Records>
void WriteJsonList(StyledText& out, const Records& records) {
    out.BeginArray();
    for (const auto& r : records) out.Value(r.to_json());
    out.EndArray();
}

// Answers on "billTaskThread" itself.
template <class Work>
void PostWork(Call& call, Work&& work) {
    call.PostAnswerOn(call.row().loop, [work = std::forward<Work>(work)]() mutable {
        return FollowedAnswer{work(), {}};
    });
}

// The array functions' first half: an array root is handed on (re-written on the worker), any
// other JSON value as nothing to write. Null when the text did not parse (already refused).
std::shared_ptr<const Json::Value> ReadArray(Call& call) {
    auto root = std::make_shared<Json::Value>();
    if (!call.Guard([&] {
            if (!ParseJson(call.params(), *root)) throw ParamsNotJson();
        }))
        return nullptr;
    if (!root->isArray()) *root = Json::Value();
    return root;
}

std::string ArrayText(const Json::Value& root) {
    return root.isArray() ? StyledText::Text(root) : std::string();
}

// ---- records ------------------------------------------------------------------------------------

template <bool (*Op)(const std::string&, ModelError&)>
void Upsert(Call& call) {
    std::shared_ptr<const Json::Value> root = ReadArray(call);
    if (!root) return;
    PostWork(call, [root] {
        ModelError error;
        Op(ArrayText(*root), error);
        return WorkerAnswer(error.code);
    });
}

// The catalogue replaced, answered, then the missing pictures fetched whatever the result.
void IconUpsert(Call& call) {
    std::shared_ptr<const Json::Value> root = ReadArray(call);
    if (!root) return;
    vbase::Closure scan = bill::IconScanAfterUpsert(call.host());
    call.PostAnswerOn(call.row().loop, [root, scan] {
        ModelError error;
        MExports::insert_update_bill_icon_by_arr(ArrayText(*root), error);
        return FollowedAnswer{WorkerAnswer(error.code), scan};
    });
}

void UserCategoryUpsert(Call& call) {
    std::shared_ptr<const Json::Value> root = ReadArray(call);
    if (!root) return;
    PostWork(call, [root] {
        // The repository itself, not a model operation; its status is this thread's.
        ModelInstance* instance = model_instance();
        std::shared_ptr<CBillDBRepo> repo = instance ? instance->bill_repo() : nullptr;
        if (!repo) return WorkerAnswer(kModelNotReadyCode);
        repo->insert_update_bill_user_category_by_arr(ArrayText(*root));
        return WorkerAnswer(repo->code());
    });
}

// The signed-in user's access token, "" when the record holds none or cannot be read.
std::string AccessToken() {
    try {
        const Json::Value record = UserInfoStore::get();
        if (record.isObject() && record.isMember("access_token")) return record["access_token"].asString();
    } catch (const std::exception&) {
    }
    return std::string();
}

void VoucherUpsert(Call& call) {
    std::shared_ptr<const Json::Value> root = ReadArray(call);
    if (!root) return;
    // Fixed now: a later sign-in or sign-out does not change this call's downloads.
    vbase::Closure scan = bill::VoucherScanAfterUpsert(call.host(), AccessToken());
    call.PostAnswerOn(call.row().loop, [root, scan] {
        const std::string text = ArrayText(*root);
        ModelError error;
        if (text.size() >= kVoucherMinText)
            MExports::insert_update_accounting_voucher_by_arr(text, error);
        return FollowedAnswer{WorkerAnswer(error.code), scan};
    });
}

template <class Record, bool (*Op)(std::vector<Record>&, ModelError&)>
void FindAll(Call& call) {
    // The parameter is not read: any text, JSON or not, is answered.
    PostWork(call, [] {
        std::vector<Record> records;
        ModelError error;
        Op(records, error);
        return WorkerAnswerWith(error.code, [&](StyledText& out) { WriteJsonList(out, records); });
    });
}

void FindItemById(Call& call) {
    std::string id;
    if (!call.ReadKeys([&](const Params& p) { id = p.text("id"); })) return;
    PostWork(call, [id] {
        BillItemObj item;
        ModelError error;
        MExports::billitem_find_all_by_biilitem_id(id, item, error);
        return WorkerAnswerData(error.code, item.to_json());
    });
}

// ---- statistics ---------------------------------------------------------------------------------

struct Range {
    std::string begin, end, id;
    uint32_t ntype = 0;
};

// `id_key` names the book or category key; `ntype` only where the function reads it. Keys are
// converted only when present, in the function's order.
bool ReadRange(Call& call, const char* id_key, bool with_ntype, bool ntype_last, Range& r) {
    return call.ReadKeys([&](const Params& p) {
        r.begin = p.text("str_begin_datetime");
        r.end = p.text("str_end_datetime");
        if (with_ntype && !ntype_last && p.has("ntype")) r.ntype = p.raw("ntype").asUInt();
        r.id = p.text(id_key);
        if (with_ntype && ntype_last && p.has("ntype")) r.ntype = p.raw("ntype").asUInt();
    });
}

void CategoryShares(Call& call) {
    Range r;
    if (!ReadRange(call, "str_book_id", true, false, r)) return;
    PostWork(call, [r] {
        std::vector<BillUserCategoryObj> categories;
        ModelError error;
        MExports::get_time_range_user_category_statistics(r.begin, r.end,
                                                          static_cast<int>(r.ntype), r.id,
                                                          categories, error);
        BillBookViewObj book;
        // Both calls report through one pair: the reply carries the second one's code.
        MExports::get_time_range_expend_income_and_book_info(r.begin, r.end, r.id, book, error);
        return WorkerAnswerWith(error.code, [&](StyledText& out) {
            out.BeginObject();
            out.Key("data");
            out.Value(book.to_json());
            out.Key("scale");
            WriteJsonList(out, categories);
            out.EndObject();
        });
    });
}

// The three functions whose operation fills a JSON page: "data" is what it wrote (null when
// nothing).
template <class Op>
void PageOfRange(Call& call, const char* id_key, bool with_ntype, Op op) {
    Range r;
    if (!ReadRange(call, id_key, with_ntype, true, r)) return;
    PostWork(call, [r, op] {
        Json::Value page;
        ModelError error;
        op(r, page, error);
        return WorkerAnswerData(error.code, page);
    });
}

void AccountingObjects(Call& call) {
    PageOfRange(call, "str_book_id", false, [](const Range& r, Json::Value& page, ModelError& e) {
        MExports::get_list_of_accounting_objects(r.begin, r.end, r.id, page, e);
    });
}

void CurvilinearFigure(Call& call) {
    PageOfRange(call, "str_book_id", true, [](const Range& r, Json::Value& page, ModelError& e) {
        MExports::get_list_of_accounting_curvilinear_figure(r.begin, r.end, r.id,
                                                            static_cast<int>(r.ntype), page, e);
    });
}

void CategoryItems(Call& call) {
    PageOfRange(call, "str_category_id", false,
                [](const Range& r, Json::Value& page, ModelError& e) {
                    MExports::get_list_of_time_range_biilitem_objects_by_category_id(
                        r.begin, r.end, r.id, page, e);
                });
}

// ---- searches -----------------------------------------------------------------------------------

void SearchBill(Call& call) {
    std::string name, remark;
    if (!call.ReadKeys([&](const Params& p) {
            name = p.text("billusercategoryName");
            remark = p.text("remark");
        }))
        return;
    PostWork(call, [name, remark] {
        Json::Value bills(Json::arrayValue);
        ModelError error;
        MExports::search_bill(name, remark, bills, error);
        return WorkerAnswerData(error.code, bills);
    });
}

void ItemsByDate(Call& call) {
    int32_t type = 0;
    std::string date;
    if (!call.ReadKeys([&](const Params& p) {
            type = p.i32("type");
            date = p.text("date");
        }))
        return;
    PostWork(call, [type, date] {
        std::vector<BillItemObj> items;
        ModelError error;
        MExports::billitem_find_all_by_date(date, type, items, error);
        return WorkerAnswerWith(error.code, [&](StyledText& out) { WriteJsonList(out, items); });
    });
}

void UserCategoriesOfBooks(Call& call) {
    std::string filter;
    if (!call.ReadKeys([&](const Params& p) { filter = p.text("filter"); })) return;
    PostWork(call, [filter] {
        std::map<std::string, BillUserCategoryObj> categories;  // ascending names
        ModelError error;
        MExports::billusercategory_find_all_by_type_book(filter, categories, error);
        ReplyBuilder b;
        b.DataWith([&](StyledText& out) {
            out.BeginArray();
            for (const auto& [name, category] : categories) out.Value(category.to_json());
            out.EndArray();
        });
        // The one reply of the group that passes the model's message on.
        return Answer{true, b.Desc(error.message).Ec(error.code).Finish()};
    });
}

void AdvancedSearch(Call& call) {
    std::string money, record_date, type, name, book_id;
    auto whole = std::make_shared<Json::Value>();
    if (!call.ReadKeys([&](const Params& p) {
            money = p.text("money");
            record_date = p.text("record_date");
            type = p.text("type");
            name = p.text("name");
            book_id = p.text("bill_book_id");
            *whole = p.root();
        }))
        return;
    PostWork(call, [money, record_date, type, name, book_id, whole] {
        Json::Value bills(Json::arrayValue);
        ModelError error;
        MExports::advanced_search_bills(money, record_date, book_id, type, name, *whole, bills,
                                        error);
        return WorkerAnswerData(error.code, bills);
    });
}

// Registration order of the main window. The icon upsert, the clipped-picture download and the
// voucher files' scan start browser transfers and come with the host's transfers.
constexpr Row kRows[] = {
    {"download_chrome_picture", Loop::kChromeResourceDownLoadThread, TraceAt::kNone,
     bill::DownloadChromePicture},
    {"billicon_insert_update", Loop::kBillTaskThread, TraceAt::kNone, IconUpsert},
    {"billicon_find_all", Loop::kBillTaskThread, TraceAt::kNone,
     FindAll<BillIconObj, MExports::billIcon_find_all>},
    {"bill_common_category_insert_update", Loop::kBillTaskThread, TraceAt::kNone,
     Upsert<MExports::insert_update_bill_common_category_by_arr>},
    {"bill_user_category_insert_update", Loop::kBillTaskThread, TraceAt::kNone, UserCategoryUpsert},
    {"bill_item_insert_update", Loop::kBillTaskThread, TraceAt::kNone,
     Upsert<MExports::insert_update_bill_item_by_arr>},
    {"bill_book_insert_update", Loop::kBillTaskThread, TraceAt::kNone,
     Upsert<MExports::insert_update_bill_book_by_arr>},
    {"bill_budget_insert_update", Loop::kBillTaskThread, TraceAt::kNone,
     Upsert<MExports::insert_update_bill_budget_by_arr>},
    {"insert_update_accounting_voucher_by_arr", Loop::kBillTaskThread, TraceAt::kNone,
     VoucherUpsert},
    {"billbook_find_all", Loop::kBillTaskThread, TraceAt::kNone,
     FindAll<BillBookObj, MExports::billbook_find_all>},
    {"billbook_view_find_all", Loop::kBillTaskThread, TraceAt::kNone,
     FindAll<BillBookViewObj, MExports::billbook_view_find_all>},
    {"find_one_by_biilitem_id", Loop::kBillTaskThread, TraceAt::kNone, FindItemById},
    {"get_expenditure_or_income_occupied_by_user_category", Loop::kBillTaskThread, TraceAt::kNone,
     CategoryShares},
    {"get_list_of_accounting_objects", Loop::kBillTaskThread, TraceAt::kNone, AccountingObjects},
    {"get_list_of_accounting_curvilinear_figure", Loop::kBillTaskThread, TraceAt::kNone,
     CurvilinearFigure},
    {"get_list_of_time_range_biilitem_objects_by_category_id", Loop::kBillTaskThread,
     TraceAt::kNone, CategoryItems},
    {"search_bill", Loop::kBillTaskThread, TraceAt::kNone, SearchBill},
    {"billitem_find_all_by_date", Loop::kBillTaskThread, TraceAt::kNone, ItemsByDate},
    {"billusercategory_find_all_by_type_book", Loop::kBillTaskThread, TraceAt::kNone,
     UserCategoriesOfBooks},
    {"advanced_search_bills", Loop::kBillTaskThread, TraceAt::kNone, AdvancedSearch},
};

}  // namespace

std::span<const Row> XBillFunctionRows() { return kRows; }

void RegisterXBillFunctions(Registrar& registrar, Host& host) {
    RegisterRows(registrar, host, kSite, kRows);
}

}  // namespace bridge
