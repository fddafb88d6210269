; VRC6 (mapper 24) sound:
;   frames 10-39  pulse 1, period $1AB, 50 % duty, volume 15
;                 (1789773 / 16 / $1AC = 261.3 Hz)
;   frames 40-69  saw, period $200, rate 10 (1789773 / 14 / $201 = 249.2 Hz)
;   frames 70-    silence
.include "sound_common.inc"
INES_HEADER 1, 0, 24, 0, 0

.segment "CODE"
reset:
    SOUND_FIXTURE_START
    NMI_ON
    lda #0
    sta $9003           ; sound running, no period shift
    lda #10
    jsr wait_until

    lda #$7F            ; duty 7 (8 of 16 steps), volume 15
    sta $9000
    lda #$AB
    sta $9001
    lda #$81            ; enabled, period bits 8-11 = 1
    sta $9002
    lda #40
    jsr wait_until

    lda #$00
    sta $9002           ; pulse 1 off
    lda #10
    sta $B000           ; saw rate
    lda #$00
    sta $B001
    lda #$82            ; enabled, period $200
    sta $B002
    lda #70
    jsr wait_until

    lda #$00
    sta $B002
forever:
    jmp forever
