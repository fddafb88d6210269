; A game-shaped test ROM for the translator: MMC3 with 512 KB of PRG, its code
; at the page/window pairs where the game's code is translated, written in the
; game's habits:
;   - a far call ($CB28) that takes the byte after its JSR as a selector and
;     returns past it, so the translator decodes those bytes as code (BRK,
;     EOR (zp,X), JAM, ORA (zp,X)), and a nested one from page 120;
;   - page dispatchers at $8000 ending in JMP ($0008), table dispatch through
;     JMP ($000C), stores to the bank registers inside a loop;
;   - the straddling JSR at $8FFF whose operand is page 113's first two bytes,
;     and AND #imm at $CFFF whose operand is page 125's first byte;
;   - the same CPU addresses in several pages ($8000/$8003 in pages 112, 116
;     and 120; $81F0 in 116 and 120; $9A18 in 99 and 113; $BE39 in 119 and
;     123);
;   - an NMI handler with OAM DMA, an MMC3 scanline IRQ handler that also
;     takes a real BRK, and hook sites: at a loop head, after a JSR from the
;     same function, reached by a JMP from another function, at an RTS, two at
;     one PC, and site PCs that other pages translate with other bytes.
; Every address the plan or the tests name is pinned with an assertion.
.include "nes.inc"

INES_HEADER 32, 0, 4, 1, 0

BANK_SELECT = $8000
BANK_DATA   = $8001
MIRRORING   = $A000
RAM_PROTECT = $A001
IRQ_LATCH   = $C000
IRQ_RELOAD  = $C001
IRQ_DISABLE = $E000
IRQ_ENABLE  = $E001

; Zero page and RAM.
irq_ptr    = $06    ; JMP ($0006): the IRQ handler's tail
far_ptr    = $08    ; JMP ($0008): the page dispatchers, $E482
store_ptr  = $0A    ; STA ($0A),Y: RAM or a board register
table_ptr  = $0C    ; JMP ($000C): page 112's table dispatch
frame      = $10    ; counted by the NMI handler
selector   = $11    ; the far call's parameter byte
bank_r6    = $12    ; the bank at $8000
loop_x     = $14
last_frame = $15
irq_count  = $16
brk_count  = $17
ret_ptr    = $20    ; the far call's return address
oam        = $0200
; The game's player, in the places the game module reads.
events       = $50    ; raised by the tests: see player_events
palette_seen = $52    ; the palette update counter the NMI uploaded last
palette_count = $46   ; the palette update counter
palette_buf  = $0360  ; 32 bytes, uploaded by the NMI when the counter moves
player_state = $03A0  ; 4 standing, 6 hurt
player_hits  = $03E5  ; damage taken
player_pose  = $0441
weapon       = $0699  ; current weapon slot, 0..9
weapon_slots = $0688  ; $80: not acquired
site_visits  = $0780  ; counted by the sites that only stand in their places

.macro AT address
    .assert * <= address, error, "code runs into a pinned address"
    .res address - *, $FF
.endmacro
; Falls through: the bytes up to the address are NOPs that run.
.macro NOPS_TO address
    .assert * <= address, error, "code runs into a pinned address"
    .res address - *, $EA
.endmacro
; A hook site of the game with a body of its own: counts its visits.
.macro SITE name, address
    AT address
name:
    inc site_visits
    rts
.endmacro
.include "synth_game_view.inc"
.include "synth_game_coop.inc"

; ---- Bank 49: page 99 at $9000 ----------------------------------------------
.segment "B49"
.org $8000
    AT $9A10
robot_99:                   ; the site vtr.coop.robot-lethal is page 99's
    lda frame
    and #$82
    ora #0
    nop
    nop
    .assert * = $9A18, error, "site"
    bpl @skip               ; $9A18
    inc $32
@skip:
    inc $33
    rts
    SITE robot_jet_99, $9AFA            ; vtr.coop.robot-jet-lethal
    AT $A000

