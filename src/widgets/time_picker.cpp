/*
 * Builds a modal dialog with a masked HH:MM field, a grid of quick time buttons and fixed 00:00
 * and 24:00 buttons, and every one of these buttons only writes text into the field. Time() checks
 * that text and is the only gate: OK accepts the dialog only when Time() gives a value. Pick reads
 * Time() after exec, so it returns a time only for an accepted dialog with a valid field.
 */
#include "widgets/time_picker.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace widgets {

TTimePicker::TTimePicker(const QString& time, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TimePicker"));
    setWindowTitle(QStringLiteral("Время"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("ЧЧ:ММ"), this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("Edit_Time"));
    edit_->setInputMask(QStringLiteral("99:99"));
    label->setBuddy(edit_);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit_);
    layout->addLayout(row);

    // 11 columns by 4 rows: 00:00..06:00 hourly, 07:00..20:30 every half hour, 21:00..23:00 hourly.
    QStringList choices;
    // The three loops give 7 + 28 + 3 = 38 choices, in time order.
    for (int h = 0; h <= 6; ++h) choices << QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
    for (int h = 7; h <= 20; ++h)
        choices << QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')) << QStringLiteral("%1:30").arg(h, 2, 10, QLatin1Char('0'));
    for (int h = 21; h <= 23; ++h) choices << QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
    auto* grid = new QGridLayout;
    for (int i = 0; i < choices.size(); ++i) {
        auto* b = new QPushButton(choices.at(i), this);
        // Without this, a focused time button would become the dialog's default button and take
        // the Enter meant for OK.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, t = choices.at(i)] { edit_->setText(t); });
        // Buttons are placed row by row in 11 columns, so the 38 buttons fill rows 0 to 3. The
        // last one (23:00, i = 37) lands at row 3, column 4.
        grid->addWidget(b, i / 11, i % 11);
    }
    layout->addLayout(grid);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    for (const char* fixed : {"00:00", "24:00"}) {
        QPushButton* b = buttons->addButton(QLatin1String(fixed), QDialogButtonBox::ActionRole);
        // The object names come out as Btn_0000 and Btn_2400.
        b->setObjectName(QStringLiteral("Btn_") + QString::fromLatin1(fixed).remove(QLatin1Char(':')));
        connect(b, &QPushButton::clicked, this, [this, fixed] { edit_->setText(QLatin1String(fixed)); });
    }
    // When the field does not hold a valid time, the dialog stays open instead of being accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (Time()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    SetTime(time);
}

void TTimePicker::SetTime(const QString& time) { edit_->setText(time); }

std::optional<QString> TTimePicker::Time() const {
    static const QRegularExpression re(QStringLiteral("^(\\d{2}):(\\d{2})$"));
    const auto m = re.match(edit_->text());
    if (!m.hasMatch()) return std::nullopt;
    const int h = m.captured(1).toInt(), n = m.captured(2).toInt();
    // Minutes above 59 and hours above 24 are rejected, and hour 24 is allowed only as 24:00. So
    // 24:00 passes, while 24:30 and 12:60 do not.
    if (n > 59 || h > 24 || (h == 24 && n != 0)) return std::nullopt;
    return edit_->text();
}

std::optional<QString> TTimePicker::Pick(const QString& time, QWidget* parent) {
    TTimePicker picker(time, parent);
    if (picker.exec() != QDialog::Accepted) return std::nullopt;
    return picker.Time();
}

}  // namespace widgets
