; Rendering switched off while the PPU clears secondary OAM (dots 1-64 of a
; visible line), and what the overflow flag and OAM show afterwards.
;
; Sprites as the well-known overflow test lays them out: nine on line 127
; (sprites 0-8, rows 0-4) and nine on line 230 (sprites 9-17, rows 4-8),
; every other one below the screen. Each sprite has its own tile and X, so a
; row overwritten by row 0 shows in its tile bytes.
;
; Two kinds of step, each a frame or two after a synchronisation with the
; vertical blank to the dot, with rendering switched on at line 10:
;
; - "later line" (the overflow test's own sequence): rendering off at line
;   126, dot 1 + 3 * k + extra (dots 7-21, in the clear, before line 127's
;   sprites are looked at), on again 1370 cycles later (line 138, 18 dots
;   further on, in that line's clear too). $2002 is read at line 228, before
;   line 230's evaluation, and at line 245 of the vertical blank. The
;   switch-off leaves the secondary address at row (dot + 1) / 2, rows 4-8
;   among them, but the switch-on comes back in a clear, whose $FF writes
;   take no OAM row: nothing is copied at any alignment, the nine sprites of
;   line 230 stay, and the flag is clear at the first read and set at the
;   second. The console passes that test at every alignment and wherever
;   in this part of the clear the spread of its polling wait for the
;   vertical blank puts the switch-off.
; - "vertical blank": rendering off at line 138, dot 1 + 3 * k + extra (dots
;   30-40), on again at line 245. The row is copied as the pre-render line
;   begins, at every alignment: rows 15-20, far from line 127's nine sprites
;   (rows 0-4). $2002 is read at lines 125 and 129 of the next frame: the
;   flag rises on line 127.
;
; Results, four bytes a step at $0300 + 4 * step: the first OAM byte that
; differs from what was written ($FF: none; a row copied over holds other
; tile bytes, so its byte 1 comes first), the flag at the first read, the
; flag at the second read ("vertical blank" only), the flag at line 245 of
; the last frame ($20 set, $00 clear). $00F0 is 1 when every step is done.
.include "nes.inc"
.include "ppu_common.inc"
.include "ppu_sync.inc"
INES_HEADER 1, 1, 0, 1, 0

results = $0300
source = $0200      ; the OAM image the DMA copies
row_byte = $00

; The end of a step: the read at `read_at` cycles after R (line 245 of a
; vertical blank), rendering off, the OAM compared, the image restored, and
; the wait for the read that finds the next vertical blank, `frames` frames
; after R.
.macro STEP_END n, read_at, frames
    .local next_at
    lda PPUSTATUS
    and #$20
    sta results + 4 * n + 3
    lda #$00
    sta PPUMASK
    jsr find_row
    sta results + 4 * n
    jsr restore_oam
    ; From the read: 12 cycles above, find_row 11349, the store 4,
    ; restore_oam 537 (its DMA taken as 513 cycles), jsr and the first read
    ; of sync_fine 10.
    next_at = (frames * 89342 + (frames .mod 3) - 3 * ((frames .mod 3) > 0)) / 3
    DELAY (next_at - read_at - 11912)
    jsr sync_fine
.endmacro

; Starts 9 cycles after the read R that found the vertical blank.
.macro LATER_LINE n, dot
    .local extra, k
    extra = (dot - 1) .mod 3
    k = (dot - 1 - extra) / 3
    .if extra > 0
        DELAY (29781 * extra)
    .endif
    DELAY 3543
    lda #$18
    sta PPUMASK             ; R + 3557: line 10
    DELAY (13146 + k)
    lda #$00
    sta PPUMASK             ; R + 16709 + k: line 126
    DELAY 1364
    lda #$18
    sta PPUMASK             ; 1370 cycles later: line 138
    DELAY (10286 - k)
    lda PPUSTATUS           ; R + 28369: line 228
    and #$20
    sta results + 4 * n + 1
    DELAY 1856
    STEP_END n, (30235 + 29781 * extra), (2 + extra)
.endmacro

.macro VERTICAL_BLANK n, dot
    .local extra, k
    extra = (dot - 1) .mod 3
    k = (dot - 1 - extra) / 3
    .if extra > 0
        DELAY (29781 * extra)
    .endif
    DELAY 3543
    lda #$18
    sta PPUMASK             ; R + 3557: line 10
    DELAY (14510 + k)
    lda #$00
    sta PPUMASK             ; R + 18073 + k: line 138
    DELAY (12156 - k)
    lda #$18
    sta PPUMASK             ; R + 30235: line 245
    DELAY 16203
    lda PPUSTATUS           ; R + 46442: line 125 of the next frame
    and #$20
    sta results + 4 * n + 1
    DELAY 445
    lda PPUSTATUS           ; R + 46897: line 129
    and #$20
    sta results + 4 * n + 2
    DELAY 13107
    STEP_END n, (60014 + 29781 * extra), (3 + extra)
.endmacro

.segment "CODE"
    SYNC_CODE

reset:
    START_WITH_PALETTE palette
    ; Every sprite below the screen, each with its own tile and X.
    ldx #0
:   txa
    lsr a
    lsr a
    sta source + 1, x       ; tile: the sprite's index
    lda #$F8
    sta source, x           ; Y: below the screen
    lda #$00
    sta source + 2, x
    txa
    sta source + 3, x       ; X: 4 * index
    inx
    inx
    inx
    inx
    bne :-
    ; Nine sprites on line 127, nine on line 230.
    ldx #0
    lda #127
:   sta source, x
    inx
    inx
    inx
    inx
    cpx #9 * 4
    bne :-
    lda #230
:   sta source, x
    inx
    inx
    inx
    inx
    cpx #18 * 4
    bne :-
    jsr restore_oam
    jsr sync_vblank

    ; The overflow test's sequence with the switch-off at dots 7 to 21.
    .repeat 15, i
        LATER_LINE i, (7 + i)
    .endrepeat
    ; Switched off at dots 30 to 40, on again in the vertical blank.
    .repeat 11, i
        VERTICAL_BLANK (15 + i), (30 + i)
    .endrepeat

    lda #1
    sta $F0
    SPIN_WITH_VECTORS

; The first OAM byte that differs from the source, or $FF; 11349 cycles with
; the jsr and rts whatever it finds. Rendering must be off. Attribute bytes
; read back with bits 2-4 clear.
find_row:
    lda #$FF
    sta row_byte
    ldx #255
@byte:                      ; 44 cycles, 45 for an attribute byte
    stx OAMADDR
    lda OAMDATA
    sta $01
    txa
    and #3
    tay
    lda source, x
    cpy #2
    bne @compare
    and #$E3
@compare:
    cmp $01
    bne @differs
    sta $02                 ; as long as the other way
    jmp @next
@differs:
    stx row_byte            ; the lowest last
    nop
@next:
    dex
    cpx #$FF
    bne @byte
    .assert >@byte = >*, error, "find_row's loop must not cross a page"
    lda row_byte
    rts

restore_oam:
    lda #0
    sta OAMADDR
    lda #>source
    sta OAMDMA
    rts

palette:
    .res 32, $0F
