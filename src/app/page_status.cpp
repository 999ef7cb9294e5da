/*
 * Builds the status tab under its fixed object name, with firmware updating off.
 */
#include "app/page_status.h"

namespace app {

TStatusPage::TStatusPage(IMainHost& host, QWidget* parent)
    : TMainPage(host, QStringLiteral("TabSheet_Status"), parent) {}

}  // namespace app
