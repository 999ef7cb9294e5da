/*
 * Builds the memory-split page and keeps it in step with the controller using two commands.
 * Showing the page and pressing the read button both go through SendRefresh. A successful refresh
 * answer then submits "get_keys_sectors" with argument 0, and each successful "set_keys_sectors"
 * is followed by the same read. A read answer with seven values sets the slider's maximum and
 * position and fills the "now" and "will be" panels.
 */
#include "settings/page_memory.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "settings/eth_logic.h"
#include "settings/settings_host.h"

namespace app {

TMemoryPage::TMemoryPage(ISettingsHost& host, QWidget* parent)
    : TSettingsSubPage(host, spcMemory, QStringLiteral("TabSheet_SettingsMem"), QStringLiteral("Распределение памяти"),
                       false, parent) {
    // Makes a sunken-frame label with an object name that can be looked up; it is used for both
    // the current split and the next split.
    const auto panel = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return label;
    };
    Panel_KeysSectorsCur = panel("Panel_KeysSectorsCur");
    Panel_KeysSectorsNew = panel("Panel_KeysSectorsNew");
    TrackBar_KeysSectors = new QSlider(Qt::Horizontal, this);
    TrackBar_KeysSectors->setObjectName(QStringLiteral("TrackBar_KeysSectors"));
    // The range 1..5 holds only until the first read answer, which replaces the maximum with
    // answer item 2.
    TrackBar_KeysSectors->setRange(1, 5);
    TrackBar_KeysSectors->setTickPosition(QSlider::TicksBelow);
    Btn_MemGet = new QPushButton(QStringLiteral("Прочитать"), this);
    Btn_MemGet->setObjectName(QStringLiteral("Btn_MemGet"));
    Btn_MemSet = new QPushButton(QStringLiteral("Установить"), this);
    Btn_MemSet->setObjectName(QStringLiteral("Btn_MemSet"));
    Label_MemWarning = new QLabel(QStringLiteral("При перераспределении памяти будут стерты все ключи и события!"), this);
    Label_MemWarning->setObjectName(QStringLiteral("Label_MemWarning"));

    // Rows 0..4 hold the widgets, and the stretch on row 5 keeps them packed at the top of the
    // page.
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Сейчас:"), this), 0, 0);
    layout->addWidget(Panel_KeysSectorsCur, 0, 1, 1, 2);
    layout->addWidget(TrackBar_KeysSectors, 1, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Будет:"), this), 2, 0);
    layout->addWidget(Panel_KeysSectorsNew, 2, 1, 1, 2);
    layout->addWidget(Btn_MemGet, 3, 1);
    layout->addWidget(Btn_MemSet, 3, 2);
    layout->addWidget(Label_MemWarning, 4, 0, 1, 3);
    layout->setRowStretch(5, 1);

    connect(Btn_MemGet, &QPushButton::clicked, this, &TMemoryPage::Btn_MemGetClick);
    connect(Btn_MemSet, &QPushButton::clicked, this, &TMemoryPage::Btn_MemSetClick);
    connect(TrackBar_KeysSectors, &QSlider::valueChanged, this, &TMemoryPage::TrackBar_KeysSectorsChange);
}

void TMemoryPage::TabSheet_SettingsMemShow() { SendRefresh(); }
void TMemoryPage::Btn_MemGetClick() { SendRefresh(); }

void TMemoryPage::HandleRefresh(const qd::TQueryDone& done) {
    // A failed refresh sends nothing, so the panels keep their last text.
    if (done.ErrorCode == 0) host_.Submit("get_keys_sectors", {int32_t{0}});
}

bool TMemoryPage::OwnsCommand(std::string_view name) const {
    return name == "get_keys_sectors" || name == "set_keys_sectors";
}

void TMemoryPage::HandleAnswer(const qd::TQueryDone& done) {
    // A successful write is followed by a fresh read, so the panels show what the controller now
    // holds and not what was sent.
    if (done.CmdName == "set_keys_sectors") {
        if (done.ErrorCode == 0) host_.Submit("get_keys_sectors", {int32_t{0}});
        return;
    }
    // Only a successful read with exactly seven answer items is shown; any other shape leaves the
    // page as it was.
    if (done.CmdName != "get_keys_sectors" || done.ErrorCode != 0 || done.Answer.size() != 7) return;
    {
        // valueChanged is blocked while the slider is filled in, so loading it is not taken as a
        // user move. The maximum is set before the value so a value above the old maximum is not
        // clamped: with the old maximum 5, a read value 6 and a new maximum 8, the slider ends at
        // 6.
        const QSignalBlocker blocker(TrackBar_KeysSectors);
        TrackBar_KeysSectors->setMaximum(static_cast<int>(done.Answer[2].Value));
        TrackBar_KeysSectors->setValue(static_cast<int>(done.Answer[1].Value));
    }
    // The "now" panel changes only for reads sent with argument 0, which both submits here use.
    // The "will be" panel changes on every read.
    if (!done.Args.empty() && done.Args.front().Value == 0) Panel_KeysSectorsCur->setText(eth::SectorsNowText(done.Answer));
    Panel_KeysSectorsNew->setText(eth::SectorsNextText(done.Answer));
}

}  // namespace app
