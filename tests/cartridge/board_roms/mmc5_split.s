; The MMC5's picture tricks on one screen. Both nametables hold tile
; (row + column) AND 7; ExRAM in extended-attribute mode gives each tile its
; own 4 KB CHR bank and palette, and a split fills the eight left columns
; with tiles from ExRAM in CHR bank 2. The scanline IRQ on line 120 scrolls
; the rest of the frame 16 pixels to the left; the NMI puts the scroll back.
;
; ExRAM byte of row r, column c: palette (r >> 2) AND 3 in bits 6-7, and
; ((c >> 1) + r) AND 63 below: the CHR bank for the main screen, the tile
; number for the split. Its attribute area reads $55 (palette 1) for the
; split. CHR bank k holds tile t as a solid tile of colour (t + k) AND 3.
.include "nes.inc"
.include "picture.inc"
INES_HEADER 2, 2, 5, 0, 0

MMC5_CHR_MODE   = $5101
MMC5_EXRAM_MODE = $5104
MMC5_NT_MAP     = $5105
MMC5_CHR_A3     = $5123
MMC5_CHR_A7     = $5127
MMC5_SPLIT      = $5200
MMC5_SPLIT_Y    = $5201
MMC5_SPLIT_BANK = $5202
MMC5_IRQ_LINE   = $5203
MMC5_IRQ_STATUS = $5204
EXRAM           = $5C00

IRQ_LINE     = 120
SCROLL_AFTER = 16

ptr = $00
row = $02
hi  = $03

.segment "CODE"
reset:
    FIXTURE_START
    lda #1
    sta MMC5_CHR_MODE   ; 4 KB CHR pages
    lda #0
    sta MMC5_CHR_A3
    sta MMC5_CHR_A7
    lda #$44
    sta MMC5_NT_MAP     ; vertical mirroring
    lda #2
    sta MMC5_EXRAM_MODE ; plain RAM while it is filled

    PPU_WARM_UP

    ; ExRAM rows 0-29.
    lda #<EXRAM
    sta ptr
    lda #>EXRAM
    sta ptr + 1
    ldx #0
exrow:
    stx row
    txa
    and #$0C
    asl
    asl
    asl
    asl
    sta hi              ; ((r >> 2) AND 3) << 6
    ldy #0
excol:
    tya
    lsr
    clc
    adc row
    and #63
    ora hi
    sta (ptr), y
    iny
    cpy #32
    bne excol
    lda ptr
    clc
    adc #32
    sta ptr
    bcc :+
    inc ptr + 1
:   inx
    cpx #30
    bne exrow
    ; Its attribute area: palette 1 for the split.
    ldy #0
    lda #$55
:   sta (ptr), y
    iny
    cpy #64
    bne :-
    lda #1
    sta MMC5_EXRAM_MODE ; extended attributes

    lda #$88
    sta MMC5_SPLIT      ; split left of column 8
    lda #0
    sta MMC5_SPLIT_Y
    lda #2
    sta MMC5_SPLIT_BANK
    lda #IRQ_LINE
    sta MMC5_IRQ_LINE
    lda #$80
    sta MMC5_IRQ_STATUS

    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne :-

    ; Both nametables: 30 rows of (row + column) AND 7, attributes 0.
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0              ; page
page:
    ldy #0              ; row
nrow:
    sty ptr             ; first tile of the row
    lda #32
    sta ptr + 1         ; columns left
ncol:
    lda ptr
    and #7
    sta PPUDATA
    inc ptr
    dec ptr + 1
    bne ncol
    iny
    cpy #30
    bne nrow
    lda #0
    ldy #64
:   sta PPUDATA
    dey
    bne :-
    inx
    cpx #2
    bne page

    ; Every sprite below the screen.
    lda #$FF
    ldx #0
:   sta $0200, x
    inx
    bne :-
    lda #$02
    sta OAMDMA

:   bit PPUSTATUS
    bpl :-
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%10000000      ; NMI on, background and sprites at $0000
    sta PPUCTRL
    lda #%00001010      ; background, left column included
    sta PPUMASK
    cli
forever:
    jmp forever

nmi:
    pha
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%10000000
    sta PPUCTRL
    pla
    rti

irq:
    pha
    lda MMC5_IRQ_STATUS ; acknowledges
    lda #SCROLL_AFTER
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    pla
    rti

palette:
    .byte $0F,$16,$2A,$12, $0F,$27,$19,$14, $0F,$06,$0A,$02, $0F,$36,$3A,$32
    .byte $0F,$16,$2A,$12, $0F,$27,$19,$14, $0F,$06,$0A,$02, $0F,$36,$3A,$32

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .repeat 4, k
        .repeat 256, t
            SOLID_TILE ((t + k) & 3)
        .endrepeat
    .endrepeat
