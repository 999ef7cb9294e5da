// The three key dialogs of the keys page, created once at program start in
// this order (the key editor, the key search, the desktop reader) and reused:
// each opens modally when the page asks for it and works on the page's key
// table.
#pragma once

#include <QObject>

#include <optional>

#include "keys/key_edit.h"

namespace app {

class TFormMain;
class TForm_EditKeys;
class TForm4;
class TFormAddKeys;

class TKeyDialogs : public QObject {
    Q_OBJECT
public:
    explicit TKeyDialogs(TFormMain& form);
    ~TKeyDialogs() override;

    TForm_EditKeys* Editor() const { return editor_; }
    TForm4* Search() const { return search_; }
    TFormAddKeys* Reader() const { return reader_; }

    // The rows the editor edits for a double click (or the menu) on a grid
    // row: the selection when it spans several rows, else that row alone.
    std::optional<qd::TKeyRange> EditRange(int gridRow) const;

public slots:
    void OpenEditor(int gridRow);
    void OpenReader();
    void OpenSearch();

private:
    TFormMain& form_;
    TForm_EditKeys* editor_;
    TForm4* search_;
    TFormAddKeys* reader_;
};

}  // namespace app
