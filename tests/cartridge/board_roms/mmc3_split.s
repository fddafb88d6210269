; A screen split by the MMC3 scanline IRQ (the picture of split_common.inc).
; The NMI shows tile set A (R0 = 0) unscrolled and arms the counter with
; 119; the IRQ, on scanline 118, switches the background to tile set B
; (R0 = 2) and scrolls the rest of the frame 4 pixels to the left.
; Background at $0000, sprites at $1000, so A12 rises once a scanline, in
; the sprite fetches.
.include "split_common.inc"
INES_HEADER 2, 2, 4, 1, 0

MMC3_SELECT  = $8000
MMC3_DATA    = $8001
MMC3_MIRROR  = $A000
MMC3_LATCH   = $C000
MMC3_RELOAD  = $C001
MMC3_IRQ_OFF = $E000
MMC3_IRQ_ON  = $E001

SPLIT_LATCH  = 119
SPLIT_SCROLL = 4

.segment "CODE"
reset:
    FIXTURE_START
    sta MMC3_IRQ_OFF
    lda #0
    ; PRG in order: R6 = 0 at $8000, R7 = 1 at $A000; vertical mirroring.
    ldx #6
    stx MMC3_SELECT
    sta MMC3_DATA
    inx
    stx MMC3_SELECT
    lda #1
    sta MMC3_DATA
    lda #0
    sta MMC3_MIRROR
    ; Sprite table: R2-R5 = pages 4-7, which hold blank tiles. R1 maps the
    ; background tiles 128-255, which the picture does not use.
    ldx #2
:   stx MMC3_SELECT
    txa
    clc
    adc #2
    sta MMC3_DATA
    inx
    cpx #6
    bne :-
    lda #1
    sta MMC3_SELECT
    lda #0
    sta MMC3_DATA

    SPLIT_PICTURE
    SPLIT_SHOW

nmi:
    pha
    lda #0
    sta MMC3_SELECT
    sta MMC3_DATA       ; R0 = 0: tile set A
    SPLIT_TOP
    lda #SPLIT_LATCH
    sta MMC3_LATCH
    sta MMC3_RELOAD
    sta MMC3_IRQ_ON
    pla
    rti

irq:
    pha
    sta MMC3_IRQ_OFF
    lda #0
    sta MMC3_SELECT
    lda #2
    sta MMC3_DATA       ; R0 = 2: tile set B
    SPLIT_BOTTOM SPLIT_SCROLL

.segment "VECTORS"
    .word nmi, reset, irq

SPLIT_CHARS
