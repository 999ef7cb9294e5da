// The three tables of the outputs page and their marks, without any widget.
//
// Edit is what the grid shows and what is written, current the values last
// read from or written to the controller, factory the controller's factory
// values (-1 until read). A value is unwritten while edit differs from
// current; a shown parameter is invalid when its kind's rule fails. An output
// is loaded once the editor holds values that really came from this
// controller (a read, its built-in record, a factory reset or a preset); only
// loaded outputs are written.
#pragma once

#include <array>
#include <span>

#include "settings/outputs_tables.h"

namespace app::outs {

enum class TTable { Edit, Current, Factory };

class TOutputsStore {
public:
    TOutputsStore();

    TRecord& Table(TTable t, int o);
    const TRecord& Table(TTable t, int o) const;
    TRecord& Edit(int o) { return Table(TTable::Edit, o); }
    const TRecord& Edit(int o) const { return Table(TTable::Edit, o); }

    // Values of an answer into one table: value i to index i, the rest absent.
    void Store(TTable t, int o, std::span<const int> values);

    // The start of a full refresh: factory values unknown, marks and loaded flags cleared.
    void BeginRefresh();

    // Per value unwritten = edit != current, for one output or all of them, and
    // the overall flag; the invalid flag over the shown outputs.
    void RecomputeMarks(int o);
    void RecomputeAll(std::span<const int> shownOutputs, bool timedCardReceiver);
    // An acknowledged write: the sent values become edit and current, no marks.
    void Acknowledge(int o, std::span<const int> sent);

    int KindAt(int o, int index, bool timedCardReceiver) const;
    bool Unwritten(int o, int index) const;
    bool OutputUnwritten(int o) const;
    bool AnyUnwritten() const { return anyUnwritten_; }
    bool AnyInvalid() const { return anyInvalid_; }
    bool FactoryKnown(int o, int index) const;

    bool Loaded(int o) const;
    void SetLoaded(int o, bool loaded);

    static bool ValidOutput(int o) { return o >= 0 && o < kOutputCount; }

private:
    void RecomputeOverall();

    std::array<TRecord, kOutputCount> edit_, current_, factory_;
    std::array<std::array<bool, kValueCount>, kOutputCount> unwritten_{};
    std::array<bool, kOutputCount> outUnwritten_{};
    std::array<bool, kOutputCount> loaded_{};
    bool anyUnwritten_ = false;
    bool anyInvalid_ = false;
    TRecord scratch_ = kAbsentRecord;  // what an out-of-range output reads and writes
};

// The two tables of the blink sheet and their marks.
class TBlinkStore {
public:
    using TWords = std::array<int, kBlinkWords>;

    TBlinkStore();
    TWords& Edit(int p);
    const TWords& Edit(int p) const;
    const TWords& Read(int p) const;

    // An answer: the words go into edit and read alike.
    void StoreRead(int p, std::span<const int> words);
    void Acknowledge(int p, std::span<const int> words) { StoreRead(p, words); }
    void ClearMarks();
    void RecomputeMarks();

    bool Unwritten(int p, int word) const;
    bool AnyUnwritten() const { return anyUnwritten_; }
    bool AnyInvalid() const { return anyInvalid_; }
    // Words 1 and 4 of a continuous pattern are neither shown nor sent.
    static bool WordShown(int type, int word) { return type != 0 || (word != 1 && word != 4); }

    static bool ValidPattern(int p) { return p >= 0 && p < kBlinkCount; }

private:
    std::array<TWords, kBlinkCount> edit_, read_;
    std::array<std::array<bool, kBlinkWords>, kBlinkCount> unwritten_{};
    bool anyUnwritten_ = false;
    bool anyInvalid_ = false;
    TWords scratch_{};
};

}  // namespace app::outs
