; A screen split by the VRC4's scanline IRQ (mapper 23, registers at
; $x000-$x003). Both nametables hold tile (row + column) AND 7 with palette
; 0. The NMI shows tile set A (CHR registers 0 and 1 = pages 0 and 1, where
; tile k is solid colour k AND 3) unscrolled and starts the counter from
; SPLIT_LATCH in scanline mode; the IRQ, about 139 scanlines later, switches
; the background to tile set B (pages 2 and 3, tile k solid colour
; 3 - (k AND 3)) and scrolls the rest of the frame 4 pixels to the left.
.include "nes.inc"
.include "picture.inc"
INES_HEADER 2, 2, 23, 1, 0

VRC_PRG0     = $8000
VRC_MIRROR   = $9000
VRC_CHR0_LO  = $B000
VRC_CHR1_LO  = $B002
VRC_IRQ_LO   = $F000
VRC_IRQ_HI   = $F001
VRC_IRQ_CTRL = $F002
VRC_IRQ_ACK  = $F003

SPLIT_LATCH  = 117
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
    sta VRC_IRQ_CTRL
    lda #$40
    sta $4017           ; no APU frame IRQ: the VRC4 owns the IRQ line
    lda #0
    sta VRC_PRG0
    sta VRC_MIRROR      ; vertical
    ; Sprite slots 4-7 (CHR registers 4-7 at $D000, $D002, $E000, $E002):
    ; pages 4-7, blank.
    ldx #4
    stx $D000
    inx
    stx $D002
    inx
    stx $E000
    inx
    stx $E002

    PPU_WARM_UP

    LOAD_PALETTE palette

    ; Both nametables: 30 rows of (row + column) AND 7, attributes 0.
    FILL_DIAGONAL_NAMETABLES

    HIDE_SPRITES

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
    sta VRC_CHR0_LO     ; tile set A: pages 0 and 1
    lda #1
    sta VRC_CHR1_LO
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%10001000
    sta PPUCTRL
    lda #(SPLIT_LATCH & $0F)
    sta VRC_IRQ_LO
    lda #(SPLIT_LATCH >> 4)
    sta VRC_IRQ_HI
    lda #$02            ; enable, scanline mode
    sta VRC_IRQ_CTRL
    pla
    rti

irq:
    pha
    sta VRC_IRQ_ACK
    lda #2              ; tile set B: pages 2 and 3
    sta VRC_CHR0_LO
    lda #3
    sta VRC_CHR1_LO
    lda #SPLIT_SCROLL
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    pla
    rti

palette:
    PICTURE_PALETTE

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    ; Pages 0-1, set A: tile k is colour k AND 3.
    .repeat 128, k
        SOLID_TILE (k & 3)
    .endrepeat
    ; Pages 2-3, set B: tile k is colour 3 - (k AND 3).
    .repeat 128, k
        SOLID_TILE (3 - (k & 3))
    .endrepeat
    .res $3000, $00
