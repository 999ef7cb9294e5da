/*
 * Runs the key edit dialog for one key or a range of keys. EditKeys builds the shared state;
 * FormShow loads boxes and date lines from it; accept runs FormClose, which writes values, set and
 * keep back before ApplyKeyEdit updates the table. With several keys the boxes are tristate, and a
 * grey box keeps each key's own bit. The model picks a loop-only or a functions-only layout.
 * Change handlers link boxes: soft APB forces APB, the sixth function locks the other five, and
 * the loop-rights flag swaps the zone and loop groups.
 */
#include "keyspage/form_edit_keys.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_host.h"

namespace app {

namespace {

// The two tables run in parallel: entry i gives the object name and caption of zone box i in each
// channel.
const char* const kZoneNames[] = {"Z1Arm", "Z1Disarm", "Z2Arm", "Z2Disarm"};
const char* const kZoneCaptions[] = {"Z1 пост.", "Z1 снять", "Z2 пост.", "Z2 снять"};
// Index 5 is the "only open" box, whose handler disables the other five functions of its channel.
const char* const kFuncCaptions[] = {"Открыть дверь",
                                     "Установить \"заблокировано\"",
                                     "Снять \"заблокировано\"",
                                     "Установить \"свободный проход\"",
                                     "Снять \"свободный проход\"",
                                     "Только открыть дверь в любом режиме"};
// Title of channel 1's loop group in the loop-only layout.
const char* const kLoopCaptionOnly = "Права на шлейфы (постановка+снятие)";

QCheckBox* Box(const QString& name, const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QGroupBox* Group(const QString& name, const QString& caption, QWidget* parent) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    return group;
}

// Channels are 0-based in code and 1-based on screen, e.g. 0 gives "1".
QString ChannelText(int n) { return QString::number(n + 1); }

// Loads a box: checked when the bit is set, grey when the keys differ in it.
void LoadBox(QCheckBox* box, int value, int differs, int bit) {
    // Grey appears only on tristate boxes, which FormShow makes only for several keys; otherwise
    // the bit decides. E.g. value 5 with bit 4 gives checked.
    if (box->isTristate() && (differs & bit)) box->setCheckState(Qt::PartiallyChecked);
    else box->setCheckState((value & bit) ? Qt::Checked : Qt::Unchecked);
}

// Stores a group of boxes: the checked bits; set/keep for several keys (a
// grey box keeps each key's own bit).
template <std::size_t N>
void StoreBoxes(const std::array<QCheckBox*, N>& boxes, const std::array<int, N>& bits, bool several, int& value,
                int& set, int& keep) {
    // value gathers the checked bits, while keep starts full and loses the bit of every box that
    // is not grey. Example: bits 1, 2, 4 checked, grey, unchecked give value = set = 1 and keep =
    // 250, so bit 2 and the bits no box stands for stay per key. For one key keep is 0.
    value = 0;
    keep = 255;
    for (std::size_t i = 0; i < N; ++i) {
        const Qt::CheckState s = boxes[i]->checkState();
        if (s == Qt::Checked) value |= bits[i];
        if (s != Qt::PartiallyChecked) keep &= ~bits[i];
    }
    set = value;
    if (!several) keep = 0;
}

bool Blank(const QLineEdit* edit) {
    QString t = edit->text();
    // text() of a masked edit keeps its separators, so an empty date reads "--" and an empty time
    // ":". Removing them leaves only what was typed.
    t.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
    return t.trimmed().isEmpty();
}

}  // namespace

TForm_EditKeys::TForm_EditKeys(IMainHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName(QStringLiteral("Form_EditKeys"));
    setWindowTitle(QStringLiteral("Редактирование ключа"));
    setModal(true);
    auto* top = new QVBoxLayout(this);

    auto* keyLine = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Ключ:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Panel_Key = new QLabel(this);
    Panel_Key->setObjectName(QStringLiteral("Panel_Key"));
    Panel_Key->setFrameShape(QFrame::Panel);
    Panel_Key->setFrameShadow(QFrame::Sunken);
    Panel_Key->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label1->setBuddy(Panel_Key);
    keyLine->addWidget(Label1);
    keyLine->addWidget(Panel_Key, 1);
    top->addLayout(keyLine);

    auto* dates = new QGridLayout;
    auto makeLine = [&](int line, QCheckBox*& use, QLabel*& label, QLineEdit*& date, QPushButton*& btn,
                        QLineEdit*& time, const char* caption, const char* btnName) {
        const QString n = QString::number(line + 1);
        use = Box(QStringLiteral("CB_UseDT") + n, QString(), this);
        use->setAccessibleName(QString::fromUtf8(caption));
        label = new QLabel(QString::fromUtf8(caption), this);
        label->setObjectName(line == 0 ? QStringLiteral("Label2") : QStringLiteral("Label3"));
        date = new QLineEdit(this);
        date->setObjectName(QStringLiteral("MaskEdit_Date") + n);
        date->setInputMask(QStringLiteral("00-00-0000;_"));
        label->setBuddy(date);
        btn = new QPushButton(QStringLiteral("..."), this);
        btn->setObjectName(QString::fromLatin1(btnName));
        btn->setAccessibleName(QStringLiteral("Выбрать дату"));
        btn->setAutoDefault(false);
        time = new QLineEdit(this);
        time->setObjectName(QStringLiteral("MaskEdit_Time") + n);
        time->setInputMask(QStringLiteral("00:00;_"));
        time->setAccessibleName(QString::fromUtf8(caption) + QStringLiteral(" время"));
        dates->addWidget(use, line, 0);
        dates->addWidget(label, line, 1);
        dates->addWidget(date, line, 2);
        dates->addWidget(btn, line, 3);
        dates->addWidget(time, line, 4);
    };
    makeLine(0, CB_UseDT1, Label2, MaskEdit_Date1, Btn_DT_Beg, MaskEdit_Time1, "Действителен с:", "Btn_DT_Beg");
    makeLine(1, CB_UseDT2, Label3, MaskEdit_Date2, Btn_DT_End, MaskEdit_Time2, "Действителен по:", "Btn_DT_End");
    top->addLayout(dates);

    auto* channels = new QGridLayout;
    for (int ch = 0; ch < 2; ++ch) {
        const QString n = ChannelText(ch);
        // Object names come from the 1-based channel, e.g. channel 0 gives GB_R1Z and the box
        // CB_R1_Z1Arm.
        GB_RZ[ch] = Group(QStringLiteral("GB_R%1Z").arg(n), QStringLiteral("Права %1го канала").arg(n), this);
        auto* zl = new QGridLayout(GB_RZ[ch]);
        for (int i = 0; i < 4; ++i) {
            CB_Zone[ch][i] = Box(QStringLiteral("CB_R%1_%2").arg(n, QLatin1String(kZoneNames[i])),
                                 QString::fromUtf8(kZoneCaptions[i]), GB_RZ[ch]);
            // Two boxes per row: i=3 goes to row 1, column 1.
            zl->addWidget(CB_Zone[ch][i], i / 2, i % 2);
        }
        GB_RSh[ch] = Group(QStringLiteral("GB_R%1Sh").arg(n),
                           QStringLiteral("Права %1го канала на шлейфы (постановка+снятие)").arg(n), this);
        auto* ll = new QGridLayout(GB_RSh[ch]);
        for (int k = 0; k < 8; ++k) {
            CB_Loop[ch][k] =
                Box(QStringLiteral("CB_R%1_S%2").arg(n).arg(k + 1), QString::number(k + 1), GB_RSh[ch]);
            ll->addWidget(CB_Loop[ch][k], 0, k);
        }
        GB_F[ch] = Group(QStringLiteral("GB_F%1").arg(n), QStringLiteral("Функции %1го канала").arg(n), this);
        auto* fl = new QVBoxLayout(GB_F[ch]);
        for (int i = 0; i < 6; ++i) {
            CB_Func[ch][i] =
                Box(QStringLiteral("CB_F%1_%2").arg(n).arg(i + 1), QString::fromUtf8(kFuncCaptions[i]), GB_F[ch]);
            fl->addWidget(CB_Func[ch][i]);
        }
        // The zone and loop groups of a channel share one place.
        channels->addWidget(GB_RZ[ch], 0, ch);
        channels->addWidget(GB_RSh[ch], 0, ch);
        channels->addWidget(GB_F[ch], 1, ch);
    }
    top->addLayout(channels);

    GB_Flags = Group(QStringLiteral("GB_Flags"), QStringLiteral("Опции"), this);
    auto* flags = new QGridLayout(GB_Flags);
    CB_FlagHolidaysOK = Box(QStringLiteral("CB_FlagHolidaysOK"), QStringLiteral("Пускать по выходным"), GB_Flags);
    CB_FlagUseAPB = Box(QStringLiteral("CB_FlagUseAPB"), QStringLiteral("Использовать АПБ"), GB_Flags);
    CB_FlagShleifs = Box(QStringLiteral("CB_FlagShleifs"), QStringLiteral("Права на шлейфы"), GB_Flags);
    CB_FlagTrigger = Box(QStringLiteral("CB_FlagTrigger"), QStringLiteral("Триггер"), GB_Flags);
    CB_FlagSoftAPB = Box(QStringLiteral("CB_FlagSoftAPB"), QStringLiteral("Мягкий АПБ"), GB_Flags);
    CB_FlagOneTime = Box(QStringLiteral("CB_FlagOneTime"), QStringLiteral("Одноразовый ключ"), GB_Flags);
    const auto options = OptionBoxes();
    // Three options per row, in OptionBoxes order.
    for (int i = 0; i < 6; ++i) flags->addWidget(options[i], i / 3, i % 3);
    top->addWidget(GB_Flags);

    Btn_OK = new QPushButton(QStringLiteral("OK"), this);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_OK->setDefault(true);
    top->addWidget(Btn_OK, 0, Qt::AlignRight);

    // accept runs FormClose, which can refuse, so after Btn_OKClick the dialog may stay open.
    connect(Btn_OK, &QPushButton::clicked, this, [this] {
        Btn_OKClick();
        accept();
    });
    connect(CB_UseDT1, &QCheckBox::stateChanged, this, &TForm_EditKeys::CB_UseDT1Change);
    connect(CB_UseDT2, &QCheckBox::stateChanged, this, &TForm_EditKeys::CB_UseDT2Change);
    connect(MaskEdit_Date1, &QLineEdit::textChanged, this, &TForm_EditKeys::MaskEdit_Date1Change);
    connect(MaskEdit_Date2, &QLineEdit::textChanged, this, &TForm_EditKeys::MaskEdit_Date2Change);
    connect(Btn_DT_Beg, &QPushButton::clicked, this, &TForm_EditKeys::Btn_DT_BegClick);
    connect(Btn_DT_End, &QPushButton::clicked, this, &TForm_EditKeys::Btn_DT_EndClick);
    connect(CB_FlagShleifs, &QCheckBox::stateChanged, this, &TForm_EditKeys::CB_FlagShleifsChange);
    connect(CB_FlagSoftAPB, &QCheckBox::stateChanged, this, &TForm_EditKeys::CB_FlagSoftAPBChange);
    // Index 5 is the "only open the door" box of each channel.
    connect(CB_Func[0][5], &QCheckBox::stateChanged, this, &TForm_EditKeys::CB_F1_6Change);
    connect(CB_Func[1][5], &QCheckBox::stateChanged, this, &TForm_EditKeys::CB_F2_6Change);
}

// This order must match kOptionBits in both FormShow and FormClose; reordering one without the
// others mixes up the bits.
std::array<QCheckBox*, 6> TForm_EditKeys::OptionBoxes() const {
    return {CB_FlagHolidaysOK, CB_FlagUseAPB, CB_FlagShleifs, CB_FlagTrigger, CB_FlagSoftAPB, CB_FlagOneTime};
}

bool TForm_EditKeys::LoopOnlyLayout() const { return host_.Model().Caps(0) == 0; }

bool TForm_EditKeys::FunctionsOnlyLayout() const { return host_.Model().IsQD243(); }

bool TForm_EditKeys::EditKeys(qd::TKeyTable& table, qd::TKeyRange range) {
    // When no state can be made, the dialog is not shown and false is returned.
    auto made = qd::MakeKeyEditState(table, range);
    if (!made) return false;
    state = std::move(*made);
    CB_FlagOneTime->setVisible(host_.Model().Caps(15) == 1);
    // A cancel leaves the table untouched.
    if (exec() != QDialog::Accepted) return false;
    qd::ApplyKeyEdit(table, range, state);
    return true;
}

void TForm_EditKeys::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A restore from minimized is spontaneous and so keeps the user's unsaved changes.
    if (!event->spontaneous()) FormShow();
}

