; Bank 0: the per-frame object update (2E9C-2F32) and the computed call through HL (2F33). The update runs the
; 16 slots of obj_table in three passes, each reading obj_state afresh: 01h (active) slots get their script
; step, then their bank-5 handler, then their motion and drawing step; a sleeping slot (02h-FEh) is counted
; down in pass 1 and, in the frame it reaches 01h, gets its handler and motion but no script step; free (00h)
; and held (FFh) slots are left alone.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_OBJECT_UPDATE (ABS)

	.org 0x2e9c
; func_2e9c: one frame of every object. No register inputs; any bank may be mapped. Every routine it calls may
; change every register: the loop state (B = slots left, C = slot) is kept on the guest stack around each.
; Out: the caller's bank mapped again; A = its number, F = the flags at entry; BC = 0010h; DE, HL as the last
; routine called leaves them.
update_objects::
func_2e9c::
	ld	a,(rom_bank_shadow)
	push	af
	MAP_BANK 1
	call	actor_timers_step
	ld	a,(slot_sweep_flags)
	bit	SWEEP_REQUESTED_BIT,a
	call	nz,slot_sweep		; the slot sweep (it clears bit 0 before it waits frames)
	ld	bc,#0x1000
update_script_pass:
	push	bc
	ld	b,#0
	ld	hl,#obj_state
	add	hl,bc
	ld	a,(hl)
	and	a
	jr	z,update_script_next	; free
	cp	#0xff
	jr	z,update_script_next	; held
	cp	#0x01
	jr	nz,update_asleep
	call	step_slot_scripts		; the script step, which maps its script banks
	jr	update_script_next
update_asleep:
	dec	(hl)
update_script_next:
	pop	bc
	inc	c
	dec	b
	jr	nz,update_script_pass
	ldh	a,(state_flags_d)	; paused: no handlers, no mark timer
	bit	STATE_D_SCRIPTS_HELD_BIT,a
	jr	nz,update_motion
	ld	a,(rom_bank_shadow)	; the bank the script steps left
	push	af
	MAP_BANK 5
	ld	bc,#0x1000
update_handler_pass:
	push	bc
	ld	b,#0
	ld	hl,#obj_state
	add	hl,bc
	ld	a,(hl)
	cp	#0x01
	jr	nz,update_handler_next
	ld	hl,#obj_handler
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	or	h
	jr	z,update_handler_next
	call	call_hl			; HL = the handler, BC = slot
update_handler_next:
	pop	bc
	inc	c
	dec	b
	jr	nz,update_handler_pass
	pop	af
	RESTORE_BANK
	call	mark_timer_step		; B = 0
update_motion:
	ld	bc,#0x1000
update_motion_pass:
	push	bc
	ld	b,#0
	ld	hl,#obj_state
	add	hl,bc
	ld	a,(hl)
	cp	#0x01
	call	z,move_and_draw_slot		; motion, despawn and drawing
	pop	bc
	inc	c
	dec	b
	jr	nz,update_motion_pass
	pop	af
	RESTORE_BANK
	ret

	.org 0x2f33
; func_2f33: JP (HL): a call here calls the routine at HL (in the bank mapped at the time), whose RET returns
; behind the call.
call_hl::
func_2f33::
	jp	(hl)
