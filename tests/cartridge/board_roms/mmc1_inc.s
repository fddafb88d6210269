; INC $8000 on an MMC1: the instruction writes the old byte and then the new
; one on the next cycle, and the serial port takes only the first. The old
; byte is this program's first, SEI ($78, bit 0 clear); the new one ($79)
; would shift a 1. Four more 0 bits then complete the control register: $00
; when the second write was ignored, $02 (and a bit left over) otherwise.
.include "nes.inc"
INES_HEADER 1, 1, 1, 0, 0

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #$80
    sta $8000           ; clear the shift register
    inc $8000
    lda #0
    sta $8000
    sta $8000
    sta $8000
    sta $8000
    lda #1
    sta $F0
forever:
    jmp forever
nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
