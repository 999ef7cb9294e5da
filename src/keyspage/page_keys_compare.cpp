// The keys tab's compare with the controller: "Сравнить с QD" reads the
// controller's keys with the tab's own read walk, but keeps them out of the
// list; the list compare (keys/key_compare) marks each row with a colour and
// a hint and the summary goes to status line 2 and the search log.
// "Записать только различия" then deletes the keys only in the controller
// (when the user agrees; first, so that their room is free) and writes the
// keys only in the list and those that differ, with the tab's delete and
// write runs.
#include <QPushButton>

#include "app/main_host.h"
#include "keys/key_codes.h"
#include "keyspage/page_keys.h"
#include "widgets/string_grid.h"

namespace app {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// How many codes of the keys only in the controller the search log names.
constexpr std::size_t kLoggedCodes = 20;

QColor MatchColour(qd::TKeyMatch match) {
    switch (match) {
    case qd::TKeyMatch::OnlyInList: return QColor(0xC6, 0xEF, 0xCE);  // green: to be added
    case qd::TKeyMatch::Differs: return QColor(0xFF, 0xE6, 0x99);     // amber: to be changed
    case qd::TKeyMatch::Duplicate: return QColor(0xD9, 0xD9, 0xD9);   // grey: not compared
    default: return {};
    }
}

}  // namespace

void TKeysPage::UpdateCompareButtons() {
    if (!Btn_KeysCompare) return;
    const bool on = host_.IsConnected();
    const bool idle = compareStep_ == TCompareStep::None;
    Btn_KeysCompare->setEnabled(on && idle);
    Btn_KeysWriteDiff->setEnabled(on && idle && !runs_.Running() && compare_ && !compare_->summary.Equal());
}

void TKeysPage::Btn_KeysCompareClick() {
    if (compareStep_ != TCompareStep::None) return;
    RefreshList();
    const qd::TCurrentModel& model = host_.Model();
    compareKind_ = qd::KeyRecordKindFor([&model](int sel) { return model.Caps(sel); });
    if (compareKind_ == qd::TKeyRecordKind::None) {
        host_.ShowStatus(2, QStringLiteral("Сравнение ключей с этим контроллером не поддерживается"));
        return;
    }
    // A list that would not write cannot be compared: say so before the read.
    const qd::TKeyCompareResult check = qd::CompareKeys(table_, {}, compareKind_);
    if (!check.ok) {
        host_.ShowErrorBox(QStringLiteral("Ошибка"), Q(check.error));
        return;
    }
    DropCompare();
    compareValues_.clear();
    compareStep_ = TCompareStep::Reading;
    UpdateCompareButtons();
    runs_.StartRead(IsQD243());
}

void TKeysPage::ClearPendingRows() {
    if (compareStep_ == TCompareStep::Reading) compareValues_.clear();
    else pending_.Clear();
}

void TKeysPage::KeyRecordRead(const qd::TQDDataArray& items) {
    if (compareStep_ != TCompareStep::Reading) return IKeyRunHost::KeyRecordRead(items);
    if (auto k = qd::ControllerKeyValues(items, compareKind_)) compareValues_.push_back(*k);
}

void TKeysPage::RunEnded(qd::TKeyRunKind run, bool ok) {
    switch (compareStep_) {
    case TCompareStep::Reading:
        if (run == qd::TKeyRunKind::Read) CompareRead(ok);
        break;
    case TCompareStep::Deleting:
    case TCompareStep::Writing: DiffRunEnded(run, ok); break;
    case TCompareStep::None: break;
    }
    UpdateCompareButtons();
}

void TKeysPage::CompareRead(bool ok) {
    compareStep_ = TCompareStep::None;
    std::vector<qd::TKeyValues> values = std::move(compareValues_);
    compareValues_.clear();
    if (!ok) {
        SearchLog("Сравнение с QD не выполнено: ключи прочитаны не все");
        return;
    }
    qd::TKeyCompareResult result = qd::CompareKeys(table_, values, compareKind_);
    if (!result.ok) {
        host_.ShowErrorBox(QStringLiteral("Ошибка"), Q(result.error));
        return;
    }
    compare_ = std::move(result);
    const std::string summary = qd::CompareSummaryText(compare_->summary);
    Status2(summary);
    SearchLog(summary + " (" + NowText() + ")");
    const std::vector<uint64_t> extra = qd::CodesOnlyInController(*compare_);
    if (!extra.empty()) {
        std::string line = "Только в QD:";
        for (std::size_t i = 0; i < extra.size() && i < kLoggedCodes; ++i) {
            line += ' ';
            line += qd::Int64ToHex16(extra[i]);
        }
        if (extra.size() > kLoggedCodes) line += " и ещё " + std::to_string(extra.size() - kLoggedCodes);
        SearchLog(line);
    }
    ShowCompare();
}

