#include "bridge/notes_group.h"

#include "bridge/notes_handlers.h"

namespace bridge {
namespace {

using namespace notes;

// The registration table; a row joins when its function is built.
const Row kRows[] = {
    {"ShowMessageBox", Loop::kUI, TraceAt::kNone, ShowMessageBox},
    {"set_app_data_dir", Loop::kUI, TraceAt::kFirst, SetAppDataDir},
    {"kesto_get_app_resource_dir", Loop::kUI, TraceAt::kFirst, GetAppResourceDir},
    {"set_user_id", Loop::kNoteAsio, TraceAt::kByHandler, SetUserId},
    {"set_host", Loop::kNoteAsio, TraceAt::kFirst, SetHost},
    {"xutils_showline", Loop::kUI, TraceAt::kFirst, ShowLine},
};

}  // namespace

void RegisterKestoFunctions(Registrar& registrar, Host& host) {
    RegisterRows(registrar, host, "CMainForm::RegisterKestoFunctions", kRows);
}

std::span<const Row> KestoFunctionRows() { return kRows; }

}  // namespace bridge
