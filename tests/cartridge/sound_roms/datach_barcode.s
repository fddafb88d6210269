; Datach (mapper 157) barcode reader: waits for the first module of a
; barcode (bit 3 of $6000 rising with $800D bit 7 set), then samples bit 3
; in the middle of each of 160 modules of 1000 CPU cycles and stores the
; samples ($08 space, $00 bar) at $0300-$039F; $02FF = 1 when done.
; NMI stays off so that nothing disturbs the sampling loop's timing.
.include "sound_common.inc"
INES_HEADER 1, 0, 157, 0, 0

MODULES = 160

.segment "CODE"
reset:
    SOUND_FIXTURE_START
    lda #0
    sta $02FF
    lda #$80            ; reads of $6000 show the reader and the EEPROM line
    sta $800D
wait_start:
    lda $6000
    and #$08
    beq wait_start
    ldy #95             ; about half a module: 5 * 95 + 1 cycles
:   dey
    bne :-
    ldx #0
; 1000 cycles per sample: 20 in the body, 980 in the delay.
sample:
    lda $6000           ; 4
    and #$08            ; 2
    sta $0300,x         ; 5
    inx                 ; 2
    cpx #MODULES        ; 2
    beq done            ; 2 while not taken
    ldy #195            ; 2 + 5 * 195 - 1
:   dey
    bne :-
    nop                 ; 2
    nop                 ; 2
    jmp sample          ; 3
done:
    lda #1
    sta $02FF
forever:
    jmp forever
