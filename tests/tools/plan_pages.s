; Designed pages for the translator's tests. Every address below is part of
; the design: the tests list the entry sets these pages must give.
.include "nes.inc"
INES_HEADER 4, 1, 4, 0, 0

; ---- Page 0, translated at $8000; seeds $8000, $8031, $8FFC ---------------
.segment "P0"
.org $8000
        lda #$01        ; $8000
        jsr sub         ; $8002: the callee skips the byte after the call
        .byte $41       ; $8005: decoded as EOR ($EA,X), two bytes
        nop             ; $8006: the true return point, inside that EOR
        jmp brk_case    ; $8007
        .res $8010 - *, $FF
sub:    rts             ; $8010
        .res $8020 - *, $FF
brk_case:
        brk             ; $8020: RTI resumes at $8022
        .byte $02       ; $8021: the byte BRK skips (a JAM if decoded)
        ldx #$05        ; $8022
loop1:  dex             ; $8024
        bne loop1       ; $8025
        .byte $02       ; $8027: JAM ends the run
        nop             ; $8028: not reached
        .res $8030 - *, $FF
loop2:  inx             ; $8030: reached only by the branch at $8033
        cpx #$10        ; $8031: seed
        bne loop2       ; $8033
        jsr $C000       ; $8035: target outside the window
        bne $7FF0       ; $8038: taken target outside the window
        jmp $9005       ; $803A: into page 1's window, which is not this page
        .res $8FFC - *, $FF
        ldy #$00        ; $8FFC: seed
        nop             ; $8FFE
        .byte $20       ; $8FFF: JSR $1234, its operand in page 1

; ---- Page 1, at $9000: the operand of the JSR at $8FFF ------------------
.segment "P1"
.org $9000
        .byte $34, $12

; ---- Page 2, also at $8000: other bytes at the same addresses -------------
.segment "P2"
.org $8000
        lda #$02        ; $8000
        sta $10         ; $8002
        rts             ; $8004

; ---- Pages 12 to 15, the fixed bank $C000-$FFFF; seeds: the vectors -------
.segment "P12"
.org $C000
reset:  sei             ; $C000
        jmp before      ; $C001
        .res $C3FF - *, $FF
        lda #$07        ; $C3FF: its operand is the first byte of quarter $C400
        jmp $8000       ; $C401: outside the region
        .res $CFFD - *, $FF
before: ldx #$00        ; $CFFD
        .byte $A9       ; $CFFF: LDA #$03, its operand at $D000 in page 13

.segment "P13"
.org $D000
        .byte $03       ; $D000
        jmp $C3FF       ; $D001

.segment "P14"
.org $E000
nmi:    rti             ; $E000
        .res $E020 - *, $FF
irq:    jmp ($0010)     ; $E020

.segment "P15"
.org $F000
        .res $FFFA - *, $FF
        .word nmi, reset, irq   ; $FFFE holds $20 (JSR) and $FFFF $E0
