; Bank 1: the slot sweep (4BB4-4C7A), run by the object update when slot_sweep_flags bit 0 is set: every active
; slot 1-15 that its definition lets take part is released, or given a converting script pair (most with a score
; award) and played while the other slots are held, until its script sets slot_sweep_flags bit 1. Slot 0 shows
; script B 4405h meanwhile, unless bit 7 keeps it.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK01_SLOT_SWEEP (ABS)

	.org 0x14bb4
; func_01_4bb4: the slot sweep. Out: BC = 0010h; A = 0 (bit 7 set) or the restored D083; all registers change.
; Each wait runs the object update, nested, which does not sweep again (bit 0 is clear).
slot_sweep::
func_01_4bb4::
	ld	hl,#slot_sweep_flags
	res	SWEEP_REQUESTED_BIT,(hl)
	set	SWEEP_RUNNING_BIT,(hl)			; running: the hold test stops the other slots
	bit	7,(hl)
	jr	nz,sweep_slots
	ld	a,(actor_table_ref+1)
	push	af
	ld	a,(actor_table_ref)
	push	af
	ld	a,(obj_script_b)
	push	af
	ld	a,(obj_script_b+1)
	push	af
	ld	a,#1
	ld	(obj_script_b_wait),a
	ld	a,#0x05
	ld	(obj_script_b),a
	ld	a,#0x44
	ld	(obj_script_b+1),a
sweep_slots:
	ld	b,#0
	ld	c,#1			; slots 1-15, B = 0
sweep_slot:
	push	bc
	ld	hl,#obj_state
	add	hl,bc
	ld	a,(hl)
	and	a
	jr	z,sweep_next		; free
	ld	hl,#slot_sweep_flags
	res	1,(hl)
	ld	hl,#obj_flags_c
	add	hl,bc
	bit	2,(hl)
	ld	hl,#0x437c
	jr	nz,sweep_convert	; the alternative conversion
	ld	hl,#obj_flags_a
	add	hl,bc
	ld	a,(hl)
	and	#0x44
	jr	nz,sweep_next		; an item, or out of the contact tests
	ld	hl,#obj_def_ptr
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	add	a,#5
	ld	l,a
	jr	nc,sweep_definition
	inc	h
sweep_definition:
	ld	a,(hl+)			; byte 5: the flags
	bit	3,a
	jr	nz,sweep_next
	bit	0,a
	jr	z,sweep_next
	ld	a,(hl)
	ld	(sweep_value),a		; byte 6: the value
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	0,(hl)
	jr	nz,sweep_next
	bit	OBJ_B_DRAWN_BIT,(hl)
	jr	nz,sweep_score
	call	release_slot
	jr	sweep_next
sweep_score:
	ld	a,(sweep_value)
	add	a,a
	call	add_score
	ld	hl,#0x436c
sweep_convert:
	ld	de,#0x4008
	call	start_scripts
sweep_wait:
	ld	a,#1
	call	wait_frames_with_objects		; a frame with the objects running
	ld	a,(slot_sweep_flags)
	bit	1,a
	jr	z,sweep_wait
sweep_next:
	pop	bc
	inc	c
	ld	a,c
	cp	#16
	jr	nz,sweep_slot
	xor	a
	ld	(oam_fill_offset),a
	ld	hl,#slot_sweep_flags
	res	SWEEP_REQUESTED_BIT,(hl)
	res	SWEEP_RUNNING_BIT,(hl)
	bit	7,(hl)
	ret	nz
	ld	hl,#state_flags_e
	res	STATE_E_FROZEN_BIT,(hl)
	ld	a,#1
	ld	(obj_script_b_wait),a
	pop	af
	ld	(obj_script_b+1),a
	pop	af
	ld	(obj_script_b),a
	pop	af
	ld	(actor_table_ref),a
	pop	af
	ld	(actor_table_ref+1),a
	ret
