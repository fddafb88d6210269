; Bandai Oeka Kids: the lower 4 KB of CHR follows the nametable quarter the
; PPU fetches from (address bits 8-9), so each band of eight tile rows draws
; its tiles from its own 4 KB bank. The program writes tiles 0-3 of banks 0-3
; of the CHR RAM (tile t of bank k solid colour (t + k) AND 3), fills the
; nametable with tile (column AND 3) and shows it: four bands of stripes,
; each shifted one colour from the band above.
.include "split_common.inc"
INES_HEADER 1, 0, 96, 0, 0

bank   = $02
tile   = $03
colour = $04

.segment "CODE"
reset:
    FIXTURE_START
    PPU_WARM_UP

    lda #0
    sta bank
@bank:
    lda bank            ; a read at $2k00 puts the quarter on the PPU bus:
    ora #$20            ; bank k at $0000
    sta PPUADDR
    lda #0
    sta PPUADDR
    lda PPUDATA
    lda #0              ; tiles 0-3 of it
    sta PPUADDR
    sta PPUADDR
    sta tile
@tile:
    lda tile
    clc
    adc bank
    and #3
    sta colour
    lsr a               ; plane 0: colour bit 0
    lda #0
    bcc :+
    lda #$FF
:   ldx #8
:   sta PPUDATA
    dex
    bne :-
    lda colour          ; plane 1: colour bit 1
    and #2
    beq :+
    lda #$FF
:   ldx #8
:   sta PPUDATA
    dex
    bne :-
    inc tile
    lda tile
    cmp #4
    bne @tile
    inc bank
    lda bank
    cmp #4
    bne @bank

    lda #$20            ; the nametable: tile (column AND 3), attributes 0
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldy #30
@row:
    ldx #0
:   txa
    and #3
    sta PPUDATA
    inx
    cpx #32
    bne :-
    dey
    bne @row
    lda #0
    ldx #64
:   sta PPUDATA
    dex
    bne :-

    FIXTURE_PALETTE
    SHOW_BACKGROUND 0, 0, 0
    QUIET_VECTORS
