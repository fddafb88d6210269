; Namco 163 (mapper 19) sound: one channel (7) plays a 32-sample square
; wave from sound RAM at frequency value 8000 during frames 10-39
; (1789773 * 8000 / (15 * 32 * 65536) = 455.2 Hz), then falls silent.
; The board comes with CHR ROM (8 KB of zeros).
.include "sound_common.inc"
INES_HEADER 1, 1, 19, 0, 0

.segment "CODE"
reset:
    SOUND_FIXTURE_START
    NMI_ON
    lda #$80            ; sound RAM address 0, auto-increment
    sta $F800
    ldx #0
    lda #$FF            ; samples 0-15 at 15
:   sta $4800
    inx
    cpx #8
    bne :-
    lda #$00            ; samples 16-31 at 0
:   sta $4800
    inx
    cpx #16
    bne :-
    lda #10
    jsr wait_until

    lda #$F8            ; channel 7's registers from $78
    sta $F800
    ldx #0
:   lda channel7,x
    sta $4800
    inx
    cpx #8
    bne :-
    lda #40
    jsr wait_until

    lda #$FF            ; volume 0, one channel
    sta $F800
    lda #$00
    sta $4800
forever:
    jmp forever

channel7:
    .byte $40           ; frequency bits 0-7   (8000 = $001F40)
    .byte $00           ; phase
    .byte $1F           ; frequency bits 8-15
    .byte $00
    .byte $E0           ; length 256 - $E0 = 32 samples, frequency bits 16-17 = 0
    .byte $00
    .byte $00           ; wave from sample 0
    .byte $0F           ; volume 15, one active channel
