/*
 * Holds the single UiSeams record, created empty on first use.
 */
#include "ui/ui_seams.h"

namespace ui {

UiSeams& ui_seams() {
    static UiSeams seams;
    return seams;
}

} // namespace ui
