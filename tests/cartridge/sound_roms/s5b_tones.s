; Sunsoft 5B (mapper 69) sound:
;   frames 10-39  tone A, period $0FE, volume 15 (1789773 / 32 / 254 = 220.2 Hz)
;   frames 40-99  tone A under the envelope, shape $0E, period 700: the level
;                 rises 0 -> 31 in 32 * 16 * 700 cycles (0.2 s), then falls
;   frames 100-   silence
.include "sound_common.inc"
INES_HEADER 1, 0, 69, 0, 0

.segment "CODE"
reset:
    SOUND_FIXTURE_START
    NMI_ON
    lda #10
    jsr wait_until
    ldx #0
:   lda tone_regs,x
    stx $C000
    sta $E000
    inx
    cpx #9
    bne :-
    lda #40
    jsr wait_until

    lda #11             ; envelope period 700 = $02BC
    sta $C000
    lda #$BC
    sta $E000
    lda #12
    sta $C000
    lda #$02
    sta $E000
    lda #8              ; channel A follows the envelope
    sta $C000
    lda #$10
    sta $E000
    lda #13             ; shape $0E: up, down, up ...
    sta $C000
    lda #$0E
    sta $E000
    lda #100
    jsr wait_until

    lda #8
    sta $C000
    lda #$00
    sta $E000
forever:
    jmp forever

tone_regs:              ; registers 0-8
    .byte $FE, $00      ; tone A period
    .byte $00, $00, $00, $00
    .byte $00           ; noise period
    .byte $3E           ; mixer: tone A only
    .byte $0F           ; volume A