; ---- Bank 55: the game's graphics tables (data only) ----------------------------
; Tile-set descriptors at $8000 + 4 * id: count, first destination tile,
; first source tile, source page (bit 7: destination at $1000). Palette
; streams: the first index, then colours (bit 6: a black before, bit 7: the
; last), reached through the pointers at $9000 (low) and $9100 (high).
TILE_PAGE = $EE             ; PRG page 110 ($6E000), destination at $1000
.segment "B55"
.org $8000
    .repeat 10, w
    .byte 2, $40, $80 + 2 * w, TILE_PAGE     ; weapon w: tiles $40-$41
    .endrepeat
    AT $8000 + 4 * $20
    .repeat 3, f
    .byte 4, $00, $A0 + 4 * f, TILE_PAGE     ; form f: tiles $00-$03
    .endrepeat

    AT $8400
base_stream:
    .byte 16, $0F, $16, $27, $30 | $80
    .repeat 10, w
    .ident(.sprintf("weapon_stream_%d", w)):
    .byte 20, $40 | w, $10 + w, $20 + w | $80
    .endrepeat

    AT $8800
    .repeat $30, t          ; tiles $80-$AF of page 110
    .repeat 16, i
    .byte (t * 7 + i * 3) & $FF
    .endrepeat
    .endrepeat

    AT $9010
    .byte <base_stream
    .repeat 9, w
    .byte <.ident(.sprintf("weapon_stream_%d", w + 1))
    .endrepeat
    AT $9110
    .byte >base_stream
    .repeat 9, w
    .byte >.ident(.sprintf("weapon_stream_%d", w + 1))
    .endrepeat
    AT $A000

; ---- Bank 56: pages 112 and 113 at $8000-$9FFF ------------------------------
.segment "B56"
.org $8000
    jmp p112_none           ; $8000
    jmp p112_second         ; $8003: the entry bank_loop calls
p112_second:
    lda frame
    and #1
    jsr table_jump          ; to $8A72 or $8A96
    jsr dying_loop
    jsr player_events
    rts
p112_none:
    rts

; The player's events, as the tests raise them in events: bit 0 the player is
; hurt, bit 1 the hurt ends, bit 2 the player arrives in a stage. Each is
; taken once.
player_events:
    lsr events
    bcc @no_hurt
    jsr hurt
@no_hurt:
    lsr events
    bcc @no_end
    jsr hurt_end
@no_end:
    lsr events
    bcc @no_arrival
    jsr arrival
@no_arrival:
    rts

    AT $802D
arrival:                    ; vtr.controls.arrival: the player stands in a new stage
    lda #4
    sta player_state
    lda #$38
    sta player_pose
    rts

    AT $84B0
hurt:                       ; vtr.controls.hurt: the player is knocked back
    lda #6
    sta player_state
    inc player_hits
    rts

    AT $851A
hurt_end:                   ; vtr.controls.hurt-end: back on its feet
    lda #4
    sta player_state
    rts

; The sites of pages 112 and 113 that nothing else reaches, called once a
; frame with bank 56 mapped.
    AT $8600
sites_56:
    jsr personal_camera
    jsr muzzle
    jsr retry
    jsr pit
    jsr shield
    jsr damage
    jsr rider_touch
    jsr hit_normal
    jsr hit_piercing
    jsr hit_clear
    jsr hit_reflected
    jsr menu_open
    jsr weapon_loop
    jsr tank_loop
    jsr heal
    jsr confirm             ; falls into menu_close
    jsr personal_end
    jsr form_confirm
    rts

    AT $887E
table_jump:                 ; index in A
    tay
    lda $888C,y
    sta table_ptr
    lda $88AC,y
    sta table_ptr + 1
    jmp (table_ptr)
    AT $888C
    .byte <table_a, <table_b
    AT $88AC
    .byte >table_a, >table_b

    AT $8A72
table_a:
    inc $2D
    rts
    AT $8A96
table_b:
    dec $2D
    jmp dying               ; into the site of the next quarter

    SITE personal_camera, $8C39         ; vtr.coop.personal-camera
    SITE muzzle, $8CA3                  ; vtr.shadn.muzzle

    AT $8E5C
dying_loop:
    lda #3
    sta $2E
    ldx #1
    .assert * = $8E62, error, "site"
dying:                      ; $8E62, vtr.coop.dying: falls in, JMP from $8EEA and $8A96
    lda $2E
    inc $2E
    dex
    bmi @done
    jmp $8EEA
