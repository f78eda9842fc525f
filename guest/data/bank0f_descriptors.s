; Bank 0Fh: the fixed object descriptors of the second data set's level data (the same as bank 07h's).
	DATA_SET = 1
	LEVEL_BANK_BASE = 0xf0000
	.area _BANK0F_DESCRIPTORS (ABS)
	.include "descriptors.inc"
