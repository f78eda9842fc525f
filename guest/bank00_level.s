; Bank 0: the level loader (21FB-2316), which sets up the object side of a room or scene after its map is
; loaded: the room's pair of spawn lists from the level-data bank, all slots freed, the per-room object state
; reset, the controlled actor created, the spawn window caught up with the view, slot 0's flags from the
; running power timers.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	; Level-data bank (07h or 0Fh), through 4000-7FFF.
	spawn_list_index    = 0x4000	; a word per level: the level's spawn list records, one per room
	spawn_entry_records = 0x40ce	; the records of the scene entry numbers 1-1Bh
	spawn_intro_records = 0x413a	; a record per level for the level intro screen
	first_object_descriptor = 0x414e	; the room's first object, the controlled actor

	.area _BANK00_LEVEL (ABS)

	.org 0x21fb
; func_21fb: A = entry number (0 = the room's own spawn lists, 01h-1Bh a scene's). Reads level_data_set,
; level_index, room_index, map_width, view_origin and state_flags_e bit 1 (the intro screen: its lists, no
; actor). Out: the caller's bank mapped again; no register preserved.
; Stores of zero follow an XOR A of their own and the record is copied byte by byte, which puts the free-all
; call at 2265, the special-state call at 2300, and the catch-up calls at 22C4 and 22D2.
load_level_objects::
func_21fb::
	ld	(level_entry),a
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	hide_unused_sprites		; all 40 sprite entries hidden
	ld	a,(rom_bank_shadow)
	push	af
	ld	a,(level_data_set)
	and	a
	ld	a,#0x07
	jr	z,level_bank_chosen
	ld	a,#0x0f
level_bank_chosen:
	ld	(level_data_bank),a
	ld	(rom_bank_shadow),a
	ld	(ROM_BANK_SELECT),a
; The spawn list record: 40CE + 4 x (entry - 1), 413A + 4 x level_index, or the level's room array + 4 x
; room_index (the indices added as 16-bit values).
	ld	a,(level_entry)
	and	a
	jr	z,level_no_entry
	dec	a
	ld	hl,#spawn_entry_records
	jr	level_record_offset
level_no_entry:
	ldh	a,(state_flags_e)
	bit	1,a
	jr	z,level_room_record
	ld	a,(level_index)
	ld	hl,#spawn_intro_records
	jr	level_record_offset
level_room_record:
	ld	a,(level_index)
	add	a,a
	ld	e,a
	ld	d,#0
	ld	hl,#spawn_list_index
	add	hl,de
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	a,(room_index)
level_record_offset:
	add	a,a
	add	a,a
	ld	e,a
	ld	d,#0
	add	hl,de
	ld	a,(hl+)
	ld	(spawn_col_list),a
	ld	a,(hl+)
	ld	(spawn_col_list+1),a
	ld	a,(hl+)
	ld	(spawn_row_list),a
	ld	a,(hl)
	ld	(spawn_row_list+1),a
	pop	af
	RESTORE_BANK
	call	free_all_slots		; 2265
	xor	a
	ld	(spawn_col_right),a
	ld	(spawn_col_left),a
	ld	(spawn_row_bottom),a
	ld	(spawn_row_top),a
	ld	(spawn_view_col),a
	ld	(spawn_view_row),a
	ld	(level_flags),a
	ld	(cell_probe_low),a
	ld	(0xd3f7),a		; bank-5 counters
	ld	(0xd3c2),a
	ld	(hit_cooldown),a
	ld	(0xd3f8),a
	ld	a,#1
	ld	(blink_timers),a
	ld	(blink_timers+1),a
	ld	hl,#video_request_flags
	res	0,(hl)
	res	1,(hl)
	ld	a,(map_width)		; map_width_px = map_width x 16
	swap	a
	ld	b,a
	and	#0xf0
	ld	(map_width_px),a
	ld	a,b
	and	#0x0f
	ld	(map_width_px+1),a
; The controlled actor, for the room's own lists only: slot 0 (all slots are free), column and row 80h.
	ld	a,(level_entry)
	and	a
	jr	nz,level_catch_up
	ldh	a,(state_flags_e)
	bit	1,a
	jr	nz,level_catch_up
	ld	hl,#first_object_descriptor
	ld	de,#0x8080
	call	create_object_any		; object creation, any slot
	jr	c,level_catch_up_done
; The spawn window, level-load limits, stepped until it stands at the view: columns, then rows. No bound:
; the step stores the view position once it finds nothing left to admit.
level_catch_up:
	call	spawn_step_load		; 22C4
	ld	a,(spawn_view_col)
	ld	b,a
	ld	a,(view_origin)
	cp	b
	jp	nz,level_catch_up
level_catch_up_rows:
	call	spawn_step_load		; 22D2
	ld	a,(spawn_view_row)
	ld	b,a
	ld	a,(view_origin+1)
	cp	b
	jp	nz,level_catch_up_rows
level_catch_up_done:
	xor	a
	ld	(0xd3f6),a
	ld	(despawn_hold),a
; Slot 0's flags from the power timers (not for the second game-over screen or the intro): bit 4 of
; obj_flags_b while either runs; a running actor_timer_a brings the special state back when state_flags_f
; bit 6 asks for it.
	ldh	a,(state_flags_f)
	bit	0,a
	ret	nz
	ldh	a,(state_flags_e)
	bit	1,a
	ret	nz
	ld	b,#0
	ld	hl,#actor_timer_a
	ld	a,(hl+)
	or	(hl)
	jr	z,level_timer_b
	ldh	a,(state_flags_f)
	bit	6,a
	jr	z,level_timer_a_runs
	call	actor_special_state		; 2300: the special state
level_timer_a_runs:
	set	4,b
level_timer_b:
	ld	hl,#actor_timer_b
	ld	a,(hl+)
	or	(hl)
	jr	z,level_actor_flags
	set	4,b
level_actor_flags:
	ld	a,b
	ld	(obj_flags_b),a
	xor	a
	ld	(obj_flags_a),a
	ret
