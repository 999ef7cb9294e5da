// The "О программе" tab: what the program is, its build label and a link to
// the maker's product page.
#pragma once

#include "app/main_page.h"

class QLabel;

namespace app {

inline constexpr const char* kBuildLabel = "Сборка от 2021/08/16 18:01:39";
inline constexpr const char* kDefaultProductPage = "https://www.zelvar.ru/";

class TAboutPage : public TMainPage {
    Q_OBJECT
public:
    TAboutPage(IMainHost& host, QWidget* parent = nullptr);

    // Only http and https addresses are opened.
    void SetProductPage(const QString& url) { productPage_ = url; }
    const QString& ProductPage() const { return productPage_; }

    QLabel* Label_ZelvarProgAbout;
    QLabel* Label_ZelvarProgVersion;
    QLabel* Label_Description;
    QLabel* Image1;
    QLabel* Label_WWWAbout;

public slots:
    void Label_WWWAboutClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString productPage_ = QString::fromLatin1(kDefaultProductPage);
};

}  // namespace app
