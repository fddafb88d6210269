// The trace's kept records: the live ones are a section of the machine
// record (machine/machine_state.h).
#pragma once

#include <cstdint>

// The one access of the cycle under way; empty between cycles.
struct cyc_trace_note {
    uint8_t noted;
    uint8_t write;
    uint8_t dma;
    uint8_t dma_dummy;
    uint16_t address;
    uint8_t value;
};

// The records folded since the last flush are kept, so that an idle loop's
// passes taken at once fold as the same passes made one by one would.
enum { CYC_TRACE_KEPT = 4096 };
struct cyc_trace_kept_state {
    uint32_t count;     // records kept since the last flush
    uint8_t overflow;   // more came than fit: no pass can be repeated
    uint64_t records[CYC_TRACE_KEPT];
};