@done:
    rts
    COOP_RETRY
    AT $8EEA
    jmp dying
    SITE pit, $8F03                     ; vtr.coop.pit
    SITE shield, $8F72                  ; vtr.shadn.shield
    SITE damage, $8F84                  ; vtr.shadn.damage
    SITE rider_touch, $8FAD             ; vtr.coop.rider-touch

    AT $8FF8
straddle_call:
    ldy frame
    iny
    nop
    sty a:$0025             ; $8FFC: leaves with PC = $8FFF
    .assert * = $8FFF, error, "straddler"
    .byte $20               ; JSR $E482: its operand is page 113's $82 $E4

; Page 113.
    .byte $82, $E4          ; $9000
    rts                     ; $9002: where the JSR at $8FFF returns
    SITE hit_normal, $9024              ; vtr.coop.hit-normal
    SITE hit_piercing, $906A            ; vtr.coop.hit-piercing
    SITE hit_clear, $9093               ; vtr.coop.hit-clear
    SITE hit_reflected, $90E1           ; vtr.coop.hit-reflected

    AT $924D
inventory:                  ; vtr.player.inventory
    lda $2F
    clc
    adc #3
    sta $2F
    rts

    MENU_ENTRY
    MENU_OPEN
    AT $938C
form_loop:
    ldx #4
    lda #0
    nop
    .assert * = $9391, error, "site"
@head:                      ; vtr.menu.form-loop: the head of a loop of 4 turns
    clc
    adc #2
    dex
    bne @head
    sta $30
    rts
    MENU_FORMS

    SITE weapon_loop, $9465             ; vtr.menu.weapon-loop
    MENU_WEAPONS
    SITE tank_loop, $950F               ; vtr.menu.tank-loop
    MENU_TANKS
    SITE heal, $953D                    ; vtr.menu.heal
    AT $958A
confirm:                    ; vtr.menu.confirm, falling into vtr.menu.close
    inc site_visits
    nop
    SITE menu_close, $958E
    MENU_CONFIRM
    SITE personal_end, $95FD            ; vtr.menu.personal-end
    MENU_TANKS_BODY
    AT $962F
weapon_palettes:            ; palette id per weapon slot
    .byte $10, $11, $12, $13, $14, $15, $16, $17, $18, $19
    SITE form_confirm, $965F            ; vtr.menu.form-confirm
    AT $96C7
base_tile_sets:             ; tile set per form
    .byte $20, $21, $22
base_palette:
    .byte $10
    MENU_SETUP

    AT $9A14
robot_113:                  ; $9A18 is an instruction here too, without the site's bytes
    lda #1
    ldx #2
    .assert * = $9A18, error, "site"
    stx $31
    rts
    AT $A000

; ---- Bank 58: page 116 at $8000 ---------------------------------------------
.segment "B58"
.org $8000
    jmp dispatch_116        ; $8000: the far call's target
    jmp second_116          ; $8003
    AT $8018
    .byte <sel0_116, <sel1_116
    AT $8025
    .byte >sel0_116, >sel1_116
    AT $8030
dispatch_116:               ; the selector, masked
    lda selector
    and #$3F
    tax
    lda $8018,x
    sta far_ptr
    lda $8025,x
    sta far_ptr + 1
    jmp (far_ptr)
second_116:
    inc $34
    rts

    AT $8100
sel0_116:
    ldy #1
    sty $37
    NOPS_TO $8120
spawn:                      ; $8120, vtr.wide.spawn, reached by falling through
    lda $35
    clc
    adc #1
    sta $35
    jsr spawn_next          ; the game's own spawn: the object at its cursor
    NOPS_TO $8151
    jsr authored            ; $8151: a JSR into a site of the same function
    jsr spawn_next
    NOPS_TO $8185
    jsr authored            ; $8185
    rts
    VIEW_AUTHORED

    AT $81E0
sel1_116:
    ldx #0
    lda #5
    sta $39
    nop
    jsr created             ; $81E7
    rts
    AT $81F0
created:                    ; vtr.shadn.created: a normal shot (Y = 9) in slot X
    cpy #9
    bne @other
    tya
    sta player_state,x
