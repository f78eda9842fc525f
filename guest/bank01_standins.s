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

	.org 0x14bb4
; func_01_4bb4: the slot sweep. Stand-in: clears slot_sweep_flags bit 0 and sets bit 3 (sweep running), waits
; one frame with the objects running (the nested update does not sweep again), clears bit 3; returns with
; oam_fill_offset = 0.
func_01_4bb4::
	ld	hl,#slot_sweep_flags
	res	0,(hl)
	set	3,(hl)
	ld	a,#1
	call	func_1dc3
	ld	hl,#slot_sweep_flags
	res	3,(hl)
	xor	a
	ld	(oam_fill_offset),a
	ret

	.org 0x14d3f
; 1:4D3F: the restart of the controlled actor in the current map, run by the interpreter up to 4D44.
; Stand-in: returns.
	nop
	nop
	nop
	nop
	nop
func_01_4d44::
	ret
