; A Namco 163 picture (mapper 19) drawn from a nametable in CHR ROM with
; tiles from both CHR ROM and a CIRAM page.
;   R8 = 4:    the $2000 nametable is CHR ROM page 4, which holds tile
;              (row + column) AND 3 in rows 0-14 and $40 + that in rows 15-29.
;   R0 = 0:    tiles 0-63 come from CHR page 0 (tile k solid colour k AND 3).
;   R1 = $E1:  tiles 64-127 come from CIRAM page 1, which the program fills
;              through the $2400 nametable (R9 = $E1): tile $40 + k is solid
;              colour 3 - k.
; The program also writes $FF all over $2000 first: a CHR ROM nametable
; drops the writes, so the picture does not change.
.include "nes.inc"
.include "picture.inc"
INES_HEADER 2, 2, 19, 0, 0

.segment "CODE"
reset:
    FIXTURE_START
    lda #0
    sta $E000           ; R12: PRG 8 KB bank 0 at $8000, sound on
    lda #1
    sta $E800           ; R13: bank 1 at $A000, CIRAM pattern pages allowed
    lda #2
    sta $F000           ; R14: bank 2 at $C000
    lda #0
    sta $8000           ; R0: pattern slot 0 = CHR page 0
    lda #$E1
    sta $8800           ; R1: pattern slot 1 = CIRAM page 1
    lda #$E1
    sta $C800           ; R9: $2400 = CIRAM page 1
    lda #4
    sta $C000           ; R8: $2000 = CHR ROM page 4
    lda #$E0
    sta $D000           ; R10, R11: CIRAM page 0
    sta $D800

    PPU_WARM_UP

    LOAD_PALETTE palette

    ; $2000 is CHR ROM: these writes are dropped.
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #$FF
    ldx #0
    ldy #4
:   sta PPUDATA
    inx
    bne :-
    dey
    bne :-

    ; Tiles $40-$43 through $2400: CIRAM page 1 bytes $400-$43F.
    lda #$24
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
:   lda ciram_tiles, x
    sta PPUDATA
    inx
    cpx #64
    bne :-

    HIDE_SPRITES

:   bit PPUSTATUS
    bpl :-
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%10001000      ; NMI on, sprites at $1000, background at $0000
    sta PPUCTRL
    lda #%00001010
    sta PPUMASK
forever:
    jmp forever

nmi:
    pha
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%10001000
    sta PPUCTRL
    pla
irq:
    rti

ciram_tiles:
    .repeat 4, k
        SOLID_TILE (3 - k)
    .endrepeat

palette:
    PICTURE_PALETTE

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    ; Page 0: tile k solid colour k AND 3.
    .repeat 64, k
        SOLID_TILE (k & 3)
    .endrepeat
    .res $C00, $00      ; pages 1-3 blank
    ; Page 4: the nametable.
    .repeat 30, r
        .repeat 32, c
            .if r < 15
                .byte (r + c) & 3
            .else
                .byte $40 + ((r + c) & 3)
            .endif
        .endrepeat
    .endrepeat
    .res 64, $00        ; attributes: palette 0
    .res $2C00, $00
