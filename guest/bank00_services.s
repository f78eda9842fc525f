; Bank 0: small services that code of every bank calls: hiding the sprite entries the frame did not fill
; (193B), multiplication (1C52), decimal digits (1C6B, 1C7D), pixels to cells (1CCB), 16-bit helpers
; (1CE0, 1CED, 1CF7) and the pseudo-random generator (1D01).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_SERVICES (ABS)

	.org 0x193b
; func_193b: hides (Y = 0) the shadow_oam entries from oam_fill_offset to the end; all 40 when oam_prev_fill
; is FFh (then oam_prev_fill = A0h, oam_fill_offset = 0), else oam_prev_fill = oam_fill_offset. The loop stores
; before it tests, so it ends only when the low byte of HL is A0h after a step: an offset of A0h or more runs
; on through C0A0-C19C. Out: A = A0h, B = 0, C = A0h, DE = 0004h, HL changed; F changed.
hide_unused_sprites::
func_193b::
	ld	a,(oam_prev_fill)
	cp	#0xff
	jr	nz,hide_from_fill
	ld	a,#0xa0
	ld	(oam_prev_fill),a
	xor	a
	ld	(oam_fill_offset),a
	jr	hide_start
hide_from_fill:
	ld	a,(oam_fill_offset)
	ld	(oam_prev_fill),a
hide_start:
	ld	c,#0xa0
	ld	h,#>shadow_oam		; HL = C000 + start
	ld	l,a
	ld	de,#4
	ld	b,#0
hide_entry:
	ld	(hl),b
	add	hl,de
	ld	a,l
	cp	c
	jr	nz,hide_entry
	ret

	.org 0x1c52
; func_1c52: BC = B x E (16-bit), shift and add from E's top bit down. Out: E = 0; AF, HL, D preserved.
; C is cleared from the just-cleared L (LD C,L), which keeps the routine at 1C52-1C6A.
multiply_b_by_e::
func_1c52::
	push	af
	push	hl
	ld	hl,#0
	ld	c,l			; BC = B x 256
	ld	a,#8
multiply_bit:
	srl	b
	rr	c
	sla	e
	jr	nc,multiply_next
	add	hl,bc
multiply_next:
	dec	a
	jr	nz,multiply_bit
	ld	b,h
	ld	c,l
	pop	hl
	pop	af
	ret

; func_1c6b: A (0-255) to decimal: C = hundreds, B = tens, A = ones. F changed.
byte_to_decimal::
func_1c6b::
	ld	bc,#0xffff
byte_hundreds:
	inc	c
	sub	a,#100
	jr	nc,byte_hundreds
	add	a,#100
byte_tens:
	inc	b
	sub	a,#10
	jr	nc,byte_tens
	add	a,#10
	ret

; func_1c7d: the 24-bit value A (high), B, C (low) to its five low decimal digits in digit_buffer
; (ten-thousands first); the ten-thousands count is 8 bits. Out: A, F, BC, DE, HL changed. The borrow from HL
; goes into A by CCF / SBC A,0 (one decrement when the 16-bit step borrowed), which keeps the routine at
; 1C7D-1CCA.
value_to_digits::
func_1c7d::
	ld	h,b
	ld	l,c
	ld	de,#0
	ld	bc,#0xd8f0		; -10,000
digits_ten_thousands:
	inc	d
	add	hl,bc			; carry = no borrow out of HL
	ccf
	sbc	a,#0			; A = A - 1 when HL borrowed
	jr	nc,digits_ten_thousands	; until A borrows: one subtraction too many
	dec	d
	ld	bc,#10000
	add	hl,bc
	adc	a,#0
	ld	bc,#0xfc18		; -1,000
digits_thousands:
	inc	e
	add	hl,bc
	jr	c,digits_thousands
	dec	e
	ld	bc,#1000
	add	hl,bc
	ld	a,d
	ld	(digit_buffer),a
	ld	a,e
	ld	(digit_buffer+1),a
	ld	de,#0
	ld	bc,#0xff9c		; -100
digits_hundreds:
	inc	d
	add	hl,bc
	jr	c,digits_hundreds
	dec	d
	ld	bc,#100
	add	hl,bc
	ld	a,l
digits_tens:
	inc	e
	sub	a,#10
	jr	nc,digits_tens
	dec	e
	add	a,#10
	ld	(digit_buffer+4),a
	ld	a,e
	ld	(digit_buffer+3),a
	ld	a,d
	ld	(digit_buffer+2),a
	ret

; func_1ccb: BC = HL >> 4 (12 bits: pixels to 16-pixel cells). AF, DE, HL preserved. The swapped H is kept in
; B and used twice, which keeps the routine at 1CCB-1CDF.
pixels_to_cells::
func_1ccb::
	push	af
	ld	a,l
	and	#0xf0
	swap	a
	ld	c,a
	ld	a,h
	swap	a
	ld	b,a
	and	#0xf0
	or	c
	ld	c,a
	ld	a,b
	and	#0x0f
	ld	b,a
	pop	af
	ret

; func_1ce0: HL = HL - BC. Out: A = the new H, F from the high-byte subtraction (carry = borrow); DE preserved.
subtract_bc_from_hl::
func_1ce0::
	push	de
	ld	d,b
	ld	e,c
	ld	a,l
	sub	a,e
	ld	l,a
	ld	a,h
	sbc	a,d
	ld	h,a
	pop	de
	ret
; Open: 2 bytes (1CEB-1CEC) whose content is not known; never executed.
	.db	0xff, 0xff

; func_1ced: adds the word C (low), B (high) to the word at HL stored high byte first. Reached only through the
; dispatch table. Out: A = new high byte; HL, DE preserved.
add_word_high_first::
func_1ced::
	push	de
	inc	hl
	ld	a,(hl)
	add	a,c
	ld	(hl-),a
	ld	a,(hl)
	adc	a,b
	ld	(hl),a
	pop	de
	ret

; func_1cf7: subtracts the word B (low), C (high) from the word at HL stored high byte first. Reached only
; through the dispatch table. Out: A = new high byte; HL, DE preserved.
subtract_word_high_first::
func_1cf7::
	push	de
	inc	hl
	ld	a,(hl)
	sub	a,b
	ld	(hl-),a
	ld	a,(hl)
	sbc	a,c
	ld	(hl),a
	pop	de
	ret

; func_1d01: the next pseudo-random byte. In: carry (it takes part in the first sum). With rng_state s0, s1, s2:
; s0' = s0 + s1 + carry, s1' = s0' + s2 + the carry of that sum, s2' = s0; returns A = s1'. Out: F from the last
; addition; HL, DE preserved. The state is stored in the order s0, s1, s2 from a reloaded HL, which keeps the
; routine at 1D01-1D15.
random_byte::
func_1d01::
	push	hl
	push	de
	ld	hl,#rng_state
	ld	a,(hl+)
	ld	e,a			; E = s0
	adc	a,(hl)
	ld	d,a			; D = s0 + s1 + carry
	inc	hl
	adc	a,(hl)			; A = D + s2 + carry
	ld	hl,#rng_state
	ld	(hl),d
	inc	hl
	ld	(hl+),a
	ld	(hl),e
	pop	de
	pop	hl
	ret