@other:
    lda $36
    eor #$FF
    sta $36
    rts
    VIEW_SPAWN_WALK
    AT $A000

; ---- Bank 59: page 119 at $B000 (through R7) --------------------------------
.segment "B59"
.org $A000
    AT $BA3F
refill:
    lda $51                 ; the RAM-read step called
    clc
    adc #1
    sta $51
    ldx $51
    NOPS_TO $BA4B
    lda $0692,x             ; $BA4B: in place, $0692-$0791 is RAM
    sta $3C
    NOPS_TO $BA53
    and $00                 ; $BA53: in place
    sta $3D
    NOPS_TO $BA5B
    lda #$1B
    .assert * = $BA5D, error, "site"
    sta $0693               ; $BA5D, vtr.coop.ammo-refill, hook test in place
    NOPS_TO $BA63
    lda $0692               ; called
    and $0693
    and $0694
    and $0695
    lda $BA79,y             ; ROM: no RAM-read step
    nop
    lda #$1B
    .assert * = $BA75, error, "site"
    sta $0691               ; $BA75, vtr.coop.flit-refill: its check bytes run past the RTS
    rts
    .byte 1, 2, 3, 4, 5, 6, 7, 8

    AT $BE39
grant_119:                  ; vtr.coop.weapon-grant, the quarter's first instruction
    lda #$20
    sta $3E
    lda $F708,y
    sta $3F
    rts
    AT $C000

; ---- Bank 60: page 120 at $8000 ---------------------------------------------
.segment "B60"
.org $8000
    jmp dispatch_120        ; $8000
    jmp second_120          ; $8003
    AT $8040
dispatch_120:               ; the selector as it is: $41 or $42
    ldx selector
    lda sel_lo - $41,x
    sta far_ptr
    lda sel_hi - $41,x
    sta far_ptr + 1
    jmp (far_ptr)
sel_lo:
    .byte <sel41_120, <sel42_120
sel_hi:
    .byte >sel41_120, >sel42_120
second_120:
    dec $34
    rts

    AT $81A0
sel41_120:
    nop
    nop
    jsr far_call            ; $81A2: a far call from a far-called page
    .byte $00               ; $81A5: BRK; BRK + 2 is SAX $A420 at $81A7
    .assert * = $81A6, error, "plan seed"
    ldx #$8F                ; $81A6: the real continuation
    jsr inc_3a              ; $81A8: $20 $A4 $82
    lda #1
    NOPS_TO $81EE
    lda #2
    .assert * = $81F0, error, "site PC"
    sta $3B                 ; $81F0: not vtr.shadn.created's bytes
    rts

    AT $8200
sel42_120:
    lda frame
    and #$0F
    tax
    lda #0
    sta $0790,x             ; RAM no object table uses
    rts

    AT $82A4
inc_3a:
    inc $3A
    rts
    AT $A000

; ---- Bank 61: page 123 at $B000 (through R7) --------------------------------
.segment "B61"
.org $A000
    AT $BE39
grant_123:                  ; $BE39 without vtr.coop.weapon-grant's bytes
    inc $40
    rts
    AT $C000

; ---- Bank 62: pages 124 and 125 at $C000-$DFFF -------------------------------
.segment "B62"
.org $C000
nmi:                        ; $C000
    pha
    txa
    pha
    tya
    pha
    lda PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$88
    sta PPUCTRL
    lda frame
    and #1
    sta MIRRORING
    lda #$1E
    sta PPUMASK
    NOPS_TO $C024
    lda #0
    sta OAMADDR
    lda #>oam
    sta OAMDMA
    .assert * = $C02E, error, "site"
    lda frame               ; $C02E, vtr.view.dma: right after the DMA
    clc
    adc #1
    sta frame
    jsr upload_palette
    jsr stage_vblank
    lda #$50
    sta IRQ_LATCH
    sta IRQ_RELOAD
    sta IRQ_DISABLE
    sta IRQ_ENABLE
    jsr read_pad
    pla
    tay
    pla
    tax
    pla
    rti

    AT $C14C
