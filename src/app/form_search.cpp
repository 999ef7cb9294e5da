// The search group, the search log and the group-0 answers: the main window
// hands them to the search logic.
#include <QComboBox>
#include <QFileInfo>
#include <QVBoxLayout>

#include "app/channel_panel.h"
#include "app/form_main.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/settings_file.h"

namespace app {

void TFormMain::BuildSearchParts() {
    search_ = std::make_unique<TSearchLogic>(*this);
    panel_->SetSearchGroup(search_->panel());

    searchTab_ = new QWidget(PageControl1);
    searchTab_->setObjectName(QStringLiteral("TabSheet_Search"));
    auto* layout = new QVBoxLayout(searchTab_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(search_->page());
}

void TFormMain::SetSearchButtonsEnabled(bool enabled) {
    if (search_) search_->OnConnected(enabled);
}

void TFormMain::SearchLog(const QString& line) {
    if (search_ && search_->page()) search_->page()->AppendLine(line);
}

void TFormMain::ApplyCurrentAddress() {
    if (destroying_ || !search_) return;
    search_->ApplyCurrentAddress();
}

void TFormMain::LoadFoundList() {
    QString error;
    // The list written at the last close; the old ".lst" only while there is none.
    const bool saved = QFileInfo::exists(files_.FoundList());
    const QString path = saved ? files_.FoundList() : files_.FoundRead();
    // Checked through the bounded reader first: a file over the size limit, a
    // FIFO or a device is refused before the grid reads it.
    QByteArray bytes;
    int dropped = 0;
    if (!ReadFileBytes(path, bytes, &error) || !search_->LoadFoundList(path, !saved, &error, &dropped))
        DebugLog(QStringLiteral("Не удалось прочитать список контроллеров. ") + error);
    else if (dropped > 0)
        SearchLog(QStringLiteral("%1: пропущено строк: %2 (не контроллеры или больше %3).")
                      .arg(path)
                      .arg(dropped)
                      .arg(TSearchLogic::kMaxFoundRows));
}

bool TFormMain::SaveFoundList() {
    QString error;
    if (search_->SaveFoundList(files_.FoundList(), &error)) return true;
    ShowErrorBox(QStringLiteral("Ошибка"), QStringLiteral("%1: %2").arg(files_.FoundList(), error));
    return false;
}

void TFormMain::HandleSearchAnswer(const qd::TQueryDone& done) {
    if (search_) search_->OnQueryDone(done);
}

}  // namespace app
