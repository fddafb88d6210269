; Rendering switched off and on again every 17 CPU cycles through a whole
; frame, with v in the top of nametable 3 ($3C00 and up) on the lines whose
; fine Y is 3 or 7. The next vertical blank reads palette entries 0-31 back
; into $0300-$031F and sets $00F0 to 1.
.include "nes.inc"
.include "ppu_common.inc"
INES_HEADER 1, 1, 0, 1, 0

.segment "CODE"
reset:
    START_WITH_PALETTE palette
    WAIT_VBLANK
    lda #$03            ; nametable 3
    sta PPUCTRL
    lda #0
    sta PPUSCROLL
    lda #3              ; fine Y 3 on the first line
    sta PPUSCROLL
    lda #$08
    sta PPUMASK
    WAIT_VBLANK
    ; Past vertical blank, then toggle through the visible lines.
    ldy #3
    ldx #0
:   dex
    bne :-
    dey
    bne :-
    ldy #8
    ldx #0
toggle:
    lda #$00
    sta PPUMASK
    lda #$08
    sta PPUMASK
    nop
    dex
    bne toggle
    dey
    bne toggle

    WAIT_VBLANK
    lda #0
    sta PPUMASK
    PPU_ADDR $3F00
    ldx #0
:   lda PPUDATA
    sta $0300, x
    inx
    cpx #32
    bne :-
    lda #1
    sta $F0
    SPIN_WITH_VECTORS

; Entries 0, 4, 8 and 12 at $3F and the rest 0: a merge of the backdrop with
; its neighbours changes whichever entry it lands on.
palette:
    .byte $3F,$00,$00,$00, $3F,$00,$00,$00, $3F,$00,$00,$00, $3F,$00,$00,$00
    .byte $3F,$01,$02,$03, $3F,$05,$06,$07, $3F,$09,$0A,$0B, $3F,$0D,$0E,$0F
