; Bank 0: the arithmetic of the per-slot script and motion steps (2CE5-2E1F): the pause test, the move of one
; position axis by its velocity, map position to screen position, and the gravity step. Positions are 24-bit
; records (fraction, pixel low, pixel high); velocities signed 8.8 words.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_OBJECT_MOTION (ABS)

	.org 0x2ce5
; func_2ce5: BC = slot. Carry set: the slot is paused this frame (the slot sweep runs, and neither obj_flags_a
; bit 2 nor bit 0 of its definition record's byte 5 exempts it). Carry clear and A = 0: not paused; slot 0
; never is. The record is read with whatever bank is mapped. HL changed.
pause_test::
func_2ce5::
	ld	a,c
	and	a
	jr	z,not_paused
	ld	a,(slot_sweep_flags)
	bit	SWEEP_RUNNING_BIT,a
	jr	z,not_paused
	ld	hl,#obj_flags_a
	add	hl,bc
	bit	2,(hl)
	jr	nz,not_paused
	ld	hl,#obj_def_ptr
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	add	a,#5
	ld	l,a
	jr	nc,pause_record_byte
	inc	h
pause_record_byte:
	bit	0,(hl)
	jr	nz,not_paused
	scf
	ret
not_paused:
	xor	a
	ret

	.org 0x2d0d
; func_2d0d: BC = slot, DE = a position array (D0A0 or D0D0), HL = its velocity array (D100 or D120): the
; record at DE + 3 x slot advanced by the word at HL + 2 x slot, sign-extended (24-bit sum, no clamp).
; BC unchanged; A, DE, HL, F changed.
move_axis::
func_2d0d::
	add	hl,bc
	add	hl,bc
	push	hl
	ld	h,d
	ld	l,e
	add	hl,bc
	add	hl,bc
	add	hl,bc
	pop	de			; DE = the velocity word
	ld	a,(de)
	add	a,(hl)
	ld	(hl+),a			; fraction
	inc	de
	ld	a,(de)
	adc	a,(hl)
	ld	(hl+),a			; pixel low
	ld	a,(de)
	bit	7,a			; the sign byte, the carry kept
	ld	a,#0
	jr	z,move_axis_high
	ld	a,#0xff
move_axis_high:
	adc	a,(hl)
	ld	(hl),a			; pixel high
	ret

	.org 0x2d2d
; func_2d2d: DE = slot (D = 0), a slot in map coordinates. obj_x, obj_y = its pixel position less the view's
; top-left pixel (view_left_px stored for the horizontal one); on screen when 0 <= dx < B0h and 0 <= dy < 90h.
; A wrapping room (video_request_flags bit 7) tries dx once more one room width on. Out: B = obj_x, C = obj_y,
; carry set when off screen (scratch_b = 1); DE unchanged; A, HL changed.
world_to_screen::
func_2d2d::
	xor	a
	ld	(scratch_b),a
	ld	a,(view_origin)		; view_left_px = 16 x (column - 1) + (scroll_x AND 0Fh)
	dec	a
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	ld	a,(scroll_x)
	and	#0x0f
	or	l
	ld	l,a
	ld	(view_left_px),a
	ld	a,h
	ld	(view_left_px+1),a
	push	hl
	ld	hl,#obj_map_x+1
	add	hl,de
	add	hl,de
	add	hl,de
	ld	a,(hl+)
	ld	c,a
	ld	b,(hl)
	pop	hl
	ld	a,c			; BC = dx
	sub	l
	ld	c,a
	ld	a,b
	sbc	h
	ld	b,a
	ld	hl,#obj_x
	add	hl,de
	ld	(hl),c
	ld	a,b
	and	a
	jr	nz,screen_x_wrap
	ld	a,c
	cp	#0xb0
	jr	nc,screen_x_wrap
screen_y:
	ld	a,(view_origin+1)	; 16 x (row - 1) + (scroll_y AND 0Fh)
	dec	a
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	ld	a,(scroll_y)
	and	#0x0f
	or	l
	ld	l,a
	push	hl
	ld	hl,#obj_map_y+1
	add	hl,de
	add	hl,de
	add	hl,de
	ld	a,(hl+)
	ld	c,a
	ld	b,(hl)
	pop	hl
	ld	a,c			; BC = dy
	sub	l
	ld	c,a
	ld	a,b
	sbc	h
	ld	b,a
	ld	hl,#obj_y
	add	hl,de
	ld	(hl),c
	ld	a,b
	and	a
	call	nz,mark_off_screen
	ld	a,c
	cp	#0x90
	call	nc,mark_off_screen
	ld	hl,#obj_x
	add	hl,de
	ld	b,(hl)
	ld	a,(scratch_b)
	and	a
	ret	z
	scf
	ret

	.org 0x2dbe
; (2DA8-2DBD unused: the second try below ends the routine, with an instruction start at 2DD8.)
; Not on screen horizontally: a wrapping room tries dx + 16 x map_width. HL = obj_x's address.
screen_x_wrap:
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	z,screen_x_off
	push	hl
	ld	a,(map_width)
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,bc
	ld	b,h
	ld	c,l
	pop	hl
	ld	(hl),c
	ld	a,b
	and	a
	jr	nz,screen_x_off
	ld	a,c			; 2DD8
	cp	#0xb0
	jr	c,screen_y
screen_x_off:
	call	mark_off_screen
	jr	screen_y

	.org 0x2de3
; func_2de3: scratch_b = 01h (off screen). A and F preserved.
mark_off_screen::
func_2de3::
	push	af
	ld	a,#1
	ld	(scratch_b),a
	pop	af
	ret

; func_2deb: DE = slot (D = 0), a slot in screen coordinates: obj_x, obj_y = byte 1 of its position records,
; without a bounds test. Out: B = obj_x, C = obj_y; DE unchanged; HL changed.
screen_slot_copy::
func_2deb::
	ld	hl,#obj_map_x+1
	add	hl,de
	add	hl,de
	add	hl,de
	ld	b,(hl)
	ld	hl,#obj_map_y+1
	add	hl,de
	add	hl,de
	add	hl,de
	ld	c,(hl)
	ld	hl,#obj_x
	add	hl,de
	ld	(hl),b
	ld	hl,#obj_y
	add	hl,de
	ld	(hl),c
	ret

; func_2e04: BC = slot: obj_speed_y += 0024h; a high byte of 02h or more, read unsigned (so also every upward
; speed), gives 0280h. BC unchanged; A, DE, HL, F changed.
gravity_step::
func_2e04::
	ld	hl,#obj_speed_y
	add	hl,bc
	add	hl,bc
	push	hl
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	de,#0x0024
	add	hl,de
	ld	a,h
	cp	#2
	jr	c,gravity_store
	ld	hl,#0x0280
gravity_store:
	ld	d,h
	ld	e,l
	pop	hl
	ld	(hl),e
	inc	hl
	ld	(hl),d
	ret
