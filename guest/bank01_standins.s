; STAND-INS, bank 1: the slot sweep the object update calls, doing only what the update relies on. It goes when
; bank 1's code replaces it.
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK01_STANDINS (ABS)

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
