; Small programs for the run loop: a main loop that counts, and subroutines
; that return, unwind the stack, jam, or never return. A jump table at $C000
; gives the test fixed entry points.
.include "nes.inc"
INES_HEADER 1, 1, 0, 1, 0

.segment "CODE"
    jmp reset       ; $C000
    jmp sub_store   ; $C003
    jmp sub_unwind  ; $C006
    jmp sub_jam     ; $C009
    jmp sub_loop    ; $C00C

reset:
    sei
    cld
    ldx #$FF
    txs
main:
    inc $10
    bne main
    inc $11
    jmp main

sub_store:          ; returns with $42 in $20
    lda #$42
    sta $20
    rts

sub_unwind:         ; pulls its return address and one byte more
    pla
    pla
    pla
    rts

sub_jam:
    .byte $02

sub_loop:
    jmp sub_loop

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
