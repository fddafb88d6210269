; A stand-in for the RAM Adapter BIOS, written for the tests: it drives the
; disk registers the way a BIOS does. At reset it turns the disk and sound
; registers on, waits on a timer IRQ, starts the motor, waits for the drive
; to scan, reads the disk-info block (checking "*NINTENDO-HVC*" and the
; block CRC), the file-amount block, and each file header and file into
; PRG RAM, CHR RAM or VRAM by its kind, then jumps through the program's
; reset vector at $DFFC. The program calls back through the table at $E000.
; Loading checks the disk's ID against the 10 bytes $00/$01 points to ($FF
; matches anything) with the call at $E445 to $E6E3, where the RAM Adapter
; BIOS has its own: the disk assistant watches that call.
;
; $0100      nonzero ($80) while the BIOS owns the interrupts
; $0101      error code: 0 none, 1 no disk, 2 not a disk, 3 bad CRC,
;            4 unexpected block, 5 another disk's ID
; $0120-     the disk-info block; $0160- the file header last read

.include "nes.inc"

bios_mode  = $0100
bios_error = $0101
irq_seen   = $0102
file_count = $0103
file_index = $0104
target     = $0105
info       = $0120
header     = $0160    ; file number, id, name (8), address, size, kind

DISK_REGS   = $4023
WRITE_DATA  = $4024
CONTROL     = $4025
STATUS      = $4030
READ_DATA   = $4031
DRIVE       = $4032

; $4025 values: motor (bit 0), transfer reset (1), read (2), CRC control
; (4), transfer (6); mirroring vertical (bit 3 clear).
C_STOP      = $06
C_READ      = $05
C_READ_XFER = $45
C_READ_CRC  = $55
C_WRITE     = $01
C_WRITE_XFER = $41
C_WRITE_CRC = $51

.segment "ZEROPAGE"
ptr:    .res 2
count:  .res 2
kind:   .res 1      ; 0 PRG RAM through ptr, 1 / 2 the PPU, $FF discard
code:   .res 1

.segment "CODE"
; The call table.
    jmp disk_id     ; $E000 reserved for the disk-ID check: carry clear
    jmp write_file  ; $E003 A = file index: write that file back from RAM
    jmp load_files  ; $E006 load every file of the disk whose ID $00/$01
                    ; points to; carry set on failure

disk_id:
    clc
    rts

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    lda #$40                ; no APU frame IRQ
    sta $4017
    lda #$80
    sta bios_mode
    lda #0
    sta bios_error
@vbl1:
    bit PPUSTATUS
    bpl @vbl1
@vbl2:
    bit PPUSTATUS
    bpl @vbl2
    lda #$03        ; disk and sound registers on
    sta DISK_REGS
    ; One timer IRQ, 2000 cycles away, before the motor starts.
    lda #0
    sta irq_seen
    lda #<2000
    sta $4020
    lda #>2000
    sta $4021
    lda #$02
    sta $4022
    cli
@timer:
    lda irq_seen
    beq @timer
    sei
    lda #<any_disk          ; boot from whatever disk is in
    sta $00
    lda #>any_disk
    sta $01
    jsr load_files
    bcs failed
    lda #0
    sta bios_mode
    jmp ($DFFC)

failed:
    lda #C_STOP
    sta CONTROL
@halt:
    jmp @halt

; ---- Disk access ------------------------------------------------------------

; Motor on from the start of the side; waits until the drive scans.
; Carry set (error 1) when no disk is in the drive.
start_motor:
    lda #C_STOP
    sta CONTROL
    lda DRIVE
    lsr a
    bcs @empty
    lda #C_READ
    sta CONTROL
@wait:
    lda DRIVE
    and #$02
    bne @wait
    clc
    rts
@empty:
    lda #1
    sta bios_error
    sec
    rts

; Waits for a byte: returns it in A.
read_byte:
    lda STATUS
    and #$02
    beq read_byte
    lda READ_DATA
    rts

; Reads the block with code `code` and `count` bytes after the code into
; `kind`'s destination, then checks its CRC. Carry set on failure.
read_block:
    jsr pause               ; a byte with transfer off ends the last block
    lda #C_READ_XFER
    sta CONTROL
    jsr read_byte          ; the gap-end mark
    jsr read_byte
    cmp code
    beq @body
    lda #4
    sta bios_error
    sec
    rts
@body:
    ldy #0
@next:
    lda count
    ora count+1
    beq @crc
    jsr read_byte
    ldx kind
    bmi @stored
    bne @ppu
    sta (ptr),y
    inc ptr
    bne @stored
    inc ptr+1
    jmp @stored
@ppu:
    sta PPUDATA
@stored:
    lda count
    bne @low
    dec count+1
@low:
    dec count
    jmp @next
@crc:
    jsr read_byte          ; the first CRC byte
    lda #C_READ_CRC
    sta CONTROL
@second:
    lda STATUS
    tax
    and #$02
    beq @second
    lda READ_DATA
    lda #C_READ
    sta CONTROL
    txa
    and #$10
    beq @good
    lda #3
    sta bios_error
    sec
    rts