void TForm_EditKeys::FormShow() {
    const bool several = state.SeveralKeys();
    const bool loopOnly = LoopOnlyLayout();
    const bool functionsOnly = FunctionsOnlyLayout();
    Panel_Key->setText(QString::fromStdString(several ? state.keyText.substr(1) : state.keyText));

    // Validity lines.
    for (QCheckBox* use : {CB_UseDT1, CB_UseDT2}) {
        // Use boxes appear only for several keys and start unchecked each time, so no date is
        // written unless ticked. A single key edits its dates directly.
        use->setVisible(several && !functionsOnly);
        use->setChecked(false);
    }
    for (QWidget* w : {static_cast<QWidget*>(MaskEdit_Date1), static_cast<QWidget*>(MaskEdit_Time1),
                       static_cast<QWidget*>(Btn_DT_Beg), static_cast<QWidget*>(MaskEdit_Date2),
                       static_cast<QWidget*>(MaskEdit_Time2), static_cast<QWidget*>(Btn_DT_End)}) {
        // For several keys the edits unlock only when the line's use box is ticked; see
        // UseLineChange.
        w->setEnabled(!several);
        w->setVisible(!functionsOnly);
    }
    Label2->setVisible(!functionsOnly);
    Label3->setVisible(!functionsOnly);
    const std::array<const std::string*, 2> texts = {&state.startText, &state.endText};
    const std::array<QLineEdit*, 2> dateEdits = {MaskEdit_Date1, MaskEdit_Date2};
    const std::array<QLineEdit*, 2> timeEdits = {MaskEdit_Time1, MaskEdit_Time2};
    for (int line = 0; line < 2; ++line) {
        // A text that is empty (the keys differ) or not a date clears the
        // edits, so that no other key's date is written by mistake.
        const auto parts = qd::SplitValidity(*texts[line]);
        dateEdits[line]->setText(parts ? QString::fromStdString(parts->date) : QString());
        timeEdits[line]->setText(parts ? QString::fromStdString(parts->time) : QString());
        // remembered_ is the date the picker opens on; it is empty when the text held no date.
        remembered_[line] = parts ? QDate::fromString(QString::fromStdString(parts->date), QStringLiteral("dd-MM-yyyy"))
                                  : QDate();
    }

    // Layout.
    for (QGroupBox* g : {GB_RZ[0], GB_RZ[1], GB_RSh[1], GB_F[0], GB_F[1], GB_Flags}) g->setVisible(!loopOnly);
    // In the loop-only layout just channel 1's loop group is shown. The functions-only layout then
    // also hides every rights group and the options.
    GB_RSh[0]->setVisible(true);
    if (functionsOnly)
        for (QGroupBox* g : {GB_RZ[0], GB_RZ[1], GB_RSh[0], GB_RSh[1], GB_Flags}) g->setVisible(false);
    GB_RSh[0]->setTitle(loopOnly ? QString::fromUtf8(kLoopCaptionOnly)
                                 : QStringLiteral("Права 1го канала на шлейфы (постановка+снятие)"));

    std::vector<QCheckBox*> all;
    for (int ch = 0; ch < 2; ++ch) {
        all.insert(all.end(), CB_Zone[ch].begin(), CB_Zone[ch].end());
        all.insert(all.end(), CB_Loop[ch].begin(), CB_Loop[ch].end());
        all.insert(all.end(), CB_Func[ch].begin(), CB_Func[ch].end());
    }
    const auto options = OptionBoxes();
    all.insert(all.end(), options.begin(), options.end());
    for (QCheckBox* box : all) {
        // Signals are blocked so that changing tristate or enabled state runs no change handler
        // halfway through loading.
        const QSignalBlocker block(box);
        box->setTristate(several);
        box->setEnabled(true);
    }

    // Options; their change handlers run once the boxes are loaded.
    if (!loopOnly) {
        static constexpr std::array<int, 6> kOptionBits = {qd::kOptHolidaysOk, qd::kOptUseApb, qd::kOptLoopRights,
                                                           qd::kOptTrigger,    qd::kOptSoftApb, qd::kOptOneTime};
        for (int i = 0; i < 6; ++i) {
            const QSignalBlocker block(options[i]);
            LoadBox(options[i], state.values[qd::kevOptions], state.differs[qd::kevOptions], kOptionBits[i]);
        }
        // The APB state as loaded, restored when soft APB is unchecked again.
        rememberedApb_ = CB_FlagUseAPB->checkState();
    }

    // Loops 5 to 8 are usable only when Caps(1) is at least 8.
    const bool manyLoops = host_.Model().Caps(1) >= 8;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 4; k < 8; ++k) CB_Loop[ch][k]->setEnabled(manyLoops);

    // Rights.
    const bool loopRights = loopOnly || (state.values[qd::kevOptions] & qd::kOptLoopRights);
    for (int ch = 0; ch < 2; ++ch) {
        const int value = state.values[qd::kevRights1 + ch];
        const int differs = state.differs[qd::kevRights1 + ch];
        for (int k = 0; k < 8; ++k) {
            const QSignalBlocker block(CB_Loop[ch][k]);
            if (loopRights) LoadBox(CB_Loop[ch][k], value, differs, 1 << k);
            else CB_Loop[ch][k]->setCheckState(Qt::Unchecked);
        }
        for (int i = 0; i < 4; ++i) {
            const QSignalBlocker block(CB_Zone[ch][i]);
            if (!loopRights) LoadBox(CB_Zone[ch][i], value, differs, kZoneBits[i]);
            else if (!loopOnly) CB_Zone[ch][i]->setCheckState(Qt::Unchecked);
        }
    }

    // Functions.
    if (!loopOnly) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 6; ++i) {
                const QSignalBlocker block(CB_Func[ch][i]);
                LoadBox(CB_Func[ch][i], state.values[qd::kevFunc1 + ch], state.differs[qd::kevFunc1 + ch],
                        kFuncBits[i]);
            }
        // The boxes were loaded under blockers, so the handlers are run here once to set the
        // linked enabled states and group visibility.
        CB_F1_6Change();
        CB_F2_6Change();
        CB_FlagSoftAPBChange();
        CB_FlagShleifsChange();
    }
}

