; Hook sites on NROM: a loop that calls a subroutine whose first instruction
; is a site, with a second site at the instruction after the JSR.
.include "nes.inc"

INES_HEADER 1, 1, 0, 1, 0

.segment "CODE"
reset:                      ; $C000
    sei
    ldx #$FF
    txs
loop:                       ; $C004
    jsr sub
after:                      ; $C007: a site whose check bytes do not match
    inc $40
    jmp loop
sub:                        ; $C00C: the subroutine's site
    inc $41
    rts
other:                      ; $C00F: a site declared without a name
    inc $42
    rts
nmi:                        ; $C012
    inc $43
    rti

.segment "VECTORS"
    .word nmi, reset, nmi
