; A cartridge with battery-backed PRG RAM: writes $A5 $5A to $6000 at reset
; and counts in zero page forever. Programs built for it check saves.
.include "nes.inc"

.segment "HEADER"
    .byte "NES", $1A
    .byte 1, 1
    .byte $02, $00        ; mapper 0, battery
    .byte 1               ; 8 KB PRG RAM
    .byte 0, 0, 0, 0, 0, 0, 0

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #$A5
    sta $6000
    lda #$5A
    sta $6001
loop:
    inc $10
    jmp loop
nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
