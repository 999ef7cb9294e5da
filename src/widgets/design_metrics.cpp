#include "widgets/design_metrics.h"

#include <QAbstractButton>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

// The average width of the Latin letters, the way dialog units are derived:
// 6 pixels for the 8-point dialog font at 96 DPI the layout was drawn with.
constexpr double kDesignCharWidth = 6.0;
constexpr double kDesignDpi = 96.0;
const QString kAverageSample = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

// A broken font (zero metrics) or an absurd DPI must not collapse or explode the window.
constexpr double kMinScale = 0.75;
constexpr double kMaxScale = 4.0;

double AverageCharPx(const QFontMetricsF& fm) {
    return fm.horizontalAdvance(kAverageSample) / static_cast<double>(kAverageSample.size());
}

double Clamp(double scale) {
    if (!std::isfinite(scale) || scale <= 0) return 1.0;
    return std::clamp(scale, kMinScale, kMaxScale);
}

}  // namespace

double DesignScaleFor(const QFont& font, double logicalDpi) {
    if (logicalDpi <= 0) logicalDpi = kDesignDpi;
    // The font's average width measured at 96 DPI says how much wider its letters
    // are than the design font's; the DPI then says how many pixels an inch takes.
    // A font sized in points already grows with the DPI, one sized in pixels does not,
    // so the two factors are taken apart rather than from one measurement.
    if (font.pointSizeF() > 0) {
        QFont at96(font);
        at96.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSizeF() * kDesignDpi / 72.0))));
        const double fontRatio = AverageCharPx(QFontMetricsF(at96)) / kDesignCharWidth;
        return Clamp(fontRatio * logicalDpi / kDesignDpi);
    }
    // Pixel-sized font: its pixels are the screen's, only the letters' width counts.
    return Clamp(AverageCharPx(QFontMetricsF(font)) / kDesignCharWidth);
}

double DesignScale(const QWidget* w) {
    if (!w) return 1.0;
    return DesignScaleFor(w->font(), w->logicalDpiX());
}

int DesignToPx(const QWidget* w, int design) {
    if (design <= 0) return 0;
    return std::max(1, static_cast<int>(std::lround(design * DesignScale(w))));
}

int PxToDesign(const QWidget* w, int px) {
    if (px <= 0) return 0;
    return std::max(1, static_cast<int>(std::lround(px / DesignScale(w))));
}

int TextPx(const QWidget* w, const QString& text) {
    if (!w || text.isEmpty()) return 0;
    // Rounded up: a fraction of a pixel short already drops the last letter.
    return static_cast<int>(std::ceil(QFontMetricsF(w->font(), w).horizontalAdvance(text)));
}

int WidestTextPx(const QWidget* w, const QStringList& texts, int margin) {
    int widest = 0;
    for (const QString& text : texts) widest = std::max(widest, TextPx(w, text));
    return widest > 0 ? widest + margin : 0;
}

int FitPx(const QWidget* w, int design, const QStringList& content, int margin) {
    return std::max(DesignToPx(w, design), WidestTextPx(w, content, margin));
}

void FitMinimumWidth(QWidget* w, int design, const QStringList& content) {
    if (!w) return;
    QStringList texts = content;
    if (texts.isEmpty()) {
        if (const auto* label = qobject_cast<const QLabel*>(w)) texts << label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) texts << button->text();
    }
    // The widget's own size hint knows its frame, indent and padding for its current
    // text; the longest text needs that same room beyond the letters.
    int margin = 8;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        margin = std::max(4, w->sizeHint().width() - TextPx(w, label->text()));
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        margin = std::max(8, w->sizeHint().width() - TextPx(w, button->text()));
    w->setMinimumWidth(FitPx(w, design, texts, margin));
}

}  // namespace widgets
