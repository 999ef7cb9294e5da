// Key records as the key write commands send them, one record per frame,
// and the two multi-frame transfers that send a key list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/qd_data.h"
#include "protocol/qd_transfer.h"

namespace qd {

constexpr std::size_t kClassicKeyRecordSize = 25;
constexpr std::size_t kExtendedKeyRecordSize = 26;
constexpr std::size_t kQD243KeyRecordSize = 16;

// Values per key write entry for each record.
constexpr std::size_t kClassicKeyValues = 11;
constexpr std::size_t kExtendedKeyValues = 12;
constexpr std::size_t kQD243KeyValues = 4;

// From one key write entry (Value = key code, Numbers = record values; a
// missing value packs as 0):
// classic  — code (8), Numbers[0], [1] (4 each), one byte each of [2]..[10];
// extended — code (8), Numbers[0], [1] (4 each), one byte each of [2]..[11];
// QD2.43   — code (8), one byte each of Numbers[0], [2], [1], [3], four zeros.
std::string PackClassicKeyRecord(const TQDDataItem& key);
std::string PackExtendedKeyRecord(const TQDDataItem& key);
std::string PackQD243KeyRecord(const TQDDataItem& key);

// Sends one prepared record per frame, all with the same command code.
class TKeyListTransfer final : public IMultiFrameTransfer {
public:
    enum class TRecord { Classic, Extended, QD243 };

    TKeyListTransfer(std::shared_ptr<const TQDDataArray> keys, TRecord record, uint8_t code);

    int Start(const TQDDataArray& args, const TQDDataArray& tags, TTransferFrame& first,
              std::string& errorLog) override;
    bool Next(TTransferFrame& next) override;
    TQDDataArray Progress() const override;  // [records sent, record count]
    void Stop() override;

    std::size_t Count() const { return keys_ ? keys_->size() : 0; }
    std::size_t Sent() const { return sent_; }

private:
    bool Take(TTransferFrame& frame);

    std::shared_ptr<const TQDDataArray> keys_;
    TRecord record_;
    uint8_t code_;
    std::size_t sent_ = 0;
};

}  // namespace qd
