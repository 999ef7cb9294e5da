/*
 * Holds the outputs page's edit, current and factory records for each output, and the blink
 * patterns' edit and read words, together with the marks derived from them. Answers fill the
 * tables through Store or StoreRead, and edits change the edit table directly. A Recompute call
 * must follow any change before the marks and overall flags match the tables. Out-of-range indices
 * resolve to a scratch record, so reads give absent values and writes are dropped.
 */
#include "settings/outputs_store.h"

namespace app::outs {

TOutputsStore::TOutputsStore() {
    edit_.fill(kAbsentRecord);
    current_.fill(kAbsentRecord);
    factory_.fill(kAbsentRecord);
}

TRecord& TOutputsStore::Table(TTable t, int o) {
    if (!ValidOutput(o)) {
        // Reset on every call, so a value written through an invalid output never shows up in a
        // later read.
        scratch_ = kAbsentRecord;
        return scratch_;
    }
    const auto at = static_cast<std::size_t>(o);
    switch (t) {
    case TTable::Edit: return edit_[at];
    case TTable::Current: return current_[at];
    case TTable::Factory: return factory_[at];
    }
    return scratch_;
}

const TRecord& TOutputsStore::Table(TTable t, int o) const {
    return const_cast<TOutputsStore*>(this)->Table(t, o);
}

void TOutputsStore::Store(TTable t, int o, std::span<const int> values) {
    TRecord& rec = Table(t, o);
    // Values past the end of the answer become absent instead of keeping old data.
    rec = kAbsentRecord;
    for (std::size_t i = 0; i < values.size() && i < rec.size(); ++i) rec[i] = values[i];
}

void TOutputsStore::BeginRefresh() {
    factory_.fill(kAbsentRecord);
    // Edit and current are kept, so unsent edits survive a refresh.
    for (auto& row : unwritten_) row.fill(false);
    outUnwritten_.fill(false);
    loaded_.fill(false);
    anyUnwritten_ = false;
}

void TOutputsStore::RecomputeMarks(int o) {
    if (!ValidOutput(o)) return;
    const auto at = static_cast<std::size_t>(o);
    bool any = false;
    for (std::size_t i = 0; i < kValueCount; ++i) {
        unwritten_[at][i] = edit_[at][i] != current_[at][i];
        any = any || unwritten_[at][i];
    }
    outUnwritten_[at] = any;
    RecomputeOverall();
}

void TOutputsStore::RecomputeOverall() {
    anyUnwritten_ = false;
    for (bool b : outUnwritten_) anyUnwritten_ = anyUnwritten_ || b;
}

void TOutputsStore::RecomputeAll(std::span<const int> shownOutputs, bool timedCardReceiver) {
    for (int o = 0; o < kOutputCount; ++o) RecomputeMarks(o);
    anyInvalid_ = false;
    for (int o : shownOutputs) {
        if (!ValidOutput(o)) continue;
        // Index 0 is skipped because it holds the type that KindAt uses to decide the kind of
        // every other value.
        for (int i = 1; i < kValueCount; ++i)
            if (!IsValidValue(KindAt(o, i, timedCardReceiver), edit_[static_cast<std::size_t>(o)][static_cast<std::size_t>(i)]))
                anyInvalid_ = true;
    }
}

void TOutputsStore::Acknowledge(int o, std::span<const int> sent) {
    if (!ValidOutput(o)) return;
    TRecord& e = Edit(o);
    // A shorter acknowledgement replaces only the first values; the rest of edit stays as it was
    // and becomes current as well.
    for (std::size_t i = 0; i < sent.size() && i < e.size(); ++i) e[i] = sent[i];
    // The controller holds what it acknowledged: without this the next
    // recomputation would mark the written values as unwritten again.
    Table(TTable::Current, o) = e;
    const auto at = static_cast<std::size_t>(o);
    unwritten_[at].fill(false);
    outUnwritten_[at] = false;
    RecomputeOverall();
}

int TOutputsStore::KindAt(int o, int index, bool timedCardReceiver) const {
    if (index <= 0) return pkNone;
    // The kind depends on value 0 of the edit record, so changing the type can change which values
    // count as valid.
    return ParamOf(Edit(o)[0], index, timedCardReceiver).kind;
}

bool TOutputsStore::Unwritten(int o, int index) const {
    if (!ValidOutput(o) || index < 0 || index >= kValueCount) return false;
    return unwritten_[static_cast<std::size_t>(o)][static_cast<std::size_t>(index)];
}

bool TOutputsStore::OutputUnwritten(int o) const {
    return ValidOutput(o) && outUnwritten_[static_cast<std::size_t>(o)];
}

bool TOutputsStore::FactoryKnown(int o, int index) const {
    if (index < 0 || index >= kValueCount) return false;
    // A negative factory value means it has not been read yet.
    return Table(TTable::Factory, o)[static_cast<std::size_t>(index)] >= 0;
}

bool TOutputsStore::Loaded(int o) const { return ValidOutput(o) && loaded_[static_cast<std::size_t>(o)]; }

void TOutputsStore::SetLoaded(int o, bool loaded) {
    if (ValidOutput(o)) loaded_[static_cast<std::size_t>(o)] = loaded;
}

// ---- Blink patterns ------------------------------------------------------------------

TBlinkStore::TBlinkStore() {
    for (auto& w : edit_) w.fill(kAbsent);
    for (auto& w : read_) w.fill(kAbsent);
}

TBlinkStore::TWords& TBlinkStore::Edit(int p) {
    if (!ValidPattern(p)) {
        scratch_.fill(kAbsent);
        return scratch_;
    }
    return edit_[static_cast<std::size_t>(p)];
}

const TBlinkStore::TWords& TBlinkStore::Edit(int p) const { return const_cast<TBlinkStore*>(this)->Edit(p); }

const TBlinkStore::TWords& TBlinkStore::Read(int p) const {
    // An invalid pattern reads the scratch words, filled with absent values.
    return ValidPattern(p) ? read_[static_cast<std::size_t>(p)] : Edit(p);
}

void TBlinkStore::StoreRead(int p, std::span<const int> words) {
    if (!ValidPattern(p)) return;
    TWords& e = edit_[static_cast<std::size_t>(p)];
    e.fill(kAbsent);
    for (std::size_t k = 0; k < words.size() && k < e.size(); ++k) e[k] = words[k];
    read_[static_cast<std::size_t>(p)] = e;
    // Marks are recomputed over all patterns, not only p.
    RecomputeMarks();
}

void TBlinkStore::ClearMarks() {
    for (auto& row : unwritten_) row.fill(false);
    // The invalid flag is left as it was.
    anyUnwritten_ = false;
}

void TBlinkStore::RecomputeMarks() {
    anyUnwritten_ = false;
    anyInvalid_ = false;
    for (std::size_t p = 0; p < kBlinkCount; ++p) {
        for (std::size_t k = 0; k < kBlinkWords; ++k) {
            unwritten_[p][k] = edit_[p][k] != read_[p][k];
            anyUnwritten_ = anyUnwritten_ || unwritten_[p][k];
            // Word 0 is the type; from word 1 on, a shown word of 256 or more makes the sheet
            // invalid, while hidden words are still compared for the unwritten marks.
            if (k > 0 && WordShown(edit_[p][0], static_cast<int>(k)) && edit_[p][k] >= 256) anyInvalid_ = true;
        }
    }
}

bool TBlinkStore::Unwritten(int p, int word) const {
    if (!ValidPattern(p) || word < 0 || word >= kBlinkWords) return false;
    return unwritten_[static_cast<std::size_t>(p)][static_cast<std::size_t>(word)];
}

}  // namespace app::outs
