; Two blocks that call each other for ever: each call is a direct transition into the other block's entry.
; The return sites hold an unused opcode, so each block is just its pop and its call.
	.area _STACK_LOOP (ABS)

	.org 0x0200
loop_a:
	pop	hl
	call	loop_b
	.db	0xd3

	.org 0x0300
loop_b:
	pop	hl
	call	loop_a
	.db	0xd3