bool TForm_EditKeys::ReadValidity(int line, std::string& text) {
    QLineEdit* date = line == 0 ? MaskEdit_Date1 : MaskEdit_Date2;
    QLineEdit* time = line == 0 ? MaskEdit_Time1 : MaskEdit_Time2;
    QCheckBox* use = line == 0 ? CB_UseDT1 : CB_UseDT2;
    text.clear();
    // For several keys a line counts only when its use box is ticked. For one key, a blank date
    // and time mean no limit. Either way the text stays empty.
    if (state.SeveralKeys() ? !use->isChecked() : (Blank(date) && Blank(time))) return true;
    const std::string d = date->displayText().toStdString();
    const std::string t = time->displayText().toStdString();
    if (!qd::ParseEditDate(d) || !qd::IsValidEditTime(t)) {
        host_.Dialogs().Error(QStringLiteral("Ошибка"), QStringLiteral("Неверная дата или время: %1")
                                                             .arg(date->displayText() + QLatin1Char(' ') +
                                                                  time->displayText()));
        (date->hasAcceptableInput() && qd::ParseEditDate(d) ? time : date)->setFocus();
        return false;
    }
    // Stored as the date text, one space, then the time text.
    text = d + " " + t;
    return true;
}

bool TForm_EditKeys::FormClose() {
    std::string start, end;
    const bool functionsOnly = FunctionsOnlyLayout();
    // Both lines are read before state changes, so a bad date returns false with state untouched
    // and the dialog open.
    if (!functionsOnly && (!ReadValidity(0, start) || !ReadValidity(1, end))) return false;
    state.startText = start;
    state.endText = end;

    const bool several = state.SeveralKeys();
    const bool loopOnly = LoopOnlyLayout();
    auto& v = state.values;
    auto& set = state.set;
    auto& keep = state.keep;

    if (loopOnly) {
        // Options and functions are not shown: they stay as they are.
        for (int i : {qd::kevFunc1, qd::kevFunc2, qd::kevOptions}) {
            // set 0 and keep 255 leave every bit of these bytes as each key has it.
            set[i] = 0;
            keep[i] = 255;
        }
    } else {
        static constexpr std::array<int, 6> kOptionBits = {qd::kOptHolidaysOk, qd::kOptUseApb, qd::kOptLoopRights,
                                                           qd::kOptTrigger,    qd::kOptSoftApb, qd::kOptOneTime};
        StoreBoxes(OptionBoxes(), kOptionBits, several, v[qd::kevOptions], set[qd::kevOptions],
                   keep[qd::kevOptions]);
        for (int ch = 0; ch < 2; ++ch)
            StoreBoxes(CB_Func[ch], kFuncBits, several, v[qd::kevFunc1 + ch], set[qd::kevFunc1 + ch],
                       keep[qd::kevFunc1 + ch]);
    }

    // A grey loop-rights flag: the keys differ in what their rights bits
    // mean, so no group of boxes stands for all of them and the rights stay.
    if (functionsOnly) {
        // Rights and options do not exist in this record: their cells stay.
        for (int i : {qd::kevRights1, qd::kevRights2, qd::kevOptions}) state.edited[static_cast<std::size_t>(i)] = false;
        // Functions were stored above; rights are not touched in this layout.
        return true;
    }
    // A grey loop-rights box can occur only with several keys, because only then is it tristate.
    const bool rightsUnknown = !loopOnly && CB_FlagShleifs->checkState() == Qt::PartiallyChecked;
    const bool loopRights = loopOnly || CB_FlagShleifs->checkState() == Qt::Checked;
    // Loop bit k is 1<<k, the same bits FormShow loads.
    static constexpr std::array<int, 8> kLoopBits = {1, 2, 4, 8, 16, 32, 64, 128};
    for (int ch = 0; ch < 2; ++ch) {
        const int i = qd::kevRights1 + ch;
        if (rightsUnknown) {
            set[i] = 0;
            keep[i] = 255;
        } else if (loopRights) {
            StoreBoxes(CB_Loop[ch], kLoopBits, several, v[i], set[i], keep[i]);
        } else {
            StoreBoxes(CB_Zone[ch], kZoneBits, several, v[i], set[i], keep[i]);
        }
    }
    return true;
}

