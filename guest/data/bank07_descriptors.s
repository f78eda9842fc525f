; Bank 07h: the fixed object descriptors of the first data set's level data.
	DATA_SET = 0
	LEVEL_BANK_BASE = 0x70000
	.area _BANK07_DESCRIPTORS (ABS)
	.include "descriptors.inc"
