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
; func_06_40e4: level start. Stand-in: only the health refill the room set-up ends with (func_1570).
func_06_40e4::
	call	func_1570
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
; func_06_463d: the actor lost. Stand-in: status_counter decremented, the room restarts with full health.
func_06_463d::
	ld	hl,#status_counter
	dec	(hl)
	call	func_1570
	jp	func_01e6
