; The native dispatcher's fixture on the game's board, MMC3 with 512 KB: R6
; maps bank 56 (pages 112 and 113) at $8000; a subroutine there runs from
; quarter to quarter and page to page and writes the bank-select register
; under its own PC; a JMP at $9FFF takes its operand from $A000, where R7
; maps bank 57 (page 114) on even turns and bank 58 (page 116) on odd ones;
; an LDA # at $CFFF in the fixed bank 62 takes its operand from $D000.
.include "nes.inc"

INES_HEADER 32, 0, 4, 1, 0

BANK_SELECT = $8000
BANK_DATA   = $8001

.segment "B56_8000"         ; page 112, quarter 0
routine:
    lda #$21                ; $8000
    inx                     ; $8002
    jmp quarter1            ; $8003

.segment "B56_8400"         ; page 112, quarter 1
quarter1:
    iny                     ; $8400
    jmp page113             ; $8401

.segment "B56_9000"         ; page 113, quarter 0
page113:
    inc $10                 ; $9000
    lda #7                  ; $9002
    sta BANK_SELECT         ; $9004: R7 next; the mapping stays
    rts                     ; $9007

.segment "B56_9FFF"         ; page 113, offset $FFF
    .byte $4C               ; JMP: its operand is the word at $A000

.segment "B57_A000"         ; page 114
    .word straddle_done

.segment "B58_A000"         ; page 116
    .word straddle_other

.segment "B62_CFFF"         ; page 124, offset $FFF
    .byte $A9               ; LDA #: its operand is the byte at $D000
    .byte $03               ; $D000 (page 125)
    rts                     ; $D001

.segment "FIXED"            ; pages 126 and 127
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #6
    sta BANK_SELECT
    lda #56
    sta BANK_DATA           ; R6 = 56
    lda #$80
    sta PPUCTRL             ; NMI at every vertical blank
loop:
    jsr routine             ; leaves R7 selected
    lda $30
    and #1
    clc
    adc #57
    sta BANK_DATA           ; R7 = 57 on even turns, 58 on odd ones
    jsr $CFFF
    jmp $9FFF
straddle_done:
    inc $30
    jmp loop
straddle_other:
    inc $30
    inc $31
    jmp loop
nmi:
    inc $20
    rti
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