irq:                        ; the MMC3 scanline IRQ, and BRK
    pha
    txa
    pha
    tsx
    lda $0103,x             ; the status pushed
    and #$10
    bne @brk
    sta IRQ_DISABLE         ; acknowledge
    sta IRQ_ENABLE
    inc irq_count
    jmp (irq_ptr)
@brk:
    inc brk_count
    jmp (irq_ptr)
irq_tail:                   ; $C167, reached only through JMP ($0006)
    .assert * = $C167, error, "plan seed"
    pla
    tax
    pla
    rti

; The palette buffer goes to the PPU when its counter moved; the scroll is
; set again after the address writes.
upload_palette:
    lda palette_count
    cmp palette_seen
    beq @done
    sta palette_seen
    lda #$3F
    sta PPUADDR
    lda #0
    sta PPUADDR
    ldx #0
@copy:
    lda palette_buf,x
    sta PPUDATA
    inx
    cpx #32
    bne @copy
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$88
    sta PPUCTRL
@done:
    rts

    AT $C400
read_pad:
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #8
@bit:
    lda JOY1
    dex
    bne @bit
    rts

    AT $C51E
start:                      ; entered from the reset code of page 127
    lda #<irq_tail
    sta irq_ptr
    lda #>irq_tail
    sta irq_ptr + 1
    ldx #0
@oam:
    txa
    sta oam,x
    inx
    bne @oam
    lda #$88                ; NMI, sprites at $1000: A12 rises every line
    sta PPUCTRL
    lda #$1E
    sta PPUMASK
    cli
main:
    jsr wait_frame
    jsr far_call
    .byte $00               ; page 116, selector 0 (BRK)
    .assert * = $C541, error, "plan seed"
    jsr far_call
    .byte $41               ; page 120, selector $41 (EOR (zp,X))
    .assert * = $C545, error, "plan seed"
    jsr far_call
    .byte $42               ; page 120, selector $42 (JAM)
    .assert * = $C549, error, "plan seed"
    jsr far_call
    .byte $01               ; page 116, selector 1 (ORA (zp,X))
    .assert * = $C54D, error, "plan seed"
    jsr bank_loop
    jsr $CFFD               ; AND #imm at $CFFF
    jsr set_far_ptr
    jsr straddle_call       ; JSR at $8FFF
    jsr inventory
    jsr sites
    jsr form_loop
    jsr weapons
    jsr robots
    jsr set_far_ptr
    jsr actor_end
    jsr brk_routine
    jsr ptr_store
    jsr new_game
    jsr hud
    jsr stage_frame
    jmp main

    SITE charge_start, $C5C7            ; vtr.coop.charge-start

    AT $C5F6
wait_frame:                 ; vtr.menu.wait: the head of a loop waiting for the NMI
    lda frame
    cmp last_frame
    beq wait_frame
    sta last_frame
    rts

    SITE wait_input, $C62B              ; vtr.menu.wait-input

set_far_ptr:                ; JMP ($0008) at $E482 goes to an RTS
    lda #<$E600
    sta far_ptr
    lda #>$E600
    sta far_ptr + 1
    rts

weapons:
    lda #7
    sta BANK_SELECT
    lda #59
    sta BANK_DATA           ; page 119 at $B000
    ldx #3
    ldy #2
    jsr refill
    jsr grant_119
    lda #7
    sta BANK_SELECT
    lda #61
    sta BANK_DATA           ; page 123 at $B000
    jsr grant_123
    lda #7
    sta BANK_SELECT
    lda #59
    sta BANK_DATA
    rts

robots:
    lda #6
    sta BANK_SELECT
    lda #49
    sta BANK_DATA           ; page 99 at $9000
    jsr robot_99
    jsr robot_jet_99
    lda #6
    sta BANK_SELECT
    lda #56
    sta BANK_DATA           ; page 113 at $9000
    jsr robot_113
    rts

ptr_store:                  ; STA ($0A),Y: CPU RAM on even frames, $A001 on odd ones
    lda frame
    and #1
    beq @ram
    lda #<RAM_PROTECT
    sta store_ptr
    lda #>RAM_PROTECT
    sta store_ptr + 1
    jmp @store
@ram:
    lda #$00
    sta store_ptr
    lda #$03
    sta store_ptr + 1