void TForm_EditKeys::accept() {
    // On refusal the dialog stays open with the user's input; Return and Enter also come through
    // here.
    if (!FormClose()) return;
    QDialog::accept();
}

void TForm_EditKeys::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        // Return and Enter call accept directly and so skip Btn_OKClick, which only the OK
        // button's click runs.
        case Qt::Key_Enter: accept(); return;
        case Qt::Key_Escape: reject(); return;
        default: QDialog::keyPressEvent(event);
    }
}

void TForm_EditKeys::UseLineChange(int line) {
    // A line's edits are enabled only while its use box is checked.
    const bool on = (line == 0 ? CB_UseDT1 : CB_UseDT2)->isChecked();
    for (QWidget* w : line == 0 ? std::array<QWidget*, 3>{MaskEdit_Date1, MaskEdit_Time1, Btn_DT_Beg}
                                : std::array<QWidget*, 3>{MaskEdit_Date2, MaskEdit_Time2, Btn_DT_End})
        w->setEnabled(on);
}

void TForm_EditKeys::CB_UseDT1Change() { UseLineChange(0); }
void TForm_EditKeys::CB_UseDT2Change() { UseLineChange(1); }

void TForm_EditKeys::MaskEdit_Date1Change() {
    const auto d = qd::ParseEditDate(MaskEdit_Date1->displayText().toStdString());
    // Only a date that parses updates remembered_, so partial typing keeps the last complete date.
    if (d) remembered_[0] = QDate(d->year, d->month, d->day);
}

