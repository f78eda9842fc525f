; Bank 5, 47E4-4A5E: the capture pass the main loop runs after the hit-test pass (bank 5 mapped): the capture
; watchdog, and while the actor captures, the particles, one breakable map block beside the actor and the
; objects in the zone ahead of it; the definition-record flag address the passes share; the capture particles.
; particle_start_table (49DB-49FA) is data (guest/data).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

; OPEN n: n bytes whose content is not known, after code that does not run into them.
	.macro	OPEN n
	.rept	n
	nop
	.endm
	.endm

	particle_start_table = 0x49db	; 16 records {ahead, down} (guest/data)

	.area _BANK05_CAPTURE (ABS)

	.org 0x547e4
; func_05_47e4 (capture_pass): the watchdog every frame; the rest only while the actor captures
; (state_flags_b bit 4 set, bit 2 clear): the particles, the map block when no capture sequence runs, then
; slots 1-12 and 15. A slot in the zone (less than 20 pixels up or down, 0-41 pixels ahead) that could take
; part in a contact test and is capturable (record flag bit 1; an item unless of kind 05h, 08h or 0Ah) is
; marked captured (obj_flags_b bit 0); unless it is held, suspended or edge-watched (obj_flags_b bit 1,
; obj_flags_c AND 22h) it gets the capture scripts (4000h, 4003h) and counts into the capture sequence.
; Out: every register changed.
capture_pass::
func_05_47e4::
	call	capture_watchdog
	ldh	a,(state_flags_b)
	bit	STATE_B_CAPTURING_BIT,a
	ret	z
	bit	2,a
	ret	nz
	call	capture_particles_step
	ldh	a,(state_flags_e)
	bit	7,a
	call	z,capture_block
	ld	bc,#0x0001
capture_slot:
	ld	hl,#obj_state
	add	hl,bc
	ld	a,(hl)
	and	a
	jp	z,capture_next
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	OBJ_B_DRAWN_BIT,(hl)
	jr	z,capture_next
	bit	0,(hl)
	jr	nz,capture_next
	ld	hl,#obj_flags_a
	add	hl,bc
	bit	2,(hl)
	jr	nz,capture_next
	bit	6,(hl)
	jr	z,capture_object
	call	definition_flags_address
	dec	hl
	dec	hl
	ld	a,(hl)			; an item's kind
	cp	#0x05
	jr	z,capture_next
	cp	#0x08
	jr	z,capture_next
	cp	#0x0a
	jr	z,capture_next
	jr	capture_zone
capture_object:
	call	definition_flags_address
	bit	1,(hl)
	jr	z,capture_next
capture_zone:
	ld	a,(obj_y)
	ld	hl,#obj_y
	add	hl,bc
	sub	(hl)
	bit	7,a
	jr	z,capture_zone_y
	cpl
	inc	a
capture_zone_y:
	cp	#0x14
	jr	nc,capture_next
	ld	hl,#obj_x
	ld	e,(hl)			; the actor's
	add	hl,bc
	ld	d,(hl)
	ldh	a,(state_flags_c)
	bit	5,a
	jr	z,capture_ahead_right	; 4854: its offset byte is the stray entry func_05_4855 (INC B)
	ld	a,e
	sub	d
	jr	capture_ahead
capture_ahead_right:
	ld	a,d
	sub	e
capture_ahead:
	cp	#0x2a
	jr	nc,capture_next
	ld	hl,#obj_flags_b
	add	hl,bc
	set	0,(hl)
	bit	1,(hl)
	jr	nz,capture_next
	ld	hl,#obj_flags_c
	add	hl,bc
	ld	a,(hl)
	and	#0x22
	jr	nz,capture_next
	ld	de,#0x4000
	ld	hl,#0x4003
	call	start_scripts
	ld	hl,#state_flags_e
	set	7,(hl)
	ld	hl,#capture_count
	inc	(hl)
capture_next:
	inc	c
	ld	a,c
	cp	#13
	jr	nz,capture_last
	ld	c,#15			; the shots' slots are left out
capture_last:
	cp	#16
	jp	nz,capture_slot
	ret
; Open: bytes whose content is not known.
	OPEN	8

	.org 0x5489b
; func_05_489b (capture_watchdog): while a capture sequence runs (state_flags_e bit 7), counts the frames in
; which no slot 1-15 runs the captured-object handler (obj_handler 401Ah, low byte compared first); on the
; 10th in a row it ends the sequence (bit 7 and capture_count cleared). capture_idle_frames is 0 otherwise.
; The operand of the capture_count store at 48D3 begins the stray entry func_05_48d4 (OR D3h into 48D6).
capture_watchdog::
func_05_489b::
	ldh	a,(state_flags_e)
	bit	7,a
	jr	z,watchdog_clear
	ld	bc,#0x0001
