; Many sprites per line: all 64 sprites, twelve of them side by side on one
; band of lines (only the first eight show), a staircase of overlapping
; sprites and a column, over a plain background. Uses OAM DMA from page 2.
.include "nes.inc"
.include "ppu_common.inc"
INES_HEADER 1, 1, 0, 1, 0

.segment "CODE"
reset:
    START_WITH_PALETTE palette

    ; Background: a frame of tile 4 on every fourth row, the rest blank.
    PPU_ADDR $2000
    ldy #0
row:
    ldx #0
    tya
    and #3
    beq framed
    lda #0
    jmp fill
framed:
    lda #4
fill:
:   sta PPUDATA
    inx
    cpx #32
    bne :-
    iny
    cpy #30
    bne row
    lda #0
    ldx #64
:   sta PPUDATA
    dex
    bne :-

    ; OAM image in page 2: sprite n at Y, tile, attributes, X.
    ldx #0
    ldy #0
band:                       ; sprites 0-11 on Y = 40, 18 pixels apart
    lda #40
    sta $200, x
    lda #7
    sta $201, x
    tya
    and #3
    sta $202, x
    tya
    asl
    asl
    asl
    asl
    clc
    adc #8
    sta $203, x
    tya
    asl
    clc
    adc $203, x
    sta $203, x
    inx
    inx
    inx
    inx
    iny
    cpy #12
    bne band
stairs:                     ; sprites 12-43: Y and X step by 5
    tya
    asl
    asl
    clc
    sty $00
    adc $00
    sta $200, x             ; Y = 5n
    lda #6
    sta $201, x
    tya
    and #3
    ora #$20
    and #$23
    sta $202, x
    lda $200, x
    sta $203, x
    inx
    inx
    inx
    inx
    iny
    cpy #44
    bne stairs
column:                     ; sprites 44-63: a column at X = 220
    tya
    sec
    sbc #44
    asl
    asl
    asl
    clc
    adc #60
    sta $200, x
    lda #5
    sta $201, x
    tya
    and #$C3
    sta $202, x
    lda #220
    sta $203, x
    inx
    inx
    inx
    inx
    iny
    cpy #64
    bne column

    WAIT_VBLANK
    lda #0
    sta OAMADDR
    lda #2
    sta OAMDMA
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    sta PPUCTRL
    lda #%00011110
    sta PPUMASK
    SPIN_WITH_VECTORS

palette:
    .byte $0F,$00,$10,$2D, $0F,$00,$10,$2D, $0F,$00,$10,$2D, $0F,$00,$10,$2D
    .byte $0F,$30,$16,$27, $0F,$21,$31,$01, $0F,$29,$19,$09, $0F,$24,$14,$34

TEST_TILES
