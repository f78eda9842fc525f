; Bank 6, 50CA-5287: the exit sequence's step lists by level and room, and slot 0's script B in the exit
; sequence by level and room. (The level-start screens' map table at 50BB and the closing sequence's tiles
; from 52D6 are written from the data set's sources: bank06_scene_data.s.)
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "scenes.inc"
	.globl	act_stand_r

; STEP frames, actions: one step of an exit step list; the operands of its actions follow it.
	.macro	STEP frames, actions
	.db	frames, actions
	.endm
	EXIT_END     = 0x80	; back to the main loop
	EXIT_SPEED   = 0x01	; a speed pair follows; the view scrolls right every frame
	EXIT_SPEED2  = 0x02	; a second speed pair; the view scrolls up every frame
	EXIT_ROOM    = 0x04	; room, view column, view row follow
	EXIT_NEXT    = 0x08	; the next level
	EXIT_SCRIPTS = 0x10	; slot 0's script A follows
	EXIT_CLOSING = 0x20	; the closing sequence

	.area _BANK06_TABLES (ABS)

	.org 0x650ca
; exit_script_table (50CA): per level a table of step lists by room.
	.dw	exit_rooms_0, exit_rooms_1, exit_rooms_2, exit_rooms_3, exit_rooms_4
; In levels 0-3 the exit leads to the next level from every room but the first, whose list plays when the
; next level begins (state_flags_e bit 2 is still set then) and only hands back to the main loop. Level 4's
; first room is its scripted entry; from the others the exit opens the closing sequence.
exit_rooms_0:	.dw	exit_enter, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next
exit_rooms_1:	.dw	exit_enter, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next
exit_rooms_2:	.dw	exit_enter, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next
exit_rooms_3:	.dw	exit_enter, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next, exit_next
exit_rooms_4:	.dw	exit_tower, exit_closing, exit_closing, exit_closing, exit_closing, exit_closing, exit_closing, exit_closing, exit_closing, exit_closing

exit_enter:				; a short rest, then play
	STEP	30, 0x00
	STEP	1, EXIT_END
exit_next:				; the actor rests while the view drifts right, then the next level
	STEP	90, EXIT_SPEED
	.db	0x00, 0x80
	STEP	1, EXIT_NEXT
exit_tower:				; level 4's entry: the view rises over the tower, then play
	STEP	60, EXIT_SPEED2
	.db	0x00, 0x40
	STEP	1, EXIT_END
exit_closing:				; a long rest, then the closing sequence
	STEP	120, 0x00
	STEP	1, EXIT_CLOSING

	.org 0x6526a
; exit_actor_script_table (526A): per level a table of slot 0's script B by room: the actor standing.
	.dw	exit_actor_rooms, exit_actor_rooms, exit_actor_rooms, exit_actor_rooms, exit_actor_rooms
exit_actor_rooms:
	.dw	act_stand_r, act_stand_r, act_stand_r, act_stand_r, act_stand_r
	.dw	act_stand_r, act_stand_r, act_stand_r, act_stand_r, act_stand_r
