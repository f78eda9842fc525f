; Bank 0Ch: the motion scripts (script A) of the second data set: the same scripts at the same addresses.
	DATA_SET = 1
	SCRIPT_BANK_BASE = 0xc0000
	.area _BANK0C_SCRIPTS_A (ABS)
	.include "scripts_a.inc"
