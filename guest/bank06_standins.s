; STAND-INS, bank 6: the scene entries the start-up and the main loop enter, doing only what the home bank
; relies on. Each goes when bank 6's code replaces it.
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK06_STANDINS (ABS)

	.org 0x64000
; func_06_4000: the title screen. Stand-in: a game is started at once.
func_06_4000::
	ret

	.org 0x640e4
; func_06_40e4: level start. Stand-in: the first room of level_index without the fades, the level-start screen
; and the music: all sprites hidden and slots freed, LCD off; the common and the level's tiles and its cell
; set decompressed; the first room loaded and its view drawn from level_table (0:388E + 7 x level); the
; level's objects; the health refilled, LCD on.
func_06_40e4::
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	func_193b
	xor	a
	ld	(level_flags),a
	ld	hl,#actor_timer_a
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl),a
	call	func_231e
	call	func_1e74		; LCD off
	ld	a,(level_data_set)
	and	a
	ld	bc,#0x0200		; common tiles: bank 2 at 4000 and 4855, or bank 0Ah at 488D and 50F3
	ld	hl,#0x4000
	ld	de,#0x4855
	jr	z,level_common_tiles
	ld	bc,#0x0a00
	ld	hl,#0x488d
	ld	de,#0x50f3
level_common_tiles:
	push	de
	push	bc
	ld	c,b
	ld	de,#0x8000
	call	func_20c1
	pop	bc
	pop	hl
	ld	c,b
	ld	de,#0x9670
	call	func_20c1
	ld	a,(level_data_set)	; the level's tiles: level_tile_table (2070) or its alternative (2089)
	and	a
	ld	hl,#0x2070
	jr	z,level_tiles_table
	ld	hl,#0x2089
level_tiles_table:
	ld	a,(level_index)
	ld	c,a
	add	a,a
	add	a,a
	add	a,c
	ld	c,a
	ld	b,#0
	add	hl,bc
	ld	a,(hl+)
	ld	c,a
	ld	a,(hl+)
	ld	d,a
	ld	a,(hl+)
	ld	e,a
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	push	hl
	ld	h,d
	ld	l,e
	pop	de
	call	func_20c1
	ld	a,(level_index)		; the cell set: cell_set_table (20A2) + 3 x level, to C600
	ld	c,a
	add	a,a
	add	a,c
	ld	c,a
	ld	b,#0
	ld	hl,#0x20a2
	add	hl,bc
	ld	a,(hl+)
	ld	c,a
	ld	a,(hl+)
	ld	l,(hl)
	ld	h,a
	ld	de,#cell_tile_table
	call	func_20c1
	ld	a,#0x32
	ldh	(status_bar_flags),a
	call	func_3d48
	ld	a,(level_index)		; level_table record: room, view column and row, actor x and y
	ld	c,a
	add	a,a
	add	a,a
	add	a,a
	sub	c
	ld	c,a
	ld	b,#0
	ld	hl,#0x388e
	add	hl,bc
	ld	a,(hl+)
	ld	(room_index),a
	push	hl
	call	func_1e67		; LCD on: the room set-up switches it off itself
	call	func_19f9		; the room's map and mode
	pop	hl
	ld	a,(hl+)
	ld	(view_origin),a
	ld	a,(hl+)
	ld	(view_origin+1),a
	ld	a,(hl+)
	ld	(probe_point),a
	ld	a,(hl)
	ld	(probe_point+1),a
	xor	a			; the view on the cell grid, the actor at rest
	ld	(scroll_x),a
	ld	(actor_subpixel),a
	ld	(scroll_y),a
	ld	(actor_subpixel_y),a
	ld	(stroke_step),a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	ld	hl,#map_buffer
	call	func_1964		; the whole view
	xor	a
	ld	(oam_fill_offset),a
	call	func_21fb		; the level's objects
	call	func_2329
	call	func_193b
	call	func_1570
	call	func_1e67		; LCD on
	ret

	.org 0x643bf
; func_06_43bf: the exit sequence. Stand-in: straight back into the game.
func_06_43bf::
	jp	func_3d2d

	.org 0x6459e
; func_06_459e: the pause. Stand-in: the game resumes at once.
func_06_459e::
	ret

	.org 0x64639
; func_06_4639: the actor fell: actor_health = 0, then as func_06_463d.
func_06_4639::
	xor	a
	ld	(actor_health),a
; func_06_463d: the actor lost. Stand-in: status_counter decremented, health refilled, the level started again
; from its start place.
func_06_463d::
	ld	hl,#status_counter
	dec	(hl)
	call	func_1570
	call	func_06_40e4
	jp	func_01e6