@store:
    ldy #0
    lda #$80
    sta (store_ptr),y
    lda #1
    sta $23
    rts
    COOP_FIXED

; The sites that only stand in their places, once a frame.
    AT $C700
sites:
    jsr view_fixture
    lda scenario
    beq @stand_ins
    jmp coop_frame
@stand_ins:
    jsr sites_56
    jsr charge_start
    jsr wait_input
    jsr global_scene
    jsr stage_begin
    jsr view_frame
    jsr room_door
    jsr room_down_left
    jsr room_down_right
    jsr room_up_left
    jsr room_up_right
    jsr room_right
    jsr room_left
    jsr room_end_right
    jsr room_end_left
    jsr room_end_down_right
    jsr room_end_down_left
    jsr room_end_up_right
    jsr room_end_up_left
    jsr source_loader
    jsr animation_stop
    jsr coop_begin
    jsr target_begin        ; into the loop after its end: one object turn, then out
    jsr cull
    jsr limit
    jsr death_music
    jsr boss_lethal
    jsr view_draw
    rts

    AT $C8C1
bank_loop:                  ; maps banks 58, 60 and 56 in turn and calls their $8003
    ldx #0
@turn:
    lda #6
    sta BANK_SELECT
    lda loop_banks,x
    sta BANK_DATA
    stx loop_x
    jsr coop_bank_entry
    ldx loop_x
    inx
    cpx #3
    bne @turn
    lda #56
    sta bank_r6
    rts
loop_banks:
    .byte 58, 60, 56

    AT $CB28
far_call:                   ; JSR far_call / .byte selector: returns past the byte
    tsx
    lda $0101,x
    sta ret_ptr
    clc
    adc #1
    sta $0101,x
    lda $0102,x
    sta ret_ptr + 1
    adc #0
    sta $0102,x
    ldy #1
    lda (ret_ptr),y
    sta selector
    lda bank_r6
    pha
    lda #6
    sta BANK_SELECT
    lda selector
    and #$40
    beq @b58
    lda #60
    bne @map
@b58:
    lda #58
@map:
    sta bank_r6
    sta BANK_DATA
    jsr $8000
    pla
    sta bank_r6
    ldx #6
    stx BANK_SELECT
    sta BANK_DATA
    rts
    VIEW_OBJECT_BANK

    AT $CD2E
new_game:
    ldx frame
    lda #$5A
    .assert * = $CD32, error, "site"
    sta $0700,x             ; $CD32, vtr.coop.new-game-inventory
    rts
    SITE global_scene, $CD67            ; vtr.coop.global-scene
    SITE stage_begin, $CDC3             ; vtr.coop.stage-begin
    COOP_SEAT_SETUP
    VIEW_HUD_METER

    AT $CFFD
    lda #$F7                ; $CFFD: leaves with PC = $CFFF
    .byte $29               ; $CFFF: AND #$03, the operand in page 125
; Page 125.
    .byte $03               ; $D000
    sta $22                 ; $D001
    rts

    SITE view_frame, $D1D4              ; vtr.view.frame
    AT $D1EB
hud:
    inc $29
    lda $29
    sta $0301
    .assert * = $D1F2, error, "site"
    rts                     ; $D1F2, vtr.view.hud: a site at an RTS
    SITE room_door, $D441               ; vtr.coop.room-door
    SITE room_down_left, $D53C          ; vtr.coop.room-down-left
    SITE room_down_right, $D583         ; vtr.coop.room-down-right
    SITE room_up_left, $D5CD            ; vtr.coop.room-up-left
    SITE room_up_right, $D60E           ; vtr.coop.room-up-right
    SITE room_right, $D64F              ; vtr.coop.room-right
    SITE room_left, $D6AF               ; vtr.coop.room-left
    SITE room_end_right, $D75A          ; vtr.coop.room-end-right
    SITE room_end_left, $D7AE           ; vtr.coop.room-end-left
    SITE room_end_down_right, $D7EB     ; vtr.coop.room-end-down-right
    SITE room_end_down_left, $D828      ; vtr.coop.room-end-down-left
    SITE room_end_up_right, $D86D       ; vtr.coop.room-end-up-right
    SITE room_end_up_left, $D8AA        ; vtr.coop.room-end-up-left
    AT $DC4E
