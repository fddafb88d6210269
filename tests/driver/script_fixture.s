; Logs, at each NMI, what scripted input, a Zapper schedule and cheats did
; to the frame before: both pads ($0300 and $0400 + frame), the light and
; trigger bits seen on $4017 ($0500 + frame: $08 light, $10 trigger), and
; the bytes $11 ($0600 + frame) and $13 ($0700 + frame). The NMI counts $11
; up by one each frame; the cheats hold it. The upper half of the picture
; is white, the lower half black.
.include "nes.inc"
INES_HEADER 1, 1, 0, 0, 0

frame     = $02
seen      = $03   ; light and trigger of the last frame's poll
nmi_done  = $04
pad0      = $05
pad1      = $06
poll      = $07   ; gathered while polling

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    txa
clear:
    sta $00,x
    sta $0300,x
    sta $0400,x
    sta $0500,x
    sta $0600,x
    sta $0700,x
    inx
    bne clear
    bit PPUSTATUS
wait1:
    bit PPUSTATUS
    bpl wait1
wait2:
    bit PPUSTATUS
    bpl wait2
    lda #$3F            ; backdrop black, colour 3 white
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #$0F
    sta PPUDATA
    sta PPUDATA
    sta PPUDATA
    lda #$30
    sta PPUDATA
    lda #$20            ; 15 rows of the solid tile, then blank tiles
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldy #2
    lda #1
white:
    ldx #240
white_row:
    sta PPUDATA
    dex
    bne white_row
    dey
    bne white
    lda #0
    ldy #2
black:
    sta PPUDATA
    dex
    bne black
    dey
    bne black
    ldx #32
rest:
    sta PPUDATA
    dex
    bne rest
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80
    sta PPUCTRL
    lda #$0A
    sta PPUMASK

; After each NMI, poll $4017 through the picture; the result is stored once,
; long before the next NMI reads it.
main:
    lda nmi_done
    beq main
    lda #0
    sta nmi_done
    sta poll
    ldx #6
    ldy #0
sense:
    lda JOY2
    eor #$08            ; light reads as 0
    ora poll
    sta poll
    dey
    bne sense
    dex
    bne sense
    lda poll
    and #$18
    sta seen
    jmp main

nmi:
    pha
    txa
    pha
    tya
    pha
    ldx frame
    lda $11
    sta $0600,x
    lda $13
    sta $0700,x
    inc $11
    lda seen
    sta $0500,x
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldy #8
read_pads:
    lda JOY1
    lsr a
    rol pad0
    lda JOY2
    lsr a
    rol pad1
    dey
    bne read_pads
    lda pad0
    sta $0300,x
    lda pad1
    sta $0400,x
    inc frame
    lda #1
    sta nmi_done
    pla
    tay
    pla
    tax
    pla
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 16, 0
    .res 16, $FF        ; tile 1: colour 3 everywhere
