/*
 * Builds the events tab, keeping a reference to the shared pending rows.
 */
#include "app/page_events.h"

namespace app {

TEventsPage::TEventsPage(IMainHost& host, TPendingRows& pending, QWidget* parent)
    : TMainPage(host, QStringLiteral("TabSheet_Events"), parent), pending_(pending) {}

}  // namespace app
