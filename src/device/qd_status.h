// Status answers turned into the state texts of the status tab.
//
// Loop, zone and door groups are three bytes in Numbers[0..2] of their item;
// the decoders write Texts and Text of that item. Nothing here fails: unknown
// values read "???".
#pragma once

#include <string>
#include <vector>

#include "protocol/qd_data.h"

namespace qd {

// Group (state, condition, time-out): Texts = guard state, readiness,
// physical state; Text = "%u сек".
void DecodeLoopState(TQDDataItem& item);
// One mode byte in Value: Texts = zone state; Text = "реж=%.2X".
void DecodeZoneModeByte(TQDDataItem& item);
// Group (mode, state, unused): Texts = zone state, readiness; Text = "реж=.. сост=..".
void DecodeZoneState(TQDDataItem& item);
// Group (mode, sensors, time-out): Texts = mode, door and lock; Text = "%u сек".
void DecodeDoorState(TQDDataItem& item);
// "get_reader_st": Text of item 2, the "Key" button ("03 - НАЖАТА, КЗ").
void DecodeReaderButton(TQDDataArray& answer);
// "get_reader_st" item 4.
std::string CardReceiverText(uint64_t flags);

// "get_adc": reference, 12 V input, loop inputs, backup battery.
struct TAdcLoop {
    int loop = 0;            // 1-based loop number
    bool skip = false;       // no update for this loop (resistance of 1000 kΩ or more)
    std::string voltage;     // "%.3f В"
    std::string resistance;  // "> 10 кОм", "%5f кОм" or "%4.0f Ом"
};
struct TAdcReadings {
    std::string supply;   // "  %.2f V"
    std::string input12;  // "  %.1f V"
    std::string battery;  // "  %.2f V"
    std::vector<TAdcLoop> loops;
};
TAdcReadings ConvertAdc(const TQDDataArray& answer);

// "QD243_get_time" (items: -, day count, weekday 0 = Monday, hours, minutes,
// seconds): "dd-mm-yy ВС hh:mm:ss". A weekday above 6 reads "??".
std::string QD243ClockText(const TQDDataArray& answer);

}  // namespace qd
