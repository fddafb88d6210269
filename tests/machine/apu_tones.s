; Plays a fixed sequence of tones, half a second each, then falls silent:
;   frames  30- 59  pulse 1, 440 Hz, 50 % duty   (period 253: 1789773 / 16 / 254)
;   frames  60- 89  triangle, 220 Hz             (period 253: 1789773 / 32 / 254)
;   frames  90-119  pulse 2, 880 Hz, 25 % duty   (period 126: 1789773 / 16 / 127)
;   frames 120-149  noise, period index 4
;   frames 150-     silence
; Frames are counted by the vertical-blank NMI; rendering stays off.
.include "nes.inc"
INES_HEADER 1, 1, 0, 1, 0

.segment "ZEROPAGE"
frames: .res 1

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta JOY2            ; frame interrupt off
    lda #0
    sta PPUCTRL
    sta PPUMASK
    sta $4010
    sta APUSTATUS
    sta frames
    bit PPUSTATUS
@warm1:
    bit PPUSTATUS
    bpl @warm1
@warm2:
    bit PPUSTATUS
    bpl @warm2
    lda #$80
    sta PPUCTRL         ; NMI on
    lda #30
    jsr wait_until

    lda #$01
    sta APUSTATUS
    lda #$BF            ; 50 % duty, length halted, constant volume 15
    sta $4000
    lda #$00            ; no sweep
    sta $4001
    lda #253
    sta $4002
    lda #$00
    sta $4003
    lda #60
    jsr wait_until

    lda #$04
    sta APUSTATUS       ; pulse 1 off, triangle on
    lda #$FF            ; linear counter held at 127
    sta $4008
    lda #253
    sta $400A
    lda #$00
    sta $400B
    lda #90
    jsr wait_until

    lda #$02
    sta APUSTATUS
    lda #$7F            ; 25 % duty, length halted, constant volume 15
    sta $4004
    lda #$00
    sta $4005
    lda #126
    sta $4006
    lda #$00
    sta $4007
    lda #120
    jsr wait_until

    lda #$08
    sta APUSTATUS
    lda #$3F            ; length halted, constant volume 15
    sta $400C
    lda #$04
    sta $400E
    lda #$00
    sta $400F
    lda #150
    jsr wait_until

    lda #$00
    sta APUSTATUS
forever:
    jmp forever

; Waits until the frame counter reaches A.
wait_until:
    cmp frames
    bne wait_until
    rts

nmi:
    inc frames
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
