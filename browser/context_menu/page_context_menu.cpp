/*
 * Empties the menu of a click on a page or frame; other clicks keep theirs.
 */
#include "browser/context_menu/page_context_menu.h"

void ClearPageContextMenu(const vux_comp::ContextMenuParams& params, vux_comp::ContextMenuModel& model) {
    if ((params.type_flags & (vux_comp::CM_TYPEFLAG_PAGE | vux_comp::CM_TYPEFLAG_FRAME)) != 0 &&
        model.GetCount() > 0) {
        model.Clear();
    }
}