@good:
    clc
    rts

; The disk-info block into `info`, checked; then the file count.
read_head:
    lda #1
    sta code
    lda #<info
    sta ptr
    lda #>info
    sta ptr+1
    lda #55
    sta count
    lda #0
    sta count+1
    sta kind
    jsr read_block
    bcs @out
    ldx #13
@cmp:
    lda info, x
    cmp hvc, x
    bne @not_disk
    dex
    bpl @cmp
    lda #2
    sta code
    lda #<file_count
    sta ptr
    lda #>file_count
    sta ptr+1
    lda #1
    sta count
    lda #0
    sta count+1
    sta kind
    jmp read_block
@not_disk:
    lda #2
    sta bios_error
    sec
@out:
    rts

hvc: .byte "*NINTENDO-HVC*"

; The next file header into `header`, and its data block set up: `ptr`,
; `count` and `kind` from the header.
read_header:
    lda #3
    sta code
    lda #<header
    sta ptr
    lda #>header
    sta ptr+1
    lda #15
    sta count
    lda #0
    sta count+1
    sta kind
    jsr read_block
    bcs @out
    lda header+10
    sta ptr
    lda header+11
    sta ptr+1
    lda header+12
    sta count
    lda header+13
    sta count+1
    lda header+14
    sta kind
    beq @ready
    lda ptr+1              ; CHR RAM and VRAM: through the PPU address
    sta PPUADDR
    lda ptr
    sta PPUADDR
@ready:
    lda #4
    sta code
    clc
@out:
    rts

; From the start of the side through the file-amount block: the files
; follow. Carry set on failure.
open_disk:
    jsr start_motor
    bcs @out
    jsr read_head
    lda #0
    sta file_index
@out:
    rts

load_files:
    jsr open_disk
    bcs @out
    jsr id_call
    bcs @out
@file:
    lda file_index
    cmp file_count
    beq @done
    jsr read_header
    bcs @out
    jsr read_block
    bcs @out
    inc file_index
    jmp @file
@done:
    lda #C_STOP
    sta CONTROL
    clc
@out:
    rts

; Writes file A back from where it was loaded (PRG RAM files only): finds
; its header, then writes its data block in place of the one on the disk.
write_file:
    sta target
    jsr open_disk
    bcs @out
@file:
    lda file_index
    cmp file_count
    beq @missing
    jsr read_header
    bcs @out
    lda file_index
    cmp target
    beq @write
    lda #$FF
    sta kind
    jsr read_block
    bcs @out
    inc file_index
    jmp @file
@missing:
    lda #4
    sta bios_error
    sec
@out:
    rts
@write:
    lda #C_WRITE           ; a little gap of zeros first
    sta CONTROL
    ldx #8
@gap:
    jsr wait_taken
    dex
    bne @gap
    lda #$80               ; the gap-end mark
    sta WRITE_DATA
    lda #C_WRITE_XFER
    sta CONTROL
    jsr wait_taken
    lda #4
    sta WRITE_DATA
    jsr wait_taken
    ldy #0
@next:
    lda count
    ora count+1
    beq @crc
    lda (ptr),y
    sta WRITE_DATA
    jsr wait_taken
    inc ptr
    bne @count
    inc ptr+1
@count:
    lda count
    bne @low
    dec count+1
@low:
    dec count
    jmp @next
@crc:
    lda #C_WRITE_CRC       ; the drive writes the two CRC bytes
    sta CONTROL
    jsr pause
    lda #C_WRITE           ; and zeros behind them
    sta CONTROL
    ldx #4
@tail:
    jsr wait_taken
    dex
    bne @tail
    lda #C_STOP
    sta CONTROL
    clc
    rts

; About two bytes' time (some 400 cycles).
pause:
    ldx #80
@loop:
    nop
    dex
    bne @loop
    rts

; Waits until the drive has taken the byte in $4024.
wait_taken:
    lda STATUS
    and #$02
    beq wait_taken
    rts

any_disk: .res 10, $FF

; ---- The disk-ID check ------------------------------------------------------

.segment "IDCALL"
id_call:
    jsr check_disk_id
    rts

.segment "IDCHECK"
; The disk-info block's ID (its bytes 15-24) against the wanted one; carry
; set (error 5) when another disk is in.
check_disk_id:
    ldy #0
@byte:
    lda ($00), y
    cmp #$FF
    beq @next
    cmp info + 14, y
    bne @other
@next:
    iny
    cpy #10
    bne @byte
    clc
    rts
@other:
    lda #C_STOP
    sta CONTROL
    lda #5
    sta bios_error
    sec
    rts

; ---- Interrupts -------------------------------------------------------------

nmi:
    bit bios_mode
    bmi @own
    jmp ($DFFA)
@own:
    rti

irq:
    bit bios_mode
    bmi @own
    jmp ($DFFE)
@own:
    pha
    lda STATUS             ; acknowledges the timer
    inc irq_seen
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq
