; Bank 0: the decompressor (20C1-21CD). Room maps, cell sets, tiles, tile maps and the sound driver's table are
; kept as compressed streams: commands read from increasing addresses, each opened by a control byte, the
; control byte FFh ending the stream.
;   control 00h-DFh (short): command = control AND E0h, N = (control AND 1Fh) + 1
;   control E0h-FEh (long):  command = (control << 3) AND E0h, N = ((control AND 03h) << 8 | next byte) + 1
;   00h literal (N bytes), 20h run (1 byte, N times), 40h pair run (2 bytes, N times), 60h counting run (b, b+1,
;   ...), 80h copy, A0h copy with each byte's bit order reversed, C0h copy from decreasing addresses, E0h (long
;   only) copy. A copy's operand is an offset, high byte first, from the first byte of this decompression's
;   output (decomp_base); copies read the bytes one at a time, so a copy from just behind the write position
;   repeats a pattern.
; The four byte commands store through decomp_emit_routine in WRAM (written by func_21bb), one call per byte;
; the copies store themselves.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_DECOMPRESS (ABS)

	.org 0x20c1
; func_20c1: far decompression: maps bank C (the bank register written twice), expands the stream at HL to DE,
; maps the caller's bank again. Out: A = the caller's bank, F as at entry; BC, DE, HL as func_20da leaves them.
far_decompress::
func_20c1::
	ld	a,(rom_bank_shadow)
	push	af
	ld	a,c
	ld	(rom_bank_shadow),a
	ld	(ROM_BANK_SELECT),a
	ld	(ROM_BANK_SELECT),a
	call	decompress
	pop	af
	RESTORE_BANK
	ret

; func_20da: expands the stream at HL (in the mapped memory) to DE. Out: A = FFh, Z set; HL = the end byte;
; DE = after the last byte written; decomp_base = the destination; BC = 0 after any command, else unchanged.
; A command's count is prepared as B + 1, C + 1, and its body runs while DEC C, or else DEC B, leaves non-zero.
; The jumps between the steps are absolute, which puts the closing jump back to the control byte at 21A2.
decompress::
func_20da::
	ld	a,e
	ld	(decomp_base),a
	ld	a,d
	ld	(decomp_base+1),a
decomp_next:
	ld	a,(hl)
	cp	#0xff
	ret	z
	and	#0xe0
	cp	#0xe0
	jr	nz,decomp_short
	ld	a,(hl+)			; long form: length bits 1-0 of the control byte, then the length byte
	ld	c,a
	and	#0x03
	ld	b,a
	ld	a,c
	rlca
	rlca
	rlca
	and	#0xe0			; command from bits 4-2
	ld	c,(hl)
	inc	hl
	inc	bc
	jr	decomp_count
decomp_short:
	ld	a,(hl+)
	ld	b,a
	and	#0x1f
	inc	a
	ld	c,a
	ld	a,b
	and	#0xe0
	ld	b,#0
decomp_count:
	inc	b
	inc	c
	bit	7,a
	jp	nz,decomp_copy
	cp	#0x20
	jp	z,decomp_run
	cp	#0x40
	jp	z,decomp_pairs
	cp	#0x60
	jp	z,decomp_counting
decomp_literal:
	dec	c
	jr	nz,literal_byte
	dec	b
	jp	z,decomp_next
literal_byte:
	ld	a,(hl+)
	call	decomp_emit_routine
	jr	decomp_literal
decomp_run:
	ld	a,(hl+)
run_next:
	dec	c
	jr	nz,run_byte
	dec	b
	jp	z,decomp_next
run_byte:
	call	decomp_emit_routine
	jr	run_next
decomp_pairs:
	dec	c
	jr	nz,pair_bytes
	dec	b
	jr	z,pairs_done
pair_bytes:
	ld	a,(hl+)
	call	decomp_emit_routine
	ld	a,(hl-)
	call	decomp_emit_routine
	jr	decomp_pairs
pairs_done:
	inc	hl
	inc	hl
	jp	decomp_next
decomp_counting:
	ld	a,(hl+)
counting_next:
	dec	c
	jr	nz,counting_byte
	dec	b
	jp	z,decomp_next
counting_byte:
	call	decomp_emit_routine
	inc	a
	jr	counting_next
; Copies: HL (at the offset's high byte) kept on the stack; the source is decomp_base + offset.
decomp_copy:
	push	hl
	push	af
	ld	a,(hl+)
	ld	l,(hl)
	ld	h,a
	ld	a,(decomp_base)
	add	a,l
	ld	l,a
	ld	a,(decomp_base+1)
	adc	a,h
	ld	h,a
	pop	af
	cp	#0xa0
	jr	z,copy_mirrored
	cp	#0xc0
	jr	z,copy_backward
copy_forward:				; 80h and E0h
	dec	c
	jr	nz,forward_byte
	dec	b
	jr	z,copy_done
forward_byte:
	ld	a,(hl+)
	ld	(de),a
	inc	de
	jr	copy_forward
copy_mirrored:
	dec	c
	jr	nz,mirrored_byte
	dec	b
	jr	z,copy_done
mirrored_byte:
	ld	a,(hl+)
	push	bc
	ld	b,#8
mirror_bit:				; the lowest bit out of A, into the lowest bit of C, which shifts left
	srl	a
	rl	c
	dec	b
	jr	nz,mirror_bit
	ld	a,c
	pop	bc
	ld	(de),a
	inc	de
	jr	copy_mirrored
copy_backward:
	dec	c
	jr	nz,backward_byte
	dec	b
	jr	z,copy_done
backward_byte:
	ld	a,(hl-)
	ld	(de),a
	inc	de
	jr	copy_backward
copy_done:
	pop	hl
	inc	hl
	inc	hl
	jp	decomp_next

; 21A5: the nibble-swapping form: the output routine becomes SWAP A, LD (DE),A, SWAP A, INC DE, RET for one
; decompression (HL = stream, DE = destination), then func_21bb restores it. Byte commands store each byte
; with its halves exchanged; copies store what they read.
decompress_swapped::
	ld	a,#0xcb
	ld	(decomp_emit_routine),a
	ld	(decomp_emit_routine+3),a
	ld	a,#0x37
	ld	(decomp_emit_routine+1),a
	ld	(decomp_emit_routine+4),a
	call	decompress
	jp	decomp_emit_setup

; func_21bb: writes the plain output routine NOP, NOP, LD (DE),A, NOP, NOP, INC DE, RET at D099-D09F.
; Out: A = C9h, HL = D09Fh.
decomp_emit_setup::
func_21bb::
	ld	hl,#decomp_emit_routine
	xor	a
	ld	(hl+),a
	ld	(hl+),a
	ld	a,#0x12
	ld	(hl+),a
	xor	a
	ld	(hl+),a
	ld	(hl+),a
	ld	a,#0x13
	ld	(hl+),a
	ld	a,#0xc9
	ld	(hl),a
	ret
