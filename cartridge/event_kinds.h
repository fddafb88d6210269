// The kinds of event the machine's event ring records. They live apart from
// the ring so that the disk drive and its save code, below the machine, can
// name the events they report through their sink.
#pragma once

#include <cstdint>

// The event kinds; cyc_event_kind_names (machine/ring.h) holds their names
// in this order, and CYC_RING_KINDS there counts them.
enum cyc_event_kind : uint32_t {
    CYC_EV_NONE,
    CYC_EV_FDS_READ,      // folds repeats within a frame
    CYC_EV_FDS_WRITE,
    CYC_EV_FDS_IRQ,
    CYC_EV_FDS_ACK,
    CYC_EV_FDS_BYTE,
    CYC_EV_FDS_MOTOR,
    CYC_EV_FDS_REWIND,
    CYC_EV_FDS_READY,
    CYC_EV_FDS_END,
    CYC_EV_FDS_SIDE,
    CYC_EV_FDS_CRC,
    CYC_EV_FDS_WRUN,      // three values from here to CYC_EV_FDS_LOAD
    CYC_EV_FDS_WBLOCK,
    CYC_EV_FDS_SAVE,
    CYC_EV_FDS_LOAD,
    CYC_EV_VIEW_VALID,
    CYC_EV_VIEW_REJECT,
    CYC_EV_VIEW_INVALID,
    CYC_EV_VIEW_EXIT,
    CYC_EV_RAM_INTERP,    // folds repeats within a frame
    CYC_EV_VIEW_FRAME,
    CYC_EV_FDS_ENV,       // folds repeats within a frame
    CYC_EV_FDS_AUDIO,
    CYC_EV_FDS_IDREQ,     // three values from here to CYC_EV_VIDEO
    CYC_EV_FDS_IDBYTES,
    CYC_EV_FDS_SPAN,
    CYC_EV_FDS_HLE,
    CYC_EV_MOD_HOOK,
    CYC_EV_MOD_CALL,
    CYC_EV_MOD_FAIL,
    CYC_EV_STATE,
    CYC_EV_VIDEO,
    CYC_EV_CHEAT,
    CYC_EV_REPLAY,        // three values
};
