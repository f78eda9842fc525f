; STAND-INS, bank 0: the home-bank routines of other subsystems that the start-up, main loop and video
; services call, each at its own address, doing only what those callers rely on (the register and memory
; results named for them). Each goes when its subsystem's code replaces it.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_STANDINS (ABS)

	.org 0x20c1
; func_20c1: far decompression (C = bank, HL = stream, DE = destination). Stand-in: decompresses nothing;
; B, the bank and the registers as they were.
func_20c1::
	ret

	.org 0x21bb
; func_21bb: writes decomp_emit_routine. Stand-in: returns (nothing decompresses).
func_21bb::
	ret

	.org 0x21fb
; func_21fb: the level object loader (A = entry number). Stand-in: creates nothing; returns.
func_21fb::
	ret

	.org 0x231e
; func_231e: frees all 16 object slots (obj_state = 0). Out: A = 0.
func_231e::
	ld	hl,#obj_state
	ld	b,#16
	xor	a
free_slot:
	ld	(hl+),a
	dec	b
	jr	nz,free_slot
	ret

	.org 0x294f
; func_294f: the velocity of a script-A code A: 70h-8Fh the word of script_speed_table, every other code the
; signed byte x 32. Out: DE = the velocity; BC kept; HL kept but for table codes.
func_294f::
	cp	#0x70
	jr	c,velocity_computed
	cp	#0x90
	jr	nc,velocity_computed
	sub	#0x70
	add	a,a
	add	a,#0x77		; script_speed_table, 2977
	ld	l,a
	ld	a,#0x29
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

	.org 0x2771
; func_2771: the 3-byte record at HL + 3 x BC copied to HL + 3 x DE. BC, DE kept; HL, A changed.
func_2771::
	jp	record_copy

	.org 0x2ce5
; func_2ce5: pause test of slot BC: carry set while the slot sweep runs (slot_sweep_flags bit 3) for a slot
; other than 0 that neither obj_flags_a bit 2 nor bit 0 of its definition record's byte 5 exempts; else
; carry clear, A = 0. HL, DE changed.
func_2ce5::
	ld	a,c
	and	a
	ret	z
	ld	a,(0xd3bf)
	bit	3,a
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
	ld	l,a
	ld	de,#5
	add	hl,de
	bit	0,(hl)
	jr	nz,not_paused
	scf
	ret
not_paused:
	xor	a
	ret

	.org 0x2d0d
; func_2d0d: the record at DE + 3 x slot += the velocity at HL + 2 x slot, sign-extended to 24 bits.
; BC kept; A, DE, HL changed.
func_2d0d::
	add	hl,bc
	add	hl,bc
	push	hl
	ld	h,d
	ld	l,e
	add	hl,bc
	add	hl,bc
	add	hl,bc
	pop	de
	ld	a,(de)
	add	a,(hl)
	ld	(hl+),a
	inc	de
	ld	a,(de)
	adc	a,(hl)
	ld	(hl+),a
	ld	a,(de)
	bit	7,a
	ld	a,#0
	jr	z,axis_sign
	ld	a,#0xff
axis_sign:
	adc	a,(hl)
	ld	(hl),a
	ret

	.org 0x2d2d
; func_2d2d: world-to-screen of slot DE: obj_x, obj_y = the pixel position less the view's top-left pixel
; (a second try one room width on in a wrapping room); B = obj_x, C = obj_y; carry set when off screen
; (dx not in 0-AFh or dy not in 0-8Fh). DE kept.
func_2d2d::
	xor	a
	ld	(scratch_b),a
	ld	a,(view_origin)
	ld	h,a
	ld	a,(scroll_x)
	call	view_edge
	ld	b,h
	ld	c,l
	ld	a,l
	ld	(0xd3db),a
	ld	a,h
	ld	(0xd3dc),a
	ld	hl,#obj_map_x+1
	call	slot_pixel
	push	hl
	call	subtract_bc
	ld	a,l
	ld	hl,#obj_x
	add	hl,de
	ld	(hl),a
	pop	hl
	jr	nz,screen_x_again
	cp	#0xb0
	jr	c,screen_y
screen_x_again:
	ldh	a,(video_request_flags)
	bit	7,a
	jr	z,screen_x_off
	push	bc
	ld	a,(map_width)
	ld	c,a
	ld	b,#0
	sla	c
	rl	b
	sla	c
	rl	b
	sla	c
	rl	b
	sla	c
	rl	b
	add	hl,bc
	pop	bc
	call	subtract_bc
	ld	a,l
	ld	hl,#obj_x
	add	hl,de
	ld	(hl),a
	jr	nz,screen_x_off
	cp	#0xb0
	jr	c,screen_y
screen_x_off:
	call	func_2de3
screen_y:
	ld	a,(view_origin+1)
	ld	h,a
	ld	a,(scroll_y)
	call	view_edge
	ld	b,h
	ld	c,l
	ld	hl,#obj_map_y+1
	call	slot_pixel
	call	subtract_bc
	ld	a,l
	ld	hl,#obj_y
	add	hl,de
	ld	(hl),a
	jr	nz,screen_y_off
	cp	#0x90
	jr	c,screen_done
screen_y_off:
	call	func_2de3
screen_done:
	ld	hl,#obj_x
	add	hl,de
	ld	b,(hl)
	ld	hl,#obj_y
	add	hl,de
	ld	c,(hl)
	ld	a,(scratch_b)
	and	a
	ret	z
	scf
	ret
