; A screen split by the MMC3 scanline IRQ. Both nametables hold tile
; (row + column) AND 7 with palette 0. The NMI shows tile set A (R0 = 0, CHR
; $0000-$07FF, where tile k is solid colour k AND 3) unscrolled and arms the
; counter with 119; the IRQ, on scanline 118, switches the background to tile
; set B (R0 = 2, CHR $0800-$0FFF, tile k solid colour 3 - (k AND 3)) and
; scrolls the rest of the frame 4 pixels to the left. Background at $0000,
; sprites at $1000, so A12 rises once a scanline, in the sprite fetches.
.include "nes.inc"
INES_HEADER 2, 2, 4, 1, 0

MMC3_SELECT  = $8000
MMC3_DATA    = $8001
MMC3_MIRROR  = $A000
MMC3_LATCH   = $C000
MMC3_RELOAD  = $C001
MMC3_IRQ_OFF = $E000
MMC3_IRQ_ON  = $E001

SPLIT_LATCH  = 119
SPLIT_SCROLL = 4

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    sta $4010           ; no DMC IRQ
    sta MMC3_IRQ_OFF
    lda #$40
    sta $4017           ; no APU frame IRQ: the MMC3 owns the IRQ line
    lda #0
    ; PRG in order: R6 = 0 at $8000, R7 = 1 at $A000; vertical mirroring.
    ldx #6
    stx MMC3_SELECT
    sta MMC3_DATA
    inx
    stx MMC3_SELECT
    lda #1
    sta MMC3_DATA
    lda #0
    sta MMC3_MIRROR
    ; Sprite table: R2-R5 = pages 4-7, which hold blank tiles. R1 maps the
    ; background tiles 128-255, which the picture does not use.
    ldx #2
:   stx MMC3_SELECT
    txa
    clc
    adc #2
    sta MMC3_DATA
    inx
    cpx #6
    bne :-
    lda #1
    sta MMC3_SELECT
    lda #0
    sta MMC3_DATA

    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-

    ; Palettes: background 0 is black, red, green, blue.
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
row:
    tya
    sta $00             ; first tile of the row
    lda #32
    sta $01             ; columns left
col:
    lda $00
    and #7
    sta PPUDATA
    inc $00
    dec $01
    bne col
    iny
    cpy #30
    bne row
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
    lda #%10001000      ; NMI on, sprites at $1000, background at $0000
    sta PPUCTRL
    lda #%00001010      ; background, left column included
    sta PPUMASK
    cli
forever:
    jmp forever

nmi:
    pha
    lda #0
    sta MMC3_SELECT
    sta MMC3_DATA       ; R0 = 0: tile set A
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%10001000
    sta PPUCTRL
    lda #SPLIT_LATCH
    sta MMC3_LATCH
    sta MMC3_RELOAD
    sta MMC3_IRQ_ON
    pla
    rti

irq:
    pha
    sta MMC3_IRQ_OFF
    lda #0
    sta MMC3_SELECT
    lda #2
    sta MMC3_DATA       ; R0 = 2: tile set B
    lda #SPLIT_SCROLL
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    pla
    rti

palette:
    .byte $0F,$16,$2A,$12, $0F,$16,$2A,$12, $0F,$16,$2A,$12, $0F,$16,$2A,$12
    .byte $0F,$16,$2A,$12, $0F,$16,$2A,$12, $0F,$16,$2A,$12, $0F,$16,$2A,$12

.segment "VECTORS"
    .word nmi, reset, irq

; Plane bytes of a solid tile of colour c: low plane bit 0, high plane bit 1.
.macro SOLID_TILE c
    .res 8, (c & 1) * $FF
    .res 8, ((c >> 1) & 1) * $FF
.endmacro

.segment "CHARS"
    ; $0000-$07FF, set A: tile k is colour k AND 3.
    .repeat 128, k
        SOLID_TILE (k & 3)
    .endrepeat
    ; $0800-$0FFF, set B: tile k is colour 3 - (k AND 3).
    .repeat 128, k
        SOLID_TILE (3 - (k & 3))
    .endrepeat
    .res $3000, $00
