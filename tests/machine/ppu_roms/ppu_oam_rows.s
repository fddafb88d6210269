; Which OAM row the PPU overwrites with row 0 after rendering was switched off
; in the middle of a visible line, and what that does to the sprites of a
; later line.
;
; One step a frame or so. A step synchronises with the vertical blank to the
; dot (rendering off), waits `extra` more frames of 29781 cycles (one dot
; later each), switches rendering on at line 10 and off again at line 20,
; dot 9 + 3 * k + extra. Then either on again 36 cycles later in the same line
; ("mid-line") or only in the next vertical blank ("in vblank"); the sprite
; overflow flag is read in the vertical blank after the next sprite line
; (120) was drawn with rendering on.
;
; Sprites: nine on lines 120-127 (14-17 and 56-60, rows 7, 8, 28, 29 and 30),
; two on lines 16-23 (20 and 21, row 10), every other one below the screen
; (sprites 0 and 1, row 0, among them). Row 0 copied over row 7, 8, 28, 29 or
; 30 takes one or two of the nine off line 120 and the overflow flag stays
; clear; any other row leaves nine there and sets it.
;
; Results: $0300 + 2 * step the first OAM byte that differs from what was
; written ($FF: none; a row copied over holds other tile and X bytes, so its
; byte 1 comes first), $0301 + 2 * step the overflow flag ($20 set, $00
; clear); $00F0 is 1 when every step is done.
;
; Only the first step waits for the vertical blank from anywhere: every step
; takes the same cycles whatever it finds, so the next one starts with a read
; within a few dots of the flag and settles in two or three frames.
.include "nes.inc"
.include "ppu_common.inc"
.include "ppu_sync.inc"
INES_HEADER 1, 1, 0, 1, 0

results = $0300
source = $0200      ; the OAM image the DMA copies
row_byte = $00

; Step n: rendering off at line 20, dot 9 + 3 * k + extra; on again in the
; same line when `midline`, else in the next vertical blank. Starts 9 cycles
; after the read R that found the vertical blank; ends with the next read
; that finds it, (M * 89342 + o) / 3 cycles after R: M frames on, o dots
; before the flag (o in -2..0, as the frame count leaves a whole cycle).
.macro STEP n, extra, k, midline
    .local read_at, frames, next_at
    .if extra > 0
        DELAY (29781 * extra)
    .endif
    DELAY 3543
    lda #$18
    sta PPUMASK             ; R + 3557: line 10
    DELAY (1100 + k)
    lda #$00
    sta PPUMASK             ; R + 4663 + k: line 20
    .if midline
        DELAY 30
        lda #$18
        sta PPUMASK         ; 36 cycles later, in the same line
        DELAY (25532 - k)
        read_at = 30235 + 29781 * extra
        frames = 2 + extra
    .else
        DELAY (25566 - k)
        lda #$18
        sta PPUMASK         ; R + 30235: line 245
        DELAY 29775         ; a frame with line 120 drawn
        read_at = 60014 + 29781 * extra
        frames = 3 + extra
    .endif
    lda PPUSTATUS           ; line 245 of a vertical blank
    and #$20
    sta results + 2 * n + 1
    lda #$00
    sta PPUMASK
    jsr find_row
    sta results + 2 * n
    jsr restore_oam
    ; From the read: 12 cycles above, find_row 11349, the store 4,
    ; restore_oam 537 (its DMA taken as 513 cycles), jsr and the first read
    ; of sync_fine 10.
    next_at = (frames * 89342 + (frames .mod 3) - 3 * ((frames .mod 3) > 0)) / 3
    DELAY (next_at - read_at - 11912)
    jsr sync_fine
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
    ; The nine sprites of lines 120-127 and the two of lines 16-23.
    ldx #0
:   ldy placed, x
    lda placed_y, x
    sta source, y
    inx
    cpx #11
    bne :-
    jsr restore_oam
    jsr sync_vblank

    ; Secondary-OAM clear: the address steps every second dot.
    STEP 0, 0, 1, 1         ; dot 12
    STEP 1, 1, 1, 1         ; dot 13
    STEP 2, 2, 1, 1         ; dot 14
    STEP 3, 0, 2, 1         ; dot 15
    STEP 4, 1, 2, 1         ; dot 16
    STEP 5, 2, 2, 1         ; dot 17
    STEP 6, 1, 1, 0         ; dot 13
    STEP 7, 1, 2, 0         ; dot 16
    STEP 8, 2, 2, 0         ; dot 17
    ; Evaluation: before the two sprites of line 20 are found, in the middle
    ; of copying the first, and after both.
    STEP 9, 0, 27, 0        ; dot 90
    STEP 10, 1, 33, 0       ; dot 109
    STEP 11, 0, 47, 0       ; dot 150
    STEP 12, 0, 47, 1       ; dot 150
    ; Sprite fetches: the address steps on three dots of every eight.
    STEP 13, 2, 82, 0       ; dot 257
    STEP 14, 2, 85, 0       ; dot 266
    STEP 15, 2, 86, 0       ; dot 269
    STEP 16, 0, 87, 0       ; dot 270
    STEP 17, 1, 87, 0       ; dot 271
    ; On again 108 dots later: in the next line's clear (dots 36 and 37).
    STEP 18, 2, 86, 1       ; dot 269
    STEP 19, 0, 87, 1       ; dot 270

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

placed:
    .byte 14 * 4, 15 * 4, 16 * 4, 17 * 4, 56 * 4, 57 * 4, 58 * 4, 59 * 4, 60 * 4
    .byte 20 * 4, 21 * 4
placed_y:
    .byte 119, 119, 119, 119, 119, 119, 119, 119, 119
    .byte 15, 15

palette:
    .res 32, $0F