; HL = 16 x (H - 1) + (A AND 0Fh).
view_edge:
	and	#0x0f
	push	af
	ld	a,h
	dec	a
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	pop	af
	or	l
	ld	l,a
	ret
; HL = the pixel word at HL + 3 x DE.
slot_pixel:
	add	hl,de
	add	hl,de
	add	hl,de
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ret
; HL -= BC; Z set when the high byte of the difference is 0.
subtract_bc:
	ld	a,l
	sub	c
	ld	l,a
	ld	a,h
	sbc	a,b
	ld	h,a
	and	a
	ret

	.org 0x2de3
; func_2de3: scratch_b = 1; A and the flags kept.
func_2de3::
	push	af
	ld	a,#1
	ld	(scratch_b),a
	pop	af
	ret

	.org 0x2deb
; func_2deb: screen slot DE: obj_x, obj_y = byte 1 of its records; B, C the same.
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

	.org 0x2e04
; func_2e04: gravity of slot BC: obj_speed_y + 0024h; a high byte of 02h or more becomes 0280h.
func_2e04::
	ld	hl,#obj_speed_y
	add	hl,bc
	add	hl,bc
	ld	a,(hl)
	add	a,#0x24
	ld	(hl+),a
	ld	a,(hl)
	adc	a,#0
	ld	(hl),a
	cp	#2
	ret	c
	ld	(hl),#0x02
	dec	hl
	ld	(hl),#0x80
	ret

	.org 0x2e20
; func_2e20: A = the attribute of the map cell under slot BC (x - 8, wrapped into the room; y - 16 for
; slots 13-15, y - 8 or y with cell_probe_low for the others), 0 for a captured slot. BC kept.
func_2e20::
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	0,(hl)
	ld	a,#0
	ret	nz
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	de,#0xfff8
	add	hl,de
	bit	7,h
	jr	z,probe_column
	ld	a,(map_width_px)
	ld	e,a
	ld	a,(map_width_px+1)
	ld	d,a
	add	hl,de
probe_column:
	call	func_2e96
	ld	d,a
	ld	a,(map_width)
	ld	e,a
	ld	a,d
	cp	e
	jr	c,probe_row
	sub	e
	ld	d,a
probe_row:
	push	de
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	de,#0xfff0
	ld	a,c
	cp	#13
	jr	nc,probe_y
	ld	de,#0xfff8
	ld	a,(0xd3c0)
	and	a
	jr	z,probe_y
	ld	de,#0
probe_y:
	add	hl,de
	call	func_2e96
	pop	de
	ld	e,a
	push	bc
	call	func_2e7f
	call	func_2e90
	pop	bc
	ret

	.org 0x2e7f
; func_2e7f: HL = C100 + map_width x E + D; E = the cell code there, D = 0.
func_2e7f::
	ld	a,(map_width)
	ld	b,a
	call	func_1c52
	ld	hl,#map_buffer
	add	hl,bc
	ld	e,d
	ld	d,#0
	add	hl,de
	ld	e,(hl)
	ret

	.org 0x2e90
; func_2e90: A = cell_attr_table[DE].
func_2e90::
	ld	hl,#0xca00
	add	hl,de
	ld	a,(hl)
	ret

	.org 0x2e96
; func_2e96: HL x 16; A = the new H.
func_2e96::
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	ld	a,h
	ret

	.org 0x2e9c
; func_2e9c: the per-frame object update. Stand-in: no objects; returns with the caller's bank mapped.
func_2e9c::
	ret

	.org 0x2f33
; func_2f33: the computed call: JP (HL).
func_2f33::
	jp	(hl)

	.org 0x319d
; func_319d: the level-data step. Stand-in: returns.
func_319d::
	ret

	.org 0x37ac
; func_37ac: sound 5 and the follow-up object. Stand-in: returns.
func_37ac::
	ret

	.org 0x380a
; func_380a: the shot of slot 13 or 14. Stand-in: returns.
func_380a::
	ret

	.org 0x385b
; func_385b: the shot of the special state. Stand-in: returns.
func_385b::
	ret

	.org 0x3d48
; func_3d48: resets the controlled actor's parameters. BC, DE preserved; HL changed.
func_3d48::
	ld	a,#0x15
	ld	(0xd07e),a
	ld	a,#0x16
	ld	(0xd065),a
	xor	a
	ldh	(state_flags_a),a
	ldh	(state_flags_b),a
	ldh	(state_flags_c),a
	ldh	(state_flags_d),a
	ld	(0xd064),a
	ld	(0xd078),a
	ld	(0xd079),a
	ld	(0xd07b),a
	ld	(0xd082),a
	ld	(0xd083),a
	ld	hl,#fade_control
	set	3,(hl)
	ld	a,#0x20
	ld	(0xd07c),a
	ld	a,#0x0e
	ld	(0xd07d),a
	ld	a,#0x01
	ld	(0xd076),a
	ld	a,#0x33
	ld	(0xd077),a
	ld	a,#0x02
	ld	(0xd07a),a
	ret

	.org 0x3f00
; The body of the record copy func_2771 (its own stretch is too short for it here).
record_copy:
	push	bc
	push	hl
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	b,h
	ld	c,l
	pop	hl
	add	hl,de
	add	hl,de
	add	hl,de
	ld	a,(bc)
	push	af
	ld	(hl+),a
	inc	bc
	ld	a,(bc)
	ld	(hl+),a
	inc	bc
	ld	a,(bc)
	ld	(hl),a
	pop	af
	pop	bc
	ret
