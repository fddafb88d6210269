; VRC7 (mapper 85) FM sound: the user instrument set up as a plain sine
; (modulator silent, carrier multiplier 1), channel 0 keyed on at f-number
; $120, block 4 during frames 10-39: 49716 * ($120 * 2 * 2 << 4 >> 2) / 2^19
; = 436.9 Hz; keyed off after.
.include "sound_common.inc"
INES_HEADER 1, 0, 85, 0, 0

.segment "CODE"
reset:
    SOUND_FIXTURE_START
    NMI_ON
    lda #0
    sta $E000           ; sound on
    ldx #0
:   lda user_instrument,x
    jsr fm_write
    inx
    cpx #8
    bne :-
    lda #10
    jsr wait_until

    ldx #$30
    lda #$00            ; instrument 0, volume 0 (loudest)
    jsr fm_write
    ldx #$10
    lda #$20            ; f-number bits 0-7
    jsr fm_write
    ldx #$20
    lda #$19            ; key on, block 4, f-number bit 8
    jsr fm_write
    lda #40
    jsr wait_until

    ldx #$20
    lda #$09            ; key off
    jsr fm_write
forever:
    jmp forever

; Writes A to FM register X.
fm_write:
    stx $9010
    sta $9030
    rts

user_instrument:
    .byte $21, $21, $3F, $00, $F0, $F0, $0F, $0F
