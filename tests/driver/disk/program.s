; A disk program for the tests: a two-sided disk whose side A holds the
; program, its vectors, its tiles, its palette and a save file. It draws
; diagonal stripes, plays a tone on the disk sound channel, counts its
; boots in the save file and writes the file back to the disk through the
; BIOS. Built with ASK_SIDE_B (swap_program.s) it then asks the BIOS for
; side B until that side is in, and keeps polling the drive's status.

.include "nes.inc"

BIOS_WRITE_FILE = $E003
BIOS_LOAD_FILES = $E006
SAVE_FILE = 4

; A file header block, followed by the data block's code: file number,
; name (8 characters), the segment the file is, its kind.
.macro FILE_HEADER number, name, run, size, kind
    .byte $03, number, number
    .byte name
    .word run, size
    .byte kind
    .byte $04
.endmacro

.segment "HEADER"
    .byte "FDS", $1A, 2

; The disk-info block, for side 0 and 1.
.macro DISK_INFO side
    .byte $01, "*NINTENDO-HVC*"
    .byte $00, "TOB", $20, $00, side, $00, $00, $00
    .byte $0F, $FF, $FF, $FF, $FF, $FF
    .byte $26, $12, $15
    .byte $49, $61, $00, $00, $02, $00, $00, $00, $00, $00
    .byte $26, $12, $15
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00
.endmacro

.segment "SIDEA"
    DISK_INFO 0
    .byte $02, 5

.import __MAIN_RUN__, __MAIN_SIZE__, __VECTORS_RUN__, __VECTORS_SIZE__
.import __CHARS_RUN__, __CHARS_SIZE__, __PALETTE_RUN__, __PALETTE_SIZE__
.import __SAVEDATA_RUN__, __SAVEDATA_SIZE__

.segment "HDR0"
    FILE_HEADER 0, "MAIN    ", __MAIN_RUN__, __MAIN_SIZE__, 0
.segment "HDR1"
    FILE_HEADER 1, "VECTORS ", __VECTORS_RUN__, __VECTORS_SIZE__, 0
.segment "HDR2"
    FILE_HEADER 2, "TILES   ", __CHARS_RUN__, __CHARS_SIZE__, 1
.segment "HDR3"
    FILE_HEADER 3, "PALETTE ", __PALETTE_RUN__, __PALETTE_SIZE__, 2
.segment "HDR4"
    FILE_HEADER 4, "SAVE    ", __SAVEDATA_RUN__, __SAVEDATA_SIZE__, 0

.segment "SIDEB"
    DISK_INFO 1
    .byte $02, 0

.segment "MAIN"
reset:
    sei
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    jsr draw
    jsr tone
    ; Count the boot in the save file and write it back.
    inc save_boots
    lda #SAVE_FILE
    jsr BIOS_WRITE_FILE
    lda #0
    rol a
    sta save_failed
.ifdef ASK_SIDE_B
    lda #<side_b
    sta $00
    lda #>side_b
    sta $01
@ask:
    jsr BIOS_LOAD_FILES
    bcs @ask
.endif
    bit PPUSTATUS
@vbl:
    bit PPUSTATUS
    bpl @vbl
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80
    sta PPUCTRL
    lda #$0A
    sta PPUMASK
@forever:
.ifdef ASK_SIDE_B
    ; One look at the drive's status a frame, as a game's frame loop takes
    ; it. Reads back to back from RAM would alternate two events (the
    ; interpreted RAM instruction and the register read), so neither folds,
    ; and fill the event ring in about 120 frames, pushing out the
    ; assistant's earlier decisions that the tests read from it.
    lda $4032
    lda frames
@next_frame:
    cmp frames
    beq @next_frame
.endif
    jmp @forever

; Diagonal stripes of tiles 1-3 (and 0) across the first nametable.
draw:
    bit PPUSTATUS
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldy #0                  ; row
@row:
    ldx #0                  ; column
@column:
    txa
    lsr a
    lsr a
    sta $00
    tya
    lsr a
    lsr a
    clc
    adc $00
    and #3
    sta PPUDATA
    inx
    cpx #32
    bne @column
    iny
    cpy #30
    bne @row
    lda #0                  ; attributes: palette 0 throughout
    ldx #64
@attr:
    sta PPUDATA
    dex
    bne @attr
    rts

; A triangle in wave RAM, full volume, pitch $400, the modulator off.
tone:
    lda #$80
    sta $4089
    ldx #0
@wave:
    txa
    cpx #32
    bcc @up
    eor #$3F
@up:
    asl a
    sta $4040, x
    inx
    cpx #64
    bne @wave
    lda #$00
    sta $4089
    lda #$80                ; modulator off, its gain 0
    sta $4087
    sta $4084
    lda #$A0                ; volume envelope off, gain 32
    sta $4080
    lda #$00
    sta $4082
    lda #$04
    sta $4083
    rts

nmi:
    pha
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    inc frames
    pla
irq:
    rti

frames: .byte 0
save_failed: .byte 0
.ifdef ASK_SIDE_B
side_b: .byte $00, "TOB", $20, $00, $01, $00, $00, $00   ; the disk ID of side B
.endif

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 16, $00                            ; tile 0: colour 0
    .res 8, $FF                             ; tile 1: colour 1
    .res 8, $00
    .res 8, $00                             ; tile 2: colour 2
    .res 8, $FF
    .res 16, $FF                            ; tile 3: colour 3

.segment "PALETTE"
    .byte $0F, $16, $2A, $12, $0F, $16, $2A, $12
    .byte $0F, $16, $2A, $12, $0F, $16, $2A, $12
    .byte $0F, $16, $2A, $12, $0F, $16, $2A, $12
    .byte $0F, $16, $2A, $12, $0F, $16, $2A, $12

.segment "SAVEDATA"
save_boots: .byte 0
    .byte "TOBRIN SAVE", 0, 0, 0, 0
