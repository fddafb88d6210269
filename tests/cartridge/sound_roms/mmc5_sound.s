; MMC5 (mapper 5) sound:
;   frames 10-39  pulse 1, period $1AB, 50 % duty, volume 15, length halted
;                 (1789773 / 16 / $1AC = 261.3 Hz)
;   frame 40      length counter running from 40 (index 4): silent after 40
;                 of the chip's 7,457-cycle frame clocks (about 10 frames)
;   frames 60-69  PCM write mode: $5011 alternates $20 and $E0 each frame
;   frames 70-79  PCM read mode with its IRQ on: each frame reads one
;                 nonzero byte of $8000-$BFFF
;   frame 80      reads a zero byte there: the IRQ handler keeps the $5010
;                 it reads in `pcm_status` and counts itself in `irqs`
; The 16 KB of PRG shows at $8000-$BFFF and again at $C000-$FFFF.
.include "nes.inc"
INES_HEADER 1, 0, 5, 0, 0

MMC5_PULSE1 = $5000
MMC5_PCM    = $5010
MMC5_PCM_LEVEL = $5011
MMC5_STATUS = $5015
PRG_MIRROR  = $8000 - $C000    ; from a $C000 address to the same byte at $8000

.segment "ZEROPAGE"
frames:     .res 1
pcm_status: .res 1
irqs:       .res 1

.segment "CODE"
; First in the segment, so that no indexed read of them crosses a page (a
; crossing's extra read would feed the PCM too).
pcm_steps:
    .byte $20, $E0, $20, $E0, $20, $E0, $20, $E0, $20, $E0
pcm_bytes:
    .byte $30, $D0, $30, $D0, $30, $D0, $30, $D0, $30, $D0, $00

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta JOY2            ; APU frame interrupt off
    lda #0
    sta PPUCTRL
    sta PPUMASK
    sta $4010
    sta APUSTATUS
    sta frames
    sta irqs
    sta pcm_status
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-
    lda #$80
    sta PPUCTRL         ; NMI counts the frames
    cli

    lda #10
    jsr wait_until
    lda #$01
    sta MMC5_STATUS     ; pulse 1 enabled
    lda #$BF            ; duty 2, length halted, constant volume 15
    sta MMC5_PULSE1
    lda #$AB
    sta MMC5_PULSE1 + 2
    lda #$01            ; period bits 8-10 = 1, length index 0
    sta MMC5_PULSE1 + 3

    lda #40
    jsr wait_until
    lda #$9F            ; length counting
    sta MMC5_PULSE1
    lda #$21            ; length index 4 (40), period bits 8-10 = 1
    sta MMC5_PULSE1 + 3

    lda #60
    jsr wait_until
    ldx #0
write_mode:
    lda pcm_steps, x
    sta MMC5_PCM_LEVEL
    inx
    txa
    clc
    adc #60
    jsr wait_until
    cpx #10
    bne write_mode

    lda #$81            ; read mode, IRQ on
    sta MMC5_PCM
    ldx #0
read_mode:
    lda pcm_bytes + PRG_MIRROR, x
    inx
    txa
    clc
    adc #70
    jsr wait_until
    cpx #11
    bne read_mode
forever:
    jmp forever

; Waits until the frame counter reaches A.
wait_until:
    cmp frames
    bne wait_until
    rts

nmi:
    inc frames
    rti

irq:
    pha
    lda MMC5_PCM        ; acknowledges
    sta pcm_status
    inc irqs
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq
