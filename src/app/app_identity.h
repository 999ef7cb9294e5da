// What the program tells the toolkit and the desktop about itself before its
// first window: the language of the toolkit's own dialogs, the window icon,
// and the desktop entry the running windows belong to.
#pragma once

#include <QString>

class QApplication;
class QTranslator;

namespace app {

// The desktop entry's file name without ".desktop"; the desktop matches the
// running window to its menu entry (and task-bar icon) by it.
inline constexpr const char* kDesktopFileName = "ru.zelvar.ZelvarProg";

// Loads the toolkit's own translations (file dialogs, message box buttons,
// context menus of edit fields) so that they speak the program's language,
// Russian. Returns the translator installed (owned by the application), or
// nullptr when no translation was found: the toolkit then stays English and
// the program works as before.
QTranslator* InstallToolkitTranslations(QApplication& application);

// The window icon of every window, and the desktop entry they belong to.
void SetDesktopIdentity(QApplication& application);

}  // namespace app
