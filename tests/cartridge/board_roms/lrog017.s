; Irem LROG017: a 2 KB CHR ROM bank at $0000-$07FF beside CHR RAM at
; $0800-$1FFF, and four nametables. CHR ROM bank 0 is tile set A (tile k
; solid colour k AND 3), bank 1 set B (colour 3 - (k AND 3)). The program
; maps bank 1, writes tiles $81 (solid colour 3) and $82 (colour 1 left,
; 2 right) into CHR RAM, tries to overwrite ROM tile 1, and fills the four
; nametables with tiles 1, 2, $81 and $82. Scrolled by (128, 120), the
; screen's quarters show one nametable each: colours 2, 1, 3 and 1/2.
.include "split_common.inc"
INES_HEADER 1, 1, 77, 0, 0

.segment "CODE"
reset:
    FIXTURE_START
    PPU_WARM_UP

    lda chr_bank_1      ; the ROM byte under the write holds the value too
    sta chr_bank_1

    lda #$08            ; tiles $81 and $82 in CHR RAM
    sta PPUADDR
    lda #$10
    sta PPUADDR
    ldx #0
:   lda ram_tiles, x
    sta PPUDATA
    inx
    cpx #32
    bne :-
    lda #$00            ; ROM tile 1 stays as it is
    sta PPUADDR
    lda #$10
    sta PPUADDR
    lda #$FF
    ldx #16
:   sta PPUDATA
    dex
    bne :-

    lda #$20            ; $2000, $2400, $2800, $2C00: one tile each
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@table:
    lda table_tiles, x
    ldy #0
:   sta PPUDATA
    sta PPUDATA
    sta PPUDATA
    sta PPUDATA
    iny
    bne :-
    inx
    cpx #4
    bne @table

    FIXTURE_PALETTE
    SHOW_BACKGROUND 128, 120, 0

.segment "RODATA"
chr_bank_1:
    .byte $10
table_tiles:
    .byte $01, $02, $81, $82
ram_tiles:
    .res 8, $FF         ; tile $81: colour 3
    .res 8, $FF
    .res 8, $F0         ; tile $82: colour 1 on the left, 2 on the right
    .res 8, $0F

    QUIET_VECTORS

.segment "CHARS"
    TILE_SET_A
    .repeat 128, k
        SOLID_TILE (3 - (k & 3))
    .endrepeat
    .res $1000, $00
