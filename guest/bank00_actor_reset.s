; Bank 0: the controlled actor's parameter reset (3D48-3D91) and the far call of its restart in bank 1
; (3D92-3DA8).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_ACTOR_RESET (ABS)

	.org 0x3d48
; func_3d48: the actor's ordinary state: state bytes cleared, the ordinary movement parameters (vertical step
; 15h, rise count 16h, acceleration 20h, deceleration 0Eh, maximum horizontal speed 01.33h, maximum fall 02.00h),
; fade_control bit 3 set, actor_table_ref = 0 (the next appearance step restarts slot 0's scripts). Out: A = 0,
; HL = D083, Z set, carry clear; BC, DE unchanged. The 3-byte stores to FF8D and FF93, LD HL,FF90 and the
; read-OR-write of fade_control fill 3D48-3D91.
reset_actor_parameters::
func_3d48::
	ld	a,#0x15
	ld	(0xd07e),a
	ld	a,#0x16
	ld	(0xd065),a
	xor	a
	ld	(state_flags_a),a
	ld	(state_flags_b),a
	ld	(state_flags_c),a
	ld	(state_flags_d),a
	ld	(0xd064),a
	ld	(0xd078),a
	ld	(0xd079),a
	ld	hl,#fade_control
	ld	a,(hl)
	or	#0x08
	ld	(hl),a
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
	xor	a
	ld	(0xd07b),a
	ld	hl,#0xd082		; actor_table_ref
	ld	(hl+),a
	ld	(hl),a
	ret

; func_3d92: calls the actor's restart in the current map, 1:4D3F, with bank 1 mapped, then maps the caller's
; bank again. Out: A = the caller's bank; the other registers as 1:4D3F leaves them.
restart_actor_far::
func_3d92::
	ld	a,(rom_bank_shadow)
	push	af
	MAP_BANK 1
	call	0x4d3f			; bank 1: the restart (left to the interpreter)
	pop	af
	RESTORE_BANK
	ret