watchdog_slot:
	ld	hl,#obj_state
	add	hl,bc
	ld	a,(hl)
	and	a
	jr	z,watchdog_next
	ld	hl,#obj_handler
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	cp	#<captured_object_handler
	jr	nz,watchdog_next
	ld	a,(hl)
	cp	#>captured_object_handler
	jr	z,watchdog_clear
watchdog_next:
	inc	c
	ld	a,c
	cp	#16
	jr	nz,watchdog_slot
	ld	a,(capture_idle_frames)
	inc	a
	cp	#0x0a
	jr	z,watchdog_expired
	ld	(capture_idle_frames),a
	ret
watchdog_expired:
	ld	hl,#state_flags_e
	res	7,(hl)
	xor	a
	ld	(capture_count),a	; 48D3
watchdog_clear:
	xor	a
	ld	(capture_idle_frames),a
	ret
; Open: one byte whose content is not known.
	OPEN	1

	.org 0x548dc
; func_05_48dc (definition_flags_address): In: BC = slot. Out: HL = obj_def_ptr + 5, the address of the
; definition record's flag byte; A = its low byte and the carry of adding 5 to it (H corrected after).
definition_flags_address::
func_05_48dc::
	ld	hl,#obj_def_ptr
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	add	a,#5
	ld	l,a
	jr	nc,definition_flags_done
	inc	h
definition_flags_done:
	ret

	.org 0x548ea
