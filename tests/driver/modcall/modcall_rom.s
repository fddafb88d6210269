; Routines for isolated calls on NROM with CHR ROM: one that returns, one
; that loops forever, one that pulls two bytes more than it pushed, one that
; jams, and one that changes RAM, a PPU register and the stack's neighbours.
.include "nes.inc"

INES_HEADER 1, 1, 0, 1, 0

.segment "CODE"
reset:                      ; $C000
    sei
    ldx #$FF
    txs
main:                       ; $C004
    inc $10
    jmp main
returns:                    ; $C009: A = X + Y, $20 = A
    txa
    sty $21
    clc
    adc $21
    sta $20
    rts
loops:                      ; $C012
    jmp loops
unwinds:                    ; $C015
    pla
    pla
    rts
jams:                       ; $C018
    .byte $02
writes:                     ; $C019
    lda #$80
    sta PPUCTRL
    lda #$77
    sta $0300
    pha
    pla
    rts
nmi:
    rti

.segment "VECTORS"
    .word nmi, reset, nmi
