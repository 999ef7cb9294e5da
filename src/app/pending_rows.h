// Display rows decoded but not yet shown. Decoders append rows (one text per
// row, its lines are the cells); the flusher moves them into their grid in
// one batch, with one redraw. Without a grid the rows wait.
#pragma once

#include <QStringList>

#include <functional>

namespace widgets {
class TStringGrid;
}

namespace app {

class TPendingRows {
public:
    void Add(const QString& rowText) { rows_ << rowText; }
    int Size() const { return static_cast<int>(rows_.size()); }
    void Clear() { rows_.clear(); }

    void SetGrid(widgets::TStringGrid* grid) { grid_ = grid; }
    // Runs after rows were moved (the key counters of the keys page).
    void SetAfterFlush(std::function<void()> after) { after_ = std::move(after); }

    // True when rows were moved.
    bool Flush();

private:
    QStringList rows_;
    widgets::TStringGrid* grid_ = nullptr;
    std::function<void()> after_;
};

}  // namespace app
