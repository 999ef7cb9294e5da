// The "События" tab: the event list. Its answers are those of group 3; the
// decoded rows arrive through the pending event rows.
#pragma once

#include <array>

#include "app/main_page.h"
#include "app/pending_rows.h"

namespace app {

class TEventsPage : public TMainPage {
    Q_OBJECT
public:
    static constexpr int kDefaultDescrWidth = 500;

    TEventsPage(IMainHost& host, TPendingRows& pending, QWidget* parent = nullptr);

    // Widths of the five columns of SG_Events (columns 2 and 3 are
    // DoorDescrWidth and TurnDescrWidth).
    int ColumnWidth(int col) const { return widths_.at(static_cast<std::size_t>(col)); }
    void SetColumnWidth(int col, int width) { widths_.at(static_cast<std::size_t>(col)) = width; }

    bool DescrAuto() const { return descrAuto_; }       // CB_DescrAuto
    void SetDescrAuto(bool on) { descrAuto_ = on; }
    bool DescrForTurn() const { return descrForTurn_; } // RB_DescrForTurn, else RB_DescrForDoors
    void SetDescrForTurn(bool on) { descrForTurn_ = on; }

    // Connect stops a running read of the event log.
    virtual void StopReading() { reading_ = false; }
    bool Reading() const { return reading_; }
    // The current address changed: the list starts empty.
    virtual void ClearEvents() { pending_.Clear(); }

protected:
    TPendingRows& pending_;
    std::array<int, 5> widths_{140, 60, kDefaultDescrWidth, kDefaultDescrWidth, 300};
    bool descrAuto_ = false;
    bool descrForTurn_ = false;
    bool reading_ = false;
};

}  // namespace app
