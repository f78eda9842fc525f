; STAND-INS, bank 0: the home-bank routines of other subsystems that the start-up, main loop and video
; services call, each at its own address, doing only what those callers rely on (the register and memory
; results named for them). Each goes when its subsystem's code replaces it.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_STANDINS (ABS)

	.org 0x0643
; func_0643: A = A AND 0Fh; Z and carry clear when it is 0, else Z clear and carry set.
func_0643::
	and	#0x0f
	ret	z
	scf
	ret

	.org 0x0648
; func_0648: fade out with the objects running. Stand-in: returns.
func_0648::
	ret

	.org 0x1046
; func_1046: HL = C100 + ((view_origin row - 1) AND FFh) x map_width + view_origin column. BC, DE preserved.
func_1046::
	push	bc
	push	de
	ld	a,(view_origin+1)
	dec	a
	ld	e,a
	ld	a,(map_width)
	ld	b,a
	call	func_1c52
	ld	hl,#map_buffer
	add	hl,bc
	ld	a,(view_origin)
	ld	c,a
	ld	b,#0
	add	hl,bc
	pop	de
	pop	bc
	ret

	.org 0x110b
; func_110b: the leftward scroll step. Stand-in: returns.
func_110b::
	ret

	.org 0x1268
; func_1268: probe_point x += actor_step_x. Out: A, HL changed.
func_1268::
	ld	hl,#probe_point
	ld	a,(actor_step_x)
	add	a,(hl)
	ld	(hl),a
	ret

	.org 0x1272
; func_1272: probe_point x -= actor_step_x. Out: A, B, HL changed.
func_1272::
	ld	hl,#probe_point
	ld	a,(actor_step_x)
	ld	b,a
	ld	a,(hl)
	sub	a,b
	ld	(hl),a
	ret

	.org 0x1292
; func_1292: queues the 9 cells down a map column from HL as block records from CB00 and ends the list;
; redraw_pos y += 16 per cell; HL advanced by 9 rows, DE = the terminator's address. BC preserved.
func_1292::
	push	bc
	ld	de,#vram_update_list
	ld	b,#9
column_cell:
	ld	a,(hl)
	call	func_131a
	push	bc
	ld	a,(map_width)
	ld	c,a
	ld	b,#0
	add	hl,bc
	pop	bc
	ld	a,(redraw_pos+1)
	add	a,#16
	ld	(redraw_pos+1),a
	dec	b
	jr	nz,column_cell
	xor	a
	ld	(de),a
	pop	bc
	ret

	.org 0x131a
; func_131a: appends the block record of cell code A at redraw_pos: the address from func_1352, then the four
; tiles at C600 + 4 x A. DE += 6; BC, HL preserved.
func_131a::
	push	bc
	push	hl
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	ld	bc,#cell_tile_table
	add	hl,bc
	call	func_1352
	ld	b,#4
cell_tile:
	ld	a,(hl+)
	ld	(de),a
	inc	de
	dec	b
	jr	nz,cell_tile
	pop	hl
	pop	bc
	ret

	.org 0x1352
; func_1352: the BG-map address 9800 + (y >> 3) x 32 + (x >> 3) of redraw_pos, written at DE high byte first;
; DE += 2; A = the low byte. BC, HL preserved.
func_1352::
	push	bc
	push	hl
	ld	a,(redraw_pos+1)
	and	#0xf8
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	ld	a,(redraw_pos)
	srl	a
	srl	a
	srl	a
	ld	c,a
	ld	b,#0
	add	hl,bc
	ld	bc,#0x9800
	add	hl,bc
	ld	a,h
	ld	(de),a
	inc	de
	ld	a,l
	ld	(de),a
	inc	de
	pop	hl
	pop	bc
	ret

	.org 0x139b
; func_139b: the actor appearance. Stand-in: returns.
func_139b::
	ret

	.org 0x1570
; func_1570: actor_health_max = actor_health = actor_health_start.
func_1570::
	ld	a,(actor_health_start)
	ld	(actor_health_max),a
	ld	(actor_health),a
	ret

	.org 0x21bb
; func_21bb: writes decomp_emit_routine. Stand-in: returns (nothing decompresses).
func_21bb::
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

	.org 0x2e9c
; func_2e9c: the per-frame object update. Stand-in: no objects; returns with the caller's bank mapped.
func_2e9c::
	ret

	.org 0x319d
; func_319d: the level-data step. Stand-in: returns.
func_319d::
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
