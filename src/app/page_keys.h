// The "Ключи" tab: the key list. Its answers are those of group 5; rows read
// from the controller arrive through the pending key rows.
#pragma once

#include "app/main_page.h"
#include "app/pending_rows.h"

namespace app {

class TKeysPage : public TMainPage {
    Q_OBJECT
public:
    TKeysPage(IMainHost& host, TPendingRows& pending, QWidget* parent = nullptr);

protected:
    TPendingRows& pending_;
};

}  // namespace app
