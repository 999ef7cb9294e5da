/*
 * Builds the base of each main tab, storing its host and object name.
 */
#include "app/main_page.h"

namespace app {

TMainPage::TMainPage(IMainHost& host, const QString& objectName, QWidget* parent)
    : QWidget(parent), host_(host) {
    setObjectName(objectName);
}

}  // namespace app
