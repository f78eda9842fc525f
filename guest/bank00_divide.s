; Bank 0: two small services that bank-1 code calls (3410-3420, 375D-3767): the fraction of two distances and
; the reset of the capture effect's three entries.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_DIVIDE (ABS)

	.org 0x3410
; func_3410: A = dividend, D = divisor: A = eight quotient bits of A / D by restoring division (A doubled in
; 8 bits, the carry out unused; D subtracted when A >= D): A x 256 / D for A < D <= 80h, FFh for D = 0. Each bit
; enters C as it is found (CCF turns the compare's borrow into it). BC preserved; D, E, HL unchanged.
fraction_divide::
func_3410::
	push	bc
	ld	b,#8
divide_bit:
	add	a,a
	cp	d
	jr	c,divide_no_subtract
	sub	d
divide_no_subtract:
	ccf
	rl	c
	dec	b
	jr	nz,divide_bit
	ld	a,c
	pop	bc
	ret

	.org 0x375d
; func_375d: clears capture_effect_group (D3F9-D3FE), the entries the capture pass restarts when 0.
; Out: A = 0, C = 0, HL = D3FF, Z set; B, DE unchanged.
clear_capture_effects::
func_375d::
	xor	a
	ld	hl,#capture_effect_group
	ld	c,#6
clear_capture_byte:
	ld	(hl+),a
	dec	c
	jr	nz,clear_capture_byte
	ret
