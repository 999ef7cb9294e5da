// Labels that show a value beside a caption ("Адрес:" and a sunken panel with
// "0001"). A screen reader meets the panel on its own, so the panel tells the
// whole story: its accessible name is "caption: value" (just the caption while
// it is empty) and its accessible value is the value alone, always the text
// shown now.
#pragma once

#include <QLabel>
#include <QString>

namespace widgets {

// A label that shows a value. The toolkit's own accessible interface of a
// plain QLabel wins over any of ours, so value panels are of this class.
class TValueLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    const QString& Caption() const { return caption_; }

private:
    friend void SetValueCaption(TValueLabel* label, const QString& caption);
    QString caption_;
};

// Sets the caption `label` shows its value under (a trailing colon in the
// caption is dropped from the name).
void SetValueCaption(TValueLabel* label, const QString& caption);

// The accessible name of a value label: "Адрес: 0001", or "Адрес" while empty.
QString ValueLabelName(const QString& caption, const QString& value);

}  // namespace widgets
