; Bank 09h: the appearance scripts (script B) of the second data set: the same scripts at the same addresses.
	DATA_SET = 1
	SCRIPT_BANK_BASE = 0x90000
	.area _BANK09_SCRIPTS_B (ABS)
	.include "scripts_b.inc"
