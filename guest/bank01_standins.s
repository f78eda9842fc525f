; STAND-INS, bank 1: the actor movement and state machine entries the main loop enters, doing only what the
; loop relies on. Each goes when bank 1's code replaces it.
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK01_STANDINS (ABS)

	.org 0x14000
; func_01_4000: one rightward step of the actor. Stand-in: no step; carry clear (no scroll).
func_01_4000::
	and	a
	ret

	.org 0x1417c
; func_01_417c: one leftward step. Stand-in: no step; carry clear.
func_01_417c::
	and	a
	ret

	.org 0x142a1
; func_01_42a1: the stop at the left edge. Returns A = 0, Z set, carry clear to the scroll step's caller.
func_01_42a1::
	xor	a
	ret

	.org 0x142bf
; func_01_42bf: the actor state machine; back into the main loop at 0246.
func_01_42bf::
	jp	func_0246

	.org 0x14783
; func_01_4783: the state machine's continuation; back into the main loop at 0246.
func_01_4783::
	jp	func_0246