void TKeysPage::ShowCompare() {
    if (!compare_) {
        SG_Keys->SetCellStyleHook({});
        SG_Keys->SetCellHintHook({});
        return;
    }
    const int fixed = SG_Keys->FixedRows();
    SG_Keys->SetCellStyleHook([this, fixed](int, int row, const QString&, widgets::TCellStyle& style) {
        if (!compare_ || row < fixed) return;
        const QColor colour = MatchColour(compare_->RowMatch(static_cast<std::size_t>(row - fixed)));
        if (colour.isValid()) style.background = colour;
    });
    SG_Keys->SetCellHintHook([this, fixed](int, int row) -> QString {
        if (!compare_ || row < fixed || static_cast<std::size_t>(row - fixed) >= compare_->rowKey.size()) return {};
        return Q(qd::KeyMatchText(*compare_, static_cast<std::size_t>(row - fixed)));
    });
}

void TKeysPage::DropCompare() {
    if (!compare_) return;
    compare_.reset();
    ShowCompare();
    UpdateCompareButtons();
}

void TKeysPage::Btn_KeysWriteDiffClick() {
    if (!compare_ || compareStep_ != TCompareStep::None || runs_.Running()) return;
    const std::vector<std::size_t> rows = qd::RowsToWrite(*compare_);
    std::deque<qd::TKeyToDelete> extra;
    for (uint64_t code : qd::CodesOnlyInController(*compare_)) extra.push_back({code, 0});
    if (!extra.empty() &&
        !host_.Dialogs().Question(QStringLiteral("Записать только различия"),
                                  QStringLiteral("В памяти QD есть ключи, которых нет в списке (%1).\n\n"
                                                 "Удалить их из памяти QD?")
                                      .arg(extra.size())))
        extra.clear();
    diffWrite_.clear();
    if (!rows.empty()) {
        qd::TKeyTable changed;
        changed.Reserve(rows.size());
        for (std::size_t r : rows) changed.AppendRow(table_.Row(r));
        qd::TKeyWriteListResult list = qd::BuildKeyWriteList(changed, compare_->kind);
        if (!list.ok) {
            host_.ShowErrorBox(QStringLiteral("Ошибка"), Q(list.error));
            return;
        }
        diffWrite_ = std::move(list.list);
    }
    if (diffWrite_.empty() && extra.empty()) {
        host_.ShowStatus(2, QStringLiteral("Нет различий для записи"));
        return;
    }
    diffDeleted_ = extra.size();
    diffWritten_ = diffWrite_.size();
    SearchLog("Запись различий: ключей к записи " + std::to_string(diffWrite_.size()) + ", к удалению " +
              std::to_string(extra.size()) + " (" + NowText() + ")");
    if (!extra.empty()) {
        compareStep_ = TCompareStep::Deleting;
        UpdateCompareButtons();
        runs_.StartDelete(std::move(extra), false, IsQD243());
        return;
    }
    StartDiffWrite();
}

void TKeysPage::StartDiffWrite() {
    if (diffWrite_.empty()) {
        compareStep_ = TCompareStep::None;
        SearchLog("Различия записаны: удалено ключей " + std::to_string(diffDeleted_) + " (" + NowText() + ")");
        DropCompare();
        return;
    }
    compareStep_ = TCompareStep::Writing;
    // The kind of the compare: the marks may be gone by now (the list changed during the delete).
    if (compareKind_ == qd::TKeyRecordKind::QD243) keyCounter_ = 0;
    runs_.StartWrite(compareKind_, std::move(diffWrite_));
    diffWrite_.clear();
}

void TKeysPage::DiffRunEnded(qd::TKeyRunKind run, bool ok) {
    if (compareStep_ == TCompareStep::Deleting && run == qd::TKeyRunKind::Delete) {
        if (ok) return StartDiffWrite();
        compareStep_ = TCompareStep::None;
        SearchLog("Запись различий прервана при удалении ключей (" + NowText() + ")");
        return;
    }
    if (compareStep_ == TCompareStep::Writing && run == qd::TKeyRunKind::Write) {
        compareStep_ = TCompareStep::None;
        if (!ok) return;  // the write run has logged why
        std::string line = "Различия записаны: записано ключей ";
        line += std::to_string(diffWritten_);
        line += ", удалено " + std::to_string(diffDeleted_);
        Status2(line);
        SearchLog(line + " (" + NowText() + ")");
        DropCompare();
    }
}

}  // namespace app
