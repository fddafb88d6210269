; Code copied into RAM and run from there, for the RAM views: routine A in
; CPU RAM at $0300 rewrites the operand of one of its own instructions,
; routine B in the
; MMC1's PRG RAM at $6000 adds to a counter, a one-instruction routine sits
; in the stack page at $0180, and routine A is also called through its
; mirror at $0B00.
.include "nes.inc"
; NES 2.0: MMC1 with 8 KB of battery-backed PRG RAM and 8 KB of CHR RAM,
; the board that may hold views in its PRG RAM.
.segment "HEADER"
    .byte "NES", $1A, 1, 0
    .byte $12, $08, 0, 0
    .byte $70, $07, 0, 0, 0, 0

A_ADDR = $0300
B_ADDR = $6000
S_ADDR = $0180

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    ; MMC1: clear the shift register, then PRG bank 0 with its RAM enabled.
    lda #$80
    sta $8000
    lda #0
    sta $E000
    sta $E000
    sta $E000
    sta $E000
    sta $E000
    ldx #0
copy:
    lda routine_a, x
    sta A_ADDR, x
    lda routine_b, x
    sta B_ADDR, x
    inx
    cpx #16
    bne copy
    lda #$60            ; RTS
    sta S_ADDR
    lda #$80
    sta PPUCTRL         ; NMI on
main:
    jsr A_ADDR
    jsr B_ADDR
    jsr S_ADDR
    jsr A_ADDR + $0800  ; the mirror
    jmp main

nmi:
    inc $20
    rti
irq:
    rti

; Routine A, 16 bytes as copied; its operand at $030B starts as 0 and
; becomes bits 1-3 of the counter: the mirror's calls leave 0 there every
; eighth time, the calls at $0300 always store another value.
routine_a:
    inc $10             ; $0300
    lda $10             ; $0302
    lsr                 ; $0304
    and #$07            ; $0305
    sta A_ADDR + $0B    ; $0307: the operand of the LDA below
    lda #$00            ; $030A
    sta $11             ; $030C
    rts                 ; $030E
    .byte $EA           ; $030F

routine_b:
    lda $12             ; $6000
    clc                 ; $6002
    adc #3              ; $6003
    sta $12             ; $6005
    rts                 ; $6007
    .byte $EA, $EA, $EA, $EA, $EA, $EA, $EA, $EA

.segment "VECTORS"
    .word nmi, reset, irq
