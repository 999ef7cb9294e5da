// The pages of the settings tab, in sheet order.
#pragma once

#include <vector>

class QWidget;

namespace app {

class ISettingsHost;
class TSettingsSubPage;

std::vector<TSettingsSubPage*> MakeSettingsPages(ISettingsHost& host, QWidget* parent);

}  // namespace app