; func_05_48ea (capture_block): the map cell under the actor's middle (x - 8, y - 16 in view pixels), then
; toward the facing side at most 3 cells: facing right the cell itself and up to two more while the column
; stays inside the map; facing left up to three cells to its left, never column 0. The first breakable cell
; (attribute 4: code 00h, tile 7Fh; attribute 5: code 03h, tile 7Ch) is replaced, an object of descriptor
; 41A2h put on it in slot 15 (marked captured: with slot 15 in use the creation fails and the mark goes to the
; byte of E1B0h, as the creation's BC leaves it), a capture sequence counted and the cell's redraw queued
; (the jump's return ends the routine). Out: every register changed.
capture_block::
func_05_48ea::
	ld	a,(scroll_x)
	and	#0x0f
	ld	hl,#obj_x
	add	a,(hl)
	sub	#8
	ld	l,a
	ld	h,#0
	call	cell_index		; A = P >> 4
	dec	a
	ld	hl,#view_origin
	add	a,(hl)
	ld	d,a			; column
	ld	a,(scroll_y)
	and	#0x0f
	ld	hl,#obj_y
	add	a,(hl)
	sub	#0x10
	ld	l,a
	ld	h,#0
	call	cell_index
	dec	a
	ld	hl,#view_origin+1
	add	a,(hl)
	ld	e,a			; row
	push	de
	call	map_cell_at		; HL = the cell in map_buffer
	pop	de
	ld	b,#3			; cells to examine
	ldh	a,(state_flags_c)
	bit	5,a
	jr	nz,capture_block_left
capture_block_right:
	ld	a,(hl)
	push	hl
	ld	h,#>cell_attr_table
	ld	l,a
	ld	a,(hl)			; the cell's attribute
	pop	hl
	cp	#4
	jr	z,capture_block_4
	cp	#5
	jr	z,capture_block_5
	dec	b
	ret	z
	inc	d
	ld	a,(map_width)
	cp	d
	ret	z			; the map's right edge
	inc	hl
	jr	capture_block_right
capture_block_left:
	ld	a,d
	and	a
	ret	z
capture_block_left_next:
	dec	d
	ret	z			; column 0 is never examined
	dec	hl
	ld	a,(hl)
	push	hl
	ld	h,#>cell_attr_table
	ld	l,a
	ld	a,(hl)
	pop	hl
	cp	#4
	jr	z,capture_block_4
	cp	#5
	jr	z,capture_block_5
	dec	b
	jr	nz,capture_block_left_next
	ret
; Open: bytes whose content is not known.
	OPEN	19
capture_block_4:
	ld	(hl),#0x00
	ld	c,#0x7f
	jr	capture_block_take
capture_block_5:
	ld	(hl),#0x03
	ld	c,#0x7c
capture_block_take:
	push	de
	push	bc			; C = the tile
	ld	hl,#0x41a2
	call	create_captured		; D = column, E = row
	ld	hl,#obj_flags_b
	add	hl,bc
	set	0,(hl)			; carry not tested: BC = 1010h when slot 15 is in use
	ld	hl,#state_flags_e
	set	7,(hl)
	ld	hl,#capture_count
	inc	(hl)
	pop	bc
	pop	de
	jp	request_cell_redraw	; 498E
; Open: bytes whose content is not known.
	OPEN	2

	.org 0x54993
; func_05_4993 (capture_particles_step): particles 0, 1 and 2 (offset words at i = 0, 2, 4): a free particle
; (offset 0000h) is started, then each is stepped and drawn. Out: every register changed.
capture_particles_step::
func_05_4993::
	ld	bc,#0x0000
capture_particle:
	ld	hl,#capture_particles
	add	hl,bc
	ld	a,(hl+)
	or	(hl)
	jr	nz,capture_particle_step
	call	particle_start
capture_particle_step:
	push	bc
	call	particle_step
	pop	bc
	inc	c
	inc	c
	ld	a,c
	cp	#6
	jr	nz,capture_particle
	ret

	.org 0x549ae
; func_05_49ae (particle_start): particle C (0, 2, 4; B = 0) from a random record of particle_start_table:
; whole pixels ahead (negated when the actor faces left) and down; the offsets' fractions stay (the
; horizontal one is 0 for a free particle); speed 0. A, DE, HL changed; BC kept.
particle_start::
func_05_49ae::
	call	random_byte		; random byte; keeps BC, DE, HL
	and	#0x1e
	ld	e,a
	ld	d,#0
	ld	hl,#particle_start_table
	add	hl,de
	ld	a,(hl+)
	ld	d,(hl)			; down
	ld	e,a			; ahead
	ldh	a,(state_flags_c)
	bit	5,a
	ld	a,e
	jr	z,particle_start_ahead
	cpl
	inc	a
particle_start_ahead:
	ld	hl,#capture_particles+1
	add	hl,bc
	ld	(hl),a
	ld	hl,#capture_particles+13
	add	hl,bc
	ld	(hl),d
	ld	hl,#capture_particles+6
	add	hl,bc
	xor	a
	ld	(hl+),a
	ld	(hl),a
	ret
; Open: bytes whose content is not known.
	OPEN	3

	.org 0x549fb
; func_05_49fb (particle_step): particle C (B = 0). Within 10 pixels of the actor horizontally it is freed and
; not drawn; else it is pulled toward the actor (60/256 pixel per frame per frame), its vertical offset shrinks
; by 1/2^n of itself (n = 2 + distance / 16), and metasprite 5C19h is drawn at the actor plus the offsets (the
; composer's return ends the routine). The 16-bit shift runs on A and B, which is 0 here: its low byte.
particle_step::
func_05_49fb::
	ld	hl,#capture_particles+1
	add	hl,bc
	ld	a,(hl)			; w
	ld	de,#0xffc4		; -003Ch: at or right of the actor
	bit	7,a
	jr	z,particle_distance
	ld	de,#0x003c
	cpl
	inc	a
particle_distance:
	cp	#0x0a
	jr	nc,particle_pull
	xor	a
	ld	(hl-),a			; free
	ld	(hl),a
	ret
particle_pull:
	ld	hl,#capture_particles+6
	add	hl,bc
	ld	a,(hl)
	add	a,e
	ld	e,a
	ld	(hl+),a
	ld	a,(hl)
	adc	a,d
	ld	d,a
	ld	(hl),a			; DE = the new speed
	ld	hl,#capture_particles
	add	hl,bc
	ld	a,(hl)
	add	a,e
	ld	(hl+),a
	ld	a,(hl)
	adc	a,d
	ld	(hl),a			; w'
	ld	d,a
	bit	7,a
	jr	z,particle_shift_count
	cpl
	inc	a
particle_shift_count:
	swap	a
	and	#0x0f
	add	a,#2
	ld	e,a			; n
	ld	hl,#capture_particles+13
	add	hl,bc
	xor	a
	sub	(hl)			; A:B = -(whole vertical offset) x 256
particle_shift:
	sra	a
	rr	b
	dec	e
	jr	nz,particle_shift
	ld	e,a
	dec	hl
	ld	a,(hl)
	add	a,b
	ld	(hl+),a
	ld	a,(hl)
	adc	a,e
	ld	(hl),a
	ld	a,(obj_y)
	add	a,(hl)
	dec	a
	ld	c,a
	ld	a,(obj_x)
	add	a,d
	ld	b,a
	ld	hl,#0x5c19
	xor	a
	jp	compose_metasprite