source_loader:              ; the section loader, ending at vtr.coop.source-loaded
    sty loader_page         ; Y: the page whose section to load
    ldy #0
    NOPS_TO $DC5A
    SITE source_loaded, $DC5A
    VIEW_ROUTINES
    AT $E000

; ---- Bank 63: pages 126 and 127 at $E000-$FFFF ------------------------------
.segment "B63"
.org $E000
    SITE view_begin, $E1DD              ; vtr.view.begin
    COOP_SEAT_UPDATE
    SITE animation_stop, $E24B          ; vtr.coop.animation-stop
    AT $E263
view_actor:                 ; vtr.view.actor: the JSR to the emitter
    jsr emitter
    rts
    AT $E27A
complete:                   ; vtr.view.complete, falling into vtr.view.complete-full
    inc site_visits
    NOPS_TO $E283
    SITE complete_full, $E283
    VIEW_EMITTER
    SITE part0, $E349                   ; vtr.view.part0
    SITE part1, $E387                   ; vtr.view.part1
    SITE part2, $E3C6                   ; vtr.view.part2
    SITE part3, $E40E                   ; vtr.view.part3
    COOP_ACTOR_LOOP

    AT $E470
actor_end:
    tsx
    stx $2A
    lda frame
    and #3
    sta $2B
    txs
    .assert * = $E47A, error, "site"
@site:                      ; $E47A, vtr.coop.actor-end, hook test in place
    dec $2B
    lda $2B
    and #7
    beq @site               ; back to the site by a taken branch
    .assert * = $E482, error, "site"
    jmp (far_ptr)           ; $E482: vtr.shadn.actor and vtr.coop.suspended-body
    COOP_ACTOR_NEXT

    SITE cull, $E4A5                    ; vtr.wide.cull
    SITE limit, $E510                   ; vtr.shadn.limit
    SITE animation, $E522               ; vtr.view.animation
    SITE animation_update, $E55D        ; vtr.view.animation-update

    AT $E600
    rts

    AT $E610
brk_routine:
    lda #1
    brk
    .byte $EA               ; skipped: BRK resumes at BRK + 2
    sta $2C
    rts
    COOP_ROUTINES

    SITE death_music, $ED40             ; vtr.coop.death-music
    SITE boss_lethal, $EFAB             ; vtr.coop.boss-lethal

    AT $F400
    VIEW_STAGE

    AT $F708
weapon_tile_sets:           ; per weapon slot; slot 0 has none
    .byte 0, 1, 2, 3, 4, 5, 6, 7, 8, 9

    AT $FF70
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    lda #$40
    sta JOY2                ; no APU frame IRQ
@vbl1:
    bit PPUSTATUS
    bpl @vbl1
@vbl2:
    bit PPUSTATUS
    bpl @vbl2
    lda #0
    tax
@clear:                     ; RAM starts cleared, as the game's does
    sta $00,x
    sta $0100,x
    sta $0200,x
    sta $0300,x
    sta $0400,x
    sta $0500,x
    sta $0600,x
    sta $0700,x
    inx
    bne @clear
    lda #6
    sta BANK_SELECT
    lda #56
    sta bank_r6
    sta BANK_DATA
    lda #7
    sta BANK_SELECT
    lda #59
    sta BANK_DATA
    lda #$80
    sta RAM_PROTECT
    jsr player_setup
    jmp start

player_setup:               ; a standing player with the default weapon and slots 1-4 and 9
    ldx #5                  ; CHR RAM seen whole: 2 KB banks 0 and 2, 1 KB banks 4-7
@chr:
    stx BANK_SELECT
    lda chr_banks,x
    sta BANK_DATA
    dex
    bpl @chr
    lda #4
    sta player_state
    lda #$38
    sta player_pose
    lda #$80
    ldx #5
@slot:
    sta weapon_slots,x
    inx
    cpx #9
    bne @slot
    rts
chr_banks:
    .byte 0, 2, 4, 5, 6, 7

    AT $FFFA
    .word nmi, reset, irq
