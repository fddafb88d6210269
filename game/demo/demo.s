; The demo cartridge: Tobrin's own small NROM program, the image a build is
; made for when no game image is given. It scrolls a striped picture with the
; word TOBRIN across the screen, bounces a ball (the pad moves it while a
; direction is held; B on either pad reverses the scroll), plays a short tune on the first
; pulse channel and a blip on the second when A is pressed, its pitch from the
; ball's height.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
OAMADDR   = $2003
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
SQ1_VOL   = $4000
SQ1_SWEEP = $4001
SQ1_LO    = $4002
SQ1_HI    = $4003
SQ2_VOL   = $4004
SQ2_SWEEP = $4005
SQ2_LO    = $4006
SQ2_HI    = $4007
DMC_FREQ  = $4010
OAMDMA    = $4014
APUSTATUS = $4015
JOY1      = $4016
JOY2      = $4017       ; read: the second pad
APUFRAME  = $4017       ; write: the frame counter

BUTTON_A     = $80
BUTTON_B     = $40
BUTTON_UP    = $08
BUTTON_DOWN  = $04
BUTTON_LEFT  = $02
BUTTON_RIGHT = $01

NOTE_FRAMES = 15
BALL_TILE   = $06

; ---- iNES header: 16 KB PRG, 8 KB CHR, mapper 0, vertical mirroring ------
.segment "HEADER"
    .byte "NES", $1A
    .byte 1, 1
    .byte $01, $00
    .byte 0, 0, 0, 0, 0, 0, 0, 0

.segment "ZEROPAGE"
frame_ready: .res 1     ; set by NMI, cleared by the main loop
pad:         .res 1     ; A B Select Start Up Down Left Right, bit 7 first
pad_prev:    .res 1
ball_x:      .res 1
ball_y:      .res 1
ball_dx:     .res 1     ; +1 or -1
ball_dy:     .res 1
scroll_x:    .res 1
note_index:  .res 1
note_timer:  .res 1
nt_high:     .res 1
temp:        .res 1
pad2:        .res 1     ; the second pad, read alongside the first

.segment "OAM"
oam: .res 256

.segment "CODE"

reset:
    sei
    cld
    ldx #$40
    stx APUFRAME        ; no frame IRQ
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx DMC_FREQ
    bit PPUSTATUS
@vblank1:
    bit PPUSTATUS
    bpl @vblank1

    lda #0
    tax
@clear:
    sta $00,x
    sta $0100,x
    sta $0300,x
    sta $0400,x
    sta $0500,x
    sta $0600,x
    sta $0700,x
    inx
    bne @clear
    lda #$FF            ; every sprite below the screen
@hide:
    sta oam,x
    inx
    bne @hide
@vblank2:
    bit PPUSTATUS
    bpl @vblank2

    jsr load_palette
    lda #$20
    jsr draw_nametable
    lda #$24
    jsr draw_nametable

    lda #120
    sta ball_x
    lda #96
    sta ball_y
    lda #1
    sta ball_dx
    sta ball_dy
    sta note_timer
    lda #$03
    sta APUSTATUS       ; both pulse channels on

@vblank3:
    bit PPUSTATUS
    bpl @vblank3
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80            ; NMI on, nametable $2000, patterns at $0000
    sta PPUCTRL
    lda #$1E            ; background and sprites, left column included
    sta PPUMASK

main:
    lda frame_ready
    beq main
    lda #0
    sta frame_ready
    jsr read_pad
    jsr move_ball
    jsr move_scroll
    jsr play_sound
    jmp main

; ---- Frame work ----------------------------------------------------------

read_pad:
    lda pad
    sta pad_prev
    lda #1
    sta JOY1
    sta pad             ; the 1 falls into carry after eight reads
    lsr a
    sta JOY1
@bit:
    lda JOY2
    lsr a
    rol pad2
    lda JOY1
    lsr a
    rol pad
    bcc @bit
    rts

; A held direction moves the ball two pixels a frame; otherwise it bounces.
move_ball:
    lda pad
    and #BUTTON_UP | BUTTON_DOWN | BUTTON_LEFT | BUTTON_RIGHT
    beq @bounce
    lda pad
    and #BUTTON_UP
    beq :+
    dec ball_y
    dec ball_y
:   lda pad
    and #BUTTON_DOWN
    beq :+
    inc ball_y
    inc ball_y
:   lda pad
    and #BUTTON_LEFT
    beq :+
    dec ball_x
    dec ball_x
:   lda pad
    and #BUTTON_RIGHT
    beq @place
    inc ball_x
    inc ball_x
    jmp @place
@bounce:
    lda ball_x
    clc
    adc ball_dx
    sta ball_x
    cmp #8
    bcs :+
    lda #1
    sta ball_dx
:   cmp #240
    bcc :+
    lda #$FF
    sta ball_dx
:   lda ball_y
    clc
    adc ball_dy
    sta ball_y
    cmp #16
    bcs :+
    lda #1
    sta ball_dy
:   cmp #208
    bcc @place
    lda #$FF
    sta ball_dy
@place:
    lda ball_y
    sta oam+0
    lda #BALL_TILE
    sta oam+1
    lda #0
    sta oam+2
    lda ball_x
    sta oam+3
    rts

move_scroll:
    lda pad
    ora pad2
    and #BUTTON_B
    bne @back
    inc scroll_x
    rts
@back:
    dec scroll_x
    rts

