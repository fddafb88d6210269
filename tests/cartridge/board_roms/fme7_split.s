; A screen split by the FME-7 cycle counter (the picture of
; split_common.inc). The NMI shows tile set A (CHR slots 0-1 = pages 0-1)
; unscrolled and starts the counter; SPLIT_CYCLES later, near the middle of
; the picture, the IRQ maps set B (pages 2-3) and scrolls the rest of the
; frame 4 pixels to the left.
.include "split_common.inc"
INES_HEADER 2, 2, 69, 1, 0

FME7_COMMAND = $8000
FME7_VALUE   = $A000

SPLIT_CYCLES = 16000
SPLIT_SCROLL = 4

.macro FME7 command, value
    lda #command
    sta FME7_COMMAND
    lda #value
    sta FME7_VALUE
.endmacro

.segment "CODE"
reset:
    FIXTURE_START
    FME7 13, 0          ; counter stopped
    ; PRG in order at $8000-$DFFF; CHR slot k = page k; vertical mirroring.
    FME7 9, 0
    FME7 10, 1
    FME7 11, 2
    ldx #0
:   stx FME7_COMMAND
    stx FME7_VALUE
    inx
    cpx #8
    bne :-
    FME7 12, 0

    SPLIT_PICTURE
    SPLIT_SHOW

nmi:
    pha
    FME7 0, 0           ; tile set A
    FME7 1, 1
    lda #0
    SPLIT_TOP
    FME7 14, <SPLIT_CYCLES
    FME7 15, >SPLIT_CYCLES
    FME7 13, $81        ; count, IRQ on the wrap
    pla
    rti

irq:
    pha
    FME7 13, 0          ; acknowledge and stop
    FME7 0, 2           ; tile set B
    FME7 1, 3
    SPLIT_BOTTOM SPLIT_SCROLL

.segment "VECTORS"
    .word nmi, reset, irq

SPLIT_CHARS
