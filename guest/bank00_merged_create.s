; Bank 0, merged block: bringing object slots to life and releasing them. The release of one slot (21CE-21D4),
; the start of a slot's two scripts (21E6-21FA), the creation entries with the free-slot search, the placement
; on a map cell and the descriptor load (2338-2418), the wait set-up shared by all of them (2419-2446), and the
; child objects and position copies that scripts make (2708-2770).
; Slot ranges: 0 the controlled actor (taken only by the level loader's func_2338), 1-12 level objects and
; their children, 13-14 shots, 15 the captured map block.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_MERGED_CREATE (ABS)

	.org 0x21ce
; func_21ce: release_slot. In: BC = slot. Out: obj_state = 0; A and BC unchanged; HL = the state byte.
; Freeing touches nothing else: the slot's other fields keep their values until the next creation.
; LD (HL),00h rather than a register keeps A; its operand at 21D3 is the tail the command E0 jumps to.
func_21ce::
	ld	hl,#obj_state
	add	hl,bc
	ld	(hl),#0x00
	ret

	.org 0x21e6
; func_21e6: start_scripts. In: BC = slot, DE = script A stream, HL = script B stream. Points both read
; pointers at the new streams and runs the wait set-up (both waits 1, loop-1 and return words and the
; handler cleared). obj_state, the position, the flags and obj_def_ptr are left alone, so a free slot
; stays free. Out: A = 0, carry clear, DE = the HL given; BC unchanged.
func_21e6::
	push	hl
	ld	hl,#obj_script_a
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	pop	de
	ld	hl,#obj_script_b
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	jp	start_waits

	.org 0x2338
; Creation entries. In: D = map column, E = map row, HL = object_descriptor in the level-data bank.
; Each names its slot range (C the first slot, B the slot after the last) and joins the search at 234E.
; Out: a free slot of the range active (obj_state = 1), placed at x = 16 x column + 16, y = 16 x row + 24
; (fractions 0) and loaded from the descriptor; carry clear, A = 0, BC = the slot, DE = 58B8h.
; When the range is full: carry set, BC = the range's end in both bytes, obj_table untouched.
; func_2338: slots 0-12 (the level loader's first object).
func_2338::
	ld	c,#0
	ld	b,#13
	jr	create_in_range
; func_233e: slots 1-12.
func_233e::
	ld	c,#1
	ld	b,#13
	jr	create_in_range
; func_2344: slots 13-14 (shots).
func_2344::
	ld	c,#13
	ld	b,#15
	jr	create_in_range
; func_234a: slot 15.
func_234a::
	ld	c,#15
	ld	b,#16
create_in_range:
	ld	a,d
	swap	a
	ld	(create_column),a	; the halves exchanged: high nibble = column x 16, low = the carry part
	ld	a,e
	swap	a
	ld	(create_row),a
	ld	d,h
	ld	e,l			; DE = the descriptor
	ld	hl,#obj_state
	ld	a,l
	add	a,c
	ld	l,a			; obj_state lies in one page
create_find_free:
	ld	a,(hl+)
	and	a
	jr	z,create_take_slot
	inc	c
	ld	a,c
	cp	b
	jr	nz,create_find_free
	scf
	ret
create_take_slot:
	dec	hl
	ld	(hl),#1
	ld	b,#0
; x = 16 x column + 10h: the low byte is the column's low nibble x 16 + 10h, the high byte its high nibble +
; that sum's carry (the halves exchanged give both).
	ld	hl,#obj_map_x
	add	hl,bc
	add	hl,bc
	add	hl,bc
	xor	a
	ld	(hl+),a			; fraction
	ld	a,(create_column)
	and	#0xf0
	add	a,#0x10
	ld	(hl+),a
	ld	a,(create_column)
	jr	nc,create_x_high
	and	#0x0f
	inc	a			; the carry of the low byte
	jr	create_x_store
create_x_high:
	and	#0x0f
create_x_store:
	ld	(hl),a
; y = 16 x row + 18h, the same way.
	ld	hl,#obj_map_y
	add	hl,bc
	add	hl,bc
	add	hl,bc
	xor	a
	ld	(hl+),a			; fraction
	ld	a,(create_row)
	and	#0xf0
	add	a,#0x18
	ld	(hl+),a
	ld	a,(create_row)
	jr	nc,create_y_high
	and	#0x0f
	inc	a			; the carry of the low byte
	jr	create_y_store
create_y_high:
	and	#0x0f
create_y_store:
	ld	(hl),a
	jr	load_descriptor

	.org 0x23af
; func_23af: load_descriptor. In: BC = slot, DE = object_descriptor (read with level_data_bank mapped).
; Sets both script pointers, obj_def_ptr and obj_id from the descriptor, then (with the caller's bank mapped
; again, the records lying in the home bank) obj_flags_a and obj_countdown from bytes 0 and 4 of the
; definition record; obj_flags_b = obj_flags_c = 0, obj_aux_word = 58B8h, and the wait set-up.
; obj_state and the position are not touched. Out: carry clear, A = 0, DE = 58B8h, BC unchanged.
func_23af::
	ld	a,(rom_bank_shadow)
	push	af
	ld	a,(level_data_bank)
	RESTORE_BANK
	ld	hl,#obj_script_b
	add	hl,bc
	add	hl,bc
	ld	a,(de)
	inc	de
	ld	(hl+),a
	ld	a,(de)
	inc	de
	ld	(hl),a
	ld	hl,#obj_script_a
	add	hl,bc
	add	hl,bc
	ld	a,(de)
	inc	de
	ld	(hl+),a
	ld	a,(de)
	inc	de
	ld	(hl),a
	ld	hl,#obj_def_ptr
	add	hl,bc
	add	hl,bc
	ld	a,(de)
	inc	de
	ld	(hl+),a
	ld	a,(de)
	inc	de
	ld	(hl),a
	ld	hl,#obj_id
	add	hl,bc
	ld	a,(de)
	ld	(hl),a
	pop	af
	RESTORE_BANK
	ld	hl,#obj_def_ptr
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a			; HL = the definition record
	ld	a,(hl)			; byte 0: the first obj_flags_a
	ld	de,#4
	add	hl,de
	ld	d,(hl)			; byte 4: the hits it takes
	ld	hl,#obj_countdown
	add	hl,bc
	ld	(hl),d
	ld	hl,#obj_flags_a
	add	hl,bc
	ld	(hl),a
	ld	de,#obj_flags_b-obj_flags_a
	add	hl,de
	ld	(hl),#0			; obj_flags_b
	add	hl,de
	ld	(hl),#0			; obj_flags_c
	ld	hl,#obj_aux_word
	add	hl,bc
	add	hl,bc
	ld	de,#DEFAULT_METASPRITE
	ld	(hl),e
	inc	hl
	ld	(hl),d
	jr	start_waits_here

	.org 0x2419
; Wait set-up (start_waits), reached from the descriptor load and by a jump from func_21e6: both waits 1, so
; the next script step reads both scripts; the loop-1 and return words of both scripts and the handler
; cleared. The loop counts and the second loop levels keep what the slot's last scripts left.
start_waits_here:
	ld	hl,#obj_script_a_wait
	add	hl,bc
	ld	(hl),#1
; func_241f: restart_script_b, the same from script B's wait on. In: BC = slot. Out: A = 0, carry clear.
func_241f::
	ld	hl,#obj_script_b_wait
	add	hl,bc
	ld	(hl),#1
	xor	a
	ld	hl,#obj_script_a_loop1
	call	store_slot_word_a
	ld	hl,#obj_script_b_loop1
	call	store_slot_word_a
	ld	hl,#obj_script_a_ret
	call	store_slot_word_a
	ld	hl,#obj_script_b_ret
	call	store_slot_word_a
	ld	hl,#obj_handler		; falls into the word store, whose return is the set-up's
; func_2441: store_slot_word_a. In: HL = base of a word array, BC = slot, A = value. The word at
; HL + 2 x slot = A A. Out: A = 0, Z set, carry clear; HL = the word's high byte.
func_2441::
	add	hl,bc
	add	hl,bc
	ld	(hl+),a
	ld	(hl),a
	xor	a			; clear_carry_return (2445): other routines end here too
	ret

	.org 0x2708
; func_2708: create_child. In: HL = object_descriptor (read in the bank level_data_bank names; the script
; command FC sets it to the script's bank), BC = parent slot. Takes the first free slot 1-12 (func_233e at
; column 0, row 0), gives it the parent's obj_spawn_ref and puts it where the parent stands: the whole
; position when the child's flags ask for map coordinates, else the parent's screen position as the child's
; screen coordinates. Out: carry clear, BC = parent, DE = child (D = 0); no free slot: carry set, BC =
; parent, nothing changed. A and HL not defined.
func_2708::
	push	bc
	ld	de,#0x0000
	call	create_object
	ld	d,b
	ld	e,c			; DE = the child (or the range's end when none was free)
	pop	bc
	ret	c
	ld	hl,#obj_spawn_ref	; a parent in slots 13-15 reads obj_script_a of slot 0-2 here, as the array ends
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	push	af
	ld	a,(hl)
	ld	hl,#obj_spawn_ref
	add	hl,de
	add	hl,de
	inc	hl
	ld	(hl-),a
	pop	af
	ld	(hl),a
	ld	hl,#obj_flags_a
	add	hl,de
	bit	OBJ_A_MAP_COORDS_BIT,(hl)
	jr	nz,copy_slot_position		; map coordinates: the parent's records whole, then return
	ld	hl,#obj_x
	call	copy_slot_byte		; obj_x of the child = the parent's, in A
	ld	hl,#obj_map_x+1
	add	hl,de
	add	hl,de
	add	hl,de
	ld	(hl+),a
	ld	(hl),#0
	ld	hl,#obj_y
	call	copy_slot_byte
	ld	hl,#obj_map_y+1
	add	hl,de
	add	hl,de
	add	hl,de
	ld	(hl+),a
	ld	(hl),#0
	jp	clear_carry_return

	.org 0x2755
; func_2755: copy_slot_position. In: BC = source slot, DE = destination slot. The destination's obj_map_x and
; obj_map_y records and its obj_x and obj_y bytes = the source's. Out: BC, DE unchanged; A = the obj_y
; copied; carry clear; HL changed.
func_2755::
	ld	hl,#obj_map_x
	call	copy_record3
	ld	hl,#obj_map_y
	call	copy_record3
	ld	hl,#obj_x
	call	copy_slot_byte
	ld	hl,#obj_y		; falls into the byte copy
; The byte at HL + BC to HL + DE; A = the byte.
copy_slot_byte:
	push	hl
	add	hl,bc
	ld	a,(hl)
	pop	hl
	add	hl,de
	ld	(hl),a
	ret
