// One fuzz input through the datagram decoder and through a link that acts
// on the decoded datagrams. The input is read twice: once as a datagram as it
// stands, and once as a script of datagrams the harness seals with a good
// trailer and this link's magic and session id (else the trailer check stops
// nearly every input before the type checks), mixed with the owner's calls
// (tick, submit, delay request, time passing). Returns false when a result
// breaks an invariant; the sanitizers catch the rest.
#pragma once

#include <cstddef>
#include <cstdint>

bool link_fuzz_one(const uint8_t *data, size_t size);
