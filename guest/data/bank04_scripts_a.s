; Bank 04h: the motion scripts (script A) of the first data set.
	DATA_SET = 0
	SCRIPT_BANK_BASE = 0x40000
	.area _BANK04_SCRIPTS_A (ABS)
	.include "scripts_a.inc"
