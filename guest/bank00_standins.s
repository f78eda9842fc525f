; STAND-INS, bank 0: the home-bank routines of other subsystems that the start-up, main loop and video
; services call, each at its own address, doing only what those callers rely on (the register and memory
; results named for them). Each goes when its subsystem's code replaces it.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_STANDINS (ABS)

	.org 0x3768
; func_3768: the controlled actor's special state. Stand-in: returns.
func_3768::
	ret
