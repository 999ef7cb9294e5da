/*
 * Owns the keys page's three dialogs and opens them for the page's signals. The dialogs are
 * parented to the main form and built once, in member order: editor, search, reader. Each opener
 * turns a grid row or a search result into table rows and back.
 */
#include "keyspage/key_dialogs.h"

#include "keyspage/form_add_keys.h"
#include "keyspage/form_edit_keys.h"
#include "keyspage/form_find_key.h"
#include "app/form_main.h"
#include "keyspage/page_keys.h"
#include "widgets/string_grid.h"

namespace app {

TKeyDialogs::TKeyDialogs(TFormMain& form)
    : QObject(&form),
      form_(form),
      editor_(new TForm_EditKeys(form, &form)),
      search_(new TForm4(&form)),
      reader_(new TFormAddKeys(form, form.Sinks(), *form.ChannelPanel(), &form)) {
    TKeysPage* page = form.KeysPage();
    connect(page, &TKeysPage::editorRequested, this, &TKeyDialogs::OpenEditor);
    connect(page, &TKeysPage::readerDialogRequested, this, &TKeyDialogs::OpenReader);
    connect(page, &TKeysPage::searchDialogRequested, this, &TKeyDialogs::OpenSearch);
}

TKeyDialogs::~TKeyDialogs() = default;

std::optional<qd::TKeyRange> TKeyDialogs::EditRange(int gridRow) const {
    const widgets::TStringGrid* grid = form_.KeysPage()->SG_Keys;
    const int fixed = grid->FixedRows();
    // Fixed title rows and rows past the end give no range.
    if (gridRow < fixed || gridRow >= grid->RowCount()) return std::nullopt;
    const QList<int> selected = grid->SelectedRows();
    if (selected.size() > 1) {
        const int top = selected.front(), bottom = selected.back();
        // With several rows selected, the clicked row is ignored. Rows 3 to 5 with one fixed row
        // give first 2, count 3.
        return qd::TKeyRange{static_cast<std::size_t>(top - fixed), static_cast<std::size_t>(bottom - top + 1)};
    }
    return qd::TKeyRange{static_cast<std::size_t>(gridRow - fixed), 1};
}

void TKeyDialogs::OpenEditor(int gridRow) {
    const auto range = EditRange(gridRow);
    if (!range) return;
    widgets::TStringGrid* grid = form_.KeysPage()->SG_Keys;
    // A single row becomes current, keeping the current column but never a fixed one.
    if (range->count == 1) grid->SetCurrentCell(std::max(grid->CurrentCol(), grid->FixedCols()), gridRow);
    editor_->EditKeys(form_.KeysPage()->Table(), *range);
}

void TKeyDialogs::OpenReader() {
    TKeysPage* page = form_.KeysPage();
    // The list is recounted only when at least one key was added.
    if (reader_->AddKeys(page->Table()) > 0) page->RecountList();
}

void TKeyDialogs::OpenSearch() {
    TKeysPage* page = form_.KeysPage();
    const auto row = search_->FindKey(page->Table());
    if (!row) return;
    widgets::TStringGrid* grid = page->SG_Keys;
    // The data row returned by the search becomes a grid row by adding the fixed rows. The key is
    // then made current, selected and scrolled into view.
    const int gridRow = static_cast<int>(*row) + grid->FixedRows();
    grid->SetCurrentCell(std::max(grid->CurrentCol(), grid->FixedCols()), gridRow);
    grid->SelectRows(gridRow, gridRow);
    grid->scrollTo(grid->model()->index(gridRow, grid->FixedCols()));
}

}  // namespace app
