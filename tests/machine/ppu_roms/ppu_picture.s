; A fixed picture: every background tile in all four palettes, and a handful
; of sprites with flips, priority and edge positions. Renders the same frame
; forever.
.include "nes.inc"
.include "ppu_common.inc"
INES_HEADER 1, 1, 0, 1, 0

.segment "CODE"
reset:
    START_WITH_PALETTE palette

    ; Nametable $2000: tile (row + column) mod 7, then the attribute bytes.
    PPU_ADDR $2000
    ldy #0          ; row
row:
    tya
    ldx #0          ; column
col:
    pha
    ; A = (row + column) mod 7, kept below 7 by subtraction
:   cmp #7
    bcc :+
    sbc #7
    jmp :-
:   sta PPUDATA
    pla
    clc
    adc #1
    inx
    cpx #32
    bne col
    iny
    cpy #30
    bne row
    ldx #0
:   txa
    and #$03
    tay
    lda attrs, y
    sta PPUDATA
    inx
    cpx #64
    bne :-

    ; Sprites through $2004 (rendering is off).
    lda #0
    sta OAMADDR
    ldx #0
:   lda sprites, x
    sta OAMDATA
    inx
    cpx #(sprites_end - sprites)
    bne :-
    ; The rest of OAM below the screen.
    lda #$F0
:   sta OAMDATA
    inx
    bne :-

    WAIT_VBLANK
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%00000000
    sta PPUCTRL
    lda #%00011110
    sta PPUMASK
    SPIN_WITH_VECTORS

palette:
    .byte $0F,$16,$2A,$12, $0F,$27,$38,$11, $0F,$1A,$2C,$30, $0F,$05,$15,$25
    .byte $0F,$30,$16,$27, $0F,$21,$31,$01, $0F,$29,$19,$09, $0F,$24,$14,$34
attrs:
    .byte $E4, $1B, $4E, $B1
sprites:
    ; Y, tile, attributes, X
    .byte  20, 7, $00,  16
    .byte  20, 5, $40,  40      ; horizontal flip
    .byte  20, 5, $80,  64      ; vertical flip
    .byte  20, 5, $C1,  88      ; both flips, palette 5
    .byte  60, 7, $22, 120      ; behind the background, palette 6
    .byte  60, 7, $03, 128      ; overlapping, palette 7
    .byte 100, 4, $01, 200
    .byte 150, 6, $02, 248      ; at the right edge
    .byte 200, 7, $00,   0      ; at the left edge
sprites_end:

TEST_TILES
