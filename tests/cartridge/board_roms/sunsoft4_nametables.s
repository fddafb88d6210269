; Sunsoft-4 nametables from CHR ROM. CHR page 8 holds a nametable of tile
; (row + column) AND 3, page 9 one of tile 3 - (row AND 3); $C000 / $D000
; map them (with bit 7 forced on, pages $88 / $89, which wrap to 8 and 9 in
; 16 KB of CHR). With vertical mirroring the left nametable is page 8 and
; the right one page 9; the picture is scrolled 128 pixels so that each
; fills half the screen. Tiles: CHR pages 0-1, tile k solid colour k AND 3.
.include "split_common.inc"
INES_HEADER 2, 2, 68, 0, 0

.segment "CODE"
reset:
    FIXTURE_START
    lda #0              ; 2 KB CHR banks 0-1 at $0000, blank banks at $1000
    sta $8000
    lda #1
    sta $9000
    lda #2
    sta $A000
    sta $B000
    lda #8
    sta $C000
    lda #9
    sta $D000
    lda #$10            ; vertical mirroring, nametables from CHR ROM
    sta $E000

    PPU_WARM_UP
    FIXTURE_PALETTE
    ; A write to the nametables goes nowhere: the picture stays.
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #$03
    ldx #0
:   sta PPUDATA
    inx
    bne :-

    SHOW_BACKGROUND 128, 0, %00001000   ; sprites at $1000
    QUIET_VECTORS

.segment "CHARS"
    TILE_SET_A
    .res $1800, $00     ; pages 2-7
    .repeat 960, i      ; page 8
        .byte ((i / 32) + (i .mod 32)) & 3
    .endrepeat
    .res 64, $00
    .repeat 960, i      ; page 9
        .byte 3 - ((i / 32) & 3)
    .endrepeat
    .res 64, $00
    .res $1800, $00     ; pages 10-15
