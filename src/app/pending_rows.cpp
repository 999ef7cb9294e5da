/*
 * Moves all queued rows into the grid in one call, then runs the after-flush callback.
 */
#include "app/pending_rows.h"

#include "widgets/string_grid.h"

namespace app {

bool TPendingRows::Flush() {
    if (rows_.isEmpty() || !grid_) return false;
    grid_->AppendRowTexts(rows_);
    rows_.clear();
    if (after_) after_();
    return true;
}

}  // namespace app
