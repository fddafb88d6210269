; The native dispatcher's fixture on UxROM: a subroutine in bank 1 that runs
; from quarter to quarter and page to page, switches bank 3 in under its own
; PC and comes back; and a JMP at $BFFF whose operand lies in the fixed bank,
; present in bank 6 (page 27, followed by page 28 at $C000) and in bank 2
; (page 11, which page 28 does not follow). NMIs arrive every frame.
.include "nes.inc"

INES_HEADER 8, 0, 2, 1, 0

BANKSEL = $8000             ; UxROM: any write to $8000-$FFFF selects the bank at $8000

.segment "B1_8000"          ; page 4, quarter 0
routine:
    lda #$11                ; $8000
    inx                     ; $8002
    jmp quarter1            ; $8003

.segment "B1_8400"          ; page 4, quarter 1
quarter1:
    iny                     ; $8400: the tests' hook site
    jmp page5               ; $8401

.segment "B1_9000"          ; page 5, quarter 0
page5:
    inc $10                 ; $9000
    lda #3                  ; $9002
    sta BANKSEL             ; $9004: bank 3 is now under the PC
    .byte $EA, $EA, $EA, $EA, $EA  ; $9007-$900B: bank 3's code runs instead
    rts                     ; $900C: bank 1 again
    .byte $02               ; $900D: JAM, reached by the tests only

.segment "B3_9007"          ; page 13
    lda #1                  ; $9007
    sta BANKSEL             ; $9009: bank 1 again, $900C follows

.segment "B2_BFFF"          ; page 11, offset $FFF
    .byte $4C               ; JMP: its operand is the word at $C000

.segment "B6_BFFF"          ; page 27, offset $FFF
    .byte $4C               ; JMP: its operand is the word at $C000

.segment "FIXED"            ; pages 28 to 31
    .word straddle_done     ; $C000: the operand of the JMPs at $BFFF
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$80
    sta PPUCTRL             ; NMI at every vertical blank
loop:
    lda #1
    sta BANKSEL
    jsr routine
    lda $30
    lsr a
    lda #6                  ; even turns: bank 6
    bcc :+
    lda #2                  ; odd turns: bank 2
:   sta BANKSEL
    jmp $BFFF
straddle_done:
    inc $30
    jmp loop
nmi:
    inc $20
    rti
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
