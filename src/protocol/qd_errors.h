// Exchange error codes. 0 is success; 2..255 are NACK codes as the controller
// sent them; the 1000s are refusals and local failures; 2001 is the time-out;
// the 3000s are answer-frame checks. QueryErrorText (qd_cmd.h) gives the texts.
#pragma once

namespace qd {

enum TQDError : int {
    qderr_OK = 0,
    qderr_Nack2 = 2,  // unknown command
    qderr_Nack3 = 3,  // bad arguments
    qderr_Nack4 = 4,  // nothing more / not found: normal completion for the window
    qderr_Nack5 = 5,
    qderr_Nack6 = 6,  // loops armed?

    qderr_CannelNotOpened = 1001,
    qderr_PrevCmdBusy = 1002,  // kept for the text table; nothing produces it
    qderr_COMMCancel = 1003,   // kept for the text table; nothing produces it
    qderr_QueueFull = 1004,
    qderr_CmdUnknown = 1005,
    qderr_BadAddress = 1006,
    // Our own: a request whose stuffed frame would not fit the 1040-byte
    // transmit buffer is refused before anything is sent.
    qderr_FrameTooLong = 1007,

    qderr_LineFrame = 1101,  // serial framing error
    qderr_FileOpen = 1201,
    qderr_FileRead = 1202,  // kept for the text table; nothing produces it

    qderr_COMMTimeout = 2001,

    qderr_RxMinLen = 3001,
    qderr_RxFCS = 3002,
    qderr_RxAddr = 3003,
    qderr_RxCmdID = 3004,
    qderr_RxCmdLast = 3005,  // kept for the text table; nothing produces it
    // Our own: an answer of a length no answer format of its command matches.
    qderr_RxLength = 3006,
    // Our own: an answer whose encrypted block or fields could not be read.
    qderr_RxUnreadable = 3007,
};

}  // namespace qd
