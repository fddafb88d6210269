; A screen split by the RAMBO-1 scanline IRQ (the picture of
; split_common.inc). The NMI shows tile set A (R0 = 0) unscrolled and arms
; the counter with 119 in scanline mode; the IRQ, two cycles after the
; clock of scanline 118, switches the background to set B (R0 = 2) and
; scrolls the rest of the frame 4 pixels to the left.
.include "split_common.inc"
INES_HEADER 2, 2, 64, 0, 0

RAMBO_SELECT  = $8000
RAMBO_DATA    = $8001
RAMBO_MIRROR  = $A000
RAMBO_LATCH   = $C000
RAMBO_RELOAD  = $C001   ; bit 0 clear: count A12 rises
RAMBO_IRQ_OFF = $E000
RAMBO_IRQ_ON  = $E001

SPLIT_LATCH  = 119
SPLIT_SCROLL = 4

.segment "CODE"
reset:
    FIXTURE_START
    sta RAMBO_IRQ_OFF
    ; PRG in order: R6 = 0, R7 = 1, RF = 2; vertical mirroring.
    ldx #6
    stx RAMBO_SELECT
    lda #0
    sta RAMBO_DATA
    inx
    stx RAMBO_SELECT
    lda #1
    sta RAMBO_DATA
    lda #$0F
    sta RAMBO_SELECT
    lda #2
    sta RAMBO_DATA
    lda #0
    sta RAMBO_MIRROR
    ; Sprites: R2-R5 = pages 4-7 (blank); R1 maps tiles 128-255, unused.
    ldx #2
:   stx RAMBO_SELECT
    txa
    clc
    adc #2
    sta RAMBO_DATA
    inx
    cpx #6
    bne :-
    lda #1
    sta RAMBO_SELECT
    lda #0
    sta RAMBO_DATA

    SPLIT_PICTURE
    SPLIT_SHOW

nmi:
    pha
    lda #0
    sta RAMBO_SELECT
    sta RAMBO_DATA      ; R0 = 0: tile set A
    SPLIT_TOP
    lda #SPLIT_LATCH
    sta RAMBO_LATCH
    lda #0
    sta RAMBO_RELOAD
    sta RAMBO_IRQ_ON
    pla
    rti

irq:
    pha
    sta RAMBO_IRQ_OFF
    lda #0
    sta RAMBO_SELECT
    lda #2
    sta RAMBO_DATA      ; R0 = 2: tile set B
    SPLIT_BOTTOM SPLIT_SCROLL

.segment "VECTORS"
    .word nmi, reset, irq

SPLIT_CHARS
