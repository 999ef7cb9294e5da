/*
 * Packs key write entries into fixed-size records and hands them to the engine one per frame.
 * TKeyListTransfer shares the key list and walks it with a counter: Start resets it and gives the
 * first frame, Next gives one more after each answer, and Stop moves the counter to the end so
 * every later Take reports nothing left.
 */
#include "protocol/qd_key_records.h"

#include "protocol/qd_errors.h"

namespace qd {

namespace {

// A missing record value reads as 0, so a short entry still packs to full size.
int32_t NumberAt(const TQDDataItem& key, std::size_t i) {
    return i < key.Numbers.size() ? key.Numbers[i] : 0;
}

// Only the low byte is kept: a value of 300 packs as 44.
char ByteAt(const TQDDataItem& key, std::size_t i) {
    return static_cast<char>(static_cast<uint8_t>(NumberAt(key, i) & 0xFF));
}

// Code, two 4-byte values, then one byte each of Numbers[2..lastByteIndex]: with 10 that is
// 8+4+4+9 = 25 bytes, with 11 it is 26.
std::string PackTimesAndBytes(const TQDDataItem& key, std::size_t lastByteIndex) {
    std::string record = LittleEndianBytes(key.Value, 8);
    record += LittleEndianBytes(static_cast<uint32_t>(NumberAt(key, 0)), 4);
    record += LittleEndianBytes(static_cast<uint32_t>(NumberAt(key, 1)), 4);
    for (std::size_t i = 2; i <= lastByteIndex; ++i) record += ByteAt(key, i);
    return record;
}

}  // namespace

std::string PackClassicKeyRecord(const TQDDataItem& key) { return PackTimesAndBytes(key, 10); }

std::string PackExtendedKeyRecord(const TQDDataItem& key) { return PackTimesAndBytes(key, 11); }

std::string PackQD243KeyRecord(const TQDDataItem& key) {
    std::string record = LittleEndianBytes(key.Value, 8);
    // Numbers[1] and [2] trade places here; 8 code bytes, 4 value bytes and 4 zeros make 16.
    for (std::size_t i : {0u, 2u, 1u, 3u}) record += ByteAt(key, i);
    record.append(4, '\0');
    return record;
}

TKeyListTransfer::TKeyListTransfer(std::shared_ptr<const TQDDataArray> keys, TRecord record,
                                   uint8_t code)
    : keys_(std::move(keys)), record_(record), code_(code) {}

int TKeyListTransfer::Start(const TQDDataArray&, const TQDDataArray&, TTransferFrame& first,
                            std::string&) {
    sent_ = 0;
    // An empty list is not an error: there is simply nothing to send, which
    // the engine sees as a frame without a code.
    if (!Take(first)) first = TTransferFrame{};
    return qderr_OK;
}

bool TKeyListTransfer::Next(TTransferFrame& next) { return Take(next); }

bool TKeyListTransfer::Take(TTransferFrame& frame) {
    if (sent_ >= Count()) return false;
    const TQDDataItem& key = (*keys_)[sent_];
    switch (record_) {
        case TRecord::Classic: frame.payload = PackClassicKeyRecord(key); break;
        case TRecord::Extended: frame.payload = PackExtendedKeyRecord(key); break;
        case TRecord::QD243: frame.payload = PackQD243KeyRecord(key); break;
    }
    frame.code = code_;
    ++sent_;
    return true;
}

TQDDataArray TKeyListTransfer::Progress() const {
    TQDDataArray progress(2);
    progress[0].Value = sent_;
    progress[1].Value = Count();
    return progress;
}

void TKeyListTransfer::Stop() { sent_ = Count(); }

}  // namespace qd