; The tune: one note every NOTE_FRAMES frames on pulse 1 (period 0 rests);
; a newly pressed A sounds a blip on pulse 2.
play_sound:
    dec note_timer
    bne @blip
    lda #NOTE_FRAMES
    sta note_timer
    lda note_index
    clc
    adc #1
    and #7
    sta note_index
    asl a
    tax
    lda tune+1,x
    ora tune,x
    beq @blip
    lda #$98            ; duty 50%, length counter on, volume 8
    sta SQ1_VOL
    lda #$08            ; sweep off (negate so it never mutes)
    sta SQ1_SWEEP
    lda tune,x
    sta SQ1_LO
    lda tune+1,x
    ora #$10            ; length about ten frames
    sta SQ1_HI
@blip:
    lda pad_prev
    eor #$FF
    and pad
    and #BUTTON_A
    beq @done
    lda #$5F            ; duty 25%, length counter on, volume 15
    sta SQ2_VOL
    lda #$08
    sta SQ2_SWEEP
    lda ball_y
    ora #$40
    sta SQ2_LO
    lda #$20            ; length about twenty frames
    sta SQ2_HI
@done:
    rts

; ---- Interrupts ----------------------------------------------------------

nmi:
    pha
    lda #0
    sta OAMADDR
    lda #>oam
    sta OAMDMA
    bit PPUSTATUS
    lda scroll_x
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    lda #$80
    sta PPUCTRL
    lda #1
    sta frame_ready
    pla
irq:
    rti

; ---- Start-up drawing ----------------------------------------------------

load_palette:
    bit PPUSTATUS
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@next:
    lda palette,x
    sta PPUDATA
    inx
    cpx #32
    bne @next
    rts

; Fill the nametable whose address high byte is in A: diagonal bands of four
; tiles, palettes in diagonal steps, the title in the middle.
draw_nametable:
    sta nt_high
    bit PPUSTATUS
    sta PPUADDR
    lda #0
    sta PPUADDR
    ldy #0
@row:
    ldx #0
@column:
    txa
    lsr a
    sta temp
    tya
    lsr a
    clc
    adc temp
    and #3
    clc
    adc #1
    sta PPUDATA
    inx
    cpx #32
    bne @column
    iny
    cpy #30
    bne @row

    ldx #0
@attribute:
    txa
    and #7
    sta temp
    txa
    lsr a
    lsr a
    lsr a
    clc
    adc temp
    and #3
    tay
    lda attributes,y
    sta PPUDATA
    inx
    cpx #64
    bne @attribute

    lda nt_high         ; row 14, column 13
    clc
    adc #$01
    sta PPUADDR
    lda #$CD
    sta PPUADDR
    ldx #0
@title:
    lda title,x
    beq @done
    sta PPUDATA
    inx
    bne @title
@done:
    rts

.segment "RODATA"

palette:
    .byte $0F, $01, $11, $21,  $0F, $06, $16, $26,  $0F, $09, $19, $29,  $0F, $04, $14, $30
    .byte $0F, $16, $27, $30,  $0F, $16, $27, $30,  $0F, $16, $27, $30,  $0F, $16, $27, $30

attributes:
    .byte $00, $55, $AA, $FF

title:
    .byte $10, $11, $12, $13, $14, $15, 0     ; T O B R I N

; Timer periods (CPU clock / (16 x frequency) - 1) of C4 E4 G4 C5 G4 E4, a rest.
tune:
    .word 426, 338, 284, 212, 284, 338, 0, 0

.segment "VECTORS"
    .word nmi, reset, irq

; ---- Pattern table -------------------------------------------------------
.segment "CHARS"
    .res 16, $00                                        ; 0 blank
    .byte $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF, $00,$00,$00,$00,$00,$00,$00,$00  ; 1 colour 1
    .byte $00,$00,$00,$00,$00,$00,$00,$00, $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF  ; 2 colour 2
    .byte $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF, $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF  ; 3 colour 3
    .byte $AA,$55,$AA,$55,$AA,$55,$AA,$55, $55,$AA,$55,$AA,$55,$AA,$55,$AA  ; 4 checker
    .res 16, $00                                        ; 5 unused
    .byte $3C,$7E,$FF,$FF,$FF,$FF,$7E,$3C, $00,$18,$30,$20,$00,$00,$00,$00  ; 6 ball
    .res 9 * 16, $00                                    ; 7-15
    ; 16-21: T O B R I N in colour 3
    .byte $FE,$38,$38,$38,$38,$38,$38,$00, $FE,$38,$38,$38,$38,$38,$38,$00
    .byte $7C,$C6,$C6,$C6,$C6,$C6,$7C,$00, $7C,$C6,$C6,$C6,$C6,$C6,$7C,$00
    .byte $FC,$C6,$C6,$FC,$C6,$C6,$FC,$00, $FC,$C6,$C6,$FC,$C6,$C6,$FC,$00
    .byte $FC,$C6,$C6,$FC,$D8,$CC,$C6,$00, $FC,$C6,$C6,$FC,$D8,$CC,$C6,$00
    .byte $7E,$18,$18,$18,$18,$18,$7E,$00, $7E,$18,$18,$18,$18,$18,$7E,$00
    .byte $C6,$E6,$F6,$DE,$CE,$C6,$C6,$00, $C6,$E6,$F6,$DE,$CE,$C6,$C6,$00
