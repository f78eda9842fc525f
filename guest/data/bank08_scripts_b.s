; Bank 08h: the appearance scripts (script B) of the first data set.
	DATA_SET = 0
	SCRIPT_BANK_BASE = 0x80000
	.area _BANK08_SCRIPTS_B (ABS)
	.include "scripts_b.inc"
