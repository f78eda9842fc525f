; Bank 0: the 3-byte record copy of the position copies (2771-2783) and the velocity codes of the object
; scripts (294F-2976). Velocities are signed 8.8 pixels per frame.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	script_speed_table  = 0x2977	; 32 words, the velocities of codes 70h-8Fh

	.area _BANK00_OBJECT_RECORDS (ABS)

	.org 0x2771
; func_2771: copies the 3-byte record at HL + 3 x BC to HL + 3 x DE. Out: A = the first byte copied, HL = HL +
; 3 x DE + 2; BC, DE unchanged.
copy_record3::
func_2771::
	push	bc
	push	hl
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	b,(hl)
	inc	hl
	ld	c,(hl)
	pop	hl
	add	hl,de
	add	hl,de
	add	hl,de
	ld	(hl+),a
	ld	(hl),b
	inc	hl
	ld	(hl),c
	pop	bc
	ret

	.org 0x294f
; func_294f: DE = the velocity of code A: codes 70h-8Fh from script_speed_table (HL then at the entry's high
; byte), every other code the signed code x 32 (08h one pixel a frame; HL unchanged). BC unchanged; A, F not
; defined. The table address is formed as base + index with the carry taken into H by ADC, the form that
; fills 294F-2976.
velocity_of_code::
func_294f::
	cp	#0x70
	jr	c,velocity_computed
	cp	#0x90
	jr	nc,velocity_computed
	sub	#0x70
	add	a,a
	ld	hl,#script_speed_table
	add	a,l
	ld	l,a
	ld	a,h
	adc	a,#0
	ld	h,a
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	ret
velocity_computed:
	ld	d,a
	ld	e,#0
	sra	d
	rr	e
	sra	d
	rr	e
	sra	d
	rr	e
	ret
