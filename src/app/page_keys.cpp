/*
 * Builds the keys tab, keeping a reference to the shared pending rows.
 */
#include "app/page_keys.h"

namespace app {

TKeysPage::TKeysPage(IMainHost& host, TPendingRows& pending, QWidget* parent)
    : TMainPage(host, QStringLiteral("TabSheet_Keys"), parent), pending_(pending) {}

}  // namespace app