void TForm_EditKeys::MaskEdit_Date2Change() {
    const auto d = qd::ParseEditDate(MaskEdit_Date2->displayText().toStdString());
    if (d) remembered_[1] = QDate(d->year, d->month, d->day);
}

void TForm_EditKeys::PickDate(int line) {
    TDateRequest request;
    request.caption = line == 0 ? QStringLiteral("Действителен с:") : QStringLiteral("Действителен по:");
    request.initial = remembered_[line];
    const auto chosen = host_.Dialogs().PickDate(request);
    // A cancelled or invalid pick leaves the edits as they are.
    if (!chosen || !chosen->isValid()) return;
    remembered_[line] = *chosen;  // the time edit keeps the time of day
    (line == 0 ? MaskEdit_Date1 : MaskEdit_Date2)->setText(chosen->toString(QStringLiteral("dd-MM-yyyy")));
}

void TForm_EditKeys::Btn_DT_BegClick() { PickDate(0); }
void TForm_EditKeys::Btn_DT_EndClick() { PickDate(1); }

void TForm_EditKeys::CB_FlagShleifsChange() {
    // In the special layouts group visibility belongs to FormShow, so this handler leaves it
    // alone.
    if (LoopOnlyLayout() || FunctionsOnlyLayout()) return;
    // A grey flag counts as not checked, so the zone groups are shown; FormClose then keeps the
    // rights as they are.
    const bool loops = CB_FlagShleifs->checkState() == Qt::Checked;
    for (int ch = 0; ch < 2; ++ch) {
        GB_RZ[ch]->setVisible(!loops);
        GB_RSh[ch]->setVisible(loops);
    }
}

void TForm_EditKeys::CB_FlagSoftAPBChange() {
    if (CB_FlagSoftAPB->checkState() == Qt::Checked) {
        // The APB state is remembered only while the user can still set it; it is then forced on
        // and locked.
        if (CB_FlagUseAPB->isEnabled()) rememberedApb_ = CB_FlagUseAPB->checkState();
        CB_FlagUseAPB->setCheckState(Qt::Checked);
        CB_FlagUseAPB->setEnabled(false);
    } else if (!CB_FlagUseAPB->isEnabled()) {
        CB_FlagUseAPB->setCheckState(rememberedApb_);
        CB_FlagUseAPB->setEnabled(true);
    }
}

void TForm_EditKeys::FuncOnlyOpenChange(int channel) {
    const bool only = CB_Func[channel][5]->checkState() == Qt::Checked;
    // Only a fully checked box locks the other five; grey or unchecked unlocks them.
    for (int i = 0; i < 5; ++i) CB_Func[channel][i]->setEnabled(!only);
}

void TForm_EditKeys::CB_F1_6Change() { FuncOnlyOpenChange(0); }
void TForm_EditKeys::CB_F2_6Change() { FuncOnlyOpenChange(1); }

}  // namespace app
