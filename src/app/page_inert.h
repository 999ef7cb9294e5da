// The work-session, schedule, holiday and scheduled-command tabs: their
// buttons are present and do nothing.
#pragma once

#include "app/main_page.h"

namespace app {

class TInertPage : public TMainPage {
    Q_OBJECT
public:
    // buttons: pairs of object name and caption.
    TInertPage(IMainHost& host, const QString& objectName, const QList<QPair<QString, QString>>& buttons,
               QWidget* parent = nullptr);
};

// TabSheet_Sch: work sessions, their schedules and the scheduled commands.
TInertPage* MakeSchedulesPage(IMainHost& host, QWidget* parent);
// TabSheet_Holidays.
TInertPage* MakeHolidaysPage(IMainHost& host, QWidget* parent);

}  // namespace app
