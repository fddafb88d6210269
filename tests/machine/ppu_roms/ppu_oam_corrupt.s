; Rendering switched off in the middle of a visible line and on again about a
; line later. OAM holds its own index (attribute bytes masked); the next
; vertical blank reads it back into $0300-$03FF and sets $00F0 to 1.
.include "nes.inc"
.include "ppu_common.inc"
INES_HEADER 1, 1, 0, 1, 0

.segment "CODE"
reset:
    START_WITH_PALETTE palette
    lda #0
    sta OAMADDR
    ldx #0
:   stx OAMDATA
    inx
    bne :-

    WAIT_VBLANK
    lda #$18
    sta PPUMASK
    WAIT_VBLANK
    ; About 56 lines into the frame: line 35 or so.
    ldy #5
    ldx #0
:   dex
    bne :-
    dey
    bne :-
    lda #$00
    sta PPUMASK
    ldx #23
:   dex
    bne :-
    lda #$18
    sta PPUMASK

    WAIT_VBLANK
    lda #0
    sta PPUMASK
    ldx #0
:   stx OAMADDR
    lda OAMDATA
    sta $0300, x
    inx
    bne :-
    lda #1
    sta $F0
    SPIN_WITH_VECTORS

palette:
    .res 32, $0F
